// One photo of the synced library as a value and as its "BTAsset" record: the
// file's identity and place, size and fingerprint, rating and label, up to four
// previews, the sidecar inline or as a file, the mask and the search fields.
// Three write instructions steer the writer and are never stored. Value type;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library-kit/BTAssetSearchFields.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTAssetRecord {
    using Asset = platform::cloud::Asset;

    platform::UUID id;
    platform::UUID folderID;
    std::string fileName;
    std::string relativePath;
    std::string macRootPath;
    std::string deviceID;
    std::int64_t byteSize = 0;
    platform::Date fileModifiedAt = platform::Date::fromUnixTime(0);
    std::string contentFingerprint;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<platform::Date> captureDate;
    // Absent: not written, the record's own stays. A read value always has
    // one, 0 when the record holds none.
    std::optional<std::int64_t> rating;
    std::optional<std::string> label;
    std::optional<Asset> thumb;  // long edge 512
    std::optional<Asset> thumb256;
    std::optional<Asset> thumb1024;
    std::optional<Asset> thumb2048;
    bool clearsMissingThumbs = false;  // write instruction: absent previews remove their keys
    bool pixelSizeIsUnknown = false;   // write instruction: size and capture date untouched
    bool hasProxy = false;
    std::string xmpContent;  // empty when there is no sidecar or it travels as xmpAsset
    std::optional<Asset> xmpAsset;
    std::optional<platform::Date> xmpModifiedAt;
    std::optional<std::string> xmpWriterDevice;
    std::optional<Asset> maskAsset;
    std::optional<platform::Date> maskModifiedAt;
    bool clearsMask = false;  // write instruction: both mask keys removed
    std::optional<BTAssetSearchFields> search;
    std::int64_t schemaVersion = 1;

    static constexpr int thumbnailSides[] = {256, 512, 1024, 2048};

    // None for another type, a name that is no asset name, or a "folderRef"
    // that is no reference to a folder name; any other defect takes its default.
    static std::optional<BTAssetRecord> read(const platform::cloud::Record& record);
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record newRecord(const platform::cloud::RecordZoneID& zone) const;

    // The present previews by ascending side.
    std::vector<std::pair<int, Asset>> thumbnails() const;
    std::optional<std::pair<int, Asset>> largestThumbnail() const;
    // The first preview of at least `side`, else the largest.
    std::optional<std::pair<int, Asset>> thumbnail(int atLeast) const;
    bool xmpFitsInline() const;
    std::optional<std::string> xmpOverflowData() const;

    // Asset handles compare by their own equality (local by path, server by
    // owner and hash); the write instructions count.
    bool operator==(const BTAssetRecord&) const = default;
};

}  // namespace librarykit
