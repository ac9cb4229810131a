// The sync engine of one database: it keeps the changes waiting to go up and
// the change tokens of what came down, fetches and sends in operations that
// never overlap, and tells its delegate everything as events, all on one
// serial queue. Its State may be used from any thread, also inside delegate
// calls; fetchChanges/sendChanges block (not on the engine's queue). Every
// wait reads the clock it is made with.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/cloud/Database.hpp"

namespace platform::cloud {

class SyncEngine;

// The numbers the engine runs by.
struct SyncEngineTuning {
    std::size_t batchItems = 400;
    std::size_t batchFieldBytes = 2u << 20;
    std::uint64_t batchAssetBytes = 256ull << 20;
    double sendDebounce = 1.0;
    double retryCap = 300.0;
    double retryFloor = 2.0;
    double quotaPause = 600.0;
    double stateWindow = 0.5;
    // A polled store's change counter is read this often; a pushed notice
    // starts a fetch this long after it arrives.
    double hintPoll = 5.0;
    double hintDelay = 2.0;
};
inline constexpr SyncEngineTuning syncEngineTuning{};

struct PendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };
    Kind kind = Kind::saveRecord;
    RecordID recordID;
    bool operator==(const PendingRecordZoneChange&) const = default;
};

struct PendingDatabaseChange {
    enum class Kind { saveZone, deleteZone };
    Kind kind = Kind::saveZone;
    RecordZone zone;  // deleteZone: only its ID counts
    bool operator==(const PendingDatabaseChange&) const = default;
};

class ZoneScope {
public:
    static ZoneScope all() { return ZoneScope(Mode::all, {}); }
    static ZoneScope allExcluding(std::set<RecordZoneID> zones) {
        return ZoneScope(Mode::excluding, std::move(zones));
    }
    // An empty list covers no zone.
    static ZoneScope zoneIDs(const std::vector<RecordZoneID>& zones) {
        return ZoneScope(Mode::only, std::set<RecordZoneID>(zones.begin(), zones.end()));
    }
    bool contains(const RecordZoneID& zone) const;
    bool contains(const RecordID& record) const { return contains(record.zoneID); }
    bool contains(const PendingRecordZoneChange& c) const { return contains(c.recordID); }
    bool contains(const PendingDatabaseChange& c) const { return contains(c.zone.zoneID); }

    // What the scope is made of, for callers that narrow it further.
    enum class Mode { all, excluding, only };
    Mode mode() const { return mode_; }
    const std::set<RecordZoneID>& zones() const { return zones_; }

private:
    ZoneScope(Mode mode, std::set<RecordZoneID> zones) : mode_(mode), zones_(std::move(zones)) {}
    Mode mode_;
    std::set<RecordZoneID> zones_;
};

struct FetchChangesOptions {
    ZoneScope scope = ZoneScope::all();
    std::vector<RecordZoneID> prioritizedZoneIDs;
};
struct SendChangesOptions {
    ZoneScope scope = ZoneScope::all();
};
enum class SyncReason { scheduled, manual };
struct FetchChangesContext {
    SyncReason reason = SyncReason::manual;
    FetchChangesOptions options;
};
struct SendChangesContext {
    SyncReason reason = SyncReason::manual;
    SendChangesOptions options;
};

// Everything the engine keeps, as JSON (toJSON/fromJSON).
class StateSerialization {
public:
    std::string toJSON() const { return json_; }
    static std::optional<StateSerialization> fromJSON(std::string json);
    // The same, or what is wrong with the text.
    static std::expected<StateSerialization, std::string> decode(std::string json);

private:
    friend class SyncEngine;
    std::string json_;
};

struct RecordZoneChangeBatch {
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    bool atomicByZone = false;
    // From the front of `pending`: up to 400 items, 2 MiB of field bytes and
    // 256 MiB of assets; a record over one goes alone; a save the provider
    // answers none for is skipped. None when nothing is left.
    static std::optional<RecordZoneChangeBatch> make(
        const std::vector<PendingRecordZoneChange>& pending,
        const std::function<std::optional<Record>(const RecordID&)>& provider,
        bool atomicByZone = false);
};

namespace events {
struct AccountChange {
    enum class Kind { signIn, signOut, switchAccounts };
    Kind kind;
    std::optional<RecordID> previousUser, currentUser;
};
struct StateUpdate {
    StateSerialization stateSerialization;
};
struct WillFetchChanges {
    FetchChangesContext context;
};
struct FetchedDatabaseChanges {
    std::vector<RecordZoneID> modifications;
    std::vector<ZoneDeletion> deletions;
};
struct WillFetchRecordZoneChanges {
    RecordZoneID zoneID;
};
struct FetchedRecordZoneChanges {
    std::vector<Record> modifications;
    std::vector<RecordDeletion> deletions;
};
struct DidFetchRecordZoneChanges {
    RecordZoneID zoneID;
    std::optional<CloudError> error;
};
struct DidFetchChanges {
    FetchChangesContext context;
};
struct WillSendChanges {
    SendChangesContext context;
};
struct SentDatabaseChanges {
    std::vector<RecordZone> savedZones;
    std::vector<std::pair<RecordZone, CloudError>> failedZoneSaves;
    std::vector<RecordZoneID> deletedZoneIDs;
    std::vector<std::pair<RecordZoneID, CloudError>> failedZoneDeletes;
};
struct SentRecordZoneChanges {
    std::vector<Record> savedRecords;
    std::vector<std::pair<Record, CloudError>> failedRecordSaves;
    std::vector<RecordID> deletedRecordIDs;
    std::vector<std::pair<RecordID, CloudError>> failedRecordDeletes;
};
struct DidSendChanges {
    SendChangesContext context;
};
}  // namespace events

using SyncEvent =
    std::variant<events::AccountChange, events::StateUpdate, events::WillFetchChanges,
                 events::FetchedDatabaseChanges, events::WillFetchRecordZoneChanges,
                 events::FetchedRecordZoneChanges, events::DidFetchRecordZoneChanges,
                 events::DidFetchChanges, events::WillSendChanges, events::SentDatabaseChanges,
                 events::SentRecordZoneChanges, events::DidSendChanges>;

class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;
    virtual void handleEvent(const SyncEvent& event, SyncEngine& engine) = 0;
    virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const SendChangesContext& context, SyncEngine& engine) = 0;
    // Asked only for fetches the engine starts itself.
    virtual FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext& context,
                                                        SyncEngine&) {
        return context.options;
    }
};

// One look at whether a container's databases moved, shared by the engines
// one caller asks within one step (a poll tick): the store's polled hint
// counter read once, and the user's database tokens read together, once,
// when an engine needs them. `database` is any of the container's; its hints
// and transport serve them all. One thread.
class ChangeProbe {
public:
    ChangeProbe(Database& database, Stop stop) : database_(database), stop_(std::move(stop)) {}
    // None without a polled counter, when it cannot be read, or once the account ended.
    std::optional<std::int64_t> hintVersion();
    // The database's token now (none when the server keeps no counter for
    // it), or the read's error.
    Result<std::optional<ServerChangeToken>> databaseToken(DatabaseScope scope);

private:
    Database& database_;
    Stop stop_;
    std::optional<std::optional<std::int64_t>> version_;
    std::optional<Result<std::vector<DatabaseChangeToken>>> tokens_;
};

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
public:
    struct Configuration {
        Database* database = nullptr;
        std::optional<StateSerialization> stateSerialization;
        SyncEngineDelegate* delegate = nullptr;
        bool automaticallySync = true;
    };

    // Thread-safe; delivers nothing before its calls return.
    class State {
    public:
        std::vector<PendingRecordZoneChange> pendingRecordZoneChanges() const;
        std::vector<PendingDatabaseChange> pendingDatabaseChanges() const;
        std::vector<RecordZoneID> zoneIDsWithUnfetchedServerChanges() const;
        std::size_t pendingRecordZoneChangeCount() const;
        bool containsPendingSave(const RecordID& recordID) const;
        // A change already present does nothing; a save and a delete of one
        // record never coexist: the later replaces the earlier, at the end.
        void add(const std::vector<PendingRecordZoneChange>& changes);
        void remove(const std::vector<PendingRecordZoneChange>& changes);
        void add(const std::vector<PendingDatabaseChange>& changes);
        void remove(const std::vector<PendingDatabaseChange>& changes);

    private:
        friend class SyncEngine;
        explicit State(SyncEngine& engine) : engine_(engine) {}
        SyncEngine& engine_;
    };

    static std::shared_ptr<SyncEngine> make(Configuration configuration, const Clock& clock,
                                            DispatchQueue* queue = nullptr);
    ~SyncEngine();

    State& state() { return state_; }
    Database& database() const { return *configuration_.database; }
    DatabaseScope scope() const { return configuration_.database->databaseScope(); }

    Result<void> fetchChanges(FetchChangesOptions options = {}, Stop stop = {});
    // fetchChanges, unless `probe` shows that it would find nothing: the last
    // fetch completed, nothing waits to go up or to be fetched in the
    // options' scope, and the store's hint counter has not moved since that
    // fetch began or the database's token is still the one it ended with.
    // True when it fetched. The look waits for no operation of the engine.
    Result<bool> fetchChangesIfChanged(FetchChangesOptions options, ChangeProbe& probe,
                                       Stop stop = {});
    Result<void> sendChanges(SendChangesOptions options = {}, Stop stop = {});
    void fetchChangesAsync(FetchChangesOptions options = {});
    void sendChangesAsync(SendChangesOptions options = {});
    // Delivers a pending state update at once (on the engine's queue).
    void flushState();

private:
    SyncEngine(Configuration configuration, const Clock& clock, DispatchQueue queue);

    struct Data;
    void start();
    // Compares the signed-in account with the state's; delivers the account
    // change (emptying the state unless signing in). True when signed in.
    bool checkAccount();
    bool accountLost(const CloudError& error);
    void deliver(const SyncEvent& event);
    void deliverStateUpdateIfDirty();
    // A dirty state once the window since the last update has passed.
    void deliverStateUpdateIfWindowPassed();
    void endIfDropped();
    void markDirty(bool addedRecordChange);
    void scheduleSend(double delay);
    // The store's hints of writes: the first reading or the subscription.
    void startHints();
    void schedulePoll();
    void pollHints();
    void hintArrived();
    // A fetch the engine starts itself, with the delegate's options.
    void runScheduledFetch(const Stop& stop);
    // What hint work runs under; yieldHints() ends it for a caller's call.
    Stop hintStop();
    void yieldHints();
    void callerArrived();
    // Whether the last completed fetch saw the server as `probe` finds it now.
    bool upToDate(const ZoneScope& scope, ChangeProbe& probe, const Stop& stop);
    Result<void> runFetch(const FetchChangesContext& context, const Stop& stop);
    Result<void> runSend(const SendChangesContext& context, const Stop& stop);
    Result<void> sendDatabaseChanges(const SendChangesOptions& options, const Stop& stop);
    void adoptTokensOfEmptyZones(const std::vector<RecordZone>& zones, const Stop& stop);
    void sendBatch(const RecordZoneChangeBatch& batch, events::SentRecordZoneChanges& sent,
                   std::optional<CloudError>& whole, const Stop& stop);
    Result<void> onQueue(std::function<Result<void>(const Stop&)> operation, Stop stop);
    StateSerialization serialize() const;
    bool restore(const StateSerialization& serialization);
    void emptyState();
    bool stopped(const Stop& stop) const;

    Configuration configuration_;
    const Clock& clock_;
    DispatchQueue queue_;
    State state_{*this};
    std::unique_ptr<Data> data_;
    std::stop_source lifetime_;
};

}  // namespace platform::cloud
