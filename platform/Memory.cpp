#include "platform/Memory.hpp"

#include <malloc.h>

#include <algorithm>

#include "platform/Processors.hpp"

namespace platform::Memory {

void configureAllocator() {
    // A fixed threshold also stops the allocator from raising it after each
    // large free, which would put the next picture's buffer into an arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    const int cores = static_cast<int>(platform::usableProcessors());
    mallopt(M_ARENA_MAX, std::clamp(cores / 2, 2, 8));
}

void releaseFree() {
    malloc_trim(0);
}

}  // namespace platform::Memory
