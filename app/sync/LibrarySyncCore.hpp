// The library sync core: the queues of work waiting to go to the cloud (the
// bulk outbox, the user-edit, structure, search-word, history, folder and
// deletion lanes), what is being prepared, parked or in flight, and the
// dispatch pass that hands that work to the sync engines under fixed budgets
// (48 staged photo records, 52 for user edits, 20 render slots of which 10
// carry a proxy, 200 search-word records per pass). All of it lives on the
// core's serial queue; methods marked "on the queue" must run there, every
// other call may come from any thread and returns at once. One shared
// instance (replaceable in tests), always owned by a shared_ptr.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/folders/SyncDeltaApplied.hpp"
#include "app/sync/DiskChangeNotes.hpp"
#include "app/sync/DormantRoots.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/FolderMosaics.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/PendingRecount.hpp"
#include "app/sync/PumpSchedule.hpp"
#include "app/sync/ScanDelta.hpp"
#include "app/sync/SentRecordMarks.hpp"
#include "app/sync/StorageEstimator.hpp"
#include "app/sync/StructureLaneLog.hpp"
#include "app/sync/SyncAssetRecords.hpp"
#include "app/sync/SyncEngineControlling.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "app/sync/SyncStagingTable.hpp"
#include "app/sync/SyncStartupRun.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTAssetSearchFields.hpp"
#include "library-kit/BTHistoryVersion.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class LibraryScanner;
class ScanDigests;
struct ImageFile;

// Why a folder scan gave no delta.
struct ScanFailure {
    bool cancelled = false;  // a newer scan took over
    std::string description;
};


class LibrarySyncCore : public std::enable_shared_from_this<LibrarySyncCore> {
public:
    using Lite = librarykit::BTSyncStoreLite;
    using UUID = platform::UUID;

    static constexpr int stagingWindow = 48;
    static constexpr int userStagingWindow = 52;
    static constexpr int bulkReserve = 8;
    static constexpr int proxyLane = 10;
    static constexpr int searchWordsPerPass = 200;
    static constexpr double parkSeconds = 10.0;
    static constexpr double transientParkSeconds = 30.0;
    static constexpr double settleSeconds = 1.5;
    static constexpr int refillRead = 10000;
    static constexpr int refillCap = 500;
    static constexpr double engineIdleSeconds = 90.0;
    // Bits a disk change promotes to the user lane: record, sidecar, mask.
    static constexpr int promotionMask = 41;
    static constexpr int metadataMask = 57;

    using DormantSnapshot = quillmarsh::DormantSnapshot;

    struct Parked {
        platform::Date until;
        std::string reason;
    };

    using ImageFacts = SyncAssetRecords::ImageFacts;

    using FolderPreview = quillmarsh::FolderPreview;

    // What the core works with; a null member takes the program's own.
    struct Collaborators {
        SyncStore* store = nullptr;
        LibraryScanner* scanner = nullptr;
        // None: no pass gets past the engine step.
        std::shared_ptr<SyncEngineControlling> engine;
        std::shared_ptr<SyncRenderPipeline> pipeline;
        std::shared_ptr<SyncStagingTable> staging;
        std::function<bool()> uploadsProxies = LibrarySyncCore::uploadsProxies;
        // A path below an external volume's mount point with nothing mounted.
        std::function<bool(const std::string&)> isOnUnpluggedVolume =
            LibrarySyncCore::isOnUnpluggedVolumeNow;
        std::function<DormantSnapshot()> dormantSnapshot = DormantRoots::snapshot;
        // A photo's edit-history versions (the program's: the RAW editor's history store).
        std::function<std::vector<librarykit::BTHistoryVersion>(const UUID&)> historyVersions =
            [](const UUID&) { return std::vector<librarykit::BTHistoryVersion>{}; };
        // A mirrored folder of another user that this user may not change
        // (the shell gives the shared folders' answer through setIsReadOnlySharedFile).
        std::function<bool(const std::string&)> isReadOnlySharedFile = [](const std::string&) {
            return false;
        };
        // The file's oriented size and capture date (empty when unreadable).
        std::function<ImageFacts(const std::filesystem::path&)> imageFacts =
            SyncAssetRecords::readImageFacts;
        // The search fields of an indexed photo, for this computer's name.
        std::function<std::optional<librarykit::BTAssetSearchFields>(const std::string& path,
                                                                     const std::string& host)>
            searchFields = SyncAssetRecords::indexedSearchFields;
        // The image is open in a RAW editor window (its preview waits for the close).
        std::function<bool(const std::string&)> isOpenInEditor = LibrarySyncCore::isOpenInRawEditor;
        // Copies a file into the photo's staging folder under the part's file
        // name ("xmp.xmp", "mask.png"); none when the copy failed. Empty: the
        // pipeline's staging.
        std::function<std::optional<std::filesystem::path>(
            const std::filesystem::path&, std::string_view part, const UUID&)>
            stageCopy;
        // Deletes the named parts ("thumbnails", "xmp", "mask", "proxy") of the
        // photo's staging folder. Empty: the pipeline's.
        std::function<void(const std::vector<std::string>&, const UUID&)> discardStaged;
        // The favourite preview store's picture of a folder, when it has one
        // (the shell gives the program's through setFolderPreview).
        std::function<std::optional<FolderPreview>(const std::string&)> folderPreview =
            [](const std::string&) { return std::optional<FolderPreview>{}; };
        // Where folder mosaics are copied ("folder-thumbs" of the sync folder).
        std::optional<std::filesystem::path> mosaicFolder;
        StorageEstimator::Inputs estimateInputs = StorageEstimator::standardInputs();
        // The favourite enrolment's ports; an empty store is the core's.
        FavoriteSyncEnrollment::Ports favoriteEnrollment;
    };

    // Without a pipeline among the collaborators, a core has a render
    // pipeline of its own.
    LibrarySyncCore();
    explicit LibrarySyncCore(StorageEstimator::Inputs estimateInputs);
    explicit LibrarySyncCore(Collaborators collaborators);
    virtual ~LibrarySyncCore();
    LibrarySyncCore(const LibrarySyncCore&) = delete;
    LibrarySyncCore& operator=(const LibrarySyncCore&) = delete;

    static LibrarySyncCore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    // The program's core: its staging table, its render pipeline, the RAW
    // editor's edit histories and the sync engines' controller over the
    // shared sync store, with the result callbacks installed.
    static std::shared_ptr<LibrarySyncCore> makeSharedInstance();

    // Queued on the core's queue: the flag refresh, then the dormant root's
    // wake-up (added) or its creation (removed).
    virtual void favoriteAdded(const std::string& path, const std::string& reason);
    virtual void favoriteRemoved(const std::string& path);

    // Cancels the scan started last and scans the folder's listing (without
    // subfolders) on the scanner's queue; its outcome is applied on the
    // core's queue while the core lives. One calling thread at a time.
    virtual void scanFolder(const std::filesystem::path& folder, std::vector<ImageFile> listing);

    // Asks the favourite enrolment for a pass over these favourites, in this
    // order (none: every favourite); made on the first request. Any thread.
    virtual void enrollFavorites(const std::vector<std::string>& paths, const std::string& reason);
    std::shared_ptr<FavoriteSyncEnrollment> favoriteEnroller();

    // The photos among `paths` whose search words changed: marked as owed in
    // every environment and queued in the search lane, on the core's queue
    // and only while sync is on; nothing for an empty list.
    virtual void enqueueSearchFields(const std::vector<std::string>& paths);

    // Whether neutral proxies are uploaded ("BTUploadsProxies", absent: yes),
    // read once per process.
    static bool uploadsProxies();
    static bool isOnUnpluggedVolumeNow(const std::string& path);
    static bool isOpenInRawEditor(const std::string& path);
    // Replaces the folder-preview lookup on the core's queue (the shell's
    // favourite previews; the sidebar lies above this folder).
    void setFolderPreview(std::function<std::optional<FolderPreview>(const std::string&)> lookup);
    // Replaces the read-only test of mirrored files on the core's queue (the
    // shared folders lie above this folder).
    void setIsReadOnlySharedFile(std::function<bool(const std::string&)> isReadOnly);
    // What the core works with; on the queue.
    const Collaborators& collaborators() const { return c_; }

    // Queues sendFavoriteFlags with the reason on the core's queue.
    virtual void refreshFavoriteFlags(const std::string& reason);

    using FavoriteFolderOutcome = quillmarsh::FavoriteFolderOutcome;
    // A favourite's first scan on the caller's queue (never the core's),
    // applied quietly on the core's queue when the store has no row for it.
    FavoriteFolderOutcome enrollFavoriteFolder(const std::filesystem::path& folder,
                                               const std::vector<ImageFile>& files);

    // Works out the estimate on the core's queue and hands it to `completion`
    // on the main queue; nothing happens once the core is gone.
    void estimateStorage(std::function<void(LibrarySyncManager::StorageEstimate)> completion);

    // The row of the photo at `forFile` (its folder with symbolic links
    // resolved); any thread, the store answers on its own queue.
    std::optional<Lite::AssetRow> assetRow(const std::filesystem::path& forFile);

    // Called with max(outbox + staged photos, durable pending) and a note.
    void setOnQueueChanged(std::function<void(int, const std::optional<std::string>&)> callback);
    // Written by the manager around zone migrations; read by the dispatch.
    void setMaintenanceSuspended(bool suspended);

    // --- On the queue. ---
    // Into the user lane when the user just edited it, else the bulk outbox.
    void enqueue(const UUID& assetID);
    void enqueueHistory(const UUID& assetID);
    void markUserPriority(const UUID& assetID);
    // True when the photo was newly added to the user lane.
    bool promoteToUserLane(const UUID& assetID);
    void dispatchOutboxes();
    void publishQueueCount(const std::optional<std::string>& note);
    void recountDurablePending();
    // Writes a folder scan (or reports its failure) and queues what it owes.
    void applyDelta(const std::expected<ScanDelta, ScanFailure>& result,
                    const std::filesystem::path& root, bool quiet);
    // A favourite's first scan, quietly, when the store has no row for it yet;
    // the number of photos it brought.
    std::optional<int> applyFirstScan(const std::string& path, const ScanDelta& delta,
                                      const std::filesystem::path& root);
    // Gives an enclosed folder the zone of the shared folder around it.
    void inheritSharedZone(const Lite::FolderRow& folder);
    // The photo a "<base>.mask.png" belongs to.
    std::optional<std::filesystem::path> photoURL(const std::filesystem::path& forMask);
    // The browsable images "<base>.*" of the folder that have a row (the first alone).
    std::vector<std::filesystem::path> syncedImagesNamed(const std::filesystem::path& folder,
                                                         const std::string& base,
                                                         bool first = false);
    // Brings the row in line with its file, sidecar and mask; true when it
    // wrote a changed row and queued the photo.
    bool realignRow(const Lite::AssetRow& row, const std::filesystem::path& file);
    void queueSearchWords(const std::vector<std::string>& paths);
    std::optional<std::string> deviceID();
    // The folder's path becomes a dormant root unless a favourite or a root holds it.
    void makeRootDormant(const std::string& path);
    // Drops the roots inside the path and requeues what the woken folders owe.
    void wakeDormantRoot(const std::string& path);
    // Stages every folder record whose favourite flag differs from the one
    // last sent, while sync is on; they leave even under a dormant root.
    void sendFavoriteFlags(const std::string& reason);

    // --- Disk-change notes and folder mosaics; any thread. ---
    // Collected for 2 s from the first note of a burst, then flushed at once.
    void noteDiskChange(const std::filesystem::path& file);
    // Debounced 2 s per path; dropped while sync is off.
    void requestFolderMosaic(const std::string& path);
    // On the queue: the flush, and a mosaic queued at once (the start-up's backfill).
    void flushDiskNotes();
    void queueFolderMosaic(const std::string& path);

    // --- Pump and refill; on the queue. ---
    void schedulePump();
    void pump(double after);
    // Photos handed to the bulk, search and structure lanes.
    int refillFromStore();
    void nudgeEngineIfIdle();
    void checkRenderOutcome(const SyncRenderPipeline::Staged& staged, const Lite::AssetRow& row);
    void finishPreparation(const SyncRenderPipeline::Staged& staged);
    void park(const UUID& id, std::string reason, std::optional<double> after = std::nullopt);
    void scheduleUserLaneWake(double after);

    // --- Upload results. ---
    // Gives the engine controller the result callbacks below, each holding
    // the core weakly and hopping onto its queue.
    void installEngineCallbacks();
    // On the queue.
    void assetSaved(const UUID& assetID, const std::optional<std::string>& changeTag);
    void assetSaveFailed(const UUID& assetID, const platform::cloud::CloudError& error);
    void proxySaved(const UUID& assetID);
    void proxySaveFailed(const UUID& assetID, const platform::cloud::CloudError& error);
    void uploadVerificationFinished(const std::vector<UUID>& folderIDs, int photoCount);
    void resetAfterSignOut();
    // Empties the lanes, marks and memos; keeps the history and search lanes
    // and the pending disk notes.
    void resetQueues();
    // "networkFailure", …; "CloudError <n>" for a code without a name here.
    static std::string cloudErrorName(const platform::cloud::CloudError& error);
    static bool isTransient(const platform::cloud::CloudError& error);

    // Read on the queue (tests, the pump).
    struct Lanes {
        std::vector<UUID> outbox, userOutbox, structureOutbox, searchOutbox, historyOutbox,
            folderOutbox;
        std::vector<std::pair<UUID, UUID>> deleteOutbox;
        std::set<UUID> rendering, proxyInFlight, structureInFlight;
        std::map<UUID, Parked> parked;
        std::optional<std::string> lastBlockReason;
        int durablePending = 0;
        bool startInFlight = false;
        std::set<UUID> userPriority, givenUp, announcedProxy;
        std::map<UUID, platform::Date> sentThumbMtime, sentProxyMtime;
        std::map<UUID, int> sentThumbTiers;
        std::map<UUID, std::string> stagedXMPDigest;
        bool pumpScheduled = false;
        int pumpStep = 0;
        bool refillExhausted = false;
        bool userLaneWakeScheduled = false;
        bool nudgeInFlight = false;
        std::optional<std::string> renderPause;
        bool renderProbe = false;
    };
    Lanes lanes() const;
    // Test and pump hooks on the queue.
    void setRenderPause(std::optional<std::string> reason, bool probe);
    void noteStructureInFlight(const UUID& assetID);
    void noteProxyInFlight(const UUID& assetID);
    std::uint64_t pendingReads() const { return pendingRecount_.reads(); }

    const platform::DispatchQueue& queue() const { return queue_; }
    SyncStagingTable& staging() { return *staging_; }

private:
    struct Pass {
        int remaining = 0;
        int ready = 0;
        int prepared = 0;
        bool drained = false;
        std::optional<std::string> blockReason;
        std::optional<UUID> putBack;
    };
    // Ordered lane with its index set.
    struct Lane {
        std::deque<UUID> items;
        std::set<UUID> index;
        bool push(const UUID& id);
        void pushFront(const UUID& id);
        std::optional<UUID> pop();
        void remove(const UUID& id);
    };

    // Runs `body` on the core's queue while the core still exists.
    void handOff(std::function<void(LibrarySyncCore&)> body);
    // Runs `body` on the core's queue after `seconds` while the core exists.
    platform::WorkItem later(double seconds, std::function<void()> body);
    DiskChangeNotes::Ports notePorts();
    FolderMosaics::Ports mosaicPorts();
    SyncAssetRecords::Ports recordPorts();
    PendingRecount::Ports recountPorts();
    SyncStore& store() const;
    LibraryScanner& scanner() const;
    int liveMask() const;
    bool workable(const Lite::AssetRow& row) const { return (row.pendingMask & liveMask()) != 0; }
    std::optional<Lite::AssetRow> readAsset(const UUID& id);
    std::optional<Lite::FolderRow> readFolder(const UUID& id);
    void decideBulk(Pass& pass, const DormantSnapshot& dormant);
    bool sendMetadata(Pass& pass, const Lite::AssetRow& row);
    void startPreparation(Pass& pass, const Lite::AssetRow& row, bool wantThumb, bool withProxy);
    void startRenderJob(const UUID& id, const std::filesystem::path& file, bool wantThumb,
                        bool withProxy);
    std::pair<int, int> runUserLane(int& budget, const DormantSnapshot& dormant);
    int runStructureLane(int& budget, const DormantSnapshot& dormant);
    void releaseAsset(const UUID& id);
    bool guardsHold();
    // The staging ports, or the pipeline's staging when none was given.
    std::optional<std::filesystem::path> stageCopy(const std::filesystem::path& file,
                                                   std::string_view part, const UUID& id);
    void discardStaged(const std::vector<std::string>& parts, const UUID& id);

public:
    // On the queue. The photo's record from its row, the staged previews by
    // long edge and whether it announces a proxy (none: the row decides);
    // none when the file is gone from a reachable disk.
    std::optional<librarykit::BTAssetRecord> makeAssetRecord(
        const Lite::AssetRow& row, const std::map<int, std::filesystem::path>& thumbTiers = {},
        std::optional<bool> hasProxy = std::nullopt);
    void stageAssetRecord(librarykit::BTAssetRecord record, const Lite::AssetRow& row);

private:
    librarykit::BTFolderRecord folderRecord(const Lite::FolderRow& row);
    std::filesystem::path fileOf(const Lite::AssetRow& row) const;

    Collaborators c_;
    std::shared_ptr<SyncStagingTable> staging_;
    mutable std::mutex lock_;
    std::shared_ptr<FavoriteSyncEnrollment> favoriteEnroller_;  // lock_
    struct ActiveScan;  // the last scan request's cancellation, under its own lock
    std::unique_ptr<ActiveScan> activeScan_;
    std::mutex maintenanceLock_;
    bool maintenanceSuspended_ = false;  // maintenanceLock_
    platform::DispatchQueue queue_;

    // queue_
    Lane outbox_, userOutbox_, structureOutbox_, searchOutbox_, historyOutbox_;
    std::set<UUID> userPriority_;
    std::vector<UUID> folderOutbox_;
    std::set<UUID> favoriteFlagBypass_;
    std::vector<std::pair<UUID, UUID>> deleteOutbox_;
    std::set<UUID> structureInFlight_, rendering_, proxyInFlight_, givenUp_;
    std::map<UUID, Parked> parked_;
    SentRecordMarks marks_;
    std::optional<std::string> renderPause_;
    bool renderProbe_ = false;
    bool userLaneWakeScheduled_ = false;
    StructureLaneLog structureLog_;
    PumpSchedule pumpSchedule_;
    bool nudgeInFlight_ = false;
    DiskChangeNotes notes_;
    FolderMosaics mosaics_;
    SyncAssetRecords records_;
    PendingRecount pendingRecount_;
    bool startInFlight_ = false;
    std::optional<std::string> lastBlockReason_;
    std::optional<std::string> cachedDeviceID_;
    std::function<void(int, const std::optional<std::string>&)> onQueueChanged_;
    std::unique_ptr<ScanDigests> digests_;

    // --- Start-up and switch-off. ---
public:
    using StartupPorts = SyncStartupRun::Ports;
    void setStartupPorts(StartupPorts ports);

    // Refreshes the favourite flags ("avvio"), then runs the start-up run on
    // the core's queue.
    virtual void start();
    // On the queue: hands the engine the folders' zones, then runs the
    // start-up run over the core's lanes.
    void runStartup();
    // Hands the engine the zone of every folder outside the library zone, as
    // the store holds them, on the core's queue: every save the core queues
    // after it goes to its folder's zone.
    // An empty table when the store cannot be read.
    void refreshFolderZones();
    // The same at once; on the queue.
    void loadFolderZones();
    // On the queue: photos with live pending bits in the dormant folders of the root.
    int pendingPhotoCount(const std::string& underDormantRoot, const DormantSnapshot& snapshot);
    // Stops the engines, empties the staging table, forgets pending renders
    // and queues resetQueues(); the store keeps its upload state.
    virtual void switchOff();
    void resetPendingRenders();
    std::shared_ptr<SyncEngineControlling> engine() const { return c_.engine; }
    SyncStore& syncStore() const { return store(); }

private:
    struct StartupLanes;
    SyncStartupRun startup_;  // queue_
};

}  // namespace quillmarsh
