// Test support for code that uses the main queue and the clock. TestMainLoop
// makes the test's thread the main thread and runs main-queue blocks only when
// the test asks; TestTimeScope also puts a TestClock in place for one test.
// Use both from the test's own thread.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace platform::testing {

class TestMainLoop final : public MainExecutor {
public:
    // Makes a loop the main executor; the calling thread becomes the main thread.
    static std::shared_ptr<TestMainLoop> install();

    // Nothing: main-queue blocks wait until the test drains them.
    void wake() override;

    // Runs main-queue blocks on the calling thread, including those they queue,
    // until none is pending. Returns how many ran.
    std::size_t drain();

    // Drains the main queue and waits (without sleeping) until no serial or
    // concurrent queue has a queued or running block and the main queue is
    // empty. asyncAfter blocks and timers not yet due do not count; a block
    // waiting for something only the test can do (advance the clock) waits
    // forever. Returns how many main-queue blocks ran.
    std::size_t runUntilIdle();
};

// For the life of the scope: a fresh TestClock as Clock::shared() and a
// TestMainLoop as the main executor (the constructing thread is main). The
// destructor drops the main-queue blocks still pending and the asyncAfter
// blocks and timers of the TestClock, then restores the previous clock and
// executor. Typical use:
//
//     platform::testing::TestTimeScope time;
//     queue.asyncAfter(2.0, [&] { fired = true; });
//     time.advanceAndRun(2.0);   // fired
class TestTimeScope {
public:
    TestTimeScope();
    ~TestTimeScope();
    TestTimeScope(const TestTimeScope&) = delete;
    TestTimeScope& operator=(const TestTimeScope&) = delete;

    TestClock& clock() const { return *clock_; }
    TestMainLoop& mainLoop() const { return *loop_; }

    // clock().advance(seconds), then mainLoop().runUntilIdle(); returns the
    // main-queue blocks run.
    std::size_t advanceAndRun(double seconds);
    // mainLoop().runUntilIdle()
    std::size_t runUntilIdle();

private:
    std::shared_ptr<Clock> previousClock_;
    std::shared_ptr<MainExecutor> previousExecutor_;
    std::shared_ptr<TestClock> clock_;
    std::shared_ptr<TestMainLoop> loop_;
};

}  // namespace platform::testing
