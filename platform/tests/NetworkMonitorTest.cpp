/*
 * Checks that a monitor set by hand reports changes through the observer's queue, and that the
 * system monitor is one shared object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/NetworkMonitor.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

TEST(NetworkMonitorTest, ManualMonitorTellsChangesOnlyOnItsObserversQueue) {
    platform::testing::TestTimeScope time;
    platform::ManualNetworkMonitor monitor(false);
    std::vector<bool> seen;
    auto subscription = monitor.observe([&](bool usable) { seen.push_back(usable); },
                                        platform::DispatchQueue::main());
    monitor.setUsable(false);  // no change
    monitor.setUsable(true);
    EXPECT_TRUE(seen.empty());  // not before the queue runs
    time.runUntilIdle();
    EXPECT_EQ(seen, std::vector<bool>{true});
    // The state changes at once but its delivery still waits in the queue, so the cancel that
    // follows drops it. That is why isUsable() ends up false while the observer has seen only
    // true.
    monitor.setUsable(false);
    subscription.cancel();
    time.runUntilIdle();
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_FALSE(monitor.isUsable());
}

TEST(NetworkMonitorTest, SystemMonitorAnswersAtOnce) {
    const auto monitor = platform::NetworkMonitor::system();
    ASSERT_TRUE(monitor);
    (void)monitor->isUsable();  // either answer; it must not block
    EXPECT_EQ(monitor.get(), platform::NetworkMonitor::system().get());
}

}  // namespace
