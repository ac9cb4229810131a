/*
 * Keeps a client's records in step with its private and shared cloud databases through one system
 * engine for each. Local changes enter the system engines' queues, a delayed kick sends them, and
 * provideRecord() builds each record when a batch asks for it; results and fetched changes come
 * back through Delegate to handleEvent(). Beside that, explicit fetches read the databases
 * directly with change tokens of their own. mutex_ guards the run's state and is released before
 * client callbacks, the state store and the system engines' queues are used. A run generation and
 * an account-reset count let delayed work notice that its run or account has ended.
 */
#include "suite-sync-core/SuiteSyncEngine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/Clock.hpp"
#include "suite-sync-core/CloudKitEnvironment.hpp"
#include "suite-sync-core/SuiteEntitlements.hpp"

namespace suitesynccore {

namespace cloud = platform::cloud;
using cloud::CloudErrorCode;
using cloud::DatabaseScope;
using cloud::PendingDatabaseChange;
using cloud::PendingRecordZoneChange;
using cloud::ZoneScope;

namespace {

// Seconds between a queued change and the send kick; changes queued within that time share one
// kick.
constexpr double sendKickDelay = 0.25;
// Seconds after which a send that reported its beginning but not its end no longer holds back new
// kicks.
constexpr double sendInFlightLimit = 120.0;
// Server records kept for retries after a conflict; rememberConflictBase() empties the map on
// reaching this size.
constexpr std::size_t conflictBaseLimit = 256;
// Seconds after start() at which launchTick() runs, counted from the start and not from the tick
// before.
constexpr double launchTicks[] = {2.0, 6.0, 15.0};
// Shares one dictionary with the zone tokens. Their keys from tokenKeyOf() contain a slash and
// this one does not, so the two kinds cannot collide.
constexpr const char* databaseTokenKey = "#database";

PendingRecordZoneChange saveOf(const RecordID& id) {
    return {PendingRecordZoneChange::Kind::saveRecord, id};
}
PendingRecordZoneChange deletionOf(const RecordID& id) {
    return {PendingRecordZoneChange::Kind::deleteRecord, id};
}

// The IDs grouped by zone, zones in order of first appearance.
std::vector<std::pair<RecordZoneID, std::vector<RecordID>>> byZone(
    const std::vector<RecordID>& ids) {
    std::vector<std::pair<RecordZoneID, std::vector<RecordID>>> groups;
    for (const auto& id : ids) {
        // IDs in zones B, A, B give two groups, B with two IDs and then A with one. Callers can so
        // make one engine lookup and one queue change per zone.
        auto it = std::ranges::find_if(groups, [&](const auto& g) { return g.first == id.zoneID; });
        if (it == groups.end()) {
            groups.push_back({id.zoneID, {}});
            it = std::prev(groups.end());
        }
        it->second.push_back(id);
    }
    return groups;
}

std::string tokenKeyOf(const RecordZoneID& zone) {
    return zone.ownerName + "/" + zone.zoneName;
}

// Errors that pass by themselves. handleFailedSave() and handleFailedDelete() return on these
// without touching the queue or telling the client.
bool transient(CloudErrorCode code) {
    switch (code) {
        case CloudErrorCode::networkUnavailable:
        case CloudErrorCode::networkFailure:
        case CloudErrorCode::serviceUnavailable:
        case CloudErrorCode::requestRateLimited:
        case CloudErrorCode::zoneBusy:
            return true;
        default:
            return false;
    }
}

// For a deletion this means there is nothing left to delete, and for an explicit fetch nothing to
// read, so both treat it as an outcome and not as a failure.
bool zoneMissing(CloudErrorCode code) {
    return code == CloudErrorCode::zoneNotFound || code == CloudErrorCode::userDeletedZone;
}

// Keeps each delegate for as long as the system engine that calls it exists,
// even after the suite engine that made it is gone.
class DelegateKeeper {
public:
    // makeSystemEngine() gives the system engine a plain pointer to its delegate, so something
    // else must own the delegate for as long. Entries whose engine has expired are dropped on the
    // next call, not at the moment the engine goes.
    static void keep(std::weak_ptr<cloud::SyncEngine> engine, std::shared_ptr<void> delegate) {
        static DelegateKeeper keeper;
        std::lock_guard lock(keeper.mutex_);
        std::erase_if(keeper.kept_, [](const auto& entry) { return entry.first.expired(); });
        keeper.kept_.emplace_back(std::move(engine), std::move(delegate));
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::weak_ptr<cloud::SyncEngine>, std::shared_ptr<void>>> kept_;
};

}  // namespace

// The system engine's delegate: holds the suite engine weakly and strongly
// for the length of each call, so that the last reference dropped inside a
// callback never destroys the engine under its own frame. A retired delegate
// (its run stopped) only saves the state its engine flushes, fetches no zone
// and sends nothing.
class SuiteSyncEngine::Delegate final : public cloud::SyncEngineDelegate {
public:
    // The mode goes from active to one of the retired ones when stopRun() takes the engine:
    // retiredKeepingState after an ordinary stop, retired after an account change, where a late
    // state update would bring the old account's state back.
    enum class Mode { active, retiredKeepingState, retired };

    Delegate(std::weak_ptr<SuiteSyncEngine> owner, DatabaseScope scope)
        : owner_(std::move(owner)), scope_(scope) {}

    // May run while a callback reads the mode on another thread, hence the atomic. An event that
    // already passed the check still finishes as active.
    void retire(bool keepState) { mode_ = keepState ? Mode::retiredKeepingState : Mode::retired; }

    void handleEvent(const cloud::SyncEvent& event, cloud::SyncEngine& engine) override {
        auto owner = owner_.lock();
        if (!owner) return;
        switch (mode_.load()) {
            case Mode::active:
                owner->handleEvent(event, engine, scope_);
                return;
            case Mode::retiredKeepingState:
                if (const auto* update = std::get_if<cloud::events::StateUpdate>(&event))
                    owner->saveEngineState(update->stateSerialization, owner->stateKey(scope_));
                return;
            case Mode::retired:
                return;
        }
    }

    std::optional<cloud::RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const cloud::SendChangesContext& context, cloud::SyncEngine& engine) override {
        auto owner = owner_.lock();
        if (!owner || mode_ != Mode::active) return std::nullopt;
        return owner->nextBatch(context, engine);
    }

    cloud::FetchChangesOptions nextFetchChangesOptions(const cloud::FetchChangesContext& context,
                                                       cloud::SyncEngine& engine) override {
        auto owner = owner_.lock();
        if (!owner || mode_ != Mode::active)
            return cloud::FetchChangesOptions{ZoneScope::zoneIDs({}), {}};
        return owner->narrowedFetchOptions(context.options, engine);
    }

private:
    const std::weak_ptr<SuiteSyncEngine> owner_;
    const DatabaseScope scope_;
    std::atomic<Mode> mode_{Mode::active};
};

// ---------------------------------------------------------------------------
// Creation, collaborators, helpers

std::shared_ptr<SuiteSyncEngine> SuiteSyncEngine::make(
    SuiteSyncConfiguration configuration, std::weak_ptr<SyncRecordSource> source,
    std::weak_ptr<SyncDownstreamApplying> downstream, std::weak_ptr<SyncStateStore> stateStore,
    Services services) {
    // weak_from_this(), used for the delegates and the delayed tasks, needs a shared_ptr that owns
    // the engine, so engines have to be made here. The collaborators are held weakly: the caller
    // must keep them alive.
    std::shared_ptr<SuiteSyncEngine> engine(
        new SuiteSyncEngine(std::move(configuration), std::move(services)));
    engine->setSource(std::move(source));
    engine->setDownstream(std::move(downstream));
    engine->setStateStore(std::move(stateStore));
    return engine;
}

namespace {
// Fills in what the caller left out: containers from the settings and the process's own
// entitlements. The constructor dereferences entitlements, so it must not stay null.
SuiteSyncEngine::Services completed(SuiteSyncEngine::Services services) {
    if (!services.openContainer)
        services.openContainer = [](const std::string& identifier) {
            return cloud::Container::fromSettings(identifier);
        };
    if (!services.entitlements) services.entitlements = &platform::Entitlements::process();
    return services;
}
}  // namespace

// Members are initialised in the order of their declaration, so configuration_ and services_ have
// to be declared before entitled_ and gate_, which read them. The gate's log gets copies of the
// prefix and the sink and so does not depend on the engine. An engine without the entitlement is
// still made; start() then answers Unavailable.
SuiteSyncEngine::SuiteSyncEngine(SuiteSyncConfiguration configuration, Services services)
    : configuration_(std::move(configuration)),
      services_(completed(std::move(services))),
      entitled_(configuration_.entitlementCheck == SyncEntitlementCheck::assumePresent ||
                SuiteEntitlements::includesContainer(configuration_.containerIdentifier,
                                                     *services_.entitlements)),
      gate_(configuration_.schemaGate,
            [prefix = configuration_.logPrefix, sink = configuration_.log](const std::string& m) {
                if (sink) sink(prefix + ": " + m);
            }),
      explicitFetches_("com.mossgardener.suitesync.explicitfetch", platform::QoS::utility) {
    if (!entitled_)
        log("container " + configuration_.containerIdentifier +
            " is not in this binary's entitlements — sync off (the app runs anyway). A build "
            "without its entitlements table has no container.");
}

SuiteSyncEngine::~SuiteSyncEngine() = default;

void SuiteSyncEngine::setSource(std::weak_ptr<SyncRecordSource> source) {
    std::lock_guard lock(collaboratorsMutex_);
    source_ = std::move(source);
}
void SuiteSyncEngine::setDownstream(std::weak_ptr<SyncDownstreamApplying> downstream) {
    std::lock_guard lock(collaboratorsMutex_);
    downstream_ = std::move(downstream);
}
void SuiteSyncEngine::setStateStore(std::weak_ptr<SyncStateStore> stateStore) {
    std::lock_guard lock(collaboratorsMutex_);
    stateStore_ = std::move(stateStore);
}
// The strong reference keeps the collaborator alive for the caller's use of it, and the mutex is
// released before any call on it. Null when none was set or it is gone; callers must test.
std::shared_ptr<SyncRecordSource> SuiteSyncEngine::source() const {
    std::lock_guard lock(collaboratorsMutex_);
    return source_.lock();
}
std::shared_ptr<SyncDownstreamApplying> SuiteSyncEngine::downstream() const {
    std::lock_guard lock(collaboratorsMutex_);
    return downstream_.lock();
}
std::shared_ptr<SyncStateStore> SuiteSyncEngine::stateStore() const {
    std::lock_guard lock(collaboratorsMutex_);
    return stateStore_.lock();
}

void SuiteSyncEngine::log(const std::string& message) const {
    if (configuration_.log) configuration_.log(configuration_.logPrefix + ": " + message);
}

void SuiteSyncEngine::report(const SyncActivity& activity) const {
    if (onActivityChanged) onActivityChanged(activity);
}

// Returns what it reported, so that start() gives its caller and the activity callback the same
// value.
SyncActivity SuiteSyncEngine::reportStart(SyncActivity activity) const {
    report(activity);
    return activity;
}

platform::Date SuiteSyncEngine::now() const {
    return platform::Clock::shared().now();
}
double SuiteSyncEngine::uptime() const {
    return platform::Clock::shared().uptime();
}

const std::string& SuiteSyncEngine::stateKey(DatabaseScope scope) const {
    return scope == DatabaseScope::sharedDatabase ? configuration_.sharedStateKey
                                                  : configuration_.privateStateKey;
}

// ---------------------------------------------------------------------------
// Lifecycle

bool SuiteSyncEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return bool(privateEngine_);
}

std::shared_ptr<platform::cloud::Container> SuiteSyncEngine::container() const {
    std::lock_guard lock(mutex_);
    return privateEngine_ ? container_ : nullptr;
}

bool SuiteSyncEngine::isQuotaPaused() const {
    std::lock_guard lock(mutex_);
    return quotaPaused_;
}

// Nothing comes back when there is no store, no saved data or unreadable data, and the system
// engine is then made without a state. Only unreadable data is logged, since the other two are
// normal on a first run.
std::optional<cloud::StateSerialization> SuiteSyncEngine::restoreEngineState(
    const std::string& key) {
    auto store = stateStore();
    if (!store) return std::nullopt;
    auto data = store->loadState(key);
    if (!data) return std::nullopt;
    auto state = cloud::StateSerialization::fromJSON(std::string(data->begin(), data->end()));
    if (!state)
        log("engine state unreadable (" + key +
            ") — starting from zero: the data is not a sync engine state");
    return state;
}

// Gathers engine, delegate and container in one value, so that whoever holds a copy keeps the
// database's owner alive as well.
SuiteSyncEngine::SystemEngine SuiteSyncEngine::makeSystemEngine(
    const std::shared_ptr<cloud::Container>& container, cloud::Database& database,
    std::optional<cloud::StateSerialization> state) {
    SystemEngine made;
    made.delegate = std::make_shared<Delegate>(weak_from_this(), database.databaseScope());
    made.container = container;
    cloud::SyncEngine::Configuration configuration{&database, std::move(state), made.delegate.get(),
                                                   configuration_.automaticallySync};
    made.engine = cloud::SyncEngine::make(std::move(configuration), container->clock());
    DelegateKeeper::keep(made.engine, made.delegate);
    return made;
}

// Checks the account on each call, even on a running engine, so it can also turn a running engine
// off. When the engine is running and the account is available, it resumes sending paused for
// quota and makes no second pair of engines. startMutex_ keeps two starts from both getting past
// the running check; mutex_ is not held while the container answers.
SyncActivity SuiteSyncEngine::start() {
    std::lock_guard starting(startMutex_);
    if (!entitled_) {
        return reportStart(activity::Unavailable{});
    }
    std::shared_ptr<cloud::Container> container;
    {
        std::lock_guard lock(mutex_);
        // A running engine's account is asked through the container it already uses.
        if (privateEngine_) container = container_;
    }
    // Stays 0 when the container cannot be opened or its status cannot be read, and the log line
    // below then prints 0.
    int status = 0;
    if (!container) {
        // A container per run: the one of an account that ended answers no more.
        if (auto opened = services_.openContainer(configuration_.containerIdentifier))
            container = *opened;
        else
            log("account status unreadable — " + opened.error().description);
    }
    if (container) {
        if (auto answered = container->accountStatus())
            status = static_cast<int>(*answered);
        else
            log("account status unreadable — " + answered.error().description);
    }
    if (status != static_cast<int>(cloud::AccountStatus::available)) {
        // stop() reports Stopped if a run was on, so it comes before the report of
        // WaitingForAccount, which has to be the last activity the client sees.
        stop();
        report(activity::WaitingForAccount{});
        log(fmt::format("no iCloud account available (status {}) — engine off", status));
        return activity::WaitingForAccount{};
    }
    if (isRunning()) {
        if (isQuotaPaused()) retrySending();
        std::optional<platform::Date> last;
        {
            std::lock_guard lock(mutex_);
            last = lastSyncDate_;
        }
        return reportStart(activity::Idle{last});
    }

    // A new run sends the closed fields again: the schema may have been deployed since.
    gate_.reset();
    // The states are read before mutex_ is taken, because the store is the client's code and could
    // call back into the engine.
    auto privateState = restoreEngineState(configuration_.privateStateKey);
    std::optional<cloud::StateSerialization> sharedState;
    if (configuration_.usesSharedDatabase)
        sharedState = restoreEngineState(configuration_.sharedStateKey);
    std::uint64_t generation;
    std::optional<platform::Date> last;
    {
        std::lock_guard lock(mutex_);
        container_ = container;
        // Made under the lock: a system engine delivers nothing before make() returns.
        privateEngine_ =
            makeSystemEngine(container, container->privateCloudDatabase(), std::move(privateState));
        sharedEngine_ = configuration_.usesSharedDatabase
                            ? makeSystemEngine(container, container->sharedCloudDatabase(),
                                               std::move(sharedState))
                            : SystemEngine{};
        // The launch and periodic tasks carry this number and quit once runGeneration_ has moved
        // on.
        generation = ++runGeneration_;
        last = lastSyncDate_;
    }
    startLaunchTask(generation);
    startPeriodicTask(generation);
    // Uses the entitlements given in services_, which a test may replace;
    // CloudKitEnvironment::current() would answer for the process.
    auto [environment, reason] = CloudKitEnvironment::detect(std::nullopt, *services_.entitlements);
    log("engine on " + configuration_.containerIdentifier + " (" +
        (configuration_.usesSharedDatabase ? "private + shared" : "private") + ") — iCloud " +
        (environment == Environment::production ? "Production" : "Development") + " (" + reason +
        ")");
    return reportStart(activity::Idle{last});
}

void SuiteSyncEngine::stop() {
    stopRun(true);
}

// Ends the run in two steps: the shared state is emptied under the lock, then the engines taken
// out are retired and released outside it. With keepEngineState the last state is still saved;
// handleAccountChange() passes false so that the old account's state is not.
void SuiteSyncEngine::stopRun(bool keepEngineState) {
    std::shared_ptr<cloud::Container> retiredContainer;
    std::vector<SystemEngine> taken;
    bool wasRunning;
    {
        std::lock_guard lock(mutex_);
        wasRunning = bool(privateEngine_);
        if (privateEngine_) taken.push_back(std::exchange(privateEngine_, {}));
        if (sharedEngine_) taken.push_back(std::exchange(sharedEngine_, {}));
        retiredContainer = std::move(container_);
        // What belongs to this run and its account goes. lastSyncDate_ and periodicInterval_ are
        // left as they are, so the next start() reports the earlier date and takes up the periodic
        // fetch again.
        conflictBases_.clear();
        zoneCreationsQueued_.clear();
        zoneCreationsFailed_.clear();
        quotaHeld_.clear();
        sendsInFlight_.clear();
        sendKicksDeferred_.clear();
        quotaPaused_ = false;
        fetchWanted_ = false;
        fetchRerunAfterCurrent_ = false;
        // Launch ticks, periodic wakes and sendNow() compare the generation and give up when it
        // differs. Clearing periodicTask_ makes a sleeping periodic task find that its token is no
        // longer the current one.
        ++runGeneration_;
        periodicTask_ = 0;
    }
    // Released outside the lock, and never inside a call of the engine's own
    // (the container that owns its database goes with it): held a second
    // more, time for a kept state's last update, which the retired delegate
    // still saves, to have its turn on the engine's queue.
    for (auto& system : taken) {
        // Retiring comes before the flush, so that of the events still to come only the state
        // update is acted on.
        system.delegate->retire(keepEngineState);
        if (keepEngineState) system.engine->flushState();
        platform::DispatchQueue::global(platform::QoS::utility)
            .asyncAfter(1.0, [held = std::move(system)] {});
    }
    taken.clear();
    // A stop with no run on stays silent, as when start() finds no account on an engine that was
    // off.
    if (wasRunning) {
        log("engine off");
        report(activity::Stopped{});
    }
}

// Returns copies taken under the lock. Callers work on them unlocked, and a stop meanwhile does
// not destroy an engine in their hands.
std::vector<SuiteSyncEngine::SystemEngine> SuiteSyncEngine::runningEngines() const {
    std::lock_guard lock(mutex_);
    std::vector<SystemEngine> engines;
    if (privateEngine_) engines.push_back(privateEngine_);
    if (sharedEngine_) engines.push_back(sharedEngine_);
    return engines;
}

// Zones of the current user live in the private database, those of any other owner in the shared
// one. The result is empty when the engine is off or the shared database is not used, so callers
// test it.
SuiteSyncEngine::SystemEngine SuiteSyncEngine::engineFor(const RecordZoneID& zoneID) const {
    std::lock_guard lock(mutex_);
    return zoneID.ownerName == cloud::currentUserDefaultName ? privateEngine_ : sharedEngine_;
}

// Groups the IDs by zone, picks each zone's engine, queues the zone's creation where the user owns
// it, then queues the saves. Only IDs are queued: the content is read in provideRecord() at
// sending time, so a record edited again before that goes out with its latest values.
void SuiteSyncEngine::enqueueSaves(const std::vector<RecordID>& recordIDs) {
    if (recordIDs.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // While storage is full the saves wait in quotaHeld_ and not in the system engine, which
        // would send them only to be refused again. retrySending() brings them back through this
        // method.
        if (quotaPaused_) {
            quotaHeld_.insert(recordIDs.begin(), recordIDs.end());
            return;
        }
    }
    bool queued = false;
    for (const auto& [zone, ids] : byZone(recordIDs)) {
        auto system = engineFor(zone);
        // No engine serves this zone now, so its IDs are left out; the other zones go on.
        if (!system) continue;
        // Only the owner makes a zone: the shared database refuses every
        // creation, and one refused there would hold up the shared engine's sends.
        if (zone.ownerName == cloud::currentUserDefaultName)
            queueZoneCreation(zone, *system.engine);
        std::vector<PendingRecordZoneChange> changes;
        for (const auto& id : ids) changes.push_back(saveOf(id));
        system.engine->state().add(changes);
        queued = true;
    }
    // Without automatic sync nothing is kicked here, and the changes wait for a send such as
    // sendNow().
    if (queued && configuration_.automaticallySync) scheduleSendKick();
}

void SuiteSyncEngine::queueZoneCreation(const RecordZoneID& zoneID, cloud::SyncEngine& engine) {
    {
        std::lock_guard lock(mutex_);
        // The insertion doubles as the test: the creation is queued the first time a zone is met,
        // and later saves to it skip it. The mark has to be erased before a creation can be queued
        // again, as happens when the zone is removed, its creation fails or a save finds it
        // missing.
        if (!zoneCreationsQueued_.insert(zoneID).second) return;
    }
    engine.state().add(std::vector<PendingDatabaseChange>{
        {PendingDatabaseChange::Kind::saveZone, cloud::RecordZone{zoneID, std::nullopt}}});
    log("zone " + zoneID.zoneName + " queued for creation");
}

// Deletions are queued even while sending is paused for quota, since the pause holds back saves
// alone.
void SuiteSyncEngine::enqueueDeletes(const std::vector<RecordID>& recordIDs) {
    if (recordIDs.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // A held save would otherwise be queued again by retrySending() after its record was
        // deleted.
        for (const auto& id : recordIDs) quotaHeld_.erase(id);
    }
    bool queued = false;
    for (const auto& [zone, ids] : byZone(recordIDs)) {
        auto system = engineFor(zone);
        if (!system) continue;
        std::vector<PendingRecordZoneChange> saves, deletions;
        for (const auto& id : ids) {
            saves.push_back(saveOf(id));
            deletions.push_back(deletionOf(id));
        }
        // The pending save goes first, so that the queue does not hold both a save and a deletion
        // of one record.
        system.engine->state().remove(saves);
        system.engine->state().add(deletions);
        queued = true;
    }
    if (queued && configuration_.automaticallySync) scheduleSendKick();
}

// Takes saves back from both places where they can wait, the system engine's queue and the quota
// hold, and forgets the server version kept for a retry. No deletion is queued, so the server's
// copy stays.
void SuiteSyncEngine::withdrawSaves(const std::vector<RecordID>& recordIDs) {
    for (const auto& [zone, ids] : byZone(recordIDs)) {
        auto system = engineFor(zone);
        if (!system) continue;
        std::vector<PendingRecordZoneChange> saves;
        for (const auto& id : ids) saves.push_back(saveOf(id));
        system.engine->state().remove(saves);
    }
    std::lock_guard lock(mutex_);
    for (const auto& id : recordIDs) {
        conflictBases_.erase(id);
        quotaHeld_.erase(id);
    }
}

bool SuiteSyncEngine::hasPendingSave(const RecordID& recordID) const {
    {
        // A save held for quota is not in the system engine's queue but still counts as pending.
        std::lock_guard lock(mutex_);
        if (quotaHeld_.contains(recordID)) return true;
    }
    auto system = engineFor(recordID.zoneID);
    return system && system.engine->state().containsPendingSave(recordID);
}

// Takes saves and deletions alike out of both engines' queues. Erasing the creation mark lets a
// later save to the zone queue its creation again.
void SuiteSyncEngine::dropQueuedChanges(const RecordZoneID& zoneID) {
    for (const auto& system : runningEngines()) {
        std::vector<PendingRecordZoneChange> inZone;
        for (const auto& change : system.engine->state().pendingRecordZoneChanges())
            if (change.recordID.zoneID == zoneID) inZone.push_back(change);
        if (inZone.empty()) continue;
        system.engine->state().remove(inZone);
        log(fmt::format("{} queued changes for {} removed (zone migration)", inZone.size(),
                        zoneID.zoneName));
    }
    std::lock_guard lock(mutex_);
    zoneCreationsQueued_.erase(zoneID);
    // Held saves of the zone must go too, or retrySending() would queue them after the drop.
    std::erase_if(quotaHeld_, [&](const RecordID& id) { return id.zoneID == zoneID; });
}

std::size_t SuiteSyncEngine::pendingRecordZoneChangeCount() const {
    std::size_t count = 0;
    for (const auto& system : runningEngines())
        count += system.engine->state().pendingRecordZoneChangeCount();
    return count;
}

// Moves this engine's waiting saves into quotaHeld_ and leaves its deletions queued, since those
// can free storage. The other engine's queue is not emptied here, but enqueueSaves() holds new
// saves for both.
void SuiteSyncEngine::pauseSendingForQuota(const RecordID& failedRecordID,
                                           cloud::SyncEngine& engine) {
    // The failed save is listed first whether or not the queue still contains it; a second mention
    // from the queue does no harm, as quotaHeld_ is a set.
    std::vector<PendingRecordZoneChange> saves{saveOf(failedRecordID)};
    for (const auto& change : engine.state().pendingRecordZoneChanges())
        if (change.kind == PendingRecordZoneChange::Kind::saveRecord) saves.push_back(change);
    engine.state().remove(saves);
    bool wasPaused;
    {
        std::lock_guard lock(mutex_);
        wasPaused = quotaPaused_;
        quotaPaused_ = true;
        for (const auto& change : saves) quotaHeld_.insert(change.recordID);
    }
    // The log line and the Failed activity come once per pause, while onQuotaExceeded below is
    // called for each refused record.
    if (!wasPaused) {
        log("iCloud storage full — sending paused until the app asks to retry");
        report(activity::Failed{storageFullText});
    }
    if (onQuotaExceeded) onQuotaExceeded(failedRecordID);
}

void SuiteSyncEngine::retrySending() {
    std::vector<RecordID> held;
    {
        std::lock_guard lock(mutex_);
        if (!quotaPaused_) return;
        // Cleared before enqueueSaves() is called, which would otherwise put the same IDs straight
        // back into the hold.
        quotaPaused_ = false;
        held.assign(quotaHeld_.begin(), quotaHeld_.end());
        quotaHeld_.clear();
    }
    log(fmt::format("sending resumed ({} held saves queued again)", held.size()));
    enqueueSaves(held);
    std::optional<platform::Date> last;
    {
        std::lock_guard lock(mutex_);
        last = lastSyncDate_;
    }
    report(activity::Idle{last});
}

// At most one kick waits at a time: a hundred saves queued within the delay lead to one
// runSendKick(). Nothing is scheduled while the engine is off.
void SuiteSyncEngine::scheduleSendKick() {
    {
        std::lock_guard lock(mutex_);
        if (!privateEngine_ || sendKickScheduled_) return;
        sendKickScheduled_ = true;
    }
    std::weak_ptr<SuiteSyncEngine> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility).asyncAfter(sendKickDelay, [weak] {
        if (auto self = weak.lock()) self->runSendKick();
    });
}

void SuiteSyncEngine::runSendKick() {
    std::vector<SystemEngine> engines;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the queues are looked at, so a change that arrives during this run can
        // schedule the next kick.
        sendKickScheduled_ = false;
        if (privateEngine_) engines.push_back(privateEngine_);
        if (sharedEngine_) engines.push_back(sharedEngine_);
    }
    for (const auto& system : engines) {
        // An engine with nothing queued is not asked to send; a waiting zone creation alone is
        // enough to go on.
        auto& state = system.engine->state();
        if (state.pendingRecordZoneChangeCount() == 0 && state.pendingDatabaseChanges().empty())
            continue;
        {
            std::lock_guard lock(mutex_);
            auto mark = sendsInFlight_.find(system.engine.get());
            if (mark != sendsInFlight_.end()) {
                // With a send begun at uptime 100, a kick at 150 finds 50 seconds gone and is put
                // off until DidSendChanges, which schedules it again. A kick at 230 finds 130,
                // above the limit of 120, drops the mark and sends.
                if (uptime() - mark->second < sendInFlightLimit) {
                    sendKicksDeferred_.insert(system.engine.get());
                    continue;
                }
                sendsInFlight_.erase(mark);
            }
        }
        // A failed kick is logged but not reported as an activity, unlike in sendNow().
        if (auto sent = system.engine->sendChanges(cloud::SendChangesOptions{ZoneScope::all()});
            !sent)
            log("send kick failed — " + sent.error().description);
    }
}

std::uint64_t SuiteSyncEngine::currentGeneration() const {
    std::lock_guard lock(mutex_);
    return runGeneration_;
}

// Sends on the calling thread, one engine after the other, and ends at the first failure, so a
// failing private send leaves the shared one untried. It takes no notice of the in-flight marks
// that hold back kicks.
void SuiteSyncEngine::sendNow() {
    const auto generation = currentGeneration();
    for (const auto& system : runningEngines()) {
        if (auto sent = system.engine->sendChanges(cloud::SendChangesOptions{ZoneScope::all()});
            !sent) {
            // A run that ended meanwhile (a stop, an account change) reports nothing more.
            if (currentGeneration() != generation) return;
            log("send failed — " + sent.error().description);
            report(activity::Failed{sent.error().description});
            return;
        }
    }
}

// What to show once a fetch or send is over. A quota pause outlasts those, so the storage message
// is repeated and not replaced by Idle.
SyncActivity SuiteSyncEngine::currentActivity() const {
    std::lock_guard lock(mutex_);
    if (quotaPaused_) return activity::Failed{storageFullText};
    return activity::Idle{lastSyncDate_};
}

// ---------------------------------------------------------------------------
// Events and sends

void SuiteSyncEngine::handleEvent(const cloud::SyncEvent& event, cloud::SyncEngine& engine,
                                  DatabaseScope scope) {
    namespace events = cloud::events;
    // The branch is chosen at compile time for each event type, so each one sees its own fields.
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, events::StateUpdate>) {
                saveEngineState(e.stateSerialization, stateKey(scope));
            } else if constexpr (std::is_same_v<T, events::AccountChange>) {
                handleAccountChange(e.kind);
            } else if constexpr (std::is_same_v<T, events::FetchedDatabaseChanges>) {
                for (const auto& deletion : e.deletions) {
                    log("zone removed " + deletion.zoneID.zoneName + " (" +
                        zoneDeletionReasonText(deletion.reason) + ")");
                    {
                        std::lock_guard lock(mutex_);
                        // The creation mark is out of date once the zone is gone; without this,
                        // later saves to it would not queue a new creation.
                        zoneCreationsQueued_.erase(deletion.zoneID);
                    }
                    if (auto d = downstream())
                        d->zoneRemoved(deletion.zoneID, deletion.reason, scope);
                }
            } else if constexpr (std::is_same_v<T, events::FetchedRecordZoneChanges>) {
                std::vector<RecordID> deleted;
                for (const auto& deletion : e.deletions) deleted.push_back(deletion.recordID);
                applyFetchedChanges(e.modifications, deleted, scope);
            } else if constexpr (std::is_same_v<T, events::SentDatabaseChanges>) {
                for (const auto& [zone, error] : e.failedZoneSaves) {
                    log("zone creation failed (" + zone.zoneID.zoneName + ") — " +
                        error.description);
                    std::lock_guard lock(mutex_);
                    // The zone moves from queued to failed. handleFailedSave() reads the failed
                    // set to give up on records of this zone, where it would otherwise queue the
                    // same creation over and over.
                    zoneCreationsQueued_.erase(zone.zoneID);
                    zoneCreationsFailed_.insert(zone.zoneID);
                }
                std::lock_guard lock(mutex_);
                for (const auto& zone : e.savedZones) zoneCreationsFailed_.erase(zone.zoneID);
            } else if constexpr (std::is_same_v<T, events::SentRecordZoneChanges>) {
                handleSent(e, engine, scope);
            } else if constexpr (std::is_same_v<T, events::WillFetchChanges>) {
                report(activity::Fetching{});
            } else if constexpr (std::is_same_v<T, events::DidFetchChanges>) {
                {
                    std::lock_guard lock(mutex_);
                    lastSyncDate_ = now();
                }
                if (auto d = downstream()) d->fetchFinished(scope);
                report(currentActivity());
            } else if constexpr (std::is_same_v<T, events::WillSendChanges>) {
                {
                    std::lock_guard lock(mutex_);
                    // The mark for runSendKick(). It uses uptime and not the date, so a changed
                    // clock does not distort the age of the send.
                    sendsInFlight_[&engine] = uptime();
                }
                report(activity::Sending{pendingRecordZoneChangeCount()});
            } else if constexpr (std::is_same_v<T, events::DidSendChanges>) {
                bool owed;
                {
                    std::lock_guard lock(mutex_);
                    lastSyncDate_ = now();
                    sendsInFlight_.erase(&engine);
                    // A kick put off during this send is owed now, because changes queued after
                    // the last batch was built may still be waiting.
                    owed = sendKicksDeferred_.erase(&engine) > 0;
                }
                if (owed) scheduleSendKick();
                report(currentActivity());
            }
            // The zone fetches' own beginnings and ends need nothing.
        },
        event);
}

void SuiteSyncEngine::saveEngineState(const cloud::StateSerialization& state,
                                      const std::string& key) {
    auto json = state.toJSON();
    // Without a store the state is dropped, and the next run starts without it.
    if (auto store = stateStore()) store->saveState(Bytes(json.begin(), json.end()), key);
}

// A sign-in asks for a fetch and a send. Any other kind ends the run and clears what was saved for
// the old account, in an order that keeps work still under way from writing it back.
void SuiteSyncEngine::handleAccountChange(cloud::events::AccountChange::Kind kind) {
    using Kind = cloud::events::AccountChange::Kind;
    if (kind == Kind::signIn) {
        log("signed in to iCloud");
        {
            std::lock_guard lock(mutex_);
            if (!privateEngine_) return;
            fetchWanted_ = true;
            // The fetch under way may have begun before the sign-in and fail because of that; this
            // has endOfFetch() start another in that case.
            if (fetchRequestRunning_) fetchRerunAfterCurrent_ = true;
        }
        startFetchIfWanted();
        scheduleSendKick();
        return;
    }
    log(kind == Kind::signOut ? "signed out of iCloud — resetting the local sync state"
                              : "iCloud account changed — resetting the local sync state");
    {
        // A fetch of the old account still under way applies and saves nothing more.
        std::lock_guard lock(mutex_);
        // Counted before the run is stopped, since zoneStep() compares this number before it
        // applies or saves anything.
        ++accountResets_;
    }
    // The old account's state is not saved again.
    stopRun(false);
    // Erased after the engines are retired: a delegate still active could save its state again
    // behind this loop. Both the system engines' states and the explicit fetches' tokens go, so
    // the next run reads the server from the beginning.
    if (auto store = stateStore()) {
        for (const auto& key : {configuration_.privateStateKey, configuration_.sharedStateKey,
                                explicitFetchKey(configuration_.privateStateKey),
                                explicitFetchKey(configuration_.sharedStateKey)})
            store->saveState(std::nullopt, key);
    }
    if (onAccountSignedOut) onAccountSignedOut();
    report(activity::WaitingForAccount{});
}

// Both ways in end here: the system engine's fetch events and the steps of an explicit fetch. The
// same change can arrive by both, as they keep separate tokens, so the downstream must bear
// repeats.
void SuiteSyncEngine::applyFetchedChanges(const std::vector<Record>& records,
                                          const std::vector<RecordID>& deletions,
                                          DatabaseScope scope) {
    if (records.empty() && deletions.empty()) return;
    if (scope != DatabaseScope::sharedDatabase) {
        if (auto store = stateStore()) {
            // Stored before the downstream sees the records, so that a save it queues in answer
            // finds the server's version as its base in provideRecord().
            for (const auto& record : records) store->storeSystemFields(record);
            for (const auto& id : deletions) store->removeSystemFields(id);
        }
    }
    if (auto d = downstream()) {
        d->applyFetchedRecords(records, scope);
        d->applyFetchedDeletions(deletions, scope);
    } else {
        log(fmt::format("received {} records and {} deletions (no downstream installed)",
                        records.size(), deletions.size()));
    }
}

// Each ID is settled by itself, as one batch can hold saved, deleted and failed records together.
// The engine's own state is brought up to date before the client's callback, which may queue new
// changes at once.
void SuiteSyncEngine::handleSent(const cloud::events::SentRecordZoneChanges& sent,
                                 cloud::SyncEngine& engine, DatabaseScope scope) {
    auto store = stateStore();
    for (const auto& record : sent.savedRecords) {
        {
            std::lock_guard lock(mutex_);
            conflictBases_.erase(record.recordID());
            // A record saved in the zone proves that the zone exists, whatever became of its
            // creation.
            zoneCreationsFailed_.erase(record.recordID().zoneID);
        }
        if (store) store->storeSystemFields(record);
        // The stored system fields already hold the new server version when the client hears of
        // the save.
        if (onSaved) onSaved(record);
    }
    for (const auto& id : sent.deletedRecordIDs) {
        {
            std::lock_guard lock(mutex_);
            conflictBases_.erase(id);
        }
        if (store) store->removeSystemFields(id);
        if (onDeleted) onDeleted(id);
    }
    for (const auto& [record, error] : sent.failedRecordSaves)
        handleFailedSave(record, error, engine, scope);
    for (const auto& [id, error] : sent.failedRecordDeletes) handleFailedDelete(id, error, engine);
}

// Puts the save back and asks for a kick. The record is built anew by provideRecord(), so what the
// failure handler changed, such as a conflict base or a closed field, takes effect on the next
// try.
void SuiteSyncEngine::requeueSave(const RecordID& recordID, cloud::SyncEngine& engine) {
    engine.state().add(std::vector<PendingRecordZoneChange>{saveOf(recordID)});
    if (configuration_.automaticallySync) scheduleSendKick();
}

// The end for a save that a retry would not help: it leaves the queue and the client is told.
void SuiteSyncEngine::failSave(const RecordID& recordID, const CloudError& error,
                               cloud::SyncEngine& engine) {
    log("save failed (" + recordID.recordName + ") — " + error.description);
    engine.state().remove(std::vector<PendingRecordZoneChange>{saveOf(recordID)});
    if (onSaveFailed) onSaveFailed(recordID, error);
}

void SuiteSyncEngine::rememberConflictBase(const Record& record) {
    std::lock_guard lock(mutex_);
    // The whole map is emptied when 256 bases are held, which bounds its memory. A base lost this
    // way costs little: provideRecord() falls back to the stored record, and a new conflict would
    // bring the server's version again.
    if (conflictBases_.size() >= conflictBaseLimit) conflictBases_.clear();
    conflictBases_.insert_or_assign(record.recordID(), record);
}

// Sorts a refused save into one of four ends: left in the queue for passing errors, queued again
// after a repair, held for quota, or given up with onSaveFailed. The repair must come before
// requeueSave(), or the next try would fail in the same way.
void SuiteSyncEngine::handleFailedSave(const Record& record, const CloudError& error,
                                       cloud::SyncEngine& engine, DatabaseScope scope) {
    const RecordID& id = record.recordID();
    auto removeSave = [&] {
        engine.state().remove(std::vector<PendingRecordZoneChange>{saveOf(id)});
    };
    if (transient(error.code)) return;
    switch (error.code) {
        case CloudErrorCode::unknownItem: {
            {
                std::lock_guard lock(mutex_);
                conflictBases_.erase(id);
            }
            // The stored fields describe a record the server no longer has. Once they are gone,
            // provideRecord() builds a new record, which the server can take as a creation.
            if (auto store = stateStore()) store->removeSystemFields(id);
            auto d = downstream();
            // The downstream decides whether the local record outlives the server's deletion; with
            // none installed the save is tried again.
            auto resolution = d ? d->resolveConflict(RecordDeletedOnServer{id}, scope)
                                : SyncConflictResolution::retry;
            if (resolution == SyncConflictResolution::drop)
                removeSave();
            else
                requeueSave(id, engine);
            return;
        }
        case CloudErrorCode::serverRecordChanged: {
            if (!error.serverRecord) {
                removeSave();
                return;
            }
            const Record server = *error.serverRecord;
            // The next try has to start from the server's current version, or it would be refused
            // as out of date once more. Kept before the downstream is asked, because its answer
            // may lead straight to a new save.
            rememberConflictBase(server);
            if (auto store = stateStore()) store->storeSystemFields(server);
            auto d = downstream();
            auto resolution = d ? d->resolveConflict(ServerRecordChanged{server}, scope)
                                : SyncConflictResolution::retry;
            if (resolution == SyncConflictResolution::drop) {
                {
                    std::lock_guard lock(mutex_);
                    // No retry follows, so the base has no use and should not serve a later,
                    // unrelated save.
                    conflictBases_.erase(id);
                }
                removeSave();
            } else {
                requeueSave(id, engine);
            }
            return;
        }
        case CloudErrorCode::quotaExceeded:
            // Neither failed nor queued again: the save waits in the hold until retrySending().
            pauseSendingForQuota(id, engine);
            return;
        case CloudErrorCode::zoneNotFound:
        case CloudErrorCode::userDeletedZone: {
            // The shared database refuses zone creations, and a zone whose
            // creation failed in this run would fail again: both for good.
            bool creationFailed;
            {
                std::lock_guard lock(mutex_);
                creationFailed = zoneCreationsFailed_.contains(id.zoneID);
            }
            if (scope == DatabaseScope::sharedDatabase || creationFailed) {
                failSave(id, error, engine);
                return;
            }
            log("zone " + id.zoneID.zoneName + " missing — creating it again and retrying");
            {
                std::lock_guard lock(mutex_);
                // queueZoneCreation() does nothing while the mark is set, so it has to be erased
                // for the zone to be made again.
                zoneCreationsQueued_.erase(id.zoneID);
            }
            queueZoneCreation(id.zoneID, engine);
            requeueSave(id, engine);
            return;
        }
        default:
            break;
    }
    // What is left may be a schema refusal. close() answers only fields that were not closed
    // before, which keeps this from looping: the first refusal of a field leads to a retry without
    // it, while a second refusal of the same field gives an empty answer and ends in failSave().
    auto opened = gate_.close(gate_.fields(SchemaFieldGate::errorText(error)));
    if (!opened.empty() &&
        configuration_.schemaGate.strippableRecordTypes.contains(record.recordType())) {
        requeueSave(id, engine);
        return;
    }
    failSave(id, error, engine);
}

// Deletions have fewer ends than saves: they are left alone on passing errors, counted as done, or
// given up with onDeleteFailed.
void SuiteSyncEngine::handleFailedDelete(const RecordID& recordID, const CloudError& error,
                                         cloud::SyncEngine& engine) {
    if (transient(error.code)) return;
    // The record, or its whole zone, is already gone, which is what the deletion wanted, so the
    // client hears of success.
    if (error.code == CloudErrorCode::unknownItem || zoneMissing(error.code)) {
        if (error.code == CloudErrorCode::unknownItem) {
            std::lock_guard lock(mutex_);
            conflictBases_.erase(recordID);
        }
        if (auto store = stateStore()) store->removeSystemFields(recordID);
        if (onDeleted) onDeleted(recordID);
        return;
    }
    log("deletion failed (" + recordID.recordName + ") — " + error.description);
    engine.state().remove(std::vector<PendingRecordZoneChange>{deletionOf(recordID)});
    if (onDeleteFailed) onDeleteFailed(recordID, error);
}

// Picks the queued changes within the scope the system asks for and hands over a function that
// builds each record to save. With nothing in scope the answer is none.
std::optional<cloud::RecordZoneChangeBatch> SuiteSyncEngine::nextBatch(
    const cloud::SendChangesContext& context, cloud::SyncEngine& engine) {
    std::vector<PendingRecordZoneChange> chosen;
    for (const auto& change : engine.state().pendingRecordZoneChanges())
        if (context.options.scope.contains(change)) chosen.push_back(change);
    if (chosen.empty()) return std::nullopt;
    return cloud::RecordZoneChangeBatch::make(
        chosen, [&](const RecordID& id) { return provideRecord(id, engine); });
}

// Builds the record to send, or answers none and takes the save out of the queue, since a save
// that cannot be built would be asked for again and again. The base comes first, then the source
// writes the local values over it through the schema gate.
std::optional<Record> SuiteSyncEngine::provideRecord(const RecordID& recordID,
                                                     cloud::SyncEngine& engine) {
    auto removeSave = [&] {
        engine.state().remove(std::vector<PendingRecordZoneChange>{saveOf(recordID)});
    };
    auto recordSource = source();
    if (!recordSource) {
        // With no source no record can be filled, now or on the next request in this batch.
        removeSave();
        return std::nullopt;
    }
    auto type = recordSource->recordType(recordID);
    if (!type) {
        removeSave();
        return std::nullopt;
    }
    std::optional<Record> base;
    {
        std::lock_guard lock(mutex_);
        // The newest known server version wins: the one from a conflict, then the stored one, then
        // a new record. The copy is made under the lock because the map can change while the
        // source fills the record.
        if (auto it = conflictBases_.find(recordID); it != conflictBases_.end()) base = it->second;
    }
    if (!base)
        if (auto store = stateStore())
            if (auto stored = store->storedRecord(recordID);
                stored && stored->recordType() == *type)
                base = std::move(stored);
    // No server version is known, so the record starts with its type and ID and nothing else.
    if (!base) base.emplace(*type, recordID);
    auto filled = gate_.populate(*base, *recordSource);
    switch (filled.population) {
        case SyncRecordPopulation::payloadMissing:
            removeSave();
            // Told apart from nothingToSend, which withdraws the save without a word to the
            // client.
            if (onPayloadMissing) onPayloadMissing(recordID);
            return std::nullopt;
        case SyncRecordPopulation::nothingToSend:
            removeSave();
            return std::nullopt;
        case SyncRecordPopulation::ready:
            break;
    }
    // Reported while the record is being built, before the server has accepted it.
    if (!filled.removed.empty() && onFieldsStripped) onFieldsStripped(recordID, filled.removed);
    return base;
}

// ---------------------------------------------------------------------------
// Fetches

void SuiteSyncEngine::requestFetch() {
    {
        std::lock_guard lock(mutex_);
        if (!privateEngine_) return;
        // The wish stays set until a fetch succeeds, so launchTick() can see that an attempt
        // failed and try again.
        fetchWanted_ = true;
    }
    startFetchIfWanted();
}

// Test and claim happen under one lock, so two requests cannot start two tasks. A request made
// while a fetch runs answers false and leaves the wish set.
bool SuiteSyncEngine::startFetchIfWanted() {
    {
        std::lock_guard lock(mutex_);
        if (!privateEngine_ || !fetchWanted_ || fetchRequestRunning_) return false;
        fetchRequestRunning_ = true;
        fetchRerunAfterCurrent_ = false;
    }
    launchFetchTask();
    return true;
}

// The caller must have set fetchRequestRunning_ already; endOfFetch() clears it when the task is
// over. The task holds the engine weakly until it begins, so a fetch that has not started does not
// keep it alive.
void SuiteSyncEngine::launchFetchTask() {
    std::weak_ptr<SuiteSyncEngine> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility).async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto outcome = self->fetchAllEngines();
        if (outcome)
            self->log(
                fmt::format("fetch reached the server — {} records changed, {} deleted ({} zones)",
                            outcome->changed, outcome->deleted, outcome->zones));
        self->endOfFetch(outcome);
    });
}

// The counterpart of each place that sets fetchRequestRunning_, called with the outcome or none.
// Left out, no requested or periodic fetch could start again.
void SuiteSyncEngine::endOfFetch(const std::optional<ExplicitFetchOutcome>& outcome) {
    bool rerun = false;
    {
        std::lock_guard lock(mutex_);
        fetchRequestRunning_ = false;
        // A failed fetch leaves the wish standing. The rerun below therefore follows a failure;
        // after a success there is nothing left to want.
        if (outcome) fetchWanted_ = false;
        if (fetchRerunAfterCurrent_) {
            fetchRerunAfterCurrent_ = false;
            rerun = fetchWanted_;
        }
    }
    if (rerun) startFetchIfWanted();
}

// Fetches on the calling thread and returns when the fetch is over, starting the engine first if
// it is off.
void SuiteSyncEngine::fetchChanges() {
    if (!isRunning()) start();
    if (fetchAllEngines()) {
        std::lock_guard lock(mutex_);
        fetchWanted_ = false;
    }
}

std::uint64_t SuiteSyncEngine::currentAccountResets() const {
    std::lock_guard lock(mutex_);
    return accountResets_;
}

// For each engine the system engine fetches first, then an explicit fetch goes over the same
// database with its own tokens. A failure of the first is reported and the second is still tried;
// a failure of the second ends the whole with none. The counts come from the explicit fetches
// alone.
std::optional<SuiteSyncEngine::ExplicitFetchOutcome> SuiteSyncEngine::fetchAllEngines() {
    // A stop leaves a fetch under way to run to its end with the engines it
    // took; an account change ends it.
    const auto resets = currentAccountResets();
    // Taken once, so a stop in the middle does not pull the engines away from the loop.
    auto engines = runningEngines();
    ExplicitFetchOutcome total;
    for (const auto& system : engines) {
        auto options = narrowedFetchOptions(cloud::FetchChangesOptions{}, *system.engine);
        if (auto fetched = system.engine->fetchChanges(options); !fetched) {
            // After an account change the error belongs to the old account and is not shown to the
            // client.
            if (currentAccountResets() != resets) return std::nullopt;
            log("fetch failed — " + fetched.error().description);
            report(activity::Failed{fetched.error().description});
        }
        auto outcome = explicitFetch(system);
        if (!outcome) return std::nullopt;
        total.zones += outcome->zones;
        total.changed += outcome->changed;
        total.deleted += outcome->deleted;
    }
    return total;
}

// Each engine takes from the configured zones those its own database can hold: the current user's
// for the private one, other owners' for the shared one.
bool SuiteSyncEngine::ownedByScope(const RecordZoneID& zoneID, DatabaseScope scope) {
    const bool ours = zoneID.ownerName == cloud::currentUserDefaultName;
    return scope == DatabaseScope::sharedDatabase ? !ours : ours;
}

bool SuiteSyncEngine::excludedByName(const RecordZoneID& zoneID) const {
    return configuration_.excludesZoneNamed && configuration_.excludesZoneNamed(zoneID.zoneName);
}

std::set<RecordZoneID> SuiteSyncEngine::excludedZoneIDs(cloud::SyncEngine& engine) const {
    auto excluded = configuration_.excludedZoneIDs;
    // The name predicate cannot list zones by itself, so it is put to the zones the system engine
    // knows to have unfetched changes. Zones it has not heard of yet are missing here, which is
    // why callers working from a list also ask excludedByName().
    if (configuration_.excludesZoneNamed)
        for (const auto& zone : engine.state().zoneIDsWithUnfetchedServerChanges())
            if (excludedByName(zone)) excluded.insert(zone);
    return excluded;
}

// Applies to a fetch scope of listed zones; the list is filtered by owner, by the excluded set and
// by name.
std::vector<RecordZoneID> SuiteSyncEngine::allowedZones(
    DatabaseScope scope, const std::set<RecordZoneID>& excluded) const {
    std::vector<RecordZoneID> allowed;
    for (const auto& zone : configuration_.fetchScope.zones)
        if (ownedByScope(zone, scope) && !excluded.contains(zone) && !excludedByName(zone))
            allowed.push_back(zone);
    return allowed;
}

// Cuts the requested scope down to what the configuration permits and does not widen it. It serves
// the system's own fetches, through the delegate, as well as those begun in fetchAllEngines().
cloud::FetchChangesOptions SuiteSyncEngine::narrowedFetchOptions(
    const cloud::FetchChangesOptions& options, cloud::SyncEngine& engine) {
    using Mode = ZoneScope::Mode;
    auto excluded = excludedZoneIDs(engine);
    const auto& given = options.scope;
    cloud::FetchChangesOptions narrowed = options;
    if (configuration_.fetchScope.kind == SyncFetchScope::Kind::only) {
        // With A and B listed and B excluded, A is allowed. A request for all zones then gives A,
        // one for all but A gives no zone, and one for A and C gives A.
        auto allowed = allowedZones(engine.scope(), excluded);
        std::vector<RecordZoneID> zones;
        switch (given.mode()) {
            case Mode::all:
                zones = std::move(allowed);
                break;
            case Mode::excluding:
                for (const auto& zone : allowed)
                    if (!given.zones().contains(zone)) zones.push_back(zone);
                break;
            case Mode::only:
                // The given list's zones that are allowed, in the list's order.
                for (const auto& zone : given.zones())
                    if (std::ranges::find(allowed, zone) != allowed.end()) zones.push_back(zone);
                break;
        }
        // An empty list is passed on as it is and means no zone; replacing it by a scope of all
        // zones would fetch what the configuration leaves out.
        narrowed.scope = ZoneScope::zoneIDs(zones);
        return narrowed;
    }
    // With nothing to exclude the request passes unchanged.
    if (excluded.empty() && !configuration_.excludesZoneNamed) return narrowed;
    switch (given.mode()) {
        case Mode::excluding: {
            // The zones the caller already left out stay out, and the configured ones are added to
            // them.
            auto joined = given.zones();
            joined.insert(excluded.begin(), excluded.end());
            narrowed.scope = ZoneScope::allExcluding(std::move(joined));
            break;
        }
        case Mode::only: {
            std::vector<RecordZoneID> zones;
            for (const auto& zone : given.zones())
                if (!excluded.contains(zone) && !excludedByName(zone)) zones.push_back(zone);
            narrowed.scope = ZoneScope::zoneIDs(zones);
            break;
        }
        case Mode::all:
            if (!excluded.empty()) narrowed.scope = ZoneScope::allExcluding(std::move(excluded));
            break;
    }
    return narrowed;
}

// The first tick comes two seconds after the start and schedules the next itself. The weak
// reference lets the engine go while a tick waits.
void SuiteSyncEngine::startLaunchTask(std::uint64_t generation) {
    std::weak_ptr<SuiteSyncEngine> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .asyncAfter(launchTicks[0], [weak, generation] {
            if (auto self = weak.lock()) self->launchTick(generation, 0);
        });
}

// Runs up to three times, 2, 6 and 15 seconds after the start, to push out waiting changes and
// repeat a first fetch that has not succeeded. The chain ends early when the run is over or no
// fetch is wanted.
void SuiteSyncEngine::launchTick(std::uint64_t generation, std::size_t tick) {
    bool wanted;
    {
        std::lock_guard lock(mutex_);
        if (runGeneration_ != generation) return;
        wanted = fetchWanted_;
    }
    scheduleSendKick();
    if (!wanted) return;
    bool retry = false;
    {
        std::lock_guard lock(mutex_);
        // Looked at again because the lock was released in between: the fetch may have succeeded,
        // begun or lost its run meanwhile. The claim is made here in place of
        // startFetchIfWanted(), as the log line belongs to a retry alone.
        if (privateEngine_ && fetchWanted_ && !fetchRequestRunning_) {
            fetchRequestRunning_ = true;
            fetchRerunAfterCurrent_ = false;
            retry = true;
        }
    }
    if (retry) {
        launchFetchTask();
        log("launch fetch has not succeeded yet — retrying");
    }
    // After the last tick a wish still open waits for the next request or periodic fetch. The
    // delays below are differences: 6 - 2 = 4 seconds, then 15 - 6 = 9.
    if (tick + 1 >= std::size(launchTicks)) return;
    std::weak_ptr<SuiteSyncEngine> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .asyncAfter(launchTicks[tick + 1] - launchTicks[tick], [weak, generation, tick] {
            if (auto self = weak.lock()) self->launchTick(generation, tick + 1);
        });
}

double SuiteSyncEngine::periodicFetchInterval() const {
    std::lock_guard lock(mutex_);
    return periodicInterval_;
}

// Replaces the interval at any time. The old task is not cancelled: it wakes, finds that
// periodicTask_ is not its token and ends.
void SuiteSyncEngine::setPeriodicFetchInterval(double seconds) {
    bool running;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // NaN and negative values become 0, which means no periodic fetch.
        periodicInterval_ = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
        periodicTask_ = 0;
        running = bool(privateEngine_);
        generation = runGeneration_;
    }
    if (running) startPeriodicTask(generation);
}

void SuiteSyncEngine::startPeriodicTask(std::uint64_t generation) {
    double interval;
    std::uint64_t token;
    {
        std::lock_guard lock(mutex_);
        interval = periodicInterval_;
        if (!(interval > 0) || runGeneration_ != generation || !privateEngine_) return;
        // A fresh number for each task, so that an older task still asleep cannot take itself for
        // the current one.
        token = periodicTask_ = ++periodicTasksMade_;
    }
    schedulePeriodicSleep(token, generation, interval, true);
}

// Sleeps until one interval after the last explicit fetch began, whoever asked for it. With an
// interval of 600 seconds and a fetch begun 200 seconds ago the sleep is 400; an overdue fetch
// still waits one second, so a task that is refused on waking does not spin.
void SuiteSyncEngine::schedulePeriodicSleep(std::uint64_t token, std::uint64_t generation,
                                            double interval, bool first) {
    double delay = interval;
    {
        std::lock_guard lock(mutex_);
        if (lastExplicitFetchBegan_) delay = interval - (uptime() - *lastExplicitFetchBegan_);
    }
    std::weak_ptr<SuiteSyncEngine> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .asyncAfter(std::max(1.0, delay), [weak, token, generation, interval, first] {
            if (auto self = weak.lock()) self->periodicWake(token, generation, interval, first);
        });
}

// Fetches if the time has come, then goes back to sleep with the same token and interval. The
// token is tested before and after the fetch, because a stop or a new interval can come while it
// runs.
void SuiteSyncEngine::periodicWake(std::uint64_t token, std::uint64_t generation, double interval,
                                   bool first) {
    {
        std::lock_guard lock(mutex_);
        if (periodicTask_ != token) return;
    }
    // Logged at the first wake and not when the task is made, so a task replaced while asleep
    // leaves no line.
    if (first)
        log(fmt::format("periodic fetch every {} s while running",
                        static_cast<long long>(interval)));
    bool due;
    {
        std::lock_guard lock(mutex_);
        if (runGeneration_ != generation) return;
        // Due when no other fetch runs and nearly a whole interval has passed. For 600 seconds the
        // bar is 570, so waking slightly early does not cost a whole round; if another fetch began
        // 300 seconds ago this wake skips and sleeps 300 more.
        due = privateEngine_ && explicitFetchesInFlight_ == 0 && !fetchRequestRunning_ &&
              (!lastExplicitFetchBegan_ || uptime() - *lastExplicitFetchBegan_ >= 0.95 * interval);
        // Claims the flag that requested fetches use, so that one asked for meanwhile does not run
        // beside this one. endOfFetch() below gives it back.
        if (due) fetchRequestRunning_ = true;
    }
    if (due) {
        auto outcome = fetchAllEngines();
        if (outcome)
            log(outcome->changed == 0 && outcome->deleted == 0
                    ? std::string("periodic fetch — nothing new")
                    : fmt::format("periodic fetch — {} records changed, {} deleted",
                                  outcome->changed, outcome->deleted));
        endOfFetch(outcome);
    }
    {
        std::lock_guard lock(mutex_);
        if (periodicTask_ != token) return;
    }
    schedulePeriodicSleep(token, generation, interval, false);
}

// One explicit fetch's shared progress: the zone operation's callbacks write
// it, possibly from several threads; `mutex` guards every field.
struct SuiteSyncEngine::ZoneFetch {
    cloud::Database* database = nullptr;
    DatabaseScope scope = DatabaseScope::privateDatabase;
    std::string tokenKey;
    // The engine's count when the fetch began; a different count later means that the account
    // changed.
    std::uint64_t accountResets = 0;

    std::mutex mutex;
    std::map<RecordZoneID, std::vector<Record>> modifications;
    std::map<RecordZoneID, std::vector<RecordID>> deletions;
    // The saved tokens, by tokenKeyOf() for zones and "#database" for the database, brought up to
    // date as zones deliver.
    std::map<std::string, cloud::ServerChangeToken> tokens;
    // Zones whose token the server no longer accepts; fetchZoneChanges() reads them again from the
    // beginning.
    std::vector<RecordZoneID> expired;
    // Zones fetched without a token, which the server answers with their live
    // records and no deletions: the records the state store knows there that
    // the listing has not named yet. What is left at the end was deleted.
    std::map<RecordZoneID, std::set<RecordID>> unlisted;
    // The first zone error that is neither an expired token nor a missing zone; later ones do not
    // replace it.
    std::optional<CloudError> failure;
    bool superseded = false;  // the account changed: nothing more is applied or saved
    // Running totals over the whole fetch, including the second pass for expired zones.
    int changed = 0;
    int deleted = 0;
};

struct SuiteSyncEngine::ChangedZones {
    std::vector<RecordZoneID> zones;
    // Where the next listing goes on, taken from the last page read.
    std::optional<cloud::ServerChangeToken> token;
};

std::optional<SuiteSyncEngine::ExplicitFetchOutcome> SuiteSyncEngine::explicitFetch(
    const SystemEngine& engine) {
    std::optional<ExplicitFetchOutcome> outcome;
    // The lambda writes to a local by reference, which works because sync() returns after it has
    // run.
    explicitFetches_.sync([&] { outcome = runExplicitFetch(engine); });
    return outcome;
}

// Finds the zones to read, fetches their changes, and keeps the database token at the very end.
// Listed zones are read without asking what changed; otherwise the database names the zones that
// changed since its token. None is answered on failure or after an account change, and zones that
// were finished before a failure keep what they applied and their tokens.
std::optional<SuiteSyncEngine::ExplicitFetchOutcome> SuiteSyncEngine::runExplicitFetch(
    const SystemEngine& system) {
    ZoneFetch fetch;
    {
        std::lock_guard lock(mutex_);
        // Set at the beginning and for failed fetches too, so the periodic task counts its
        // interval from the attempt.
        lastExplicitFetchBegan_ = uptime();
        ++explicitFetchesInFlight_;
        fetch.accountResets = accountResets_;
    }
    // Has to run on each way out: a count left above zero would keep periodicWake() from ever
    // being due.
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        --explicitFetchesInFlight_;
    };
    fetch.database = &system.engine->database();
    fetch.scope = fetch.database->databaseScope();
    fetch.tokenKey = explicitFetchKey(stateKey(fetch.scope));
    auto excluded = excludedZoneIDs(*system.engine);
    fetch.tokens = loadExplicitFetchTokens(fetch.tokenKey);
    report(activity::Fetching{});

    std::vector<RecordZoneID> zones;
    std::optional<cloud::ServerChangeToken> databaseToken;
    std::optional<CloudError> failure;
    if (configuration_.fetchScope.kind == SyncFetchScope::Kind::only) {
        zones = allowedZones(fetch.scope, excluded);
        // Gives the listed zones a fixed order by name.
        std::ranges::sort(zones, {}, &RecordZoneID::zoneName);
    } else {
        std::optional<cloud::ServerChangeToken> since;
        if (auto it = fetch.tokens.find(databaseTokenKey); it != fetch.tokens.end())
            since = it->second;
        if (auto changed = fetchChangedZones(*fetch.database, since)) {
            for (const auto& zone : changed->zones)
                if (!excluded.contains(zone) && !excludedByName(zone)) zones.push_back(zone);
            databaseToken = changed->token;
        } else {
            failure = changed.error();
        }
    }
    std::pair<int, int> counts{0, 0};
    if (!failure) {
        if (auto fetched = fetchZoneChanges(zones, fetch))
            counts = *fetched;
        else
            failure = fetched.error();
    }
    bool superseded;
    {
        std::lock_guard lock(mutex_);
        // Covers both a change that zoneStep() noticed and one that came after the last step, or
        // when there was no zone to fetch.
        superseded = fetch.superseded || accountResets_ != fetch.accountResets;
    }
    if (superseded) {
        // The account changed: the old account's fetch yields nothing.
        finish();
        return std::nullopt;
    }
    if (failure) {
        log("fetch failed — " + failure->description);
        report(activity::Failed{failure->description});
        finish();
        return std::nullopt;
    }
    // Saved after the zones succeeded. Saved earlier, a failed zone would be lost from sight,
    // because the next listing from the new token would not name it again. The dictionary is read
    // afresh from the store, so the zone tokens written by zoneStep() are kept.
    if (databaseToken) {
        auto tokens = loadExplicitFetchTokens(fetch.tokenKey);
        tokens.insert_or_assign(databaseTokenKey, *databaseToken);
        saveExplicitFetchTokens(tokens, fetch.tokenKey);
    }
    {
        std::lock_guard lock(mutex_);
        lastSyncDate_ = now();
    }
    // Called even when nothing changed, so the downstream can take it as the end of a pass over
    // this database.
    if (auto d = downstream()) d->fetchFinished(fetch.scope);
    report(currentActivity());
    finish();
    return ExplicitFetchOutcome{static_cast<int>(zones.size()), counts.first, counts.second};
}

// Reads the list of changed zones page by page, each page from the token of the one before. A zone
// named on several pages is kept once, at its first place.
cloud::Result<SuiteSyncEngine::ChangedZones> SuiteSyncEngine::fetchChangedZones(
    cloud::Database& database, const std::optional<cloud::ServerChangeToken>& since) {
    ChangedZones answer;
    std::set<RecordZoneID> seen;
    std::optional<cloud::ServerChangeToken> token = since;
    while (true) {
        auto page = database.fetchDatabaseChanges(token);
        if (!page) {
            // An expired token means starting over without one, and the pages gathered so far are
            // thrown away. The second call has no starting token, so it cannot start over again.
            if (page.error().code == CloudErrorCode::changeTokenExpired && since)
                return fetchChangedZones(database, std::nullopt);
            return std::unexpected(page.error());
        }
        for (const auto& zone : page->modifications)
            if (seen.insert(zone).second) answer.zones.push_back(zone);
        answer.token = page->token;
        token = page->token;
        if (!page->moreComing) break;
    }
    return answer;
}

// Fetches the zones in one operation, whose callbacks gather records and pass them on in steps.
// Zones with an expired token are then fetched again by a call of this method to itself. Answers
// how many records changed and were deleted in this call, the second pass included.
cloud::Result<std::pair<int, int>> SuiteSyncEngine::fetchZoneChanges(
    const std::vector<RecordZoneID>& zones, ZoneFetch& fetch) {
    if (zones.empty()) return std::pair{0, 0};
    int changedBefore, deletedBefore;
    std::vector<std::pair<RecordZoneID, cloud::ZoneConfiguration>> configurations;
    {
        std::lock_guard lock(fetch.mutex);
        // The totals in fetch run on across calls, so the answer is a difference: 10 before and 14
        // after means 4 for this call.
        changedBefore = fetch.changed;
        deletedBefore = fetch.deleted;
        // Cleared so that a second pass deals with its own expired zones and not with those of the
        // first.
        fetch.expired.clear();
        fetch.failure.reset();
        for (const auto& zone : zones) {
            cloud::ZoneConfiguration configuration;
            if (auto it = fetch.tokens.find(tokenKeyOf(zone)); it != fetch.tokens.end())
                configuration.since = it->second;
            configurations.emplace_back(zone, std::move(configuration));
        }
    }
    // System fields are kept for the private database only.
    if (fetch.scope == DatabaseScope::privateDatabase)
        if (auto store = stateStore())
            for (const auto& [zone, configuration] : configurations)
                if (!configuration.since) {
                    // The store is asked without holding fetch.mutex, which is taken just for the
                    // assignment.
                    auto known = store->storedRecordIDs(zone);
                    std::lock_guard lock(fetch.mutex);
                    fetch.unlisted[zone] = std::set<RecordID>(known.begin(), known.end());
                }
    // Applies what the zone delivered so far and saves its token, except
    // within a listing in full: a token saved before its end would lose the
    // deletions found there, should the fetch stop.
    auto zoneStep = [&](const RecordZoneID& zone, const cloud::ServerChangeToken& token,
                        bool complete) {
        {
            // The account is tested before anything is applied, so a step that begins after the
            // change adds nothing. mutex_ is taken before fetch.mutex; code that needs both must
            // keep this order, or two threads could block each other.
            std::lock_guard lock(mutex_);
            if (accountResets_ != fetch.accountResets) {
                std::lock_guard progress(fetch.mutex);
                fetch.superseded = true;
                return;
            }
        }
        std::vector<Record> records;
        std::vector<RecordID> deletions;
        bool listing = false;
        {
            std::lock_guard lock(fetch.mutex);
            if (fetch.superseded) return;
            // The gathered changes are taken out, so the next step of the same zone starts empty
            // and applies nothing twice.
            records = std::exchange(fetch.modifications[zone], {});
            deletions = std::exchange(fetch.deletions[zone], {});
            if (auto it = fetch.unlisted.find(zone); it != fetch.unlisted.end()) {
                listing = true;
                if (complete) {
                    // If the store knows a, b and c and the listing named a and c, then b is left
                    // and is passed on as deleted. This waits for the zone's end, since before
                    // that an ID not yet named may still come.
                    deletions.insert(deletions.end(), it->second.begin(), it->second.end());
                    fetch.unlisted.erase(it);
                }
            }
            fetch.changed += static_cast<int>(records.size());
            fetch.deleted += static_cast<int>(deletions.size());
        }
        // Applied before the token is saved: a stop between the two makes the same changes come
        // again, while the other order would lose them.
        applyFetchedChanges(records, deletions, fetch.scope);
        if (listing && !complete) return;
        std::map<std::string, cloud::ServerChangeToken> tokens;
        {
            std::lock_guard lock(fetch.mutex);
            fetch.tokens.insert_or_assign(tokenKeyOf(zone), token);
            // Copied under the lock and written to the store outside it, so a slow store does not
            // hold up the other callbacks.
            tokens = fetch.tokens;
        }
        saveExplicitFetchTokens(tokens, fetch.tokenKey);
    };
    cloud::FetchRecordZoneChangesCallbacks callbacks;
    callbacks.recordWasChanged = [&](const RecordID& id, const cloud::Result<Record>& record) {
        std::lock_guard lock(fetch.mutex);
        // A record the server could not hand over is still there.
        if (auto it = fetch.unlisted.find(id.zoneID); it != fetch.unlisted.end())
            it->second.erase(id);
        // A record that came with an error is left out of the changes and is not counted.
        if (record) fetch.modifications[id.zoneID].push_back(*record);
    };
    callbacks.recordWithIDWasDeleted = [&](const RecordID& id, const std::string&) {
        std::lock_guard lock(fetch.mutex);
        fetch.deletions[id.zoneID].push_back(id);
    };
    callbacks.zoneTokenUpdated = [&](const RecordZoneID& zone,
                                     const cloud::ServerChangeToken& token) {
        // A token in the middle of a zone: what has come so far is applied, and outside a full
        // listing the next fetch can go on from here.
        zoneStep(zone, token, false);
    };
    callbacks.zoneFetchCompleted =
        [&](const RecordZoneID& zone, const cloud::Result<cloud::ServerChangeToken>& result, bool) {
            if (result) {
                zoneStep(zone, *result, true);
                return;
            }
            std::lock_guard lock(fetch.mutex);
            // What the zone delivered since its last step is dropped, and no token is saved for
            // it, so the next fetch brings it again. An unfinished listing must go as well: its
            // remaining IDs were not shown to be deleted.
            fetch.modifications.erase(zone);
            fetch.deletions.erase(zone);
            fetch.unlisted.erase(zone);
            const auto code = result.error().code;
            // Without its token the zone is read from the beginning on the second pass. A missing
            // zone is passed over, and any other error makes the whole fetch fail, though the
            // remaining zones are still taken in.
            if (code == CloudErrorCode::changeTokenExpired) {
                fetch.expired.push_back(zone);
                fetch.tokens.erase(tokenKeyOf(zone));
            } else if (!zoneMissing(code) && !fetch.failure) {
                fetch.failure = result.error();
            }
        };
    // The callbacks refer to locals of this call, so the operation must have made its last
    // callback when it returns.
    auto ran = fetch.database->fetchRecordZoneChanges(configurations, callbacks, true);
    std::vector<RecordZoneID> expired;
    std::map<std::string, cloud::ServerChangeToken> tokens;
    {
        std::lock_guard lock(fetch.mutex);
        // An account change outranks any error, as the old account's errors no longer matter.
        if (fetch.superseded)
            return std::unexpected(CloudError::make(CloudErrorCode::operationCancelled));
        if (fetch.failure) return std::unexpected(*fetch.failure);
        // A partial failure says only that some zone failed; zoneFetchCompleted has already sorted
        // those errors one by one, so it is not an error here.
        if (!ran && ran.error().code != CloudErrorCode::partialFailure)
            return std::unexpected(ran.error());
        expired = fetch.expired;
        tokens = fetch.tokens;
    }
    if (!expired.empty()) {
        // The dictionary without the expired tokens is saved first, so a second pass cut short
        // does not leave them in the store.
        saveExplicitFetchTokens(tokens, fetch.tokenKey);
        // The expired zones have no token now, so they are listed in full, with the records the
        // store knows as the means to find deletions.
        if (auto again = fetchZoneChanges(expired, fetch); !again) return again;
    }
    std::lock_guard lock(fetch.mutex);
    return std::pair{fetch.changed - changedBefore, fetch.deleted - deletedBefore};
}

// No store, no data and unreadable data all give an empty dictionary. The next fetch then reads
// its zones from the beginning, which costs time but loses nothing.
std::map<std::string, cloud::ServerChangeToken> SuiteSyncEngine::loadExplicitFetchTokens(
    const std::string& key) const {
    auto store = stateStore();
    if (!store) return {};
    auto data = store->loadState(key);
    if (!data) return {};
    auto tokens = cloud::TokenArchive::decodeDictionary(std::string(data->begin(), data->end()));
    return tokens ? std::move(*tokens) : std::map<std::string, cloud::ServerChangeToken>{};
}

// Writes the whole dictionary over the saved one, so callers must pass every token that is to be
// kept.
void SuiteSyncEngine::saveExplicitFetchTokens(
    const std::map<std::string, cloud::ServerChangeToken>& tokens, const std::string& key) const {
    auto store = stateStore();
    if (!store) return;
    auto text = cloud::TokenArchive::encodeDictionary(tokens);
    store->saveState(Bytes(text.begin(), text.end()), key);
}

}  // namespace suitesynccore
