#include "app/grid/GridIDIndex.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>

namespace quillmarsh {

std::uint64_t GridIDIndex::hash(std::string_view text, std::uint64_t kind) {
    // The string hash's bits mixed with the kind, then spread (splitmix64's
    // finaliser), since slots take the low bits and tags the high ones.
    std::uint64_t h = std::hash<std::string_view>{}(text) ^ (kind * 0x9E3779B97F4A7C15ull);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

void GridIDIndex::prepare(std::size_t count) {
    // Positions share a slot with 32 tag bits; at most half the slots fill.
    if (count >= (std::uint64_t{1} << 32) - 1)
        throw std::length_error("GridIDIndex: too many positions");
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(count * 2, 8));
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    count_ = count;
    repeats_ = 0;
}

}  // namespace quillmarsh
