// The participant side of shared folders: the one owner of the catalogue of
// mirrored folders (local preview copies of folders shared with the user, of
// the user's other devices and of Zelko libraries) kept in "Shared" and
// "From My Devices" beside the sync folder. The catalogue is read and changed
// only on the serial queue `work`; every other thread reads the published
// snapshot, copied under `snapshotLock_`. One instance per process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cache/CacheLaunchHooks.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/sharedfolders/SharedFolderCatalog.hpp"
#include "app/sharedfolders/SharedFolderDeviceRereads.hpp"
#include "app/sharedfolders/SharedFolderDiscovery.hpp"
#include "app/sharedfolders/SharedFolderEdits.hpp"
#include "app/sharedfolders/SharedFolderInstalls.hpp"
#include "app/sharedfolders/SharedFolderIntake.hpp"
#include "app/sharedfolders/SharedFolderMirroredRoots.hpp"
#include "app/sharedfolders/SharedFolderPaths.hpp"
#include "app/sharedfolders/SharedFolderPeople.hpp"
#include "app/sharedfolders/SharedFolderPlacement.hpp"
#include "app/sharedfolders/SharedFolderRemoval.hpp"
#include "app/sharedfolders/SharedFolderSidebarViews.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {

class SharedFolderParticipantService : public MirroredFolders {
public:
    static constexpr std::string_view sharedFolderName = SharedFolderPaths::sharedRootName;
    static constexpr std::string_view devicesFolderName = SharedFolderPaths::devicesRootName;

    // How the grid shows a mirrored file.
    struct MirroredFilePresentation {
        std::string fileName;       // the owner's file name
        bool isPreviewOnly = true;  // the local file is not the original
        bool isPlaceholder = true;  // no picture written yet
        bool operator==(const MirroredFilePresentation&) const = default;
    };

    // Collaborators above this folder in the layer order, filled at launch.
    struct Hooks {
        // Re-reads one device folder from the server (folder, reason, QoS);
        // called from a global queue.
        std::function<void(platform::UUID, std::string, platform::QoS)> refetchDeviceFolder;
        // Main thread: the browser follows a moved folder (the folder manager by default).
        std::function<void(const platform::URL& from, const platform::URL& to)> followMovedFolder;
        // Main thread: trees shown for the first time (openSurfacedTrees by default).
        std::function<void(const std::vector<TreeToSurface>&)> handOverSurfacedTrees;
    };

    using SurfacedTreeBrowser = SharedFolderSidebarViews::SurfacedTreeBrowser;

    using CloudPorts = SharedFolderCloudPorts;

    using EditPorts = SharedFolderEdits::Ports;

    using ZonesByName = SharedFolderDiscovery::ZonesByName;

    using LeaveShareError = SharedFolderRemoval::LeaveShareError;

    SharedFolderParticipantService();
    ~SharedFolderParticipantService() override;
    SharedFolderParticipantService(const SharedFolderParticipantService&) = delete;
    SharedFolderParticipantService& operator=(const SharedFolderParticipantService&) = delete;

    static SharedFolderParticipantService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    void setHooks(Hooks hooks);
    void setCloudPorts(CloudPorts ports);
    void setEditPorts(EditPorts ports);
    CloudPorts cloudPorts() const;
    Hooks hooks() const;
    EditPorts editPorts() const;
    // The names of the people of each shared zone.
    SharedFolderPeople& people() { return *people_; }
    // Replaces what the intake asks of the sync store, the cache and the edit
    // history (tests); call before any batch.
    void setIntakePorts(SharedFolderIntake::Ports ports);

    // --- Records in (the caller's thread; batches apply on `work`) ---
    std::set<platform::cloud::RecordID> recordIDsForDeviceFolders(
        const std::vector<platform::cloud::Record>& records,
        const std::set<platform::UUID>& knownAssetIDs) const {
        return intake_.recordIDsForDeviceFolders(records, knownAssetIDs);
    }
    IncomingBatch makeIncomingBatch(const std::vector<platform::cloud::Record>& records,
                                    const std::set<platform::UUID>& knownAssetIDs) const {
        return intake_.makeIncomingBatch(records, knownAssetIDs);
    }
    void applyIncomingBatch(IncomingBatch batch) { intake_.applyIncomingBatch(std::move(batch)); }
    SharedFolderIntake& intake() { return intake_; }
    void setInstallPorts(SharedFolderInstalls::Ports ports);
    SharedFolderInstalls& installs() { return installs_; }
    SharedFolderPlacement& placement() { return placement_; }
    // Main queue: hands the trees to show to the browser.
    void handOverSurfacedTrees(std::vector<TreeToSurface> trees);
    // The exchange of originals, on `work`: the fetched original takes the
    // preview's place; none when the photo is unknown or the install failed.
    std::optional<platform::URL> installOriginal(const platform::UUID& assetID,
                                                 const platform::URL& from) {
        return installs_.installOriginal(assetID, from);
    }

    // The two mirrored trees: "Shared" and "From My Devices" beside the sync folder.
    static platform::URL sharedFolderURL();
    static platform::URL devicesFolderURL();
    static platform::URL rootURL(bool fromDevice) { return SharedFolderPaths::rootURL(fromDevice); }
    static bool isPath(const platform::URL& url, const platform::URL& folder) {
        return SharedFolderPaths::isPath(url, folder);
    }
    static std::string sanitizedFolderName(std::string_view name) {
        return SharedFolderPaths::sanitizedFolderName(name);
    }
    // The entry's local folder: its root, its device directory, its directory name.
    static platform::URL localURL(const SharedFolderEntry& entry);
    // Whether the entry's local folder lies strictly inside its root, so that
    // nothing written for it can land outside the mirrored tree.
    static bool localFolderIsInsideRoot(const SharedFolderEntry& entry);
    // The file `name` in the entry's local folder; none unless the folder lies
    // inside its root and `name` is a single component.
    static std::optional<platform::URL> localFileURL(const SharedFolderEntry& entry,
                                                     const std::string& name);

    // The queue that owns the catalogue.
    const platform::DispatchQueue& work() const { return work_; }

    // --- MirroredFolders (any thread) ---
    // Both roots and both legacy roots count, themselves included.
    bool isMirroredURL(const platform::URL& url) const override;
    // Photos the catalogue announces in exactly this folder that have no picture yet.
    std::vector<PendingMirroredFile> pendingFiles(const platform::URL& folder) const override;
    // The folder manager opened a folder (main thread): an incomplete device
    // folder is re-read from the server in the background.
    void folderOpening(const platform::URL& folder) override;
    // Each Zelko library of the user's devices with its visible folders and
    // counts, in the order of their names.
    std::vector<ZelkoLibrary> zelkoLibraries() const override {
        return SharedFolderSidebarViews::zelkoLibraries(*snapshotRef());
    }
    // Per asset, in order: the local picture's URL once one was written.
    std::vector<std::optional<platform::URL>> mirroredFileURLs(
        const std::vector<platform::UUID>& assetIDs) const override;

    // --- Lookups over the snapshot (any thread) ---
    std::vector<SharedFolderEntry> snapshot() const;
    // The published snapshot itself, shared and never changed: for readers
    // that only look.
    std::shared_ptr<const std::vector<SharedFolderEntry>> snapshotRef() const;
    std::uint64_t snapshotGeneration() const;
    // The entry whose local folder holds the URL; the longest directory name
    // wins, the first in catalogue order on a tie.
    std::optional<SharedFolderEntry> entry(const platform::URL& containing) const;
    // The asset ID of a mirrored photo file (its local name matched exactly).
    std::optional<platform::UUID> assetEntry(const platform::URL& photo) const;
    // The picture of a mirrored photo file that holds a received thumbnail,
    // which the owner's side rendered with the photo's edits and turn: the
    // image cache takes it as it is, never developing it a second time.
    std::optional<CacheLaunchHooks::DevelopedSource> renderedPreview(const platform::URL& photo,
                                                                     int pixelSize) const;
    // Lower-cased local name → presentation, for the entry of exactly this folder.
    std::map<std::string, MirroredFilePresentation> presentations(const platform::URL& folder) const;
    std::optional<SharedFolderEntry> entry(const platform::UUID& holdingAsset) const;
    bool knowsAsset(const platform::UUID& assetID) const;
    std::optional<std::string> displayName(const std::string& forZone) const;

    // --- The sidebar's lists (any thread) ---
    // One visible folder per tree (its top wins, then the shortest display
    // path), devices' or shared ones, in the order of their display names.
    std::vector<SharedFolderEntry> sidebarFolders(bool fromDevices) const {
        return SharedFolderSidebarViews::folders(*snapshotRef(), fromDevices);
    }
    // The visible favourite folders of devices without Zelko libraries.
    std::vector<DeviceFavorites> deviceFavorites() const {
        return SharedFolderSidebarViews::deviceFavorites(*snapshotRef());
    }
    // The folder holding a library's folders: the device directory, with the
    // folders' common first component when they all share one.
    static std::optional<platform::URL> zelkoLibraryDirectory(
        const std::vector<SharedFolderEntry>& folders) {
        return SharedFolderSidebarViews::zelkoLibraryDirectory(folders);
    }
    // Main thread: opens the first tree when no folder is open; every other
    // tree is only logged as ready.
    static void openSurfacedTrees(
        const std::vector<TreeToSurface>& trees,
        const SurfacedTreeBrowser& browser = SurfacedTreeBrowser::folderManager()) {
        SharedFolderSidebarViews::openSurfacedTrees(trees, browser);
    }

    // --- Removal (return at once; the work runs on `work`) ---
    // Records deleted on the server: folders (with their subtrees), photos and
    // previews, each only from the zone the catalogue holds it in.
    void applyDeletions(std::vector<platform::cloud::RecordID> recordIDs);
    // The shared database lost a shared-folder zone: its names are forgotten
    // and its whole local copy removed.
    void zoneGone(const platform::cloud::RecordZoneID& zoneID);
    // Hides (true) or shows the trees with these keys in the sidebar; only
    // the entries' flag changes.
    void setDismissed(bool hidden, std::set<std::string> treeKeys);
    // Blocking (never on `work` or the main queue): leaves the share that
    // holds the entry by deleting its share record in the shared database,
    // then removes the local copy.
    std::expected<void, LeaveShareError> leaveShare(const SharedFolderEntry& entry);

    // --- Edits sent back to the folder's owner or device (any thread; return at once) ---
    // A sidecar or an image changed: a photo of a mirrored copy whose sidecar
    // differs from what was last installed or sent goes up.
    void sidecarDidChange(const platform::URL& url);
    // A photo outside the user's library has a new edit-history version.
    void historyDidChange(const platform::UUID& assetID);

    // --- Shared zones on the server (blocking: global queues only) ---
    // Lists the shared database's shared-folder zones and reads their shares,
    // then schedules the reconciliation on `work`; returns the zones listed
    // (empty without a container or on failure).
    ZonesByName discoverSharedZones();
    // Reads one zone from scratch and hands its records to the intake.
    void resyncZone(const platform::cloud::RecordZoneID& zoneID, const std::string& reason);
    // Runs discovery on a global queue.
    void startDiscovery();

    // --- Device folders read again from the server ---
    // Once per launch while library sync is on: the device folders without
    // photos (or with fewer than declared), one at a time, each only while
    // the open folder's thumbnails are not being made (checked every second
    // of the clock). Returns at once.
    void refetchIncompleteDeviceFolders();
    // Blocking: the folder record, its photos and their previews, handed to
    // the intake; once per folder and process unless it fails.
    void refetchDeviceFolder(const platform::UUID& folderID, const std::string& reason, platform::QoS qos);
    // Whether the open folder's thumbnail work is pending (the scheduler and
    // the cache by default).
    void setBrowsingBusy(std::function<bool()> busy);
    // No photo listed yet, or fewer than the folder's record declares.
    static bool lacksPhotos(const SharedFolderEntry& entry);
    // Runs `block` on a global queue; the service's destruction waits for it.
    void inBackground(platform::QoS qos, std::function<void()> block);

    // After a local mirrored folder was moved on disk: lets the browser follow
    // it, asynchronously on the main queue.
    void followMovedFolder(const platform::URL& from, const platform::URL& to);

    // Posts SharedFoldersChanged on the main queue.
    static void postChange();

    // At launch; returns at once. Loads the catalogue on `work`, hands the
    // read-only copies to the sidecar write guard and announces the change.
    virtual void start();
    // After an invitation to a shared-folder zone was accepted; returns at
    // once. A non-empty owner name is noted for the zone's folders; the zone
    // counts as re-read, discovery runs and then the zone is read from the
    // server, whatever the listing found.
    virtual void acceptedInvitation(const platform::cloud::RecordZoneID& zoneID,
                                    const std::optional<std::string>& ownerName);
    // Returns at once: on `work` the name is remembered for the zone, its
    // folders' markers rewritten, the catalogue saved and the change announced.
    void noteOwnerName(const std::string& name, const std::string& zoneName);

    // --- On `work` only ---
    void startOnQueue();
    // Once per process: legacy roots renamed, staging pruned, "index.json" read.
    void loadCatalog();
    // Publishes the catalogue and writes "index.json" atomically.
    void saveCatalog();
    void registerReadOnlyRoots();
    void writeMarker(const SharedFolderEntry& entry);
    void renameLegacyRoots();
    void pruneIncoming();
    void publishSnapshot();
    // The index in the catalogue of the first entry holding the asset, with its key.
    std::optional<std::pair<std::size_t, std::string>> locateAsset(const platform::UUID& assetID) const;
    SharedFolderCatalogFile& catalog() { return catalog_; }
    void rememberOwnerName(const std::string& name, const std::string& zoneName);
    std::optional<std::string> ownerName(const std::string& forZone) const;
    // Zones read again from the server since launch.
    std::set<std::string>& resyncedZones() { return discovery_.resyncedZones(); }
    // Sends the photo's sidecar when it differs from the catalogue's digest.
    void sendSidecarEdit(const platform::URL& imageURL);
    // The index of the folder entry whose local folder is `folder`, and the
    // key of its photo whose local name has this base name.
    std::optional<std::pair<std::size_t, std::string>> assetKey(const std::string& baseName,
                                                                const platform::URL& folder) const;

private:
    // The entry of `entries` whose local folder is exactly `folder`, if mirrored.
    const SharedFolderEntry* entryAt(const std::vector<SharedFolderEntry>& entries,
                                     const platform::URL& folder) const;

    platform::DispatchQueue work_;
    SharedFolderIntake intake_;      // its changes run on work_
    SharedFolderInstalls installs_;  // on work_
    SharedFolderPlacement placement_;  // on work_
    SharedFolderDeviceRereads rereads_;
    SharedFolderDeviceRereads::Ports rereadPorts();
    SharedFolderCatalogFile catalog_;  // work_
    bool didLoad_ = false;             // work_

    mutable std::mutex snapshotLock_;
    std::shared_ptr<const std::vector<SharedFolderEntry>> snapshot_ =
        std::make_shared<const std::vector<SharedFolderEntry>>();  // snapshotLock_
    std::uint64_t snapshotGeneration_ = 0;     // snapshotLock_

    SharedFolderMirroredRoots mirroredRoots_;

    SharedFolderEdits edits_;
    SharedFolderDiscovery discovery_;
    SharedFolderRemoval removal_;

    // Whether the service still exists, for timers that may outlive it.
    struct Life {
        std::mutex lock;
        bool alive = true;  // lock
    };
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    std::mutex backgroundLock_;
    std::condition_variable backgroundDone_;
    int backgroundTasks_ = 0;  // backgroundLock_

    mutable std::mutex hooksLock_;
    Hooks hooks_;  // hooksLock_
    CloudPorts cloudPorts_;  // hooksLock_
    std::shared_ptr<SharedFolderPeople> people_;
};

}  // namespace quillmarsh
