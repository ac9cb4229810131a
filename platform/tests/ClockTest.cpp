/*
 * Checks the real clock against the system's, then the manual TestClock, whose time moves by
 * advance, and last the swapping of the shared clock. The waiting tests run a second thread
 * against TestClock, so they need no real delay of ten seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/Clock.hpp"

namespace platform {
namespace {

TEST(ClockTest, SystemClockReadsTheSystemsClocks) {
    SystemClock clock;
    double previous = clock.uptime();
    for (int i = 0; i < 1000; ++i) {
        const double next = clock.uptime();
        ASSERT_GE(next, previous);
        previous = next;
    }
    const double unixNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A wide margin, so that a slow machine or a small clock adjustment between the two readings
    // doesn't fail the test.
    EXPECT_NEAR(clock.now().unixTime(), unixNow, 60.0);

    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // A condition that already holds returns true at once, however far the deadline; a deadline in
    // the past with a false condition returns false.
    EXPECT_TRUE(clock.waitUntil(lock, cv, clock.uptime() + 1e9, [] { return true; }));
    EXPECT_FALSE(clock.waitUntil(lock, cv, clock.uptime() - 1.0, [] { return false; }));
}

TEST(ClockTest, TestClockMovesOnlyWhenAdvanced) {
    const Date start = Date::fromUnixTime(1'700'000'000.0);
    TestClock clock(start);
    const double uptime = clock.uptime();
    EXPECT_EQ(clock.now(), start);

    int calls = 0;
    const int token = clock.addTimeListener([&] { ++calls; });
    clock.advance(2.5);
    EXPECT_DOUBLE_EQ(clock.uptime() - uptime, 2.5);
    EXPECT_DOUBLE_EQ(clock.now().secondsSince(start), 2.5);
    EXPECT_EQ(calls, 1);

    // Time never goes backwards.
    clock.advance(-1.0);
    clock.advance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(clock.uptime() - uptime, 2.5);

    // Wall time may be set; monotonic time stays.
    clock.setNow(start.addingSeconds(-3600));
    EXPECT_EQ(clock.now(), start.addingSeconds(-3600));
    EXPECT_DOUBLE_EQ(clock.uptime() - uptime, 2.5);

    clock.removeTimeListener(token);
    clock.advance(1.0);
    // Still 1: besides the advance after removal, the two ignored advances and setNow didn't call
    // the listener either.
    EXPECT_EQ(calls, 1);
}

TEST(ClockTest, TestClockReleasesWaitersWhenTheDeadlinePasses) {
    TestClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;

    // Timed out by advancing: the waiter may start at any moment, so keep
    // stepping until it returns.
    std::atomic<bool> done{false};
    bool result = true;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        // The deadline counts from the uptime when this thread gets here, so one advance of 10
        // made earlier would be lost. The plain bool result is read only after join.
        result = clock.waitUntil(lock, cv, clock.uptime() + 10.0, [&] { return ready; });
        done = true;
    });
    while (!done) clock.advance(1.0);
    waiter.join();
    EXPECT_FALSE(result);

    // Released by its condition, without any time passing.
    done = false;
    std::thread readyWaiter([&] {
        std::unique_lock lock(mutex);
        result = clock.waitUntil(lock, cv, clock.uptime() + 10.0, [&] { return ready; });
        done = true;
    });
    {
        std::lock_guard lock(mutex);
        // Set under the waiter's mutex, so the waiter either sees it before sleeping or is asleep
        // when notify_all comes. Without the lock the wake-up could be missed.
        ready = true;
    }
    cv.notify_all();
    readyWaiter.join();
    EXPECT_TRUE(result);
}

TEST(ClockTest, SharedClockCanBeReplacedAndRestored) {
    auto test = std::make_shared<TestClock>(Date::fromUnixTime(86'400.0));
    Clock::setShared(test);
    EXPECT_EQ(&Clock::shared(), test.get());
    EXPECT_EQ(Clock::sharedPointer(), test);
    EXPECT_EQ(Clock::shared().now(), Date::fromUnixTime(86'400.0));

    Clock::setShared(nullptr);
    EXPECT_NE(dynamic_cast<SystemClock*>(&Clock::shared()), nullptr);
    // The local pointer still holds the test clock, so its address can't have been reused by the
    // new one.
    EXPECT_NE(Clock::sharedPointer(), test);
}

}  // namespace
}  // namespace platform
