// The grid's geometry: the section layout of its items (MGSectionLayout) and
// every query built on it: columns, cell rectangles, rows, the visible range,
// hit-testing and the anchoring used by zoom. A value type, main thread in the
// grid, any thread in tests. Points, y down; the scroll offset is from the top
// of the content.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "app/grid/MGGridItem.hpp"

namespace quillmarsh {

inline constexpr double gridSpacing = 12;
inline constexpr double gridHeaderHeight = 30;
inline constexpr double minimumThumbnailSize = 50;
inline constexpr double maximumThumbnailSize = 1024;
inline constexpr double defaultThumbnailSize = 280;

struct MGSectionLayout {
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> count;
    std::vector<std::int64_t> rowBase;
    std::int64_t cols = 1;
    std::int64_t totalRows = 0;
    double header = 0;

    // Without sections one run of `items`; with them one run per count.
    static MGSectionLayout make(std::int64_t items, std::span<const std::int64_t> sectionCounts,
                                std::int64_t cols);
    std::size_t sectionOfIndex(std::int64_t index) const;
    std::size_t sectionOfRow(std::int64_t row) const;
    std::int64_t rowsOf(std::size_t section) const;
    // Items in `row` (0 … cols).
    std::int64_t itemsInRow(std::int64_t row) const;
    // The row's first item.
    std::int64_t firstIndexOfRow(std::int64_t row) const;
    std::int64_t rowOfIndex(std::int64_t index) const;
    // Top of section k's header in content coordinates at `pitch`.
    double headerTop(std::size_t k, double pitch) const;
    // Height of the whole content at `pitch`.
    double contentHeight(double pitch) const;
    // The row at content `y`, within 0 … totalRows - 1 (0 without rows).
    std::int64_t rowAtContentY(double y, double pitch) const;
};

// The counts the grid uses: positive ones, and only when they add up to
// `items` exactly; otherwise none.
std::vector<std::int64_t> acceptedSectionCounts(std::span<const std::int64_t> counts,
                                                std::int64_t items);

class GridLayout {
public:
    static std::int64_t columnsFor(double viewWidth, double thumb);

    double viewWidth = 0;
    double viewHeight = 0;
    double thumb = defaultThumbnailSize;
    double scroll = 0;
    std::int64_t itemCount = 0;
    std::vector<std::int64_t> sectionCounts;  // accepted counts; empty without sections
    MGSectionLayout layout;
    double contentHeight = 0;

    double pitch() const { return thumb + gridSpacing; }
    std::int64_t columns() const { return layout.cols; }
    bool hasHeaders() const { return layout.header > 0; }

    void relayout();
    void clampScroll();
    double maxScroll() const;

    // In view coordinates.
    GridRect cellRect(std::int64_t index) const;
    // Inclusive; (0, -1) when nothing is visible.
    std::pair<std::int64_t, std::int64_t> visibleRange() const;
    // -1 in headers, margins and past the items; each cell owns its square grown by 6.
    std::int64_t indexAtPoint(GridPoint point) const;
    // The item of the row at content `y` nearest to `x`, and where in the row `y` lies.
    std::int64_t anchorIndex(double contentY, double x, double& fraction) const;
    // The offset that puts `fraction` of `index`'s row at `viewY` in `target` at `pitch`.
    static double scrollAnchoring(std::int64_t index, double fraction, double viewY,
                                  const MGSectionLayout& target, double pitch);
};

}  // namespace quillmarsh
