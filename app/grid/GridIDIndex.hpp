// A hash index from identifiers to positions in a list that its owner keeps:
// an open-addressing table of slots, each a key's hash bits and a position.
// Keys are never copied; they are compared through the owner's list, so a
// rebuild allocates nothing per key and reuses one slot array. The owner
// rebuilds it whenever its list changes, and its match test checks the
// position it is handed against the list as it is now. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmarsh {

class GridIDIndex {
public:
    // Which position a key that occurs more than once finds.
    enum class Duplicates { keepFirst, keepLast };

    // The hash of a key's text; `kind` tells keys of equal text apart.
    static std::uint64_t hash(std::string_view text, std::uint64_t kind = 0);

    // Indexes positions 0 … count-1 in order. `keyHash(i)` is the hash of
    // position i's key; `sameKey(i, j)` whether positions i and j hold
    // equal keys.
    template <class KeyHash, class SameKey>
    void rebuild(std::size_t count, Duplicates duplicates, KeyHash&& keyHash, SameKey&& sameKey) {
        prepare(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t h = keyHash(i);
            const std::uint64_t tag = tagOf(h);
            for (std::size_t s = slotOf(h);; s = (s + 1) & mask_) {
                const std::uint64_t slot = slots_[s];
                if (slot == 0) {
                    slots_[s] = tag | (i + 1);
                    break;
                }
                if ((slot & tagMask) == tag && sameKey(positionOf(slot), i)) {
                    ++repeats_;
                    if (duplicates == Duplicates::keepLast) slots_[s] = tag | (i + 1);
                    break;
                }
            }
        }
    }

    // The indexed position whose key has hash `h` and passes `matches(i)`.
    template <class Matches>
    std::optional<std::size_t> find(std::uint64_t h, Matches&& matches) const {
        if (count_ == 0) return std::nullopt;
        const std::uint64_t tag = tagOf(h);
        for (std::size_t s = slotOf(h);; s = (s + 1) & mask_) {
            const std::uint64_t slot = slots_[s];
            if (slot == 0) return std::nullopt;
            if ((slot & tagMask) == tag && matches(positionOf(slot))) return positionOf(slot);
        }
    }

    // The number of positions indexed at the last rebuild.
    std::size_t size() const { return count_; }
    // Whether some key occurred more than once then.
    bool hasRepeats() const { return repeats_ != 0; }
    void clear() { prepare(0); }

private:
    // A slot: the hash's top 32 bits over position + 1; 0 is an empty slot.
    static constexpr std::uint64_t tagMask = ~std::uint64_t{0} << 32;
    static std::uint64_t tagOf(std::uint64_t h) { return h & tagMask; }
    static std::size_t positionOf(std::uint64_t slot) {
        return static_cast<std::size_t>((slot & ~tagMask) - 1);
    }
    std::size_t slotOf(std::uint64_t h) const { return static_cast<std::size_t>(h) & mask_; }
    void prepare(std::size_t count);

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    std::size_t repeats_ = 0;
};

}  // namespace quillmarsh
