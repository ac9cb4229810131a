/*
 * Turns a published gallery into JSON and back, gathers its source photos into a match object and
 * builds the address of a web gallery. Reading goes key by key through helpers that return
 * std::expected, and the first failure ends it, so a caller gets a whole entry or a reason. The
 * helpers keep an absent key apart from a bad one: absence leads to a default or an empty optional
 * unless the key is required, while a wrong type is refused. Title, paths and names pass through
 * platform::pathjson in both directions, so both sides must change together.
 */
#include "app/publishing/PublishedGalleryEntry.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/PathJSON.hpp"
#include "platform/cloud/CloudSettings.hpp"

namespace quillmarsh {

namespace {

using Json = nlohmann::json;
using Fail = std::unexpected<std::string>;

// Whole seconds, "Z" or an offset; a fraction is not this coding.
std::optional<platform::Date> entryDate(std::string_view text) {
    // Refusing the fraction before parsing makes the result independent of what parseISO8601
    // accepts: a time of "10:00:00.5Z" stops here, "10:00:00Z" goes on.
    if (text.find('.') != std::string_view::npos) return std::nullopt;
    return platform::Date::parseISO8601(text);
}

// Success and presence are separate layers: an absent key succeeds with an empty optional, so the
// caller picks the default, while a value that is not a string or has no matching case is an
// error. Merging the two would turn an unknown value silently into the default.
template <class Enumeration>
std::expected<std::optional<Enumeration>, std::string> optionalCase(const Json& object,
                                                                   const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (!it->is_string()) return Fail(fmt::format("{} is not a text", key));
    auto value = fromRawValue<Enumeration>(it->get_ref<const std::string&>());
    if (!value) return Fail(fmt::format("{} \"{}\" is unknown", key, it->get_ref<const std::string&>()));
    return value;
}

}  // namespace

nlohmann::json PublishedGalleryEntry::toJSON() const {
    Json json = {
        {"id", id},
        {"photoRecordNames", photoRecordNames},
        {"photoCount", photoCount},
        {"createdAt", createdAt.iso8601()},
        {"sizeOption", rawValue(sizeOption)},
        {"link", link.absoluteString()},
        {"kind", rawValue(kind)},
    };
    if (zoneName) json["zoneName"] = *zoneName;
    if (linkAccess) json["linkAccess"] = rawValue(*linkAccess);
    // A title from a folder's name, the photos' paths and names: byte for byte.
    platform::pathjson::put(json, "title", title);
    if (sourcePaths) platform::pathjson::putList(json, "sourcePaths", *sourcePaths);
    // Identifiers are stored as plain JSON strings, unlike the paths and names around them, yet
    // fromJSON reads all three lists with getList. A list that is present but empty is still
    // written, which keeps it distinct from an absent one.
    if (sourceAssetIDs) json["sourceAssetIDs"] = *sourceAssetIDs;
    if (sourceNames) platform::pathjson::putList(json, "sourceNames", *sourceNames);
    return json;
}

std::expected<PublishedGalleryEntry, std::string> PublishedGalleryEntry::fromJSON(
    const nlohmann::json& json) {
    if (!json.is_object()) return Fail("an entry is not an object");
    PublishedGalleryEntry entry;
    // The outer layer of the result is failure, the inner one presence. With `required` set, a
    // missing key is already an error, which is why callers test once and then dereference twice.
    auto text = [&](const char* key, bool required) -> std::expected<std::optional<std::string>, std::string> {
        const auto it = json.find(key);
        if (it == json.end()) {
            if (required) return Fail(fmt::format("no {}", key));
            return std::nullopt;
        }
        if (!it->is_string()) return Fail(fmt::format("{} is not a text", key));
        return platform::pathjson::get(json, key);
    };
    auto list = [&](const char* key) -> std::expected<std::optional<std::vector<std::string>>, std::string> {
        const auto it = json.find(key);
        if (it == json.end()) return std::nullopt;
        auto values = platform::pathjson::getList(json, key);
        if (!values) return Fail(fmt::format("{} is not a list of texts", key));
        return values;
    };

    auto id = text("id", true);
    if (!id) return Fail(id.error());
    entry.id = **id;
    auto title = text("title", true);
    if (!title) return Fail(title.error());
    entry.title = **title;

    auto names = list("photoRecordNames");
    if (!names) return Fail(names.error());
    entry.photoRecordNames = names->value_or(std::vector<std::string>{});
    // Without a stored count the number of record names stands in: three names give 3, no names
    // give 0. A count of 5.0 is refused as a floating-point value and 3000000000 as too large for
    // int; the range test has to precede get<int>, which would narrow without an error.
    if (const auto count = json.find("photoCount"); count == json.end()) {
        entry.photoCount = static_cast<int>(entry.photoRecordNames.size());
    } else if (count->is_number_integer() && *count >= std::numeric_limits<int>::min() &&
               *count <= std::numeric_limits<int>::max()) {
        entry.photoCount = count->get<int>();
    } else {
        return Fail("photoCount is not a whole number");
    }

    auto created = text("createdAt", true);
    if (!created) return Fail(created.error());
    const auto date = entryDate(**created);
    if (!date) return Fail(fmt::format("createdAt \"{}\" is not a date in whole seconds", **created));
    entry.createdAt = *date;

    auto size = optionalCase<PublishSizeOption>(json, "sizeOption");
    if (!size) return Fail(size.error());
    entry.sizeOption = size->value_or(PublishSizeOption::web);

    auto link = text("link", true);
    if (!link) return Fail(link.error());
    const auto url = platform::URL::fromString(**link);
    if (!url) return Fail(fmt::format("link \"{}\" is not an address", **link));
    entry.link = *url;

    auto kind = optionalCase<PublishedGalleryKind>(json, "kind");
    if (!kind) return Fail(kind.error());
    // An entry without a kind becomes webLink, not publicWeb, so the store's lookups, which filter
    // on publicWeb, pass it over.
    entry.kind = kind->value_or(PublishedGalleryKind::webLink);

    auto zone = text("zoneName", false);
    if (!zone) return Fail(zone.error());
    entry.zoneName = *zone;
    auto access = optionalCase<PublishLinkAccess>(json, "linkAccess");
    if (!access) return Fail(access.error());
    entry.linkAccess = *access;

    auto paths = list("sourcePaths");
    if (!paths) return Fail(paths.error());
    entry.sourcePaths = *paths;
    auto assetIDs = list("sourceAssetIDs");
    if (!assetIDs) return Fail(assetIDs.error());
    entry.sourceAssetIDs = *assetIDs;
    auto sourceNames = list("sourceNames");
    if (!sourceNames) return Fail(sourceNames.error());
    entry.sourceNames = *sourceNames;
    // Only an absent list is rebuilt; one stored empty stays empty. One name is added per path, in
    // order, which keeps the positions aligned with the asset identifiers as addPhotoMatch needs.
    if (!entry.sourceNames && entry.sourcePaths) {
        // Lists written before names were kept: the names are the paths' last components.
        entry.sourceNames.emplace();
        for (const std::string& path : *entry.sourcePaths)
            entry.sourceNames->push_back(platform::URL::fileURL(path).lastPathComponent());
    }
    return entry;
}

librarykit::BTPublishedGalleryRecord::Match PublishedGalleryEntry::photoMatch() const {
    librarykit::BTPublishedGalleryRecord::Match match;
    addPhotoMatch(match);
    return match;
}

// Inserts without clearing, so the store can collect several galleries in one match. The static
// empty list gives the references something to bind to when a source list is absent.
void PublishedGalleryEntry::addPhotoMatch(librarykit::BTPublishedGalleryRecord::Match& match) const {
    static const std::vector<std::string> none;
    const auto& paths = sourcePaths ? *sourcePaths : none;
    const auto& ids = sourceAssetIDs ? *sourceAssetIDs : none;
    const auto& names = sourceNames ? *sourceNames : none;
    match.paths.insert(paths.begin(), paths.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The identifier list may be absent or shorter than the names, hence the bounds test. With
        // names a.jpg, b.jpg, c.jpg and identifiers "X", "", the names b.jpg and c.jpg are
        // recorded, while a.jpg is left to be matched by X or its path.
        const bool hasID = i < ids.size() && !ids[i].empty();
        if (!hasID && !names[i].empty()) match.namesWithoutAssetID.insert(names[i]);
    }
    for (const std::string& id : ids)
        if (!id.empty()) match.assetIDs.insert(id);
}

platform::URL PublishedGalleryEntry::webLink(std::string_view galleryID, std::string_view baseURL,
                                             platform::cloud::Environment environment) {
    const auto base = platform::URL::fromString(baseURL);
    // A base that does not parse yields an empty URL; a file URL is handed back as it is, without
    // a query.
    if (!base || base->isFileURL()) return base.value_or(platform::URL());
    const std::string_view whole = baseURL;
    // The fragment is cut off first because a '?' may also occur inside it and would not start a
    // query there. For a base "B?x=1#top" the stem is "B", and identifier 7 gives "B?g=7#top", or
    // "B?g=7&env=development#top" in development.
    const std::size_t fragmentAt = whole.find('#');
    const std::string_view fragment =
        fragmentAt == std::string_view::npos ? std::string_view() : whole.substr(fragmentAt);
    const std::string_view beforeFragment = whole.substr(0, fragmentAt);
    const std::string_view stem = beforeFragment.substr(0, beforeFragment.find('?'));

    std::string query = "g=" + platform::percentEncodedQueryValue(galleryID);
    if (environment == platform::cloud::Environment::development) query += "&env=development";
    const std::string link = fmt::format("{}?{}{}", stem, query, fragment);
    // If the assembled text does not parse, the result falls back to the stem alone, then to the
    // base as given, so the caller still gets an address but without the identifier.
    if (auto url = platform::URL::fromString(link)) return *url;
    return platform::URL::fromString(stem).value_or(*base);
}

std::expected<platform::URL, std::string> PublishedGalleryEntry::webLink(
    std::string_view galleryID) {
    // Loaded on the first call and kept for the life of the process, so later changes to the
    // settings are not seen; the environment is asked for on each call.
    static const platform::cloud::CloudSettings settings =
        platform::cloud::CloudSettings::load().value_or(platform::cloud::CloudSettings{});
    if (!settings.webGalleryRefusal.empty()) return std::unexpected(settings.webGalleryRefusal);
    return webLink(galleryID, settings.webGalleryBaseURL, CloudKitEnvironment::current());
}

}  // namespace quillmarsh
