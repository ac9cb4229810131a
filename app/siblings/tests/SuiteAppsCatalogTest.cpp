/*
 * Drives SuiteAppsCatalog against an in-memory document source and a fake backend, with the main
 * loop and the clock under the test's control. Most tests build the model from the fixture's
 * hooks, call start, stop or fetchIfDue, and then let the loop run until idle before they compare
 * nodes, call counters and log lines. Expectations placed before that run show what happens at
 * once, those after it what goes through the loop. The signature tests at the end need no model
 * and call its static functions directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/tests/SuiteCatalogBackendFake.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Holds the entries per application key in a map that a test can replace at any moment. The lock
// covers both reading and replacing, so a list can be swapped while another thread asks for it.
class SuiteAppsDocuments final : public BrowserSuiteDocuments {
public:
    SuiteCatalogEntries entries(std::string_view appKey) const override {
        std::lock_guard guard(lock);
        const auto it = byApp.find(std::string(appKey));
        // The caller gets its own copy, so a later set does not alter a list already handed out.
        // An unknown key gives an empty list, not a null pointer.
        return std::make_shared<const std::vector<SuiteCatalogEntry>>(
            it == byApp.end() ? std::vector<SuiteCatalogEntry>{} : it->second);
    }
    void set(const std::string& appKey, std::vector<SuiteCatalogEntry> entries) {
        std::lock_guard guard(lock);
        byApp[appKey] = std::move(entries);
    }
    mutable std::mutex lock;
    std::map<std::string, std::vector<SuiteCatalogEntry>> byApp;
};

// The number becomes the last twelve digits of the id, so equal numbers give equal ids and tests
// can compare them: 3 gives 00000000-0000-4000-8000-000000000003. That is 36 characters, and the
// buffer has one more for the terminator.
SuiteCatalogEntry suiteAppsEntry(int number, std::int64_t bytes, const std::string& name = "doc") {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", number);
    SuiteCatalogEntry entry;
    entry.id = *platform::UUID::parse(id);
    entry.name = name;
    entry.contentHash = "h";
    entry.modifiedAt = platform::Date::fromUnixTime(1000);
    entry.byteSize = bytes;
    return entry;
}

class SuiteAppsCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink keeps a pointer to this fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        SiblingsLog::setSinkForTesting([this](const std::string& line) {
            std::lock_guard guard(logLock);
            logged.push_back(line);
        });
    }
    void TearDown() override { SiblingsLog::setSinkForTesting({}); }

    // The lambdas read the fixture's fields when they are called, not when the hooks are made. A
    // test can therefore change active, failOpen or openApp after the model exists and the model
    // sees the new value.
    SuiteAppsCatalogHooks hooks() {
        auto made = testing::suiteCatalogHooksFor(backend);
        // Copied before the hook is replaced, so that the wrapper calls the fake's own opening
        // function.
        const auto open = made.openCatalog;
        made.openCatalog = [this, open] {
            // Counted before the failure check, so refused openings count as well.
            ++opens;
            if (failOpen) return std::expected<std::shared_ptr<SuiteCatalogBackend>, std::string>(
                std::unexpected("no room"));
            return open();
        };
        made.isApplicationActive = [this] { return active; };
        made.openAppKey = [this] { return openApp; };
        made.closeOpenApp = [this] { openApp.reset(); };
        made.notificationCenter = &center;
        return made;
    }
    std::vector<std::string> log() {
        std::lock_guard guard(logLock);
        return logged;
    }
    // Flattens each node to key, document count and bytes, for example "zelko 2 42", so that one
    // comparison covers order and values together.
    std::vector<std::string> counts(const SuiteAppsCatalog& model) {
        std::vector<std::string> out;
        for (const auto& node : model.nodes.get())
            out.push_back(std::string(node.app.key) + " " + std::to_string(node.count) + " " +
                          std::to_string(node.bytes));
        return out;
    }

    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    std::shared_ptr<SuiteAppsDocuments> documents = std::make_shared<SuiteAppsDocuments>();
    // Shares the documents object above, so whatever a test sets there is what the model reads
    // through the backend. It must be declared after documents, because its initialiser uses that
    // field.
    std::shared_ptr<testing::SuiteCatalogBackendFake> backend =
        std::make_shared<testing::SuiteCatalogBackendFake>(documents);
    int opens = 0;
    bool failOpen = false;
    bool active = true;
    std::optional<std::string> openApp;
    std::mutex logLock;
    std::vector<std::string> logged;
};

TEST_F(SuiteAppsCatalogTest, StartFillsEveryApplicationAndStopEmptiesAndClosesTheGrid) {
    auto companion = suiteAppsEntry(3, 500);
    // Naming another entry here makes this one a companion, which the totals leave out: zelko
    // shows 2 documents and 10 + 32 = 42 bytes, without the 500.
    companion.companionOf = suiteAppsEntry(1, 0).id;
    documents->set("zelko", {suiteAppsEntry(1, 10), suiteAppsEntry(2, 32), companion});
    SuiteAppsCatalog model(hooks());
    EXPECT_TRUE(model.nodes.get().empty());

    model.start();
    // A second start before the loop has run must not reach the backend, which still counts one
    // start below.
    model.start();
    time.runUntilIdle();
    EXPECT_TRUE(model.isRunning());
    EXPECT_EQ(backend->starts, 1);
    EXPECT_EQ(counts(model), (std::vector<std::string>{"penwhistle 0 0", "tamberly 0 0", "orvel 0 0",
                                                      "zelko 2 42", "marrowleaf 0 0"}));
    ASSERT_TRUE(model.node("zelko"));
    EXPECT_EQ(model.node("zelko")->bytes, 42);
    // The lookup is case sensitive.
    EXPECT_FALSE(model.node("Zelko"));

    // Pretends that an application is open, so that stop has something to close through the
    // closeOpenApp hook.
    openApp = "zelko";
    const auto revision = model.revision.get();
    model.stop();
    time.runUntilIdle();
    EXPECT_FALSE(model.isRunning());
    EXPECT_TRUE(model.nodes.get().empty());
    // Emptying the grid is one change for observers, so the revision moves by exactly one.
    EXPECT_EQ(model.revision.get(), revision + 1);
    EXPECT_EQ(backend->stops, 1);
    EXPECT_FALSE(openApp);
    // Stopping keeps the opened catalogue. The restart below reuses it, which is why opens stays
    // at 1 while the backend starts twice.
    EXPECT_EQ(model.catalog(), documents);

    documents->set("orvel", {suiteAppsEntry(4, 7)});
    model.start();
    // Checked before the loop runs: with the catalogue already open, start fills the nodes at
    // once.
    EXPECT_EQ(model.node("orvel")->count, 1);
    time.runUntilIdle();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(backend->starts, 2);
}

TEST_F(SuiteAppsCatalogTest, TheCatalogueStartsAndStopsInTheOrderAsked) {
    SuiteAppsCatalog model(hooks());
    std::vector<std::string> asked;
    // The loop does not run between these 400 calls, so they pile up. None may be merged, dropped
    // or swapped on the way to the backend, even though each stop cancels the start before it.
    for (int i = 0; i < 200; ++i) {
        model.start();
        model.stop();
        asked.insert(asked.end(), {"start", "stop"});
    }
    time.runUntilIdle();
    EXPECT_EQ(backend->startsAndStops(), asked);
}

TEST_F(SuiteAppsCatalogTest, UnopenableCatalogueLogsAndStaysStoppedUntilALaterStart) {
    failOpen = true;
    SuiteAppsCatalog model(hooks());
    model.start();
    time.runUntilIdle();
    EXPECT_FALSE(model.isRunning());
    EXPECT_FALSE(model.catalog());
    EXPECT_EQ(log(), std::vector<std::string>{"☁️ SuiteCatalog: cartella non apribile — no room"});
    // With no catalogue open, a fetch request has to be ignored.
    model.fetchIfDue();
    time.runUntilIdle();
    EXPECT_EQ(backend->fetches, 0);

    failOpen = false;
    // The failure is not remembered, so this start tries the opening again.
    model.start();
    time.runUntilIdle();
    EXPECT_TRUE(model.isRunning());
    EXPECT_EQ(backend->starts, 1);
}

TEST_F(SuiteAppsCatalogTest, ChangesReportedFromAnotherThreadReloadOnTheMainQueue) {
    SuiteAppsCatalog model(hooks());
    model.start();
    time.runUntilIdle();
    documents->set("tamberly", {suiteAppsEntry(1, 5)});
    // After the join the change has certainly been reported, yet the count is still 0, because the
    // reload waits for the main loop.
    std::thread([this] { backend->changed(); }).join();
    EXPECT_EQ(model.node("tamberly")->count, 0);
    time.runUntilIdle();
    EXPECT_EQ(model.node("tamberly")->count, 1);
}

TEST_F(SuiteAppsCatalogTest, FetchInFlightBlocksNewOnesUntilItCountsAsStuck) {
    SuiteAppsCatalog model(hooks());
    model.start();
    time.runUntilIdle();
    model.fetchIfDue();
    model.fetchIfDue();
    // The loop has not run, so the first fetch still counts as in flight. At 179 seconds a new one
    // is refused, at 180 it is let through, which makes 2 fetches from four requests.
    time.clock().advance(179);
    model.fetchIfDue();
    time.clock().advance(1);
    model.fetchIfDue();
    time.runUntilIdle();
    EXPECT_EQ(backend->fetches, 2);
    model.fetchIfDue();  // both ended: no minimum age on this road
    time.runUntilIdle();
    EXPECT_EQ(backend->fetches, 3);
}

TEST_F(SuiteAppsCatalogTest, ComingToTheFrontFetchesAtOnceOnlyWhileRunning) {
    SuiteAppsCatalog model(hooks());
    // Posted while the model exists but has not been started, so it must not lead to a fetch.
    center.post(ApplicationDidBecomeActive{});
    time.runUntilIdle();
    EXPECT_EQ(backend->fetches, 0);
    model.start();
    time.runUntilIdle();
    center.post(ApplicationDidBecomeActive{});
    time.runUntilIdle();
    EXPECT_EQ(backend->fetches, 1);
}

TEST_F(SuiteAppsCatalogTest, PollingFetchesOnlyOnceTheLastFetchIsOldEnough) {
    struct Case {
        bool active;
        double firstFetchAfter;
    };
    for (const auto test : {Case{true, 60}, Case{false, 300}}) {
        SCOPED_TRACE(test.active);
        active = test.active;
        // Both cases share one backend whose counter is not reset, so the checks are relative to
        // this value.
        const int before = backend->fetches;
        SuiteAppsCatalog model(hooks());
        model.start();
        time.runUntilIdle();
        // Stops one step short of the limit. For 60 it advances three times to 45 seconds, for 300
        // nineteen times to 285, and the single step after the loop reaches the limit.
        for (double elapsed = 15; elapsed < test.firstFetchAfter; elapsed += 15) {
            time.advanceAndRun(15);
        }
        EXPECT_EQ(backend->fetches, before);
        time.advanceAndRun(15);
        EXPECT_EQ(backend->fetches, before + 1);
        model.stop();
        // Twice the longer limit, so a poll that survived stop would show up here.
        time.advanceAndRun(600);
        EXPECT_EQ(backend->fetches, before + 1);
    }
}

TEST_F(SuiteAppsCatalogTest, FetchLogsWhatChangedPerApplicationAndNothingWhenUnchanged) {
    auto moved = suiteAppsEntry(9, 1);
    auto companion = suiteAppsEntry(8, 1);
    companion.companionOf = moved.id;
    documents->set("penwhistle", {suiteAppsEntry(1, 1, "a"), suiteAppsEntry(2, 1, "b"),
                                  suiteAppsEntry(3, 1, "c"), moved});
    documents->set("zelko", {suiteAppsEntry(4, 1), suiteAppsEntry(5, 1), suiteAppsEntry(6, 1)});
    SuiteAppsCatalog model(hooks());
    model.start();
    time.runUntilIdle();

    // Swaps the documents while the fetch is running, so the model finds different lists before
    // and after it. The lambda refers to this test's local entries and is cleared again further
    // down.
    backend->duringFetch = [&] {
        auto renamed = suiteAppsEntry(1, 1, "a2");
        auto rehashed = suiteAppsEntry(2, 1, "b");
        rehashed.contentHash = "h2";
        auto retimed = suiteAppsEntry(3, 1, "c");
        // Half a second is enough to count as an update. With the new name and the new hash this
        // makes 3 updated; 10 and 11 are new, 9 is gone, and the companion is not counted.
        retimed.modifiedAt = retimed.modifiedAt.addingSeconds(0.5);
        documents->set("penwhistle", {renamed, rehashed, retimed, suiteAppsEntry(10, 1),
                                      suiteAppsEntry(11, 1), companion});
        // Entry 9 moves here from penwhistle and is counted on both sides, as removed there and
        // new here, while 4, 5 and 6 disappear.
        documents->set("zelko", {moved});
    };
    model.fetchIfDue();
    time.runUntilIdle();
    EXPECT_EQ(log(), std::vector<std::string>{
                         "☁️ SuiteCatalog: refresh — Penwhistle 2 new, 3 updated, 1 removed · "
                         "Zelko 1 new, 3 removed"});

    backend->duringFetch = {};
    model.fetchIfDue();
    time.runUntilIdle();
    // The one line is from the first fetch; the second found no difference and added none.
    EXPECT_EQ(log().size(), 1u);
}

// A signature is the time, the content hash and the name joined by bars. Whole seconds keep a
// ".0", so 1000 is written as "1000.0".
TEST(SuiteAppsCatalogSignature, WritesSecondsSince1970AsPlainShortestDecimal) {
    struct Case {
        double seconds;
        const char* written;
    };
    // Today's times and whole numbers with trailing zeros are where the
    // shortest form would otherwise switch to an exponent.
    const Case cases[] = {
        {1000, "1000.0"},
        {1000.25, "1000.25"},
        {1700000000, "1700000000.0"},
        {1735689600.5, "1735689600.5"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {1e15, "1000000000000000.0"},
    };
    auto entry = suiteAppsEntry(1, 0, "Plan.pwd");
    entry.contentHash = "abc";
    for (const auto& [seconds, written] : cases) {
        entry.modifiedAt = platform::Date::fromUnixTime(seconds);
        EXPECT_EQ(SuiteAppsCatalog::documentSignature(entry),
                  std::string(written) + "|abc|Plan.pwd")
            << seconds;
    }
}

// Two entries share id 1, and the one later in the list wins. The result is ordered by id, so 1
// comes before 3 although 3 was set first, and the companion is left out.
TEST(SuiteAppsCatalogSignature, ListsEachDocumentOnceByIDWithTheLaterEntryOfTwins) {
    SuiteAppsDocuments documents;
    auto companion = suiteAppsEntry(2, 0, "skipped");
    companion.companionOf = suiteAppsEntry(3, 0).id;
    documents.set("penwhistle", {suiteAppsEntry(3, 0, "c"), suiteAppsEntry(1, 0, "first"),
                                 companion, suiteAppsEntry(1, 0, "second")});
    const auto signatures = SuiteAppsCatalog::documentSignatures(documents);
    const auto& listed = signatures.at("penwhistle");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, suiteAppsEntry(1, 0).id);
    EXPECT_EQ(listed[0].second, "1000.0|h|second");
    EXPECT_EQ(listed[1].second, "1000.0|h|c");
    // An application without documents still has an empty list, so at() finds its key.
    EXPECT_TRUE(signatures.at("zelko").empty());
}

}  // namespace
}  // namespace quillmarsh
