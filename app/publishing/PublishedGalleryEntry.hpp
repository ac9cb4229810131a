// One gallery of the user's published list: what it is, where it opens and
// which local photos it holds, with its JSON form and the link of a public
// web gallery. Value type; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/publishing/PublishLinkAccess.hpp"
#include "app/publishing/PublishSizeOption.hpp"
#include "app/publishing/PublishedGalleryKind.hpp"
#include "library-kit/BTPublishedGalleryRecord.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace quillmarsh {

struct PublishedGalleryEntry {
    std::string id;  // the gallery's identifier, the entry's identity
    std::string title;
    std::vector<std::string> photoRecordNames;
    int photoCount = 0;
    platform::Date createdAt;
    PublishSizeOption sizeOption = PublishSizeOption::web;
    platform::URL link;  // a share link or the web link
    PublishedGalleryKind kind = PublishedGalleryKind::webLink;
    std::optional<std::string> zoneName;  // cloud shares
    std::optional<PublishLinkAccess> linkAccess;
    // The published photos, position by position across the three lists; an
    // empty asset identifier stands for a photo without one.
    std::optional<std::vector<std::string>> sourcePaths;
    std::optional<std::vector<std::string>> sourceAssetIDs;
    std::optional<std::vector<std::string>> sourceNames;

    bool operator==(const PublishedGalleryEntry&) const = default;

    bool isWebGallery() const { return kind != PublishedGalleryKind::iCloudShare; }
    // Which photos the gallery holds, from its source lists as recorded: the
    // paths, the asset identifiers, and the names of photos recorded without
    // an identifier.
    librarykit::BTPublishedGalleryRecord::Match photoMatch() const;
    // The same, added to `match`.
    void addPhotoMatch(librarykit::BTPublishedGalleryRecord::Match& match) const;

    // The JSON object: every present field under its own name, absent optional
    // fields left out, dates as ISO 8601 in whole seconds.
    nlohmann::json toJSON() const;
    // Reads an object written by toJSON() or by earlier versions, filling
    // missing keys with their defaults; a missing required key, a value of the
    // wrong type, an unknown raw value or a date with a fraction fails with
    // the reason.
    static std::expected<PublishedGalleryEntry, std::string> fromJSON(const nlohmann::json& json);

    // The page of a public web gallery: `baseURL` with the whole query
    // replaced by "g" = the identifier and, in Development, "env=development".
    // A base that is no address gives an empty URL.
    static platform::URL webLink(std::string_view galleryID, std::string_view baseURL,
                                 platform::cloud::Environment environment);
    // The same with the base of the cloud settings (their default when there
    // are none) and the environment this process works against; the
    // settings' reason when they refused their base.
    static std::expected<platform::URL, std::string> webLink(std::string_view galleryID);
};

}  // namespace quillmarsh
