#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {
namespace {

TEST(HalfFloatTest, ConversionsAreExact) {
    struct ToHalf {
        float in;
        std::uint16_t out;
    };
    const ToHalf toHalf[] = {
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {1e9f, 0x7BFF},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -26), 0},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},  // exactly half an ulp rounds up
    };
    for (const auto& c : toHalf) EXPECT_EQ(MGFloatToHalfNonNegative(c.in), c.out) << c.in;
    EXPECT_EQ(MGHalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::signbit(MGHalfToFloat(0x8000)));
    EXPECT_EQ(MGHalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(MGHalfToFloat(0x3555), 0.333251953125f);
    // Every finite half survives both ways; the output conversion rounds to
    // nearest even and keeps signs.
    for (std::uint32_t h = 0; h < 0x7C00; ++h) {
        ASSERT_EQ(MGFloatToHalfNonNegative(MGHalfToFloat(static_cast<std::uint16_t>(h))),
                  h == 0 ? 0 : h)
            << h;
        ASSERT_EQ(floatToHalf(MGHalfToFloat(static_cast<std::uint16_t>(h))), h) << h;
        ASSERT_EQ(floatToHalf(-MGHalfToFloat(static_cast<std::uint16_t>(h))), h | 0x8000) << h;
    }
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);  // tie to even
    EXPECT_EQ(floatToHalf(70000.0f), 0x7C00);
}

TEST(HalfFloatTest, BlueNoiseRanksAreAPermutation) {
    const auto& t = MGBlueNoiseThresholds();
    std::set<float> distinct(t.begin(), t.end());
    EXPECT_EQ(distinct.size(), 4096u);
    EXPECT_FLOAT_EQ(*distinct.begin(), 0.5f / 4096);
    EXPECT_FLOAT_EQ(*distinct.rbegin(), 4095.5f / 4096);
    // Mid-grey in red: exactly half of a 64 x 64 block rounds each way.
    int high = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            high += std::floor(0.5f * 255.0f + MGDitherOffset(x + 64, y, 0)) >= 128;
    EXPECT_EQ(high, 2048);
}

TEST(HalfFloatTest, BulkRgbConversionGivesTheScalarBits) {
    // Around every half (its float, the rounding tie above it and the floats
    // beside both), the ends: zero, negatives, NaN, infinities, beyond 65504,
    // below the smallest subnormal half. A count that leaves a tail.
    std::vector<float> in;
    for (std::uint32_t h = 0; h < 0x7C00; ++h) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(MGHalfToFloat(std::uint16_t(h)));
        const std::uint32_t tie = bits + (h < 0x400 ? 0 : 0x1000);
        for (std::uint32_t b : {bits, bits + 1, bits - 1, tie, tie - 1, tie + 1})
            in.push_back(std::bit_cast<float>(b));
    }
    for (float v : {0.0f, -0.0f, -1.0f, -1e-30f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    65504.0f, 65519.0f, 65520.0f, 1e9f, 1e-9f, 2.98e-8f, 2.99e-8f, 5.96e-8f})
        in.push_back(v);
    while (in.size() % 3 != 0 || (in.size() / 3) % 16 == 0) in.push_back(0.37f);
    const std::size_t count = in.size() / 3;
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        std::vector<std::uint16_t> out(count * 4, 0xFFFF);
        MGRgbToHalfRgba(in.data(), count, out.data());
        std::size_t misses = 0;
        for (std::size_t i = 0; i < count * 4; ++i) {
            const std::uint16_t want = i % 4 == 3 ? std::uint16_t{0x3C00}
                                                  : MGFloatToHalfNonNegative(in[i / 4 * 3 + i % 4]);
            if (out[i] != want && misses++ < 5)
                ADD_FAILURE() << hwy::TargetName(target) << ": " << in[i / 4 * 3 + i % 4]
                              << " gave " << out[i] << ", not " << want;
        }
        EXPECT_EQ(misses, 0u) << hwy::TargetName(target);
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(HalfFloatTest, PixelLayouts) {
    const std::uint16_t half[] = {0x3800, 0,      0x3C00, 0x3C00,
                                  0,      0x3C00, 0x3C00, 0x3C00};  // (0.5,0,1) (0,1,1)
    std::uint8_t bytes[8];
    MGHalfPixelsToRGBA8(half, 2, bytes, 0);
    EXPECT_EQ(bytes[0], 128);  // 127.5 rounds away from zero
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 255);
    MGHalfPixelsToRGBA8(half, 2, bytes, 2);
    EXPECT_TRUE(bytes[0] == 127 || bytes[0] == 128);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 255);

    // 16 bits: clamped, NaN dark, nearest step; alpha opaque. Enough pixels
    // for several bands.
    struct Code {
        std::uint16_t half, code;
    };
    const Code codes[] = {{0x3800, 32768}, {0x3C00, 65535}, {0x3E00, 65535}, {0xBC00, 0},
                          {0x7E00, 0},     {0x0001, 0},     {0x2E66, 6552}};
    std::vector<std::uint16_t> many, sixteen;
    for (int i = 0; i < 70000; ++i) {
        const Code& c = codes[static_cast<std::size_t>(i) % std::size(codes)];
        many.insert(many.end(), {c.half, c.half, c.half, 0});
    }
    sixteen.resize(many.size());
    MGHalfPixelsToRGBA16(many.data(), 70000, sixteen.data());
    for (std::size_t i = 0; i < 70000; ++i) {
        ASSERT_EQ(sixteen[i * 4 + 1], codes[i % std::size(codes)].code) << i;
        ASSERT_EQ(sixteen[i * 4 + 3], 65535) << i;
    }

    // Two rows through the OpenFX order and back: same rows, alpha 1.
    std::uint16_t rows[] = {0x3C00, 0x3800, 0, 0x1234, 0x3400, 0x3000, 0x2C00, 0};
    float floats[8] = {};
    MGHalfPixelsToFloat(rows, 1, 2, floats);
    EXPECT_FLOAT_EQ(floats[0], 0.25f);  // bottom row first
    std::uint16_t back[8];
    MGFloatPixelsToHalf(floats, 1, 2, back);
    EXPECT_EQ(back[0], 0x3C00);
    EXPECT_EQ(back[3], 0x3C00);
    EXPECT_EQ(back[4], 0x3400);
    // A plug-in's floats come back as the bulk row conversion gives them:
    // nearest, ties to even, the sign kept.
    const float plugin[4] = {-0.25f, 1.0f + 0x1p-11f, 1.0f + 0x1.8p-10f, 0.5f};
    std::uint16_t converted[4];
    MGFloatPixelsToHalf(plugin, 1, 1, converted);
    EXPECT_EQ(converted[0], 0xB400);
    EXPECT_EQ(converted[1], 0x3C00);
    EXPECT_EQ(converted[2], 0x3C02);
    EXPECT_EQ(converted[3], 0x3C00);  // alpha
    float untouched[4] = {7, 7, 7, 7};
    MGHalfPixelsToFloat(rows, 0, 2, untouched);
    EXPECT_EQ(untouched[0], 7);
}

}  // namespace
}  // namespace cameraraw
