/*
 * Runs the sync engine against an SQLite-backed service and checks the events it delivers, in
 * order, along with what stays pending. Tests queue changes in the engine's state; the engine asks
 * the delegate for batches, sends them through a transport that can be told to fail, and reports
 * back to the delegate. A second container of the same account plays another device: it makes the
 * changes to be fetched and reads back what was sent. Time is a test clock, so debounces, retries
 * and pauses happen when a test moves it on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include "platform/cloud/SyncEngine.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::cloud::testing {
namespace {

RecordZoneID zone(const std::string& name) {
    return RecordZoneID{name, std::string(currentUserDefaultName)};
}

// Gives each event a short text, with counts where they matter: "zone:1/0" is one modification and
// no deletion, "sent:1/1" one change landed and one failed, and "didZone:B:4" a zone that ended
// with error number 4. The last branch takes whatever is not listed above it, so a new event type
// would be named "didSend" until it gets a branch of its own.
std::string nameOf(const SyncEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, events::AccountChange>)
                return e.kind == events::AccountChange::Kind::signIn    ? "signIn"
                       : e.kind == events::AccountChange::Kind::signOut ? "signOut"
                                                                        : "switchAccounts";
            else if constexpr (std::is_same_v<T, events::StateUpdate>)
                return "state";
            else if constexpr (std::is_same_v<T, events::WillFetchChanges>)
                return "willFetch";
            else if constexpr (std::is_same_v<T, events::FetchedDatabaseChanges>)
                return "database";
            else if constexpr (std::is_same_v<T, events::WillFetchRecordZoneChanges>)
                return "willZone:" + e.zoneID.zoneName;
            else if constexpr (std::is_same_v<T, events::FetchedRecordZoneChanges>)
                return "zone:" + std::to_string(e.modifications.size()) + "/" +
                       std::to_string(e.deletions.size());
            else if constexpr (std::is_same_v<T, events::DidFetchRecordZoneChanges>)
                return "didZone:" + e.zoneID.zoneName +
                       (e.error ? ":" + std::to_string(e.error->number()) : "");
            else if constexpr (std::is_same_v<T, events::DidFetchChanges>)
                return "didFetch";
            else if constexpr (std::is_same_v<T, events::WillSendChanges>)
                return "willSend";
            else if constexpr (std::is_same_v<T, events::SentDatabaseChanges>)
                return "sentZones:" + std::to_string(e.savedZones.size());
            else if constexpr (std::is_same_v<T, events::SentRecordZoneChanges>)
                return "sent:" + std::to_string(e.savedRecords.size() + e.deletedRecordIDs.size()) +
                       "/" +
                       std::to_string(e.failedRecordSaves.size() + e.failedRecordDeletes.size());
            else
                return "didSend";
        },
        event);
}

// Records what the engine delivers and supplies the records it asks for. Tests steer it through
// onEvent and skip, and some of its checks run inside the handler, on whichever test is using it.
class Delegate : public SyncEngineDelegate {
public:
    // Holds the mutex for its whole length, onEvent included. A test's onEvent must therefore not
    // call take(), which would lock the same mutex again.
    void handleEvent(const SyncEvent& event, SyncEngine& engine) override {
        std::lock_guard lock(mutex);
        names.push_back(nameOf(event));
        if (const auto* s = std::get_if<events::StateUpdate>(&event))
            lastState = s->stateSerialization;
        if (const auto* sent = std::get_if<events::SentRecordZoneChanges>(&event)) {
            // Removal comes before the event.
            for (const auto& r : sent->savedRecords) {
                EXPECT_FALSE(engine.state().containsPendingSave(r.recordID()));
                // A saved record comes back as the server now has it: with a change tag, and with
                // no key still marked as changed.
                EXPECT_TRUE(r.recordChangeTag());
                EXPECT_TRUE(r.changedKeys().empty());
            }
            for (const auto& [r, e] : sent->failedRecordSaves) {
                failures.push_back(e.code);
                // A failed save carries the record as it was sent.
                const auto* title = r.get<std::string>("title");
                // Matches the title that nextRecordZoneChangeBatch() builds below; the two have to
                // be changed together.
                EXPECT_TRUE(title && *title == "t-" + r.recordID().recordName);
            }
        }
        if (const auto* will = std::get_if<events::WillSendChanges>(&event))
            reasons.push_back(will->context.reason);
        if (const auto* fetched = std::get_if<events::FetchedRecordZoneChanges>(&event))
            for (const auto& r : fetched->modifications)
                received.push_back(r.recordID().recordName);
        if (onEvent) onEvent(event, engine);
    }
    // Offers all pending changes that lie in the send's scope. The filter belongs here because the
    // engine's state lists the changes of all zones, whatever the scope of the call.
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const SendChangesContext& context, SyncEngine& engine) override {
        std::vector<PendingRecordZoneChange> pending;
        for (const auto& c : engine.state().pendingRecordZoneChanges())
            if (context.options.scope.contains(c)) pending.push_back(c);
        return RecordZoneChangeBatch::make(pending,
                                           [&](const RecordID& id) -> std::optional<Record> {
                                               // No record means the change is left out of the
                                               // batch. It stays pending unless skip takes it out
                                               // of the state itself.
                                               if (skip && skip(id, engine)) return std::nullopt;
                                               Record r("BTFolder", id);
                                               r.set("title", std::string("t-") + id.recordName);
                                               return r;
                                           });
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
    std::mutex mutex;
    std::vector<std::string> names;
    // Names pile up over all fetches; a test that wants those of one fetch clears the list before
    // it.
    std::vector<std::string> received;
    std::vector<CloudErrorCode> failures;
    std::vector<SyncReason> reasons;
    std::optional<StateSerialization> lastState;
    // Called after each event is recorded, on the engine's queue.
    std::function<void(const SyncEvent&, SyncEngine&)> onEvent;
    // True: the provider has no record for the ID.
    std::function<bool(const RecordID&, SyncEngine&)> skip;
    // Lets a test make the delegate the engine's last owner, so that the engine can be dropped
    // from inside one of its own events.
    std::shared_ptr<SyncEngine> held;
};

class SyncEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The time member exists before SetUp() runs, so the shared clock is already its
        // TestClock, and the service gets the same one.
        auto clock = std::dynamic_pointer_cast<TestClock>(Clock::sharedPointer());
        auto made = BackendFixture::make(Backend::sqlite, clock);
        ASSERT_TRUE(made);
        fixture = std::move(*made);
        // The injector sits on this container alone. The one called other talks to the service
        // directly, so its calls meet no faults and do not count in callCount().
        container = fixture->container("alice", Environment::development, [this](auto inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        other = fixture->container("alice");
    }
    // Runs the loop until idle, so the start events have been delivered by the time this returns;
    // a test that compares events takes them off first. With automatic left at false, the engine
    // sends and fetches when a test calls it.
    std::shared_ptr<SyncEngine> engine(bool automatic = false,
                                       std::optional<StateSerialization> state = std::nullopt) {
        SyncEngine::Configuration configuration{&container->privateCloudDatabase(),
                                                std::move(state), &delegate, automatic};
        auto e = SyncEngine::make(configuration, container->clock());
        time.runUntilIdle();
        return e;
    }
    static std::vector<PendingRecordZoneChange> saves(const std::string& zoneName,
                                                      std::vector<std::string> names) {
        std::vector<PendingRecordZoneChange> out;
        for (auto& n : names)
            out.push_back({PendingRecordZoneChange::Kind::saveRecord, RecordID{n, zone(zoneName)}});
        return out;
    }
    // Queues the zone's creation; nothing reaches the server before the next send.
    void addZone(SyncEngine& e, const std::string& name) {
        e.state().add(std::vector<PendingDatabaseChange>{
            {PendingDatabaseChange::Kind::saveZone, RecordZone{zone(name), std::nullopt}}});
    }

    // Declared first, so it outlives the fixture, the containers and the delegate that depend on
    // its clock.
    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<FaultInjectingTransport> injector;
    std::shared_ptr<Container> container, other;
    Delegate delegate;
};

TEST_F(SyncEngineTest, StartsAfterMakeReturnsWithSignInThenAScheduledFetch) {
    SyncEngine::Configuration configuration{&container->privateCloudDatabase(), std::nullopt,
                                            &delegate, true};
    // The engine's queue is held until the check, so only make() itself could deliver.
    DispatchQueue queue("engine-start-test");
    std::promise<void> release;
    // Blocks the queue until the promise is set, so whatever make() puts on it has to wait behind
    // this block.
    queue.async([held = release.get_future().share()] { held.wait(); });
    auto e = SyncEngine::make(configuration, container->clock(), &queue);
    // Empty here proves that make() calls the delegate neither directly nor before it has returned
    // the engine to its caller.
    EXPECT_TRUE(delegate.take().empty());
    release.set_value();
    time.runUntilIdle();
    EXPECT_EQ(delegate.take(),
              (std::vector<std::string>{"signIn", "state", "willFetch", "state", "didFetch"}));
    // The same user again: no account change.
    auto again = engine(true, delegate.lastState);
    auto names = delegate.take();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "willFetch");
}

TEST_F(SyncEngineTest, PendingChangesKeepOneChangePerRecordInOrder) {
    auto e = engine();
    delegate.take();
    auto& s = e->state();
    s.add(saves("Z", {"a", "b"}));
    s.add(saves("Z", {"a"}));
    s.add(std::vector<PendingRecordZoneChange>{
        {PendingRecordZoneChange::Kind::deleteRecord, RecordID{"a", zone("Z")}}});
    // Saves of a and b, a again, then a delete of a: the delete replaces a's save and goes to the
    // end, which leaves b's save followed by a's delete.
    auto pending = s.pendingRecordZoneChanges();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].recordID.recordName, "b");
    EXPECT_EQ(pending[1].kind, PendingRecordZoneChange::Kind::deleteRecord);
    EXPECT_FALSE(s.containsPendingSave(RecordID{"a", zone("Z")}));
    EXPECT_TRUE(s.containsPendingSave(RecordID{"b", zone("Z")}));
    EXPECT_EQ(s.pendingRecordZoneChangeCount(), 2u);
    // One coalesced state update, after the window.
    EXPECT_TRUE(delegate.take().empty());
    // Three additions within the half second give one event, not three.
    time.advanceAndRun(0.5);
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"state"}));

    // The state round-trips through its JSON.
    auto restored = StateSerialization::fromJSON(delegate.lastState->toJSON());
    ASSERT_TRUE(restored);
    auto copy = engine(false, restored);
    EXPECT_EQ(copy->state().pendingRecordZoneChanges(), pending);
    EXPECT_FALSE(StateSerialization::fromJSON("{\"version\":9}"));
    // What a text that is no state lacks.
    const std::pair<const char*, const char*> wrong[] = {
        {"{not json", "not JSON: syntax error at byte 3"},
        {"[1]", "not a JSON object"},
        {"{\"version\":\"1\"}", "no version number"},
        {"{\"version\":9}", "version 9, not 1"},
    };
    // The checks build on each other: JSON first, then an object, then a numeric version, then its
    // value. In "{not json" the parser takes the n for the start of null and stumbles over the o,
    // the third byte.
    for (const auto& [text, description] : wrong) {
        const auto decoded = StateSerialization::decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), description) << text;
    }
}

TEST_F(SyncEngineTest, SendsZonesThenBatchesAndRemovesWhatLanded) {
    auto e = engine();
    delegate.take();
    EXPECT_TRUE(e->sendChanges());
    EXPECT_TRUE(delegate.take().empty());  // nothing pending: no events
    addZone(*e, "Library");
    e->state().add(saves("Library", {"a", "b", "c"}));
    ASSERT_TRUE(e->sendChanges({ZoneScope::zoneIDs({})}));
    EXPECT_TRUE(delegate.take().empty());  // an empty scope covers nothing
    ASSERT_TRUE(e->sendChanges());
    // The zone goes up before the records, which could not be saved into a zone the server does
    // not have. All three records fit one batch.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"willSend", "sentZones:1", "sent:3/0",
                                                         "state", "didSend"}));
    EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 0u);
    // Read through the other container, so this is the server's copy and not something the sender
    // kept.
    auto fetched = other->privateCloudDatabase().fetchRecord(RecordID{"b", zone("Library")});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched->get<std::string>("title"), "t-b");
}

TEST_F(SyncEngineTest, KeptFailuresRetryWithBackOffAndPermanentOnesLeave) {
    auto e = engine(true);
    delegate.take();
    addZone(*e, "Library");
    // Fails the record named busy, once. The sixth value is the number of calls a rule covers;
    // where other tests give 0, it has no limit.
    injector->add({CallKind::modifyRecords,
                   {},
                   "busy",
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failItems, CloudErrorCode::zoneBusy}});
    injector->add({CallKind::modifyRecords,
                   {},
                   "bad",
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failItems, CloudErrorCode::invalidArguments}});
    // Queued together with the zone, before the clock moves, so a single debounced send carries
    // everything.
    e->state().add(saves("Library", {"busy", "bad", "fine"}));
    time.advanceAndRun(1.0);  // the debounced send
    EXPECT_EQ(delegate.failures, (std::vector<CloudErrorCode>{CloudErrorCode::zoneBusy,
                                                              CloudErrorCode::invalidArguments}));
    // The engine sorts failures by their code: a busy zone may pass, so that change stays for a
    // retry, while invalid arguments would fail again, so that one is dropped. The third record
    // landed in spite of both.
    auto pending = e->state().pendingRecordZoneChanges();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].recordID.recordName, "busy");
    time.advanceAndRun(2.0);  // the retry
    EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 0u);
    e->state().add(saves("Library", {"manual"}));
    ASSERT_TRUE(e->sendChanges());
    // The engine's own sends are scheduled; a call's is manual.
    EXPECT_EQ(delegate.reasons,
              (std::vector<SyncReason>{SyncReason::scheduled, SyncReason::scheduled,
                                       SyncReason::manual}));
    EXPECT_TRUE(other->privateCloudDatabase().fetchRecord(RecordID{"busy", zone("Library")}));
}

TEST_F(SyncEngineTest, AWholeRequestLimitHalvesTheBatch) {
    auto e = engine();
    addZone(*e, "Library");
    ASSERT_TRUE(e->sendChanges());
    // Refuses any request with more than one record; the last value is that limit.
    injector->add({CallKind::modifyRecords,
                   {},
                   {},
                   {},
                   1,
                   0,
                   {FaultAction::Kind::limitAboveItems, CloudErrorCode::limitExceeded, {}, 1}});
    e->state().add(saves("Library", {"a", "b", "c"}));
    ASSERT_TRUE(e->sendChanges());
    EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 0u);
    // Halving 3 gives 1 and 2, and halving the 2 gives 1 and 1. That makes five calls: two refused
    // ones and one for each record.
    EXPECT_GE(injector->callCount(CallKind::modifyRecords), 5u);
}

TEST_F(SyncEngineTest, FetchesOtherDevicesChangesAndAdvancesTokensPerZone) {
    // Each zone gets one record, so the counts below read 1/0 for a first fetch.
    for (const char* z : {"A", "B", "Hidden"}) {
        ModifyRecordZonesRequest request;
        request.recordZonesToSave = {RecordZone{zone(z), std::nullopt}};
        ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(request));
        ASSERT_TRUE(other->privateCloudDatabase().saveRecord(
            Record("BTFolder", RecordID{std::string("r") + z, zone(z)})));
    }
    auto e = engine();
    delegate.take();
    // The second list names zones to take first, which is why B comes before A in the events.
    // Without it, further down, A comes first.
    ASSERT_TRUE(e->fetchChanges({ZoneScope::allExcluding({zone("Hidden")}), {zone("B")}}));
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{
                                   "willFetch", "database", "willZone:B", "zone:1/0", "didZone:B",
                                   "willZone:A", "zone:1/0", "didZone:A", "state", "didFetch"}));
    // The excluded zone is not forgotten: it stays listed, so that a later, wider fetch knows it
    // has something to read.
    EXPECT_EQ(e->state().zoneIDsWithUnfetchedServerChanges(),
              (std::vector<RecordZoneID>{zone("Hidden")}));

    // Zone B fails whole-request: A keeps its token, the error comes back after didFetch.
    ASSERT_TRUE(
        other->privateCloudDatabase().saveRecord(Record("BTFolder", RecordID{"r2", zone("A")})));
    ASSERT_TRUE(
        other->privateCloudDatabase().saveRecord(Record("BTFolder", RecordID{"r2", zone("B")})));
    injector->add({CallKind::recordZoneChanges,
                   "B",
                   {},
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failCall, CloudErrorCode::networkFailure}});
    auto failed = e->fetchChanges({ZoneScope::allExcluding({zone("Hidden")}), {}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, CloudErrorCode::networkFailure);
    // Zone B opens and closes with the error's number, 4, and has no "zone:" event between, so
    // nothing of it was handed to the delegate. The fetch still runs to its end and delivers the
    // state that holds A's progress.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"willFetch", "database", "willZone:A",
                                                         "zone:1/0", "didZone:A", "willZone:B",
                                                         "didZone:B:4", "state", "didFetch"}));
    ASSERT_TRUE(e->fetchChanges({ZoneScope::allExcluding({zone("Hidden")}), {}}));
    auto names = delegate.take();
    // A's token moved on in the failed fetch, so A is not read again; B's did not, so B is.
    EXPECT_EQ(std::ranges::count(names, "willZone:A"), 0);
    EXPECT_EQ(std::ranges::count(names, "willZone:B"), 1);
}

TEST_F(SyncEngineTest, AFetchIfChangedIsSkippedOnlyWhenAFetchWouldFindNothing) {
    for (const char* z : {"A", "Hidden"}) {
        ModifyRecordZonesRequest request;
        request.recordZonesToSave = {RecordZone{zone(z), std::nullopt}};
        ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(request));
    }
    auto e = engine();
    const ZoneScope visible = ZoneScope::allExcluding({zone("Hidden")});
    // True when it fetched; a fresh probe per call, as each poll tick makes one.
    const auto fetchIfChanged = [&](const ZoneScope& scope) -> Result<bool> {
        // A probe kept from one call to the next could carry over what it saw, so a new one is
        // made each time.
        ChangeProbe probe(container->privateCloudDatabase(), {});
        return e->fetchChangesIfChanged({scope, {}}, probe);
    };
    // Tells a skipped fetch from a failed one: the Result has to hold a value, and that value says
    // whether a fetch ran.
    const auto fetched = [&](const ZoneScope& scope) {
        auto r = fetchIfChanged(scope);
        EXPECT_TRUE(r) << r.error().description;
        return r && *r;
    };
    EXPECT_TRUE(fetched(visible)) << "never fetched";
    EXPECT_FALSE(fetched(visible));
    // The number of token calls so far. If it has not moved after the next skip, that skip was
    // decided without asking for the tokens.
    const auto looks = injector->callCount(CallKind::currentDatabaseTokens);
    delegate.take();
    EXPECT_FALSE(fetched(visible));
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_EQ(injector->callCount(CallKind::currentDatabaseTokens), looks)
        << "an unmoved write counter answers alone";

    // Changes waiting to go up keep the fetch.
    e->state().add(saves("A", {"queued"}));
    EXPECT_TRUE(fetched(visible));
    // Taken out again so that the steps below are decided by changes on the server alone.
    e->state().remove(saves("A", {"queued"}));
    EXPECT_FALSE(fetched(visible));

    // A zone outside the scope stays listed: only a wider fetch needs it.
    ASSERT_TRUE(other->privateCloudDatabase().saveRecord(
        Record("BTFolder", RecordID{"h", zone("Hidden")})));
    // The write to Hidden moves the whole database on, so the first call has to fetch to find out
    // which zone changed. After that it is known to lie outside the scope, and the second call can
    // skip.
    EXPECT_TRUE(fetched(visible));
    EXPECT_FALSE(fetched(visible));
    EXPECT_TRUE(fetched(ZoneScope::all()));
    EXPECT_FALSE(fetched(ZoneScope::all()));

    // After a failed fetch the next one runs, though nothing changed since.
    ASSERT_TRUE(
        other->privateCloudDatabase().saveRecord(Record("BTFolder", RecordID{"a", zone("A")})));
    // Fails the reading of zone A once, after the database changes have been read. The engine then
    // knows of a change that it has not yet fetched.
    injector->add({CallKind::recordZoneChanges,
                   "A",
                   {},
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failCall, CloudErrorCode::networkFailure}});
    // This tests the Result itself, so it asserts an error. A skipped fetch would not pass, being
    // a Result that holds false.
    EXPECT_FALSE(fetchIfChanged(visible));
    EXPECT_TRUE(fetched(visible));
    // Delivered exactly once over both attempts: the failed fetch handed out nothing.
    EXPECT_EQ(std::ranges::count(delegate.received, "a"), 1);
    EXPECT_FALSE(fetched(visible));

    // A look that fails leaves the decision to the fetch.
    injector->add({CallKind::currentDatabaseTokens,
                   {},
                   {},
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failCall, CloudErrorCode::networkFailure}});
    ASSERT_TRUE(
        other->privateCloudDatabase().saveRecord(Record("BTFolder", RecordID{"b", zone("A")})));
    // The failed look must not count as "nothing changed", or the record saved just above would be
    // missed.
    EXPECT_TRUE(fetched(visible));
    EXPECT_EQ(std::ranges::count(delegate.received, "b"), 1);

    // Once the account ended nothing is skipped: the fetch tells.
    container->accountEnded();
    // The account's end has to surface as an error here. Skipping would report success and hide
    // it.
    auto ended = fetchIfChanged(visible);
    ASSERT_FALSE(ended);
}

TEST_F(SyncEngineTest, ExpiredTokensAreDroppedAndReadAgainWithinTheFetch) {
    ModifyRecordZonesRequest request;
    request.recordZonesToSave = {RecordZone{zone("A"), std::nullopt}};
    ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(request));
    ASSERT_TRUE(
        other->privateCloudDatabase().saveRecord(Record("BTFolder", RecordID{"r", zone("A")})));
    auto e = engine();
    ASSERT_TRUE(e->fetchChanges());
    // Makes the server refuse the token that the engine saved in the fetch just before.
    ASSERT_TRUE(server::admin::expireTokens(fixture->store()));
    delegate.received.clear();
    // One call has to do it all: the refusal, dropping the token and reading from the start. The
    // caller sees success and no error to handle.
    ASSERT_TRUE(e->fetchChanges());
    // The record comes a second time although nothing changed, so a delegate must cope with
    // records it already has.
    EXPECT_EQ(delegate.received, (std::vector<std::string>{"r"}));
}

TEST_F(SyncEngineTest, AStateOfAnotherContainerStartsWithSwitchAccountsAndEmpties) {
    auto e = engine();
    e->state().add(saves("Z", {"a"}));
    // Delivers the state now, without waiting for the window to pass, so that lastState holds the
    // queued change.
    e->flushState();
    time.runUntilIdle();
    auto json = nlohmann::json::parse(delegate.lastState->toJSON());
    // The rest of the state is left as it was. The instance alone makes it belong to another
    // container.
    json["instance"] = "a-container-made-before";
    auto state = StateSerialization::fromJSON(json.dump());
    ASSERT_TRUE(state);
    // Dropped first, so that the events taken below can come from the second engine alone.
    e.reset();
    delegate.take();
    auto renewed = engine(false, state);
    auto names = delegate.take();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "switchAccounts");
    // The change was queued against the other container, and sending it to this one would put it
    // in the wrong place, so it is cleared and not carried over.
    EXPECT_EQ(renewed->state().pendingRecordZoneChangeCount(), 0u);
}

TEST_F(SyncEngineTest, AnAccountGoneDuringAnOperationSignsOutAndEndsIt) {
    auto e = engine();
    addZone(*e, "Library");
    e->state().add(saves("Library", {"a"}));
    delegate.take();
    // Called behind the engine's back: the engine finds out in the middle of the send, after
    // willSend has gone out.
    container->accountEnded();
    auto result = e->sendChanges();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, CloudErrorCode::operationCancelled);
    auto names = delegate.take();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "willSend");
    EXPECT_EQ(names[1], "signOut");
    // Signing out ends the operation without its closing event. Code that sets something up on
    // willSend must treat signOut as an end as well.
    EXPECT_EQ(std::ranges::count(names, "didSend"), 0);
    // Changes of the account that is gone are discarded, both records and zones, so they cannot go
    // up under the next one.
    EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 0u);
    EXPECT_TRUE(e->state().pendingDatabaseChanges().empty());
}

TEST_F(SyncEngineTest, BlockingCallsAreRefusedOnTheEnginesQueue) {
    DispatchQueue queue("engine-test");
    SyncEngine::Configuration configuration{&container->privateCloudDatabase(), std::nullopt,
                                            &delegate, false};
    auto e = SyncEngine::make(configuration, container->clock(), &queue);
    std::optional<CloudErrorCode> code;
    // The block runs on the queue that the engine works on. A send that waited there for its own
    // work would never return, so the call is refused at once.
    queue.sync([&] { code = e->sendChanges().error().code; });
    EXPECT_EQ(code, CloudErrorCode::invalidArguments);
    // Lets the engine's start work run while the queue and the engine are still alive.
    time.runUntilIdle();
}

TEST_F(SyncEngineTest, DelegateAndProviderChangeThePendingChangesDuringASend) {
    auto e = engine();
    addZone(*e, "Library");
    ASSERT_TRUE(e->sendChanges());
    // The provider removes the change it is asked for: skipped. A put-back in
    // the handler sticks, and a put-back after 26 cannot loop the send.
    delegate.skip = [](const RecordID& id, SyncEngine& engine) {
        if (id.recordName != "gone") return false;
        engine.state().remove(
            std::vector<PendingRecordZoneChange>{{PendingRecordZoneChange::Kind::saveRecord, id}});
        return true;
    };
    // Puts each failed save back from inside the event, which is what an app does when it means to
    // create the missing zone and try again.
    delegate.onEvent = [](const SyncEvent& event, SyncEngine& engine) {
        if (const auto* sent = std::get_if<events::SentRecordZoneChanges>(&event))
            for (const auto& [r, error] : sent->failedRecordSaves)
                engine.state().add(std::vector<PendingRecordZoneChange>{
                    {PendingRecordZoneChange::Kind::saveRecord, r.recordID()}});
    };
    // Fails this record in each call, without limit, so a send that went on for as long as
    // something is pending would never end.
    injector->add({CallKind::modifyRecords,
                   {},
                   "loop",
                   {},
                   1,
                   0,
                   {FaultAction::Kind::failItems, CloudErrorCode::zoneNotFound}});
    e->state().add(saves("Library", {"gone", "loop", "fine"}));
    delegate.take();
    ASSERT_TRUE(e->sendChanges());
    // In the first batch fine lands and loop fails, while gone is left out and not counted. The
    // change put back gets a second try, fails again, and the send ends although it is pending
    // once more.
    EXPECT_EQ(delegate.take(),
              (std::vector<std::string>{"willSend", "sent:1/1", "sent:0/1", "state", "didSend"}));
    EXPECT_EQ(e->state().pendingRecordZoneChanges(), saves("Library", {"loop"}));
    EXPECT_FALSE(other->privateCloudDatabase().fetchRecord(RecordID{"gone", zone("Library")}));

    // Taking a kept change out cancels its retry.
    injector->clear();
    // Names no record, so it fails all the items of one request as busy, a failure that is kept
    // for a retry.
    injector->add({CallKind::modifyRecords,
                   {},
                   {},
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failItems, CloudErrorCode::zoneBusy}});
    delegate.onEvent = nullptr;
    e->state().add(saves("Library", {"busy"}));
    (void)e->sendChanges();
    e->state().remove(e->state().pendingRecordZoneChanges());
    const auto sends = injector->callCount(CallKind::modifyRecords);
    // Ten minutes are far longer than the two seconds in which a busy record is retried elsewhere
    // in these tests, so a retry still armed would show up in the count.
    time.advanceAndRun(600);
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), sends);
}

TEST_F(SyncEngineTest, AWholeRequestFailureListsEveryItemAndComesBackAfterDidSend) {
    auto e = engine();
    addZone(*e, "Library");
    ASSERT_TRUE(e->sendChanges());
    injector->add({CallKind::modifyRecords,
                   {},
                   {},
                   {},
                   1,
                   1,
                   {FaultAction::Kind::failCall, CloudErrorCode::networkFailure}});
    e->state().add(saves("Library", {"a", "b"}));
    delegate.take();
    auto result = e->sendChanges();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, CloudErrorCode::networkFailure);
    auto names = delegate.take();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "didSend");
    // The request failed before any item had an answer, yet both are listed as failed, so a
    // delegate can go by this event without looking at the call's result.
    EXPECT_EQ(std::ranges::count(names, "sent:0/2"), 1);
    EXPECT_EQ(delegate.failures, (std::vector<CloudErrorCode>{CloudErrorCode::networkFailure,
                                                              CloudErrorCode::networkFailure}));
    // A network failure says nothing against the records, so both stay queued in their old order.
    EXPECT_EQ(e->state().pendingRecordZoneChanges(), saves("Library", {"a", "b"}));
}

TEST_F(SyncEngineTest, OverQuotaScheduledSendsPauseWhileManualOnesTry) {
    auto e = engine(true);
    addZone(*e, "Library");
    // Covers two calls: the scheduled send and the manual one after it. The third goes through.
    injector->add({CallKind::modifyRecords,
                   {},
                   {},
                   {},
                   1,
                   2,
                   {FaultAction::Kind::failItems, CloudErrorCode::quotaExceeded}});
    e->state().add(saves("Library", {"big"}));
    time.advanceAndRun(1.0);
    EXPECT_EQ(delegate.failures, (std::vector<CloudErrorCode>{CloudErrorCode::quotaExceeded}));
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 1u);
    // A busy record would have been retried long before this; a full quota stops the engine's own
    // sends for longer.
    time.advanceAndRun(300);
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 1u);
    (void)e->sendChanges();
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 2u);
    // The manual failure starts the pause again.
    time.advanceAndRun(599);
    // The manual send came 300 seconds into the first pause. Had that one run on, it would have
    // ended 300 seconds later, and 599 seconds would show a third call. The full 600 therefore
    // count from the manual failure.
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 2u);
    time.advanceAndRun(1);
    EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 0u);
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 3u);
}

TEST_F(SyncEngineTest, ScopesNarrowWhatAFetchListsAndWhatASendCarries) {
    ModifyRecordZonesRequest request;
    request.recordZonesToSave = {RecordZone{zone("A"), std::nullopt}};
    ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(request));
    auto e = engine();
    delegate.take();
    // An empty scope reads database changes and lists no zone.
    ASSERT_TRUE(e->fetchChanges({ZoneScope::zoneIDs({}), {}}));
    auto names = delegate.take();
    // With nothing in scope no zone is opened, not even one the server has just reported as
    // changed.
    EXPECT_EQ(std::ranges::count_if(names, [](const auto& n) { return n.starts_with("willZone"); }),
              0);
    // Zone A is still remembered as unread, so the narrow fetch loses nothing for a later one.
    EXPECT_EQ(e->state().zoneIDsWithUnfetchedServerChanges(),
              (std::vector<RecordZoneID>{zone("A")}));

    // A send to one zone creates that zone alone and carries its records alone.
    addZone(*e, "Proxies");
    addZone(*e, "Library");
    e->state().add(saves("Proxies", {"p"}));
    e->state().add(saves("Library", {"l"}));
    // The scope works in two places: the engine picks the zones to create, and the delegate's
    // batch filter picks the records. Both have to agree, or records would go up for a zone that
    // was not made.
    ASSERT_TRUE(e->sendChanges({ZoneScope::zoneIDs({zone("Proxies")})}));
    EXPECT_EQ(e->state().pendingRecordZoneChanges(), saves("Library", {"l"}));
    ASSERT_EQ(e->state().pendingDatabaseChanges().size(), 1u);
    EXPECT_EQ(e->state().pendingDatabaseChanges()[0].zone.zoneID, zone("Library"));
    EXPECT_TRUE(other->privateCloudDatabase().fetchRecord(RecordID{"p", zone("Proxies")}));
}

TEST_F(SyncEngineTest, AScheduledSendWithNoBatchEndsWithoutRearming) {
    auto e = engine(true);
    addZone(*e, "Library");
    // Sends the zone on its own, so that the record is all that is left for the send under test.
    time.advanceAndRun(1.0);
    // Refuses to supply any record without taking the change out of the state, as when a record is
    // not ready to be sent.
    delegate.skip = [](const RecordID&, SyncEngine&) { return true; };
    e->state().add(saves("Library", {"proxy"}));
    delegate.take();
    time.advanceAndRun(1.0);
    // A whole hour with the change still pending: if the engine armed a new send whenever
    // something was left over, it would show up here again and again.
    time.advanceAndRun(3600);
    auto names = delegate.take();
    EXPECT_EQ(std::ranges::count(names, "willSend"), 1);
    // Without a batch there is nothing to ask the server, so no request goes out.
    EXPECT_EQ(injector->callCount(CallKind::modifyRecords), 0u);
    EXPECT_EQ(e->state().pendingRecordZoneChangeCount(), 1u);
}

TEST_F(SyncEngineTest, AnEngineDroppedInItsDelegateDeliversNothingMore) {
    std::weak_ptr<SyncEngine> weak;
    {
        auto e = engine(true);
        addZone(*e, "Library");
        e->state().add(saves("Library", {"a"}));
        // Watches the engine without keeping it alive, to show below that it is really gone.
        weak = e;
        // After this move the delegate holds the test's one strong reference, and e is empty.
        delegate.held = std::move(e);
    }
    delegate.onEvent = [this](const SyncEvent& event, SyncEngine&) {
        // Lets go of the engine while it is in the middle of calling this handler.
        if (std::holds_alternative<events::WillSendChanges>(event)) delegate.held.reset();
    };
    delegate.take();
    time.advanceAndRun(1.0);
    time.advanceAndRun(600);
    EXPECT_TRUE(weak.expired());
    // The state and willSend came before the engine was dropped. No batch result and no didSend
    // follow, even ten minutes later, so its timers are gone with it.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"state", "willSend"}));
}

// A fetch a hint started, stuck on the server, ends when a caller's call comes.
TEST_F(SyncEngineTest, AHintsStuckFetchGivesWayToACallersCall) {
    auto e = engine(true);
    FaultRule hold;
    hold.kind = CallKind::fetchDatabaseChanges;
    // Holds each such call and not just the first, so a repeated fetch would get stuck as well.
    hold.count = 0;
    hold.action = FaultAction(FaultAction::Kind::hold);
    injector->add(hold);
    ModifyRecordZonesRequest request;
    request.recordZonesToSave = {RecordZone{zone("Library"), std::nullopt}};
    // Written by the other device, so that the poll has a change to find and starts a fetch.
    ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(request));
    // The poll's block waits on the server: the clock steps without running it.
    time.clock().advance(syncEngineTuning.hintPoll);
    // Returns because the held fetch is given up. If the call waited its turn behind it, the test
    // would hang here and not fail.
    EXPECT_TRUE(e->sendChanges());
}

}  // namespace
}  // namespace platform::cloud::testing
