// Library sync's place in the program: the services around it that the
// manager starts and asks, the sync core's start-up ports, and the feeds of
// the preferences' cloud pane and the inspector's Library Sync tab.
#include <filesystem>
#include <unordered_set>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"
#include "app/publishing/PublishedGallerySync.hpp"
#include "app/sharedfolders/SharedFolderActivity.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"
#include "app/shell/OriginalExchangeWiring.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/SuiteZoneExclusion.hpp"
#include "app/siblings/ZelkoCollectionSync.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/LibraryBootstrap.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/FileSystem.hpp"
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
    n.mirroredSidecarDidChange = [](const platform::URL& url) {
        SharedFolderParticipantService::shared().sidecarDidChange(url);
    };
    n.refreshSharedZones = [] { SharedFolderParticipantService::shared().startDiscovery(); };
    n.startPublishedGalleries = [] { PublishedGallerySync::shared().start(); };
    n.startCollections = [] { ZelkoCollectionSync::shared().start(); };
    n.startSuiteCatalog = [] { SuiteAppsCatalog::shared().start(); };
    n.stopSuiteCatalog = [] { SuiteAppsCatalog::shared().stop(); };
    n.refreshSuiteCatalog = [] { SuiteAppsCatalog::shared().fetchIfDue(); };
    n.requestFolderPreview = [](const platform::URL& folder) {
        FavoriteThumbnailStore::shared().requestPreview(folder, false);
    };
    // A changed photo of the user's own library is noted for its next send.
    n.noteDiskChange = [core = manager.corePointer()](const platform::URL& url) {
        core->noteDiskChange(url.path());
    };
    n.applierServices = [](XMPSyncApplier::Services& services) {
        // Records of the mirrored folders, their deletions, and who changed them.
        services.sharedFolderClaims = [](const std::vector<platform::cloud::Record>& records) {
            const auto ids = SharedFolderParticipantService::shared().recordIDsForDeviceFolders(records, {});
            return std::unordered_set<platform::cloud::RecordID>(ids.begin(), ids.end());
        };
        services.sharedFolderApply = [](const std::vector<platform::cloud::Record>& records) {
            auto& service = SharedFolderParticipantService::shared();
            service.applyIncomingBatch(service.makeIncomingBatch(records, {}));
        };
        services.sharedFolderDeletions = [](const std::vector<platform::cloud::RecordID>& ids) {
            SharedFolderParticipantService::shared().applyDeletions(ids);
        };
        services.participants.ownRecordName = [] {
            return SharedFolderParticipantService::shared().people().ownRecordName();
        };
        services.participants.resolveOwnRecordName = [] {
            SharedFolderParticipantService::shared().people().resolveOwnIdentity();
        };
        services.participants.displayName = [](const std::string& user, const std::string& zone) {
            return SharedFolderParticipantService::shared().people().displayName(user, zone);
        };
        services.participants.recordActivity = [](const SharedFolderActivityEvent& event) {
            SharedFolderActivity::post({event.id, event.date,
                                        event.kind == SharedFolderActivityEvent::Kind::applied
                                            ? SharedFolderActivity::Kind::applied
                                            : SharedFolderActivity::Kind::setAside,
                                        event.fileName, event.person, event.folderName, event.revealURL,
                                        event.inHistory});
        };
        services.galleryIntake = [](const std::vector<platform::cloud::Record>& records) {
            PublishedGallerySync::shared().applyFetchedRecords(records);
        };
        services.galleryDeletions = [](const std::vector<platform::cloud::RecordID>& ids) {
            PublishedGallerySync::shared().applyDeletedRecordIDs(ids);
        };
        services.collectionIntake = [](const std::vector<platform::cloud::Record>& records) {
            ZelkoCollectionSync::shared().applyFetched(records);
        };
        services.collectionDeletions = [](const std::vector<platform::cloud::RecordID>& ids) {
            ZelkoCollectionSync::shared().applyDeleted(ids);
        };
    };
    n.startBootstrap = [] {
        LibraryBootstrap::shared().arm();
        LibraryBootstrap::shared().replayFoldersOnce();
    };
    installOriginalExchange(n);
    manager.setNeighbours(std::move(n));
    // The asset of a photo the edit history keeps versions of: a mirrored
    // photo's from the catalogue, any other's from the sync store's row.
    cameraraw::RawEditHistory::setAssetIDProvider(
        [core = std::weak_ptr(manager.corePointer())](
            const platform::URL& image) -> std::optional<platform::UUID> {
            auto& mirrored = SharedFolderParticipantService::shared();
            if (mirrored.isMirroredURL(image)) return mirrored.assetEntry(image);
            const auto held = core.lock();
            if (!held) return std::nullopt;
            const auto row = held->assetRow(image.standardized().path());
            if (!row) return std::nullopt;
            return row->assetID;
        });
    // A new edit-history version of a photo of the user's own library goes
    // up with its history record; one outside it (no row in the upload-state
    // store, or a store that cannot be read) belongs to a mirrored folder's
    // owner.
    cameraraw::RawEditHistory::setOnHistoryChanged(
        [core = std::weak_ptr(manager.corePointer())](const platform::UUID& assetID) {
            const auto held = core.lock();
            if (!held) return;
            held->queue().async([core, assetID] {
                const auto held = core.lock();
                if (!held) return;
                const auto row = held->syncStore().asset(assetID);
                if (row && *row) {
                    held->enqueueHistory(assetID);
                    held->dispatchOutboxes();
                } else {
                    SharedFolderParticipantService::shared().historyDidChange(assetID);
                }
            });
        });
    // Another user's mirrored folder that this user may only read.
    manager.core().setIsReadOnlySharedFile([](const std::string& path) {
        const auto entry =
            SharedFolderParticipantService::shared().entry(platform::URL::fileURL(path));
        return entry && !entry->canEdit;
    });

    // The library's engines never fetch the suite's zones or other owners' Zelko
    // libraries; a shared folder's zone gone from the shared database (its owner
    // stopped sharing, removed us or deleted it) takes its local copy with it.
    if (const auto controller =
            std::dynamic_pointer_cast<SyncEngineController>(manager.core().engine())) {
        SyncEngineController::Hooks hooks;
        hooks.fetchOptions = [](const platform::cloud::FetchChangesOptions& options,
                                platform::cloud::SyncEngine& engine) {
            return fetchOptionsExcludingSuiteZones(options, engine);
        };
        hooks.sharedZoneRemoved = [](const platform::cloud::RecordZoneID& zone) {
            SharedFolderParticipantService::shared().zoneGone(zone);
        };
        controller->setHooks(std::move(hooks));
    }

    LibrarySyncCore::StartupPorts ports;
    ports.requestFolderPreview = [](const std::string& path) {
        platform::DispatchQueue::main().async([path] {
            FavoriteThumbnailStore::shared().requestPreview(platform::URL::fileURL(path, true),
                                                            false);
        });
    };
    manager.core().setStartupPorts(std::move(ports));
    installLibrarySyncFolderPreviews(manager.core());

    // A sidecar reset or put back by an undo changes what the photo's record
    // carries. A photo left without a sidecar keeps a reset tombstone, so an
    // older sidecar from another device does not come back; one with a
    // sidecar again loses it. Decided as it is posted, before anything else
    // writes a sidecar.
    static auto tombstones = platform::NotificationCenter::defaultCenter().observe<XMPMetadataReset>(
        [](const XMPMetadataReset& reset) {
            if (platform::FileSystem::exists(XMPWriter::sidecarURL(reset.imageURL).path()))
                XMPSyncApplier::clearResetTombstone(reset.imageURL);
            else
                XMPSyncApplier::recordResetTombstone(reset.imageURL);
        });
    static auto metadataReset = platform::NotificationCenter::defaultCenter().observe<XMPMetadataReset>(
        [](const XMPMetadataReset& reset) {
            LibrarySyncManager::shared().imageMetadataDidChange(reset.imageURL);
        },
        platform::DispatchQueue::main());

    PreferencesServices::installLibrarySync(std::make_shared<ManagerSyncPreferences>(manager));
    SyncActivityFeed::install(std::make_shared<ManagerSyncActivityFeed>(manager, SyncStore::shared()));
}

}  // namespace quillmarsh
