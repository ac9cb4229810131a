/*
 * Queues blocks on serial, concurrent, global and main queues, then checks their order, overlap,
 * width, deadlines and cancellation. Tests built on the fixture share one pattern: submit work,
 * move the test clock if deadlines matter, let runUntilIdle(), advanceAndRun() or a drain finish
 * the work, and only then read the results. Blocks capture the test's locals by reference, so that
 * wait must also come before the locals go out of scope. Semaphores and latches hold blocks at a
 * known point where the outcome would otherwise depend on thread timing. The last test uses no
 * time scope and runs on the real clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform {
namespace {

class DispatchQueueTest : public ::testing::Test {
protected:
    // As a fixture member it is built before the test body and destroyed after it, so the queues
    // and timers local to a test are gone before the clock and main loop they used.
    testing::TestTimeScope time;
};

TEST_F(DispatchQueueTest, SerialQueueRunsBlocksInOrderOneAtATime) {
    DispatchQueue queue("test.serial");
    constexpr int count = 500;
    std::vector<int> order;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> alwaysCurrent{true};
    for (int i = 0; i < count; ++i) {
        queue.async([&, i] {
            // exchange() returns the old value: true means another block has entered and not yet
            // cleared the flag, which is an overlap.
            if (inside.exchange(true)) overlapped = true;
            if (!queue.isCurrent()) alwaysCurrent = false;
            // The vector has no lock. That holds only because a serial queue runs one block at a
            // time, and each block sees what the one before it wrote.
            order.push_back(i);
            inside = false;
        });
    }
    time.runUntilIdle();

    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(alwaysCurrent);
    // The test thread is not running a block of this queue, so the same call that was true in each
    // block is false here.
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.isSerial());
    EXPECT_EQ(queue.label(), "test.serial");
}

TEST_F(DispatchQueueTest, SyncOnTheCurrentQueueRunsInline) {
    DispatchQueue queue("test.reentrant");
    std::vector<int> steps;
    queue.sync([&] {
        steps.push_back(1);
        // A sync that waited its turn here would wait for the very block that is calling it.
        // Running inline puts 2 between 1 and 3.
        queue.sync([&] { steps.push_back(2); });
        steps.push_back(3);
    });
    // The same reentrancy, this time from a block that was started by async rather than by an
    // outer sync.
    queue.async([&] { queue.sync([&] { steps.push_back(4); }); });
    time.runUntilIdle();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DispatchQueueTest, SyncFromAnotherThreadWaitsForEarlierBlocks) {
    DispatchQueue queue("test.sync");
    Semaphore gate;
    std::vector<int> log;
    // This block is queued before the caller thread exists, so it is ahead of the sync however the
    // threads are scheduled. The gate keeps it unfinished until the signal.
    queue.async([&] {
        gate.wait();
        log.push_back(1);
    });
    std::size_t seenAfterSync = 0;
    bool currentInside = false;
    std::thread caller([&] {
        queue.sync([&] {
            currentInside = queue.isCurrent();
            log.push_back(2);
        });
        // Read on the caller's thread right after sync() returns: a size of 2 shows that it waited
        // for the earlier block and for its own.
        seenAfterSync = log.size();
    });
    gate.signal();
    caller.join();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(seenAfterSync, 2u);
    EXPECT_TRUE(currentInside);
}

TEST_F(DispatchQueueTest, ChainsOfSyncAcrossManyQueuesDoNotDeadlock) {
    constexpr int depth = 64;
    std::vector<DispatchQueue> queues;
    for (int i = 0; i < depth; ++i) queues.emplace_back("test.chain");

    // One deep chain: every queue of the chain counts as current at the bottom,
    // so a sync back to an outer queue runs inline.
    std::atomic<bool> allCurrent{false};
    std::atomic<bool> backToOuter{false};
    // descend(i) runs while queues 0 to i-1 are held and takes queue i, so at i == 64 all of them
    // are held by one chain. The function calls itself through a reference, so it has to stay
    // alive until runUntilIdle() returns.
    std::function<void(int)> descend = [&](int i) {
        if (i == depth) {
            allCurrent = std::all_of(queues.begin(), queues.end(),
                                     [](const DispatchQueue& q) { return q.isCurrent(); });
            queues.front().sync([&] { backToOuter = true; });
            return;
        }
        queues[i].sync([&, i] { descend(i + 1); });
    };
    // The async block already holds queue 0, so the descent starts at 1.
    queues.front().async([&] { descend(1); });

    // Many short chains at once, each holding its queue while it waits.
    std::atomic<int> reached{0};
    for (int i = 0; i + 1 < depth; ++i) {
        // Block i keeps queue i busy until queue i+1 has served it. The waits point only to higher
        // indices, so they form no cycle. With i from 0 to 62 there are 63 syncs, hence depth - 1
        // below.
        queues[i].async([&, i] { queues[i + 1].sync([&] { ++reached; }); });
    }
    time.runUntilIdle();
    EXPECT_TRUE(allCurrent);
    EXPECT_TRUE(backToOuter);
    EXPECT_EQ(reached, depth - 1);
}

TEST_F(DispatchQueueTest, GlobalQueueRunsBlocksInParallel) {
    const DispatchQueue global = DispatchQueue::global(QoS::utility);
    EXPECT_FALSE(global.isSerial());

    // Would never return if the blocks ran one after another.
    constexpr int parallel = 4;
    std::latch allStarted(parallel);
    std::atomic<int> passed{0};
    for (int i = 0; i < parallel; ++i) {
        global.async([&] {
            allStarted.arrive_and_wait();
            ++passed;
        });
    }
    time.runUntilIdle();
    EXPECT_EQ(passed, parallel);
}

// A concurrent queue of a given width runs no more blocks at once; served
// newest first, the blocks queued behind a running one start last-queued first.
TEST_F(DispatchQueueTest, ConcurrentQueueOfItsOwnKeepsItsWidthAndOrder) {
    for (const bool newestFirst : {false, true}) {
        const DispatchQueue queue = DispatchQueue::concurrent(
            "test.requests", QoS::utility, {.width = 1, .newestFirst = newestFirst});
        std::latch started(1), release(1);
        std::vector<int> order;  // one block at a time: no lock needed
        queue.async([&] {
            started.count_down();
            release.wait();  // not a queue wait: the width stays taken
            order.push_back(0);
        });
        // Block 0 must hold the only slot before the others are queued. Otherwise a newest-first
        // queue could start a later block ahead of it and the expected order would not hold.
        started.wait();
        for (int i = 1; i < 5; ++i) queue.async([&, i] { order.push_back(i); });
        // Opened only once blocks 1 to 4 are all waiting, so their order comes from the queue's
        // policy and not from when each was submitted: 4, 3, 2, 1 if newest first, else 1, 2, 3,
        // 4.
        release.count_down();
        time.runUntilIdle();
        EXPECT_EQ(order, newestFirst ? std::vector<int>({0, 4, 3, 2, 1})
                                     : std::vector<int>({0, 1, 2, 3, 4}));
    }
    const DispatchQueue wide =
        DispatchQueue::concurrent("test.wide", QoS::utility, {.width = 3, .newestFirst = true});
    std::atomic<int> running{0}, most{0}, ran{0};
    for (int i = 0; i < 200; ++i)
        wide.async([&] {
            const int now = ++running;
            // Keeps the highest count seen without a lock. A failed exchange reloads `seen` with
            // the current maximum, so the loop ends once this block has stored its count or
            // another has stored one at least as high. With most at 1 and now at 3, it stores 3
            // unless another block got there first.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Giving up the processor while counted as running makes overlaps likelier, so a queue
            // that exceeded its width would be more likely to show it.
            std::this_thread::yield();
            --running;
            ++ran;
        });
    time.runUntilIdle();
    EXPECT_EQ(ran, 200);
    // Only an upper bound: whether three blocks ever really overlap is up to the scheduler.
    EXPECT_LE(most, 3);
}

TEST_F(DispatchQueueTest, GlobalQueueGrowsWhileItsBlocksWait) {
    // More waiting blocks than the queue's width: only the last to start
    // releases them, so each wait must let another block start.
    const int count = 3 * DispatchQueue::globalWidth();
    Semaphore gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < count; ++i) {
        DispatchQueue::global().async([&] {
            // The atomic increment gives each block its own number, so exactly one block sees
            // `count`. It signals once for each waiter, itself included, since it goes on to wait
            // as well.
            if (++started == count) {
                for (int j = 0; j < count; ++j) gate.signal();
            }
            gate.wait();
            ++finished;
        });
    }
    time.runUntilIdle();
    EXPECT_EQ(finished, count);
}

// Bursts from several threads at once onto queues of every class, with pauses
// that leave the classes' threads idle: each block runs once, none is lost
// between a thread going idle and a submitter claiming it.
TEST_F(DispatchQueueTest, BurstsFromManyThreadsEachRunOnceAsThreadsIdleAndWake) {
    constexpr int submitters = 6, bursts = 40, perBurst = 50;
    const std::array classes{QoS::background, QoS::utility, QoS::defaultQoS, QoS::userInitiated};
    // One counter for each block: 6 * 40 * 50 = 12000.
    std::vector<std::atomic<int>> runs(std::size_t(submitters) * bursts * perBurst);
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t)
        threads.emplace_back([&, t] {
            for (int b = 0; b < bursts; ++b) {
                const DispatchQueue queue = DispatchQueue::global(classes[std::size_t(b) % 4]);
                // Each block gets its own index, captured by value because the loops move on
                // before it runs. Submitter 1, burst 2, block 3 gives (1 * 40 + 2) * 50 + 3 =
                // 2103.
                for (int i = 0; i < perBurst; ++i)
                    queue.async(
                        [&runs, at = (std::size_t(t) * bursts + b) * perBurst + i] { ++runs[at]; });
                // The pauses cycle through 0, 200 and 400 microseconds, so some bursts follow at
                // once and others may find threads that have gone idle.
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (b % 3)));
            }
        });
    // All submitters must be done before the wait for idle, or the queues could look idle between
    // two bursts.
    for (std::thread& thread : threads) thread.join();
    time.runUntilIdle();
    // Exactly 1 catches both failures: 0 is a lost block, 2 a block that ran twice.
    EXPECT_TRUE(std::ranges::all_of(runs, [](const std::atomic<int>& n) { return n == 1; }));
}

TEST_F(DispatchQueueTest, AsyncAfterFiresOnlyWhenTheClockPassesTheDeadline) {
    DispatchQueue queue("test.after");
    std::vector<int> fired;
    // Set in the reverse order of their deadlines, so firing in submission order would fail.
    queue.asyncAfter(3.0, [&] { fired.push_back(3); });
    queue.asyncAfter(1.0, [&] { fired.push_back(1); });
    queue.asyncAfter(0.0, [&] { fired.push_back(0); });

    struct Step {
        double advance;
        std::vector<int> expected;
    };
    // The clock stands at 0, 0.999, 1, 2.5 and 12.5 after these steps. A deadline counts as passed
    // when the clock reaches it exactly, as the third step shows.
    const Step steps[] = {
        {0.0, {0}}, {0.999, {0}}, {0.001, {0, 1}}, {1.5, {0, 1}}, {10.0, {0, 1, 3}},
    };
    for (const auto& step : steps) {
        time.advanceAndRun(step.advance);
        EXPECT_EQ(fired, step.expected) << "at " << time.clock().uptime();
    }
}

TEST_F(DispatchQueueTest, MainQueueRunsOnlyWhenDrainedOnTheDrainingThread) {
    const auto testThread = std::this_thread::get_id();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    bool mainIsCurrentOffMain = true;
    std::thread poster([&] {
        mainIsCurrentOffMain = DispatchQueue::main().isCurrent();
        for (int i = 0; i < 3; ++i) {
            DispatchQueue::main().async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    poster.join();
    // The blocks are certainly queued, as the poster has been joined, yet nothing runs on main
    // until drain() is called. drain() returns how many blocks it ran.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(time.mainLoop().drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(),
                            [&](std::thread::id id) { return id == testThread; }));
    EXPECT_FALSE(mainIsCurrentOffMain);
    EXPECT_TRUE(DispatchQueue::main().isCurrent());

    // Delayed main blocks are queued by the clock and still wait for a drain.
    bool late = false;
    DispatchQueue::main().asyncAfter(1.0, [&] { late = true; });
    time.clock().advance(1.0);
    EXPECT_FALSE(late);
    EXPECT_EQ(time.mainLoop().drain(), 1u);
    EXPECT_TRUE(late);
}

TEST_F(DispatchQueueTest, RunUntilIdleFollowsWorkBetweenQueuesAndMain) {
    DispatchQueue queue("test.pingpong");
    std::vector<std::string> log;
    // Each round with n > 0 queues one sync and one async block on main; the async one starts the
    // next round, and bounce(0) ends the chain. The log is written only on the main thread, so it
    // needs no lock.
    std::function<void(int)> bounce = [&](int n) {
        if (n == 0) return;
        queue.async([&, n] {
            // A worker waiting on main is running work, so the loop keeps going.
            DispatchQueue::main().sync([&, n] { log.push_back("main" + std::to_string(n)); });
            DispatchQueue::main().async([&, n] { bounce(n - 1); });
        });
    };
    bounce(3);
    DispatchQueue::main().sync([&] { log.push_back("inline"); });  // on main: inline
    // Three rounds of two main blocks make 6. The inline sync is not counted, and it comes first
    // in the log because no queued main block runs before this call.
    EXPECT_EQ(time.runUntilIdle(), 6u);
    EXPECT_EQ(log, (std::vector<std::string>{"inline", "main3", "main2", "main1"}));
}

using DispatchQueueDeathTest = DispatchQueueTest;

TEST_F(DispatchQueueDeathTest, MainThreadCheckHoldsOnTheDrainingThreadOnly) {
    // This style runs the death test in a freshly executed process instead of a bare fork, which
    // matters here because other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A block that a worker queues on main runs where the test drains it.
    bool checked = false;
    std::thread([&] {
        DispatchQueue::main().async([&] {
            DispatchQueue::assertMainThread();
            checked = true;
        });
    }).join();
    time.mainLoop().drain();
    EXPECT_TRUE(checked);

    auto offMain = [] { std::thread([] { DispatchQueue::assertMainThread(); }).join(); };
#ifdef NDEBUG
    offMain();  // unchecked in release builds
#else
    EXPECT_DEATH(offMain(), "called off the main thread");
#endif
}

TEST_F(DispatchQueueTest, CancelledWorkItemNeverRuns) {
    DispatchQueue queue("test.items");
    int delayedRuns = 0;
    int queuedRuns = 0;
    int keptRuns = 0;
    WorkItem delayed([&] { ++delayedRuns; });
    WorkItem queued([&] { ++queuedRuns; });
    WorkItem kept([&] { ++keptRuns; });

    queue.asyncAfter(1.0, delayed);
    Semaphore gate;
    // Holds the serial queue so that `queued` cannot start before it is cancelled. `kept` goes the
    // same way uncancelled and shows that the queue did run on.
    queue.async([&] { gate.wait(); });
    queue.async(queued);
    queue.async(kept);
    delayed.cancel();
    queued.cancel();
    gate.signal();
    time.advanceAndRun(2.0);

    EXPECT_EQ(delayedRuns, 0);
    EXPECT_EQ(queuedRuns, 0);
    EXPECT_EQ(keptRuns, 1);
    EXPECT_TRUE(queued.isCancelled());
    EXPECT_FALSE(kept.isCancelled());
}

TEST_F(DispatchQueueTest, TimerFiresAtEachIntervalStepAndStopsOnCancel) {
    DispatchQueue queue("test.timer");
    int fires = 0;
    Timer timer(queue, [&] { ++fires; });
    // While the timer is suspended, the clock goes past three of these deadlines without a fire,
    // and resume() does not make up for them.
    timer.schedule(1.0, 2.0);  // deadlines 1, 3, 5, 7 ...
    time.advanceAndRun(5.0);
    EXPECT_EQ(fires, 0) << "a timer starts suspended";
    timer.resume();  // now at 5: deadlines 6, 8, 10 ...

    struct Step {
        double advance;
        int fires;
    };
    // The clock reads 5.5, 6, 7, 8, 10, 20, 21.9 and 22 after these steps. The jump from 10 to 20
    // passes 12, 14, 16, 18 and 20 but adds one fire.
    const Step steps[] = {
        {0.5, 0},
        {0.5, 1},
        {1.0, 1},
        {1.0, 2},
        {2.0, 3},
        // A jump over several deadlines fires once and stays on the grid (next: 22).
        {10.0, 4},
        {1.9, 4},
        {0.1, 5},
    };
    for (const auto& step : steps) {
        time.advanceAndRun(step.advance);
        EXPECT_EQ(fires, step.fires) << "at " << time.clock().uptime();
    }
    timer.cancel();
    EXPECT_TRUE(timer.isCancelled());
    time.advanceAndRun(10.0);
    EXPECT_EQ(fires, 5);
}

TEST_F(DispatchQueueTest, TimerCancelledFromItsQueueNeverRunsAgain) {
    DispatchQueue queue("test.timer.cancel");

    // From its own handler.
    int selfFires = 0;
    // Declared before the timer is made so that the handler can reach it by reference. The first
    // fire comes only when the clock moves, well after the assignment.
    std::unique_ptr<Timer> selfCancelling;
    selfCancelling = std::make_unique<Timer>(queue, [&] {
        if (++selfFires == 2) selfCancelling->cancel();
    });
    selfCancelling->schedule(1.0, 1.0);
    selfCancelling->resume();

    // From another block while a fire is already queued behind it.
    int queuedFires = 0;
    Timer behind(queue, [&] { ++queuedFires; });
    behind.schedule(1.0, 1.0);
    behind.resume();
    Semaphore gate;
    queue.async([&] {
        gate.wait();
        behind.cancel();
    });
    time.clock().advance(1.0);  // the fire is queued behind the waiting block
    gate.signal();
    time.runUntilIdle();

    // By destroying it.
    int destroyedFires = 0;
    auto destroyed = std::make_unique<Timer>(queue, [&] { ++destroyedFires; });
    destroyed->schedule(0.5, 1.0);
    destroyed->resume();
    time.advanceAndRun(0.5);
    // It fired once at 1.5. Its next deadline, 2.5, is still pending when the timer is destroyed.
    destroyed.reset();

    // Steps from 1.5 to 6.5, passing 2, where selfCancelling fires again and cancels itself, and
    // 2.5, where the destroyed timer was due. Single seconds matter: one jump of 5 would merge
    // several missed deadlines into one fire and could hide an extra one.
    for (int i = 0; i < 5; ++i) time.advanceAndRun(1.0);
    EXPECT_EQ(selfFires, 2);
    EXPECT_EQ(queuedFires, 0);
    EXPECT_EQ(destroyedFires, 1);
}

TEST_F(DispatchQueueTest, OneShotTimerAndReschedule) {
    DispatchQueue queue("test.timer.once");
    int fires = 0;
    Timer timer(queue, [&] { ++fires; });
    // An interval of 0 means that the timer does not repeat.
    timer.schedule(0.0, 0.0);
    timer.resume();
    time.runUntilIdle();
    EXPECT_EQ(fires, 1) << "a zero delay fires at once";
    timer.schedule(2.0, 0.0);
    time.advanceAndRun(1.0);
    timer.schedule(2.0, 0.0);  // replaces the pending deadline (was 2, now 3)
    // The clock is now at 2.5, past the replaced deadline and short of the new one. Scheduling
    // again needed no second resume().
    time.advanceAndRun(1.5);
    EXPECT_EQ(fires, 1);
    time.advanceAndRun(0.5);
    EXPECT_EQ(fires, 2);
    time.advanceAndRun(10.0);
    EXPECT_EQ(fires, 2);
}

TEST_F(DispatchQueueTest, SemaphoreTimesOutOnlyWhenTheTestClockPassesTheDeadline) {
    Semaphore signalled(1);
    EXPECT_TRUE(signalled.wait(5.0));
    // The first wait took the only count, so this one gives up at once without the clock moving.
    EXPECT_FALSE(signalled.wait(0.0));

    Semaphore never;
    std::atomic<bool> done{false};
    bool result = true;
    double start = -1;
    double end = -1;
    std::thread waiter([&] {
        start = time.clock().uptime();
        result = never.wait(5.0);
        end = time.clock().uptime();
        done = true;
    });
    // The waiter may start at any moment; step time until it gives up.
    while (!done) time.clock().advance(1.0);
    waiter.join();
    EXPECT_FALSE(result);
    // The clock keeps stepping until `done` is seen, so the measured wait can be longer than 5 but
    // not shorter.
    EXPECT_GE(end - start, 5.0);

    Semaphore later;
    std::thread released([&] { result = later.wait(5.0); });
    // It makes no difference whether the signal comes before or after the wait starts, as the
    // count is kept. The clock stands still here, so a timeout cannot end the wait.
    later.signal();
    released.join();
    EXPECT_TRUE(result);
}

TEST_F(DispatchQueueTest, DeadlinesBelongToTheClockTheyWereSetOn) {
    DispatchQueue queue("test.clocks");
    std::vector<std::string> fired;
    queue.asyncAfter(1.0, [&] { fired.push_back("outer"); });
    {
        testing::TestTimeScope inner;
        queue.asyncAfter(1.0, [&] { fired.push_back("inner"); });
        inner.advanceAndRun(5.0);
        EXPECT_EQ(fired, (std::vector<std::string>{"inner"}));
        // Set with the inner clock at 5, so it is due at 6 on a clock that goes away first. It
        // must not move over to the outer clock.
        queue.asyncAfter(1.0, [&] { fired.push_back("dropped"); });
    }
    EXPECT_EQ(&Clock::shared(), &time.clock());
    time.advanceAndRun(5.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"inner", "outer"}));
}

TEST(DispatchQueueSystemClockTest, AsyncAfterFiresOnTheRealClock) {
    // The scheduler thread must wake by itself; only the outcome is checked.
    Semaphore fired;
    // The queue object is a temporary that ends with this statement; the pending block must fire
    // without it.
    DispatchQueue("test.real").asyncAfter(0.001, [&] { fired.signal(); });
    EXPECT_TRUE(fired.wait());
}

}  // namespace
}  // namespace platform
