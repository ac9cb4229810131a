// The listing of one shown folder as the space map draws it: entries largest
// first, each a leaf (one tile) or a group (a folder with its contents), and
// the totals of the summary line; the file families; the photos-only filter.
// Immutable values built on a background queue; sizes in bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

enum class SpaceMapFamily { raw, raster, photo, video, sidecar, other };

// The family of a file by its name.
SpaceMapFamily spaceMapFamily(const platform::URL& url);

struct SpaceMapEntry;

struct SpaceMapLeaf {
    platform::URL url;
    std::string name;
    std::int64_t bytes = 0;
    SpaceMapFamily family = SpaceMapFamily::other;
    bool isFolder = false;
    bool pending = false;
};

struct SpaceMapGroup {
    platform::URL url;
    std::string name;
    std::int64_t bytes = 0;
    std::vector<SpaceMapEntry> children;
    bool pending = false;
};

struct SpaceMapEntry {
    std::variant<SpaceMapLeaf, SpaceMapGroup> value;

    const platform::URL& url() const;
    std::int64_t bytes() const;
    const SpaceMapLeaf* leaf() const { return std::get_if<SpaceMapLeaf>(&value); }
    const SpaceMapGroup* group() const { return std::get_if<SpaceMapGroup>(&value); }
};

struct SpaceMapListing {
    std::optional<platform::URL> folder;
    std::vector<SpaceMapEntry> entries;
    std::int64_t totalBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t folderCount = 0;
    std::int64_t pendingFolders = 0;

    static const SpaceMapListing& empty();
};

// Stable, largest first.
void sortBySizeDescending(std::vector<SpaceMapEntry>& entries);

// A folder's photo bytes as the index stores them; none when not counted.
using SpaceMapPhotoBytes = std::map<std::string, std::optional<std::int64_t>>;
// Asked once per filter for every folder leaf of the listing, by path.
using SpaceMapPhotoBytesLookup =
    std::function<SpaceMapPhotoBytes(const std::vector<platform::URL>&)>;

// Only what the grid shows, sizes recomputed at every level and re-sorted.
SpaceMapListing photosOnlyListing(const SpaceMapListing& listing,
                                  const SpaceMapPhotoBytesLookup& lookup);

// The byte count of the entry with that URL at any expanded depth.
std::optional<std::int64_t> entryBytes(const platform::URL& url,
                                       const std::vector<SpaceMapEntry>& entries);

}  // namespace quillmarsh
