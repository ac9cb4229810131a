/*
 * Runs SuiteSyncEngine against a test backend on a test clock and checks what reaches the server,
 * the client objects and the log. EngineRecorder is source, downstream and state store at once and
 * puts their calls in one ordered list, to which the fixture's note() adds the engine's callbacks;
 * EngineTranscript keeps log lines and activities. A typical test starts the engine, empties the
 * recordings, queues work, asks for a send or fetch and runs the clock until idle before it looks.
 * Faults are injected into the transport of the engine's container, while a second container of
 * the same user plays another device. Reading a recording empties it, so the order of reads
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "suite-sync-core/SuiteSyncEngine.hpp"
#include "suite-sync-core/SyncSystemFields.hpp"

namespace suitesynccore {
namespace {

namespace cloud = platform::cloud;
using cloud::CloudErrorCode;
using cloud::testing::Backend;
using cloud::testing::BackendFixture;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using cloud::testing::FaultInjectingTransport;
using cloud::testing::FaultRule;

// The default owner name makes this a zone of the user's own. The shared database test builds its
// identifier by hand because it needs another owner.
RecordZoneID engineZone(const std::string& name) {
    return RecordZoneID{name, std::string(cloud::currentUserDefaultName)};
}
RecordID engineID(const std::string& name, const std::string& zone = "Z") {
    return RecordID{name, engineZone(zone)};
}

// Every scope but the shared one reads as private. The expected strings, such as
// "records:private:a", depend on these two words.
std::string scopeName(DatabaseScope scope) {
    return scope == DatabaseScope::sharedDatabase ? "shared" : "private";
}

// Source, downstream and state store in one, recording every call in order.
// Each call also asks the engine something, so a call made under the
// engine's lock would deadlock the test.
class EngineRecorder final : public SyncRecordSource,
                             public SyncDownstreamApplying,
                             public SyncStateStore {
public:
    std::optional<std::string> recordType(const RecordID& id) override {
        // Asked before the recorder's own mutex is taken. Holding that mutex while waiting for the
        // engine's lock could deadlock with a thread that holds them the other way round.
        reenter(id);
        std::lock_guard lock(mutex);
        // `gone` holds bare record names, so a name listed there is gone in all zones.
        if (gone.contains(id.recordName)) return std::nullopt;
        return type;
    }
    SyncRecordPopulation populate(Record& record) override {
        reenter(record.recordID());
        record.set("title", "t-" + record.recordID().recordName);
        std::lock_guard lock(mutex);
        // Written after the title, so an entry named title would replace the value set above.
        for (const auto& [key, value] : extraFields) record.set(key, value);
        // The change tag shows what the engine handed over: ":based" for a record that carries the
        // server's tag, ":fresh" for one without.
        calls.push_back("populate:" + record.recordID().recordName +
                        (record.recordChangeTag() ? ":based" : ":fresh"));
        return answer;
    }
    void applyFetchedRecords(const std::vector<Record>& records, DatabaseScope scope) override {
        reenter(std::nullopt);
        std::lock_guard lock(mutex);
        std::string names;
        // Names are joined with commas in the order received, so "records:private:a,b" also pins
        // the order. An empty list still leaves an entry that ends in the colon, which the fetch
        // test looks up as "deletions:private:".
        for (const auto& r : records) names += (names.empty() ? "" : ",") + r.recordID().recordName;
        calls.push_back("records:" + scopeName(scope) + ":" + names);
    }
    void applyFetchedDeletions(const std::vector<RecordID>& ids, DatabaseScope scope) override {
        reenter(std::nullopt);
        std::lock_guard lock(mutex);
        std::string names;
        for (const auto& id : ids) names += (names.empty() ? "" : ",") + id.recordName;
        calls.push_back("deletions:" + scopeName(scope) + ":" + names);
    }
    void zoneRemoved(const RecordZoneID& zone, ZoneDeletionReason, DatabaseScope) override {
        std::lock_guard lock(mutex);
        calls.push_back("zoneRemoved:" + zone.zoneName);
    }
    SyncConflictResolution resolveConflict(const SyncSaveConflict& conflict,
                                           DatabaseScope scope) override {
        reenter(std::nullopt);
        {
            // The inner block frees the mutex before the default resolution runs. That default
            // hands the server's record to applyFetchedRecords, which locks the same mutex; a
            // std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex);
            calls.push_back(std::holds_alternative<ServerRecordChanged>(conflict)
                                ? "conflict:changed"
                                : "conflict:deleted");
            if (resolution) return *resolution;
        }
        return SyncDownstreamApplying::resolveConflict(conflict, scope);
    }
    void fetchFinished(DatabaseScope scope) override {
        reenter(std::nullopt);
        std::lock_guard lock(mutex);
        calls.push_back("finished:" + scopeName(scope));
    }
    std::optional<Bytes> loadState(const std::string& key) override {
        std::lock_guard lock(mutex);
        auto it = states.find(key);
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
    void saveState(const std::optional<Bytes>& data, const std::string& key) override {
        std::lock_guard lock(mutex);
        // An ordinary save leaves no entry in the call list, so tests that compare calls are not
        // disturbed by how often the engine saves its state. Clearing a key is recorded because
        // the sign-out test checks which keys go and in what order.
        if (data) {
            states[key] = *data;
        } else {
            states.erase(key);
            calls.push_back("clear:" + key);
        }
    }
    // Can stay empty because this class overrides both system-field operations whose defaults
    // would call it.
    void storeChangeTag(const std::optional<std::string>&, const RecordID&) override {}
    std::optional<Record> storedRecord(const RecordID& id) override {
        std::lock_guard lock(mutex);
        auto it = fields.find(id);
        if (it == fields.end()) return std::nullopt;
        // Bytes that cannot be decoded give none as well, the same answer as for a record that was
        // never stored.
        return SyncSystemFields::record(it->second);
    }
    void storeSystemFields(const Record& record) override {
        reenter(record.recordID());
        std::lock_guard lock(mutex);
        // The archive holds system fields and no user fields, so a record rebuilt from it has its
        // change tag but no title until populate() writes one.
        fields[record.recordID()] = SyncSystemFields::archive(record);
        calls.push_back("fields:" + record.recordID().recordName);
    }
    void removeSystemFields(const RecordID& id) override {
        std::lock_guard lock(mutex);
        fields.erase(id);
        calls.push_back("unfields:" + id.recordName);
    }
    // Gives the engine the list it compares with a full listing of the zone. The zone identifiers
    // are compared whole, so a zone of the same name under another owner does not match.
    std::vector<RecordID> storedRecordIDs(const RecordZoneID& zone) override {
        std::lock_guard lock(mutex);
        std::vector<RecordID> ids;
        for (const auto& [id, archive] : fields)
            if (id.zoneID == zone) ids.push_back(id);
        return ids;
    }

    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    // Empties the whole call list, not just the matching entries. Take the list once with take()
    // when more than one kind of call is to be checked.
    std::vector<std::string> taken(std::string_view prefix) {
        std::vector<std::string> out;
        for (auto& call : take())
            if (call.starts_with(prefix)) out.push_back(std::move(call));
        return out;
    }

    // Weak, so the recorder does not keep the engine alive; the test that drops the engine from a
    // callback expects it to be destroyed. It is empty until makeEngine() sets it.
    std::weak_ptr<SuiteSyncEngine> engine;
    // Guards the call list and the stored data. It is public because the fixture's note() locks it
    // to add callbacks to the same list.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::string, Bytes> states;
    std::map<RecordID, Bytes> fields;
    std::set<std::string> gone;
    std::string type = "Doc";
    std::map<std::string, cloud::FieldValue> extraFields;
    SyncRecordPopulation answer = SyncRecordPopulation::ready;
    // When empty, the conflict goes on to the default resolution of the downstream base class.
    std::optional<SyncConflictResolution> resolution;

private:
    // Takes no identifier from calls that concern several records or none. Without a live engine
    // it does nothing, so calls made while the engine is being built or destroyed pass straight
    // through.
    void reenter(const std::optional<RecordID>& id) {
        if (auto e = engine.lock()) {
            (void)e->isRunning();
            (void)e->isQuotaPaused();
            if (id) (void)e->hasPendingSave(*id);
        }
    }
};

// Keeps each log line and activity twice: in a list of its kind and in one common sequence that
// shows their relative order.
class EngineTranscript {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
        sequence_.push_back(text);
    }
    void activity(const SyncActivity& activity) {
        // index() picks the name, so the order here must be that of the alternatives in
        // SyncActivity. A new or moved alternative has to be matched here.
        static constexpr const char* names[] = {
            "sending", "idle", "failed", "stopped", "unavailable", "waitingForAccount", "fetching"};
        std::lock_guard lock(mutex_);
        activities_.push_back(activity);
        sequence_.push_back(std::string("[") + names[activity.index()] + "]");
    }
    // Lines and activities ("[stopped]") as they came.
    std::vector<std::string> sequence() {
        std::lock_guard lock(mutex_);
        return std::exchange(sequence_, {});
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }
    std::vector<SyncActivity> activities() {
        std::lock_guard lock(mutex_);
        return std::exchange(activities_, {});
    }
    // Looks in the lines passed in, not in the recorded ones, so one taken list can be asked many
    // times. It compares beginnings, which lets a test leave the variable end of a message open.
    bool has(std::vector<std::string> lines, std::string_view start) {
        return std::ranges::any_of(lines, [&](const auto& l) { return l.starts_with(start); });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<SyncActivity> activities_;
    std::vector<std::string> sequence_;
};

class SuiteSyncEngineTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // Members are built before SetUp runs, so `time` already exists when the shared clock is
        // asked for. The cast gives null if that clock is not a TestClock.
        auto clock =
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer());
        auto made = BackendFixture::make(GetParam(), clock);
        if (!made) {
            // A backend that cannot be made is skipped in one case: it is PostgreSQL, QM_TEST_PG
            // is not set, and CI is not exactly "true". With CI=true, with QM_TEST_PG set, or for
            // SQLite, the same error fails the test.
            const char* ci = std::getenv("CI");
            if (GetParam() == Backend::postgresql && std::getenv("QM_TEST_PG") == nullptr &&
                !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        // The engine's test records are of types of their own, which only the
        // administrator adds.
        ASSERT_TRUE(cloud::server::admin::installSchema(
            fixture->store(),
            R"({"version":1,"types":{"Doc":{"fields":{}},"Note":{"fields":{}}}})"));
        openDevice(cloud::Environment::development);
        // Opened without the injecting transport, so faults meant for the engine do not touch what
        // the other device writes or reads.
        other = fixture->container("alice");
    }
    void TearDown() override {
        // Drops the fixture's hold on the engine first, then lets a second pass so that delayed
        // work can run out while the container, the injector and the recorder still exist.
        engine.reset();
        time.advanceAndRun(1.0);
    }

    void openDevice(cloud::Environment environment) {
        // Each call wraps the new container's transport in a new injector. Rules added to an
        // earlier injector do not apply to it, so add rules after opening the device.
        container = fixture->container("alice", environment, [this](auto inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
    }

    // The gate configuration lets Doc lose fields and defines no groups, so a refused field of any
    // other type is a failure for good. `automatic` is off by default: queued changes then wait
    // for sendNow(), which lets a test look at the queue in between.
    SuiteSyncConfiguration configuration(bool automatic = false) {
        return SuiteSyncConfiguration(
            BackendFixture::containerIdentifier, SyncFetchScope::allZones(), {}, {}, false,
            "engineState", "sharedEngineState", automatic, SyncEntitlementCheck::automatic,
            SchemaFieldGateConfiguration{{"Doc"}, {}}, "☁️ Test",
            [this](const std::string& line) { transcript.line(line); });
    }

    // Wires an engine to the recorder and transcript without starting it. A test that has to
    // change the configuration or set a hook calls this itself, and startEngine() then uses the
    // engine it finds.
    void makeEngine(SuiteSyncConfiguration config) {
        SuiteSyncServices services;
        services.openContainer =
            [this](const std::string&) -> cloud::Result<std::shared_ptr<cloud::Container>> {
            // The hook is moved out before it is called, so it runs for one opening and later
            // starts are not affected.
            if (whileOpening) std::exchange(whileOpening, nullptr)();
            // Resetting `container` is how a test plays a device without an account.
            if (!container) return cloud::fail(CloudErrorCode::notAuthenticated);
            // Gives away the fixture's own pointer, which leaves `container` empty. Another
            // opening would then fail with notAuthenticated.
            if (handOverContainer) return std::exchange(container, nullptr);
            return container;
        };
        // Passed by address, so the table has to outlive the engine. A test changes it by
        // assigning to the member before it calls makeEngine().
        services.entitlements = &entitlements;
        // The same recorder is passed three times, once for each of its roles, which is what puts
        // all their calls in one order.
        engine = SuiteSyncEngine::make(std::move(config), recorder, recorder, recorder, services);
        recorder->engine = engine;
        // The callbacks capture the fixture and reach the engine through the recorder's weak
        // pointer. Capturing the shared pointer would make the engine own itself and keep it from
        // being destroyed.
        engine->onActivityChanged = [this](const SyncActivity& a) {
            if (auto e = recorder->engine.lock()) (void)e->isQuotaPaused();
            transcript.activity(a);
        };
        engine->onSaved = [this](const Record& r) { note("saved:" + r.recordID().recordName); };
        // The error's number is part of the entry, so an expected text such as "saveFailed:p:10"
        // pins the code as well as the record.
        engine->onSaveFailed = [this](const RecordID& id, const CloudError& e) {
            note("saveFailed:" + id.recordName + ":" + std::to_string(e.number()));
        };
        engine->onDeleted = [this](const RecordID& id) { note("deleted:" + id.recordName); };
        engine->onDeleteFailed = [this](const RecordID& id, const CloudError&) {
            note("deleteFailed:" + id.recordName);
        };
        engine->onPayloadMissing = [this](const RecordID& id) { note("missing:" + id.recordName); };
        engine->onFieldsStripped = [this](const RecordID& id, const std::vector<std::string>& f) {
            std::string names;
            for (const auto& n : f) names += (names.empty() ? "" : ",") + n;
            note("stripped:" + id.recordName + ":" + names);
        };
        engine->onAccountSignedOut = [this] { note("signedOut"); };
        engine->onQuotaExceeded = [this](const RecordID& id) { note("quota:" + id.recordName); };
    }
    // Every callback also asks the engine something: a callback made under
    // the engine's lock would deadlock here.
    void note(const std::string& text) {
        // The engine is asked before the recorder's mutex is taken, in the same order as in the
        // recorder's own methods.
        if (auto e = recorder->engine.lock()) {
            (void)e->isRunning();
            (void)e->pendingRecordZoneChangeCount();
        }
        std::lock_guard lock(recorder->mutex);
        recorder->calls.push_back(text);
    }
    void startEngine(bool automatic = false) {
        // The flag counts just when no engine exists yet; an engine made earlier keeps its
        // configuration. This also lets a test call startEngine() again to restart a stopped
        // engine.
        if (!engine) makeEngine(configuration(automatic));
        // Comes before the fetch request, since a request made on a stopped engine is forgotten.
        engine->start();
        // The client's launch fetch.
        engine->requestFetch();
        time.runUntilIdle();
    }
    // Saves records on the server from another device of the same user.
    void saveOnServer(const std::vector<std::string>& names, const std::string& zone = "Z") {
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {cloud::RecordZone{engineZone(zone), std::nullopt}};
        // Records need their zone first. Tests call this repeatedly for one zone, so saving a zone
        // that exists must succeed too.
        ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(zones));
        for (const auto& name : names) {
            Record record("Doc", engineID(name, zone));
            record.set("title", std::string("server-" + name));
            ASSERT_TRUE(other->privateCloudDatabase().saveRecord(record));
        }
    }
    // Looks through the other device, so the answer shows what is on the server and not what the
    // engine believes. The record is sought in zone Z, and any failed fetch reads as none.
    std::optional<Record> onServer(const std::string& name) {
        auto fetched = other->privateCloudDatabase().fetchRecord(engineID(name));
        if (!fetched) return std::nullopt;
        return *fetched;
    }
    // Counts entries equal to the whole text, unlike has() and taken(), which compare beginnings.
    static std::size_t count(const std::vector<std::string>& calls, const std::string& call) {
        return static_cast<std::size_t>(std::ranges::count(calls, call));
    }

    // Declared first and so destroyed last: members go in reverse order, and those below are
    // destroyed while the test time is still in place.
    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<FaultInjectingTransport> injector;
    std::shared_ptr<cloud::Container> container, other;
    // Names the container as entitled and sets get-task-allow, from which the engine infers the
    // Development environment it prints when it starts.
    platform::Entitlements entitlements{platform::Entitlements::Table{
        {std::string(platform::Entitlements::containerIdentifiersKey),
         std::vector<std::string>{BackendFixture::containerIdentifier}},
        {std::string(platform::Entitlements::getTaskAllowKey), true}}};
    std::shared_ptr<EngineRecorder> recorder = std::make_shared<EngineRecorder>();
    EngineTranscript transcript;
    std::shared_ptr<SuiteSyncEngine> engine;
    // The engine alone holds the container it opens.
    bool handOverContainer = false;
    // Runs once in the next start, while it opens the container.
    std::function<void()> whileOpening;
};

TEST_P(SuiteSyncEngineTest, StartsOnceStopsOnceAndOverlappingStartsTakeTurns) {
    makeEngine(configuration());
    // Both threads call start() on the same engine. One of them does the work and the other finds
    // it done, hence the single "engine on" line further down.
    std::thread first([&] { engine->start(); });
    std::thread second([&] { engine->start(); });
    first.join();
    second.join();
    time.runUntilIdle();
    auto lines = transcript.lines();
    EXPECT_EQ(std::ranges::count_if(
                  lines, [](auto& l) { return l.starts_with("☁️ Test: engine on"); }),
              1);
    EXPECT_TRUE(transcript.has(
        lines, "☁️ Test: engine on " + BackendFixture::containerIdentifier +
                   " (private) — iCloud Development (inferred from get-task-allow)"));
    // The fresh state signs in, which fetches.
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: signed in to iCloud"));
    EXPECT_TRUE(
        transcript.has(lines, "☁️ Test: fetch reached the server — 0 records changed"));
    auto activities = transcript.activities();
    ASSERT_FALSE(activities.empty());
    // The system engine may begin its first fetch before start() reports.
    EXPECT_NE(std::ranges::find(activities, SyncActivity(activity::Idle{})), activities.end());
    // Idle carries the time of the last successful fetch. The test clock has not moved, so that
    // time equals now.
    EXPECT_EQ(activities.back(), SyncActivity(activity::Idle{time.clock().now()}));

    // Starting a running engine changes nothing: it returns the current activity and reports it
    // once more, but logs no line.
    EXPECT_EQ(engine->start(), SyncActivity(activity::Idle{time.clock().now()}));
    EXPECT_TRUE(transcript.lines().empty());
    EXPECT_EQ(transcript.activities(),
              (std::vector<SyncActivity>{activity::Idle{time.clock().now()}}));

    engine->stop();
    EXPECT_EQ(transcript.lines(), (std::vector<std::string>{"☁️ Test: engine off"}));
    EXPECT_EQ(transcript.activities(), (std::vector<SyncActivity>{activity::Stopped{}}));
    // A second stop is silent in both recordings.
    engine->stop();
    EXPECT_TRUE(transcript.lines().empty());
    EXPECT_TRUE(transcript.activities().empty());
    // A request on a stopped engine is forgotten; queued changes are dropped.
    engine->requestFetch();
    engine->enqueueSave(engineID("a"));
    EXPECT_FALSE(engine->hasPendingSave(engineID("a")));
}

TEST_P(SuiteSyncEngineTest, AStopWhileTheEngineStartsFindsNothingRunningAndTheStartGoesOn) {
    makeEngine(configuration());
    // Runs inside start(), while the container is being opened and before the engine counts as
    // running, so this stop has nothing to end.
    whileOpening = [&] { engine->stop(); };
    // Idle without a time: no fetch has succeeded yet.
    EXPECT_EQ(engine->start(), SyncActivity(activity::Idle{}));
    EXPECT_TRUE(engine->isRunning());
    const auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: engine on "));
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: engine off"));
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: engine stays off"));
}

TEST_P(SuiteSyncEngineTest, AStartThatFindsNoAccountStopsARunningEngineFirst) {
    startEngine();
    transcript.lines();
    transcript.activities();
    // All three recordings are emptied, because taking the lines and the activities leaves the
    // common sequence full.
    transcript.sequence();
    // Ends the account on the container the engine already uses. The engine is not told; the start
    // below finds out when it asks for the account status.
    container->accountEnded();
    engine->start();
    time.runUntilIdle();
    // An ended account answers "no account": the engine stops, the wait is
    // reported, then the status is logged.
    EXPECT_EQ(transcript.sequence(),
              (std::vector<std::string>{
                  "☁️ Test: engine off", "[stopped]", "[waitingForAccount]",
                  "☁️ Test: no iCloud account available (status 3) — engine off"}));
    // The next start opens a container afresh.
    openDevice(cloud::Environment::development);
    // The device was opened again above because the old container's account has ended, and the
    // opening function would have handed that one out.
    engine->start();
    EXPECT_TRUE(engine->isRunning());
}

TEST_P(SuiteSyncEngineTest, WithoutEntitlementOrAccountTheEngineStaysOff) {
    entitlements = platform::Entitlements(platform::Entitlements::Table{});
    makeEngine(configuration());
    // The entitlement is checked while the engine is made, so the engine has no container and has
    // logged its reason before any start.
    EXPECT_FALSE(engine->hasContainer());
    EXPECT_TRUE(transcript.lines().front().starts_with(
        "☁️ Test: container " + BackendFixture::containerIdentifier +
        " is not in this binary's entitlements — sync off (the app runs anyway)."));
    EXPECT_EQ(engine->start(), SyncActivity(activity::Unavailable{}));
    EXPECT_EQ(transcript.activities(), (std::vector<SyncActivity>{activity::Unavailable{}}));
    EXPECT_FALSE(engine->isRunning());

    // Entitled, but no account to open.
    auto config = configuration();
    // The table is still empty. This setting passes over it, so the start gets as far as opening
    // the container.
    config.entitlementCheck = SyncEntitlementCheck::assumePresent;
    makeEngine(std::move(config));
    container.reset();
    // Opening fails with notAuthenticated, which the engine reports as waiting for an account and
    // not as an error. It logs two lines: that the status could not be read, and that no account
    // is available.
    EXPECT_EQ(engine->start(), SyncActivity(activity::WaitingForAccount{}));
    auto lines = transcript.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("☁️ Test: account status unreadable — "));
    EXPECT_EQ(lines[1], "☁️ Test: no iCloud account available (status 0) — engine off");
    EXPECT_EQ(transcript.activities(), (std::vector<SyncActivity>{activity::WaitingForAccount{}}));
    // fetchChanges starts first; still off, it counts as done.
    engine->fetchChanges();
    EXPECT_FALSE(engine->isRunning());
}

TEST_P(SuiteSyncEngineTest, SendsQueuedSavesAndDeletionsAndKeepsTheirSystemFields) {
    startEngine();
    recorder->take();
    transcript.lines();
    engine->enqueueSaves({engineID("a"), engineID("b")});
    engine->enqueueSave(engineID("c"));
    // Three saves in the same zone give one line, since the zone is queued for creation with the
    // first of them.
    EXPECT_EQ(transcript.lines(),
              (std::vector<std::string>{"☁️ Test: zone Z queued for creation"}));
    EXPECT_TRUE(engine->hasPendingSave(engineID("a")));
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 3u);
    // Withdrawn before anything is sent, so c never goes up: the batch below counts two records
    // and the server has no c.
    engine->withdrawSaves({engineID("c")});
    EXPECT_FALSE(engine->hasPendingSave(engineID("c")));
    engine->sendNow();
    time.runUntilIdle();
    auto calls = recorder->take();
    // Nothing was stored for this record, so the source gets one without a change tag. After the
    // save its system fields are stored, and they make the second save of a ":based" one.
    EXPECT_EQ(count(calls, "populate:a:fresh"), 1u);
    EXPECT_EQ(count(calls, "saved:a"), 1u);
    EXPECT_EQ(count(calls, "saved:b"), 1u);
    EXPECT_EQ(count(calls, "fields:a"), 1u);
    auto server = onServer("a");
    ASSERT_TRUE(server);
    EXPECT_EQ(*server->get<std::string>("title"), "t-a");
    EXPECT_FALSE(onServer("c"));
    auto activities = transcript.activities();
    EXPECT_NE(std::ranges::find(activities, SyncActivity(activity::Sending{2})), activities.end());

    // The next save builds on the stored system fields; a deletion goes up as one.
    engine->enqueueSave(engineID("a"));
    engine->enqueueDelete(engineID("b"));
    EXPECT_FALSE(engine->hasPendingSave(engineID("b")));
    engine->sendNow();
    time.runUntilIdle();
    calls = recorder->take();
    EXPECT_EQ(count(calls, "populate:a:based"), 1u);
    EXPECT_EQ(count(calls, "deleted:b"), 1u);
    EXPECT_EQ(count(calls, "unfields:b"), 1u);
    EXPECT_FALSE(onServer("b"));
    // The zone is created once per run.
    EXPECT_TRUE(transcript.lines().empty());
}

TEST_P(SuiteSyncEngineTest, TheSourcesAnswersDecideWhatGoesUp) {
    startEngine();
    recorder->take();
    // g and m are refused at different steps. For g recordType() gives none, so populate() is not
    // asked and no callback comes; m is populated and answers payloadMissing, which is reported.
    recorder->gone = {"g"};
    engine->enqueueSaves({engineID("g"), engineID("m")});
    recorder->answer = SyncRecordPopulation::payloadMissing;
    engine->sendNow();
    time.runUntilIdle();
    auto calls = recorder->take();
    EXPECT_EQ(count(calls, "missing:m"), 1u);
    EXPECT_EQ(count(calls, "missing:g"), 0u);
    // Both saves left the queue. Neither is kept for another attempt.
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 0u);
    recorder->answer = SyncRecordPopulation::nothingToSend;
    engine->enqueueSave(engineID("n"));
    engine->sendNow();
    time.runUntilIdle();
    EXPECT_EQ(count(recorder->take(), "missing:n"), 0u);
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 0u);
    EXPECT_FALSE(onServer("m"));

    // A stored record of another type is ignored: a fresh record goes up.
    recorder->answer = SyncRecordPopulation::ready;
    Record stranger("Other", engineID("s"));
    platform::cloud::SystemFields system;
    // A tag makes the stored record recognizable: had the engine built on it, populate() would
    // record ":based" instead of ":fresh".
    system.recordChangeTag = "old";
    stranger.setSystemFields(system);
    recorder->fields[stranger.recordID()] = SyncSystemFields::archive(stranger);
    engine->enqueueSave(engineID("s"));
    engine->sendNow();
    time.runUntilIdle();
    calls = recorder->take();
    EXPECT_EQ(count(calls, "populate:s:fresh"), 1u);
    EXPECT_EQ(count(calls, "saved:s"), 1u);
}

TEST_P(SuiteSyncEngineTest, AChangedServerRecordBecomesTheBaseOfTheRetryOrIsDropped) {
    saveOnServer({"a", "b"});
    startEngine();
    recorder->take();
    // Our store forgets what it fetched, so the saves go up as new records.
    recorder->fields.clear();
    // The server already has a, and without a stored change tag the save goes up as a new record,
    // so the server answers that the record has changed.
    engine->enqueueSave(engineID("a"));
    engine->sendNow();
    time.runUntilIdle();
    auto calls = recorder->take();
    // Stored, then decided (the default hands the server's record on), then retried.
    auto at = [&](const std::string& c) { return std::ranges::find(calls, c) - calls.begin(); };
    // A call that is not in the list gets the position calls.size(), so a missing fields:a cannot
    // pass this check.
    ASSERT_LT(at("fields:a"), at("conflict:changed"));
    EXPECT_LT(at("conflict:changed"), at("records:private:a"));
    // The save waits for the next sendNow(), because automatic sending is off in this test.
    EXPECT_TRUE(engine->hasPendingSave(engineID("a")));
    engine->sendNow();
    time.runUntilIdle();
    calls = recorder->take();
    // The conflict stored the system fields of the server's record. The retry builds on them and
    // is accepted, so the local title replaces the server's.
    EXPECT_EQ(count(calls, "populate:a:based"), 1u);
    EXPECT_EQ(count(calls, "saved:a"), 1u);
    EXPECT_EQ(*onServer("a")->get<std::string>("title"), "t-a");

    // b also lost its stored fields above and meets the same conflict, but this answer gives up
    // the local save and the server's title stays.
    recorder->resolution = SyncConflictResolution::drop;
    engine->enqueueSave(engineID("b"));
    engine->sendNow();
    time.runUntilIdle();
    calls = recorder->take();
    EXPECT_EQ(count(calls, "conflict:changed"), 1u);
    EXPECT_FALSE(engine->hasPendingSave(engineID("b")));
    EXPECT_EQ(*onServer("b")->get<std::string>("title"), "server-b");
}

TEST_P(SuiteSyncEngineTest, RefusedSavesAndDeletionsAreHandledByTheirCode) {
    startEngine();
    saveOnServer({"x"});
    recorder->take();
    transcript.lines();
    // Queues a fault for the items of a send whose names begin with the prefix. The record names
    // are single letters that differ, so each rule meets one record and one send can carry all six
    // outcomes.
    auto failNext = [&](const std::string& prefix, CloudErrorCode code) {
        FaultRule rule;
        rule.kind = CallKind::modifyRecords;
        rule.recordNamePrefix = prefix;
        rule.action = FaultAction(FaultAction::Kind::failItems, code);
        injector->add(rule);
    };
    failNext("t", CloudErrorCode::networkFailure);
    failNext("u", CloudErrorCode::unknownItem);
    failNext("z", CloudErrorCode::zoneNotFound);
    failNext("p", CloudErrorCode::permissionFailure);
    failNext("d", CloudErrorCode::unknownItem);
    failNext("q", CloudErrorCode::quotaExceeded);
    engine->enqueueSaves({engineID("t"), engineID("u"), engineID("z"), engineID("p")});
    engine->enqueueDeletes({engineID("d"), engineID("q")});
    engine->sendNow();
    time.runUntilIdle();
    auto calls = recorder->take();
    auto lines = transcript.lines();
    // Transient: left pending, nothing said.
    EXPECT_TRUE(engine->hasPendingSave(engineID("t")));
    EXPECT_EQ(count(calls, "saveFailed:t:4"), 0u);
    // Gone on the server: fields forgotten, the downstream asked, retried.
    EXPECT_EQ(count(calls, "unfields:u"), 1u);
    EXPECT_EQ(count(calls, "conflict:deleted"), 1u);
    EXPECT_TRUE(engine->hasPendingSave(engineID("u")));
    // A missing zone is queued again, even though this run queued it before.
    EXPECT_TRUE(
        transcript.has(lines, "☁️ Test: zone Z missing — creating it again and retrying"));
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: zone Z queued for creation"));
    EXPECT_TRUE(engine->hasPendingSave(engineID("z")));
    // Any other code: failed for good.
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: save failed (p) — "));
    // The number at the end is the one the injected permissionFailure reports.
    EXPECT_EQ(count(calls, "saveFailed:p:10"), 1u);
    EXPECT_FALSE(engine->hasPendingSave(engineID("p")));
    // A deletion the server does not know counts as done; a quota refusal
    // of a deletion is an ordinary failure and pauses nothing.
    EXPECT_EQ(count(calls, "deleted:d"), 1u);
    EXPECT_EQ(count(calls, "deleteFailed:q"), 1u);
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: deletion failed (q) — "));
    EXPECT_FALSE(engine->isQuotaPaused());

    // The retries go through.
    engine->sendNow();
    time.runUntilIdle();
    calls = recorder->take();
    for (const auto* name : {"saved:t", "saved:u", "saved:z"})
        EXPECT_EQ(count(calls, name), 1u) << name;
}

// A send that throws is logged and reported as failed; one that throws after
// the run ended (a stop, an account change) reports nothing more, so the
// state the end reported stays.
TEST_P(SuiteSyncEngineTest, AFailedSendIsReportedUnlessItsRunEndedMeanwhile) {
    for (const bool stopDuring : {false, true}) {
        // The second pass finds the engine of the first one, stopped, and starts it again.
        startEngine();
        recorder->take();
        transcript.lines();
        transcript.activities();
        FaultRule during;
        during.kind = CallKind::modifyRecords;
        during.action = FaultAction(FaultAction::Kind::run);
        // Runs while the send is under way. In the second pass it ends the run there, before the
        // error comes back; in the first pass it does nothing, so the two passes differ in nothing
        // else.
        during.action.hook = [this, stopDuring] {
            if (stopDuring) engine->stop();
        };
        // Added before the failing rule, so the hook has run by the time the call fails.
        injector->add(during);
        FaultRule fail;
        fail.kind = CallKind::modifyRecords;
        fail.action = FaultAction(FaultAction::Kind::failCall, CloudErrorCode::permissionFailure);
        injector->add(fail);
        engine->enqueueSave(engineID("f"));
        engine->sendNow();
        time.runUntilIdle();
        const auto lines = transcript.lines();
        EXPECT_EQ(transcript.has(lines, "☁️ Test: send failed — "), !stopDuring)
            << stopDuring;
        const auto activities = transcript.activities();
        ASSERT_FALSE(activities.empty()) << stopDuring;
        // After a stop the last activity has to remain Stopped. A Failed arriving late would show
        // the client an error for a run it ended itself.
        if (stopDuring)
            EXPECT_EQ(activities.back(), SyncActivity(activity::Stopped{}));
        else
            EXPECT_TRUE(std::holds_alternative<activity::Failed>(activities.back()));
        injector->clear();
        // Brings both passes to the same stopped state; it does nothing when the hook has stopped
        // the engine already.
        engine->stop();
    }
}

TEST_P(SuiteSyncEngineTest, AFullStoragePausesSavesUntilTheClientRetries) {
    startEngine();
    recorder->take();
    transcript.lines();
    transcript.activities();
    FaultRule rule;
    rule.kind = CallKind::modifyRecords;
    // Only a is refused for lack of storage, yet the pause holds for all saves, including those
    // queued afterwards.
    rule.recordNamePrefix = "a";
    rule.action = FaultAction(FaultAction::Kind::failItems, CloudErrorCode::quotaExceeded);
    injector->add(rule);
    engine->enqueueSaves({engineID("a"), engineID("b")});
    engine->sendNow();
    time.runUntilIdle();
    EXPECT_TRUE(engine->isQuotaPaused());
    EXPECT_TRUE(transcript.has(
        transcript.lines(),
        "☁️ Test: iCloud storage full — sending paused until the app asks to retry"));
    auto activities = transcript.activities();
    EXPECT_NE(std::ranges::find(activities, SyncActivity(activity::Failed{"iCloud storage full"})),
              activities.end());
    EXPECT_EQ(count(recorder->take(), "quota:a"), 1u);
    // Held saves: pending for the client, nothing queued, no zone creation.
    engine->enqueueSave(engineID("c", "Other"));
    EXPECT_TRUE(engine->hasPendingSave(engineID("a")));
    EXPECT_TRUE(engine->hasPendingSave(engineID("c", "Other")));
    // Held saves are kept apart from the queue, so hasPendingSave() is true for a and c while this
    // count is zero.
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 0u);
    EXPECT_TRUE(transcript.lines().empty());
    // A deletion replaces a held save and goes at once.
    engine->enqueueDelete(engineID("b"));
    EXPECT_FALSE(engine->hasPendingSave(engineID("b")));
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 1u);

    engine->retrySending();
    auto lines = transcript.lines();
    // The two are a and c; b is no longer among them because its deletion took its place.
    EXPECT_EQ(lines.front(), "☁️ Test: sending resumed (2 held saves queued again)");
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: zone Other queued for creation"));
    EXPECT_FALSE(engine->isQuotaPaused());
    engine->sendNow();
    time.runUntilIdle();
    auto calls = recorder->take();
    EXPECT_EQ(count(calls, "saved:a"), 1u);
    EXPECT_EQ(count(calls, "saved:c"), 1u);
    // Nothing is paused or held any more, so asking again logs nothing.
    engine->retrySending();
    EXPECT_TRUE(transcript.lines().empty());
}

TEST_P(SuiteSyncEngineTest, FieldsTheProductionSchemaRefusesAreStrippedAndSentAgain) {
    // Doc.title exists in Production; Doc.mood only in Development.
    saveOnServer({"seed"});
    // Must follow the save above: writing the seed record adds title to the Development schema,
    // and deploying copies that to Production. The field mood appears later and so is not there.
    ASSERT_TRUE(cloud::server::admin::deploySchema(fixture->store()));
    // Replaces the container from SetUp, which was opened for Development, before the engine opens
    // one.
    openDevice(cloud::Environment::production);
    startEngine();
    recorder->take();
    transcript.lines();
    recorder->extraFields = {{"mood", std::string("calm")}};
    engine->enqueueSave(engineID("a"));
    engine->sendNow();
    time.runUntilIdle();
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(
        lines,
        "☁️ Test: the Production schema does not have field «mood» of record Doc yet — "));
    // The refusal closes the field and keeps the save pending. The second send populates the
    // record without mood and gets it through.
    EXPECT_TRUE(engine->hasPendingSave(engineID("a")));
    engine->sendNow();
    time.runUntilIdle();
    auto calls = recorder->take();
    EXPECT_EQ(count(calls, "stripped:a:mood"), 1u);
    EXPECT_EQ(count(calls, "saved:a"), 1u);

    // A type that may not lose fields fails for good; so does an error that
    // names only fields already closed.
    recorder->type = "Note";
    // Note is not among the strippable types, so its refused field is not removed and the save
    // fails for good.
    recorder->extraFields = {{"mood2", std::string("x")}};
    engine->enqueueSave(engineID("n"));
    engine->sendNow();
    time.runUntilIdle();
    EXPECT_EQ(count(recorder->take(), "saveFailed:n:12"), 1u);
    EXPECT_TRUE(transcript.has(transcript.lines(),
                               "☁️ Test: save failed (n) — Cannot create or modify field"));

    // A restart opens every field again.
    engine->stop();
    engine->start();
    // Closed fields are kept for one run, so a schema deployed in the meantime is tried again
    // after a restart.
    EXPECT_TRUE(engine->schemaGate().hasNoClosedFields());
}

TEST_P(SuiteSyncEngineTest, ExplicitFetchesApplyChangesAndKeepTheirOwnTokens) {
    saveOnServer({"a", "b"});
    startEngine();
    auto calls = recorder->take();
    // Private scope: the store gets the fields before the downstream the records.
    auto at = [&](const std::string& c) { return std::ranges::find(calls, c) - calls.begin(); };
    // Makes sure the call is in the list at all. A missing one gets the position calls.size().
    ASSERT_LT(at("fields:b"), static_cast<long>(calls.size()));
    EXPECT_LT(at("fields:b"), at("records:private:a,b"));
    EXPECT_LT(at("records:private:a,b"), at("deletions:private:"));
    EXPECT_GE(count(calls, "finished:private"), 1u);
    EXPECT_TRUE(recorder->states.contains("engineState.explicitFetch"));
    EXPECT_TRUE(recorder->states.contains("engineState"));
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(
        lines, "☁️ Test: fetch reached the server — 2 records changed, 0 deleted (1 zones)"));

    // Only what changed since: one deletion in Z, nothing in a new quiet zone.
    ASSERT_TRUE(other->privateCloudDatabase().deleteRecord(engineID("a")));
    engine->fetchChanges();
    time.runUntilIdle();
    calls = recorder->take();
    // At least once, not exactly: the system engine's fetch and the explicit fetch keep tokens of
    // their own, and both may deliver the same change.
    EXPECT_GE(count(calls, "deletions:private:a"), 1u);
    EXPECT_EQ(count(calls, "records:private:b"), 0u);

    // An expired zone token: that zone again from the beginning, in the same fetch.
    saveOnServer({"c"});
    FaultRule expire;
    expire.kind = CallKind::recordZoneChanges;
    expire.nth = 2;  // the system engine's own fetch first
    expire.action = FaultAction(FaultAction::Kind::expireToken);
    injector->add(expire);
    engine->requestFetch();
    time.runUntilIdle();
    lines = transcript.lines();
    // Two records, b and c, show that the zone was read from the beginning. With a valid token
    // only c would have been new.
    EXPECT_TRUE(transcript.has(
        lines, "☁️ Test: fetch reached the server — 2 records changed, 0 deleted (1 zones)"))
        << (lines.empty() ? "" : lines.back());

    // An expired database token: the changed zones again from the beginning.
    injector->clear();
    FaultRule expireDatabase;
    expireDatabase.kind = CallKind::fetchDatabaseChanges;
    expireDatabase.nth = 2;
    expireDatabase.action = FaultAction(FaultAction::Kind::expireToken);
    injector->add(expireDatabase);
    engine->fetchChanges();
    time.runUntilIdle();
    // b and c arrive in one call although c is the newer one, again because the zone was read from
    // its beginning.
    EXPECT_GE(count(recorder->take(), "records:private:b,c"), 1u);

    // A failed explicit fetch keeps the fetch wanted; the launch tick retries it.
    engine->stop();
    FaultRule fail;
    fail.kind = CallKind::fetchDatabaseChanges;
    fail.nth = 2;  // the system engine's own fetch first
    fail.action = FaultAction(FaultAction::Kind::failCall, CloudErrorCode::serviceUnavailable);
    injector->clear();
    injector->add(fail);
    // Starts the stopped engine again, so the injected failure meets the launch fetch of a new
    // run.
    startEngine();
    lines = transcript.lines();
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: fetch failed — "));
    // The retry is not immediate; it waits for a tick of the clock. The failing rule is used up,
    // so this attempt succeeds, and the later ticks find nothing left to retry.
    time.advanceAndRun(2.0);
    lines = transcript.lines();
    EXPECT_TRUE(
        transcript.has(lines, "☁️ Test: launch fetch has not succeeded yet — retrying"));
    time.advanceAndRun(4.0);
    EXPECT_FALSE(transcript.has(transcript.lines(), "☁️ Test: launch fetch"));
}

TEST_P(SuiteSyncEngineTest, AZoneFetchedWithoutATokenPassesOnWhatItsListingLacks) {
    // The engine makes the zone with its sends; another device deletes one
    // of the records, and every token of the zone has expired by the fetch.
    startEngine();
    // Sending stores the system fields of all three records. These are what the engine later
    // compares with the zone's listing.
    engine->enqueueSaves({engineID("a"), engineID("b"), engineID("c")});
    engine->sendNow();
    time.runUntilIdle();
    ASSERT_TRUE(onServer("a"));
    ASSERT_TRUE(other->privateCloudDatabase().deleteRecord(engineID("a")));
    recorder->take();
    FaultRule expire;
    expire.kind = CallKind::recordZoneChanges;
    // Zero lets the rule act on every matching call, where a rule without a count is used up. Both
    // the system engine's fetch and the explicit one have to find their tokens expired.
    expire.count = 0;
    expire.action = FaultAction(FaultAction::Kind::expireToken);
    injector->add(expire);
    transcript.lines();
    engine->fetchChanges();
    time.runUntilIdle();
    injector->clear();
    auto calls = recorder->take();
    // Without a token the server lists what exists, b and c, and says nothing of deletions. The
    // store knows a, b and c, so a is passed on as deleted, once.
    EXPECT_EQ(count(calls, "deletions:private:a"), 1u) << ::testing::PrintToString(calls);
    EXPECT_EQ(count(calls, "unfields:a"), 1u);
    EXPECT_EQ(count(calls, "unfields:c"), 0u);
    // A fetch that succeeds says nothing of its own, a listing in full included.
    EXPECT_EQ(transcript.lines(), std::vector<std::string>{});

    // From then on the zone's token brings deletions; the live record stays.
    ASSERT_TRUE(other->privateCloudDatabase().deleteRecord(engineID("b")));
    engine->fetchChanges();
    time.runUntilIdle();
    calls = recorder->take();
    EXPECT_GE(count(calls, "deletions:private:b"), 1u);
    EXPECT_EQ(count(calls, "unfields:c"), 0u);
}

TEST_P(SuiteSyncEngineTest, AnOnlyScopeFetchesItsAllowedZonesAndStillFinishesWithNone) {
    saveOnServer({"a"}, "Keep");
    saveOnServer({"b"}, "Skip");
    saveOnServer({"c"}, "Other");
    auto config = configuration();
    // A zone the server does not have is passed over.
    config.fetchScope =
        SyncFetchScope::only({engineZone("Keep"), engineZone("Skip"), engineZone("Missing")});
    // Skip is allowed by the scope and excluded here; the exclusion wins.
    config.excludedZoneIDs = {engineZone("Skip")};
    makeEngine(std::move(config));
    startEngine();
    auto calls = recorder->take();
    EXPECT_GE(count(calls, "records:private:a"), 1u);
    EXPECT_EQ(count(calls, "records:private:b"), 0u);
    EXPECT_EQ(count(calls, "records:private:c"), 0u);
    // The two zones are Keep and Missing: three were allowed and Skip was taken out. Missing
    // counts although the server does not have it.
    EXPECT_TRUE(transcript.has(
        transcript.lines(),
        "☁️ Test: fetch reached the server — 1 records changed, 0 deleted (2 zones)"));

    auto none = configuration();
    none.fetchScope = SyncFetchScope::only({engineZone("Skip")});
    // The same exclusion made by name with a function. It removes the one allowed zone, and the
    // fetch must still finish and report zero zones.
    none.excludesZoneNamed = [](const std::string& name) { return name == "Skip"; };
    // The old engine is stopped before makeEngine() replaces the pointer, so that two engines do
    // not write to the same recorder.
    engine->stop();
    makeEngine(std::move(none));
    startEngine();
    calls = recorder->take();
    EXPECT_GE(count(calls, "finished:private"), 1u);
    EXPECT_EQ(count(calls, "records:private:b"), 0u);
    EXPECT_TRUE(transcript.has(
        transcript.lines(),
        "☁️ Test: fetch reached the server — 0 records changed, 0 deleted (0 zones)"));
}

TEST_P(SuiteSyncEngineTest, PeriodicFetchWaitsOutItsIntervalAfterAnyExplicitFetch) {
    makeEngine(configuration());
    // A negative interval is stored as zero, which means no periodic fetch.
    engine->setPeriodicFetchInterval(-3);
    EXPECT_EQ(engine->periodicFetchInterval(), 0);
    // Whole seconds are used: 90.7 is logged as 90 below.
    engine->setPeriodicFetchInterval(90.7);
    startEngine();
    transcript.lines();
    time.advanceAndRun(60);
    EXPECT_FALSE(transcript.has(transcript.lines(), "☁️ Test: periodic"));
    // 60 and 31 make 91 seconds since the launch fetch, just past the interval of 90.
    time.advanceAndRun(31);
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: periodic fetch every 90 s while running"));
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: periodic fetch — nothing new"));
    // A requested fetch resets the wait.
    time.advanceAndRun(45);
    engine->requestFetch();
    time.runUntilIdle();
    transcript.lines();
    // It is 91 seconds since the last periodic fetch but 46 since the requested one, and the later
    // of the two counts. The next 45 seconds bring that to 91.
    time.advanceAndRun(46);
    EXPECT_FALSE(transcript.has(transcript.lines(), "☁️ Test: periodic fetch —"));
    time.advanceAndRun(45);
    EXPECT_TRUE(transcript.has(transcript.lines(), "☁️ Test: periodic fetch — nothing new"));
    // Takes effect while the engine runs: more than two intervals pass below without a fetch.
    engine->setPeriodicFetchInterval(0);
    time.advanceAndRun(200);
    EXPECT_FALSE(transcript.has(transcript.lines(), "☁️ Test: periodic"));
}

TEST_P(SuiteSyncEngineTest, AutomaticSyncKicksQueuedSavesAfterAQuarterSecond) {
    startEngine(true);
    recorder->take();
    engine->enqueueSaves({engineID("a")});
    engine->enqueueSaves({engineID("b")});
    // Runs what is due now without moving the clock, so the delayed kick has not come and nothing
    // is saved yet.
    time.runUntilIdle();
    EXPECT_EQ(count(recorder->take(), "saved:a"), 0u);
    // One kick sends the saves of both calls, although they were queued separately.
    time.advanceAndRun(0.25);
    auto calls = recorder->take();
    EXPECT_EQ(count(calls, "saved:a"), 1u);
    EXPECT_EQ(count(calls, "saved:b"), 1u);
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 0u);
}

TEST_P(SuiteSyncEngineTest, SigningOutStopsClearsTheFourKeysAndWaitsForAnAccount) {
    saveOnServer({"a"});
    startEngine();
    recorder->take();
    transcript.lines();
    transcript.activities();
    // The engine learns of the ended account when the send below fails, not from this call.
    container->accountEnded();
    engine->enqueueSave(engineID("b"));
    engine->sendNow();
    time.runUntilIdle();
    auto lines = transcript.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(transcript.has(
        lines, "☁️ Test: signed out of iCloud — resetting the local sync state"));
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: engine off"));
    // The two system engine states go first, then the tokens of the explicit fetches. All four
    // belong to the old account, and the shared keys are cleared although this configuration uses
    // no shared database.
    EXPECT_EQ(recorder->taken("clear:"),
              (std::vector<std::string>{"clear:engineState", "clear:sharedEngineState",
                                        "clear:engineState.explicitFetch",
                                        "clear:sharedEngineState.explicitFetch"}));
    auto activities = transcript.activities();
    auto stopped = std::ranges::find(activities, SyncActivity(activity::Stopped{}));
    ASSERT_NE(stopped, activities.end());
    // Waiting has to be the last word. Stopped comes earlier, when the run ends.
    EXPECT_EQ(activities.back(), SyncActivity(activity::WaitingForAccount{}));
    EXPECT_FALSE(engine->isRunning());
    // Gives delayed saves and the launch retry time to run. Neither may write the old account's
    // state back or fetch again.
    time.advanceAndRun(2.0);
    for (const auto* key : {"engineState", "sharedEngineState", "engineState.explicitFetch"})
        EXPECT_FALSE(recorder->loadState(key)) << key;
    EXPECT_FALSE(transcript.has(transcript.lines(), "☁️ Test: launch"));
}

TEST_P(SuiteSyncEngineTest, ZonesRemovedOnTheServerReachTheDownstream) {
    startEngine();
    recorder->take();
    transcript.lines();
    FaultRule rule;
    rule.kind = CallKind::fetchDatabaseChanges;
    // The transport adds the deletion to the server's answer, so no zone of that name has to
    // exist.
    rule.action = FaultAction(FaultAction::Kind::addZoneDeletion);
    rule.action.zone = engineZone("Gone");
    rule.action.reason = cloud::ZoneDeletionReason::purged;
    injector->add(rule);
    engine->fetchChanges();
    time.runUntilIdle();
    EXPECT_TRUE(transcript.has(transcript.lines(), "☁️ Test: zone removed Gone (purged)"));
    EXPECT_EQ(count(recorder->take(), "zoneRemoved:Gone"), 1u);
}

TEST_P(SuiteSyncEngineTest, AZoneWhoseCreationFailedIsNotRecreatedForEverySave) {
    startEngine();
    recorder->take();
    transcript.lines();
    FaultRule rule;
    rule.kind = CallKind::modifyRecordZones;
    // The creation keeps failing for as long as the rule is in place, until clear() below.
    rule.count = 0;
    rule.action = FaultAction(FaultAction::Kind::failZoneSave, CloudErrorCode::quotaExceeded);
    injector->add(rule);
    engine->enqueueSave(engineID("a", "New"));
    engine->sendNow();
    time.runUntilIdle();
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: zone creation failed (New) — "));
    // A zone that is merely missing is created again and its saves are retried. Doing so after a
    // refused creation would repeat the same failure, so here the save fails for good and leaves
    // the queue.
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: zone New missing"));
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: save failed (a) — "));
    EXPECT_EQ(count(recorder->take(), "saveFailed:a:26"), 1u);
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 0u);
    // A later save queues the creation again.
    injector->clear();
    // The failure removed the mark that the zone was queued in this run. Otherwise this save would
    // go up without a creation and find no zone.
    engine->enqueueSave(engineID("b", "New"));
    EXPECT_TRUE(transcript.has(transcript.lines(), "☁️ Test: zone New queued for creation"));
    engine->sendNow();
    time.runUntilIdle();
    EXPECT_EQ(count(recorder->take(), "saved:b"), 1u);
}

TEST_P(SuiteSyncEngineTest, AFetchUnderWayRunsToItsEndAfterAStopButNotAfterAnAccountChange) {
    saveOnServer({"a"});
    makeEngine(configuration());
    // The fetch goes on after the stop, on a container only the run still holds.
    handOverContainer = true;
    FaultRule rule;
    rule.kind = CallKind::recordZoneChanges;
    rule.nth = 2;  // the explicit fetch's, after the system engine's own
    rule.action = FaultAction(FaultAction::Kind::run);
    // Stops the engine while the explicit fetch is reading the zone.
    rule.action.hook = [this] { engine->stop(); };
    injector->add(rule);
    startEngine();
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: engine off"));
    EXPECT_TRUE(transcript.has(
        lines, "☁️ Test: fetch reached the server — 1 records changed, 0 deleted (1 zones)"))
        << testing::PrintToString(lines);
    // The fetch saved its tokens after the stop. The account is the same, so they are valid for
    // the next run.
    EXPECT_TRUE(recorder->loadState("engineState.explicitFetch"));
    // The system engine's fetch and the explicit one both delivered the record.
    auto calls = recorder->take();
    EXPECT_EQ(count(calls, "records:private:a"), 2u) << testing::PrintToString(calls);
    EXPECT_GE(count(calls, "finished:private"), 1u);
}

TEST_P(SuiteSyncEngineTest, AFetchOfAnAccountThatChangedAppliesAndSavesNothing) {
    saveOnServer({"a"});
    makeEngine(configuration());
    FaultRule rule;
    rule.kind = CallKind::recordZoneChanges;
    rule.nth = 2;  // the explicit fetch's, after the system engine's own
    rule.action = FaultAction(FaultAction::Kind::run);
    // The account ends, and a send finds out while the zone is read.
    rule.action.hook = [this] {
        container->accountEnded();
        // A send needs something to carry, so a save is queued for it to find the ended account
        // with.
        engine->enqueueSave(engineID("x"));
        engine->sendNow();
    };
    injector->add(rule);
    startEngine();
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(
        lines, "☁️ Test: signed out of iCloud — resetting the local sync state"));
    // The fetch ends without either message: its run is over, and neither its result nor an error
    // concerns the new account.
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: fetch reached the server"));
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: fetch failed"));
    // The old account's tokens are not written after the reset.
    EXPECT_FALSE(recorder->loadState("engineState.explicitFetch"));
    // The system engine's own fetch delivered the record once; the old account's fetch nothing
    // more.
    EXPECT_EQ(count(recorder->take(), "records:private:a"), 1u);
}

TEST_P(SuiteSyncEngineTest, TheSharedEngineRunsBesideThePrivateOneAndNeverCreatesZonesThere) {
    auto config = configuration();
    config.usesSharedDatabase = true;
    makeEngine(std::move(config));
    startEngine();
    auto lines = transcript.lines();
    EXPECT_TRUE(transcript.has(
        lines,
        "☁️ Test: engine on " + BackendFixture::containerIdentifier + " (private + shared)"));
    recorder->take();
    // A record of another owner's zone goes to the shared engine; its zone is
    // not there, which is a failure for good (the shared database creates no zones).
    RecordID foreign{"s", RecordZoneID{"Z", fixture->recordName("bob")}};
    // The owner in the zone identifier decides the way: a zone of another user goes to the shared
    // engine. The zone name Z is the same as in the private tests, so the name plays no part.
    engine->enqueueSave(foreign);
    EXPECT_TRUE(engine->hasPendingSave(foreign));
    engine->sendNow();
    time.runUntilIdle();
    lines = transcript.lines();
    EXPECT_TRUE(transcript.has(lines, "☁️ Test: save failed (s) — "))
        << testing::PrintToString(lines);
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: zone Z missing"));
    EXPECT_FALSE(transcript.has(lines, "☁️ Test: zone Z queued"));
    auto calls = recorder->take();
    EXPECT_EQ(count(calls, "saveFailed:s:26"), 1u) << testing::PrintToString(calls);
    EXPECT_FALSE(engine->hasPendingSave(foreign));
    // A plain stop keeps the saved state, unlike signing out. The second that follows lets a
    // delayed save finish.
    engine->stop();
    time.advanceAndRun(1.0);
    EXPECT_TRUE(recorder->loadState("sharedEngineState"));
}

TEST_P(SuiteSyncEngineTest, AMigratedZoneLosesItsQueuedChangesAndItsCreationMark) {
    startEngine();
    transcript.lines();
    // Three changes concern M, two saves and the deletion below. The save in Keep has to survive.
    engine->enqueueSaves({engineID("a", "M"), engineID("b", "M"), engineID("k", "Keep")});
    engine->enqueueDelete(engineID("c", "M"));
    transcript.lines();
    engine->dropQueuedChanges(engineZone("M"));
    EXPECT_EQ(
        transcript.lines(),
        (std::vector<std::string>{"☁️ Test: 3 queued changes for M removed (zone migration)"}));
    // Only k in Keep is left: four changes were queued and three removed.
    EXPECT_EQ(engine->pendingRecordZoneChangeCount(), 1u);
    engine->dropQueuedChanges(engineZone("M"));
    EXPECT_TRUE(transcript.lines().empty());
    // Dropping the changes also forgot that M was queued for creation, so the zone is announced
    // again for its next save.
    engine->enqueueSave(engineID("a", "M"));
    EXPECT_EQ(transcript.lines(),
              (std::vector<std::string>{"☁️ Test: zone M queued for creation"}));
}

TEST_P(SuiteSyncEngineTest, AClientMayStopAndDropTheEngineFromItsCallbacks) {
    // Unreadable saved state: logged, and the engine starts from zero.
    recorder->states["engineState"] = Bytes{'n', 'o', 't'};
    startEngine(true);
    EXPECT_TRUE(transcript.has(
        transcript.lines(),
        "☁️ Test: engine state unreadable (engineState) — starting from zero: "));
    // Holds the engine after the fixture lets go. Engine, callback, box and engine then form a
    // circle, which box->reset() in the callback breaks; until then the engine stays alive without
    // the fixture.
    auto box = std::make_shared<std::shared_ptr<SuiteSyncEngine>>(engine);
    // Replaces the callback from makeEngine(), so this save leaves no "saved:a" entry. The engine
    // is stopped and loses its last outside owner while it is calling the callback, and must still
    // return from it properly.
    engine->onSaved = [box](const Record&) {
        if (*box) (*box)->stop();
        box->reset();
    };
    std::weak_ptr<SuiteSyncEngine> weak = engine;
    engine->enqueueSave(engineID("a"));
    engine.reset();
    // The automatic kick sends the save after a quarter second. The further second lets the work
    // of the dropped engine run out before its destruction is checked.
    time.advanceAndRun(0.25);
    time.advanceAndRun(1.0);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(onServer("a"));
    EXPECT_TRUE(transcript.has(transcript.lines(), "☁️ Test: engine off"));
}

// Runs each test once for each backend and puts the backend's name in the test's name. PostgreSQL
// may be skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Stores, SuiteSyncEngineTest,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return cloud::testing::backendName(info.param); });

}  // namespace
}  // namespace suitesynccore
