/*
 * Registers the folder module's ports, giving the registry a function to call for each rather than
 * a result taken now: the panel has its own check, and the collection tree's sources are tested
 * for null on the standard set.
 */
#include "app/folders/FoldersPortDeclarations.hpp"

#include "app/folders/FolderPermission.hpp"
#include "app/folders/ZelkoCollectionTree.hpp"

namespace quillmarsh {

void declareFoldersPorts(platform::PortRegistry& registry) {
    registry.declare("FolderPermission.panel", &hasFolderPermissionPanel);
    using Sources = ZelkoCollectionTree::Sources;
    registry.declare("ZelkoCollectionTree.sources.sharedFolders",
                     [] { return Sources::standard().sharedFolders != nullptr; });
    registry.declare("ZelkoCollectionTree.sources.collectionStore",
                     [] { return Sources::standard().collectionStore != nullptr; });
    registry.members("ZelkoCollectionTree.sources", &Sources::standard)("syncedFileURL", &Sources::syncedFileURL);
}

}  // namespace quillmarsh
