#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "camera-raw/ParallelBands.hpp"

namespace cameraraw {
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

}  // namespace
}  // namespace cameraraw
