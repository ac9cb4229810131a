/*
 * Builds the grid's list in one pass that counts the images and hashes the content into an
 * identity, and hands out the generation numbers that tell a current pass from an outdated one.
 */
#include "app/folders/GridList.hpp"

#include "app/folders/SuiteDocumentListing.hpp"

namespace quillmarsh {

GridList GridList::make(std::int64_t generation, std::vector<BrowserItem> items,
                        std::vector<GridSection> sections, std::optional<std::int64_t> signature) {
    GridList list;
    list.generation = generation;
    ListingHasher hasher;
    hasher.feed(std::uint64_t(items.size()));
    for (const auto& item : items) {
        if (const auto* image = item.asImage()) {
            hasher.feed(std::uint64_t(1));
            // The tag fed before it, 1 for an image and 0 for a folder, keeps an id and a path
            // with the same content apart. An image enters the hash by its id alone.
            hasher.feed(image->id);
            ++list.imageCount;
        } else if (const auto* folder = item.asFolder()) {
            hasher.feed(std::uint64_t(0));
            hasher.feed(folder->url.path());
        }
    }
    hasher.feed(std::uint64_t(sections.size()));
    for (const auto& section : sections) {
        hasher.feed(section.title);
        hasher.feed(std::uint64_t(section.count));
    }
    // Fed last and only when present.
    if (signature) hasher.feed(std::uint64_t(*signature));
    list.identity = hasher.finish();
    list.items = std::move(items);
    list.sections = std::move(sections);
    return list;
}

std::int64_t GridListGenerations::begin() {
    std::lock_guard guard(lock_);
    return ++current_;
}

std::int64_t GridListGenerations::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

}  // namespace quillmarsh
