/*
 * Checks the spoken side of the grid in two parts: the words given for a single item, and the
 * elements that stand for the visible cells. The first part hands built items straight to the text
 * functions. The second drives a GridController with 30 photos and reads it back through a
 * GridAccessibility laid over it, so selection, scrolling and opening share one grid state and
 * each step builds on the ones before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/grid/GridAccessibility.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(GridAccessibilityTest, LabelsAndValuesSayWhatTheCellShows) {
    MGGridItem edited = testing::image("a.jpg");
    edited.name = "a.jpg";
    edited.fileType = "JPG";
    edited.rating = 3;
    edited.labelColor = gridLabelColor(XMPColorLabel::red);
    edited.hasEdits = true;
    MGGridItem folder = testing::folderItem("Trips");
    folder.name = "Trips";
    folder.subCount = 12;
    folder.isSharedFolder = true;
    MGGridItem bare = testing::image("b.jpg");
    bare.fileType.clear();
    bare.name.clear();
    struct Case {
        const MGGridItem& item;
        std::string label;
        std::optional<std::string> value;
    };
    // Case refers to the items instead of copying them, so they have to outlive this table. Parts
    // of a value that do not apply are left out with their comma, and when none remains the value
    // is nullopt, not an empty string.
    const Case cases[] = {
        {edited, "a.jpg", "JPG, 3 stars, red label, edited"},
        {folder, "Folder Trips", "12 items, shared"},
        {bare, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridAccessibility::label(c.item), c.label);
        EXPECT_EQ(GridAccessibility::value(c.item), c.value);
    }
    struct Colour {
        GridColor color;
        const char* word;
    };
    const Colour colours[] = {
        {0xFFE7E628, "yellow label"},  // each channel within 40 of the system yellow
        {0xFF8B5A2B, "colour label"},  // brown
        {gridLabelColor(XMPColorLabel::purple), "purple label"},
    };
    for (const Colour& c : colours) EXPECT_EQ(GridAccessibility::colorLabelWord(c.color), c.word);
}

TEST(GridAccessibilityTest, VisibleCellsKeepTheirElementsAndActOnTheGrid) {
    platform::testing::TestTimeScope time;
    testing::RecordingGridDelegate delegate;
    GridController grid{{}, delegate, delegate};
    grid.setDelegate(&delegate);
    grid.setViewSize(3 * 112 + 24, 250);
    grid.setThumbnailSize(100);
    grid.setItems(testing::images(30));
    std::vector<std::string> opened;
    GridAccessibility ax(grid, [&](const MGGridItem& item) { opened.push_back(item.itemID); });

    const auto first = ax.cells();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ax.visibleRange().first, 0);
    // As the range starts at 0, its second number equals the cell count here; a last index would
    // be one less.
    EXPECT_EQ(static_cast<std::int64_t>(first.size()), ax.visibleRange().second);
    EXPECT_EQ(ax.cells().front(), first.front());  // the same element while in view
    EXPECT_FALSE(ax.frame(*first.front()).isEmpty());
    EXPECT_EQ(ax.cellForSelection(), nullptr);

    EXPECT_TRUE(ax.press(*first[1]));
    EXPECT_TRUE(ax.isSelected(*first[1]));
    EXPECT_EQ(ax.cellForSelection(), first[1]);
    EXPECT_TRUE(ax.confirm(*first[2]));
    EXPECT_EQ(opened, std::vector<std::string>{first[2]->itemID});
    EXPECT_FALSE(ax.isSelected(*first[1]));

    grid.toggleMultiSelectIndex(0);  // the focus and item 0 now
    grid.toggleMultiSelectIndex(2);  // item 2 leaves; the focus stays on it
    // Once there is a multiple selection, having the focus does not make a cell selected.
    EXPECT_FALSE(ax.isSelected(*first[2]));
    EXPECT_TRUE(ax.isSelected(*first[0]));

    grid.setScrollOffset(grid.layout().maxScroll());
    const auto scrolled = ax.cells();
    EXPECT_NE(scrolled.front()->itemID, first.front()->itemID);
    grid.setScrollOffset(0);
    // The old elements are still held in `first`, so item 0 now has two distinct ones.
    EXPECT_NE(ax.cells().front(), first.front());  // back in view: a new element
    EXPECT_TRUE(ax.frame(*scrolled.back()).isEmpty());

    // An element whose item the grid does not hold refuses its actions and has no texts.
    GridAXCell gone{"image-/nowhere.jpg"};
    EXPECT_FALSE(ax.press(gone));
    EXPECT_FALSE(ax.confirm(gone));
    EXPECT_EQ(ax.label(gone), "");
    EXPECT_EQ(ax.value(gone), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh
