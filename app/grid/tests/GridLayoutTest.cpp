/*
 * Checks the arithmetic that places grid cells: columns, rows, section headers, hit testing, the
 * visible range and scroll anchoring. A helper builds a finished layout from a few numbers, and
 * the tests ask it for positions or compare its answers with each other. No window is needed,
 * since the geometry depends on those numbers alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/grid/GridLayout.hpp"

namespace quillmarsh {
namespace {

// Section counts are filtered before relayout(), which arranges the rows from them. The scroll is
// set afterwards and clamped, so a layout may start with less scroll than the caller asked for.
GridLayout make(std::int64_t items, std::vector<std::int64_t> sections, double width, double height,
                double thumb, double scroll = 0) {
    GridLayout l;
    l.viewWidth = width;
    l.viewHeight = height;
    l.thumb = thumb;
    l.itemCount = items;
    l.sectionCounts = acceptedSectionCounts(sections, items);
    l.relayout();
    l.scroll = scroll;
    l.clampScroll();
    return l;
}

TEST(GridLayout, ColumnsRowsAndContentHeight) {
    // A column takes the thumbnail plus 12, and 24 of the width goes to margins: (928 - 24) / 292
    // is just over 3.
    EXPECT_EQ(GridLayout::columnsFor(928, 280), 3);
    // One unit short of two columns, which need 2 * 292 + 24 = 608. The next line shows that a
    // width too small for any column still gives one.
    EXPECT_EQ(GridLayout::columnsFor(2 * 280 + 47, 280), 1);
    EXPECT_EQ(GridLayout::columnsFor(10, 280), 1);

    // Seven items in three columns fill three rows, the last with a single cell.
    const GridLayout plain = make(7, {}, 3 * 112 + 24, 500, 100);
    EXPECT_EQ(plain.columns(), 3);
    EXPECT_EQ(plain.layout.totalRows, 3);
    EXPECT_DOUBLE_EQ(plain.contentHeight, 3 * 112 + 12);

    // Sections start on a new row, so 2 and 3 items in two columns take 1 + 2 rows. Each header
    // adds 30: the second one begins at 12 + 112 + 30 = 154, and the content is 408 tall.
    const GridLayout sectioned = make(5, {2, 3}, 2 * 112 + 24, 500, 100);
    EXPECT_EQ(sectioned.layout.rowBase, (std::vector<std::int64_t>{0, 1}));
    EXPECT_DOUBLE_EQ(sectioned.layout.headerTop(1, 112), 12 + 112 + 30);
    EXPECT_DOUBLE_EQ(sectioned.contentHeight, 3 * 112 + 12 + 60);
}

TEST(GridLayout, SectionsApplyOnlyWhenTheirCountsAddUp) {
    struct Case {
        std::vector<std::int64_t> counts;
        std::int64_t items;
        std::vector<std::int64_t> accepted;
    };
    // Counts of zero or less are dropped before the sum is compared: -1, 2, 1 is accepted for 3
    // items as 2, 1. Any other difference from the item count, above or below, discards the
    // sections altogether.
    const Case cases[] = {
        {{2, 3}, 5, {2, 3}}, {{2, 2}, 5, {}},         {{3, 3}, 5, {}},
        {{0, 3}, 3, {3}},    {{-1, 2, 1}, 3, {2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptedSectionCounts(c.counts, c.items), c.accepted) << c.items;
}

// Every cell's centre hits that cell; every cell meeting the view lies in the
// visible range; margins and headers hit nothing.
TEST(GridLayout, GeometryProperties) {
    for (const auto& sections :
         {std::vector<std::int64_t>{}, std::vector<std::int64_t>{1, 7, 4, 13}})
        for (double thumb : {50.0, 120.0, 333.0})
            for (double scroll : {0.0, 97.0, 1000.0}) {
                const GridLayout l = make(25, sections, 800, 600, thumb, scroll);
                const auto [first, last] = l.visibleRange();
                for (std::int64_t i = 0; i < 25; ++i) {
                    const GridRect r = l.cellRect(i);
                    EXPECT_EQ(l.indexAtPoint(r.centre()), i) << thumb << " " << i;
                    // Half of the 12 between cells belongs to each neighbour, so a point 5.9
                    // outside the corner still hits this cell.
                    EXPECT_EQ(l.indexAtPoint({r.x - 5.9, r.y - 5.9}), i);
                    // Compares in view coordinates, where the top of the view is 0. The range may
                    // hold more cells than these but must not miss one.
                    if (r.bottom() > 0 && r.y < l.viewHeight) {
                        EXPECT_GE(i, first);
                        EXPECT_LE(i, last);
                    }
                }
                EXPECT_EQ(l.indexAtPoint({5, l.cellRect(0).y + 5}), -1);
                if (l.hasHeaders()) {
                    // Header positions are in content coordinates, so the scroll is subtracted to
                    // get a point in the view.
                    const double headerY = l.layout.headerTop(1, l.pitch()) - l.scroll + 10;
                    EXPECT_EQ(l.indexAtPoint({l.cellRect(0).centre().x, headerY}), -1);
                }
            }
    // The last index lies before the first, so a loop over the range of an empty grid does
    // nothing.
    EXPECT_EQ(make(0, {}, 800, 600, 100).visibleRange(),
              (std::pair<std::int64_t, std::int64_t>{0, -1}));
}

TEST(GridLayout, AnchoringPutsTheRowFractionUnderThePoint) {
    // Six columns give 2 + 5 rows and a content height of 7 * 112 + 12 + 60 = 856. A view of 600
    // leaves 256 to scroll, so the requested 250 is kept.
    const GridLayout l = make(40, {10, 30}, 800, 600, 100, 250);
    double fraction = 0;
    const std::int64_t idx = l.anchorIndex(250 + 300, 400, fraction);
    ASSERT_GE(idx, 0);
    EXPECT_GE(fraction, 0);
    EXPECT_LT(fraction, 1);
    // The point was 300 down the view at scroll 250. Putting the same row fraction back at 300
    // must return that scroll, apart from rounding.
    EXPECT_NEAR(GridLayout::scrollAnchoring(idx, fraction, 300, l.layout, l.pitch()), 250, 1e-9);
}

}  // namespace
}  // namespace quillmarsh
