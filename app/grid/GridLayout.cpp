/*
 * Turns an item count, optional section counts and a column count into parallel per-section arrays
 * (first item, item count, first row) and answers geometry queries from them. relayout rebuilds
 * the arrays and the content height, then limits the scroll offset; the queries read those stored
 * results, so a changed width, thumbnail size or count needs a relayout before the next query.
 * Without sections there is one run with a header height of 0, which lets the same formulas serve
 * both cases. Content coordinates start at the top of the content, and view coordinates are those
 * minus the scroll offset.
 */
#include "app/grid/GridLayout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillmarsh {

namespace {

// Rounds up for a non-negative `a`: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, and 0 items
// give 0.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return b <= 0 ? 0 : (a + b - 1) / b;
}

// The last position whose value is not greater than `value` (0 when none).
std::size_t lastNotAbove(const std::vector<std::int64_t>& sorted, std::int64_t value) {
    // Of equal values the last is chosen: in {0, 5, 5, 9} the value 5 gives position 2.
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), value);
    return it == sorted.begin() ? 0 : static_cast<std::size_t>(it - sorted.begin() - 1);
}

}  // namespace

MGSectionLayout MGSectionLayout::make(std::int64_t items,
                                      std::span<const std::int64_t> sectionCounts,
                                      std::int64_t cols) {
    MGSectionLayout layout;
    // The row and column queries divide by cols, so it must not be 0.
    layout.cols = std::max<std::int64_t>(cols, 1);
    layout.header = sectionCounts.empty() ? 0 : gridHeaderHeight;
    if (sectionCounts.empty()) {
        layout.start = {0};
        layout.count = {std::max<std::int64_t>(items, 0)};
        layout.rowBase = {0};
        layout.totalRows = ceilDiv(std::max<std::int64_t>(items, 0), layout.cols);
        return layout;
    }
    std::int64_t start = 0;
    std::int64_t row = 0;
    // Each section starts on a fresh row: counts 5 and 4 in 3 columns give start {0, 5}, rowBase
    // {0, 2} and 4 rows. `items` plays no part here, so the counts must already add up to it.
    for (std::int64_t c : sectionCounts) {
        layout.start.push_back(start);
        layout.count.push_back(c);
        layout.rowBase.push_back(row);
        start += c;
        row += ceilDiv(c, layout.cols);
    }
    layout.totalRows = row;
    return layout;
}

std::size_t MGSectionLayout::sectionOfIndex(std::int64_t index) const {
    return start.size() <= 1 ? 0 : lastNotAbove(start, index);
}

std::size_t MGSectionLayout::sectionOfRow(std::int64_t row) const {
    if (rowBase.size() <= 1) return 0;
    // Sections without rows share their rowBase with the next one: take the
    // last section that starts at or before the row and has rows.
    std::size_t s = lastNotAbove(rowBase, row);
    while (s > 0 && rowsOf(s) == 0) --s;
    return s;
}

std::int64_t MGSectionLayout::rowsOf(std::size_t section) const {
    return section < count.size() ? ceilDiv(count[section], cols) : 0;
}

std::int64_t MGSectionLayout::itemsInRow(std::int64_t row) const {
    if (row < 0 || row >= totalRows || count.empty()) return 0;
    // With 5 items in 3 columns, row 0 has 5 clamped to 3 and row 1 has 5 - 3 = 2.
    const std::size_t s = sectionOfRow(row);
    return std::clamp<std::int64_t>(count[s] - (row - rowBase[s]) * cols, 0, cols);
}

std::int64_t MGSectionLayout::firstIndexOfRow(std::int64_t row) const {
    // The row is not range-checked here; callers pass one within 0 … totalRows - 1.
    const std::size_t s = sectionOfRow(row);
    return start[s] + (row - rowBase[s]) * cols;
}

std::int64_t MGSectionLayout::rowOfIndex(std::int64_t index) const {
    const std::size_t s = sectionOfIndex(index);
    return rowBase[s] + (index - start[s]) / cols;
}

// Above header k lie the top margin, the rows of the earlier sections and their k headers. With
// rowBase 2, pitch 292 and k = 1 that is 12 + 584 + 30 = 626.
double MGSectionLayout::headerTop(std::size_t k, double pitch) const {
    return gridSpacing + static_cast<double>(rowBase[k]) * pitch + static_cast<double>(k) * header;
}

double MGSectionLayout::contentHeight(double pitch) const {
    // A row's pitch already includes the gap beneath it, so one more gridSpacing covers the top
    // margin.
    return static_cast<double>(totalRows) * pitch + gridSpacing +
           static_cast<double>(start.size()) * header;
}

std::int64_t MGSectionLayout::rowAtContentY(double y, double pitch) const {
    if (totalRows <= 0 || start.empty()) return 0;
    std::size_t s = 0;
    if (start.size() > 1) {
        // Binary search over the header tops, which grow with k.
        std::size_t lo = 0, hi = start.size();
        // The header at lo is at or above y, unless lo is still 0; the one at hi is below y or
        // past the end.
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (headerTop(mid, pitch) <= y)
                lo = mid;
            else
                hi = mid;
        }
        s = lo;
    }
    const std::int64_t rows = rowsOf(s);
    std::int64_t r = 0;
    if (rows > 1) {
        // A y inside the header gives a negative offset, which the clamp turns into the section's
        // first row; a y past the last row stays on the last row.
        const double offset = (y - (headerTop(s, pitch) + header)) / std::max(pitch, 1.0);
        r = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(offset)), 0, rows - 1);
    }
    return std::min(rowBase[s] + r, totalRows - 1);
}

std::vector<std::int64_t> acceptedSectionCounts(std::span<const std::int64_t> counts,
                                                std::int64_t items) {
    std::vector<std::int64_t> accepted;
    for (std::int64_t c : counts)
        if (c > 0) accepted.push_back(c);
    // {3, 0, 4} becomes {3, 4} for 7 items. For 8 items the result is empty, and the grid is laid
    // out as one run without headers.
    const std::int64_t sum = std::accumulate(accepted.begin(), accepted.end(), std::int64_t{0});
    if (sum != items) accepted.clear();
    return accepted;
}

std::int64_t GridLayout::columnsFor(double viewWidth, double thumb) {
    // A width of 1200 and thumbnails of 280 give (1200 - 24) / 292 = 4.03, so 4 columns. A view
    // too narrow for one cell, or a quotient that is not finite, still gives 1.
    const double cols = std::floor((viewWidth - 2 * gridSpacing) / (thumb + gridSpacing));
    return std::isfinite(cols) && cols >= 1 ? static_cast<std::int64_t>(cols) : 1;
}

void GridLayout::relayout() {
    // The order matters: the height comes from the new layout, and clampScroll reads the height
    // through maxScroll.
    layout = MGSectionLayout::make(itemCount, sectionCounts, columnsFor(viewWidth, thumb));
    contentHeight = layout.contentHeight(pitch());
    clampScroll();
}

double GridLayout::maxScroll() const {
    return std::max(contentHeight - viewHeight, 0.0);
}

void GridLayout::clampScroll() {
    scroll = std::min(maxScroll(), std::max(std::isfinite(scroll) ? scroll : 0.0, 0.0));
}

GridRect GridLayout::cellRect(std::int64_t index) const {
    if (index < 0 || index >= itemCount) return {};
    const std::size_t s = layout.sectionOfIndex(index);
    const std::int64_t a = index - layout.start[s];
    const std::int64_t r = layout.rowBase[s] + a / layout.cols;
    const double p = pitch();
    // The column and row count from the section's first item. s + 1 headers lie above the cell
    // because its own section's header does too.
    return {gridSpacing + static_cast<double>(a % layout.cols) * p,
            gridSpacing + static_cast<double>(r) * p + static_cast<double>(s + 1) * layout.header -
                scroll,
            thumb, thumb};
}

std::pair<std::int64_t, std::int64_t> GridLayout::visibleRange() const {
    if (itemCount <= 0 || layout.totalRows <= 0) return {0, -1};
    const double p = std::max(pitch(), 1.0);
    // One row more than the view touches is taken at both ends, within the existing rows, so the
    // range includes cells just outside the view.
    const std::int64_t top = std::max<std::int64_t>(layout.rowAtContentY(scroll - 12, p) - 1, 0);
    const std::int64_t bottom =
        std::min(layout.rowAtContentY(scroll + viewHeight, p) + 1, layout.totalRows - 1);
    const std::int64_t first = layout.firstIndexOfRow(top);
    const std::int64_t last =
        std::min(layout.firstIndexOfRow(bottom) + layout.itemsInRow(bottom), itemCount) - 1;
    return {first, last};
}

std::int64_t GridLayout::indexAtPoint(GridPoint point) const {
    // Tested before the cast below, which truncates towards zero and would turn a slightly
    // negative offset into column 0; the same holds for `b`. At pitch 292, x = 297 is column 0 and
    // x = 298 column 1.
    if (point.x - 6 < 0 || itemCount <= 0 || layout.start.empty()) return -1;
    const double p = pitch();
    const double contentY = point.y + scroll;
    std::size_t s = 0;
    if (layout.start.size() > 1) {
        std::size_t lo = 0, hi = layout.start.size();
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (layout.headerTop(mid, p) <= contentY)
                lo = mid;
            else
                hi = mid;
        }
        s = lo;
    }
    const double b = contentY - (layout.headerTop(s, p) + layout.header) + 6;
    if (b < 0) return -1;
    const auto c = static_cast<std::int64_t>((point.x - 6) / p);
    if (c >= layout.cols) return -1;
    const auto r = static_cast<std::int64_t>(b / p);
    if (r >= layout.rowsOf(s)) return -1;
    const std::int64_t index = layout.start[s] + r * layout.cols + c;
    // The free places after the last item of a partly filled row belong to no cell.
    if (index < layout.start[s] || index >= layout.start[s] + layout.count[s] || index >= itemCount)
        return -1;
    return index;
}

std::int64_t GridLayout::anchorIndex(double contentY, double x, double& fraction) const {
    if (itemCount <= 0 || layout.totalRows <= 0) return -1;
    const double p = pitch();
    const std::int64_t row = layout.rowAtContentY(contentY, p);
    const std::int64_t n = layout.itemsInRow(row);
    if (n <= 0) return -1;
    const std::size_t s = layout.sectionOfRow(row);
    const double rowTop =
        layout.headerTop(s, p) + layout.header + static_cast<double>(row - layout.rowBase[s]) * p;
    // The fraction is negative when contentY lies in the section's header, since rowAtContentY
    // then answers with the first row. When -1 is returned, `fraction` is left as it was.
    fraction = (contentY - rowTop) / p;
    const auto col = std::clamp<std::int64_t>(static_cast<std::int64_t>((x - 6) / p), 0, n - 1);
    return layout.firstIndexOfRow(row) + col;
}

double GridLayout::scrollAnchoring(std::int64_t index, double fraction, double viewY,
                                   const MGSectionLayout& target, double pitch) {
    const std::int64_t row = target.rowOfIndex(index);
    const std::size_t s = target.sectionOfIndex(index);
    // The inverse of anchorIndex: with an unchanged layout and pitch this gives back contentY -
    // viewY. The result is not limited to the scroll range.
    return gridSpacing + static_cast<double>(row) * pitch +
           static_cast<double>(s + 1) * target.header + fraction * pitch - viewY;
}

}  // namespace quillmarsh
