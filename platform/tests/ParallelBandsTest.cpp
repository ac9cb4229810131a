#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <vector>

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

}  // namespace
}  // namespace platform
