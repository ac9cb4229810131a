// Entries and lists of published galleries for the publishing tests.
#pragma once

#include <string>
#include <vector>

#include "app/publishing/PublishedGalleryStore.hpp"

namespace quillmarsh::testing {

// A gallery of the given photos (path, asset identifier, name by position);
// no photos leaves the source lists absent.
inline PublishedGalleryEntry galleryListEntry(const std::string& id,
                                              PublishedGalleryKind kind = PublishedGalleryKind::publicWeb,
                                              std::vector<std::string> paths = {},
                                              std::vector<std::string> ids = {},
                                              std::vector<std::string> names = {}) {
    PublishedGalleryEntry entry;
    entry.id = id;
    entry.title = "Gallery " + id;
    entry.createdAt = platform::Date::fromUnixTime(1'700'000'000);
    entry.link = *platform::URL::fromString("http://127.0.0.1:8765/gallery/?g=" + id);
    entry.kind = kind;
    entry.photoCount = static_cast<int>(paths.size());
    if (!paths.empty()) entry.sourcePaths = paths;
    if (!ids.empty()) entry.sourceAssetIDs = ids;
    if (!names.empty()) entry.sourceNames = names;
    return entry;
}

inline std::vector<std::string> galleryListIDs(const PublishedGalleryStore& store) {
    std::vector<std::string> ids;
    for (const auto& entry : store.entries.get()) ids.push_back(entry.id);
    return ids;
}

}  // namespace quillmarsh::testing
