#include "platform/Memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace platform::Memory {

void configureAllocator() {
    // A fixed threshold also stops the allocator from raising it after each
    // large free, which would put the next picture's buffer into an arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    // Arenas bound the threads' contention on the allocator: counted from
    // every online processor, since the process starts as many threads
    // whatever processors it may run on (two arenas on four cores slowed the
    // start by about 25 ms).
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    mallopt(M_ARENA_MAX, std::clamp(cores / 2, 2, 8));
}

void releaseFree() {
    malloc_trim(0);
}

}  // namespace platform::Memory
