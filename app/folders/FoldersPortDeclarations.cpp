#include "app/folders/FoldersPortDeclarations.hpp"

#include "app/folders/FolderPermission.hpp"

namespace quillmarsh {

void declareFoldersPorts(platform::PortRegistry& registry) {
    registry.declare("FolderPermission.panel", &hasFolderPermissionPanel);
}

}  // namespace quillmarsh
