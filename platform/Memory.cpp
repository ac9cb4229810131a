#include "platform/Memory.hpp"

#include <malloc.h>

namespace platform::Memory {

void configureAllocator() {
    // A fixed threshold also stops the allocator from raising it after each
    // large free, which would put the next picture's buffer into an arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each thread's arena gives back what lies free at its top past half a
    // megabyte: with an arena for most threads, 4 MB left at the top of each
    // held about 100 MB more through a first visit of a large folder.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024);
    // The number of arenas is left to the allocator's default (eight per
    // processor), which gives most threads an arena of their own: bounded to
    // half the processors, the main thread shared its arena with the cache's
    // decoding and encoding threads and waited for its lock mid-frame.
}

void releaseFree() {
    malloc_trim(0);
}

}  // namespace platform::Memory
