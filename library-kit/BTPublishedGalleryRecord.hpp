// One entry of the user's list of published galleries as a
// "BTPublishedGallery" record, with where its photos came from, and the match
// that tells whether a photo is among them. Value types; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTPublishedGalleryRecord {
    std::string galleryID;  // free text, not empty
    std::string title;
    std::string link;
    std::int64_t photoCount = 0;
    std::vector<std::string> photoRecordNames;
    platform::Date createdAt;
    std::string kind;
    std::string sizeOption;
    std::optional<std::string> zoneName;
    std::optional<std::string> linkAccess;
    std::vector<std::string> sourcePaths;
    std::vector<std::string> sourceAssetIDs;  // by position with sourceNames; may be shorter
    std::vector<std::string> sourceNames;
    std::string publisherDeviceID;
    std::int64_t schemaVersion = 1;

    struct Match {
        std::set<std::string> paths;
        std::set<std::string> assetIDs;
        std::set<std::string> namesWithoutAssetID;

        bool isEmpty() const {
            return paths.empty() && assetIDs.empty() && namesWithoutAssetID.empty();
        }
        void formUnion(const Match& other);
        // By path, else by a given asset identifier, else by a given name.
        bool covers(std::string_view path, const std::optional<std::string>& assetID,
                    const std::optional<std::string>& name) const;
        bool operator==(const Match&) const = default;
    };
    Match match() const;

    // None for another type or a name without an identifier; `now` stands in
    // for a missing creation time.
    static std::optional<BTPublishedGalleryRecord> read(const platform::cloud::Record& record,
                                                        platform::Date now);
    // All fifteen keys; an absent zone name or link access is removed.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record makeRecord(const platform::cloud::RecordZoneID& zone) const;

    bool operator==(const BTPublishedGalleryRecord&) const = default;
};

}  // namespace librarykit
