// Library sync's place in the program: the services around it that the
// manager starts and asks, the sync core's start-up ports, and the feeds of
// the preferences' cloud pane and the inspector's Library Sync tab.
#include <filesystem>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/ZelkoCollectionSync.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

namespace {

// The favourite previews become the synced folders' mosaics: the core looks
// them up, and each preview written asks for its folder's mosaic.
void installLibrarySyncFolderPreviews(LibrarySyncCore& core) {
    core.setFolderPreview([](const std::string& path) {
        return favoriteFolderPreview(FavoriteThumbnailStore::defaultFolder(), path);
    });
    static auto persisted =
        platform::NotificationCenter::defaultCenter().observe<FolderPreviewDidPersist>(
            [](const FolderPreviewDidPersist& written) {
                if (!written.path.empty())
                    LibrarySyncManager::shared().core().requestFolderMosaic(written.path);
            });
}

}  // namespace

void AppDelegate::installLibrarySyncNeighbours() {
    auto& manager = LibrarySyncManager::shared();
    LibrarySyncManager::Neighbours n;
    n.startSharedFolders = [] { SharedFolderParticipantService::shared().start(); };
    n.isMirroredURL = [](const platform::URL& url) {
        return SharedFolderParticipantService::shared().isMirroredURL(url);
    };
    n.startCollections = [] { ZelkoCollectionSync::shared().start(); };
    n.startSuiteCatalog = [] { SuiteAppsCatalog::shared().start(); };
    n.stopSuiteCatalog = [] { SuiteAppsCatalog::shared().stop(); };
    n.refreshSuiteCatalog = [] { SuiteAppsCatalog::shared().fetchIfDue(); };
    n.requestFolderPreview = [](const platform::URL& folder) {
        FavoriteThumbnailStore::shared().requestPreview(folder, false);
    };
    n.applierServices = [](XMPSyncApplier::Services& services) {
        services.collectionIntake = [](const std::vector<platform::cloud::Record>& records) {
            ZelkoCollectionSync::shared().applyFetched(records);
        };
        services.collectionDeletions = [](const std::vector<platform::cloud::RecordID>& ids) {
            ZelkoCollectionSync::shared().applyDeleted(ids);
        };
    };
    manager.setNeighbours(std::move(n));

    LibrarySyncCore::StartupPorts ports;
    ports.requestFolderPreview = [](const std::string& path) {
        platform::DispatchQueue::main().async([path] {
            FavoriteThumbnailStore::shared().requestPreview(platform::URL::fileURL(path, true),
                                                            false);
        });
    };
    manager.core().setStartupPorts(std::move(ports));
    installLibrarySyncFolderPreviews(manager.core());

    // A sidecar put back by an undo changes what the photo's record carries.
    static auto metadataReset = platform::NotificationCenter::defaultCenter().observe<XMPMetadataReset>(
        [](const XMPMetadataReset& reset) {
            LibrarySyncManager::shared().imageMetadataDidChange(reset.imageURL);
        },
        platform::DispatchQueue::main());

    PreferencesServices::installLibrarySync(std::make_shared<ManagerSyncPreferences>(manager));
    SyncActivityFeed::install(std::make_shared<ManagerSyncActivityFeed>(manager, SyncStore::shared()));
}

}  // namespace quillmarsh
