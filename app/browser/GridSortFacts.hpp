// Sorting the grid's items: the facts of one item that the order compares
// (gathered once per item, never from file contents), the comparator and the
// stable sort. Runs on the caller's queue; holds no state and no lock.
#pragma once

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
    // Only what sorting by `key` compares: the name always, the other fields
    // only when `key` reads them.
    static GridSortFacts forSorting(const BrowserItem& item, const ImageMetadataReader* reader,
                                    GridSortKey key);

private:
    static GridSortFacts collect(const BrowserItem& item, const ImageMetadataReader* reader,
                                 std::optional<GridSortKey> key);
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

// The input positions of `facts` in grid order: gridSortPrecedes as one sort.
std::vector<std::uint32_t> gridSortPositions(const std::vector<GridSortFacts>& facts,
                                             const GridSortOrder& order);

// Any element type, with `facts(element)` giving its facts (called once per element).
template <typename T, typename FactsOf>
std::vector<T> sortByGridOrder(std::vector<T> elements, const GridSortOrder& order,
                               FactsOf&& factsOf) {
    if (elements.size() < 2) return elements;
    std::vector<GridSortFacts> facts;
    facts.reserve(elements.size());
    for (const auto& element : elements) facts.push_back(factsOf(element));
    const std::vector<std::uint32_t> positions = gridSortPositions(facts, order);
    std::vector<T> sorted;
    sorted.reserve(elements.size());
    for (const auto position : positions) sorted.push_back(std::move(elements[position]));
    return sorted;
}

// sortByGridOrder with GridSortFacts::forItem over the shared metadata reader.
std::vector<BrowserItem> sortBrowserItems(std::vector<BrowserItem> items,
                                          const GridSortOrder& order);

}  // namespace quillmarsh
