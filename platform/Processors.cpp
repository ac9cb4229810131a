/*
 * Counts the processors in the affinity mask, and falls back on the standard library's count when
 * the mask cannot be read.
 */
#include "platform/Processors.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        if (const int count = CPU_COUNT(&set); count > 0) return static_cast<unsigned>(count);
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
