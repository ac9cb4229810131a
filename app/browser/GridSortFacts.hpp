// Sorting the grid's items: the facts of one item that the order compares
// (gathered once per item, never from file contents), the comparator and the
// stable sort. Runs on the caller's queue; holds no state and no lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridSortOrder.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

class ImageMetadataReader;

struct GridSortFacts {
    bool isFolder = false;
    std::string name;     // the URL's last path component
    std::string nameKey;  // its collation key when made by forItem; empty otherwise
    std::optional<platform::Date> captureDate;
    std::optional<platform::Date> dateModified;
    std::optional<std::int64_t> fileSize;  // bytes
    std::optional<std::int64_t> rating;
    std::optional<std::string> label;  // a colour label's name
    std::string fileType;              // the kind's display name; "Folder" for folders

    // Images: XMP from the item's box, capture date and size only from what
    // `reader` already holds. Folders: their modification time (one stat).
    static GridSortFacts forItem(const BrowserItem& item, const ImageMetadataReader& reader);
    // The same without the reader's facts when `reader` is null.
    static GridSortFacts forItem(const BrowserItem& item, const ImageMetadataReader* reader);
    // With ImageMetadataReader::shared().
    static GridSortFacts forItem(const BrowserItem& item);
};

// Whether the facts have no value for the key; such items sort after all others.
bool lacksValue(const GridSortFacts& facts, GridSortKey key);
// -1, 0 or +1 for two present values in ascending order.
int compareGridSortFacts(const GridSortFacts& left, const GridSortFacts& right, GridSortKey key);
// 0 for no label, 1 red, 2 yellow, 3 green, 4 blue, 5 purple or violet, 6 any
// other name; read as XMPColorLabel reads a label text.
int colorLabelRank(const std::optional<std::string>& label);
// Whether the left element (facts, input position) goes first. Ties fall to
// the names (always ascending), then to the input positions.
bool gridSortPrecedes(const GridSortFacts& left, std::size_t leftPosition,
                      const GridSortFacts& right, std::size_t rightPosition,
                      const GridSortOrder& order);

// Any element type, with `facts(element)` giving its facts (called once per element).
template <typename T, typename FactsOf>
std::vector<T> sortByGridOrder(std::vector<T> elements, const GridSortOrder& order,
                               FactsOf&& facts) {
    if (elements.size() < 2) return elements;
    struct Entry {
        GridSortFacts facts;
        std::size_t position;
    };
    std::vector<Entry> entries;
    entries.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) entries.push_back({facts(elements[i]), i});
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return gridSortPrecedes(a.facts, a.position, b.facts, b.position, order);
    });
    std::vector<T> sorted;
    sorted.reserve(elements.size());
    for (const auto& entry : entries) sorted.push_back(std::move(elements[entry.position]));
    return sorted;
}

// sortByGridOrder with GridSortFacts::forItem over the shared metadata reader.
std::vector<BrowserItem> sortBrowserItems(std::vector<BrowserItem> items,
                                          const GridSortOrder& order);

}  // namespace quillmarsh
