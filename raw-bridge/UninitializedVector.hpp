// A vector of plain numbers whose resize leaves new elements unset, for the
// picture buffers of the decode and the develop: the bands that fill them
// touch their own rows first, so the pages fault in on many threads instead
// of being zeroed on one. Any thread; the caller writes every element.
#pragma once

#include <memory>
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

}  // namespace rawbridge
