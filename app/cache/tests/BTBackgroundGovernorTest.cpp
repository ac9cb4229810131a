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
    std::optional<double> systemIdle;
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
        {"a/", ""},
    };
    for (const auto& [lane, base] : cases) {
        EXPECT_EQ(BTBackgroundGovernor::laneBaseName(lane), base) << lane;
    }
}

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
    f.systemIdle.reset();
    f.governor.recordInput();
    f.time.clock().advance(2);
    EXPECT_DOUBLE_EQ(f.governor.secondsSinceInput(), 2);
}

TEST(BTBackgroundGovernorTest, AnnouncesOnlyModeChanges) {
    GovernorFixture f;
    f.governor.announceMode(false);
    f.governor.announceMode(true);
    f.governor.announceMode(true);
    f.governor.announceMode(false);
    EXPECT_EQ(f.lines.size(), 2u);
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
        f.governor.recordInput();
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
    f.governor.recordInput();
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
}

}  // namespace
}  // namespace quillmarsh
