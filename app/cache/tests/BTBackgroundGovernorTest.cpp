#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

struct GovernorFixture {
    platform::testing::TestTimeScope time;
    std::atomic<bool> opening{false};
    std::atomic<bool> priorityWork{false};
    std::atomic<bool> cacheWork{false};
    // The system's reading: untouched for long unless a test says otherwise,
    // so that the program's own input decides.
    std::optional<double> systemIdle = 1e9;
    std::vector<std::string> lines;
    BTBackgroundGovernor governor{
        BTBackgroundGovernor::Probes{
            .isOpeningFolder = [this] { return opening.load(); },
            .hasPendingPriorityWork = [this] { return priorityWork.load(); },
            .hasQueuedCacheWork = [this] { return cacheWork.load(); },
            .systemSecondsSinceInput = [this] { return systemIdle; },
        },
        [this](std::string line) { lines.push_back(std::move(line)); }};

    void becomeIdle() { time.clock().advance(BTBackgroundGovernor::idleAfter + 1); }
    // Takes the slot on another thread, which then ends without releasing it.
    bool acquireElsewhere(const std::string& lane) {
        bool granted = false;
        std::thread([&] { granted = governor.tryAcquireSlot(lane); }).join();
        return granted;
    }
};

TEST(BTBackgroundGovernorTest, LaneBaseNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"FolderManager", "FolderManager"},
        {"App/Folders/FolderManager.swift", "FolderManager"},
        {"thumbs.v2.job", "thumbs.v2"},
        {".hidden", ".hidden"},
        {"a/", "a"},
        {"///", "///"},
        {"sync", "sync"},
    };
    for (const auto& [lane, base] : cases) {
        EXPECT_EQ(BTBackgroundGovernor::laneName(lane), base) << lane;
    }
}

// The idle time is the smaller of the system's reading and the time since the
// program's last input, refreshed every quarter second; without a reading
// the user counts as present (0).
TEST(BTBackgroundGovernorTest, IdleTimeIsTheSmallerSourceAndRefreshedEveryQuarterSecond) {
    GovernorFixture f;
    f.time.clock().advance(100);
    f.systemIdle = 30;
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 30);
    f.systemIdle = 5;
    f.time.clock().advance(0.1);
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 30);  // cached
    f.time.clock().advance(0.2);
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 5);
    f.systemIdle = 1e9;
    f.governor.noteInput();
    f.time.clock().advance(2);
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 2);
    f.systemIdle.reset();
    f.time.clock().advance(100);
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 0);
    f.systemIdle = -1;  // not a reading either
    f.time.clock().advance(1);
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 0);
}

TEST(BTBackgroundGovernorTest, AnnouncesOnlyModeChanges) {
    GovernorFixture f;
    f.governor.announceMode(false);
    f.governor.announceMode(true);
    f.governor.announceMode(true);
    f.governor.announceMode(false);
    EXPECT_EQ(f.lines.size(), 2u);
}

TEST(BTBackgroundGovernorTest, InputClearsTheSampleAndTheFirstModeIsSilent) {
    GovernorFixture f;
    f.becomeIdle();
    EXPECT_GE(f.governor.secondsSinceInput(), BTBackgroundGovernor::idleAfter);
    f.governor.noteInput();
    f.time.clock().advance(0.1);
    EXPECT_NEAR(f.governor.secondsSinceInput(), 0.1, 1e-6) << "measured afresh after an input";

    GovernorFixture g;
    g.becomeIdle();
    EXPECT_EQ(g.governor.backgroundDelay(), std::nullopt);
    EXPECT_TRUE(g.lines.empty()) << "the first observation, though idle, logs nothing";
    g.governor.noteInput();
    EXPECT_EQ(g.governor.backgroundDelay(), std::nullopt);
    ASSERT_EQ(g.lines.size(), 1u);
    EXPECT_NE(g.lines[0].find("GOVERNATORE: ATTIVO"), std::string::npos);
    g.becomeIdle();
    g.governor.backgroundDelay();
    ASSERT_EQ(g.lines.size(), 2u);
    EXPECT_NE(g.lines[1].find("INATTIVO da 60s"), std::string::npos) << g.lines[1];
}

TEST(BTBackgroundGovernorTest, HoldReasons) {
    GovernorFixture f;
    f.opening = true;
    EXPECT_EQ(f.governor.holdReason(), "governatore: la cartella aperta o il visore hanno lavoro");
    f.opening = false;
    f.cacheWork = true;
    EXPECT_EQ(f.governor.holdReason(),
              "governatore ATTIVO: la cartella aperta o il visore hanno lavoro");
    f.cacheWork = false;
    ASSERT_TRUE(f.acquireElsewhere("Sources/SearchIndexer.cpp"));
    EXPECT_EQ(f.governor.holdReason(), "governatore ATTIVO: slot occupato da SearchIndexer");
    f.time.clock().advance(BTBackgroundGovernor::jobWindow + 1);
    f.governor.noteInput();
    f.governor.releaseSlot();
    EXPECT_EQ(f.governor.holdReason(), "governatore ATTIVO: respiro fra due lavori");
    f.time.clock().advance(BTBackgroundGovernor::jobSpacing);
    EXPECT_EQ(f.governor.holdReason(), std::nullopt);
    f.cacheWork = true;
    f.becomeIdle();
    EXPECT_EQ(f.governor.holdReason(), std::nullopt) << "an idle user lets everything go";
    EXPECT_TRUE(f.lines.empty()) << "no mode announcement";
}

TEST(BTBackgroundGovernorTest, BackgroundDelayRules) {
    {
        GovernorFixture f;  // the user is active since the governor started
        f.becomeIdle();
        f.opening = true;
        EXPECT_EQ(f.governor.backgroundDelay(), 1.0) << "opening beats idleness";
        f.opening = false;
        f.cacheWork = true;
        EXPECT_EQ(f.governor.backgroundDelay(), std::nullopt) << "idle: go now";
        f.governor.noteInput();
        f.time.clock().advance(1);
        EXPECT_EQ(f.governor.backgroundDelay(), 1.0) << "active with cache work";
        f.cacheWork = false;
        EXPECT_EQ(f.governor.backgroundDelay(), std::nullopt) << "no job ever ended";
    }
    {
        GovernorFixture f;
        ASSERT_TRUE(f.governor.tryAcquireSlot("FolderManager"));
        EXPECT_EQ(f.governor.backgroundDelay(), std::nullopt) << "the holder itself";
        std::optional<double> elsewhere;
        std::thread([&] { elsewhere = f.governor.backgroundDelay(); }).join();
        EXPECT_EQ(elsewhere, 1.0) << "another thread";
        f.time.clock().advance(0.5);
        f.governor.releaseSlot();
        f.time.clock().advance(0.5);
        ASSERT_TRUE(f.governor.backgroundDelay().has_value());
        EXPECT_NEAR(*f.governor.backgroundDelay(), 1.0, 1e-9) << "1.5 s after the last job";
        f.time.clock().advance(1.0);
        EXPECT_EQ(f.governor.backgroundDelay(), std::nullopt);
    }
}

TEST(BTBackgroundGovernorTest, SlotBelongsToOneThreadWhileTheUserWorks) {
    GovernorFixture f;
    ASSERT_TRUE(f.acquireElsewhere("Thumbnails"));
    EXPECT_FALSE(f.governor.tryAcquireSlot("FolderManager"));
    f.governor.releaseSlot();  // not the holder: only notes the end
    EXPECT_TRUE(f.governor.job().owner.has_value());

    f.time.clock().advance(BTBackgroundGovernor::jobWindow + 1);
    f.governor.noteInput();
    f.time.clock().advance(1);
    EXPECT_TRUE(f.governor.tryAcquireSlot("FolderManager")) << "a stale job loses the slot";
    EXPECT_EQ(f.governor.job().owner, std::this_thread::get_id());
    f.governor.releaseSlot();
    EXPECT_FALSE(f.governor.job().owner.has_value());

    ASSERT_TRUE(f.acquireElsewhere("Thumbnails"));
    f.becomeIdle();
    f.time.clock().advance(1);
    EXPECT_TRUE(f.governor.tryAcquireSlot("FolderManager")) << "an idle user frees the slot";
}

TEST(BTBackgroundGovernorTest, AnotherWaitingLaneGoesFirstForFifteenSeconds) {
    GovernorFixture f;
    ASSERT_TRUE(f.governor.tryAcquireSlot("FolderManager"));
    EXPECT_FALSE(f.acquireElsewhere("Thumbnails"));  // recorded as waiting
    f.governor.releaseSlot();
    EXPECT_FALSE(f.governor.tryAcquireSlot("Sources/FolderManager.swift"));
    f.time.clock().advance(BTBackgroundGovernor::laneFairness + 1);
    EXPECT_TRUE(f.governor.tryAcquireSlot("FolderManager"));
    f.governor.releaseSlot();
    EXPECT_TRUE(f.acquireElsewhere("Thumbnails")) << "another lane is never held back";

    GovernorFixture g;
    ASSERT_TRUE(g.governor.tryAcquireSlot("sync"));
    g.governor.releaseSlot();
    g.governor.noteWaiting("SpaceMapIndex");
    g.time.clock().advance(10);
    EXPECT_FALSE(g.governor.tryAcquireSlot("sync")) << "a lane waiting 10 s gets the turn";
    EXPECT_TRUE(g.acquireElsewhere("SpaceMapIndex"));
}

}  // namespace
}  // namespace quillmarsh
