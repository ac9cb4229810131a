// The grid's prepared list, one value: the items the grid draws (filtered,
// sorted and grouped), their sections, how many are images and an identity
// that changes whenever any of them does, with the generation of the filter
// pass that made it. Published whole on the main thread; read from any.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridGrouping.hpp"

namespace quillmarsh {

struct GridList {
    std::int64_t generation = 0;
    std::vector<BrowserItem> items;
    std::vector<GridSection> sections;  // empty when the list is not grouped
    std::int64_t imageCount = 0;
    std::uint64_t identity = 0;  // a keyed hash, stable within one run

    // `signature`: the prepared listing shown in the folder's place, if any,
    // so that a changed listing with the same items still counts as new.
    static GridList make(std::int64_t generation, std::vector<BrowserItem> items,
                         std::vector<GridSection> sections,
                         std::optional<std::int64_t> signature = std::nullopt);
};

// The generations of filter passes (and of catalogue walks): each pass begins
// a new one, and a result is published only while its generation is still the
// current one. Any thread.
class GridListGenerations {
public:
    std::int64_t begin();
    std::int64_t current() const;
    bool isCurrent(std::int64_t generation) const { return current() == generation; }

private:
    mutable std::mutex lock_;
    std::int64_t current_ = 0;  // lock_
};

}  // namespace quillmarsh
