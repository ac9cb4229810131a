#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <latch>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "ThreadNiceValues.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ParallelBands.hpp"
#include "platform/testing/Capabilities.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform {
namespace {

constexpr QoS allClasses[] = {QoS::background, QoS::utility, QoS::defaultQoS, QoS::userInitiated,
                              QoS::userInteractive};

int callingThreadNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(errno, 0);
    return nice;
}

// The nice of the process's first thread, which the classes are relative to.
int baseNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
}

int expectedNice(QoS qos) {
    return std::min(baseNice() + qosNiceOffset(qos), 19);
}

struct Seen {
    int nice = 0;
    QoS qos = QoS::defaultQoS;
};

Seen seenBy(const DispatchQueue& queue) {
    std::promise<Seen> seen;
    queue.async([&] { seen.set_value({callingThreadNice(), DispatchQueue::currentQoS()}); });
    return seen.get_future().get();
}

class DispatchQueuePriorityTest : public ::testing::Test {
protected:
    testing::TestTimeScope time;
};

// First: in a fresh process it makes the pool start a thread of a higher class
// while only the lower one's exists.
TEST_F(DispatchQueuePriorityTest, AThreadAskedForByALowerClassRunsAtItsOwnClass) {
    std::promise<std::vector<Seen>> seen;
    DispatchQueue::global(QoS::background).async([&] {
        const Seen outer{callingThreadNice(), DispatchQueue::currentQoS()};
        seen.set_value({outer, seenBy(DispatchQueue::global(QoS::userInitiated)),
                        seenBy(DispatchQueue("upward", QoS::utility))});
    });
    const auto values = seen.get_future().get();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].nice, expectedNice(QoS::background));
    EXPECT_EQ(values[1].nice, expectedNice(QoS::userInitiated));
    EXPECT_EQ(values[1].qos, QoS::userInitiated);
    EXPECT_EQ(values[2].nice, expectedNice(QoS::utility));
    EXPECT_EQ(callingThreadNice(), baseNice());
}

TEST_F(DispatchQueuePriorityTest, EachClassRunsOnThreadsAtItsNiceAboveTheBase) {
    for (QoS qos : allClasses) {
        SCOPED_TRACE(static_cast<int>(qos));
        EXPECT_EQ(DispatchQueue::niceValue(qos), expectedNice(qos));
        for (const DispatchQueue& queue :
             {DispatchQueue::global(qos), DispatchQueue("serial", qos)}) {
            const Seen seen = seenBy(queue);
            EXPECT_EQ(seen.nice, expectedNice(qos)) << queue.label();
            EXPECT_EQ(seen.qos, qos) << queue.label();
        }
    }
    if (baseNice() + 12 <= 19) {
        EXPECT_EQ(DispatchQueue::niceValue(QoS::background), baseNice() + 12);
        EXPECT_EQ(DispatchQueue::niceValue(QoS::utility), baseNice() + 8);
        EXPECT_EQ(DispatchQueue::niceValue(QoS::userInitiated), baseNice() + 2);
    }
    EXPECT_EQ(DispatchQueue::niceValue(QoS::userInteractive), baseNice());
    // Threads that are not the queues' run at the top class.
    EXPECT_EQ(DispatchQueue::currentQoS(), QoS::userInteractive);
    EXPECT_EQ(callingThreadNice(), baseNice());
}

// A caller of a higher class waiting in sync() on a lower queue: the blocks
// queued ahead of it run at the caller's class, not the queue's.
TEST_F(DispatchQueuePriorityTest, BlocksAheadOfAHigherClassSyncRunAtTheCallersClass) {
    DispatchQueue low("low", QoS::background);
    std::binary_semaphore gate(0);
    std::latch lowStarted(1);
    low.async([&] {
        lowStarted.count_down();
        gate.acquire();
    });
    std::promise<Seen> ahead;
    low.async([&] { ahead.set_value({callingThreadNice(), DispatchQueue::currentQoS()}); });
    lowStarted.wait();

    // Every thread of the top global queue is held, so the caller and the
    // block that opens the gate wait their turn; once the caller waits in
    // sync() the queue starts the next block, the opener, in its place.
    auto top = DispatchQueue::global(QoS::userInteractive);
    const int width = DispatchQueue::globalWidth();
    std::counting_semaphore<> release(0);
    std::latch held(width);
    for (int i = 0; i < width; ++i) {
        top.async([&] {
            held.count_down();
            release.acquire();
        });
    }
    held.wait();
    std::promise<Seen> inside;
    top.async([&] {
        low.sync([&] { inside.set_value({callingThreadNice(), DispatchQueue::currentQoS()}); });
    });
    top.async([&] { gate.release(); });
    release.release(1);

    const Seen aheadSeen = ahead.get_future().get();
    const Seen insideSeen = inside.get_future().get();
    release.release(width - 1);
    EXPECT_EQ(aheadSeen.nice, expectedNice(QoS::userInteractive));
    EXPECT_EQ(aheadSeen.qos, QoS::userInteractive);
    EXPECT_EQ(insideSeen.nice, expectedNice(QoS::userInteractive));
    // With the caller gone the queue runs at its own class again.
    EXPECT_EQ(seenBy(low).nice, expectedNice(QoS::background));
    time.runUntilIdle();
}

// A named concurrent queue runs each block at the class it was given, side by
// side, under the queue's own name.
TEST_F(DispatchQueuePriorityTest, ANamedConcurrentQueueRunsEachBlockAtItsOwnClass) {
    const DispatchQueue queue = DispatchQueue::concurrent("test.processing", QoS::utility);
    EXPECT_FALSE(queue.isSerial());
    EXPECT_EQ(queue.label(), "test.processing");
    constexpr QoS classes[] = {QoS::background, QoS::userInitiated, QoS::utility,
                               QoS::userInitiated};
    constexpr int count = static_cast<int>(std::size(classes));
    std::latch together(count);  // would never open if they ran one after another
    std::vector<std::promise<Seen>> seen(count);
    std::vector<std::promise<std::string>> labels(count);
    for (int i = 0; i < count; ++i) {
        queue.async(classes[i], [&, i] {
            together.arrive_and_wait();
            const char* label = DispatchQueue::currentLabel();
            labels[static_cast<std::size_t>(i)].set_value(label ? label : "");
            seen[static_cast<std::size_t>(i)].set_value(
                {callingThreadNice(), DispatchQueue::currentQoS()});
        });
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const Seen ran = seen[static_cast<std::size_t>(i)].get_future().get();
        EXPECT_EQ(ran.qos, classes[i]);
        EXPECT_EQ(ran.nice, expectedNice(classes[i]));
        EXPECT_EQ(labels[static_cast<std::size_t>(i)].get_future().get(), "test.processing");
    }
    // Without a class of its own a block runs at the queue's.
    EXPECT_EQ(seenBy(queue).qos, QoS::utility);
    time.runUntilIdle();
}

TEST_F(DispatchQueuePriorityTest, BandsRunAtTheCallersClass) {
    std::vector<int> nices(4, -100);
    std::latch together(2);  // the first two bands run at once: one on a helper
    std::promise<void> done;
    DispatchQueue::global(QoS::background).async([&] {
        parallelBands(4, 2, [&](int band) {
            if (band < 2) together.arrive_and_wait();
            nices[static_cast<std::size_t>(band)] = callingThreadNice();
        });
        done.set_value();
    });
    done.get_future().get();
    for (int nice : nices) EXPECT_EQ(nice, expectedNice(QoS::background));
}

// Without a TestTimeScope, so that the deadline thread starts in this test,
// from a background queue's thread. It is found by its name: a pool thread
// the queues start meanwhile is not it.
TEST(DispatchQueueDeadlinePriorityTest, TheDeadlineThreadRunsAtTheBaseWhoeverSetsTheFirstDeadline) {
    auto background = DispatchQueue::global(QoS::background);
    std::promise<void> caller;
    background.async([&] {
        background.asyncAfter(3600, [] {});
        caller.set_value();
    });
    caller.get_future().get();
    int deadlines = -1;
    for (int polls = 0; deadlines < 0 && polls < 1'000'000; ++polls) {
        deadlines = testing::threadNamed(::getpid(), "qm.deadlines");
        if (deadlines < 0) std::this_thread::yield();
    }
    ASSERT_GE(deadlines, 0);
    EXPECT_EQ(testing::threadNiceValues(::getpid()).at(deadlines), baseNice());
}

// Without privilege a thread can raise its nice but never lower it: the cases
// above run again as an unprivileged user.
TEST(DispatchQueuePriorityWithoutPrivilegeTest, ClassesKeepTheirNice) {
    if (::geteuid() != 0) GTEST_SKIP() << "already unprivileged: the cases above cover it";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto output = testing::outputOf(
        "cd / && HOME=/tmp TMPDIR=/tmp setpriv --reuid=65534 --regid=65534 --clear-groups '" +
        self + "' --gtest_filter='DispatchQueuePriorityTest.*' 2>&1");
    EXPECT_NE(output.find("[  PASSED  ] 5 tests."), std::string::npos) << output;
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
}

}  // namespace
}  // namespace platform
