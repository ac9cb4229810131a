// The texts of a favourite's row in the sidebar: the title split at the
// extension, the subtitle of counts and sizes, the help texts, and the tests
// behind its accessories. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/folders/Favorites.hpp"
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

// The line under the title while the favourite's disk is connected; none
// before the store has counted it.
std::optional<std::string> folderRowSubtitle(const MappedFolder& folder,
                                             const std::optional<FavoritePreview>& preview);
// The subtitle to show: folderRowSubtitle(), or the notice of a missing disk.
std::optional<std::string> folderRowShownSubtitle(const MappedFolder& folder,
                                                  const std::optional<FavoritePreview>& preview);
std::string folderRowHelp(const MappedFolder& folder);

// The image cache works inside the folder now.
bool isCachingInside(std::string_view currentPath, std::string_view folderPath);
// The favourite lies on an external volume (the disk symbol).
bool isOnExternalDisk(const MappedFolder& folder);

}  // namespace quillmarsh
