/*
 * Checks how the stored thumbnail size becomes a cell size in points, and how points and a screen
 * scale become whole pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/cache/CacheDefaults.hpp"
#include "app/grid/GridCellSize.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

// The cell size is the stored number as the cache's level rule reads it.
TEST(GridCellSize, StoredSizeIsTheCachesReadingAndBadValuesGiveTheDefault) {
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("cell-size") /
                                    "defaults.json");
    EXPECT_EQ(gridCellSize(defaults), 280);
    struct Case {
        platform::Value stored;
        double expected;
    };
    // Very small and very large numbers pass unclamped, text counts when it holds a number, and
    // true reads as 1. Zero, negatives, NaN and other text fall back to 280.
    const Case cases[] = {
        {platform::Value(200), 200},
        {platform::Value(10.0), 10},
        {platform::Value(5000), 5000},
        {platform::Value(0), 280},
        {platform::Value(-5), 280},
        {platform::Value(std::nan("")), 280},
        {platform::Value(std::string("big")), 280},
        {platform::Value(std::string("600")), 600},
        {platform::Value(true), 1},
    };
    for (const auto& c : cases) {
        defaults.set(CacheDefaults::thumbnailSize.key(), c.stored);
        EXPECT_EQ(gridCellSize(defaults), c.expected);
        EXPECT_EQ(gridCellSize(defaults), gridThumbnailPoints(defaults));
    }
}

TEST(GridCellSize, PixelSizeRoundsUpAndStaysPositive) {
    EXPECT_EQ(thumbnailPixelSize(280, 1), 280);
    EXPECT_EQ(thumbnailPixelSize(280, 2), 560);
    // 100.2 * 1.5 is 150.3, which rounds up to 151. In the rows below, a scale of 0 counts as 1,
    // and a zero or infinite size gives 1 pixel.
    EXPECT_EQ(thumbnailPixelSize(100.2, 1.5), 151);
    EXPECT_EQ(thumbnailPixelSize(280, 0), 280);
    EXPECT_EQ(thumbnailPixelSize(0, 2), 1);
    EXPECT_EQ(thumbnailPixelSize(std::numeric_limits<double>::infinity(), 1), 1);
}

}  // namespace
}  // namespace quillmarsh
