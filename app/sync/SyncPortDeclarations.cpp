/*
 * Registers by name the hooks that the sync code takes from the rest of the program. Two are
 * declared with a function of their own class; the others are members of
 * LibrarySyncManager::Neighbours, each given as a name and a member pointer. The registry reaches
 * those through the neighbours of the shared manager, so one getter serves the whole group.
 */
#include "app/sync/SyncPortDeclarations.hpp"

#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncRenderPipeline.hpp"

namespace quillmarsh {

void declareSyncPorts(platform::PortRegistry& registry) {
    registry.declare("SyncRenderPipeline.vectorPageRenderer", &SyncRenderPipeline::hasVectorPageRenderer);
    registry.declare("LibrarySyncSettings.mirroredFolders",
                     &LibrarySyncSettings::hasMirroredFolders);
    using N = LibrarySyncManager::Neighbours;
    // The getter is passed as a function, so nothing here asks for the shared manager; that
    // happens when the registry calls it.
    const auto neighbour = registry.members("LibrarySyncManager.neighbours",
                                            [] { return LibrarySyncManager::shared().neighbours(); });
    neighbour("startSharedFolders", &N::startSharedFolders);
    neighbour("refreshSharedZones", &N::refreshSharedZones);
    neighbour("isMirroredURL", &N::isMirroredURL);
    neighbour("mirroredSidecarDidChange", &N::mirroredSidecarDidChange);
    neighbour("startPublishedGalleries", &N::startPublishedGalleries);
    neighbour("startCollections", &N::startCollections);
    neighbour("startBootstrap", &N::startBootstrap);
    neighbour("startOriginals", &N::startOriginals);
    neighbour("pollOriginals", &N::pollOriginals);
    neighbour("startSuiteCatalog", &N::startSuiteCatalog);
    neighbour("stopSuiteCatalog", &N::stopSuiteCatalog);
    neighbour("refreshSuiteCatalog", &N::refreshSuiteCatalog);
    neighbour("requestFolderPreview", &N::requestFolderPreview);
    neighbour("noteDiskChange", &N::noteDiskChange);
    neighbour("applierServices", &N::applierServices);
}

}  // namespace quillmarsh
