#include "app/sidebar/SidebarPortDeclarations.hpp"

#include "app/sidebar/FavoriteThumbnailStore.hpp"

namespace quillmarsh {

void declareSidebarPorts(platform::PortRegistry& registry) {
    registry.declare("FavoriteThumbnailStore.folderSizeLookup", &FavoriteThumbnailStore::hasFolderSizeLookup);
}

}  // namespace quillmarsh
