// The texts of a favourite's row in the sidebar: the title split at the
// extension, the subtitle of counts and sizes (or of a mirrored folder's
// downloaded previews), the help texts, and the accessories beside the
// title with their symbols, inks and help. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/Favorites.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "platform/ByteCountText.hpp"

namespace quillmarsh {

// The one byte-count formatter, under the name the sidebar's callers use.
inline std::string fileStyleByteCount(std::int64_t bytes) {
    return platform::ByteCountText::file(bytes);
}

struct FolderRowTitle {
    std::string name;
    std::string extension;  // drawn in the second colour after a "."; empty for folders
};
FolderRowTitle folderRowTitle(const MappedFolder& folder);

// The count of a favourite folder inside the mirrored trees, from the
// mirrored folders at or below it (`mirrored`: the catalogue's entries):
// one folder's count text, or the downloaded previews of several over their
// photos ("15/25", or "25" once all are here); none when no mirrored folder
// lies there, or several hold no photo yet.
std::optional<std::string> mirroredPhotoCount(const platform::URL& folder,
                                              const std::vector<SharedFolderEntry>& mirrored);

// The line under the title while the favourite's disk is connected: the
// mirrored count when there is one, else the store's counts; none before
// the store has counted it.
std::optional<std::string> folderRowSubtitle(const MappedFolder& folder,
                                             const std::optional<FavoritePreview>& preview,
                                             const std::optional<std::string>& mirroredCount = {});
// The subtitle to show: folderRowSubtitle(), or the notice of a missing disk.
std::optional<std::string> folderRowShownSubtitle(
    const MappedFolder& folder, const std::optional<FavoritePreview>& preview,
    const std::optional<std::string>& mirroredCount = {});
// The subtitle's help: what the count means, for a mirrored favourite what
// "11/26" means, or why the favourite is dimmed.
std::string folderRowHelp(const MappedFolder& folder, bool hasMirroredCount = false);

// The image cache works inside the folder now.
bool isCachingInside(std::string_view currentPath, std::string_view folderPath);
// The favourite lies on an external volume (the disk symbol).
bool isOnExternalDisk(const MappedFolder& folder);

// One item beside a favourite's title, in the order they stand.
struct FolderRowAccessory {
    enum class Kind { progress, disk, shared };
    // Black at opacity 0.7 on the current row; else the secondary text
    // colour, orange, or the desktop's accent colour.
    enum class Ink { onCurrentRow, secondary, orange, accent };
    Kind kind;
    std::string symbol;  // the symbol's name; empty for the progress indicator
    Ink ink;
    std::string help;

    bool operator==(const FolderRowAccessory&) const = default;
};
// The progress indicator while the cache works inside the connected folder,
// the disk symbol for a folder on an external disk (crossed out while it is
// not connected), the shared symbol for a folder the user shares or that
// lies inside a share.
std::vector<FolderRowAccessory> folderRowAccessories(const MappedFolder& folder, bool caching,
                                                     bool isCurrent, bool isShared);

}  // namespace quillmarsh
