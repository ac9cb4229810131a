// A vector of plain numbers whose resize leaves new elements unset, for the
// picture buffers of the decode and the develop: the bands that fill them
// touch their own rows first, so the pages fault in on many threads instead
// of being zeroed on one. Any thread; the caller writes every element.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace rawbridge {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    static_assert(std::is_trivially_default_constructible_v<T>);
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    // Pictures of many megabytes take huge pages where the system lends
    // them: a five-hundredth of the faults, and a release that costs little.
    static constexpr std::size_t hugePage = std::size_t(2) << 20;
    static constexpr std::size_t mappedFrom = 4 * hugePage;
    static std::size_t mappedBytes(std::size_t n) {
        return (n * sizeof(T) + hugePage - 1) / hugePage * hugePage;
    }
    T* allocate(std::size_t n) {
        if (n * sizeof(T) < mappedFrom) return std::allocator<T>::allocate(n);
        if (n > std::size_t(-1) / sizeof(T) / 2) throw std::bad_alloc();
        const std::size_t bytes = mappedBytes(n);
        void* area = mmap(nullptr, bytes + hugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
        if (aligned > start) munmap(area, aligned - start);
        if (const std::size_t tail = start + hugePage - aligned; tail > 0)
            munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < mappedFrom) return std::allocator<T>::deallocate(p, n);
        munmap(p, mappedBytes(n));
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using UninitializedVector = std::vector<T, DefaultInitAllocator<T>>;

// Gives the whole pages of elements [from, to) of `v` back to the system,
// for a buffer of which that part is read no more (they read as zero after);
// nothing for a buffer below the mapped size, whose pages are shared. Any
// thread, on ranges that do not overlap.
template <class T>
void releasePages(UninitializedVector<T>& v, std::size_t from, std::size_t to) {
    if (v.capacity() * sizeof(T) < DefaultInitAllocator<T>::mappedFrom || from >= to) return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t start = (base + from * sizeof(T) + page - 1) / page * page;
    const std::uintptr_t end = (base + std::min(to, v.size()) * sizeof(T)) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace rawbridge
