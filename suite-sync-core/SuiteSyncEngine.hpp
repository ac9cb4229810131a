// The suite's reusable sync engine: drives one platform::cloud::SyncEngine
// over the private database of a container and, when configured, one over
// the shared database; asks its record source what to send, hands its
// downstream what arrived, keeps its state through its state store, and adds
// fetches of its own on request, at launch, periodically and with change
// tokens of its own. Made by make() (always a shared_ptr; its tasks hold it
// weakly). Every operation may be called from any thread but the main queue;
// start(), fetchChanges() and sendNow() block. One mutex guards the run's
// state below; nothing is called out (clients, callbacks, the log sink, the
// gate, the system engines) while it is held. Times are Clock::shared()'s.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/SyncEngine.hpp"
#include "suite-sync-core/SchemaFieldGate.hpp"
#include "suite-sync-core/SuiteSyncConfiguration.hpp"
#include "suite-sync-core/SyncActivity.hpp"
#include "suite-sync-core/SyncDownstreamApplying.hpp"
#include "suite-sync-core/SyncRecordSource.hpp"
#include "suite-sync-core/SyncStateStore.hpp"

namespace suitesynccore {

using platform::cloud::CloudError;

// Where an engine's container comes from (by default the signed-in account of
// the cloud settings) and whose entitlements it checks (the program's).
struct SuiteSyncServices {
    std::function<platform::cloud::Result<std::shared_ptr<platform::cloud::Container>>(
        const std::string& containerIdentifier)>
        openContainer;
    const platform::Entitlements* entitlements = nullptr;
};

class SuiteSyncEngine : public std::enable_shared_from_this<SuiteSyncEngine> {
public:
    // What an explicit fetch brought: zones fetched, records changed, deletions.
    struct ExplicitFetchOutcome {
        int zones = 0;
        int changed = 0;
        int deleted = 0;
        bool operator==(const ExplicitFetchOutcome&) const = default;
    };

    using Services = SuiteSyncServices;

    static std::shared_ptr<SuiteSyncEngine> make(
        SuiteSyncConfiguration configuration, std::weak_ptr<SyncRecordSource> source = {},
        std::weak_ptr<SyncDownstreamApplying> downstream = {},
        std::weak_ptr<SyncStateStore> stateStore = {}, Services services = {});
    ~SuiteSyncEngine();
    SuiteSyncEngine(const SuiteSyncEngine&) = delete;
    SuiteSyncEngine& operator=(const SuiteSyncEngine&) = delete;

    const SuiteSyncConfiguration& configuration() const { return configuration_; }
    // False when the entitlement check refused the container: the engine never runs.
    bool hasContainer() const { return entitled_; }
    SchemaFieldGate& schemaGate() { return gate_; }

    // The collaborators, held weakly; one that is gone is skipped.
    void setSource(std::weak_ptr<SyncRecordSource> source);
    void setDownstream(std::weak_ptr<SyncDownstreamApplying> downstream);
    void setStateStore(std::weak_ptr<SyncStateStore> stateStore);

    // Set before start(); called on the engine's threads.
    std::function<void(const SyncActivity&)> onActivityChanged;
    std::function<void(const Record&)> onSaved;
    std::function<void(const RecordID&, const CloudError&)> onSaveFailed;
    std::function<void(const RecordID&)> onDeleted;
    std::function<void(const RecordID&, const CloudError&)> onDeleteFailed;
    std::function<void(const RecordID&)> onPayloadMissing;
    std::function<void(const RecordID&, const std::vector<std::string>&)> onFieldsStripped;
    std::function<void()> onAccountSignedOut;
    std::function<void(const RecordID&)> onQuotaExceeded;

    // Lifecycle and pending changes.
    bool isRunning() const;
    // The container of the current run; none while stopped.
    std::shared_ptr<platform::cloud::Container> container() const;
    // Entitlement and account checks, the saved state restored, the system
    // engines made, launch and periodic tasks; harmless while running.
    // Overlapping calls take turns. Answers the activity it reported.
    SyncActivity start();
    void stop();
    bool isQuotaPaused() const;
    void retrySending();
    void enqueueSave(const RecordID& recordID) { enqueueSaves({recordID}); }
    void enqueueSaves(const std::vector<RecordID>& recordIDs);
    void enqueueDelete(const RecordID& recordID) { enqueueDeletes({recordID}); }
    void enqueueDeletes(const std::vector<RecordID>& recordIDs);
    void withdrawSaves(const std::vector<RecordID>& recordIDs);
    bool hasPendingSave(const RecordID& recordID) const;
    // Removes the queued saves and deletions of a migrated zone.
    void dropQueuedChanges(const RecordZoneID& zoneID);
    // Saves and deletions queued in the system engines (held saves not counted).
    std::size_t pendingRecordZoneChangeCount() const;

    // Fetches.
    // Starts the engine when it is not running, then fetches everything now.
    void fetchChanges();
    // A fetch wanted; starts one unless one runs (then it is coalesced).
    void requestFetch();
    // Seconds, 0 = off; setting restarts the periodic fetch at once.
    double periodicFetchInterval() const;
    void setPeriodicFetchInterval(double seconds);

    // Makes the system engines send what is queued, private first; stops at
    // the first failure.
    void sendNow();

private:
    class Delegate;
    // A system engine with what it needs alive: its delegate and the
    // container that owns its database (released after the engine).
    struct SystemEngine {
        std::shared_ptr<Delegate> delegate;
        std::shared_ptr<platform::cloud::Container> container;
        std::shared_ptr<platform::cloud::SyncEngine> engine;
        explicit operator bool() const { return engine != nullptr; }
    };

    SuiteSyncEngine(SuiteSyncConfiguration configuration, Services services);

    void log(const std::string& message) const;
    void report(const SyncActivity& activity) const;
    SyncActivity reportStart(SyncActivity activity) const;
    std::shared_ptr<SyncRecordSource> source() const;
    std::shared_ptr<SyncDownstreamApplying> downstream() const;
    std::shared_ptr<SyncStateStore> stateStore() const;
    platform::Date now() const;
    double uptime() const;
    const std::string& stateKey(platform::cloud::DatabaseScope scope) const;

    // Lifecycle (the run's state, the quota pause, the send kick).
    std::optional<platform::cloud::StateSerialization> restoreEngineState(const std::string& key);
    SystemEngine makeSystemEngine(const std::shared_ptr<platform::cloud::Container>& container,
                                  platform::cloud::Database& database,
                                  std::optional<platform::cloud::StateSerialization> state);
    void stopRun(bool keepEngineState);
    std::vector<SystemEngine> runningEngines() const;
    // The engine of the zone's owner: ours private, others' shared.
    SystemEngine engineFor(const RecordZoneID& zoneID) const;
    void queueZoneCreation(const RecordZoneID& zoneID, platform::cloud::SyncEngine& engine);
    void pauseSendingForQuota(const RecordID& failedRecordID, platform::cloud::SyncEngine& engine);
    void scheduleSendKick();
    void runSendKick();
    SyncActivity currentActivity() const;
    std::uint64_t currentGeneration() const;
    std::uint64_t currentAccountResets() const;

    // Events and sends, on the system engines' queues.
    void handleEvent(const platform::cloud::SyncEvent& event, platform::cloud::SyncEngine& engine,
                     platform::cloud::DatabaseScope scope);
    void saveEngineState(const platform::cloud::StateSerialization& state, const std::string& key);
    void handleAccountChange(platform::cloud::events::AccountChange::Kind kind);
    void applyFetchedChanges(const std::vector<Record>& records,
                             const std::vector<RecordID>& deletions,
                             platform::cloud::DatabaseScope scope);
    void handleSent(const platform::cloud::events::SentRecordZoneChanges& sent,
                    platform::cloud::SyncEngine& engine, platform::cloud::DatabaseScope scope);
    void handleFailedSave(const Record& record, const CloudError& error,
                          platform::cloud::SyncEngine& engine,
                          platform::cloud::DatabaseScope scope);
    void handleFailedDelete(const RecordID& recordID, const CloudError& error,
                            platform::cloud::SyncEngine& engine);
    void failSave(const RecordID& recordID, const CloudError& error,
                  platform::cloud::SyncEngine& engine);
    void requeueSave(const RecordID& recordID, platform::cloud::SyncEngine& engine);
    void rememberConflictBase(const Record& record);
    std::optional<platform::cloud::RecordZoneChangeBatch> nextBatch(
        const platform::cloud::SendChangesContext& context, platform::cloud::SyncEngine& engine);
    std::optional<Record> provideRecord(const RecordID& recordID,
                                        platform::cloud::SyncEngine& engine);

    // Fetches.
    bool startFetchIfWanted();
    void launchFetchTask();
    void endOfFetch(const std::optional<ExplicitFetchOutcome>& outcome);
    std::optional<ExplicitFetchOutcome> fetchAllEngines();
    platform::cloud::FetchChangesOptions narrowedFetchOptions(
        const platform::cloud::FetchChangesOptions& options, platform::cloud::SyncEngine& engine);
    std::set<RecordZoneID> excludedZoneIDs(platform::cloud::SyncEngine& engine) const;
    bool excludedByName(const RecordZoneID& zoneID) const;
    static bool ownedByScope(const RecordZoneID& zoneID, platform::cloud::DatabaseScope scope);
    std::vector<RecordZoneID> allowedZones(platform::cloud::DatabaseScope scope,
                                           const std::set<RecordZoneID>& excluded) const;
    void startLaunchTask(std::uint64_t generation);
    void launchTick(std::uint64_t generation, std::size_t tick);
    void startPeriodicTask(std::uint64_t generation);
    void schedulePeriodicSleep(std::uint64_t token, std::uint64_t generation, double interval,
                               bool first);
    void periodicWake(std::uint64_t token, std::uint64_t generation, double interval, bool first);
    std::optional<ExplicitFetchOutcome> explicitFetch(const SystemEngine& engine);
    std::optional<ExplicitFetchOutcome> runExplicitFetch(const SystemEngine& engine);

    struct ChangedZones;
    struct ZoneFetch;
    platform::cloud::Result<ChangedZones> fetchChangedZones(
        platform::cloud::Database& database,
        const std::optional<platform::cloud::ServerChangeToken>& since);
    platform::cloud::Result<std::pair<int, int>> fetchZoneChanges(
        const std::vector<RecordZoneID>& zones, ZoneFetch& fetch);
    std::map<std::string, platform::cloud::ServerChangeToken> loadExplicitFetchTokens(
        const std::string& key) const;
    void saveExplicitFetchTokens(
        const std::map<std::string, platform::cloud::ServerChangeToken>& tokens,
        const std::string& key) const;

    const SuiteSyncConfiguration configuration_;
    const Services services_;
    const bool entitled_;
    SchemaFieldGate gate_;
    // Explicit fetches run one after another, in call order.
    const platform::DispatchQueue explicitFetches_;

    mutable std::mutex collaboratorsMutex_;
    std::weak_ptr<SyncRecordSource> source_;
    std::weak_ptr<SyncDownstreamApplying> downstream_;
    std::weak_ptr<SyncStateStore> stateStore_;

    // Held across a whole start so that overlapping starts take turns.
    std::mutex startMutex_;

    mutable std::mutex mutex_;
    // Everything below: guarded by mutex_.
    std::shared_ptr<platform::cloud::Container> container_;
    SystemEngine privateEngine_;
    SystemEngine sharedEngine_;
    std::optional<platform::Date> lastSyncDate_;
    std::set<RecordZoneID> zoneCreationsQueued_;
    // Zones whose creation the server refused in this run: a save that finds
    // one missing fails for good until a save in it succeeds.
    std::set<RecordZoneID> zoneCreationsFailed_;
    std::unordered_map<RecordID, Record> conflictBases_;
    bool quotaPaused_ = false;
    std::set<RecordID> quotaHeld_;
    bool sendKickScheduled_ = false;
    // By system engine: the uptime its current send began.
    std::map<const platform::cloud::SyncEngine*, double> sendsInFlight_;
    std::set<const platform::cloud::SyncEngine*> sendKicksDeferred_;
    bool fetchRequestRunning_ = false;
    bool fetchWanted_ = false;
    bool fetchRerunAfterCurrent_ = false;
    std::uint64_t runGeneration_ = 0;
    // Raised by every sign-out and account switch: a fetch that began before
    // applies and saves nothing more.
    std::uint64_t accountResets_ = 0;
    double periodicInterval_ = 0;
    std::uint64_t periodicTask_ = 0;  // 0: none
    std::uint64_t periodicTasksMade_ = 0;
    std::optional<double> lastExplicitFetchBegan_;  // uptime
    int explicitFetchesInFlight_ = 0;
};

}  // namespace suitesynccore
