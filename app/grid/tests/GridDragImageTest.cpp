/*
 * Checks layout numbers alone, with no picture loaded or drawn. The first test gives make a cell
 * side, picture sizes and a total, and reads back the canvas, the tilted prints and the count
 * badge. The second asks folderPreviewPlace for a square inside an icon of a given size. The tests
 * share no state, so a further case is one more table row.
 */
#include <gtest/gtest.h>

#include "app/grid/GridDragImage.hpp"

namespace quillmarsh {
namespace {

TEST(GridDragImageTest, PileAndBadgeFollowTheCountAndTheCellSide) {
    struct Case {
        double cell;
        std::size_t pictures;
        std::int64_t total;
        double side;
        double canvas;
        const char* badge;  // null: none
        double fontRatio;
    };
    // The side follows the cell but stays within 64 and 256: 40 gives 64, 300 gives 256. The
    // canvas rows fit the larger of 1.36 times the side and the side plus 60: 200 gives 272, 64
    // gives 124. Longer badge texts take a smaller share of the diameter, and a total of 1 has no
    // badge.
    const Case cases[] = {
        {200, 1, 1, 200, 272, nullptr, 0},
        {200, 2, 2, 200, 272, "2", 0.46},
        {40, 3, 1500, 64, 124, "999+", 0.3},
        {300, 3, 120, 256, 348.16, "120", 0.36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const std::vector<std::pair<int, int>> sizes(c.pictures, {400, 300});
        const auto layout = GridDragImageLayout::make(c.cell, sizes, c.total);
        EXPECT_DOUBLE_EQ(layout.side, c.side);
        EXPECT_NEAR(layout.canvas, c.canvas, 1e-9);
        ASSERT_EQ(layout.prints.size(), c.pictures);
        const auto& front = layout.prints[0];
        EXPECT_DOUBLE_EQ(front.rect.width, c.side);  // 4:3 fits by its width
        EXPECT_DOUBLE_EQ(front.rect.height, c.side * 0.75);
        EXPECT_NEAR(front.rect.centre().x, c.canvas / 2, 1e-9);
        EXPECT_NEAR(front.rect.centre().y, c.canvas / 2, 1e-9);
        EXPECT_EQ(front.degrees, 0);
        if (c.pictures > 1) {
            const auto& second = layout.prints[1];
            EXPECT_EQ(second.degrees, 7);
            EXPECT_GT(second.rect.centre().x, c.canvas / 2);  // right
            EXPECT_LT(second.rect.centre().y, c.canvas / 2);  // and up
        }
        if (c.pictures > 2) {
            EXPECT_EQ(layout.prints[2].degrees, -11);
        }
        ASSERT_EQ(layout.hasBadge, c.badge != nullptr);
        if (c.badge) {
            EXPECT_EQ(layout.badge.text, c.badge);
            EXPECT_DOUBLE_EQ(layout.badge.fontSize, layout.badge.diameter * c.fontRatio);
            EXPECT_GE(layout.badge.diameter, 24);
            EXPECT_LE(layout.badge.diameter, 42);
        }
    }
    EXPECT_TRUE(GridDragImageLayout::make(100, {{0, 10}, {10, 0}}, 2).prints.empty());
    // A picture with no area leaves its place in the pile empty.
    const auto gap = GridDragImageLayout::make(200, {{0, 0}, {400, 300}, {300, 400}}, 3);
    // Angles go with the picture's index in the input, not with its position among the prints:
    // picture 1 comes first here and still has 7 degrees, not 0.
    ASSERT_EQ(gap.prints.size(), 2u);
    EXPECT_EQ(gap.prints[0].picture, 1u);
    EXPECT_EQ(gap.prints[0].degrees, 7);
    EXPECT_EQ(gap.prints[1].picture, 2u);
    EXPECT_EQ(gap.prints[1].degrees, -11);
}

// The preview sits on the front of the folder icon: a square left of centre,
// measured from the icon's bottom (y up) and placed here with y down.
TEST(GridDragImageTest, FolderPreviewPlaceOnItsIcon) {
    struct Case {
        double width, height;
        GridRect rect;
    };
    // Both rows fit a square limited by 0.66 of the width and 0.53 of the height, and centred in
    // that height. For 100 by 300 the limits are 66 and 159, so the side is 66, and its bottom is
    // 48 + (159 - 66) / 2 = 94.5 above the icon's, which makes y 139.5.
    for (const Case& c :
         {Case{256, 256, {17.92, 79.36, 135.68, 135.68}}, Case{100, 300, {7, 139.5, 66, 66}}}) {
        const auto place = GridDragImageLayout::folderPreviewPlace(c.width, c.height);
        EXPECT_NEAR(place.rect.x, c.rect.x, 1e-9);
        EXPECT_NEAR(place.rect.y, c.rect.y, 1e-9);
        EXPECT_NEAR(place.rect.width, c.rect.width, 1e-9);
        EXPECT_NEAR(place.cornerRadius, c.rect.width * 0.06, 1e-9);
    }
}

}  // namespace
}  // namespace quillmarsh
