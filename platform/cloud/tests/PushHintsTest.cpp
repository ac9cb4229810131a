// Sync engines hearing of other devices' writes from the store before their
// poll: the embedded store's counter read every 5 s, PostgreSQL's notices a
// fetch follows 2 s after. The clock is stepped; a PostgreSQL notice comes on
// its listening connection's thread, which the test waits for (bounded).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cloud/SyncEngine.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::cloud::testing::push {
namespace {

RecordZoneID zone(const std::string& name) {
    return RecordZoneID{name, std::string(currentUserDefaultName)};
}

// Counts fetches the engine starts and the records they bring.
class Recorder : public SyncEngineDelegate {
public:
    void handleEvent(const SyncEvent& event, SyncEngine&) override {
        std::lock_guard lock(mutex);
        if (std::holds_alternative<events::WillFetchChanges>(event)) ++fetches;
        if (const auto* fetched = std::get_if<events::FetchedRecordZoneChanges>(&event))
            for (const auto& r : fetched->modifications) received.push_back(r.recordID().recordName);
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&,
                                                                   SyncEngine&) override {
        return std::nullopt;
    }
    int takeFetches() {
        std::lock_guard lock(mutex);
        return std::exchange(fetches, 0);
    }
    std::vector<std::string> takeReceived() {
        std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }
    std::mutex mutex;
    int fetches = 0;
    std::vector<std::string> received;
};

// The notices a pushed source delivers for one database, counted.
class Notices {
public:
    Notices(ChangeHints& hints, DatabaseScope scope) {
        subscription_ = hints.subscribe(scope, [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits (at most 10 s) until `count` notices came; the count then.
    int waitFor(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    ChangeHints::Subscription subscription_;
};

class PushHints : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        auto clock = std::dynamic_pointer_cast<TestClock>(Clock::sharedPointer());
        auto made = BackendFixture::make(GetParam(), clock);
        if (!made) {
            if (BackendFixture::maySkipUnreachable(GetParam()))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        alice = fixture->container("alice");
        phone = fixture->container("alice");
        bob = fixture->container("bob");
        ASSERT_TRUE(alice && phone && bob);
    }
    void TearDown() override { engines.clear(); }

    bool pushed() const { return GetParam() == Backend::postgresql; }

    SyncEngine& engine(Database& database) {
        SyncEngine::Configuration configuration{&database, std::nullopt, &recorder, true};
        engines.push_back(SyncEngine::make(configuration, alice->clock()));
        time.runUntilIdle();
        recorder.takeFetches();
        recorder.takeReceived();
        return *engines.back();
    }
    static void makeZone(Database& database, const std::string& zoneName) {
        ModifyRecordZonesRequest request;
        request.recordZonesToSave = {RecordZone{zone(zoneName), std::nullopt}};
        ASSERT_TRUE(database.modifyRecordZones(request));
    }
    // One transaction: one notice per database it moves.
    static void write(Database& database, const std::string& zoneName, const std::string& name) {
        ASSERT_TRUE(database.saveRecord(Record("BTFolder", RecordID{name, zone(zoneName)})));
    }

    // Pushed sources: the notices to the database from now on. Subscribers
    // hear a notice in the order they subscribed, so one made after an
    // engine hears it after that engine did.
    std::unique_ptr<Notices> listen(Database& database) {
        std::unique_ptr<Notices> notices;
        if (pushed())
            notices = std::make_unique<Notices>(*database.changeHints(), database.databaseScope());
        return notices;
    }
    // Waits until `count` notices came, so none of them comes late to an
    // engine made next.
    static void hears(std::unique_ptr<Notices>& notices, int count) {
        if (notices) {
            EXPECT_EQ(notices->waitFor(count), count);
        }
    }
    // After one notice, steps the clock to just before the fetch the hint
    // brings and then to it; the fetches started at each step.
    std::pair<int, int> stepThroughHint(std::unique_ptr<Notices>& notices) {
        hears(notices, 1);
        const double delay = pushed() ? syncEngineTuning.hintDelay : syncEngineTuning.hintPoll;
        time.runUntilIdle();
        time.advanceAndRun(delay - 0.1);
        int early = recorder.takeFetches();
        time.advanceAndRun(0.1);
        return {early, recorder.takeFetches()};
    }

    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<Container> alice, phone, bob;
    Recorder recorder;
    std::vector<std::shared_ptr<SyncEngine>> engines;
};

TEST_P(PushHints, AnotherDevicesWriteIsFetchedBeforeThePollAndQuietMeansNoFetch) {
    auto& mine = alice->privateCloudDatabase();
    ASSERT_TRUE(mine.changeHints());
    {
        auto setup = listen(mine);
        makeZone(mine, "Library");
        hears(setup, 1);
    }
    engine(mine);
    auto heard = listen(mine);

    write(phone->privateCloudDatabase(), "Library", "from-phone");
    EXPECT_EQ(stepThroughHint(heard), std::pair(0, 1));
    EXPECT_EQ(recorder.takeReceived(), std::vector<std::string>{"from-phone"});

    // Without writes nothing is fetched, however long the engine waits.
    time.advanceAndRun(60);
    EXPECT_EQ(recorder.takeFetches(), 0);
}

TEST_P(PushHints, AnotherUsersWritesToTheirOwnZonesBringNothing) {
    auto& mine = alice->privateCloudDatabase();
    {
        auto setup = listen(mine);
        makeZone(mine, "Library");
        makeZone(bob->privateCloudDatabase(), "Library");
        hears(setup, 1);
    }
    engine(mine);
    auto heard = listen(mine);

    write(bob->privateCloudDatabase(), "Library", "bobs");
    if (!pushed()) {
        // The store's counter moved, but alice's database did not.
        time.advanceAndRun(2 * syncEngineTuning.hintPoll);
        EXPECT_EQ(recorder.takeFetches(), 0);
    }
    // Notices come in commit order: had bob's write told alice, it would
    // come before this one, and she would hear two.
    write(phone->privateCloudDatabase(), "Library", "hers");
    EXPECT_EQ(stepThroughHint(heard), std::pair(0, 1));
    EXPECT_EQ(recorder.takeReceived(), std::vector<std::string>{"hers"});
    if (heard) {
        EXPECT_EQ(heard->count(), 1);
    }
}

TEST_P(PushHints, AParticipantHearsOfWritesIntoASharedZone) {
    auto& hers = alice->privateCloudDatabase();
    makeZone(hers, "Library");
    write(hers, "Library", "first");
    auto bobsAddress = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(bobsAddress);
    Record share = Record::makeZoneWideShare(zone("Library"));
    share.share()->addParticipant(*bobsAddress);
    auto saved = hers.saveRecord(share);
    ASSERT_TRUE(saved);
    auto metadata = bob->shareMetadata(*saved->share()->url);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1)));
    {
        // Notices come in commit order: once that of bob's own later write
        // came, every notice of the share's setup had come too.
        auto bobsOwn = listen(bob->privateCloudDatabase());
        makeZone(bob->privateCloudDatabase(), "Elsewhere");
        hears(bobsOwn, 1);
    }
    auto& shared = bob->sharedCloudDatabase();
    engine(shared);
    auto heard = listen(shared);

    write(hers, "Library", "second");
    EXPECT_EQ(stepThroughHint(heard), std::pair(0, 1));
    EXPECT_EQ(recorder.takeReceived(), std::vector<std::string>{"second"});
}

TEST_P(PushHints, WithHintsOffThePollAloneBringsTheChanges) {
    auto quiet = fixture->container("alice", Environment::development, {}, false);
    auto& mine = quiet->privateCloudDatabase();
    EXPECT_FALSE(mine.changeHints());
    makeZone(mine, "Library");
    auto& e = engine(mine);

    write(phone->privateCloudDatabase(), "Library", "from-phone");
    time.advanceAndRun(30);
    EXPECT_EQ(recorder.takeFetches(), 0);
    // What the 20 s poll calls.
    ASSERT_TRUE(e.fetchChanges());
    EXPECT_EQ(recorder.takeReceived(), std::vector<std::string>{"from-phone"});
}

// The server ends the session that hears notices (a restart, an
// administrator), or refuses the role for a while: the listener connects
// again, at once, or once the clock has moved past its wait; its
// subscribers hear one notice for what they may have missed, then later
// writes. A store that asks for hints while the role is refused gets them
// once it is let in.
TEST_P(PushHints, NoticesGoOnAfterTheServerEndsTheListeningSession) {
    if (!pushed()) GTEST_SKIP() << "the embedded store's hints are polled";
    const std::string admin = *fixture->adminConninfo();
    const auto conninfo = fixture->conninfo("alice");
    ASSERT_TRUE(conninfo);
    const auto at = conninfo->rfind(" user=") + 6;
    const std::string role = conninfo->substr(at, conninfo->find(' ', at) - at);
    auto& mine = alice->privateCloudDatabase();
    {
        auto setup = listen(mine);
        makeZone(mine, "Library");
        hears(setup, 1);
    }
    const SqlCase endListener{
        "SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM "
        "pg_stat_activity WHERE query LIKE 'LISTEN %' AND usename = '" +
            role + "'",
        "SELECT 1", "t"};
    const SqlCase refuse{"ALTER ROLE " + role + " NOLOGIN", "ALTER ROLE", ""};
    const SqlCase admit{"ALTER ROLE " + role + " LOGIN", "ALTER ROLE", ""};
    struct Case {
        const char* what;
        bool refused, newStore;
    };
    const Case cases[] = {{"taken back at once", false, false},
                          {"refused at first", true, false},
                          {"refused when first asked", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<server::PgStore> store;  // a pool and listener of its own
        if (c.newStore) {
            auto opened = server::PgStore::open(*conninfo + " application_name=qm_late");
            ASSERT_TRUE(opened) << opened.error().description;
            store = *opened;
        }
        if (c.refused) expectSqlCases(admin, std::span(&refuse, 1));
        std::shared_ptr<ChangeHints> hints;
        if (store) {
            auto asked = store->changeHints();
            ASSERT_TRUE(asked && *asked) << (asked ? "none" : asked.error().description);
            hints = *asked;
        }
        Notices heard(hints ? *hints : *mine.changeHints(), DatabaseScope::privateDatabase);
        if (!store) expectSqlCases(admin, std::span(&endListener, 1));
        if (c.refused) {
            // Bounded only so that a listener that does not wait on the clock
            // fails below instead of hanging.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (time.clock().waitersNotYetDue() < 1 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            EXPECT_EQ(heard.count(), 0);
            expectSqlCases(admin, std::span(&admit, 1));
            const std::chrono::duration<double> retry = server::PgStore::listenRetry;
            time.clock().advance(retry.count());
        }
        EXPECT_EQ(heard.waitFor(1), 1);
        write(phone->privateCloudDatabase(), "Library", "after-" + std::to_string(&c - cases));
        EXPECT_EQ(heard.waitFor(2), 2);
    }
}

// A database of the schema before notices: its users' keys, made by a
// weaker generator, are made anew, and its writes are heard.
TEST(PushHintsMigration, AnEarlierDatabaseGetsNewKeysAndItsNotices) {
    platform::testing::TestTimeScope time;
    auto clock = std::dynamic_pointer_cast<TestClock>(Clock::sharedPointer());
    auto made = BackendFixture::make(Backend::postgresql, clock);
    if (!made) {
        if (BackendFixture::maySkipUnreachable(Backend::postgresql))
            GTEST_SKIP() << made.error().description;
        FAIL() << made.error().description;
    }
    auto& fixture = **made;
    const std::string admin = *fixture.adminConninfo();
    const SqlCase earlier[] = {
        {"DROP TRIGGER notify_change ON ck.databases", "DROP TRIGGER", ""},
        {"DROP FUNCTION ck.notify_database_change()", "DROP FUNCTION", ""},
        {"UPDATE ck.users SET notify_key = 'feed' || user_id", "UPDATE 3", ""},
        {"UPDATE ck.meta SET value = '8' WHERE key = 'schema_version'", "UPDATE 1", ""},
    };
    expectSqlCases(admin, earlier);

    ASSERT_TRUE(server::PgStore::open(admin));
    const SqlCase migrated[] = {
        {"SELECT value FROM ck.meta WHERE key = 'schema_version'", "SELECT 1",
         std::to_string(server::postgresMigrations().size())},
        {"SELECT count(*) FROM ck.users WHERE notify_key LIKE 'feed%'", "SELECT 1", "0"},
        {"SELECT count(DISTINCT notify_key) FROM ck.users WHERE notify_key ~ '^[0-9a-f]{32}$'",
         "SELECT 1", "3"},
    };
    expectSqlCases(admin, migrated);

    auto alice = fixture.container("alice");
    ASSERT_TRUE(alice && alice->privateCloudDatabase().changeHints());
    Notices heard(*alice->privateCloudDatabase().changeHints(), DatabaseScope::privateDatabase);
    ModifyRecordZonesRequest request;
    request.recordZonesToSave = {RecordZone{zone("Library"), std::nullopt}};
    ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(request));
    EXPECT_EQ(heard.waitFor(1), 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, PushHints,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace platform::cloud::testing::push
