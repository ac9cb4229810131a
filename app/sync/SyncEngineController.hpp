// The library's two cloud sync engines, one over the private database (the
// user's own library zones) and one over the shared database (zones others
// share), and their delegate. It starts them when an account is available
// (one start at a time), keeps their saved state in the sync store per
// environment, queues the upload pipeline's saves and deletions in the right
// zones, builds each record from the staging table only when an engine asks
// for a batch (large previews only in explicit sends of three), hands fetched
// changes downstream, settles what the server saved or refused (put back and
// resent 2 s later, left with the engine, or taken out with a failure
// callback), follows account changes and polls. Its one lock guards its
// fields for short steps and is never held across an engine, store, log,
// callback or downstream call. Made by make(); any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/sync/LibraryBootstrap.hpp"
#include "app/sync/SchemaFieldGate.hpp"
#include "app/sync/SyncDownstreamApplying.hpp"
#include "app/sync/SyncEngineControlling.hpp"
#include "app/sync/SyncStagingTable.hpp"
#include "app/sync/SyncStore.hpp"
#include "platform/Date.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/SyncEngine.hpp"

namespace quillmarsh {

class SyncEngineController final : public SyncEngineControlling,
                                   public platform::cloud::SyncEngineDelegate,
                                   public std::enable_shared_from_this<SyncEngineController> {
public:
    using Activity = SyncEngineActivity;
    using Container = platform::cloud::Container;
    using SyncEngine = platform::cloud::SyncEngine;
    using Record = platform::cloud::Record;
    using RecordID = platform::cloud::RecordID;
    using RecordZoneID = platform::cloud::RecordZoneID;
    using CloudError = platform::cloud::CloudError;
    using UUID = platform::UUID;

    static constexpr std::string_view engineStateKey = "engineState";
    static constexpr std::string_view sharedEngineStateKey = "sharedEngineState";
    static constexpr std::string_view uploadVerificationKey = "uploadVerification";
    static constexpr int transientAttemptLimit = 3;
    static constexpr std::size_t conflictBaseLimit = 256;
    static constexpr std::size_t proxiesPerBatch = 3;
    static constexpr double resendDelay = 2.0;
    static constexpr double explicitProxySendDelay = 1.0;
    static constexpr double pollQuietSeconds = 90.0;
    static constexpr std::size_t pollsInFlightLimit = 2;
    static constexpr double slowPollSeconds = 15.0;
    static constexpr std::string_view quotaText = "Spazio cloud esaurito";

    // Where the controller meets the rest of the program.
    struct Options {
        // The program's container for the signed-in account; asked at a
        // start while none is held, and again after the account changed.
        // None: the cloud settings' container.
        std::function<platform::cloud::Result<std::shared_ptr<Container>>()> container;
        // Whether this build may use the program's container; none: its entitlements.
        std::optional<bool> entitled;
        // The first-sync gate fetched records pass; none: the shared one.
        std::shared_ptr<LibraryBootstrap> bootstrap;
        // Whether large previews go up; none: the program's setting.
        std::function<bool()> uploadsProxies;
        // Off: the engines fetch and send only when asked (benchmarks).
        bool automaticallySync = true;
    };

    // Services above library sync, installed once at launch before the first start.
    struct Hooks {
        // Narrows fetch options (the suite's zones are not the library's);
        // none: unchanged.
        std::function<platform::cloud::FetchChangesOptions(
            const platform::cloud::FetchChangesOptions&, SyncEngine&)>
            fetchOptions;
        // A zone deleted from the shared database (not a suite or other
        // owner's Zelko zone).
        std::function<void(const RecordZoneID&)> sharedZoneRemoved;
    };

    static std::shared_ptr<SyncEngineController> make(SyncStore& store,
                                                      std::shared_ptr<SyncStagingTable> staging,
                                                      Options options);
    static std::shared_ptr<SyncEngineController> make(SyncStore& store,
                                                      std::shared_ptr<SyncStagingTable> staging);
    ~SyncEngineController() override;
    SyncEngineController(const SyncEngineController&) = delete;
    SyncEngineController& operator=(const SyncEngineController&) = delete;

    static bool hasContainerEntitlement();
    void setHooks(Hooks hooks);

    // --- Lifecycle (blocking forms; never on an engine's queue). ---
    // The container's account; couldNotDetermine without one or on failure.
    platform::cloud::AccountStatus accountStatus() override;
    // Starts both engines when an account is available; a start while one
    // runs waits for it. Returns the activity it also reported.
    Activity startEngines();
    // Drops both engines and the run's memos; their last states (changes
    // queued since the engines' last state update included) are saved once
    // each engine's running call ends, before the next start reads them. Waits
    // for no engine; any thread.
    void stop() override;
    std::optional<platform::cloud::StateSerialization> loadEngineState(std::string_view key);
    void saveEngineState(const platform::cloud::StateSerialization& state, std::string_view key);
    void handleAccountChange(const platform::cloud::events::AccountChange& change);
    // stop(), writing the engines' states only with `keepState`.
    void dropEngines(bool keepState);
    // Returns once `engine` has handed over the state update asked of it.
    static void awaitFlush(SyncEngine& engine);
    void reportUploadState();

    // --- Re-verification of what the store believes uploaded. ---
    static constexpr std::size_t verificationSlice = 200;
    // Blocking: folders, unverified photos and the proxies they claim,
    // checked against the private database in slices; verdicts recorded,
    // the marker written when nothing was left unanswered.
    void verifyUploads(platform::cloud::Database& database, const std::string& environment);
    // Pending bits a stale or missing photo is queued again with.
    int resendMask(const librarykit::BTSyncStoreLite::AssetRow& row, bool inSharedZone) const;

    // --- Zones and pending saves; any thread, none waits for the network. ---
    static const RecordZoneID& libraryZoneID();
    RecordZoneID zoneID(const UUID& folderID) const;
    void ensureZone(const RecordZoneID& zone, SyncEngine& engine);
    void queueProxyDeletion(const UUID& assetID, const UUID& folderID);
    // Drops the zone's queued record changes from both engines.
    void withdrawQueuedChanges(const RecordZoneID& zone);

    // --- Explicit work; blocking, on the caller's thread. ---
    struct PollPlan {
        std::vector<std::shared_ptr<SyncEngine>> engines;  // none: skip
        std::uint64_t number = 0;
        std::optional<std::string> text;
    };
    // Decides one periodic fetch: none while the newest fetch in flight is
    // younger than 90 s or three are in flight; a stall line once per episode.
    PollPlan planPoll();
    // Each engine of the plan fetches, private first; a failure ends the tick.
    void runPoll(const PollPlan& plan);
    void pollTick() { runPoll(planPoll()); }
    void fetchNow();
    void sendNow();

    // --- SyncEngineControlling. ---
    bool hasPrivateEngine() const override;
    void start(std::function<void()> finished) override;
    std::string zoneName(const UUID& folderID) const override;
    void noteFolderZone(std::string_view zoneName, const UUID& folderID) override;
    void queueFolderSave(const UUID& folderID) override;
    void queueAssetSave(const UUID& assetID, const UUID& folderID) override;
    void queueHistorySave(const UUID& assetID, const UUID& folderID) override;
    void queueProxySave(const UUID& assetID, const UUID& folderID) override;
    void queueDelete(const UUID& assetID, const UUID& folderID) override;
    void setOnActivity(std::function<void(const SyncEngineActivity&)> callback) override;
    void dropPendingChanges(std::string_view zoneName) override;
    void setFolderZoneNames(std::map<UUID, std::string> table) override;
    bool knowsFolderZones() const override;
    void pollForChanges() override { pollTick(); }
    void fetchChangesNow() override { fetchNow(); }
    int pendingSaveCount() const override;
    SendState sendState() const override;
    void sendChanges(std::function<void()> finished) override;
    void setCallbacks(Callbacks callbacks) override;
    void setDownstream(std::weak_ptr<SyncDownstreamApplying> downstream) override;

    // --- The engines' delegate (on the engines' queues). ---
    void handleEvent(const platform::cloud::SyncEvent& event, SyncEngine& engine) override;
    std::optional<platform::cloud::RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const platform::cloud::SendChangesContext& context, SyncEngine& engine) override;
    platform::cloud::FetchChangesOptions nextFetchChangesOptions(
        const platform::cloud::FetchChangesContext& context, SyncEngine& engine) override;

    // The record an engine sends for a pending save; none skips it.
    std::optional<Record> recordToSend(const RecordID& recordID, SyncEngine& engine);
    // A conflict's server record, a record from saved system fields of the
    // same ID and type (never for histories), or a new record.
    Record baseRecord(const RecordID& recordID, std::string_view recordType);
    void applyFetchedChanges(const std::vector<Record>& records,
                             const std::vector<RecordID>& deletions,
                             platform::cloud::DatabaseScope scope);
    void handleSentRecordZoneChanges(const platform::cloud::events::SentRecordZoneChanges& sent,
                                     SyncEngine& engine);

    // "networkUnavailable", … for the five transient codes; "CloudError <n>" otherwise.
    static std::string transientClassName(platform::cloud::CloudErrorCode code);
    static bool isTransient(platform::cloud::CloudErrorCode code);
    static bool isOwnRecordName(std::string_view recordName);
    // "%d KB" below 1,000,000 bytes, "%.1f MB" from there.
    static std::string sizeText(std::uint64_t bytes);

    // What the tests look at.
    struct Memo {
        std::size_t conflictBases = 0;
        std::size_t savedBases = 0;
        std::map<RecordID, int> transientAttempts;
        std::set<RecordZoneID> zoneCreationsQueued;
        std::optional<platform::Date> retryNotBefore;
        std::optional<platform::Date> lastSyncDate;
        std::size_t pollsInFlight = 0;
    };
    Memo memo() const;
    // The engines while they run (tests).
    std::shared_ptr<SyncEngine> privateEngine() const;
    std::shared_ptr<SyncEngine> sharedEngine() const;

private:
    SyncEngineController(SyncStore& store, std::shared_ptr<SyncStagingTable> staging,
                         Options options);

    struct TransientTally {
        std::map<std::string, int> countsByClass;
        double retryAfter = 0;
        int evicted = 0;
    };

    void report(const Activity& activity) const;
    std::shared_ptr<Container> currentContainer();
    std::shared_ptr<SyncEngine> engineFor(const RecordZoneID& zone) const;
    bool isCurrentEngine(const SyncEngine& engine) const;  // lock_ held
    std::vector<std::shared_ptr<SyncEngine>> engines() const;
    void queueSave(const RecordZoneID& zone, std::string recordName, bool rememberBase);
    void rememberSavedBase(const RecordID& recordID);
    std::optional<librarykit::BTSyncStoreLite::Bytes> storedSystemFields(const RecordID& recordID);
    void sendProxiesExplicitly(SyncEngine& engine, std::vector<RecordZoneID> zones,
                               std::size_t count);
    void rememberSystemFields(const std::vector<Record>& records);
    void forgetSystemFields(const std::vector<RecordID>& recordIDs);
    using SystemFieldRows =
        std::vector<std::pair<librarykit::BTSyncStoreLite::RecordKey,
                              std::optional<librarykit::BTSyncStoreLite::Bytes>>>;
    // A fetched photo record's change tag for its upload-state row.
    struct ChangeTag {
        std::optional<std::string> tag;
        UUID assetID;
    };
    // An engine's serialized state under its meta key.
    struct EngineState {
        std::string key;
        librarykit::BTSyncStoreLite::Bytes bytes;
    };
    using StoreWrite = std::variant<SystemFieldRows, ChangeTag, EngineState>;
    // Hands a write to the store's queue, in order: one queued while an
    // earlier write of this controller waits there, with no other store job
    // queued after it, joins that job, where a job of its own would run at
    // the same place; the job's system-field rows go in one transaction.
    void queueStoreWrite(StoreWrite write);
    // An own zone deleted from the private database: its photos are checked
    // again at the next start, its previews owed again.
    void forgetZoneUploads(const RecordZoneID& zone);
    void handleZoneDeletions(const std::vector<platform::cloud::ZoneDeletion>& deletions,
                             SyncEngine& engine);
    void logFetchedChanges(const std::vector<Record>& records,
                           const std::vector<RecordID>& deletions,
                           platform::cloud::DatabaseScope scope) const;
    void recordSaved(const Record& record);
    bool handleFailedSave(const Record& record, const CloudError& error, SyncEngine& engine,
                          TransientTally& tally);
    void failureCallbacks(const RecordID& recordID, const CloudError& error) const;
    void requeueAndResend(int count, SyncEngine& engine);
    std::shared_ptr<SyncEngine> strong(SyncEngine& engine) const;
    platform::cloud::FetchChangesOptions adaptedFetchOptions(
        const platform::cloud::FetchChangesOptions& options, SyncEngine& engine) const;
    std::string environmentName();
    void startVerification(const std::string& environment);

    SyncStore& store_;
    const std::shared_ptr<SyncStagingTable> staging_;
    const Options options_;
    const bool entitled_;
    const std::shared_ptr<LibraryBootstrap> bootstrap_;

    // Callbacks, the downstream and the hooks: set once before the first start.
    mutable std::mutex handlersLock_;
    std::function<void(const SyncEngineActivity&)> onActivity_;
    Callbacks callbacks_;
    std::weak_ptr<SyncDownstreamApplying> downstream_;
    Hooks hooks_;

    std::mutex startLock_;  // one start at a time, held for the whole start
    std::mutex containerLock_;
    std::shared_ptr<Container> container_;  // containerLock_

    struct StoreWrites {
        struct Batch {
            std::vector<StoreWrite> writes;  // StoreWrites::lock
            bool started = false;            // StoreWrites::lock
        };
        std::mutex lock;
        std::shared_ptr<Batch> last;  // lock; the last write job queued
        std::uint64_t lastJob = 0;    // lock; its number in the store's queue
    };
    const std::shared_ptr<StoreWrites> storeWrites_ = std::make_shared<StoreWrites>();

    mutable std::mutex lock_;
    std::shared_ptr<SyncEngine> privateEngine_, sharedEngine_;  // lock_
    std::optional<platform::Date> lastSyncDate_;                 // lock_
    std::set<RecordZoneID> zoneCreationsQueued_;                 // lock_
    std::map<UUID, std::string> folderZoneNames_;                // lock_
    bool folderZonesKnown_ = false;                              // lock_
    std::map<RecordID, Record> conflictBases_;                   // lock_
    std::map<RecordID, librarykit::BTSyncStoreLite::Bytes> savedBases_;  // lock_
    // The staged photo values handed to the engine, by photo.
    std::map<platform::UUID, SyncStagingTable::Entry<librarykit::BTAssetRecord>>
        sentAssets_;                                             // lock_
    std::map<RecordID, int> transientAttempts_;                  // lock_
    std::map<const SyncEngine*, std::set<RecordID>> proxiesOffered_;  // lock_
    std::set<const SyncEngine*> explicitProxySendInFlight_;     // lock_
    platform::Date lastSendEventAt_;                             // lock_
    std::optional<platform::Date> retryNotBefore_;               // lock_
    std::map<std::uint64_t, platform::Date> pollsInFlight_;      // lock_
    std::uint64_t pollGeneration_ = 0;                           // lock_
    bool pollStallReported_ = false;                             // lock_
    std::optional<std::string> lastPollError_;                   // lock_
    bool verificationInFlight_ = false;                          // lock_
    // Engines a stop dropped whose last state may still be on its way.
    std::vector<std::shared_ptr<SyncEngine>> flushing_;  // lock_
};

}  // namespace quillmarsh
