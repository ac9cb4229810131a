/*
 * Checks that on a first sync folder records reach the downstream before photo records, which wait
 * until a folder read finishes, a time-out passes or too many of them pile up. The fixture blocks
 * that read on a future, so a test decides when it may go on, and a recording downstream notes
 * arrivals as runs of one type. Records get there along two paths: admit is handed the downstream
 * directly, and the callback given to setDeliver forwards to the same object. Time is simulated,
 * and the log text is compared along with the order.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "app/sync/LibraryBootstrap.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
using librarykit::BTSchema;

cloud::RecordZoneID bootstrapZone(const std::string& name) {
    return {name, std::string(cloud::currentUserDefaultName)};
}

// The random UUID in the record name keeps two batches of one type and zone from sharing
// identifiers, although both count from 0.
std::vector<cloud::Record> bootstrapRecords(std::string_view type, int count,
                                            const std::string& zone = "BrambletonLibrary") {
    std::vector<cloud::Record> records;
    for (int i = 0; i < count; ++i)
        records.emplace_back(std::string(type),
                             cloud::RecordID{std::string(type) + "-" + std::to_string(i) + "-" +
                                                 platform::UUID::random().string(),
                                             bootstrapZone(zone)});
    return records;
}

// Counts what reaches it by record type, in order, and lets a test wait for a total.
class BootstrapDownstream : public SyncDownstreamApplying {
public:
    void applyModifications(const std::vector<cloud::Record>& records,
                            cloud::DatabaseScope) override {
        std::lock_guard guard(lock);
        for (const auto& r : records) {
            // A run ends when the type changes: three folders, two folders and ten photos give
            // {BTFolder, 5}, {BTAsset, 10}, while folder, photo, folder would give three runs.
            // Interleaving therefore shows up in the comparison.
            if (order.empty() || order.back().first != r.recordType())
                order.emplace_back(r.recordType(), 0);
            ++order.back().second;
        }
        total += records.size();
        changed.notify_all();
    }
    void applyDeletions(const std::vector<cloud::RecordID>&, cloud::DatabaseScope) override {}
    // Waits in real time and without a limit. The total is tested under the lock, so records that
    // came before the call count too.
    void waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return total >= count; });
    }
    // Returns a copy made under the lock, so a delivery on another thread cannot change the vector
    // during a comparison.
    std::vector<std::pair<std::string, int>> runs() {
        std::lock_guard guard(lock);
        return order;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, int>> order;  // runs of one record type
    std::size_t total = 0;
};

class LibraryBootstrapTest : public ::testing::Test {
protected:
    // A bootstrap of a first sync whose folder read waits until the test opens it.
    std::shared_ptr<LibraryBootstrap> heldBootstrap(
        std::shared_ptr<cloud::Container> container = nullptr) {
        LibraryBootstrap::Ports ports;
        ports.entitled = true;
        ports.isFirstSync = [] { return true; };
        // The lambda reads gate through the fixture when it is called. A test that replaces the
        // gate must do so before it arms the bootstrap that should wait on it.
        ports.container = [this, container] {
            gate.wait();
            return container;
        };
        auto bootstrap = LibraryBootstrap::make(ports);
        bootstrap->setDeliver(
            [this](const std::vector<cloud::Record>& records, cloud::DatabaseScope scope) {
                downstream.applyModifications(records, scope);
            });
        return bootstrap;
    }
    // A promise can be fulfilled once; a second call without a fresh promise would throw
    // std::future_error.
    void openRead() { open.set_value(); }

    // Declared first, so the test time is in place before the other members are built and outlives
    // them.
    platform::testing::TestTimeScope time;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    BootstrapDownstream downstream;
};

TEST_F(LibraryBootstrapTest, FoldersGoFirstAndThePhotosWaitForTheFolderRead) {
    auto made = cloud::testing::BackendFixture::make(
        cloud::testing::Backend::sqlite,
        std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer()));
    ASSERT_TRUE(made) << made.error().description;
    auto container = (*made)->container("alice");
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{bootstrapZone("BrambletonLibrary"), std::nullopt},
                               cloud::RecordZone{bootstrapZone("BrambletonLibrary-proxies"),
                                                 std::nullopt}};
    ASSERT_TRUE(container->privateCloudDatabase().modifyRecordZones(zones));
    // These two exist only on the server side and are not part of the admitted batch, so they can
    // arrive only through the folder read.
    for (auto& r : bootstrapRecords(BTSchema::RecordType::folder, 2))
        ASSERT_TRUE(container->privateCloudDatabase().saveRecord(r));
    // A previews zone is never read for folders.
    for (auto& r : bootstrapRecords(BTSchema::RecordType::folder, 1, "BrambletonLibrary-proxies"))
        ASSERT_TRUE(container->privateCloudDatabase().saveRecord(r));

    auto bootstrap = heldBootstrap(container);
    std::string log = synctest::capturedLog([&] {
        bootstrap->arm();
        auto batch = bootstrapRecords(BTSchema::RecordType::asset, 10);
        const auto folders = bootstrapRecords(BTSchema::RecordType::folder, 3);
        // The folders go in after the fifth photo. Passing the batch on unsorted would show as
        // photo, folder, photo.
        batch.insert(batch.begin() + 5, folders.begin(), folders.end());
        bootstrap->admit(batch, cloud::DatabaseScope::privateDatabase, downstream);
        // The read is still blocked here: admit itself has passed the three folders on and kept
        // the ten photos.
        EXPECT_EQ(downstream.runs(), (std::vector<std::pair<std::string, int>>{{"BTFolder", 3}}));
        EXPECT_TRUE(bootstrap->isHolding());
        openRead();
        time.runUntilIdle();
    });
    // Three admitted folders and two read ones make 5; reading the proxies zone as well would make
    // 6.
    EXPECT_EQ(downstream.runs(),
              (std::vector<std::pair<std::string, int>>{{"BTFolder", 5}, {"BTAsset", 10}}));
    EXPECT_NE(log.find("📁 bootstrap: primo sync di questa installazione — prima le cartelle, le "
                       "foto aspettano\n📁 bootstrap: 2 cartelle da BrambletonLibrary\n📁 "
                       "bootstrap: 2 cartelle ricevute, ora le foto…\n📁 bootstrap: 10 foto "
                       "liberate dall'attesa"),
              std::string::npos)
        << log;

    // The time-out after the read finds nothing to do; no second hold in this process.
    log = synctest::capturedLog([&] {
        time.advanceAndRun(LibraryBootstrap::holdSeconds);
        bootstrap->arm();
        bootstrap->admit(bootstrapRecords(BTSchema::RecordType::asset, 1),
                         cloud::DatabaseScope::privateDatabase, downstream);
    });
    EXPECT_EQ(log, "");
    EXPECT_FALSE(bootstrap->isHolding());
    // 5 folders, 10 released photos and the one photo admitted last, which went straight through.
    EXPECT_EQ(downstream.total, 16u);
}

TEST_F(LibraryBootstrapTest, TheHoldEndsAfterItsTimeOrAboveItsCap) {
    struct Case {
        const char* name;
        std::vector<int> batches;  // photo batches admitted while holding
        bool timeOut;
        std::vector<std::pair<std::string, int>> runs;
        const char* line;
    };
    // In the cap case 4990 + 10 = 5000 photos are still held. The next 11 go over the cap, so the
    // 5000 are released first and the 11 follow, 5011 in one run; the log counts 5000 because the
    // 11 never waited.
    const std::vector<Case> cases = {
        {"time", {10}, true, {{"BTAsset", 10}},
         "📁 bootstrap: scaduto il tempo (45s) — le foto passano comunque"},
        // 5000 may wait; one more releases them before it passes.
        {"cap", {4990, 10, 11}, false, {{"BTAsset", 5011}},
         "📁 bootstrap: oltre 5000 foto in attesa — le foto passano comunque\n📁 bootstrap: 5000 "
         "foto liberate dall'attesa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downstream.order.clear();
        downstream.total = 0;
        // The previous case has fulfilled its promise, and a gate that is already open would not
        // hold the next read back.
        open = std::promise<void>();
        gate = open.get_future().share();
        auto bootstrap = heldBootstrap();
        const auto log = synctest::capturedLog([&] {
            bootstrap->arm();
            std::size_t count = 0;
            for (const int n : c.batches) {
                bootstrap->admit(bootstrapRecords(BTSchema::RecordType::asset, n),
                                 cloud::DatabaseScope::sharedDatabase, downstream);
                count += n;
            }
            if (c.timeOut) {
                EXPECT_EQ(downstream.total, 0u);
                time.clock().advance(LibraryBootstrap::holdSeconds);
                // The release need not happen on this thread, so the test waits for the photos
                // before it looks at the state.
                downstream.waitFor(count);
            }
            // The read has not been opened yet, so it is the time or the cap that ended the hold.
            // Opening it afterwards lets the blocked read finish.
            EXPECT_FALSE(bootstrap->isHolding());
            openRead();
            time.runUntilIdle();
        });
        EXPECT_EQ(downstream.runs(), c.runs);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // The read's own release comes after the hold ended: no line of its own.
        EXPECT_EQ(log.find("cartelle ricevute"), std::string::npos) << log;
    }
}

TEST_F(LibraryBootstrapTest, OnlyAFirstSyncHoldsAndTheReplayRunsOncePerInstallation) {
    auto& defaults = platform::UserDefaults::standard();
    // The key is removed at both ends of the test, because a flag left in the defaults would
    // suppress the replay.
    defaults.removeObject(std::string(LibraryBootstrap::replayDoneKey));
    LibraryBootstrap::Ports ports;
    ports.entitled = true;
    ports.isFirstSync = [] { return false; };
    ports.container = [] { return std::shared_ptr<cloud::Container>(); };
    auto bootstrap = LibraryBootstrap::make(ports);
    const auto log = synctest::capturedLog([&] {
        bootstrap->arm();
        auto batch = bootstrapRecords(BTSchema::RecordType::asset, 2);
        const auto folder = bootstrapRecords(BTSchema::RecordType::folder, 1);
        batch.push_back(folder.front());
        bootstrap->admit(batch, cloud::DatabaseScope::privateDatabase, downstream);
        bootstrap->replayFoldersOnce();
        // The second call follows at once, before the main loop has run; the exact log comparison
        // below allows for one replay line in total.
        bootstrap->replayFoldersOnce();
        time.runUntilIdle();
    });
    // Without a hold the batch is still reordered: the folder was last and arrives first.
    EXPECT_EQ(downstream.runs(),
              (std::vector<std::pair<std::string, int>>{{"BTFolder", 1}, {"BTAsset", 2}}));
    EXPECT_EQ(log,
              "📁 bootstrap: ripasso delle cartelle una tantum — il criterio di provenienza e' "
              "cambiato\n");
    EXPECT_TRUE(defaults.boolForKey(std::string(LibraryBootstrap::replayDoneKey)));
    defaults.removeObject(std::string(LibraryBootstrap::replayDoneKey));

    // Without the container nothing arms.
    ports.entitled = false;
    // The first-sync answer is now true, which leaves the entitlement as the reason why arm starts
    // no hold.
    ports.isFirstSync = [] { return true; };
    auto unentitled = LibraryBootstrap::make(ports);
    unentitled->arm();
    EXPECT_FALSE(unentitled->isHolding());
}

}  // namespace
}  // namespace quillmarsh
