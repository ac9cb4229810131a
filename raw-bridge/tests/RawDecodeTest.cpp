/*
 * Checks the decoder's pixel and metadata steps one by one, on small inputs whose answers can be
 * worked out by hand. The geometry tests number the pixels of a buffer and read the numbers back,
 * so a wrong value tells which source pixel was taken. The demosaic tests compare against flat
 * colour levels or against a demosaic of the whole region. The metadata tests feed in chosen facts
 * or strings and look at the fields that come out. Each test builds its own input, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numeric>

#include "raw-bridge/RawDecode.hpp"

namespace rawbridge {
namespace {

// Stores a pixel's row-major index in all three channels: in a 9-wide buffer, x 2, y 1 holds 11.
// Floats hold such small integers exactly, so tests may compare them with plain equality.
RgbBuffer indexed(int w, int h) {
    RgbBuffer b{w, h, UninitializedVector<float>(static_cast<std::size_t>(w * h * 3), 0.0f)};
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) b.pixels[i * 3 + c] = static_cast<float>(i);
    return b;
}
// Reads only the first channel, which is enough for buffers from `indexed` because their three
// channels are equal.
float at(const RgbBuffer& b, int x, int y) {
    return b.pixels[(y * b.width + x) * 3];
}

TEST(RawDecodeTest, CropsOfTheHalfAndFullPictures) {
    PixelRect area{8, 4, 6000, 4000};
    PixelRect crop{20, 10, 5960, 3980};
    // The crop is in sensor coordinates and the result in picture coordinates: the area's origin
    // is subtracted, then everything is halved for a half-size picture. So x is (20 - 8) / 2 = 6
    // and the width is 5960 / 2 = 2980.
    EXPECT_EQ(pictureCrop(crop, area, 3000, 2000, true), (PixelRect{6, 3, 2980, 1990}));
    EXPECT_EQ(pictureCrop(crop, area, 6000, 4000, false), (PixelRect{12, 6, 5960, 3980}));
    EXPECT_FALSE(
        pictureCrop(PixelRect{4, 10, 5960, 3980}, area, 3000, 2000, true));  // left of the area
    // The right edge would be 20 + 6001 = 6021, past the area's 8 + 6000 = 6008, and the crop is
    // refused rather than trimmed.
    EXPECT_FALSE(pictureCrop(PixelRect{20, 10, 6001, 3980}, area, 3000, 2000, true));  // wider
    // Without a crop the whole picture is kept. Without an area the crop's origin counts from 0,
    // so 20 / 2 = 10. With neither there is no result.
    EXPECT_EQ(pictureCrop(std::nullopt, area, 3000, 2000, true), (PixelRect{0, 0, 3000, 2000}));
    EXPECT_EQ(pictureCrop(crop, std::nullopt, 3000, 2000, true), (PixelRect{10, 5, 2980, 1990}));
    EXPECT_FALSE(pictureCrop(std::nullopt, std::nullopt, 3000, 2000, true));

    // The cut is made within the buffer: every pixel of the rectangle, in order.
    for (PixelRect rect : {PixelRect{2, 1, 5, 3}, PixelRect{0, 0, 9, 6}, PixelRect{0, 2, 1, 4},
                           PixelRect{8, 5, 1, 1}}) {
        const RgbBuffer cut = cropped(indexed(9, 6), rect);
        ASSERT_EQ(cut.width, rect.width);
        ASSERT_EQ(cut.height, rect.height);
        ASSERT_EQ(cut.pixels.size(), static_cast<std::size_t>(rect.width * rect.height * 3));
        for (int y = 0; y < cut.height; ++y)
            for (int x = 0; x < cut.width; ++x)
                ASSERT_EQ(at(cut, x, y), static_cast<float>((rect.y + y) * 9 + rect.x + x));
    }
}

TEST(RawDecodeTest, BinningHalvesAndDropsTheOddEdge) {
    // Of 5 by 3 pixels only two whole 2x2 blocks remain; column 4 and row 2 are dropped. The first
    // block averages 0, 1, 5 and 6 to 3.
    auto binned = bin2x2(indexed(5, 3));
    EXPECT_EQ(binned.width, 2);
    EXPECT_EQ(binned.height, 1);
    EXPECT_FLOAT_EQ(at(binned, 0, 0), (0 + 1 + 5 + 6) / 4.0f);
    EXPECT_FLOAT_EQ(at(binned, 1, 0), (2 + 3 + 7 + 8) / 4.0f);
    // A side of 1 has no pair to average, so the picture keeps its size instead of shrinking to
    // nothing.
    auto thin = bin2x2(indexed(1, 7));
    EXPECT_EQ(thin.width, 1);
    EXPECT_EQ(thin.height, 7);
}

TEST(RawDecodeTest, OrientationTurnsThePictureUpright) {
    const int W = 4, H = 2;  // index = y * 4 + x
    struct Case {
        std::uint32_t orientation;
        int width, height;
        float topLeft, topRight;
    };
    // The source rows are 0 1 2 3 and 4 5 6 7. Orientations 1 to 8 each give a different pair of
    // top corners, so two corners and the size tell them apart. For 6, a clockwise quarter turn,
    // the lower left 4 comes to the top left and 0 to the top right. The unknown value 9 behaves
    // like 1.
    const Case cases[] = {
        {1, 4, 2, 0, 3}, {2, 4, 2, 3, 0}, {3, 4, 2, 7, 4}, {4, 4, 2, 4, 7}, {5, 2, 4, 0, 4},
        {6, 2, 4, 4, 0}, {7, 2, 4, 7, 3}, {8, 2, 4, 3, 7}, {9, 4, 2, 0, 3},
    };
    for (const auto& c : cases) {
        auto out = oriented(indexed(W, H), c.orientation);
        ASSERT_EQ(out.width, c.width) << c.orientation;
        ASSERT_EQ(out.height, c.height) << c.orientation;
        EXPECT_EQ(at(out, 0, 0), c.topLeft) << c.orientation;
        EXPECT_EQ(at(out, out.width - 1, 0), c.topRight) << c.orientation;
    }
}

TEST(RawDecodeTest, DemosaicReproducesFlatFieldsAndSuperpixelAveragesGreens) {
    Mosaic m;
    m.width = 9;
    m.height = 7;
    m.cfa = {1, 0, 2, 1};                       // GRBG
    const float level[3] = {0.2f, 0.5f, 1.7f};  // above white survives
    m.samples.resize(63);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) m.samples[y * 9 + x] = level[m.colorAt(y, x)];
    // The region starts at an odd row and column, so colours must follow the sensor's pattern
    // position and not restart at the region's corner.
    auto full = demosaic(m, {1, 1, 7, 5});
    ASSERT_EQ(full.width, 7);
    ASSERT_EQ(full.height, 5);
    for (std::size_t i = 0; i < full.pixels.size(); ++i) {
        ASSERT_NEAR(full.pixels[i], level[i % 3], 1e-6f) << i;
    }
    // The cell's other green stays 0.5, so the averaged green is (0.3 + 0.5) / 2 = 0.4.
    m.samples[0] = 0.3f;  // one green of the first cell
    auto half = superpixel(m, {0, 0, 9, 7});
    ASSERT_EQ(half.width, 4);
    ASSERT_EQ(half.height, 3);
    EXPECT_FLOAT_EQ(half.pixels[1], 0.4f);
    EXPECT_FLOAT_EQ(half.pixels[0], 0.2f);
    EXPECT_FLOAT_EQ(half.pixels[2], 1.7f);
    // One column cannot fill a 2x2 cell, and the result is an empty buffer.
    EXPECT_EQ(superpixel(m, {0, 0, 1, 7}).width, 0);
}

// A kept window is the whole demosaic cropped afterwards (edges mirrored at
// the region, not the window), and the band step sees every kept pixel once.
TEST(RawDecodeTest, DemosaicOfAWindowIsTheCroppedWholeAndFinishesEveryBand) {
    Mosaic m;
    m.width = 40;
    m.height = 150;
    m.cfa = {0, 1, 1, 2};
    m.samples.resize(std::size_t(m.width) * m.height);
    for (std::size_t i = 0; i < m.samples.size(); ++i)
        m.samples[i] = static_cast<float>((i * 7919) % 997) / 500.0f;
    const PixelRect region{2, 3, 36, 140};
    const RgbBuffer whole = demosaic(m, region);
    // Windows are relative to the region, not the sensor. The last two end exactly at row 140, the
    // region's bottom edge.
    const PixelRect windows[] = {{0, 0, 36, 140}, {1, 1, 34, 138}, {5, 70, 3, 70}, {0, 139, 36, 1}};
    for (const PixelRect& window : windows) {
        std::size_t finished = 0;
        std::mutex lock;
        // The callback's count is in pixels, so it covers count * 3 floats. Doubling is exact in
        // floating point and makes a missed or repeated band show up as a factor of 1 or 4. The
        // mutex guards the shared total in case bands finish on different threads.
        const RgbBuffer windowed =
            demosaic(m, region, window, [&](float* pixels, std::size_t count) {
                for (std::size_t i = 0; i < count * 3; ++i) pixels[i] *= 2;
                std::lock_guard guard(lock);
                finished += count;
            });
        ASSERT_EQ(windowed.width, window.width);
        ASSERT_EQ(windowed.height, window.height);
        EXPECT_EQ(finished, std::size_t(window.width * window.height));
        for (std::int64_t y = 0; y < window.height; ++y)
            for (std::int64_t x = 0; x < window.width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(windowed.pixels[std::size_t((y * window.width + x) * 3 + c)],
                              2 * whole.pixels[std::size_t(
                                      ((window.y + y) * whole.width + window.x + x) * 3 + c)])
                        << window.x << "," << window.y << " at " << x << "," << y;
    }
    // 30 + 7 = 37 passes the region's width of 36, so nothing is returned.
    EXPECT_EQ(demosaic(m, region, PixelRect{30, 0, 7, 10}).width, 0);
}

TEST(RawDecodeTest, CaptureFactsTakeTheirTagsInOrder) {
    ExifFacts base;
    base.make = "Maker";
    base.model = "Model";
    struct Case {
        const char* name;
        ExifFacts exif;
        float iso, fNumber;
        std::uint32_t orientation;
    };
    auto with = [&](auto change) {
        ExifFacts e = base;
        change(e);
        return e;
    };
    const Case cases[] = {
        {"ISO ratings first", with([](ExifFacts& e) {
             e.isoSpeedRatings = 200;
             e.isoSpeed = 400;
             e.recommendedExposureIndex = 800;
         }),
         200, 0, 1},
        {"ISO speed before exposure index", with([](ExifFacts& e) {
             e.isoSpeed = 400;
             e.recommendedExposureIndex = 800;
         }),
         400, 0, 1},
        {"f-number 0/1 falls back to the aperture value", with([](ExifFacts& e) {
             // A zero f-number counts as absent. The aperture value is logarithmic, f = 2^(value /
             // 2), so 4 gives 2^2 = 4.
             e.fNumber = Rational{0, 1};
             e.apertureValue = Rational{4, 1};
         }),
         0, 4, 1},
        {"aperture value 0 gives 0", with([](ExifFacts& e) {
             // The formula alone would give 1 here, but a zero aperture value is taken as unknown
             // and yields 0.
             e.apertureValue = Rational{0, 1};
         }),
         0, 0, 1},
        {"f-number with zero denominator", with([](ExifFacts& e) {
             e.fNumber = Rational{28, 0};
         }),
         0, 0, 1},
        {"orientation 0 is 1", with([](ExifFacts& e) { e.orientation = 0; }), 0, 0, 1},
        {"orientation 9 passes through", with([](ExifFacts& e) { e.orientation = 9; }), 0, 0, 9},
    };
    for (const auto& c : cases) {
        auto info = captureFacts(c.exif, {2, 1, 1.5f});
        EXPECT_FLOAT_EQ(info.iso, c.iso) << c.name;
        EXPECT_FLOAT_EQ(info.f_number, c.fNumber) << c.name;
        EXPECT_EQ(info.orientation, c.orientation) << c.name;
        EXPECT_STREQ(info.make, "Maker") << c.name;
        EXPECT_FLOAT_EQ(info.wb_b, 1.5f) << c.name;
    }
    // With no metadata the orientation falls back to 1 and the text to empty, and a NaN white
    // balance gain becomes 1.
    auto none = captureFacts(std::nullopt, {NAN, 1, 1});
    EXPECT_EQ(none.orientation, 1u);
    EXPECT_STREQ(none.make, "");
    EXPECT_FLOAT_EQ(none.wb_r, 1.0f);
}

TEST(RawDecodeTest, TextFieldsNeverSplitACharacter) {
    char field[64];
    copyCString64(std::string(70, 'a'), field);
    EXPECT_EQ(std::string(field).size(), 63u);
    // The field holds 63 bytes and a terminator. Only the first byte of the two-byte character
    // would fit, so the whole character is left out and 62 bytes remain.
    std::string split = std::string(62, 'a') + "\xC3\xA9" + "zz";  // é at bytes 62 and 63
    copyCString64(split, field);
    EXPECT_EQ(std::string(field), std::string(62, 'a'));
    copyCString64("short", field);
    EXPECT_STREQ(field, "short");
}

}  // namespace
}  // namespace rawbridge
