/*
 * Runs the work on a short-lived thread pinned to the lowest-numbered processor in the caller's
 * affinity mask, which leaves the caller's own affinity unchanged.
 */
#include "platform/testing/OneProcessor.hpp"

#include <sched.h>

#include <thread>

namespace platform::testing {

bool onOneProcessor(const std::function<void()>& work) {
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
    if (first == CPU_SETSIZE) return false;
    bool held = false;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // Process id 0 means the calling thread, here the new one.
        held = sched_setaffinity(0, sizeof one, &one) == 0;
        if (held) work();
    }).join();
    return held;
}

}  // namespace platform::testing
