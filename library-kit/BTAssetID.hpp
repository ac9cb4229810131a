// Names of the synced library's records: a fixed type prefix and the
// identifier of what the record stands for, so that a name is known without a
// fetch. UUIDs are written upper case and read in either case; prefix tests are
// exact. Constants and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/UUID.hpp"

namespace librarykit {

// The 36-character hyphenated form in upper case.
std::string uppercaseUUIDString(const platform::UUID& id);
// Its first 8 characters: how log lines name a photo or a folder.
std::string shortUUIDName(const platform::UUID& id);

struct BTAssetID {
    static constexpr std::string_view assetPrefix = "asset-";
    static constexpr std::string_view folderPrefix = "folder-";
    static constexpr std::string_view proxyPrefix = "proxy-";
    static constexpr std::string_view historyPrefix = "history-";
    static constexpr std::string_view galleryPrefix = "gallery-";
    static constexpr std::string_view originalRequestPrefix = "origreq-";
    static constexpr std::string_view originalPayloadPrefix = "orig-";
    static constexpr std::string_view collectionPrefix = "collection-";

    static std::string recordName(std::string_view prefix, const platform::UUID& id);
    // The UUID after `prefix`; none when the name lacks the prefix or the rest
    // is not exactly a UUID string.
    static std::optional<platform::UUID> uuid(std::string_view recordName, std::string_view prefix);

    static std::string assetRecordName(const platform::UUID& id) {
        return recordName(assetPrefix, id);
    }
    static std::optional<platform::UUID> assetUUID(std::string_view name) {
        return uuid(name, assetPrefix);
    }
    static std::string folderRecordName(const platform::UUID& id) {
        return recordName(folderPrefix, id);
    }
    static std::optional<platform::UUID> folderUUID(std::string_view name) {
        return uuid(name, folderPrefix);
    }
    static std::string proxyRecordName(const platform::UUID& id) {
        return recordName(proxyPrefix, id);
    }
    static std::optional<platform::UUID> proxyUUID(std::string_view name) {
        return uuid(name, proxyPrefix);
    }
    static std::string historyRecordName(const platform::UUID& id) {
        return recordName(historyPrefix, id);
    }
    static std::optional<platform::UUID> historyUUID(std::string_view name) {
        return uuid(name, historyPrefix);
    }
    static std::string originalPayloadRecordName(const platform::UUID& id) {
        return recordName(originalPayloadPrefix, id);
    }
    static std::optional<platform::UUID> originalPayloadUUID(std::string_view name) {
        return uuid(name, originalPayloadPrefix);
    }

    // "gallery-" and the identifier as it stands; the identifier of a name
    // with a non-empty rest.
    static std::string galleryRecordName(std::string_view galleryID);
    static std::optional<std::string> galleryID(std::string_view recordName);

    // "origreq-" + asset UUID + "-" + requesting device UUID, and back.
    static std::string originalRequestRecordName(const platform::UUID& assetID,
                                                 const platform::UUID& requesterDeviceID);
    static std::optional<std::pair<platform::UUID, platform::UUID>> originalRequestIDs(
        std::string_view recordName);

    // "collection-" + UUID, then "-" + the index for chunks 1 and up; parsing
    // gives chunk 0 for the bare name and refuses an index below 1.
    static std::string collectionRecordName(const platform::UUID& id, std::int64_t chunk);
    static std::optional<std::pair<platform::UUID, std::int64_t>> collectionChunk(
        std::string_view recordName);
};

}  // namespace librarykit
