/*
 * Checks that an orientation, held as a mirror flag plus clockwise quarter turns, agrees with its
 * EXIF number, its affine matrix and the pixels the service draws. The composition tests draw a
 * small image in one or two steps and compare whole bitmaps, so the algebra of inverse, relative
 * and rotated is tied to visible results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/xmp/XMPOrientation.hpp"
#include "app/xmp/XMPOrientationService.hpp"

namespace quillmarsh {
namespace {

using Bitmap = XMPOrientationService::Bitmap;

// 3 x 2 pixels of one byte each, all different.
Bitmap sample() {
    // Unequal sides expose a missed width and height swap, and distinct bytes give each of the
    // eight orientations its own picture.
    return Bitmap{3, 2, 1, {1, 2, 3, 4, 5, 6}};
}

Bitmap shown(const Bitmap& image, XMPOrientation o) {
    auto out = XMPOrientationService::orientedImage(image, o.mirrored, o.quarterTurnsCW);
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(out.has_value());
    return out.value_or(Bitmap{});
}

std::vector<XMPOrientation> allOrientations() {
    std::vector<XMPOrientation> all;
    for (int exif = 1; exif <= 8; ++exif) all.push_back(XMPOrientation::fromEXIF(exif));
    return all;
}

TEST(XMPOrientationTest, EXIFValuesRoundTrip) {
    for (int exif = 1; exif <= 8; ++exif)
        EXPECT_EQ(XMPOrientation::fromEXIF(exif).exifOrientation(), exif);
    // Numbers outside 1 to 8 fall back to identity.
    EXPECT_EQ(XMPOrientation::fromEXIF(0), XMPOrientation::identity());
    EXPECT_EQ(XMPOrientation::fromEXIF(9), XMPOrientation::identity());
    EXPECT_EQ(XMPOrientation::fromEXIF(6), XMPOrientation::quarterTurnClockwise());
    EXPECT_EQ(XMPOrientation::fromEXIF(5), (XMPOrientation{true, 3}));
    // Turns count modulo four, so -1 equals 3.
    EXPECT_EQ((XMPOrientation{false, -1}), XMPOrientation::quarterTurnCounterClockwise());
}

TEST(XMPOrientationTest, DrawingFollowsTheTransform) {
    // A quarter turn: the right column of the 2 x 4 result is the top row.
    Bitmap wide{4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(shown(wide, {false, 1}), (Bitmap{2, 4, 1, {5, 1, 6, 2, 7, 3, 8, 4}}));
    // Mirrored: the left column is the source's right column.
    EXPECT_EQ(shown(wide, {true, 0}), (Bitmap{4, 2, 1, {4, 3, 2, 1, 8, 7, 6, 5}}));
    // Here x' = 2 - y and y' = x: corner (0, 0) goes to (2, 0), the top right, where pixel 1 lands
    // above.
    EXPECT_EQ((XMPOrientation{false, 1}).transform(4, 2), (AffineTransform{0, 1, -1, 0, 2, 0}));
    // Three bytes cannot fill 2 x 2 x 1, so nothing is drawn.
    EXPECT_EQ(XMPOrientationService::orientedImage(Bitmap{2, 2, 1, {1, 2, 3}}, false, 1),
              std::nullopt);
}

TEST(XMPOrientationTest, CompositionLaws) {
    const Bitmap image = sample();
    for (XMPOrientation from : allOrientations()) {
        EXPECT_EQ(shown(shown(image, from), from.inverse()), image) << from.exifOrientation();
        for (XMPOrientation to : allOrientations()) {
            // `to` is `from` applied after the relative rotation.
            const XMPOrientation u = XMPOrientation::relative(from, to);
            EXPECT_EQ(shown(shown(image, u), from), shown(image, to))
                << from.exifOrientation() << " -> " << to.exifOrientation();
        }
        for (int n = 0; n < 4; ++n) {
            // rotated(n) turns the stored pixels by n before the orientation.
            EXPECT_EQ(shown(image, from.rotated(n)), shown(shown(image, {false, n}), from))
                << from.exifOrientation() << " by " << n;
        }
    }
    // Moving a turn across the mirror reverses it: 0 - 1 is 3 modulo four.
    EXPECT_EQ((XMPOrientation{true, 0}).rotated(1), (XMPOrientation{true, 3}));
    EXPECT_EQ((XMPOrientation{true, 0}).rotated(1).exifOrientation(), 5);
}

}  // namespace
}  // namespace quillmarsh
