// The test main loop and time scope.
#include "platform/testing/TestMainLoop.hpp"

namespace platform::testing {

std::shared_ptr<TestMainLoop> TestMainLoop::install() {
    auto loop = std::make_shared<TestMainLoop>();
    DispatchQueue::setMainExecutor(loop);
    return loop;
}

void TestMainLoop::wake() {}

// Asks again after each batch, because blocks that ran may have queued more; a batch of 0 ends the
// loop.
std::size_t TestMainLoop::drain() {
    std::size_t total = 0;
    const DispatchQueue main = DispatchQueue::main();
    while (const std::size_t ran = main.runPending()) total += ran;
    return total;
}

// A false result from the wait means main-queue work turned up, which only this thread runs, so it
// drains and waits again.
std::size_t TestMainLoop::runUntilIdle() {
    std::size_t total = drain();
    while (!DispatchQueue::waitUntilIdleOrMainWork()) total += drain();
    return total;
}

// The previous clock and executor are taken in the initialisers, before the body replaces them.
TestTimeScope::TestTimeScope()
    : previousClock_(Clock::sharedPointer()),
      previousExecutor_(DispatchQueue::mainExecutor()),
      clock_(std::make_shared<TestClock>()) {
    Clock::setShared(clock_);
    loop_ = TestMainLoop::install();
}

TestTimeScope::~TestTimeScope() {
    // Dropped before the restore, so that this test's blocks cannot run under the previous
    // executor.
    DispatchQueue::main().discardPending();
    Clock::setShared(previousClock_);
    DispatchQueue::setMainExecutor(previousExecutor_);
}

std::size_t TestTimeScope::advanceAndRun(double seconds) {
    clock_->advance(seconds);
    return loop_->runUntilIdle();
}

std::size_t TestTimeScope::runUntilIdle() {
    return loop_->runUntilIdle();
}

}  // namespace platform::testing
