/*
 * Wires the folder manager to its surrounding services at launch. standardFolderCollaborators
 * supplies what the manager calls, and followFolderListings subscribes what reacts to its
 * listings. installFolderServices runs both, with the collection tree's sources and the document
 * grid installed beforehand and the manager published as the shared one at the end.
 */
#include "app/shell/FolderServices.hpp"

#include "app/folders/ListingCacheWarmers.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/folders/ZelkoCollectionTree.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/ZelkoCollectionStore.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sidebar/FolderPreviewCache.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncStore.hpp"

namespace quillmarsh {

// Starts from the folder manager's own standard set and fills in the services that live above the
// folders.
FolderManager::Collaborators standardFolderCollaborators() {
    auto c = FolderManager::standardCollaborators();
    c.favoriteThumbnails = FavoriteThumbnailStore::sharedPointer();
    c.folderPreviews = FolderPreviewCache::sharedPointer();
    c.librarySync = &LibrarySyncManager::shared();
    c.offlineShadow = &OfflineDiskShadow::shared();
    c.sharedFolders = &SharedFolderParticipantService::shared();
    return c;
}

std::vector<platform::Subscription> followFolderListings(FolderManager& folders,
                                                         ListingFollowers services) {
    std::vector<platform::Subscription> followers;
    // The capture binds to the service itself, not to the `services` parameter, so the callback
    // stays valid after this function returns. The caller must keep the returned subscriptions for
    // as long as the followers should run.
    followers.push_back(
        folders.onFolderListed([&shadow = services.shadow](const FolderListed& listed) {
            // A listing with subfolders is not noted, since its items are not just the folder's
            // direct contents; rekeyIfMoved runs for both kinds.
            if (!listed.includesSubfolders) shadow.noteListing(listed.folder, listed.visible);
            shadow.rekeyIfMoved(listed.folder);
        }));
    followers.push_back(folders.onFolderListed([&sync = services.sync](const FolderListed& listed) {
        sync.enrollBrowsedFolder(listed.folder, listed.localImages);
    }));
    followers.push_back(
        folders.onFolderListed([&previews = services.previews](const FolderListed& listed) {
            if (listed.isFavorite) previews.requestPreview(listed.folder, true);
        }));
    const auto& c = folders.neighbours();
    // Appended last, so the cache warmers are subscribed after the three services above. Each
    // subscription is moved out of the temporary vector, which the loop keeps alive until it ends.
    for (auto& warmer :
         warmCachesOnListing(folders, {c.imageCache, c.thumbnailScheduler, c.texturePreloader}))
        followers.push_back(std::move(warmer));
    return followers;
}

void installFolderServices() {
    ZelkoCollectionTree::Sources sources;
    sources.sharedFolders = &SharedFolderParticipantService::shared();
    sources.collectionStore = &ZelkoCollectionStore::shared();
    // Joins the asset's root and relative path: "/photos" and "2024/a.jpg" give
    // "/photos/2024/a.jpg". The result has two levels, the lookup and the row inside it, and
    // either one being empty yields no URL.
    sources.syncedFileURL = [](const platform::UUID& id) -> std::optional<platform::URL> {
        auto row = SyncStore::shared().asset(id);
        if (!row || !*row) return std::nullopt;
        return platform::URL::fileURL((*row)->rootPath)
            .appendingPathComponent((*row)->relativePath);
    };
    ZelkoCollectionTree::Sources::installStandard(std::move(sources));
    SuiteDocumentGrid::installShared(SuiteAppsCatalog::shared());

    auto manager = FolderManager::create(standardFolderCollaborators());
    // Held for the process's life, like the shared folder manager itself.
    static auto* followers = new std::vector<platform::Subscription>;
    *followers =
        followFolderListings(*manager, {OfflineDiskShadow::shared(), LibrarySyncManager::shared(),
                                        FavoriteThumbnailStore::shared()});
    // The catalogue keeps these callbacks, so they hold weak pointers and do not extend the
    // manager's life. Once the manager is gone, the first reports no open app and the second does
    // nothing.
    SuiteAppsCatalog::shared().setOpenAppAccess(
        [weak = std::weak_ptr<FolderManager>(manager)]() -> std::optional<std::string> {
            const auto folders = weak.lock();
            return folders ? folders->openSuiteAppKey.get() : std::nullopt;
        },
        [weak = std::weak_ptr<FolderManager>(manager)] {
            if (const auto folders = weak.lock()) folders->setOpenSuiteAppKey(std::nullopt);
        });
    // Must stay last: the move empties `manager`, which the subscriptions and weak pointers above
    // still need. It also means the shared manager already has its followers when others can reach
    // it.
    FolderManager::installShared(std::move(manager));
}

}  // namespace quillmarsh
