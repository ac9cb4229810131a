/*
 * Checks the lookup data built for develop settings: tone curves, colour wheels and HSL curves.
 * Inputs are small hand-made lists, and results are read as plain floats or, for the baked images,
 * through texel, which decodes the first half-float channel of a pixel. The HSL test fills one
 * HSLSamples and reuses it, so the strip at its end is baked from what the last successful case
 * left there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "camera-raw/DevelopTextures.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {
namespace {

float texel(const HalfImage& image, int x, int y = 0) {
    return MGHalfToFloat(image.pixel(x, y)[0]);
}

TEST(DevelopTexturesTest, ToneCurveEvaluatesAndBakesClamped) {
    const float xs[] = {0, 0.5f, 1}, ys[] = {0, 0.7f, 1};
    auto lut = MGCurveLUTImage(xs, ys, 3);
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->width, 1024);
    EXPECT_EQ(texel(*lut, 0), 0.0f);
    EXPECT_NEAR(texel(*lut, 512), 0.7f, 0.003f);
    EXPECT_EQ(texel(*lut, 1023), 1.0f);
    // Rising from 0 to 1 within the first tenth makes this curve overshoot between its points. The
    // evaluator may return that value, but the baked table has to stop at 1.
    const float ox[] = {0, 0.1f, 1}, oy[] = {0, 1, 1};
    float peak = 0;
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, MGEvalToneCurve(ox, oy, 3, i / 100.0f));
    EXPECT_GT(peak, 1.0f);  // evaluation is not clamped
    auto overshoot = MGCurveLUTImage(ox, oy, 3);
    for (int i = 0; i < 1024; ++i) ASSERT_LE(texel(*overshoot, i), 1.0f);
    EXPECT_FALSE(MGCurveLUTImage(xs, ys, 1));
    EXPECT_EQ(MGEvalToneCurve(nullptr, ys, 3, 0.3f), 0.3f);
}

TEST(DevelopTexturesTest, WheelsFromTheirFlatForm) {
    const double five[] = {0.1, 0.2, 0.3, 0.4, 0.5};
    MGColorWheels w;
    // The flat form holds x at 0 to 3, y from 4, sat from 12 and range from 16. Five numbers reach
    // y[0]; the rest take defaults, 0 for y and 1 for sat.
    MGColorWheelsFromValues(five, 5, w);
    EXPECT_FLOAT_EQ(w.x[3], 0.4f);
    EXPECT_FLOAT_EQ(w.y[0], 0.5f);
    EXPECT_FLOAT_EQ(w.y[1], 0.0f);
    EXPECT_FLOAT_EQ(w.sat[0], 1.0f);
    std::vector<double> odd(19, 0.0);
    // Non-finite entries fall back to the same defaults, while finite ones are clamped: 9 becomes
    // 4 and 0.9 becomes 0.45.
    odd[0] = std::numeric_limits<double>::infinity();
    odd[12] = std::numeric_limits<double>::quiet_NaN();
    odd[13] = 9;
    odd[16] = 0.9;
    MGColorWheelsFromValues(odd.data(), 19, w);
    EXPECT_FLOAT_EQ(w.x[0], 0.0f);
    EXPECT_FLOAT_EQ(w.sat[0], 1.0f);
    EXPECT_FLOAT_EQ(w.sat[1], 4.0f);
    EXPECT_FLOAT_EQ(w.range[0], 0.45f);
    float flat[19];
    MGColorWheelsToValues(w, flat);
    EXPECT_FLOAT_EQ(flat[13], 4.0f);
    EXPECT_FLOAT_EQ(flat[16], 0.45f);
}

TEST(DevelopTexturesTest, HSLListsAndCurves) {
    HSLSamples samples;
    struct Case {
        const char* name;
        std::vector<double> list;
        bool changes;
        int row;
        float at0, at512;
    };
    // Each curve is a point count followed by x, y pairs. A count of 7 with four numbers left
    // therefore reads two points.
    const Case cases[] = {
        {"two neutral points", {2, 0, 0.5, 1, 0.5}, false, 0, 0.5f, 0.5f},
        {"one periodic point is constant", {1, 0.25, 0.8}, true, 0, 0.8f, 0.8f},
        {"count cut to the numbers left", {7, 0.1, 0.9, 0.9, 0.9}, true, 0, 0.9f, 0.9f},
        {"second curve after the first", {0, 1, 0.5, 0.2}, true, 1, 0.2f, 0.2f},
        {"points closer than 1/512 are one",
         {0, 0, 0, 2, 0.3, 0.2, 0.3015, 0.9},
         true,
         3,
         0.2f,
         0.2f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MGHSLCurvesSamples(c.list, &samples), c.changes) << c.name;
        EXPECT_NEAR(samples[c.row * 1024], c.at0, 1e-6f) << c.name;
        EXPECT_NEAR(samples[c.row * 1024 + 512], c.at512, 1e-6f) << c.name;
    }
    EXPECT_FALSE(MGHSLCurvesSamples({}, &samples));
    EXPECT_FALSE(MGHSLCurvesSamples(std::vector<double>{1, 0.5, 0.5}, nullptr));
    // A rising non-periodic curve stays monotone and within 0..1.
    const double xs[] = {0.2, 0.4, 0.6}, ys[] = {0.1, 0.9, 1.0};
    float row[1024];
    MGSampleHSLCurve(xs, ys, 3, false, row);
    for (int j = 1; j < 1024; ++j) ASSERT_GE(row[j], row[j - 1]) << j;
    EXPECT_FLOAT_EQ(row[0], 0.1f);
    auto strip = MGHSLCurvesLUTImage(&samples);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height, 6);
}

}  // namespace
}  // namespace cameraraw
