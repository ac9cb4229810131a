/*
 * Runs alice's container against injected faults and against a server whose sessions are ended or
 * used up, and checks what the client reports. The first three tests put a FaultInjectingTransport
 * between device and the transport the fixture hands over, add a rule, call the database API and
 * compare the error or the answer. Rules and call counts sit in that one injector, so the order of
 * clear, add and call decides which call is hit. The last two tests leave the injector aside: they
 * act on the server's sessions through an administrator connection and are skipped where the
 * fixture has none.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::cloud::testing {
namespace {

class Faults : public Contract {
protected:
    void SetUp() override {
        Contract::SetUp();
        if (!fixture) return;
        // The callback wraps the transport it is handed and keeps the same pointer in injector,
        // which is how a test can add rules once the container exists.
        device = fixture->container("alice", Environment::development, [this](auto inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        makeZone(*device, "Library");
    }
    std::shared_ptr<Container> device;
    std::shared_ptr<FaultInjectingTransport> injector;
};
QM_CONTRACT_SUITE(Faults);

// The rule lets the save commit and then loses the answer, so the client sees networkFailure
// although the record is stored. folder still carries no change tag, so the same save sent again
// conflicts with the record the first one made, and the error brings that record back.
TEST_P(Faults, ALostCommitLeavesOneRecordAndTheRetryMeetsItsOwnTag) {
    auto& db = device->privateCloudDatabase();
    Record folder = record("f");
    folder.set("title", std::string("t"));
    injector->add(
        {CallKind::modifyRecords, {}, {}, {}, 1, 1, {FaultAction::Kind::lostAfterCommit}});
    auto lost = db.saveRecord(folder);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().code, CloudErrorCode::networkFailure);
    auto retry = db.saveRecord(folder);
    ASSERT_FALSE(retry);
    EXPECT_EQ(retry.error().code, CloudErrorCode::serverRecordChanged);
    ASSERT_TRUE(retry.error().serverRecord);
    EXPECT_EQ(*retry.error().serverRecord->get<std::string>("title"), "t");
    // One modification shows that the lost save and its retry did not leave two records.
    auto changes = db.recordZoneChanges({zone("Library"), std::nullopt, std::nullopt, 0});
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->modifications.size(), 1u);
}

TEST_P(Faults, RulesFireOnTheirNthMatchingCallAndItems) {
    auto& db = device->privateCloudDatabase();
    using A = FaultAction::Kind;
    using E = CloudErrorCode;
    struct Case {
        FaultRule rule;
        std::vector<std::string> names;
        std::vector<std::optional<CloudErrorCode>> perItem;  // none: saved
        std::optional<CloudErrorCode> whole;
    };
    // The two numbers of a rule are the first matching call it fires on and how many calls it
    // covers: nth 2 with count 1 lets one call through and hits the next.
    auto rule = [](std::optional<std::string> prefix, std::size_t nth, std::size_t count,
                   FaultAction action) {
        return FaultRule{CallKind::modifyRecords, {}, std::move(prefix), {}, nth, count, action};
    };
    const Case cases[] = {
        {rule("proxy-", 1, 1, {A::failItems, E::quotaExceeded}),
         {"a1", "proxy-1"},
         {E::quotaExceeded},
         E::partialFailure},
        {rule({}, 2, 1, {A::failCall, E::serviceUnavailable, 5.0}), {"b1"}, {}, {}},
        {rule({}, 1, 1, {A::limitAboveItems, E::limitExceeded, {}, 1}),
         {"c1", "c2"},
         {},
         E::limitExceeded},
    };
    // The index is appended to every name, so no two cases share a record: case 0 saves a10 and
    // proxy-10, case 2 sends c12 and c22, two items against a limit of one.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        injector->clear();
        injector->add(cases[i].rule);
        ModifyRecordsRequest request;
        // A batch that is not atomic lets a10 be saved while proxy-10 fails; the error then lists
        // the failed item alone, which is why perItem has one entry for two names.
        request.atomic = false;
        for (const auto& n : cases[i].names)
            request.recordsToSave.push_back(record(n + std::to_string(i)));
        auto result = db.modifyRecords(request);
        if (!cases[i].whole) {
            EXPECT_TRUE(result) << i;
            // The rule fires on the second matching call only.
            auto second = db.modifyRecords(ModifyRecordsRequest{{record("x" + std::to_string(i))},
                                                                {},
                                                                SavePolicy::ifServerRecordUnchanged,
                                                                true,
                                                                {},
                                                                {},
                                                                {}});
            ASSERT_FALSE(second) << i;
            EXPECT_EQ(second.error().code, E::serviceUnavailable);
            EXPECT_EQ(second.error().retryAfterSeconds, 5.0);
            continue;
        }
        ASSERT_FALSE(result) << i;
        EXPECT_EQ(result.error().code, *cases[i].whole) << i;
        std::vector<std::optional<CloudErrorCode>> codes;
        for (const auto& e : result.error().partialErrors) codes.push_back(e.error.code);
        EXPECT_EQ(codes, cases[i].perItem) << i;
    }
    // These names are those of case 0 with its index added: the item without the prefix was
    // stored, the one with it was not.
    EXPECT_TRUE(db.fetchRecord(RecordID{"a10", zone("Library")}));
    EXPECT_FALSE(db.fetchRecord(RecordID{"proxy-10", zone("Library")}));
    // The cases make 1 + 2 + 1 calls. The count is read after three calls of clear, so it has to
    // outlive the rules that clear removes.
    EXPECT_GE(injector->callCount(CallKind::modifyRecords), 4u);
}

TEST_P(Faults, ServerRecordsStripDeletionsAddAndHeldCallsEndWhenStopped) {
    auto& db = device->privateCloudDatabase();
    Record folder = record("f");
    ASSERT_TRUE(db.saveRecord(folder));
    injector->add(
        {CallKind::modifyRecords, {}, {}, {}, 1, 1, {FaultAction::Kind::stripServerRecord}});
    // folder was saved but not fetched again, so it has no tag and this save conflicts without
    // help; the rule just takes the server's record out of the error.
    auto conflict = db.saveRecord(folder);
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().code, CloudErrorCode::serverRecordChanged);
    EXPECT_FALSE(conflict.error().serverRecord);

    FaultAction deletion{FaultAction::Kind::addZoneDeletion};
    deletion.zone = zone("Old");
    deletion.reason = ZoneDeletionReason::encryptedDataReset;
    injector->add({CallKind::fetchDatabaseChanges, {}, {}, {}, 1, 1, deletion});
    auto changes = db.fetchDatabaseChanges(std::nullopt);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->deletions,
              (std::vector<ZoneDeletion>{{zone("Old"), ZoneDeletionReason::encryptedDataReset}}));

    injector->add({CallKind::fetchRecords, {}, {}, {}, 1, 1, {FaultAction::Kind::hold}});
    std::stop_source stop;
    // The stop is requested after the injector has counted the held fetch, so it ends a call
    // already under way. This needs a count of zero beforehand: an earlier fetch of records
    // through device in this test would trigger the stop too soon.
    std::thread stopper([&] {
        while (injector->callCount(CallKind::fetchRecords) == 0) std::this_thread::yield();
        stop.request_stop();
    });
    auto held = db.fetchRecord(folder.recordID(), std::nullopt, stop.get_token());
    // The join comes before the assertions, because a failed ASSERT returns, and destroying a
    // thread that is still joinable ends the program.
    stopper.join();
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().code, CloudErrorCode::operationCancelled);

    injector->add({CallKind::fetchRecords, {}, "f", {}, 1, 1, {FaultAction::Kind::dropEntry}});
    FetchRecordsRequest request;
    request.recordIDs = {folder.recordID()};
    auto dropped = db.fetchRecords(request);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->empty());
}

// The server ends every session of the container's database, as a restart
// does: the client's kept sessions are broken, and its next calls (a read, a
// save with a file, a blob read) open new ones and answer.
TEST_P(Faults, SessionsTheServerEndedAreReplaced) {
    auto admin = fixture->adminConninfo();
    if (!admin) GTEST_SKIP() << "the embedded store keeps no sessions";
    auto& db = alice->privateCloudDatabase();
    makeZone(*alice, "Library");
    Record photo = record("p", "Library", "BTAsset");
    photo.set("thumb", Asset(writeFile(fixture->folder() / "in" / "thumb", "before")));
    ASSERT_TRUE(db.saveRecord(photo));
    ASSERT_TRUE(db.fetchRecord(photo.recordID()));
    // bool_and gives t if every other session of the database ended within the ten seconds allowed
    // to each. Over no rows it gives null, so t also proves that there were sessions to end.
    const SqlCase restart{
        "SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()",
        "SELECT 1", "t"};
    expectSqlCases(*admin, std::span(&restart, 1));

    auto fetched = db.fetchRecord(photo.recordID());
    ASSERT_TRUE(fetched) << fetched.error().description;
    Record again = *fetched;
    again.set("thumb", Asset(writeFile(fixture->folder() / "in" / "thumb2", "after")));
    auto saved = db.saveRecord(again);
    ASSERT_TRUE(saved) << saved.error().description;
    // Another container of alice's reads the file, so the check does not rest on what the saving
    // container still holds.
    auto other = fixture->container("alice");
    ASSERT_TRUE(other);
    auto read = other->privateCloudDatabase().fetchRecord(photo.recordID());
    ASSERT_TRUE(read) << read.error().description;
    auto url = read->get<Asset>("thumb")->fileURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(readFile(url->path()), "after");
}

// A program holds at most a few sessions with the server, however many
// stores it opens on one account and however many of its threads call at
// once: a call past them waits for one to be free, counted while it waits,
// and fails once it has waited sessionWait on the clock.
TEST_P(Faults, OneProgramHoldsAFewSessionsWhateverItsStores) {
    auto admin = fixture->adminConninfo();
    if (!admin) GTEST_SKIP() << "the embedded store keeps no sessions";
    platform::testing::TestTimeScope time;
    const auto conninfo = fixture->conninfo("alice");
    ASSERT_TRUE(conninfo);
    const auto at = conninfo->rfind(" user=") + 6;
    // The role runs from behind the six characters of " user=" to the next space. If it comes
    // last, find returns npos and substr stops at the end of the string.
    const std::string role = conninfo->substr(at, conninfo->find(' ', at) - at);
    std::vector<std::shared_ptr<server::PgStore>> stores;
    std::vector<std::shared_ptr<ChangeHints>> hints;
    for (int i = 0; i < 3; ++i) {
        auto store = server::PgStore::open(*conninfo);
        ASSERT_TRUE(store) << store.error().description;
        auto heard = (*store)->changeHints();
        ASSERT_TRUE(heard && *heard);
        stores.push_back(*store);
        hints.push_back(*heard);
    }
    // The role's sessions, as the administrator sees them.
    PGconn* watch = PQconnectdb(admin->c_str());
    ASSERT_EQ(PQstatus(watch), CONNECTION_OK) << PQerrorMessage(watch);
    // Caller threads count sessions too, and one libpq connection must not be used by two threads
    // at once.
    std::mutex watching;
    const std::string count =
        "SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role + "'";
    // A failed query gives -1, which matches no real number of sessions.
    auto sessions = [&] {
        std::lock_guard lock(watching);
        PGresult* r = PQexec(watch, count.c_str());
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    };
    // Tops held up to callSessions, taking the stores in turn: with three stores, transactions 0
    // and 3 come from the first. On a second use it opens just what was given back.
    auto holdEvery = [&](std::vector<std::unique_ptr<server::Transaction>>& held) {
        for (int i = static_cast<int>(held.size()); i < server::PgStore::callSessions; ++i) {
            auto t = stores[static_cast<std::size_t>(i) % stores.size()]->begin(i % 2 == 0);
            ASSERT_TRUE(t) << t.error().description;
            held.push_back(std::move(*t));
        }
    };
    // Bounded only so that a call that does not wait fails below instead of hanging.
    auto untilWaiting = [&](std::size_t callers, const std::function<bool()>& past) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (time.clock().waitersNotYetDue() < callers && !past() &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    };
    std::vector<std::unique_ptr<server::Transaction>> held;
    holdEvery(held);
    EXPECT_EQ(sessions(), server::PgStore::sessionsPerProgram);

    // Callers on other threads wait while every session is at work; each
    // session given back goes to one of them, and each counts the role's
    // sessions while the others still wait.
    struct Caller {
        bool answered = false;
        int sessionsSeen = 0;
    };
    std::vector<Caller> callers(3);
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < callers.size(); ++i)
        threads.emplace_back([&, i] {
            auto t = stores[i]->begin(false);
            if (t) {
                // The transaction is still open while the sessions are counted, so this caller's
                // own session is among them.
                callers[i].sessionsSeen = sessions();
                callers[i].answered = static_cast<bool>((*t)->users());
            }
            ++through;
        });
    untilWaiting(callers.size(), [&] { return through > 0; });
    EXPECT_EQ(through.load(), 0) << "a call went past the program's sessions";
    EXPECT_EQ(sessions(), server::PgStore::sessionsPerProgram);
    // One freed session serves all three callers: each ends its transaction on leaving its thread,
    // and the next one takes the session over.
    held.erase(held.begin());
    for (auto& thread : threads) thread.join();
    for (const auto& caller : callers) {
        EXPECT_TRUE(caller.answered);
        EXPECT_EQ(caller.sessionsSeen, server::PgStore::sessionsPerProgram);
    }

    // One that waits for longer than sessionWait fails, and opens none.
    holdEvery(held);
    std::optional<CloudErrorCode> refused;
    std::thread late([&] {
        auto t = stores.back()->begin(false);
        if (!t) refused = t.error().code;
        ++through;
    });
    // through already stands at three from the callers above, so a fourth means that the late call
    // ended without waiting.
    untilWaiting(1, [&] { return through > static_cast<int>(callers.size()); });
    const std::chrono::duration<double> wait = server::PgStore::sessionWait;
    time.clock().advance(wait.count());
    late.join();
    EXPECT_EQ(refused, CloudErrorCode::serviceUnavailable);
    EXPECT_EQ(sessions(), server::PgStore::sessionsPerProgram);
    held.clear();
    // Transactions that end give their sessions back but do not close them, so the count stays the
    // same.
    EXPECT_EQ(sessions(), server::PgStore::sessionsPerProgram);
    PQfinish(watch);
}

}  // namespace
}  // namespace platform::cloud::testing
