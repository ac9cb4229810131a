/*
 * Checks applyXMPTransform and the steps it is built from on small pictures made in memory.
 * Geometry is followed by marking one column and looking for it in the result; tone and colour are
 * checked on flat pictures, where any pixel speaks for the whole. The last test gives a picture
 * 16-bit pixels beside its 8-bit ones and checks which steps carry them along. Each case starts
 * from a default XMPTransformState, which changes nothing, and sets only the fields under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/cache/XMPTransformDevelop.hpp"

namespace {

using platform::ImageThumbnail;
using quillmarsh::XMPTransformState;

// Fills only the 8-bit pixels, so the picture is not deep until a test adds `rgba16` itself.
ImageThumbnail filled(int width, int height, std::array<std::uint8_t, 4> rgba) {
    ImageThumbnail image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    return image;
}

// Pixels lie row by row, four bytes each: (1, 1) in a picture 2 wide starts at byte (1 × 2 + 1) ×
// 4 = 12. Coordinates are not checked. The int results print as numbers when a check fails.
std::array<int, 4> pixel(const ImageThumbnail& image, int x, int y) {
    const std::uint8_t* p =
        &image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Marks column x of every row with a red pixel, the rest grey.
ImageThumbnail withColumn(int width, int height, int column) {
    ImageThumbnail image = filled(width, height, {128, 128, 128, 255});
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p =
            &image.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(column)) * 4];
        p[0] = 255;
        p[1] = p[2] = 0;
    }
    return image;
}

TEST(XMPTransformDevelopGeometry, CropsWithOutwardEdgesAndRotatesAboutTheCentre) {
    struct Case {
        double left, top, right, bottom;
        int width, height, firstColumn;
    };
    // On 400 columns, 0.25 to 0.75 keeps 100 to 299, which is 200 wide. Edges in the wrong order
    // still leave one column, at the left edge. A left edge of 1.0 would start at column 400, so
    // it is pulled back to 399, the last one.
    for (Case c : {Case{0.25, 0, 0.75, 1, 200, 300, 100}, Case{0.5, 0, 0.25, 1, 1, 300, 200},
                   Case{1.0, 0, 1.2, 1, 1, 300, 399}, Case{0.1, 0.1, 0.9, 0.9, 320, 240, 40}}) {
        XMPTransformState state;
        state.hasCrop = true;
        state.cropLeft = c.left;
        state.cropTop = c.top;
        state.cropRight = c.right;
        state.cropBottom = c.bottom;
        const ImageThumbnail out =
            quillmarsh::applyXMPTransform(withColumn(400, 300, c.firstColumn), state);
        EXPECT_EQ(out.width, c.width) << c.left;
        EXPECT_EQ(out.height, c.height) << c.left;
        EXPECT_EQ(pixel(out, 0, 0)[0], 255) << "starts at column " << c.firstColumn;
    }
    // `hasCrop` stays false, so the edges must be ignored and the width remains 40.
    XMPTransformState edgesWithoutCrop;
    edgesWithoutCrop.cropLeft = 0.5;
    edgesWithoutCrop.cropTop = edgesWithoutCrop.cropBottom = edgesWithoutCrop.cropRight = 0.9;
    EXPECT_EQ(quillmarsh::applyXMPTransform(filled(40, 30, {1, 2, 3, 255}), edgesWithoutCrop).width,
              40);

    // A quarter turn counter-clockwise brings the right edge to the top.
    const ImageThumbnail turned = quillmarsh::rotateImage(withColumn(400, 300, 399), 1.5707963f);
    EXPECT_EQ(std::pair(turned.width, turned.height), std::pair(300, 400));
    EXPECT_EQ(pixel(turned, 150, 0)[0], 255);
    EXPECT_EQ(pixel(turned, 150, 399)[0], 128);
    const ImageThumbnail half = quillmarsh::rotateImage(withColumn(400, 300, 399), 3.1415927f);
    EXPECT_EQ(std::pair(half.width, half.height), std::pair(400, 300));
    EXPECT_EQ(pixel(half, 0, 150)[0], 255);
    // A quarter turn swaps the sides, but an eighth keeps the 400 × 300 frame. The corner lies 200
    // and 150 from the centre; turned by 45 degrees one of its offsets becomes about 247, outside
    // the picture, so it is transparent.
    const ImageThumbnail eighth =
        quillmarsh::rotateImage(filled(400, 300, {9, 9, 9, 255}), 0.785398f);
    EXPECT_EQ(std::pair(eighth.width, eighth.height), std::pair(400, 300));
    EXPECT_EQ(pixel(eighth, 0, 0)[3], 0);  // a corner cut off
    EXPECT_EQ(pixel(eighth, 200, 150)[3], 255);
}

// Known values of our definitions (XMPTransformDevelop.cpp), worked out by hand.
TEST(XMPTransformDevelopTone, StagesFollowTheirFormulas) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> in;
        std::function<void(XMPTransformState&)> set;
        std::array<int, 3> out;
    };
    // Exposure works in linear light: 128 is about 0.216 there, and twice that encodes to 176,
    // whereas doubling the byte would reach white. Contrast +50 spreads values 1.5 times about the
    // middle: 127.5 − 27.5 × 1.5 = 86.25, stored as 86.
    const Case cases[] = {
        {"exposure +1",
         {128, 128, 128, 255},
         [](XMPTransformState& s) { s.exposure = 1.0f; },
         {176, 176, 176}},
        {"highlights 0 is not neutral",
         {200, 200, 200, 255},
         [](XMPTransformState& s) { s.highlights = 0; },
         {166, 166, 166}},
        {"shadows 0 lifts",
         {60, 60, 60, 255},
         [](XMPTransformState& s) { s.shadows = 0; },
         {95, 95, 95}},
        {"contrast +50",
         {100, 100, 100, 255},
         [](XMPTransformState& s) { s.contrast = 50; },
         {86, 86, 86}},
        {"whites and blacks cancel",
         {100, 150, 200, 255},
         [](XMPTransformState& s) {
             s.whites = 20;
             s.blacks = -20;
         },
         {100, 150, 200}},
        {"saturation 20 with vibrance 40 is 1.4",
         {200, 100, 100, 255},
         [](XMPTransformState& s) {
             // The two settings act as one factor of 1.4 about the pixel's grey, 0.2126 × 200 +
             // 0.7874 × 100 = 121.3. Red becomes 121.3 + 78.7 × 1.4, about 231, and the others
             // 121.3 − 21.3 × 1.4, about 91.
             s.saturation = 20;
             s.vibrance = 40;
         },
         {231, 91, 91}},
    };
    for (const Case& c : cases) {
        XMPTransformState state;
        c.set(state);
        const ImageThumbnail out = quillmarsh::applyXMPTransform(filled(2, 2, c.in), state);
        const auto p = pixel(out, 1, 1);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(p[std::size_t(ch)], c.out[std::size_t(ch)], 1) << c.name;
        EXPECT_EQ(p[3], c.in[3]) << c.name;
    }
    // Pixels that do not fill their size are given back as they are.
    XMPTransformState exposed;
    exposed.exposure = 1.0f;
    ImageThumbnail cut = filled(2, 2, {128, 128, 128, 255});
    // A 2 × 2 picture needs 16 bytes, so 12 leave the last pixel missing. Exposure is set so that
    // the tone stage has something to do.
    cut.rgba.resize(12);
    ::testing::internal::CaptureStdout();
    const ImageThumbnail back = quillmarsh::applyToneAndColour(cut, exposed);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ Failed to render CoreImage filters, returning original\n");
    EXPECT_EQ(back.rgba, cut.rgba);
}

}  // namespace

namespace {

// The crop and the rotation keep a deep picture's 16-bit pixels (each at
// the place its 8-bit pixel takes); the tone and colour stages render at
// 8 bits. Untouched, it keeps them.
TEST(XMPTransformDevelopDepth, CropAndRotationKeepTheDeepPixelsAndTheAdjustmentsDropThem) {
    ImageThumbnail deep = filled(40, 30, {128, 128, 128, 255});
    deep.rgba16.assign(deep.rgba.size(), 0);
    for (std::size_t i = 0; i < deep.rgba16.size(); i += 4) {
        const std::size_t x = (i / 4) % 40;
        // The value names its column and fits 16 bits, as the largest is 39 × 1000 + 7 = 39007.
        // The 8-bit pixels are all 128, so a value of this form in a result can only come from the
        // deep ones.
        for (std::size_t ch = 0; ch < 3; ++ch) deep.rgba16[i + ch] = std::uint16_t(1000 * x + 7);
        deep.rgba16[i + 3] = 65535;
    }
    XMPTransformState untouched;
    EXPECT_TRUE(quillmarsh::applyXMPTransform(deep, untouched).isDeep());
    XMPTransformState cropped;
    cropped.hasCrop = true;
    cropped.cropLeft = 0.25;
    cropped.cropTop = 0;
    cropped.cropRight = 0.75;
    cropped.cropBottom = 1;
    const ImageThumbnail cut = quillmarsh::applyXMPTransform(deep, cropped);
    ASSERT_TRUE(cut.isDeep());
    ASSERT_EQ(cut.rgba16.size(), cut.rgba.size());
    EXPECT_EQ(cut.width, 20);
    EXPECT_EQ(cut.rgba16[0], 10 * 1000 + 7) << "column 10 is the first one kept";
    XMPTransformState turned;
    turned.rotation = 3.14159265f;  // a half turn: the first column becomes the last
    const ImageThumbnail half = quillmarsh::applyXMPTransform(deep, turned);
    ASSERT_TRUE(half.isDeep());
    ASSERT_EQ(half.rgba16.size(), half.rgba.size());
    // Row 5, last column, now holds column 0 with its value 7. The tolerance of 2 allows for
    // rounding in the rotation.
    EXPECT_NEAR(half.rgba16[(5 * 40 + 39) * 4], 7, 2);
    EXPECT_NEAR(half.rgba16[(5 * 40 + 0) * 4], 39 * 1000 + 7, 2);
    XMPTransformState brighter;
    brighter.exposure = 1.0f;
    const ImageThumbnail out = quillmarsh::applyXMPTransform(deep, brighter);
    EXPECT_FALSE(out.isDeep());
    EXPECT_EQ(out.rgba.size(), std::size_t(out.width) * std::size_t(out.height) * 4);
}

}  // namespace
