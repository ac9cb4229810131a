/*
 * Keeps lists of local record and zone changes together with change tokens, and brings them in
 * line with a cloud database through fetches and sends that run on one queue. A fetch reads the
 * list of changed zones, then the pages of those zones, and stores a token after the delegate has
 * had the matching event. A send uploads zone changes first, then batches the delegate supplies.
 * Shared state sits in Data behind one mutex, which is released before the delegate or the
 * database is called. Changed state goes to the delegate as JSON, from which a later engine can be
 * restored.
 */
#include "platform/cloud/SyncEngine.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <nlohmann/json.hpp>

#include "platform/Base64.hpp"

namespace platform::cloud {

using events::AccountChange;
using nlohmann::json;

// The excluding mode lets through zones that were not listed, so a zone created later is in scope
// without being named; the only mode shuts such a zone out.
bool ZoneScope::contains(const RecordZoneID& zone) const {
    switch (mode_) {
        case Mode::all:
            return true;
        case Mode::excluding:
            return !zones_.contains(zone);
        case Mode::only:
            return zones_.contains(zone);
    }
    return false;
}

// The engine's mutable state, guarded by the mutex. The mutex is not recursive, so helpers such as
// markDirty(), emptyState() and serialize(), which lock it themselves, must be called without it.
struct SyncEngine::Data {
    mutable std::mutex mutex;
    std::vector<PendingRecordZoneChange> pending;
    // Mirrors pending with one entry per record, giving the kind of its change. Both must be
    // altered under the same lock: remove() drops from the list whatever the index no longer
    // holds.
    std::unordered_map<RecordID, PendingRecordZoneChange::Kind> pendingIndex;
    std::vector<PendingDatabaseChange> pendingDatabase;
    // Zones the server reported as changed and whose records have not been read to the end yet. It
    // is saved with the state, so an interrupted fetch is taken up again after a restart.
    std::set<RecordZoneID> unfetched;
    std::optional<ServerChangeToken> databaseToken;
    std::map<RecordZoneID, ServerChangeToken> zoneTokens;
    std::optional<std::string> user, instance;
    std::optional<Environment> environment;

    // Set when the state differs from what the delegate last received, and cleared just before a
    // state update is built.
    bool dirty = false;
    // True while handleEvent() runs. markDirty() then starts no window timer, because deliver()
    // looks at the dirty flag itself once the handler returns.
    bool inDelegate = false;
    bool stateUpdateScheduled = false;
    // Uptime of the last state update delivered; none before the first.
    std::optional<double> stateDeliveredAt;
    // Number of the newest scheduled send. A timer carrying an older number does nothing when it
    // fires.
    std::uint64_t sendGeneration = 0;
    int failedAttempts = 0;
    // Uptime before which scheduled sends return without sending. The starting value of -1 holds
    // nothing back; a manual send does not look at this field.
    double quotaPausedUntil = -1;

    // The last fetch that completed: the hint counter read before it began
    // and the database token it ended with. None while a fetch runs, after
    // one failed and before the first.
    struct Settled {
        std::optional<std::int64_t> hintVersion;
        ServerChangeToken token;
    };
    std::optional<Settled> settled;

    // The counter the last poll saw. It is separate from the one in settled, which belongs to a
    // completed fetch.
    std::optional<std::int64_t> hintVersion;
    ChangeHints::Subscription hintSubscription;
    bool hintFetchScheduled = false;
    // Hint work gives way to a caller's call: a hint is never needed.
    std::stop_source hintStop;
    // Calls that have asked hint work to give way and whose block has not begun on the queue.
    int callersWaiting = 0;
};

namespace {

const char* kindText(PendingRecordZoneChange::Kind kind) {
    return kind == PendingRecordZoneChange::Kind::saveRecord ? "save" : "delete";
}

json zoneJSON(const RecordZoneID& zone) {
    return {{"zone", zone.zoneName}, {"owner", zone.ownerName}};
}

// Both names must be present and be strings, otherwise the entry gives none and restore() skips it
// instead of rejecting the whole state.
std::optional<RecordZoneID> zoneFrom(const json& j) {
    if (!j.is_object() || !j.contains("zone") || !j["zone"].is_string() || !j.contains("owner") ||
        !j["owner"].is_string())
        return std::nullopt;
    return RecordZoneID{j["zone"].get<std::string>(), j["owner"].get<std::string>()};
}

std::string tokenText(const ServerChangeToken& token) {
    return base64::encode(TokenArchive::encode(token));
}

// Text that is not a string, not base64 or not a decodable token gives none. The next fetch then
// reads that part without a token.
std::optional<ServerChangeToken> tokenFrom(const json& j) {
    if (!j.is_string()) return std::nullopt;
    auto bytes = base64::decode(j.get_ref<const std::string&>());
    return bytes ? TokenArchive::decode(*bytes) : std::nullopt;
}

// Tells whether a change that failed with this code stays pending. These codes describe a passing
// condition, so the same change may succeed later. With other codes the change leaves the list and
// the delegate learns of it from the failed entries of the sent event.
bool kept(CloudErrorCode code) {
    switch (code) {
        case CloudErrorCode::networkUnavailable:
        case CloudErrorCode::networkFailure:
        case CloudErrorCode::serviceUnavailable:
        case CloudErrorCode::requestRateLimited:
        case CloudErrorCode::zoneBusy:
        case CloudErrorCode::quotaExceeded:
        case CloudErrorCode::operationCancelled:
            return true;
        default:
            return false;
    }
}

bool wholeRequestError(CloudErrorCode code) {
    return code != CloudErrorCode::partialFailure;
}

}  // namespace

std::optional<StateSerialization> StateSerialization::fromJSON(std::string text) {
    auto decoded = decode(std::move(text));
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// Checks the outer shape and the version, and leaves the entries inside to restore(). {"version":
// 2} gives "version 2, not 1", while {"version": "1"} gives "no version number" because the value
// is a string.
std::expected<StateSerialization, std::string> StateSerialization::decode(std::string text) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        return std::unexpected("not JSON: syntax error at byte " + std::to_string(e.byte));
    }
    if (!j.is_object()) return std::unexpected(std::string("not a JSON object"));
    const auto version = j.find("version");
    if (version == j.end() || !version->is_number_integer())
        return std::unexpected(std::string("no version number"));
    if (version->get<std::int64_t>() != 1)
        return std::unexpected("version " + std::to_string(version->get<std::int64_t>()) +
                               ", not 1");
    StateSerialization s;
    // The original text is stored, not the parsed tree. Moving it here is possible because j holds
    // its own copies of the strings.
    s.json_ = std::move(text);
    return s;
}

// Fills a batch from the front of the pending list until a limit is met. It stops at the first
// record that does not fit and does not look for a smaller one further on, so changes keep their
// order across batches.
std::optional<RecordZoneChangeBatch> RecordZoneChangeBatch::make(
    const std::vector<PendingRecordZoneChange>& pending,
    const std::function<std::optional<Record>(const RecordID&)>& provider, bool atomicByZone) {
    const auto& t = syncEngineTuning;
    RecordZoneChangeBatch batch;
    batch.atomicByZone = atomicByZone;
    std::size_t bytes = 0;
    std::uint64_t assets = 0;
    for (const auto& change : pending) {
        // Saves and deletions count together towards the item limit.
        std::size_t items = batch.recordsToSave.size() + batch.recordIDsToDelete.size();
        if (items >= t.batchItems) break;
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            batch.recordIDsToDelete.push_back(change.recordID);
            continue;
        }
        auto record = provider(change.recordID);
        // A record the provider cannot supply is left out of this batch; its pending change is not
        // touched here.
        if (!record) continue;
        std::size_t recordBytes = record->fieldBytes();
        std::uint64_t recordAssets = 0;
        for (const auto& [key, value] : record->fields()) {
            if (const auto* asset = std::get_if<Asset>(&value); asset && asset->isLocal()) {
                std::error_code ec;
                recordAssets += std::filesystem::file_size(asset->localPath(), ec);
            }
        }
        // A record that breaks a limit by itself can never share a batch within the limits. It is
        // sent alone: it ends a batch that already has items, and when it comes first it is added
        // and closes the batch.
        bool over = recordBytes > t.batchFieldBytes || recordAssets > t.batchAssetBytes;
        // With a field limit of 100, a first record of 60 is taken; a second of 50 would make 110,
        // so the loop ends and that record opens a later batch.
        if (items > 0 && (over || bytes + recordBytes > t.batchFieldBytes ||
                          assets + recordAssets > t.batchAssetBytes))
            break;
        batch.recordsToSave.push_back(std::move(*record));
        bytes += recordBytes;
        assets += recordAssets;
        if (over) break;
    }
    if (batch.recordsToSave.empty() && batch.recordIDsToDelete.empty()) return std::nullopt;
    return batch;
}

// State -------------------------------------------------------------------

std::vector<PendingRecordZoneChange> SyncEngine::State::pendingRecordZoneChanges() const {
    // The accessors of State return copies made under the lock, so a caller can walk the result
    // while other threads add or remove changes.
    std::lock_guard lock(engine_.data_->mutex);
    return engine_.data_->pending;
}

std::vector<PendingDatabaseChange> SyncEngine::State::pendingDatabaseChanges() const {
    std::lock_guard lock(engine_.data_->mutex);
    return engine_.data_->pendingDatabase;
}

std::vector<RecordZoneID> SyncEngine::State::zoneIDsWithUnfetchedServerChanges() const {
    std::lock_guard lock(engine_.data_->mutex);
    return {engine_.data_->unfetched.begin(), engine_.data_->unfetched.end()};
}

std::size_t SyncEngine::State::pendingRecordZoneChangeCount() const {
    std::lock_guard lock(engine_.data_->mutex);
    return engine_.data_->pending.size();
}

bool SyncEngine::State::containsPendingSave(const RecordID& recordID) const {
    std::lock_guard lock(engine_.data_->mutex);
    auto it = engine_.data_->pendingIndex.find(recordID);
    return it != engine_.data_->pendingIndex.end() &&
           it->second == PendingRecordZoneChange::Kind::saveRecord;
}

// Keeps one change per record. With save A and save B pending, adding delete A removes the old
// entry and appends the new one, leaving save B, delete A.
void SyncEngine::State::add(const std::vector<PendingRecordZoneChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(engine_.data_->mutex);
        auto& d = *engine_.data_;
        for (const auto& change : changes) {
            auto it = d.pendingIndex.find(change.recordID);
            if (it != d.pendingIndex.end()) {
                // The same kind again keeps its place in the list and does not count as a change,
                // so it starts neither a state update nor a send.
                if (it->second == change.kind) continue;
                std::erase_if(d.pending,
                              [&](const auto& c) { return c.recordID == change.recordID; });
            }
            d.pending.push_back(change);
            d.pendingIndex[change.recordID] = change.kind;
            changed = true;
        }
    }
    // Called after the lock's block has ended, since markDirty() takes the same mutex.
    if (changed) engine_.markDirty(true);
}

void SyncEngine::State::remove(const std::vector<PendingRecordZoneChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(engine_.data_->mutex);
        auto& d = *engine_.data_;
        for (const auto& change : changes) {
            auto it = d.pendingIndex.find(change.recordID);
            // The kind has to match. If a delete replaced a save while that save was on its way,
            // removing the finished save leaves the delete pending.
            if (it == d.pendingIndex.end() || it->second != change.kind) continue;
            d.pendingIndex.erase(it);
            changed = true;
        }
        // The index holds one entry per pending change: what left it leaves
        // the list in one pass, the rest keeping their order.
        if (changed)
            std::erase_if(d.pending,
                          [&](const auto& c) { return !d.pendingIndex.contains(c.recordID); });
    }
    if (changed) engine_.markDirty(false);
}

void SyncEngine::State::add(const std::vector<PendingDatabaseChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(engine_.data_->mutex);
        auto& d = *engine_.data_;
        for (const auto& change : changes) {
            // Zone changes are compared by zone ID alone, so a zone has one pending change here
            // and a delete takes the place of an earlier save.
            auto same = [&](const PendingDatabaseChange& c) {
                return c.zone.zoneID == change.zone.zoneID;
            };
            auto it = std::ranges::find_if(d.pendingDatabase, same);
            if (it != d.pendingDatabase.end() && it->kind == change.kind) continue;
            std::erase_if(d.pendingDatabase, same);
            d.pendingDatabase.push_back(change);
            changed = true;
        }
    }
    // The argument is true for zone changes too, so with automatic sync they also lead to a
    // scheduled send.
    if (changed) engine_.markDirty(true);
}

void SyncEngine::State::remove(const std::vector<PendingDatabaseChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(engine_.data_->mutex);
        for (const auto& change : changes) {
            auto n = std::erase_if(engine_.data_->pendingDatabase, [&](const auto& c) {
                return c.kind == change.kind && c.zone.zoneID == change.zone.zoneID;
            });
            changed = changed || n > 0;
        }
    }
    // False, because taking a change away gives no reason to send; the state still has to be
    // saved.
    if (changed) engine_.markDirty(false);
}

// Engine ------------------------------------------------------------------

SyncEngine::SyncEngine(Configuration configuration, const Clock& clock, DispatchQueue queue)
    : configuration_(std::move(configuration)),
      clock_(clock),
      queue_(std::move(queue)),
      data_(std::make_unique<Data>()) {}

SyncEngine::~SyncEngine() {
    // Reaches work that was given the engine's own stop token. Queued jobs and timers hold weak
    // references, so those that run later find no engine and return.
    lifetime_.request_stop();
}

// Builds the engine under a shared pointer, which the weak references in its jobs depend on. The
// saved state is restored before start() is queued, so the account check compares against the
// restored user and the first fetch uses the restored tokens. Without a queue from the caller the
// engine gets one named after its database scope.
std::shared_ptr<SyncEngine> SyncEngine::make(Configuration configuration, const Clock& clock,
                                             DispatchQueue* queue) {
    std::string scope =
        configuration.database->databaseScope() == DatabaseScope::privateDatabase  ? "private"
        : configuration.database->databaseScope() == DatabaseScope::sharedDatabase ? "shared"
                                                                                   : "public";
    DispatchQueue q = queue ? *queue : DispatchQueue("com.mossgardener.cloud.engine." + scope);
    std::shared_ptr<SyncEngine> engine(new SyncEngine(std::move(configuration), clock, q));
    if (engine->configuration_.stateSerialization)
        engine->restore(*engine->configuration_.stateSerialization);
    std::weak_ptr<SyncEngine> weak = engine;
    q.async([weak] {
        if (auto e = weak.lock()) e->start();
    });
    return engine;
}

// Work ends at the caller's request or at the engine's end, whichever comes first.
bool SyncEngine::stopped(const Stop& stop) const {
    return stop.stop_requested() || lifetime_.stop_requested();
}

// Forgets what belongs to an account: pending changes, tokens and unfetched zones. The user,
// instance and environment stay, because checkAccount() compares and replaces them itself.
void SyncEngine::emptyState() {
    std::lock_guard lock(data_->mutex);
    data_->pending.clear();
    data_->pendingIndex.clear();
    data_->pendingDatabase.clear();
    data_->unfetched.clear();
    data_->databaseToken.reset();
    data_->zoneTokens.clear();
    data_->settled.reset();
    data_->dirty = true;
}

// Compares the current account with the remembered one, reports a difference to the delegate and
// returns whether a user is signed in. From none to "a" is a sign-in, from "a" to none a sign-out,
// and from "a" to "b" a switch.
bool SyncEngine::checkAccount() {
    auto user = configuration_.database->currentUser(lifetime_.get_token());
    std::optional<std::string> previous, instance;
    std::optional<Environment> environment;
    {
        std::lock_guard lock(data_->mutex);
        previous = data_->user;
        instance = data_->instance;
        environment = data_->environment;
    }
    auto asID = [](const std::optional<std::string>& name) -> std::optional<RecordID> {
        if (!name) return std::nullopt;
        return RecordID{*name, RecordZoneID{}};
    };
    std::optional<std::string> current;
    if (user) current = user->recordName;
    // The same user name on another container instance or environment counts as a switch, since
    // tokens from one store mean nothing in another. A state without an instance does not trigger
    // this; the instance is just recorded below.
    const bool otherContainer =
        user && previous == current && instance &&
        (*instance != user->containerInstance || environment != user->environment);
    if (previous != current || otherContainer) {
        AccountChange change{AccountChange::Kind::switchAccounts, asID(previous), asID(current)};
        if (!previous)
            change.kind = AccountChange::Kind::signIn;
        else if (!current)
            change.kind = AccountChange::Kind::signOut;
        // A plain sign-in keeps the pending changes, so what was queued before there was an
        // account can still be sent.
        if (change.kind != AccountChange::Kind::signIn || otherContainer) emptyState();
        {
            std::lock_guard lock(data_->mutex);
            data_->user = current;
            data_->dirty = true;
        }
        // The old state is emptied and the new user set before this event, so changes the handler
        // queues now belong to the new account and are not wiped.
        deliver(change);
    }
    if (user) {
        std::lock_guard lock(data_->mutex);
        if (data_->instance != user->containerInstance || data_->environment != user->environment) {
            data_->instance = user->containerInstance;
            data_->environment = user->environment;
            data_->dirty = true;
        }
    }
    return user.has_value();
}

// First job on the queue. The account comes first because it may empty the restored state; the
// fetch and the send of restored changes follow only with a user and automatic sync.
void SyncEngine::start() {
    const bool signedIn = checkAccount();
    // The handler of the account event may have dropped the engine.
    if (lifetime_.stop_requested()) return;
    deliverStateUpdateIfDirty();
    if (!signedIn || !configuration_.automaticallySync) return;
    // Before the first fetch, so a write during it is heard of.
    startHints();
    runScheduledFetch(lifetime_.get_token());
    bool pending;
    {
        std::lock_guard lock(data_->mutex);
        // Restored changes did not go through add(), so no send was scheduled for them; this check
        // starts one.
        pending = !data_->pending.empty() || !data_->pendingDatabase.empty();
    }
    if (pending) (void)runSend({SyncReason::scheduled, {}}, lifetime_.get_token());
}

// The delegate may narrow the scope or set priorities for this fetch. Without a delegate the
// default options apply.
void SyncEngine::runScheduledFetch(const Stop& stop) {
    FetchChangesContext context{SyncReason::scheduled, {}};
    if (configuration_.delegate)
        context.options = configuration_.delegate->nextFetchChangesOptions(context, *this);
    (void)runFetch(context, stop);
}

Stop SyncEngine::hintStop() {
    std::lock_guard lock(data_->mutex);
    return data_->hintStop.get_token();
}

// A caller's call waits for no hint: hint work running or starting before
// the call's block ends (its zones stay listed for the next fetch).
void SyncEngine::yieldHints() {
    std::lock_guard lock(data_->mutex);
    // Every call here needs one matching callerArrived() at the start of the queued block,
    // otherwise hint work stays stopped.
    ++data_->callersWaiting;
    data_->hintStop.request_stop();
}

void SyncEngine::callerArrived() {
    std::lock_guard lock(data_->mutex);
    // A stop request cannot be taken back, so a fresh source replaces the old one when the last
    // waiting call has arrived. With two calls waiting the count goes 2, 1, 0, and hints stay
    // stopped until 0.
    if (--data_->callersWaiting == 0) data_->hintStop = std::stop_source();
}

// Hints come in one of two ways: a counter that is polled, or a subscription that calls back. For
// polling, the counter read here is the baseline that later polls compare with.
void SyncEngine::startHints() {
    auto* hints = configuration_.database->changeHints();
    if (!hints) return;
    if (hints->polled()) {
        auto version = hints->version();
        {
            std::lock_guard lock(data_->mutex);
            data_->hintVersion = version;
        }
        schedulePoll();
        return;
    }
    // The source's thread only queues the hint: the engine is never locked
    // (nor dropped) there.
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    auto subscription = hints->subscribe(scope(), [weak, queue = queue_] {
        queue.async([weak] {
            if (auto e = weak.lock()) e->hintArrived();
        });
    });
    std::lock_guard lock(data_->mutex);
    data_->hintSubscription = std::move(subscription);
}

void SyncEngine::schedulePoll() {
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.asyncAfter(syncEngineTuning.hintPoll, [weak] {
        auto e = weak.lock();
        if (!e || e->lifetime_.stop_requested()) return;
        e->pollHints();
        // The next poll is set after this one has finished, so polls of an engine do not pile up
        // behind a slow request. The chain ends once the engine is gone or stopping.
        e->schedulePoll();
    });
}

// The counter moves at anyone's write; only a change of this database, as
// its own change list shows, is worth a fetch.
void SyncEngine::pollHints() {
    auto version = configuration_.database->changeHints()->version();
    std::optional<ServerChangeToken> since;
    {
        std::lock_guard lock(data_->mutex);
        // No reading or an unchanged counter costs no request to the change list.
        if (!version || version == data_->hintVersion) return;
        data_->hintVersion = version;
        // The token is only read here. The answer below serves as a test and is thrown away;
        // runFetch() asks again from the same token and stores the new one.
        since = data_->databaseToken;
    }
    const Stop stop = hintStop();
    auto changes = configuration_.database->fetchDatabaseChanges(since, stop);
    if (!changes) {
        if (accountLost(changes.error())) return;
        // An expired token needs the fetch; other failures wait for the next one.
        if (changes.error().code != CloudErrorCode::changeTokenExpired) return;
    } else if (changes->modifications.empty() && changes->deletions.empty()) {
        return;
    }
    runScheduledFetch(stop);
}

void SyncEngine::hintArrived() {
    {
        std::lock_guard lock(data_->mutex);
        // Several hints within the delay share one fetch.
        if (data_->hintFetchScheduled) return;
        data_->hintFetchScheduled = true;
    }
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.asyncAfter(syncEngineTuning.hintDelay, [weak] {
        auto e = weak.lock();
        if (!e || e->lifetime_.stop_requested()) return;
        {
            std::lock_guard lock(e->data_->mutex);
            // Cleared before the fetch starts, so a hint that arrives during it schedules another
            // fetch.
            e->data_->hintFetchScheduled = false;
        }
        // The stop token is taken when the timer fires, not when the hint came, because the source
        // may have been replaced in between.
        e->runScheduledFetch(e->hintStop());
    });
}

// Hands an event to the delegate with no lock held, so the handler may call State. It must run on
// the engine's queue, where the operations and timers that use it run.
void SyncEngine::deliver(const SyncEvent& event) {
    if (lifetime_.stop_requested() || !configuration_.delegate) return;
    bool wasDirty;
    {
        std::lock_guard lock(data_->mutex);
        data_->inDelegate = true;
        wasDirty = data_->dirty;
    }
    configuration_.delegate->handleEvent(event, *this);
    endIfDropped();
    bool changedInCall;
    {
        std::lock_guard lock(data_->mutex);
        data_->inDelegate = false;
        // True only if the state was clean before the call. If it was dirty already, the engine
        // was in the middle of its own changes, and those go out later together with the
        // handler's.
        changedInCall = !wasDirty && data_->dirty;
    }
    // A change the handler made goes out right after it; the engine's own wait
    // for the window or the operation's end.
    if (changedInCall && !std::holds_alternative<events::StateUpdate>(event))
        deliverStateUpdateIfDirty();
}

// The running job's own reference is the last one when the owner dropped
// the engine inside a delegate call: the call finishes, nothing follows.
void SyncEngine::endIfDropped() {
    // The stop request makes stopped() true and turns later calls of deliver() into no-ops, so the
    // running operation winds down without further events.
    if (weak_from_this().use_count() <= 1) lifetime_.request_stop();
}

void SyncEngine::deliverStateUpdateIfDirty() {
    {
        std::lock_guard lock(data_->mutex);
        if (!data_->dirty) return;
        // Cleared before serialize() reads the state. A change made in between sets the flag again
        // and is delivered once more, where clearing it afterwards would lose that change.
        data_->dirty = false;
        data_->stateDeliveredAt = clock_.uptime();
    }
    deliver(events::StateUpdate{serialize()});
}

// The window's timer waits on the queue a send holds: between its batches
// the send delivers what the timer would have.
void SyncEngine::deliverStateUpdateIfWindowPassed() {
    {
        std::lock_guard lock(data_->mutex);
        if (!data_->dirty) return;
        // Without an earlier delivery there is no window to wait for, so the state goes out at
        // once.
        if (data_->stateDeliveredAt &&
            clock_.uptime() - *data_->stateDeliveredAt < syncEngineTuning.stateWindow)
            return;
    }
    deliverStateUpdateIfDirty();
}

// Marks the state for saving and opens a window timer unless one is running. Later changes within
// the window ride along, so 100 single adds outside the delegate need not cause 100 state updates.
// After added changes it also schedules a send when sync is automatic.
void SyncEngine::markDirty(bool addedRecordChange) {
    bool schedule = false;
    {
        std::lock_guard lock(data_->mutex);
        data_->dirty = true;
        if (!data_->inDelegate && !data_->stateUpdateScheduled) {
            data_->stateUpdateScheduled = true;
            schedule = true;
        }
    }
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    if (schedule)
        queue_.asyncAfter(syncEngineTuning.stateWindow, [weak] {
            auto e = weak.lock();
            if (!e) return;
            {
                std::lock_guard lock(e->data_->mutex);
                // Reset before delivery, so a change that comes during it can open a new window.
                e->data_->stateUpdateScheduled = false;
            }
            e->deliverStateUpdateIfDirty();
        });
    if (addedRecordChange && configuration_.automaticallySync)
        scheduleSend(syncEngineTuning.sendDebounce);
}

// Debounces sends: each call takes the next number and only the timer with the newest number acts.
// Three quick adds take 1, 2 and 3; the timers of 1 and 2 find 3 and return, and one send carries
// the three changes.
void SyncEngine::scheduleSend(double delay) {
    std::uint64_t generation;
    {
        std::lock_guard lock(data_->mutex);
        generation = ++data_->sendGeneration;
    }
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.asyncAfter(delay, [weak, generation] {
        auto e = weak.lock();
        if (!e) return;
        {
            std::lock_guard lock(e->data_->mutex);
            if (generation != e->data_->sendGeneration) return;
            // A newly added change can schedule a send during the quota pause; it ends here, and
            // the change stays pending.
            if (e->clock_.uptime() < e->data_->quotaPausedUntil) return;
        }
        (void)e->runSend({SyncReason::scheduled, {}}, e->lifetime_.get_token());
    });
}

// Delivers directly when called on the queue. From another thread it queues the delivery, asks
// hint work to give way, and returns without waiting.
void SyncEngine::flushState() {
    if (queue_.isCurrent()) {
        deliverStateUpdateIfDirty();
        return;
    }
    yieldHints();
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.async([weak] {
        if (auto e = weak.lock()) {
            e->callerArrived();
            e->deliverStateUpdateIfDirty();
        }
    });
}

Result<void> SyncEngine::onQueue(std::function<Result<void>(const Stop&)> operation, Stop stop) {
    // Waiting on the queue from one of its own jobs would block the job that has to finish first,
    // so the call is refused.
    if (queue_.isCurrent())
        return fail(CloudErrorCode::invalidArguments, "Called on the engine's own queue");
    yieldHints();
    auto done = std::make_shared<std::promise<Result<void>>>();
    auto future = done->get_future();
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.async([weak, done, operation = std::move(operation), stop] {
        // The strong reference lasts through the operation. The operations passed in use a plain
        // this pointer and depend on it.
        auto e = weak.lock();
        if (e) e->callerArrived();
        // The promise is fulfilled on this path too, as the caller is blocked on the future. A
        // stop requested while the job waited its turn also ends here, without running the
        // operation.
        if (!e || e->stopped(stop)) {
            done->set_value(fail(CloudErrorCode::operationCancelled));
            return;
        }
        done->set_value(operation(stop));
    });
    return future.get();
}

Result<void> SyncEngine::fetchChanges(FetchChangesOptions options, Stop stop) {
    return onQueue(
        [this, options](const Stop& s) {
            return runFetch({SyncReason::manual, options}, s);
        },
        stop);
}

Result<void> SyncEngine::sendChanges(SendChangesOptions options, Stop stop) {
    return onQueue(
        [this, options](const Stop& s) {
            return runSend({SyncReason::manual, options}, s);
        },
        stop);
}

// Returns false when a check finds nothing new and true after a completed fetch. The check runs on
// the caller's thread, so an up-to-date engine is not made to queue a job.
Result<bool> SyncEngine::fetchChangesIfChanged(FetchChangesOptions options, ChangeProbe& probe,
                                               Stop stop) {
    if (queue_.isCurrent())
        return fail(CloudErrorCode::invalidArguments, "Called on the engine's own queue");
    if (upToDate(options.scope, probe, stop)) return false;
    auto fetched = fetchChanges(std::move(options), std::move(stop));
    if (!fetched) return std::unexpected(fetched.error());
    return true;
}

// The settled fetch read everything committed before its hint counter was
// read and every change up to its token; a counter read since that shows no
// commit, or a token read since that is the same, leaves nothing to fetch.
bool SyncEngine::upToDate(const ZoneScope& scope, ChangeProbe& probe, const Stop& stop) {
    if (stopped(stop)) return false;
    std::optional<Data::Settled> settled;
    {
        std::lock_guard lock(data_->mutex);
        const auto& d = *data_;
        // Local changes waiting to be sent count as not up to date, as does a token that no longer
        // matches the settled fetch.
        if (!d.settled || d.databaseToken != d.settled->token || !d.pending.empty() ||
            !d.pendingDatabase.empty())
            return false;
        // A zone left unfetched matters only if this caller's scope wants it, so an earlier fetch
        // with a narrower scope does not stand in the way of others.
        if (std::ranges::any_of(d.unfetched,
                                [&](const RecordZoneID& zone) { return scope.contains(zone); }))
            return false;
        // Copied so that the probe's requests below run without the lock.
        settled = d.settled;
    }
    const auto version = probe.hintVersion();
    // If the settled fetch began at counter 41 and the probe also reads 41, the answer is yes
    // without asking for a token. At 42 someone wrote something, and the token decides whether it
    // was in this database.
    if (version && version == settled->hintVersion) return true;
    auto current = probe.databaseToken(this->scope());
    // A failed request or no token for this scope counts as changed, so doubt leads to a fetch.
    if (!current || !*current || **current != settled->token) return false;
    // Nothing committed before this counter reading is left unfetched.
    if (version) {
        std::lock_guard lock(data_->mutex);
        // Another fetch may have replaced the settled entry during the requests; the counter is
        // stored only if it still describes the same token. The next check can then stop at the
        // counter.
        if (data_->settled && data_->settled->token == settled->token)
            data_->settled->hintVersion = version;
    }
    return true;
}

std::optional<std::int64_t> ChangeProbe::hintVersion() {
    // The outer optional says whether the counter was asked for, the inner one whether there is a
    // value. A missing value is remembered too, so one probe reads the counter at most once.
    if (!version_) {
        auto* hints = database_.changeHints();
        version_ = hints && hints->polled() && database_.accountCurrent() ? hints->version()
                                                                          : std::nullopt;
    }
    return *version_;
}

Result<std::optional<ServerChangeToken>> ChangeProbe::databaseToken(DatabaseScope scope) {
    // One request brings the tokens of several scopes, and its answer or its error is kept, so
    // engines sharing the probe do not ask again.
    if (!tokens_) tokens_ = database_.currentDatabaseTokens(stop_);
    if (!*tokens_) return std::unexpected(tokens_->error());
    for (const auto& entry : **tokens_)
        if (entry.scope == scope) return std::optional(entry.token);
    // No entry for the scope is a valid answer without a token, distinct from a failed request.
    return std::optional<ServerChangeToken>();
}

// Starts the work without waiting; the result is dropped, and the delegate's events are what tells
// of the outcome. The engine's own stop token is the one in force, as there is no caller to cancel
// it.
void SyncEngine::fetchChangesAsync(FetchChangesOptions options) {
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.async([weak, options] {
        if (auto e = weak.lock())
            (void)e->runFetch({SyncReason::manual, options}, e->lifetime_.get_token());
    });
}

void SyncEngine::sendChangesAsync(SendChangesOptions options) {
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    queue_.async([weak, options] {
        if (auto e = weak.lock())
            (void)e->runSend({SyncReason::manual, options}, e->lifetime_.get_token());
    });
}

// An operation that meets 9 reads the account again; a change ends the
// operation (its caller gets 20) right after the account change's event.
bool SyncEngine::accountLost(const CloudError& error) {
    if (error.code != CloudErrorCode::notAuthenticated) return false;
    (void)checkAccount();
    // Delivered right away, because the operation that called this returns at once and skips its
    // own closing state update.
    deliverStateUpdateIfDirty();
    return true;
}

// Fetch -------------------------------------------------------------------

Result<void> SyncEngine::runFetch(const FetchChangesContext& context, const Stop& stop) {
    // Works in two stages: pages of the database's change list fill the unfetched set, then the
    // wanted zones in that set are read page by page. failure ends the whole fetch, while
    // zoneFailed notes a problem that concerns one zone.
    auto& db = *configuration_.database;
    const auto& scope = context.options.scope;
    // Read before the fetch's first read: a commit after it moves it.
    std::optional<std::int64_t> hintVersion;
    if (auto* hints = db.changeHints(); hints && hints->polled()) hintVersion = hints->version();
    {
        std::lock_guard lock(data_->mutex);
        // Cleared first, so that upToDate() cannot rely on an earlier fetch while this one runs or
        // after it fails.
        data_->settled.reset();
    }
    deliver(events::WillFetchChanges{context});
    std::optional<CloudError> failure;
    bool zoneFailed = false;
    std::vector<RecordZoneID> toFetch;

    // Database changes.
    for (bool more = true; more && !failure;) {
        if (stopped(stop)) {
            failure = CloudError::make(CloudErrorCode::operationCancelled);
            break;
        }
        std::optional<ServerChangeToken> since;
        {
            std::lock_guard lock(data_->mutex);
            since = data_->databaseToken;
        }
        auto changes = db.fetchDatabaseChanges(since, stop);
        // An expired token is dropped and the page read again without one. The check of since
        // prevents an endless loop: the same error on a request without a token is treated as a
        // failure.
        if (!changes && changes.error().code == CloudErrorCode::changeTokenExpired && since) {
            std::lock_guard lock(data_->mutex);
            data_->databaseToken.reset();
            data_->dirty = true;
            continue;
        }
        if (!changes) {
            if (accountLost(changes.error())) return fail(CloudErrorCode::operationCancelled);
            failure = changes.error();
            break;
        }
        events::FetchedDatabaseChanges event;
        {
            std::lock_guard lock(data_->mutex);
            // A zone stays listed until a fetch of it ends, so an interrupted
            // fetch or a narrower scope does not lose it.
            for (const auto& zone : changes->modifications) {
                data_->unfetched.insert(zone);
                if (scope.contains(zone)) event.modifications.push_back(zone);
            }
            for (const auto& deletion : changes->deletions) {
                // The zone's token goes with the zone, so one made again under the same ID is read
                // from the beginning.
                data_->zoneTokens.erase(deletion.zoneID);
                data_->unfetched.erase(deletion.zoneID);
                if (scope.contains(deletion.zoneID)) event.deletions.push_back(deletion);
            }
            data_->dirty = true;
        }
        if (!event.modifications.empty() || !event.deletions.empty()) deliver(std::move(event));
        {
            std::lock_guard lock(data_->mutex);
            // Stored after the event. If the process ends during the handler, the saved state
            // still has the older token and the same page is reported again instead of being lost.
            data_->databaseToken = changes->token;
        }
        more = changes->moreComing;
    }

    {
        // Takes from the whole set and not just from what this fetch found, so zones left by an
        // interrupted or narrower fetch are included.
        std::lock_guard lock(data_->mutex);
        for (const auto& zone : data_->unfetched)
            if (scope.contains(zone)) toFetch.push_back(zone);
    }
    // Prioritised zones first, then by name.
    std::ranges::sort(toFetch, [&](const RecordZoneID& a, const RecordZoneID& b) {
        // Unlisted zones share the end position and are ordered among themselves by name. With C
        // and A prioritised, the zones A, B, C, D are read as C, A, B, D.
        const auto& p = context.options.prioritizedZoneIDs;
        auto ia = std::ranges::find(p, a), ib = std::ranges::find(p, b);
        if (ia != ib) return ia < ib;
        return a < b;
    });
    for (const auto& zone : toFetch) {
        if (failure) break;
        deliver(events::WillFetchRecordZoneChanges{zone});
        std::optional<CloudError> zoneError;
        for (bool more = true; more;) {
            if (stopped(stop)) {
                failure = CloudError::make(CloudErrorCode::operationCancelled);
                break;
            }
            std::optional<ServerChangeToken> since;
            {
                std::lock_guard lock(data_->mutex);
                if (auto it = data_->zoneTokens.find(zone); it != data_->zoneTokens.end())
                    since = it->second;
            }
            auto page = db.recordZoneChanges({zone, since, std::nullopt, 0}, stop);
            if (!page && page.error().code == CloudErrorCode::changeTokenExpired && since) {
                std::lock_guard lock(data_->mutex);
                data_->zoneTokens.erase(zone);
                data_->dirty = true;
                continue;
            }
            // A zone that is gone is reported as deleted, not as an error. With no error set it
            // also leaves the unfetched set below, so later fetches do not ask for it again.
            if (!page && page.error().code == CloudErrorCode::zoneNotFound) {
                {
                    std::lock_guard lock(data_->mutex);
                    data_->zoneTokens.erase(zone);
                    data_->dirty = true;
                }
                deliver(events::FetchedDatabaseChanges{{}, {{zone, ZoneDeletionReason::deleted}}});
                break;
            }
            if (!page && accountLost(page.error())) return fail(CloudErrorCode::operationCancelled);
            if (!page) {
                // These two codes concern this zone alone: the other zones are still read, and the
                // fetch ends with partialFailure. Other codes would likely hit the next zone as
                // well and end the fetch.
                if (wholeRequestError(page.error().code) &&
                    (page.error().code == CloudErrorCode::permissionFailure ||
                     page.error().code == CloudErrorCode::userDeletedZone)) {
                    zoneError = page.error();
                    zoneFailed = true;
                } else {
                    zoneError = page.error();
                    failure = page.error();
                }
                break;
            }
            events::FetchedRecordZoneChanges event;
            for (auto& [id, record] : page->modifications)
                if (record) event.modifications.push_back(std::move(*record));
            event.deletions = page->deletions;
            // Moved into the event the delegate sees: a page is not copied.
            deliver(std::move(event));
            {
                std::lock_guard lock(data_->mutex);
                // As with the database token, a page counts as read only after the delegate has
                // had it, so an interruption repeats a page and does not skip one.
                data_->zoneTokens.insert_or_assign(zone, page->token);
                data_->dirty = true;
            }
            more = page->moreComing;
        }
        // A zone that was stopped or failed stays listed with the token of its last complete page,
        // and the next fetch goes on from there.
        if (!failure && !zoneError) {
            std::lock_guard lock(data_->mutex);
            data_->unfetched.erase(zone);
            data_->dirty = true;
        }
        deliver(events::DidFetchRecordZoneChanges{zone, zoneError});
    }
    // Only a fetch without failures settles. One with a narrow scope may settle too, because the
    // zones it left out remain in unfetched, which upToDate() checks.
    if (!failure && !zoneFailed) {
        std::lock_guard lock(data_->mutex);
        if (data_->databaseToken)
            data_->settled = Data::Settled{hintVersion, *data_->databaseToken};
    }
    // The state goes out before the closing event, so the delegate has the new tokens by the time
    // it hears that the fetch is done.
    deliverStateUpdateIfDirty();
    deliver(events::DidFetchChanges{context});
    if (failure) return std::unexpected(*failure);
    if (zoneFailed) return fail(CloudErrorCode::partialFailure);
    return {};
}

// Send --------------------------------------------------------------------

Result<void> SyncEngine::sendDatabaseChanges(const SendChangesOptions& options, const Stop& stop) {
    // Works on a copy, since changes may be added while the request runs.
    std::vector<PendingDatabaseChange> changes;
    {
        std::lock_guard lock(data_->mutex);
        for (const auto& c : data_->pendingDatabase)
            if (options.scope.contains(c)) changes.push_back(c);
    }
    if (changes.empty()) return {};
    ModifyRecordZonesRequest request;
    for (const auto& c : changes) {
        if (c.kind == PendingDatabaseChange::Kind::saveZone)
            request.recordZonesToSave.push_back(c.zone);
        else
            request.recordZoneIDsToDelete.push_back(c.zone.zoneID);
    }
    auto result = configuration_.database->modifyRecordZones(request, stop);
    // When the request failed as a whole, the zone changes all stay pending and no event is sent.
    // A partial failure goes on and is sorted out zone by zone.
    if (!result && result.error().code != CloudErrorCode::partialFailure)
        return std::unexpected(result.error());
    events::SentDatabaseChanges event;
    std::vector<PendingDatabaseChange> done;
    for (const auto& c : changes) {
        std::optional<CloudError> error;
        if (!result)
            for (const auto& item : result.error().partialErrors)
                if (const auto* z = std::get_if<RecordZoneID>(&item.item); z && *z == c.zone.zoneID)
                    error = item.error;
        if (c.kind == PendingDatabaseChange::Kind::saveZone) {
            if (error)
                event.failedZoneSaves.emplace_back(c.zone, *error);
            else
                event.savedZones.push_back(c.zone);
        } else {
            if (error)
                event.failedZoneDeletes.emplace_back(c.zone.zoneID, *error);
            else
                event.deletedZoneIDs.push_back(c.zone.zoneID);
        }
        if (!error || !kept(error->code)) done.push_back(c);
    }
    // Removed before the event, so a handler that queues a failed change again is not undone by
    // this call.
    state_.remove(done);
    adoptTokensOfEmptyZones(event.savedZones, stop);
    deliver(std::move(event));
    return {};
}

// A zone read without a token answers with its live records only, never
// with deletions: a zone this engine made would otherwise first be read so,
// and what other devices deleted there before that read would never arrive.
// While a saved zone holds no record, its token from now on is taken.
void SyncEngine::adoptTokensOfEmptyZones(const std::vector<RecordZone>& zones, const Stop& stop) {
    for (const auto& zone : zones) {
        {
            std::lock_guard lock(data_->mutex);
            // A zone that has a token has been read before; replacing the token could skip
            // changes.
            if (data_->zoneTokens.contains(zone.zoneID)) continue;
        }
        auto page = configuration_.database->recordZoneChanges(
            {zone.zoneID, std::nullopt, std::vector<std::string>{}, 1}, stop);
        // Records in the zone, or more to come, mean it has contents this engine has not reported.
        // It is then left for an ordinary fetch without a token, as it is when the request fails.
        if (!page || !page->modifications.empty() || page->moreComing) continue;
        std::lock_guard lock(data_->mutex);
        data_->zoneTokens.try_emplace(zone.zoneID, page->token);
        data_->dirty = true;
    }
}

// Sends a batch and sorts its items into sent, splitting it when the server finds it too large. An
// error that concerns the request as a whole is put in whole for runSend(), besides being noted
// for the single items.
void SyncEngine::sendBatch(const RecordZoneChangeBatch& batch, events::SentRecordZoneChanges& sent,
                           std::optional<CloudError>& whole, const Stop& stop) {
    if (batch.recordsToSave.empty() && batch.recordIDsToDelete.empty()) return;
    ModifyRecordsRequest request;
    request.recordsToSave = batch.recordsToSave;
    request.recordIDsToDelete = batch.recordIDsToDelete;
    request.atomic = batch.atomicByZone;
    // Collects the system fields the server returns for saved records, to be put on the answers
    // below.
    std::unordered_map<RecordID, SystemFields> savedByID;
    request.perRecordSaved = [&](const RecordID& id, const Result<Record>& saved) {
        if (saved) savedByID.insert_or_assign(id, saved->systemFields());
    };
    auto result = configuration_.database->modifyRecords(request, stop);
    const std::size_t items = request.recordsToSave.size() + request.recordIDsToDelete.size();
    // A single item cannot be divided, so there this error is handled like any other failure of
    // the request.
    if (!result && result.error().code == CloudErrorCode::limitExceeded && items > 1) {
        // Halve the batch and send each half.
        RecordZoneChangeBatch first, second;
        first.atomicByZone = second.atomicByZone = batch.atomicByZone;
        // i runs on across both loops, so saves fill the first half before deletions do. Three
        // saves and two deletions give half = 2: two saves go first, then one save with both
        // deletions.
        std::size_t half = items / 2, i = 0;
        for (const auto& r : batch.recordsToSave)
            (i++ < half ? first : second).recordsToSave.push_back(r);
        for (const auto& id : batch.recordIDsToDelete)
            (i++ < half ? first : second).recordIDsToDelete.push_back(id);
        sendBatch(first, sent, whole, stop);
        // After an error of the whole request the second half is not tried; its changes stay
        // pending.
        if (!whole) sendBatch(second, sent, whole, stop);
        return;
    }
    auto itemError = [&](const RecordID& id) -> std::optional<CloudError> {
        // A whole-request error applies to every item of the request. With a partial failure, an
        // item that is not named has succeeded.
        if (result) return std::nullopt;
        if (result.error().code != CloudErrorCode::partialFailure) return result.error();
        for (const auto& item : result.error().partialErrors)
            if (const auto* r = std::get_if<RecordID>(&item.item); r && *r == id) return item.error;
        return std::nullopt;
    };
    if (!result && result.error().code != CloudErrorCode::partialFailure) whole = result.error();
    std::vector<PendingRecordZoneChange> done;
    // The request's copies of the records become the answers.
    for (auto& record : request.recordsToSave) {
        auto error = itemError(record.recordID());
        // Copies the record ID now, because the record itself is moved into sent further down.
        PendingRecordZoneChange change{PendingRecordZoneChange::Kind::saveRecord,
                                       record.recordID()};
        if (error) {
            sent.failedRecordSaves.emplace_back(std::move(record), *error);
            // Failures of a passing kind stay pending for a retry; the others leave the list along
            // with the successes.
            if (!kept(error->code)) done.push_back(change);
            continue;
        }
        Record answer = std::move(record);
        // The answer keeps the fields that were sent and takes the server's system fields if they
        // were reported. Clearing the changed keys then marks it as having no local edits.
        if (auto it = savedByID.find(answer.recordID()); it != savedByID.end())
            answer.setSystemFields(std::move(it->second));
        answer.clearChangedKeys();
        sent.savedRecords.push_back(std::move(answer));
        done.push_back(change);
    }
    for (const auto& id : batch.recordIDsToDelete) {
        auto error = itemError(id);
        PendingRecordZoneChange change{PendingRecordZoneChange::Kind::deleteRecord, id};
        if (error) {
            sent.failedRecordDeletes.emplace_back(id, *error);
            if (!kept(error->code)) done.push_back(change);
            continue;
        }
        sent.deletedRecordIDs.push_back(id);
        done.push_back(change);
    }
    state_.remove(done);
}

// Loops over zone changes and delegate batches until the delegate has no more, everything offered
// is deferred, a batch brings no success, or an error or stop ends it. Retries are scheduled after
// the loop.
Result<void> SyncEngine::runSend(const SendChangesContext& context, const Stop& stop) {
    const auto& scope = context.options.scope;
    {
        std::lock_guard lock(data_->mutex);
        bool any =
            std::ranges::any_of(data_->pending, [&](const auto& c) { return scope.contains(c); }) ||
            std::ranges::any_of(data_->pendingDatabase,
                                [&](const auto& c) { return scope.contains(c); });
        // With nothing in scope the call succeeds without any event.
        if (!any) return {};
    }
    deliver(events::WillSendChanges{context});
    std::optional<CloudError> failure;
    std::optional<double> retryAfter;
    bool quota = false;
    // Records whose change failed for now in this send. They are still pending, so the delegate
    // would offer them again in the next round.
    std::set<RecordID> deferred;
    for (;;) {
        if (stopped(stop)) {
            failure = CloudError::make(CloudErrorCode::operationCancelled);
            break;
        }
        // Zones go before records in each round, so a record can be saved into a zone queued in
        // the same send.
        if (auto r = sendDatabaseChanges(context.options, stop); !r) {
            if (accountLost(r.error())) return fail(CloudErrorCode::operationCancelled);
            failure = r.error();
            break;
        }
        std::optional<RecordZoneChangeBatch> batch;
        if (configuration_.delegate)
            batch = configuration_.delegate->nextRecordZoneChangeBatch(context, *this);
        // The batch request calls the delegate without going through deliver(), so the check for a
        // dropped engine is made here as well.
        endIfDropped();
        if (stopped(stop)) {
            failure = CloudError::make(CloudErrorCode::operationCancelled);
            break;
        }
        if (!batch || (batch->recordsToSave.empty() && batch->recordIDsToDelete.empty())) break;
        // What failed for now waits for its retry, not for the next batch.
        std::erase_if(batch->recordsToSave,
                      [&](const Record& r) { return deferred.contains(r.recordID()); });
        std::erase_if(batch->recordIDsToDelete,
                      [&](const RecordID& id) { return deferred.contains(id); });
        if (batch->recordsToSave.empty() && batch->recordIDsToDelete.empty()) break;
        events::SentRecordZoneChanges sent;
        std::optional<CloudError> whole;
        sendBatch(*batch, sent, whole, stop);
        if (whole && accountLost(*whole)) return fail(CloudErrorCode::operationCancelled);
        auto keep = [&](const RecordID& id, const CloudError& error) {
            if (!kept(error.code)) return;
            deferred.insert(id);
            // Quota has its own longer route below. A cancelled item sets no retry time, so a
            // cancelled send does not start a retry by itself.
            if (error.code == CloudErrorCode::quotaExceeded)
                quota = true;
            else if (error.code != CloudErrorCode::operationCancelled)
                retryAfter = std::max(retryAfter.value_or(0), error.retryAfterSeconds.value_or(0));
        };
        for (const auto& [record, error] : sent.failedRecordSaves) keep(record.recordID(), error);
        for (const auto& [id, error] : sent.failedRecordDeletes) keep(id, error);
        // Read before sent is moved into the event.
        const bool nothingSent = sent.savedRecords.empty() && sent.deletedRecordIDs.empty();
        deliver(std::move(sent));
        deliverStateUpdateIfWindowPassed();
        if (whole) {
            failure = whole;
            break;
        }
        // Without any success another round could get the same batch again and never end.
        if (nothingSent) break;
    }
    const auto& t = syncEngineTuning;
    {
        std::lock_guard lock(data_->mutex);
        // Set as an uptime, so that scheduleSend()'s timers can tell whether the pause is over.
        // Quota errors do not raise the count of failed attempts.
        if (quota) data_->quotaPausedUntil = clock_.uptime() + t.quotaPause;
        if (retryAfter && !quota)
            ++data_->failedAttempts;
        else if (!failure)
            data_->failedAttempts = 0;
    }
    // Over quota, scheduled sends wait out the pause, then try again.
    if (quota && configuration_.automaticallySync) scheduleSend(t.quotaPause);
    if (retryAfter && !quota && configuration_.automaticallySync) {
        int n;
        {
            std::lock_guard lock(data_->mutex);
            n = data_->failedAttempts;
        }
        // The wait doubles with each failed send in a row: with a floor of 2, attempts 1, 2, 3 and
        // 4 give 2, 4, 8 and 16. A longer wait asked for by the server takes its place, and the
        // cap limits the result. n is at least 1, as it was just raised.
        double backoff =
            std::min(t.retryCap, std::max(*retryAfter, t.retryFloor * std::pow(2.0, n - 1)));
        scheduleSend(backoff);
    }
    deliverStateUpdateIfDirty();
    deliver(events::DidSendChanges{context});
    if (failure) return std::unexpected(*failure);
    return {};
}

// Serialisation -------------------------------------------------------------

StateSerialization SyncEngine::serialize() const {
    // Reads the state under one lock, so tokens and pending lists belong to the same moment.
    // Timers, counters, the quota pause and the settled fetch are not written; a new engine starts
    // without them.
    std::lock_guard lock(data_->mutex);
    const auto& d = *data_;
    json j = {{"version", 1}};
    if (d.instance) j["instance"] = *d.instance;
    if (d.environment) j["environment"] = rawValue(*d.environment);
    if (d.user) j["user"] = *d.user;
    if (d.databaseToken) j["databaseToken"] = tokenText(*d.databaseToken);
    json zones = json::array();
    for (const auto& [zone, token] : d.zoneTokens) {
        json z = zoneJSON(zone);
        z["token"] = tokenText(token);
        zones.push_back(std::move(z));
    }
    j["zoneTokens"] = std::move(zones);
    // An array in list order, because the order of pending changes has to survive a restart.
    json pending = json::array();
    for (const auto& c : d.pending) {
        json p = zoneJSON(c.recordID.zoneID);
        p["kind"] = kindText(c.kind);
        p["name"] = c.recordID.recordName;
        pending.push_back(std::move(p));
    }
    j["pendingRecordZoneChanges"] = std::move(pending);
    json database = json::array();
    for (const auto& c : d.pendingDatabase) {
        // Only the zone's names and the kind are written, which is all that restore() puts back.
        json p = zoneJSON(c.zone.zoneID);
        p["kind"] = c.kind == PendingDatabaseChange::Kind::saveZone ? "save" : "delete";
        database.push_back(std::move(p));
    }
    j["pendingDatabaseChanges"] = std::move(database);
    json unfetched = json::array();
    for (const auto& zone : d.unfetched) unfetched.push_back(zoneJSON(zone));
    j["unfetched"] = std::move(unfetched);
    StateSerialization s;
    s.json_ = j.dump();
    return s;
}

// Fills Data from saved text and skips entries it cannot read. It expects an engine that has not
// started, as it adds to the lists without clearing them and does not set dirty: the delegate
// already has this state.
bool SyncEngine::restore(const StateSerialization& serialization) {
    // Parsing without exceptions gives a discarded value for bad text, which leads to false and an
    // unchanged engine.
    auto j = json::parse(serialization.json_, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    std::lock_guard lock(data_->mutex);
    auto& d = *data_;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    d.instance = text("instance");
    d.user = text("user");
    if (auto env = text("environment")) d.environment = environmentFromRawValue(*env);
    if (auto it = j.find("databaseToken"); it != j.end()) d.databaseToken = tokenFrom(*it);
    auto array = [&](const char* key) {
        auto it = j.find(key);
        // A missing key or another type acts as an empty list, so the loops below need no checks
        // of their own.
        return it != j.end() && it->is_array() ? *it : json::array();
    };
    for (const auto& z : array("zoneTokens")) {
        auto zone = zoneFrom(z);
        auto token = z.contains("token") ? tokenFrom(z["token"]) : std::nullopt;
        if (zone && token) d.zoneTokens.insert_or_assign(*zone, *token);
    }
    for (const auto& p : array("pendingRecordZoneChanges")) {
        auto zone = zoneFrom(p);
        if (!zone || !p.contains("name") || !p["name"].is_string() || !p.contains("kind")) continue;
        auto kind = p["kind"] == "delete" ? PendingRecordZoneChange::Kind::deleteRecord
                                          : PendingRecordZoneChange::Kind::saveRecord;
        RecordID id{p["name"].get<std::string>(), *zone};
        // A second entry for the same record is ignored, which keeps the rule of one pending
        // change per record. The index is not saved and is rebuilt here along with the list.
        if (d.pendingIndex.contains(id)) continue;
        d.pending.push_back({kind, id});
        d.pendingIndex[id] = kind;
    }
    for (const auto& p : array("pendingDatabaseChanges")) {
        auto zone = zoneFrom(p);
        if (!zone || !p.contains("kind")) continue;
        auto kind = p["kind"] == "delete" ? PendingDatabaseChange::Kind::deleteZone
                                          : PendingDatabaseChange::Kind::saveZone;
        d.pendingDatabase.push_back({kind, RecordZone{*zone, std::nullopt}});
    }
    for (const auto& z : array("unfetched"))
        if (auto zone = zoneFrom(z)) d.unfetched.insert(*zone);
    return true;
}

}  // namespace platform::cloud
