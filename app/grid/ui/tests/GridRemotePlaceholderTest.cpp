/*
 * Checks the generated placeholder picture in three ways: its clamped size, sampled colours, and
 * reuse of its pixel buffer by a second request.
 */
#include <gtest/gtest.h>

#include "app/grid/ui/GridRemotePlaceholder.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

// The dark square with the tinted cloud in its upper half and the text below,
// one picture per clamped side.
TEST(GridRemotePlaceholderTest, ADarkSquareWithATintedCloudPerClampedSide) {
    platform::qt::ensureTestApplication();
    struct Case {
        int asked, side;
    };
    // Sizes inside 64 to 1024 pass unchanged; 10 is raised to 64 and 4096 lowered to 1024.
    for (const Case& c : {Case{256, 256}, {10, 64}, {4096, 1024}}) {
        const auto picture = remotePlaceholderImage(c.asked);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.side);
        EXPECT_EQ(picture->height, c.side);
    }
    const auto picture = remotePlaceholderImage(256);
    auto pixel = [&](int x, int y) {
        // Rows are packed at four bytes a pixel, so (2, 2) at width 256 starts at byte (2 * 256 +
        // 2) * 4 = 2056.
        const auto* p = picture->pixels->data() + (std::size_t(y) * picture->width + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(2, 2), (std::array<int, 3>{41, 41, 46}));
    int tinted = 0;
    // The bounds 61.44 and 138.24 make this rows 61 to 138; the background's third channel, 46,
    // stays below the threshold of 150.
    for (int y = 256 * 0.24; y < 256 * 0.54; ++y)
        for (int x = 0; x < 256; ++x) tinted += pixel(x, y)[2] > 150;
    EXPECT_GT(tinted, 2000) << "the cloud sits above the middle";
    // Compares the shared pointers, not the bytes: an equal picture made afresh would fail.
    EXPECT_EQ(remotePlaceholderImage(256)->pixels, picture->pixels) << "kept once made";
}

}  // namespace
}  // namespace quillmarsh
