/*
 * Checks the colour stage from three sides: which transform a file's colour facts lead to, what
 * single pixels become, and how whole images are converted. The first tests take their inputs from
 * bayer and alter single facts. developPixel is held against listed results, and developPixels
 * against the scalar reference colorStageScalarPixel, once for each instruction set that the build
 * and the machine support. The last test covers the split into bands and uses the copying
 * conversion as the reference for the one in place.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "platform/testing/OneProcessor.hpp"
#include "raw-bridge/CameraColorStage.hpp"

namespace rawbridge {
namespace {

const std::vector<float> someCamera{0.9f, -0.3f, -0.1f, -0.4f, 1.3f, 0.1f, -0.05f, 0.2f, 0.6f};

// The map's keys are Exif light source codes: 17 is standard light A, 21 is D65. Fields not set
// here keep the defaults of ColorInputs.
ColorInputs bayer(std::map<int, std::vector<float>> matrices,
                  std::array<float, 3> asShot = {2, 1, 1.5}) {
    ColorInputs in;
    in.asShot = asShot;
    in.matrices = std::move(matrices);
    in.patternName = "RGGB";
    return in;
}

// The transform takes camera white (after white balance) to sRGB white.
void expectWhiteToWhite(const CameraColorTransform& t) {
    // A matrix times (1, 1, 1) gives its row sums, so white stays white when each row adds up to
    // 1.
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(t.matrix[row * 3] + t.matrix[row * 3 + 1] + t.matrix[row * 3 + 2], 1.0f, 1e-4f);
    }
}

TEST(CameraColorStageTest, MatrixChoiceFollowsTheLightSourcePreference) {
    // Both lights carry the same nine numbers, so the two results can differ only because the
    // matrix for light A is adapted to D65 and the D65 one is used as it is.
    auto d65 = cameraColorTransform(bayer({{21, someCamera}, {17, someCamera}}));
    auto aOnly = cameraColorTransform(bayer({{17, someCamera}}));
    ASSERT_TRUE(d65);
    ASSERT_TRUE(aOnly);
    expectWhiteToWhite(*d65);
    expectWhiteToWhite(*aOnly);
    EXPECT_NE(d65->matrix, aOnly->matrix);  // the A matrix was adapted

    // A D65 entry of 12 values ends the search: no transform at all.
    std::vector<float> twelve(12, 0.5f);
    EXPECT_FALSE(cameraColorTransform(bayer({{21, twelve}, {17, someCamera}})));

    // No matrix: the inverse of the row-normalised sRGB-to-XYZ matrix.
    auto none = cameraColorTransform(bayer({}));
    ASSERT_TRUE(none);
    expectWhiteToWhite(*none);
    EXPECT_GT(none->matrix[0], 1.5);  // not the identity
}

TEST(CameraColorStageTest, GainsAndPatternDecideWhetherATransformExists) {
    // One NaN drops the whole balance: 5 and 7 are not kept, and all three gains become 1. A zero
    // or an infinity gives no transform instead.
    auto nan = cameraColorTransform(bayer({}, {NAN, 5, 7}));
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->gains, (std::array<float, 3>{1, 1, 1}));
    EXPECT_FALSE(cameraColorTransform(bayer({}, {2.1f, 1.0f, 0.0f})));
    EXPECT_FALSE(cameraColorTransform(bayer({}, {2.1f, INFINITY, 1.0f})));

    auto cmyg = bayer({});
    cmyg.patternName = "CMYG";
    EXPECT_FALSE(cameraColorTransform(cmyg));
    auto fourPlanes = bayer({});
    fourPlanes.colorPlanes = 4;
    EXPECT_FALSE(cameraColorTransform(fourPlanes));
    // Without a pattern the default number of components gives no transform; with three components
    // the same inputs do.
    auto linear = bayer({});
    linear.patternName.reset();
    EXPECT_FALSE(cameraColorTransform(linear));
    linear.components = 3;
    EXPECT_TRUE(cameraColorTransform(linear));
}

TEST(CameraColorStageTest, BradfordKeepsD65AndMapsTheSourceWhite) {
    std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(bradfordToD65(identity, 21), identity);
    // The adapted matrix sends D65 white to what the original sent A white to.
    auto adapted = bradfordToD65(identity, 17);
    const auto d65 = *lightSourceWhite(21);
    const auto a = *lightSourceWhite(17);
    // The original matrix is the identity and sends A white to itself, so each row times D65 white
    // must give that row of A white.
    for (int row = 0; row < 3; ++row) {
        double v = adapted[row * 3] * d65[0] + adapted[row * 3 + 1] * d65[1] +
                   adapted[row * 3 + 2] * d65[2];
        EXPECT_NEAR(v, a[row], 1e-4);
    }
    EXPECT_EQ(lightSourceWhite(1), lightSourceWhite(20));
    EXPECT_EQ(lightSourceWhite(4), lightSourceWhite(20));
    EXPECT_FALSE(lightSourceWhite(9));
}

TEST(CameraColorStageTest, PixelsAreClampedRebuiltAndClippedIntoGamut) {
    const CameraColorTransform identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {2, 1, 1.5}};
    struct Case {
        const char* name;
        std::array<float, 3> in;
        CameraColorTransform t;
        std::array<float, 3> out;
    };
    // Takes 0.4 of green from red: (0, 0.5, 1) becomes (-0.2, 0.5, 1). With the maximum 1, the
    // share kept is 1 / (1 + 0.2) = 0.8333, so red ends at 0 and green at 1 - 0.5 * 0.8333 =
    // 0.5833.
    const CameraColorTransform gamut{{1, -0.4f, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}};
    // In the first case the gains turn (1, 1, 1) into (2, 1, 1.5). The least over the greatest is
    // 0.5, neutral enough for full weight, so green and blue rise to 2 * 0.995 = 1.99 while red,
    // already higher, stays at 2.
    const Case cases[] = {
        {"clipped white rebuilt nearly neutral", {1, 1, 1}, identity, {2, 1.99f, 1.99f}},
        {"below the highlight band untouched", {0.7f, 0.2f, 0.1f}, identity, {1.4f, 0.2f, 0.15f}},
        {"negative channel desaturated to zero", {0, 0.5f, 1.0f}, gamut, {0, 0.5833333f, 1.0f}},
        {"NaN and infinity become zero", {NAN, INFINITY, 0.5f}, identity, {0, 0, 0.75f}},
        {"inputs clamp at 64 before balance",
         {80, 0, 0},
         {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}},
         {64, 0, 0}},
    };
    for (const auto& c : cases) {
        float out[3];
        developPixel(c.in.data(), out, c.t, 1.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-5f) << c.name << " channel " << i;
    }
}

// The colour stage one pixel at a time in plain scalar code, written out
// branch by branch: what the vector stage must give on every lane.
void colorStageScalarPixel(const float* in, float* out, const CameraColorTransform& t,
                           float scale) {
    // The finite test has to stand first: NaN fails both comparisons and would be returned as it
    // is, and infinity would become 64 instead of 0.
    auto clampScaled = [scale](float x) {
        const float y = x * scale;
        if (!std::isfinite(y) || y < 0.0f) return 0.0f;
        return y > 64.0f ? 64.0f : y;
    };
    auto smooth = [](float u) { return u * u * (3.0f - 2.0f * u); };
    const float r = clampScaled(in[0]), g = clampScaled(in[1]), b = clampScaled(in[2]);
    const float v = std::max({r, g, b});
    const auto& gain = t.gains;
    float R = r * gain[0], G = g * gain[1], B = b * gain[2];
    // Rises from 0 at 0.74625 to 1 at 0.74625 + 0.24875 = 0.995, measured on the brightest channel
    // before the gains.
    const float a = std::clamp((v - 0.74625f) / 0.24875f, 0.0f, 1.0f);
    const float m = std::max({R, G, B});
    // Measures how neutral the balanced colour is: a least-to-greatest ratio of 0.06 gives weight
    // 0 below and 0.30 gives full weight, so strong colours are not rebuilt. The threshold on m
    // keeps black from dividing by zero.
    const float d = m > 0.000001f ? std::min({R, G, B}) / m - 0.06f : -0.06f;
    if (v > 0.74625f) {
        const float w = smooth(a) * smooth(std::clamp(d / 0.24f, 0.0f, 1.0f));
        if (w > 0.0f) {
            // The target is the brightest channel, each one capped at its gain times 0.995. The
            // blend goes towards max(h, channel), so it can raise a channel but not darken it.
            const float h = std::max({std::min(R, gain[0] * 0.995f), std::min(G, gain[1] * 0.995f),
                                      std::min(B, gain[2] * 0.995f), 0.0f});
            R = R + (std::max(h, R) - R) * w;
            G = G + (std::max(h, G) - G) * w;
            B = B + (std::max(h, B) - B) * w;
        }
    }
    const auto& M = t.matrix;
    float x = M[0] * R + M[1] * G + M[2] * B;
    float y = M[3] * R + M[4] * G + M[5] * B;
    float z = M[6] * R + M[7] * G + M[8] * B;
    if (std::min({x, y, z}) < 0.0f) {
        const float J = std::max({x, y, z});
        // With no channel above zero there is nothing to desaturate towards, and the result is
        // black.
        if (J <= 0.0f) {
            x = y = z = 0.0f;
        } else {
            float k = 1.0f;
            // J / (J - X) is the share of the distance from J at which X reaches zero. The
            // smallest share wins, so the most negative channel lands on zero and the others keep
            // their proportions to it.
            for (float X : {x, y, z})
                if (X < 0.0f) k = std::min(k, J / (J - X));
            k = std::clamp(k, 0.0f, 1.0f);
            x = std::max(J + (x - J) * k, 0.0f);
            y = std::max(J + (y - J) * k, 0.0f);
            z = std::max(J + (z - J) * k, 0.0f);
        }
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

TEST(CameraColorStageTest, VectorStageGivesTheScalarBitsOnEveryInstructionSet) {
    // Values around the highlight knee and the clamp, negatives, NaN and
    // infinities, a camera matrix that leaves the gamut; counts that end on
    // and off whole vectors, converted in place and into a second buffer.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.2f, 1.3f);
    const float specials[] = {NAN, INFINITY, -INFINITY, -0.0f, 0.0f, 0.74625f, 65.0f, 1e-7f};
    std::vector<float> in(3 * 1031);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = rng() % 23 == 0 ? specials[rng() % std::size(specials)] : u(rng);
    const CameraColorTransform camera{{1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, 0.0f, -0.5f, 1.5f},
                                      {2.1f, 1.0f, 1.4f}};
    std::vector<float> expected(in.size());
    for (std::size_t i = 0; i < in.size(); i += 3)
        colorStageScalarPixel(&in[i], &expected[i], camera, 1.25f);
    // Zeros of either sign are the same colour (every reader clamps at 0).
    auto same = [](float a, float b) {
        return (a == 0.0f && b == 0.0f) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    // Holds the dispatch to one instruction set per round, so that each compiled variant is run
    // and not just the best one for this machine.
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        // 1031 is 64 * 16 + 7, so the longest run also leaves a remainder after whole vectors.
        for (std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{1031}}) {
            std::vector<float> out(count * 3), inPlace(in.begin(), in.begin() + count * 3);
            developPixels(in.data(), out.data(), count, camera, 1.25f);
            developPixels(inPlace.data(), inPlace.data(), count, camera, 1.25f);
            std::size_t misses = 0;
            for (std::size_t i = 0; i < count * 3; ++i)
                misses += !same(out[i], expected[i]) + !same(inPlace[i], expected[i]);
            EXPECT_EQ(misses, 0u) << count << " pixels on " << hwy::TargetName(target);
        }
    }
    // Zero lifts the restriction; otherwise later tests in this process would stay on the last
    // target.
    hwy::SetSupportedTargetsForTest(0);
}

TEST(CameraColorStageTest, BandsAndChannelLayouts) {
    // The workers count the system's hardware threads, also for a process
    // held to one processor.
    unsigned workers = 0;
    ASSERT_TRUE(platform::testing::onOneProcessor([&] { workers = colorBandWorkers(); }));
    EXPECT_EQ(workers, std::clamp(std::thread::hardware_concurrency(), 1u, 16u));

    // 100 rows over 8 workers would be about 13 each, but a band is held to at least 32 rows; 1000
    // / 8 = 125 stands.
    EXPECT_EQ(colorBandRows(100, 8), 32u);
    EXPECT_EQ(colorBandRows(1000, 8), 125u);
    EXPECT_EQ(colorBandRows(10000, 64), 625u);  // at most 16 workers

    // Two grey pixels at scale 2: each value is doubled and written to three channels, and 4 is
    // not clipped. Of four channels, the test below expects the last to be dropped.
    DevelopedImage grey{2, 1, 1, {0.5f, 2.0f}};
    auto out = convertDevelopedImage(grey, 2.0f, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (std::vector<float>{1, 1, 1, 4, 4, 4}));
    DevelopedImage four{1, 1, 4, {0.1f, 0.2f, 0.3f, 9.0f}};
    out = convertDevelopedImage(four, 1.0f, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (std::vector<float>{0.1f, 0.2f, 0.3f}));

    // 100 rows of a transformed image through the worker bands.
    DevelopedImage tall{3, 100, 3, std::vector<float>(900, 0.25f)};
    out = convertDevelopedImage(tall, 1.0f,
                                CameraColorTransform{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {2, 1, 1}});
    ASSERT_TRUE(out);
    for (std::size_t i = 0; i < out->size(); i += 3) {
        ASSERT_FLOAT_EQ((*out)[i], 0.5f);
        ASSERT_FLOAT_EQ((*out)[i + 1], 0.25f);
    }

    // In place: the same values as into a new buffer, highlights and
    // out-of-gamut colours included; a grey image becomes three channels.
    const CameraColorTransform camera{{1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, 0.0f, -0.5f, 1.5f},
                                      {2.1f, 1.0f, 1.4f}};
    // The values run from 0 to 100 / 80 = 1.25, which reaches past the highlight knee.
    DevelopedImage busy{7, 90, 3, std::vector<float>(7 * 90 * 3)};
    for (std::size_t i = 0; i < busy.pixels.size(); ++i)
        busy.pixels[i] = static_cast<float>((i * 37) % 101) / 80.0f;
    const auto copied = convertDevelopedImage(busy, 1.0f, camera);
    ASSERT_TRUE(copied);
    // Has to follow the copying conversion, since it overwrites the pixels that one reads.
    ASSERT_TRUE(convertDevelopedImageInPlace(busy, 1.0f, camera));
    EXPECT_EQ(busy.pixels, *copied);
    ASSERT_TRUE(convertDevelopedImageInPlace(grey, 2.0f, std::nullopt));
    EXPECT_EQ(grey.channels, 3);
    EXPECT_EQ(grey.pixels, (std::vector<float>{1, 1, 1, 4, 4, 4}));
}

}  // namespace
}  // namespace rawbridge
