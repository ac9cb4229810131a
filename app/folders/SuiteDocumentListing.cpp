/*
 * Computes listing signatures with a seeded running hash and converts node kinds to and from their
 * text. Each value fed is mixed into a single state, so the result depends on the order of the
 * feeds.
 */
#include "app/folders/SuiteDocumentListing.hpp"

#include <random>

namespace quillmarsh {
namespace {

std::uint64_t processSeed() {
    // A local static is initialised once, even when several threads arrive together, so all
    // hashers in the process start from the same state.
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    return seed;
}

// splitmix64's finaliser: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

std::string_view rawValue(ZelkoCollectionNodeKind kind) {
    return kind == ZelkoCollectionNodeKind::set ? "set" : "collection";
}

std::optional<ZelkoCollectionNodeKind> zelkoCollectionNodeKindFromRawValue(std::string_view raw) {
    if (raw == "set") return ZelkoCollectionNodeKind::set;
    if (raw == "collection") return ZelkoCollectionNodeKind::collection;
    return std::nullopt;
}

ListingHasher::ListingHasher() : state_(mix(processSeed())) {}

void ListingHasher::feed(std::string_view text) {
    // The length first, so that "ab"+"c" and "a"+"bc" differ.
    feed(std::uint64_t(text.size()));
    std::uint64_t word = 0;
    std::size_t filled = 0;
    for (unsigned char c : text) {
        // Packs eight bytes into a word, lowest first: "abc" becomes 0x636261. The last word is
        // padded with zeros, which the length fed earlier tells apart from real zero bytes.
        word |= std::uint64_t(c) << (8 * filled);
        if (++filled == 8) {
            feed(word);
            word = 0;
            filled = 0;
        }
    }
    if (filled) feed(word);
}

void ListingHasher::feed(std::uint64_t value) {
    state_ = mix(state_ ^ mix(value + 0x9e3779b97f4a7c15ULL));
}

std::uint64_t ListingHasher::finish() const {
    return mix(state_);
}

}  // namespace quillmarsh
