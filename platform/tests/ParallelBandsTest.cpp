#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/ParallelBands.hpp"

namespace platform {
namespace {

TEST(ParallelBandsTest, RunsEveryBandOnceAndHandsBackAFailure) {
    for (unsigned threads : {1u, 6u}) {
        std::vector<std::atomic<int>> runs(40);
        parallelBands(40, threads, [&](int band) { ++runs[static_cast<std::size_t>(band)]; });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads;
        // A band that runs out of memory is the caller's failure, not the
        // end of the process.
        EXPECT_THROW(parallelBands(40, threads,
                                   [](int band) {
                                       if (band == 3) throw std::bad_alloc();
                                   }),
                     std::bad_alloc);
    }
}

// Ranges cover the items once each, the last one cut short; items that fit
// one range run on the caller's thread.
TEST(ParallelBandsTest, RangesCoverEveryItemOnce) {
    for (std::size_t count : {0u, 1u, 512u, 513u, 2000u}) {
        std::vector<std::atomic<int>> seen(count);
        parallelRanges(count, 512, 4, [&](std::size_t first, std::size_t end) {
            EXPECT_LE(end - first, 512u);
            for (std::size_t i = first; i < end; ++i) ++seen[i];
        });
        for (const auto& s : seen) EXPECT_EQ(s.load(), 1) << count;
    }
    const auto caller = std::this_thread::get_id();
    parallelRanges(300, 512, 4, [&](std::size_t, std::size_t) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });
}

// Helpers that start after the caller claimed every band leave without
// touching the caller's function, which is gone by then (the sanitizer pass
// sees a late helper that does).
TEST(ParallelBandsTest, HelpersThatStartLateFindNothingLeftOfTheCall) {
    for (int call = 0; call < 300; ++call) {
        std::vector<int> runs(std::size_t(call % 5 + 1), 0);
        const std::function<void(int)> body = [&](int band) { ++runs[std::size_t(band)]; };
        parallelBands(int(runs.size()), 8, body);
        for (int r : runs) ASSERT_EQ(r, 1) << call;
    }
}

// Bands handed in one by one start while the caller is still making the
// next: the first band runs before the last is added, every band runs once,
// and the first failure comes back from finish() with the bands after it
// left out.
TEST(BandQueueTest, RunsBandsAsTheyAreAddedAndHandsBackAFailure) {
    std::vector<std::atomic<int>> runs(12);
    std::atomic<bool> firstRan{false};
    {
        BandQueue queue(4);
        for (std::size_t band = 0; band < runs.size(); ++band) {
            queue.add([&, band] {
                ++runs[band];
                if (band == 0) firstRan = true;
            });
            // Before the last band, the helpers have run what was added: the
            // first band among it. Without a helper this fails at once.
            if (band + 2 == runs.size()) {
                DispatchQueue::waitUntilIdleOrMainWork();
                ASSERT_TRUE(firstRan) << "no helper ran the first band";
            }
        }
        queue.finish();
    }
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

    BandQueue failing(1);
    std::atomic<int> after{0};
    failing.add([] { throw std::bad_alloc(); });
    failing.add([&] { ++after; });
    EXPECT_THROW(failing.finish(), std::bad_alloc);
    EXPECT_EQ(after.load(), 0);
}

}  // namespace
}  // namespace platform
