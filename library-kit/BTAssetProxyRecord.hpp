// A photo's large preview as a "BTAssetProxy" record of its own, named after
// the photo. Value type; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTAssetProxyRecord {
    platform::UUID assetID;
    std::optional<platform::cloud::Asset> proxy;
    std::int64_t longEdge = 0;
    bool isHDR = false;
    std::int64_t schemaVersion = 1;

    // None for another type or a name that is no proxy name.
    static std::optional<BTAssetProxyRecord> read(const platform::cloud::Record& record);
    // An absent proxy, or a local one without a file path, leaves the record's file.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record newRecord(const platform::cloud::RecordZoneID& zone) const;

    bool operator==(const BTAssetProxyRecord&) const = default;
};

}  // namespace librarykit
