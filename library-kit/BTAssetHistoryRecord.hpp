// A photo's edit history as one "BTAssetHistory" record: at most 20 versions,
// newest first, in at most 409,600 bytes of versions JSON (a single larger
// version is still kept), merged with the versions the record already holds,
// this device's first. Value type; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/BTHistoryVersion.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTAssetHistoryRecord {
    platform::UUID assetID;
    std::vector<BTHistoryVersion> versions;  // normalised
    std::int64_t schemaVersion = 1;

    static BTAssetHistoryRecord make(platform::UUID assetID, std::vector<BTHistoryVersion> versions,
                                     std::int64_t schemaVersion = 1);

    // None for another type or a name that is no history name.
    static std::optional<BTAssetHistoryRecord> read(const platform::cloud::Record& record);
    // Merges with the record's readable versions; the value stays as it is.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record makeRecord(const platform::cloud::RecordZoneID& zone) const;

    // Newest first (stable), at most 20, then the oldest dropped while the JSON
    // is over the byte bound and two or more remain.
    static std::vector<BTHistoryVersion> normalize(std::vector<BTHistoryVersion> versions);
    // `mine` then `theirs`, each identity key once (its first), normalised.
    static std::vector<BTHistoryVersion> merge(const std::vector<BTHistoryVersion>& mine,
                                               const std::vector<BTHistoryVersion>& theirs);
    // Compact JSON, keys sorted, "/" escaped, savedAt in UTC with milliseconds
    // rounded like the identity key; "[]" when a text is not UTF-8.
    static std::string encodeVersions(const std::vector<BTHistoryVersion>& versions);
    // Empty for empty, malformed or otherwise unreadable text.
    static std::vector<BTHistoryVersion> decodeVersions(std::string_view json);
    // As decodeVersions, telling why the text was unreadable.
    static std::expected<std::vector<BTHistoryVersion>, std::string> decodeVersionsChecked(
        std::string_view json);
    // Whether `mine` holds a version whose identity key `theirs` lacks.
    static bool hasNewVersions(const std::vector<BTHistoryVersion>& mine,
                               const std::vector<BTHistoryVersion>& theirs);

    bool operator==(const BTAssetHistoryRecord&) const = default;
};

}  // namespace librarykit
