#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/Processors.hpp"

namespace {

// A thread held to fewer processors than the machine has counts only those:
// pools sized by the count then fit what the process may use.
TEST(ProcessorsTest, AThreadHeldToSomeProcessorsCountsOnlyThose) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));

    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    unsigned seen = 0;
    std::thread held([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) seen = platform::usableProcessors();
    });
    held.join();
    EXPECT_EQ(seen, 1u);
}

}  // namespace
