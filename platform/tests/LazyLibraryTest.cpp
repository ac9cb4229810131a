// Entry points of a library opened on its first call (cmake/LazyLibrary.cmake),
// over a fixture library: not loaded before, every argument arrives, and first
// calls from many threads at once each reach the function.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

extern "C" double qm_lazy_fixture_sum(int count, ...);
extern "C" double qm_lazy_fixture_mix(long a, long b, long c, long d, long e, long f, long g,
                                      long h, double p, double q, double r, double s, double t,
                                      double u, double v, double w, double x);

namespace {

bool fixtureLoaded() {
    void* handle = dlopen(QM_LAZY_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(LazyLibrary, OpensOnTheFirstCallsFromManyThreadsAndPassesEveryArgument) {
    ASSERT_FALSE(fixtureLoaded());
    constexpr int threads = 8;
    std::vector<double> sums(threads), mixes(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            // Alternating, so that both entry points are bound under contention.
            if (i % 2) {
                mixes[i] = qm_lazy_fixture_mix(1, 2, 3, 4, 5, 6, 7, i, 1, 2, 3, 4, 5, 6, 7, 8, i);
                sums[i] = qm_lazy_fixture_sum(3, 0.5, 1.25 * i, 2.0);
            } else {
                sums[i] = qm_lazy_fixture_sum(3, 0.5, 1.25 * i, 2.0);
                mixes[i] = qm_lazy_fixture_mix(1, 2, 3, 4, 5, 6, 7, i, 1, 2, 3, 4, 5, 6, 7, 8, i);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_TRUE(fixtureLoaded());
    for (int i = 0; i < threads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(sums[i], 2.5 + 1.25 * i);
        EXPECT_DOUBLE_EQ(mixes[i], 140.0 + 8 * i + (204.0 + 9 * i) / 1000.0);
    }
    // Bound calls go straight through.
    EXPECT_DOUBLE_EQ(qm_lazy_fixture_sum(0), 0.0);
    EXPECT_DOUBLE_EQ(qm_lazy_fixture_sum(9, 1., 1., 1., 1., 1., 1., 1., 1., 1.), 9.0);
}

}  // namespace
