// The controller's lifecycle (container, start, stop, saved state, account
// changes, upload report), its zones and queued changes, and the explicit
// fetches, sends and the periodic poll.
#include "app/sync/SyncEngineController.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/LibrarySyncStatus.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using Lite = librarykit::BTSyncStoreLite;
using Kind = SyncEngineActivity::Kind;
using ChangeKind = cloud::PendingRecordZoneChange::Kind;

namespace {

// Zone names and the server's texts: each line stays one.
void controllerLog(const std::string& line) {
    BufferedLogger::log(logValue(line));
}

std::string controllerContainerID() {
    return std::string(platform::Entitlements::programContainer);
}

}  // namespace

// Hands the object to a shared_ptr from the start: start(), sendChanges() and dropEngines() use
// weak_from_this(), which is empty for an object no shared_ptr owns.
std::shared_ptr<SyncEngineController> SyncEngineController::make(
    SyncStore& store, std::shared_ptr<SyncStagingTable> staging, Options options) {
    return std::shared_ptr<SyncEngineController>(
        new SyncEngineController(store, std::move(staging), std::move(options)));
}

std::shared_ptr<SyncEngineController> SyncEngineController::make(
    SyncStore& store, std::shared_ptr<SyncStagingTable> staging) {
    return make(store, std::move(staging), Options{});
}

// A null staging table is replaced with a fresh one, since later code uses staging_ unchecked.
// Without the entitlement the object is still built; currentContainer() then gives none and
// startEngines() ends in waitingForAccount.
SyncEngineController::SyncEngineController(SyncStore& store,
                                           std::shared_ptr<SyncStagingTable> staging,
                                           Options options)
    : store_(store),
      staging_(staging ? std::move(staging) : std::make_shared<SyncStagingTable>()),
      options_(std::move(options)),
      entitled_(options_.entitled.value_or(hasContainerEntitlement())),
      bootstrap_(options_.bootstrap ? options_.bootstrap
                                    : platform::SharedInstance<LibraryBootstrap>::pointer()),
      lastSendEventAt_(platform::Date::now()) {
    if (!entitled_)
        controllerLog("☁️ Sync: il container " + controllerContainerID() +
                      " non e' negli entitlement di questo binario — sync spenta (l'app parte "
                      "lo stesso).");
}

SyncEngineController::~SyncEngineController() {
    // Declared outside the block so that the engines are released after lock_ is let go. An engine
    // torn down under the lock could wait for a callback that wants the same lock.
    std::shared_ptr<SyncEngine> privateEngine, sharedEngine;
    {
        std::lock_guard guard(lock_);
        privateEngine = std::move(privateEngine_);
        sharedEngine = std::move(sharedEngine_);
    }
}

bool SyncEngineController::hasContainerEntitlement() {
    return platform::Entitlements::process().includesContainer(
        platform::Entitlements::programContainer);
}

// This setter and the three below share handlersLock_, which is separate from the lock_ around the
// engines. Code that uses a handler copies it out first and calls it unlocked.
void SyncEngineController::setHooks(Hooks hooks) {
    std::lock_guard guard(handlersLock_);
    hooks_ = std::move(hooks);
}

void SyncEngineController::setOnActivity(std::function<void(const SyncEngineActivity&)> callback) {
    std::lock_guard guard(handlersLock_);
    onActivity_ = std::move(callback);
}

void SyncEngineController::setCallbacks(Callbacks callbacks) {
    std::lock_guard guard(handlersLock_);
    callbacks_ = std::move(callbacks);
}

void SyncEngineController::setDownstream(std::weak_ptr<SyncDownstreamApplying> downstream) {
    std::lock_guard guard(handlersLock_);
    downstream_ = std::move(downstream);
}

void SyncEngineController::report(const Activity& activity) const {
    std::function<void(const SyncEngineActivity&)> callback;
    {
        std::lock_guard guard(handlersLock_);
        callback = onActivity_;
    }
    // The copy is called outside the lock, so a callback may itself call setOnActivity(). It also
    // means that a callback just replaced can still run once more.
    if (callback) callback(activity);
}

// The store's own environment comes first; the process's current one stands in when the store
// cannot be read.
std::string SyncEngineController::environmentName() {
    auto name = store_.perform(
        [](Lite& lite) { return std::string(Lite::rawValue(lite.environment())); });
    return name ? *name
                : std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current()));
}

// MARK: Lifecycle

std::shared_ptr<cloud::Container> SyncEngineController::currentContainer() {
    if (!entitled_) return nullptr;
    // Held while the container is made, so two callers cannot make two. A failure leaves
    // container_ null, and the next call tries again.
    std::lock_guard guard(containerLock_);
    if (!container_) {
        auto made = options_.container ? options_.container()
                                       : Container::fromSettings(controllerContainerID());
        if (made)
            container_ = *made;
        else
            logContainerProblem(made.error());
    }
    return container_;
}

// A missing container and a failed query both become couldNotDetermine, which startEngines()
// treats like any other status than available: the engines go off.
cloud::AccountStatus SyncEngineController::accountStatus() {
    const auto container = currentContainer();
    if (!container) return cloud::AccountStatus::couldNotDetermine;
    auto status = container->accountStatus();
    if (status) return *status;
    controllerLog("☁️ Sync: stato account non leggibile — " + status.error().description);
    if (status.error().code == cloud::CloudErrorCode::notAuthenticated) {
        // The account this container answered for is gone: the next start
        // reads the settings again.
        std::lock_guard guard(containerLock_);
        // Another thread may have put a new container in place during the query, so the field is
        // cleared only if it still holds the one that gave the error.
        if (container_ == container) container_.reset();
    }
    return cloud::AccountStatus::couldNotDetermine;
}

// Blocks on the account query and on flushes still under way; start() does the same work on a
// background queue. With engines already running it makes no new ones and answers idle with the
// last sync date.
SyncEngineActivity SyncEngineController::startEngines() {
    // Held for the whole run: two starts at once would otherwise both find no engine and make two
    // pairs.
    std::lock_guard starting(startLock_);
    const auto status = accountStatus();
    if (status != cloud::AccountStatus::available) {
        // An account that is no longer available also turns off running engines, with their state
        // saved. The listener then hears stopped before waitingForAccount.
        stop();
        const auto waiting = Activity::of(Kind::waitingForAccount);
        report(waiting);
        controllerLog("☁️ Sync: nessun account cloud disponibile (stato " +
                      std::to_string(static_cast<int>(status)) + ") — motore spento");
        return waiting;
    }
    bool running;
    std::optional<platform::Date> last;
    {
        std::lock_guard guard(lock_);
        running = privateEngine_ != nullptr;
        last = lastSyncDate_;
    }
    if (running) {
        report(Activity::idle(last));
        return Activity::idle(last);
    }
    // The last states of the engines a stop dropped are saved before they are read.
    std::vector<std::shared_ptr<SyncEngine>> flushing;
    {
        std::lock_guard guard(lock_);
        // Copied so that the wait below runs without lock_, which the flush tasks need to take
        // their engines off the list.
        flushing = flushing_;
    }
    for (const auto& engine : flushing) awaitFlush(*engine);
    const auto container = currentContainer();
    if (!container) return Activity::of(Kind::waitingForAccount);
    // The private and the shared database have separate change histories, so each engine resumes
    // from the state under its own key. With none stored it starts from nothing.
    SyncEngine::Configuration privateConfiguration{&container->privateCloudDatabase(),
                                                   loadEngineState(engineStateKey), this,
                                                   options_.automaticallySync};
    SyncEngine::Configuration sharedConfiguration{&container->sharedCloudDatabase(),
                                                  loadEngineState(sharedEngineStateKey), this,
                                                  options_.automaticallySync};
    {
        // Engines deliver nothing before make() returns, so both are made
        // under the lock.
        std::lock_guard guard(lock_);
        privateEngine_ = SyncEngine::make(std::move(privateConfiguration), container->clock());
        sharedEngine_ = SyncEngine::make(std::move(sharedConfiguration), container->clock());
    }
    controllerLog("☁️ Sync: motori accesi su " + container->containerIdentifier() +
                  " (privato + condiviso)");
    // Called after lock_ is released, because it reads the store and may go on to start the
    // verification.
    reportUploadState();
    {
        std::lock_guard guard(lock_);
        // Read again: the engines have been running since they were made and may have moved the
        // date.
        last = lastSyncDate_;
    }
    report(Activity::idle(last));
    return Activity::idle(last);
}

void SyncEngineController::start(std::function<void()> finished) {
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak = weak_from_this(), finished = std::move(finished)] {
            // Only a weak reference is held, so a queued start does not keep the controller alive.
            // "finished" runs even if the controller is gone or no engine came up: it says the
            // attempt is over, not that it worked.
            if (const auto self = weak.lock()) self->startEngines();
            if (finished) finished();
        });
}

void SyncEngineController::stop() { dropEngines(true); }

void SyncEngineController::awaitFlush(SyncEngine& engine) {
    // A cancelled call queued behind the flush returns once the update was
    // handed over (at once on the engine's own queue, where the flush ran inline).
    std::stop_source cancelled;
    cancelled.request_stop();
    (void)engine.fetchChanges({}, cancelled.get_token());
}

// keepState is false after an account change: the old account's state must not be written back
// into a store that is about to be emptied.
void SyncEngineController::dropEngines(bool keepState) {
    std::shared_ptr<SyncEngine> privateEngine, sharedEngine;
    {
        std::lock_guard guard(lock_);
        privateEngine = std::move(privateEngine_);
        sharedEngine = std::move(sharedEngine_);
        privateEngine_.reset();
        sharedEngine_.reset();
        // These tables describe work of the engines just dropped. A zone left in
        // zoneCreationsQueued_, for example, would keep ensureZone() from queueing its creation
        // with the next engines. The last sync date and the polls in flight are left as they are.
        conflictBases_.clear();
        savedBases_.clear();
        transientAttempts_.clear();
        proxiesOffered_.clear();
        retryNotBefore_.reset();
        zoneCreationsQueued_.clear();
    }
    // A second stop ends here, with no flush, log line or report; the tables above were cleared
    // all the same.
    if (!privateEngine) return;
    // An engine writes its state at most every 0.5 s; what it took since then
    // goes out once the engine's queue gets to it, after any call still
    // running there. The stop waits for none of it: the engine is kept until
    // its state was handed over, and the next start waits for that.
    if (keepState)
        for (const auto& engine : {privateEngine, sharedEngine})
            if (engine) {
                engine->flushState();
                {
                    std::lock_guard guard(lock_);
                    flushing_.push_back(engine);
                }
                // The task owns the engine but holds the controller weakly: the engine lives until
                // its state is out, and the controller is not kept alive for it.
                platform::DispatchQueue::global(platform::QoS::utility)
                    .async([weak = weak_from_this(), engine] {
                        awaitFlush(*engine);
                        if (const auto self = weak.lock()) {
                            std::lock_guard guard(self->lock_);
                            std::erase(self->flushing_, engine);
                        }
                    });
            }
    controllerLog("☁️ Sync: motori spenti");
    report(Activity::of(Kind::stopped));
}

std::optional<cloud::StateSerialization> SyncEngineController::loadEngineState(
    std::string_view key) {
    auto stored = store_.perform([key](Lite& lite) { return lite.metaValue(key); });
    // The outer result is a store failure, the inner one a key without a value. Both give none, as
    // does a state that cannot be decoded below, and the engine then begins from nothing.
    if (!stored || !*stored) return std::nullopt;
    std::string text((*stored)->begin(), (*stored)->end());
    auto state = cloud::StateSerialization::decode(std::move(text));
    if (!state) {
        controllerLog("☁️ Sync: stato del motore illeggibile (" + std::string(key) +
                      ") — riparto da zero: " + state.error());
        return std::nullopt;
    }
    return std::move(*state);
}

// The write is queued, not done here, so the calling engine does not wait for the store. The key
// keeps the private engine's state apart from the shared one's.
void SyncEngineController::saveEngineState(const cloud::StateSerialization& state,
                                           std::string_view key) {
    const auto json = state.toJSON();
    queueStoreWrite(EngineState{std::string(key), Lite::Bytes(json.begin(), json.end())});
}

void SyncEngineController::handleAccountChange(const cloud::events::AccountChange& change) {
    using AccountKind = cloud::events::AccountChange::Kind;
    switch (change.kind) {
        case AccountKind::signIn:
            controllerLog("☁️ Sync: accesso al cloud effettuato");
            // Signing in leaves nothing to clean up, and no engine is started here. Signing out
            // and switching accounts share the steps after the switch.
            return;
        case AccountKind::signOut:
            controllerLog("☁️ Sync: uscita dal cloud — azzero lo stato locale");
            break;
        case AccountKind::switchAccounts:
            controllerLog("☁️ Sync: account cambiato — azzero lo stato locale");
            break;
    }
    staging_->removeAll();
    {
        std::lock_guard guard(lock_);
        folderZoneNames_.clear();
        // Back to false together with the cleared table, so that the empty table is not taken for
        // the knowledge that no folder has a zone of its own.
        folderZonesKnown_ = false;
    }
    dropEngines(false);  // the owner empties the store with both states
    {
        // The next start reads the account's settings again.
        std::lock_guard guard(containerLock_);
        container_.reset();
    }
    std::function<void()> signedOut;
    {
        std::lock_guard guard(handlersLock_);
        signedOut = callbacks_.accountSignedOut;
    }
    // Told once the engines are out of their fields and the container is dropped, so a start made
    // from this callback builds on the account's current settings.
    if (signedOut) signedOut();
    report(Activity::of(Kind::waitingForAccount));
}

void SyncEngineController::reportUploadState() {
    struct UploadState {
        Lite::UploadSummary summary;
        bool verified = false;
        std::string environment;
    };
    // Summary, marker and environment are read in one perform() call so that they belong together;
    // the first failure gives up the whole report.
    auto read = store_.perform([](Lite& lite) -> Lite::Result<UploadState> {
        auto summary = lite.uploadSummary();
        if (!summary) return std::unexpected(summary.error());
        auto marker = lite.metaValue(uploadVerificationKey);
        if (!marker) return std::unexpected(marker.error());
        return UploadState{*summary, marker->has_value(),
                           std::string(Lite::rawValue(lite.environment()))};
    });
    if (!read) {
        controllerLog("☁️ Sync: stato della salita illeggibile — " + read.error().description());
        return;
    }
    const auto& s = read->summary;
    const auto& e = read->environment;
    std::string line = "☁️ Sync: ambiente " + e + " — store library.sqlite (salita dell'ambiente " +
                       e + "), " + std::to_string(s.confirmed) + " foto già confermate lassù, " +
                       std::to_string(s.pending) + " da mandare";
    if (s.unverified >= 1)
        line += ", " + std::to_string(s.unverified) + " da riverificare contro il server";
    line += " (" + std::to_string(s.total) + " nel quaderno)";
    controllerLog(std::move(line));
    // A missing marker is enough: with 0 photos unverified but no marker written, the verification
    // still starts.
    if (s.unverified > 0 || !read->verified) startVerification(e);
}

bool SyncEngineController::hasPrivateEngine() const {
    std::lock_guard guard(lock_);
    return privateEngine_ != nullptr;
}

std::shared_ptr<cloud::SyncEngine> SyncEngineController::privateEngine() const {
    std::lock_guard guard(lock_);
    return privateEngine_;
}

std::shared_ptr<cloud::SyncEngine> SyncEngineController::sharedEngine() const {
    std::lock_guard guard(lock_);
    return sharedEngine_;
}

// The result shares ownership, so a caller can go on using an engine that a stop drops meanwhile.
// The private engine comes first, and fetches, sends and polls keep that order.
std::vector<std::shared_ptr<cloud::SyncEngine>> SyncEngineController::engines() const {
    std::vector<std::shared_ptr<SyncEngine>> present;
    std::lock_guard guard(lock_);
    if (privateEngine_) present.push_back(privateEngine_);
    if (sharedEngine_) present.push_back(sharedEngine_);
    return present;
}

// Takes no lock itself: call it with lock_ held, since both fields change under it.
bool SyncEngineController::isCurrentEngine(const SyncEngine& engine) const {
    return privateEngine_.get() == &engine || sharedEngine_.get() == &engine;
}

// Turns a bare reference into an owner that outlives a stop. Null means the engine was already
// dropped, so its late calls can be told from those of a current one.
std::shared_ptr<cloud::SyncEngine> SyncEngineController::strong(SyncEngine& engine) const {
    std::lock_guard guard(lock_);
    if (privateEngine_.get() == &engine) return privateEngine_;
    if (sharedEngine_.get() == &engine) return sharedEngine_;
    return nullptr;
}

// Taken under one lock, so the values belong to the same moment. The first five are emptied by
// dropEngines(); the last two survive it.
SyncEngineController::Memo SyncEngineController::memo() const {
    std::lock_guard guard(lock_);
    return Memo{conflictBases_.size(), savedBases_.size(), transientAttempts_,
                zoneCreationsQueued_, retryNotBefore_, lastSyncDate_, pollsInFlight_.size()};
}

// MARK: Zones and pending saves

const cloud::RecordZoneID& SyncEngineController::libraryZoneID() {
    static const RecordZoneID zone{std::string(BTSchema::libraryZoneName),
                                   std::string(cloud::currentUserDefaultName)};
    return zone;
}

// A folder absent from the table counts as being in the library zone, so an unknown folder and an
// ordinary one look alike here; knowsFolderZones() tells whether the table was loaded. The owner
// is the current user either way, which leads engineFor() to the private engine.
cloud::RecordZoneID SyncEngineController::zoneID(const UUID& folderID) const {
    std::lock_guard guard(lock_);
    const auto found = folderZoneNames_.find(folderID);
    if (found == folderZoneNames_.end() || found->second == BTSchema::libraryZoneName)
        return libraryZoneID();
    return RecordZoneID{found->second, std::string(cloud::currentUserDefaultName)};
}

std::string SyncEngineController::zoneName(const UUID& folderID) const {
    return zoneID(folderID).zoneName;
}

// The library zone is kept as the absence of an entry, so moving a folder back there erases it.
// folderZonesKnown_ stays as it was, because one folder noted is not the whole table.
void SyncEngineController::noteFolderZone(std::string_view zoneName, const UUID& folderID) {
    std::lock_guard guard(lock_);
    if (zoneName == BTSchema::libraryZoneName)
        folderZoneNames_.erase(folderID);
    else
        folderZoneNames_[folderID] = std::string(zoneName);
}

void SyncEngineController::setFolderZoneNames(std::map<UUID, std::string> table) {
    // Counted before the table is moved from.
    const auto count = table.size();
    {
        std::lock_guard guard(lock_);
        folderZoneNames_ = std::move(table);
        // Set for an empty table too: knowing that no folder has its own zone is also knowledge.
        folderZonesKnown_ = true;
    }
    if (count > 0)
        controllerLog("☁️ Sync: " + std::to_string(count) + " cartelle in zone condivise");
}

bool SyncEngineController::knowsFolderZones() const {
    std::lock_guard guard(lock_);
    return folderZonesKnown_;
}

std::shared_ptr<cloud::SyncEngine> SyncEngineController::engineFor(const RecordZoneID& zone) const {
    std::lock_guard guard(lock_);
    // Zones of the current user are in the private database even when shared with others; zones of
    // another owner are reached through the shared one. Null when that engine is not running.
    return zone.ownerName == cloud::currentUserDefaultName ? privateEngine_ : sharedEngine_;
}

void SyncEngineController::ensureZone(const RecordZoneID& zone, SyncEngine& engine) {
    {
        std::lock_guard guard(lock_);
        // insert() tests and marks in one step, so two saves into a new zone queue one creation.
        // dropEngines() and withdrawQueuedChanges() take the mark off again.
        if (!zoneCreationsQueued_.insert(zone).second) return;
    }
    engine.state().add(std::vector<cloud::PendingDatabaseChange>{
        {cloud::PendingDatabaseChange::Kind::saveZone, cloud::RecordZone{zone, std::nullopt}}});
    controllerLog("☁️ Sync: zona " + zone.zoneName + " messa in coda per la creazione");
}

std::optional<Lite::Bytes> SyncEngineController::storedSystemFields(const RecordID& recordID) {
    auto stored = store_.perform([&](Lite& lite) {
        return lite.systemFields(
            Lite::RecordKey{recordID.zoneID.zoneName, recordID.zoneID.ownerName,
                            recordID.recordName});
    });
    // A store failure and a record without stored fields look the same to the caller.
    return stored ? std::move(*stored) : std::nullopt;
}

void SyncEngineController::rememberSavedBase(const RecordID& recordID) {
    // The store is read before lock_ is taken, so a slow read holds up nobody else. If there is
    // nothing stored, an older base for the record is erased below so that it cannot pass for the
    // current one.
    auto stored = storedSystemFields(recordID);
    std::lock_guard guard(lock_);
    if (stored)
        savedBases_[recordID] = std::move(*stored);
    else
        savedBases_.erase(recordID);
}

void SyncEngineController::queueSave(const RecordZoneID& zone, std::string recordName,
                                     bool rememberBase) {
    const auto engine = engineFor(zone);
    // Without a running engine the change is dropped here, not kept for later.
    if (!engine) return;
    // A record cannot be saved into a zone the server does not have, so the zone's creation is
    // queued ahead of it.
    ensureZone(zone, *engine);
    RecordID recordID{std::move(recordName), zone};
    // Noted before the change is queued: an engine that syncs automatically may start sending as
    // soon as it has it.
    if (rememberBase) rememberSavedBase(recordID);
    engine->state().add(std::vector<cloud::PendingRecordZoneChange>{
        {ChangeKind::saveRecord, std::move(recordID)}});
}

void SyncEngineController::queueFolderSave(const UUID& folderID) {
    queueSave(zoneID(folderID), BTAssetID::folderRecordName(folderID), true);
}

void SyncEngineController::queueAssetSave(const UUID& assetID, const UUID& folderID) {
    queueSave(zoneID(folderID), BTAssetID::assetRecordName(assetID), true);
}

void SyncEngineController::queueProxySave(const UUID& assetID, const UUID& folderID) {
    const auto zone = zoneID(folderID);
    // Proxies have a zone of their own, named after the folder's zone and with the same owner. The
    // same engine thus carries photo and proxy, but ensureZone() has to queue the second zone
    // separately.
    queueSave(RecordZoneID{BTSchema::proxiesZoneName(zone.zoneName), zone.ownerName},
              BTAssetID::proxyRecordName(assetID), true);
}

// The one save queued here that remembers no base; folders, photos and proxies do.
void SyncEngineController::queueHistorySave(const UUID& assetID, const UUID& folderID) {
    queueSave(zoneID(folderID), BTAssetID::historyRecordName(assetID), false);
}

void SyncEngineController::queueProxyDeletion(const UUID& assetID, const UUID& folderID) {
    const auto zone = zoneID(folderID);
    const RecordZoneID proxies{BTSchema::proxiesZoneName(zone.zoneName), zone.ownerName};
    const auto engine = engineFor(proxies);
    // Checked before the staging table is touched: with no engine no deletion is queued, and the
    // staged proxy stays.
    if (!engine) return;
    staging_->removeProxy(assetID);
    engine->state().add(std::vector<cloud::PendingRecordZoneChange>{
        {ChangeKind::deleteRecord, RecordID{BTAssetID::proxyRecordName(assetID), proxies}}});
}

// A photo goes as three records: itself, its proxy in the proxies zone and its history beside it.
// ensureZone() is not called, since a deletion gives no reason to create a zone.
void SyncEngineController::queueDelete(const UUID& assetID, const UUID& folderID) {
    const auto zone = zoneID(folderID);
    // The staged photo value is left as it is.
    if (const auto engine = engineFor(zone)) {
        engine->state().add(std::vector<cloud::PendingRecordZoneChange>{
            {ChangeKind::deleteRecord, RecordID{BTAssetID::assetRecordName(assetID), zone}}});
    }
    queueProxyDeletion(assetID, folderID);
    const auto engine = engineFor(zone);
    if (!engine) return;
    staging_->removeHistory(assetID);
    engine->state().add(std::vector<cloud::PendingRecordZoneChange>{
        {ChangeKind::deleteRecord, RecordID{BTAssetID::historyRecordName(assetID), zone}}});
}

// Counts queued deletions as well as saves, over both engines; 0 when none is running.
int SyncEngineController::pendingSaveCount() const {
    std::size_t count = 0;
    for (const auto& engine : engines()) count += engine->state().pendingRecordZoneChangeCount();
    return static_cast<int>(count);
}

void SyncEngineController::withdrawQueuedChanges(const RecordZoneID& zone) {
    for (const auto& engine : engines()) {
        // Matches are gathered first and removed in one call, so the queue is not changed while it
        // is walked.
        std::vector<cloud::PendingRecordZoneChange> withdrawn;
        for (const auto& change : engine->state().pendingRecordZoneChanges())
            if (change.recordID.zoneID == zone) withdrawn.push_back(change);
        if (withdrawn.empty()) continue;
        engine->state().remove(withdrawn);
        controllerLog("☁️ Sync: " + std::to_string(withdrawn.size()) + " modifiche in coda per " +
                      zone.zoneName + " tolte (migrazione di zona)");
    }
    std::lock_guard guard(lock_);
    // Done even if nothing was withdrawn: the next save into this zone has to queue its creation
    // again.
    zoneCreationsQueued_.erase(zone);
}

// Takes a bare name and fills in the current user as owner, so zones owned by others are not
// reached from here.
void SyncEngineController::dropPendingChanges(std::string_view zoneName) {
    withdrawQueuedChanges(
        RecordZoneID{std::string(zoneName), std::string(cloud::currentUserDefaultName)});
}

// MARK: Explicit fetches, sends and the poll

cloud::FetchChangesOptions SyncEngineController::adaptedFetchOptions(
    const cloud::FetchChangesOptions& options, SyncEngine& engine) const {
    std::function<cloud::FetchChangesOptions(const cloud::FetchChangesOptions&, SyncEngine&)> adapt;
    {
        std::lock_guard guard(handlersLock_);
        adapt = hooks_.fetchOptions;
    }
    // The hook runs on a copy and outside the lock; without one the options pass through
    // unchanged.
    return adapt ? adapt(options, engine) : options;
}

// The fetches an engine plans itself go through the same hook as fetchNow() and the poll, so the
// adaptation holds for all three.
cloud::FetchChangesOptions SyncEngineController::nextFetchChangesOptions(
    const cloud::FetchChangesContext& context, SyncEngine& engine) {
    return adaptedFetchOptions(context.options, engine);
}

// Both values come from under one lock, so the caller judges a pair that belongs together.
SyncEngineController::SendState SyncEngineController::sendState() const {
    std::lock_guard guard(lock_);
    return SendState{lastSendEventAt_, retryNotBefore_};
}

// A plan without engines means no poll this time. One with engines is already entered in
// pollsInFlight_, and runPoll() is what takes it out again, so it has to be passed on.
SyncEngineController::PollPlan SyncEngineController::planPoll() {
    PollPlan plan;
    std::lock_guard guard(lock_);
    if (!privateEngine_) return plan;
    const auto now = platform::Date::now();
    if (!pollsInFlight_.empty()) {
        platform::Date newest = pollsInFlight_.begin()->second, oldest = newest;
        for (const auto& [_, at] : pollsInFlight_) {
            newest = std::max(newest, at);
            oldest = std::min(oldest, at);
        }
        // The newest poll decides whether to wait and the oldest goes into the text. With polls
        // asked 100 s and 40 s ago, 40 is compared with pollQuietSeconds and the line says 100 s.
        if (now.secondsSince(newest) < pollQuietSeconds ||
            pollsInFlight_.size() > pollsInFlightLimit)
            return plan;
        // Said once per stall; runPoll() clears the flag when no poll is left in flight.
        if (!pollStallReported_) {
            pollStallReported_ = true;
            plan.text = "☁️ Sync: controllo periodico — il fetch chiesto " +
                        std::to_string(
                            static_cast<long long>(std::floor(now.secondsSince(oldest)))) +
                        " s fa non e' ancora tornato (il motore non l'ha fatto partire); ne "
                        "chiedo un altro";
        }
    }
    plan.engines.push_back(privateEngine_);
    if (sharedEngine_) plan.engines.push_back(sharedEngine_);
    plan.number = ++pollGeneration_;
    // Entered at planning time, under the same lock as the check above, so a second plan made
    // before this one runs already sees it.
    pollsInFlight_[plan.number] = now;
    return plan;
}

void SyncEngineController::runPoll(const PollPlan& plan) {
    if (plan.text) controllerLog(*plan.text);
    if (plan.engines.empty()) return;
    bool allSucceeded = true;
    for (const auto& engine : plan.engines) {
        // Uptime, not the date, so that a change of the system clock cannot distort the duration.
        const double started = platform::Clock::shared().uptime();
        auto fetched = engine->fetchChanges(adaptedFetchOptions({}, *engine));
        if (fetched) {
            const double took = platform::Clock::shared().uptime() - started;
            if (took >= slowPollSeconds)
                controllerLog(std::string("☁️ Sync: fetch periodico del motore ") +
                              (engine->scope() == cloud::DatabaseScope::sharedDatabase
                                   ? "condiviso"
                                   : "privato") +
                              " tornato dopo " +
                              std::to_string(static_cast<long long>(std::floor(took))) + " s");
            continue;
        }
        allSucceeded = false;
        const auto text = fetched.error().description;
        bool changed;
        {
            std::lock_guard guard(lock_);
            // A lasting failure is logged once: ten polls failing with the same text give one
            // line, and a different text gives a new one.
            changed = lastPollError_ != text;
            if (changed) lastPollError_ = text;
        }
        if (changed)
            controllerLog("☁️ Sync: controllo periodico fallito — " + text + " (riprovo da solo)");
        // After a failure the remaining engine is not asked in this round.
        break;
    }
    std::optional<std::string> recovered;
    {
        std::lock_guard guard(lock_);
        // The exchange reads and clears the error in one step, so recovery is announced once, and
        // only if a failure had been noted.
        if (allSucceeded) recovered = std::exchange(lastPollError_, std::nullopt);
        // Reached after success and failure alike; an entry left behind would make planPoll()
        // believe that the fetch is still out.
        pollsInFlight_.erase(plan.number);
        if (pollsInFlight_.empty()) pollStallReported_ = false;
    }
    if (recovered) controllerLog("☁️ Sync: controllo periodico di nuovo a posto");
}

void SyncEngineController::fetchNow() {
    const auto present = engines();
    if (present.empty()) {
        // With no engine there is nothing to fetch with, so the engines are started instead and
        // this call fetches nothing itself.
        startEngines();
        return;
    }
    for (const auto& engine : present) {
        auto fetched = engine->fetchChanges(adaptedFetchOptions({}, *engine));
        if (fetched) continue;
        controllerLog("☁️ Sync: fetch fallito — " + fetched.error().description);
        // Unlike the poll, an explicit fetch reports its failure to the listener and logs it each
        // time, repeated or not.
        report(Activity::failed(fetched.error().description));
        return;
    }
}

// Stops at the first failure, so a failed private send leaves the shared engine's changes queued
// for a later call. Without engines it does nothing.
void SyncEngineController::sendNow() {
    for (const auto& engine : engines()) {
        auto sent = engine->sendChanges({});
        if (sent) continue;
        controllerLog("☁️ Sync: invio fallito — " + sent.error().description);
        report(Activity::failed(sent.error().description));
        return;
    }
}

void SyncEngineController::sendChanges(std::function<void()> finished) {
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak = weak_from_this(), finished = std::move(finished)] {
            if (const auto self = weak.lock()) self->sendNow();
            // Runs after a failed send too, and when the controller is already gone; the outcome
            // itself reaches the listener through report().
            if (finished) finished();
        });
}

// Decimal units. Below a million the division drops the rest, so 999 bytes give "0 KB" and 999,999
// give "999 KB"; 2,340,000 give "2.3 MB".
std::string SyncEngineController::sizeText(std::uint64_t bytes) {
    if (bytes < 1'000'000) return fmt::format("{} KB", bytes / 1000);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

}  // namespace quillmarsh
