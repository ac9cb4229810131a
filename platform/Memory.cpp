#include "platform/Memory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace platform::Memory {

void configureAllocator() {
    // A fixed threshold also stops the allocator from raising it after each
    // large free, which would put the next picture's buffer into an arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    mallopt(M_ARENA_MAX, std::clamp(cores / 2, 2, 8));
}

void releaseFree() {
    malloc_trim(0);
}

std::optional<std::size_t> residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return std::nullopt;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    if (read != 2) return std::nullopt;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace platform::Memory
