/*
 * Checks the develop arithmetic one pixel at a time and then the ways of running it over a
 * picture: by region, by strips and by vector rows. Slider values go through resolvePlan to become
 * a Plan, bindSource gives the plan the picture's size, makeDevelopSource joins picture, plan and
 * optional mask, and the result is developed into a pixel or a buffer of halves. The scalar
 * ReferenceMath develop is the yardstick: strips must match a whole-plane develop bit for bit,
 * while vector code may differ by one half-float step. Random pictures are drawn from fixed seeds,
 * so a failure can be repeated.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <utility>

#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {
namespace {

// f is called once per pixel, row by row from the top and left to right. That order matters where
// f draws from a random generator, since it decides which pixel gets which numbers. Colours are
// rounded to halves on the way in, so a develop never sees the exact float that f returned unless
// a half can hold it.
HalfImage makeImage(int w, int h, const std::function<Px(int, int)>& f) {
    HalfImage image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Px c = f(x, y);
            auto* p = image.pixel(x, y);
            p[0] = MGFloatToHalfNonNegative(c.r);
            p[1] = MGFloatToHalfNonNegative(c.g);
            p[2] = MGFloatToHalfNonNegative(c.b);
            // 1.0 as a half float: biased exponent 15 and no fraction bits, hence an opaque pixel.
            p[3] = 0x3C00;
        }
    }
    return image;
}

// Starts from the defaults table, because a freshly made struct holds zeros and a zero slider can
// be a setting of its own. Each call returns a separate copy that a test may alter freely.
MGAdjustValues restValues() {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    return v;
}

// Develops a picture of a single pixel and returns the float result before it is stored as a half.
// The source still passes through a half in makeImage. With no neighbours there is no edge to
// sharpen, and stages that depend on position see pixel 0,0 alone.
Px developOne(const MGAdjustValues& v, Px source, float headroom = 1, bool preserve = false,
              bool linear = false) {
    HalfImage image = makeImage(1, 1, [&](int, int) { return source; });
    // The fourth argument is false because no mask follows; in these tests it is true just where
    // makeDevelopSource is also handed a mask.
    Plan plan = resolvePlan(v, linear, preserve, false, headroom, PrintSettings{});
    bindSource(plan, 1, 1);
    auto s = makeDevelopSource(image, plan, nullptr);
    return developPixel<ReferenceMath>(plan, s, 0, 0);
}

// Gives the value a develop really receives from makeImage. Between 0.125 and 0.25 halves lie
// 2^-13 apart, and 0.18 is 1474.56 such steps, so the stored value is off by at least 5e-5.
// Expectations built on the plain 0.18 would miss the tolerance of 2e-6 used below.
float q(float v) {
    return MGHalfToFloat(MGFloatToHalfNonNegative(v));
}

TEST(DevelopKernelTest, AtRestTheOutputIsTheEncodedSource) {
    struct Case {
        float in, out;
    };
    // The rows walk up the tone range at headroom 1: black is lifted to the contrast floor, 0.18
    // and 0.85 are merely encoded, 1.0 is already bent by the shoulder, and 1.2 and 40 lie past
    // 1.15, where the shoulder has reached its ceiling.
    const Case cases[] = {
        {0.0f, srgbEncodeOpen<ReferenceMath>(1.8e-6f)},  // the contrast floor
        {q(0.18f), srgbEncodeOpen<ReferenceMath>(q(0.18f))},
        {q(0.85f), srgbEncodeOpen<ReferenceMath>(q(0.85f))},
        {1.0f, srgbEncodeOpen<ReferenceMath>(edrShoulder(1.0f, 1.0f))},
        {1.2f, 1.0f},
        {40.0f, 1.0f},
    };
    for (const auto& c : cases) {
        Px out = developOne(restValues(), {c.in, c.in, c.in});
        EXPECT_NEAR(out.r, c.out, 2e-6f) << c.in;
        // A grey source has to stay grey, so green follows red to within a few units in the last
        // place.
        EXPECT_FLOAT_EQ(out.g, out.r);
    }
    // Exact equality is asked for here, not nearness: a result just under or over 1.0 would fail.
    EXPECT_EQ(developOne(restValues(), {5, 5, 5}).r, 1.0f);  // the literal cap
    EXPECT_EQ(developOne(restValues(), {1.15f, 1.15f, 1.15f}).r, 1.0f);
}

TEST(DevelopKernelTest, TransferFunctionsAndShoulder) {
    // The shoulder scales with the headroom. It reaches the ceiling at 1.15 times the headroom,
    // which is 1.15 for 1 and 18.4 for 16. Below its start it returns the input: 0.84 at headroom
    // 1, and 13.5 at headroom 16, since 13.5 / 16 = 0.844.
    EXPECT_FLOAT_EQ(edrShoulder(0.84f, 1), 0.84f);
    EXPECT_FLOAT_EQ(edrShoulder(1.15f, 1), 1.0f);
    EXPECT_FLOAT_EQ(edrShoulder(13.5f, 16), 13.5f);
    EXPECT_FLOAT_EQ(edrShoulder(18.4f, 16), 16.0f);
    EXPECT_FLOAT_EQ(edrShoulder(30.0f, 16), 16.0f);
    // The closed encoder limits to the headroom: 40 comes out as 16 would, about 3.294 in encoded
    // terms.
    EXPECT_FLOAT_EQ(srgbEncode<ReferenceMath>(40.0f, 16),
                    1.055f * std::pow(16.0f, 1 / 2.4f) - 0.055f);
    // The open pair has no ceiling and must invert itself above 1 too. 0.001 lies on the straight
    // toe of the sRGB curve, the other values on its power part; the tolerance is relative to the
    // value.
    for (float v : {0.001f, 0.2f, 1.0f, 3.7f, 40.0f}) {
        EXPECT_NEAR(srgbDecodeOpen<ReferenceMath>(srgbEncodeOpen<ReferenceMath>(v)), v, v * 1e-5f);
    }
}

TEST(DevelopKernelTest, UniformsFromValues) {
    // Full warmth sets red to 1.35 and blue to 0.65 of green, then scales all three so that a
    // white keeps its luminance. The weighted sum before scaling is 0.2126 * 1.35 + 0.7152 +
    // 0.0722 * 0.65 = 1.049, so green ends near 0.953, red near 1.287 and blue near 0.620.
    Float3 warm = MGWhiteBalanceGains(100, 0);
    EXPECT_NEAR(warm[0] / warm[1], 1.35f, 1e-5f);
    EXPECT_NEAR(warm[2] / warm[1], 0.65f, 1e-5f);
    EXPECT_NEAR(0.2126f * warm[0] + 0.7152f * warm[1] + 0.0722f * warm[2], 1.0f, 1e-5f);
    Float3 rest = MGWhiteBalanceGains(0, 0);
    EXPECT_FLOAT_EQ(rest[0], 1);
    EXPECT_FLOAT_EQ(rest[2], 1);

    MGAdjustValues zeros;  // 25 zeros are not the rest state
    // A sharpening radius of 0 is raised to 0.5 in the plan.
    EXPECT_FLOAT_EQ(resolvePlan(zeros, false, false, false, 1, {}).sharpRadius, 0.5f);
    auto v = restValues();
    // A grain slider of 100 becomes 1.0 in the plan. A vignette of -0.05 is so slight that the
    // plan drops it: the amount becomes exactly 0 and the stage is switched off.
    v.adjust[sliderGrain] = 100;
    v.look = 4;
    v.adjust[sliderVignetteAmount] = -0.05f;
    v.desatWhiteMax = 1;
    Plan p = resolvePlan(v, false, false, false, 1, {});
    EXPECT_FLOAT_EQ(p.grain, 1.0f);
    EXPECT_EQ(p.vigAmount, 0.0f);
    EXPECT_FALSE(p.vignetteOn);
    EXPECT_EQ(p.desatWhiteMax, 1.0f);
    // An index of 5 selects no look, so the plan leaves that stage off.
    v.look = 5;
    EXPECT_FALSE(resolvePlan(v, false, false, false, 1, {}).lookOn);

    // A table of size 2 is a picture of 4 by 2: as many square tiles side by side as the size,
    // each with one row per green level.
    auto lut = std::make_shared<HalfImage>(4, 2);
    v.lutImage = lut;
    v.lutSize = 2;
    EXPECT_TRUE(resolvePlan(v, false, false, false, 1, {}).hasLUT);
    // Bypassing the look section also removes the table, with lutSize falling back to 1. Bypassing
    // the tone curve section turns both preservation flags on, even though the call's own preserve
    // argument is false.
    v.sectionsBypassed = static_cast<unsigned>(DevelopSection::look) |
                         static_cast<unsigned>(DevelopSection::toneCurve);
    p = resolvePlan(v, false, false, false, 1, {});
    EXPECT_FALSE(p.hasLUT);
    EXPECT_EQ(p.lutSize, 1.0f);
    EXPECT_TRUE(p.preserveHighlights);
    EXPECT_TRUE(p.preserveColors);
    EXPECT_NE(v.sectionsBypassed, 0u);  // the values stay as they were
}

TEST(DevelopKernelTest, PreservationShoulder) {
    // +3 stops: asymptote 1.05 * 3.8^(1/64), knee 0.762 of it.
    const float A = 1.05f * std::pow(3.8f, 1.0f / 64.0f);
    EXPECT_NEAR(A, 1.072f, 1e-3f);
    auto pow = [](float x, float y) { return std::pow(x, y); };
    // The 8 is the gain of three stops, 2^3. The knee lies at 0.762 * 1.072 = 0.817, so 0.8 is
    // returned unchanged. Beyond it the curve must keep rising, so that 3.0 and 4.0 stay distinct,
    // yet stay below the asymptote.
    EXPECT_FLOAT_EQ(preserveCurve(0.8f, 8, pow), 0.8f);
    EXPECT_LT(preserveCurve(4.0f, 8, pow), A);
    EXPECT_LT(preserveCurve(3.0f, 8, pow), preserveCurve(4.0f, 8, pow));

    auto v = restValues();
    Px flat = developOne(v, {0.3f, 0.2f, 0.1f});
    Px kept = developOne(v, {0.3f, 0.2f, 0.1f}, 1, true);
    EXPECT_FLOAT_EQ(flat.r, kept.r);  // gain 1 everywhere: unchanged
    // Three stops take 0.5 to 4.0. Without preservation that is far past 1.15 and clips to exactly
    // 1. With it the value stays under 1.072, short of the point where the display shoulder
    // reaches its ceiling, so some highlight detail is left.
    v.adjust[sliderExposure] = 3;
    Px pushed = developOne(v, {0.5f, 0.5f, 0.5f}, 1, true);
    Px clipped = developOne(v, {0.5f, 0.5f, 0.5f});
    EXPECT_LT(pushed.r, 1.0f);
    EXPECT_EQ(clipped.r, 1.0f);
}

TEST(DevelopKernelTest, ShadowsFollowTheExposurePullDown) {
    // Two stops down is a gain of 1/4. The shadow band must be judged on the darkened value:
    // judged on the source, 0.2 would already lie above the ceiling and get no lift.
    auto v = restValues();
    v.adjust[sliderExposure] = -2;
    v.adjust[sliderShadows] = 100;
    auto base = restValues();
    base.adjust[sliderExposure] = -2;
    // A source of linear 0.4 darkens to 0.1: past the band's ceiling of 0.075.
    EXPECT_FLOAT_EQ(developOne(v, {0.4f, 0.4f, 0.4f}).g, developOne(base, {0.4f, 0.4f, 0.4f}).g);
    // 0.2 darkens to 0.05, inside the band, so the lift has to show.
    EXPECT_GT(developOne(v, {0.2f, 0.2f, 0.2f}).g, developOne(base, {0.2f, 0.2f, 0.2f}).g);
}

TEST(DevelopKernelTest, PassMarkersAndTheCarryRule) {
    auto v = restValues();
    // A falling curve of 1024 entries, dividing by 1023 so that the first is exactly 1 and the
    // last exactly 0. White clipped to 1 lands on the last entry and must come out black; a
    // clipped pixel that skipped the curve would stay white.
    auto inverting = std::make_shared<HalfImage>(1024, 1);
    for (int i = 0; i < 1024; ++i) {
        auto* p = inverting->pixel(i, 0);
        p[0] = p[1] = p[2] = MGFloatToHalfNonNegative(1.0f - i / 1023.0f);
        p[3] = 0x3C00;
    }
    v.curveLUT = inverting;
    v.curveOn = true;
    EXPECT_NEAR(developOne(v, {5, 5, 5}).r, 0.0f, 1e-6f);  // clipped white goes through the curve

    // Headroom: 1.5 passes the gated stages and the one clamp untouched.
    auto looks = restValues();
    looks.look = 3;
    looks.adjust[sliderDesatWhite] = -50;
    looks.adjust[sliderSharpenAmount] = 0;
    // The linear value whose encoding is 1.5, about 2.54. It is well below the start of the
    // shoulder at headroom 16, so any change in the output would come from the look or the white
    // desaturation, which must leave values above 1 alone.
    const float lin = srgbDecodeOpen<ReferenceMath>(1.5f);
    Px out = developOne(looks, {lin, lin, lin}, 16, false, false);
    EXPECT_NEAR(out.r, 1.5f, 1e-4f);
    Px low = developOne(looks, {0.1f, 0.2f, 0.3f}, 16);
    Px plain = developOne(restValues(), {0.1f, 0.2f, 0.3f}, 16);
    EXPECT_NE(low.r, plain.r);  // the look applies below the marker
}

TEST(DevelopKernelTest, IdentityLutReproducesTheGreyDiagonal) {
    const int N = 2;
    // Two levels per axis hold just the eight corners of the colour cube, each mapped to itself.
    // The greys tested below lie between them and so come out of interpolation.
    auto lut = std::make_shared<HalfImage>(N * N, N);
    for (int g = 0; g < N; ++g)
        for (int b = 0; b < N; ++b)
            for (int r = 0; r < N; ++r) {
                // Blue picks the tile, red the column within it and green the row. For N = 2, red
                // 1, green 0, blue 1 goes to column 1 * 2 + 1 = 3 of row 0.
                auto* p = lut->pixel(b * N + r, g);
                p[0] = MGFloatToHalfNonNegative(static_cast<float>(r));
                p[1] = MGFloatToHalfNonNegative(static_cast<float>(g));
                p[2] = MGFloatToHalfNonNegative(static_cast<float>(b));
                p[3] = 0x3C00;
            }
    auto v = restValues();
    v.lutImage = lut;
    v.lutSize = N;
    for (float grey : {0.05f, 0.3f, 0.7f}) {
        Px with = developOne(v, {grey, grey, grey});
        Px without = developOne(restValues(), {grey, grey, grey});
        // Exact equality: along the grey diagonal the interpolation may not add even a rounding
        // error.
        EXPECT_EQ(with.r, without.r);
        EXPECT_EQ(with.b, without.b);
    }
}

TEST(DevelopKernelTest, SharpeningLeavesFlatAreasAndBordersAlone) {
    auto v = restValues();
    v.adjust[sliderSharpenAmount] = 150;
    v.adjust[sliderSharpenRadius] = 3;
    HalfImage flat = makeImage(16, 12, [](int, int) { return Px{0.3f, 0.3f, 0.3f}; });
    Plan sharp = resolvePlan(v, false, false, false, 1, {});
    bindSource(sharp, 16, 12);
    Plan rest = resolvePlan(restValues(), false, false, false, 1, {});
    bindSource(rest, 16, 12);
    auto s1 = makeDevelopSource(flat, sharp, nullptr);
    auto s0 = makeDevelopSource(flat, rest, nullptr);
    // The loops take in the outermost rows and columns, where a radius of 3 reaches beyond the
    // picture. If what lies outside counted as black, a flat picture would gain a rim there.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_NEAR(developPixel<ReferenceMath>(sharp, s1, x, y).g,
                        developPixel<ReferenceMath>(rest, s0, x, y).g, 1e-6f)
                << x << "," << y;
    // An edge gets a brighter bright side and a darker dark side.
    HalfImage edge = makeImage(16, 12, [](int x, int) {
        return x < 8 ? Px{0.1f, 0.1f, 0.1f} : Px{0.6f, 0.6f, 0.6f};
    });
    // The plans can be used again because this picture has the size they were bound to. The step
    // lies between columns 7 and 8, and row 6 is away from the top and bottom borders.
    auto e1 = makeDevelopSource(edge, sharp, nullptr);
    auto e0 = makeDevelopSource(edge, rest, nullptr);
    EXPECT_GT(developPixel<ReferenceMath>(sharp, e1, 8, 6).g,
              developPixel<ReferenceMath>(rest, e0, 8, 6).g + 0.01f);
    EXPECT_LT(developPixel<ReferenceMath>(sharp, e1, 7, 6).g,
              developPixel<ReferenceMath>(rest, e0, 7, 6).g - 0.01f);
}

// A busy develop: most stages on, a mask, a picture with edges and highlights.
struct Busy {
    HalfImage image;
    HalfImage mask;
    Plan plan;
    explicit Busy(int w, int h) {
        // One generator feeds the picture first and the mask after it, so swapping the two or
        // adding a draw changes both. Within a pixel the braces fix the order of the draws: red,
        // green, blue.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        image = makeImage(w, h, [&](int x, int y) {
            // Blocks of 7 by 5 pixels, one in three of them up to 4.0 and the others up to 0.8.
            // Column 0, row 0 gives 0 and is bright; column 7, row 0 gives 1 and is not; column
            // 14, row 5 gives 2 + 1 = 3 and is bright again. The block borders give sharpening its
            // edges.
            float scale = (x / 7 + y / 5) % 3 == 0 ? 4.0f : 0.8f;
            return Px{u(rng) * scale, u(rng) * scale, u(rng) * scale};
        });
        mask = makeImage(8, 6, [&](int, int) {
            float m = u(rng);
            return Px{m, m, m};
        });
        auto v = restValues();
        // Replaces the whole table of 25 sliders by position, so the rest values do not survive. A
        // change in the order of the sliders changes which stages this picture exercises.
        v.adjust = {0.7f, 30, -10, 25,  40,  -20, 30,  20, 0,  15, -25, 40, 90,
                    1.5f, 60, 20,  100, 100, 100, -40, 40, 30, 60, 20,  30};
        v.preserveColors = true;
        v.printSimulation = true;
        v.printL0 = 0.05f;
        v.printL1 = 0.9f;
        v.look = 2;
        v.wheels.x = {0.2f, -0.1f, 0.3f, 0.05f};
        v.wheels.sat = {1.2f, 0.9f, 1.1f, 1.05f};
        // Comes last, as the plan is worked out from the values set above and then bound to this
        // one picture size.
        plan = resolvePlan(v, false, true, true, 1, PrintSettings{});
        bindSource(plan, w, h);
    }
};

TEST(DevelopKernelTest, OutputDoesNotDependOnTheThreadCount) {
    // 170 rows do not divide evenly among 15 threads (11 each and 5 over), so the shares cannot
    // all be equal. Comparing the halves as integers asks for identical bits.
    Busy busy(300, 170);
    auto s = makeDevelopSource(busy.image, busy.plan, &busy.mask);
    std::vector<std::uint16_t> one(300 * 170 * 4), many(300 * 170 * 4);
    developRegion(busy.plan, s, one, 1);
    developRegion(busy.plan, s, many, 15);
    EXPECT_EQ(one, many);
}

// The strip developer keeps only the luma rows in reach of its strip; its
// output is the whole-plane develop's, bit for bit, whatever the strips'
// sizes and even when it writes over the picture it reads.
TEST(DevelopKernelTest, StripsGiveTheWholePlaneDevelopEvenInPlace) {
    const int w = 203, h = 700;
    Busy busy(w, h);  // the reference path (its stages are not all vectorised)
    auto v = restValues();
    v.adjust[sliderExposure] = 0.4f;
    v.adjust[sliderSharpenAmount] = 120;
    v.adjust[sliderSharpenRadius] = 3;
    // Exposure and sharpening alone, which the vector path can take, so the strips are checked on
    // both paths.
    Plan sharpOnly = resolvePlan(v, false, false, false, 1, PrintSettings{});
    bindSource(sharpOnly, w, h);
    // Sharpening is what makes a row depend on its neighbours. Without it, the cases below would
    // pass even if the strips lost the rows around them.
    ASSERT_TRUE(sharpOnly.sharpenOn && busy.plan.sharpenOn);
    struct Case {
        const char* name;
        const Plan* plan;
        const HalfImage* mask;
        unsigned threads;
        int callRows;  // rows per develop call
        bool inPlace;
    };
    const Case cases[] = {
        {"busy, one call, 64-row strips", &busy.plan, &busy.mask, 1, h, false},
        {"busy, calls of 37 rows, in place", &busy.plan, &busy.mask, 4, 37, true},
        {"sharpening, one call, 15 threads", &sharpOnly, nullptr, 15, h, false},
        {"sharpening, calls of 512 rows, in place", &sharpOnly, nullptr, 2, 512, true},
        {"sharpening, single rows, in place", &sharpOnly, nullptr, 3, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = makeDevelopSource(busy.image, *c.plan, c.mask);
        std::vector<std::uint16_t> expected(std::size_t(w) * h * 4);
        developRegion(*c.plan, whole, expected, 1);
        // A fresh copy per case: the in-place cases overwrite it, while busy.image must stay
        // intact as the source of the expected output.
        HalfImage picture = busy.image;
        std::vector<std::uint16_t> separate(expected.size());
        std::uint16_t* target = c.inPlace ? picture.rgba.data() : separate.data();
        // One object serves the calls of a case, made from top to bottom. In place, the rows above
        // a strip already hold developed pixels, so the luma that sharpening needs from them must
        // have been kept from before they were overwritten.
        DevelopStrips strips(*c.plan, picture, c.mask, c.threads);
        for (int top = 0; top < h; top += c.callRows) {
            // The last call is cut to the picture: with 37 rows per call it starts at 666 and
            // covers 34 rows.
            const int end = std::min(h, top + c.callRows);
            strips.develop(top, end,
                           std::span<std::uint16_t>(target + std::size_t(top) * w * 4,
                                                    std::size_t(end - top) * w * 4));
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target));
    }
}

// One half-float step apart, or near black at most 2^-16 (one step of the
// 16-bit output): where a stage cancels values of order one, single-precision
// rounding alone (with or without fused multiply-adds) moves the result by
// more than the steps of tiny halves.
bool withinOneStep(std::uint16_t a, std::uint16_t b) {
    // Turns sign and magnitude into one number line, so neighbours differ by 1 across zero as
    // well: 0x0001 becomes 1, 0x8001 becomes -1, and both zeros become 0.
    auto ordered = [](std::uint16_t h) { return h & 0x8000 ? -(h & 0x7FFF) : (h & 0x7FFF); };
    if (std::abs(ordered(a) - ordered(b)) <= 1) return true;
    // Matters below 2^-6, where halves lie closer together than 2^-16. Above that, the step count
    // has already allowed as much.
    return std::fabs(MGHalfToFloat(a) - MGHalfToFloat(b)) <= 1.0f / 65536.0f;
}

TEST(DevelopKernelTest, VectorPathEqualsTheReferenceWithinOneHalfStep) {
    // Random pixels up to four times white, so every branch of every stage is
    // hit, and neighbours differ so sharpening has work.
    const int w = 1203, h = 600;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // A width of 1203 leaves 3 pixels over for vectors of 4, 8 or 16 lanes, so the row ends are
    // tested too. About one pixel in ten is scaled up to four times white.
    const HalfImage image = makeImage(w, h, [&](int, int) {
        const float s = u(rng) < 0.1f ? 4.0f : 1.0f;
        return Px{u(rng) * s, u(rng) * s, u(rng) * s};
    });
    auto ramp = std::make_shared<HalfImage>(1024, 1);
    for (int i = 0; i < 1024; ++i) {
        auto* p = ramp->pixel(i, 0);
        p[0] = p[1] = p[2] = MGFloatToHalfNonNegative(std::pow(i / 1023.0f, 0.8f));
        p[3] = 0x3C00;
    }
    struct Case {
        const char* name;
        // Changes a fresh set of rest values, so that nothing carries over from one case to the
        // next.
        std::function<void(MGAdjustValues&)> set;
        float headroom;
        bool preserve = false, linear = false;  // with the highlight mask
    };
    const Case cases[] = {
        {"exposure and contrast",
         [](MGAdjustValues& v) {
             v.adjust[sliderExposure] = 0.3f;
             v.adjust[sliderContrast] = 20;
         },
         1},
        {"soft contrast, warm, the saturation family",
         [](MGAdjustValues& v) {
             v.adjust[sliderContrast] = -40;
             v.adjust[sliderTemperature] = 60;
             v.adjust[sliderShadows] = 70;
             v.adjust[sliderSaturation] = 25;
             v.adjust[sliderSmartSaturation] = -30;
             v.adjust[sliderDensity] = 40;
             v.adjust[sliderSmartDensity] = 50;
         },
         1},
        {"negative smart density, pulled exposure",
         [](MGAdjustValues& v) {
             v.adjust[sliderExposure] = -1.5f;
             v.adjust[sliderShadows] = -50;
             v.adjust[sliderSmartDensity] = -60;
         },
         1},
        {"sharpening with masking",
         [](MGAdjustValues& v) {
             v.adjust[sliderContrast] = 20;
             v.adjust[sliderSharpenAmount] = 120;
             v.adjust[sliderSharpenRadius] = 2.5f;
             v.adjust[sliderSharpenDetail] = 60;
             v.adjust[sliderSharpenMasking] = 40;
         },
         1},
        {"sharpening with headroom",
         [](MGAdjustValues& v) {
             v.adjust[sliderExposure] = 1;
             v.adjust[sliderSharpenAmount] = 80;
         },
         4},
        {"looks on the vector front",
         [&](MGAdjustValues& v) {
             v.adjust[sliderSharpenAmount] = 60;
             v.adjust[sliderGrain] = 40;
             v.adjust[sliderVignetteAmount] = -30;
             v.look = 2;
             v.curveLUT = ramp;
             v.curveOn = true;
         },
         1},
        {"preserved highlights and colours, pushed and warm",
         [](MGAdjustValues& v) {
             v.adjust[sliderExposure] = 1.5f;
             v.adjust[sliderTemperature] = -40;
             v.adjust[sliderSharpenAmount] = 50;
             v.preserveColors = true;
         },
         1, true},
        {"linear output of the neutral render",
         [](MGAdjustValues& v) {
             v.adjust[sliderExposure] = 0.7f;
             v.preserveColors = true;
         },
         1, true, true},
        {"linear output with a look",
         [](MGAdjustValues& v) {
             v.adjust[sliderSharpenAmount] = 40;
             v.look = 3;
         },
         1, false, true},
    };
    // Values run from 0.2 to 2.2, so the mask also goes above 1, and its 16 by 12 grid has to be
    // stretched over the much larger picture.
    const HalfImage mask = makeImage(16, 12, [&](int, int) {
        const float m = 0.2f + 2.0f * u(rng);
        return Px{m, m, m};
    });
    for (const auto& c : cases) {
        auto v = restValues();
        c.set(v);
        Plan plan = resolvePlan(v, c.linear, c.preserve, c.preserve, c.headroom, PrintSettings{});
        bindSource(plan, w, h);
        const auto s = makeDevelopSource(image, plan, c.preserve ? &mask : nullptr);
        // Tries one row first. developRowsVector returns false for a plan it does not take, and
        // the comparison below would then say nothing about vector code. The temporary buffer
        // lives until the call has returned.
        ASSERT_TRUE(developRowsVector(plan, s, 0, 1, std::vector<std::uint16_t>(w * 4).data()))
            << c.name;
        std::vector<std::uint16_t> vec(image.rgba.size()), ref(image.rgba.size());
        // Worked out once per case, since the reference does not change with the instruction set
        // chosen below.
        developRegion(plan, s, ref, 4, KernelPath::reference);
        // Every instruction set this build carries that the machine runs, as
        // other machines would choose them.
        for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            developRegion(plan, s, vec, 4, KernelPath::vector);
            // Counts misses and remembers the first, as one expectation per value would mean about
            // 2.9 million of them. The index divided by 4 is the pixel, the remainder its channel.
            std::size_t misses = 0, first = 0;
            for (std::size_t i = 0; i < vec.size(); ++i) {
                if (withinOneStep(vec[i], ref[i])) continue;
                if (misses++ == 0) first = i;
            }
            EXPECT_EQ(misses, 0u) << c.name << " on " << hwy::TargetName(target)
                                  << ", first at value " << first << ": "
                                  << MGHalfToFloat(vec[first]) << " vs "
                                  << MGHalfToFloat(ref[first]);
        }
        // Zero gives the choice of instruction set back to Highway; otherwise later tests would
        // stay on the last target of the loop.
        hwy::SetSupportedTargetsForTest(0);
    }
    // Pictures narrower than a vector: every lane at a border.
    for (int tiny : {1, 5, 17}) {
        const HalfImage small = makeImage(tiny, 3, [&](int, int) {
            return Px{2 * u(rng), u(rng), 3 * u(rng)};
        });
        auto v = restValues();
        v.adjust[sliderExposure] = 1;
        v.adjust[sliderSharpenAmount] = 100;
        Plan plan = resolvePlan(v, false, true, true, 1, PrintSettings{});
        bindSource(plan, tiny, 3);
        const auto s = makeDevelopSource(small, plan, &mask);
        std::vector<std::uint16_t> vec(small.rgba.size()), ref(small.rgba.size());
        developRegion(plan, s, vec, 1, KernelPath::vector);
        developRegion(plan, s, ref, 1, KernelPath::reference);
        for (std::size_t i = 0; i < vec.size(); ++i)
            EXPECT_TRUE(withinOneStep(vec[i], ref[i])) << tiny << " at " << i;
    }
}

TEST(DevelopKernelTest, VectorPathDeclinesTheStagesItLacks) {
    auto v = restValues();
    v.adjust[sliderLabSaturation] = 30;
    const HalfImage image = makeImage(4, 2, [](int, int) { return Px{0.2f, 0.3f, 0.4f}; });
    const Plan lab = resolvePlan(v, false, false, false, 1, PrintSettings{});
    // The values are reset before each plan, so each of the three has a single stage that the
    // vector path must refuse.
    v = restValues();
    v.adjust[sliderDesatGray] = 40;
    const Plan gray = resolvePlan(v, false, true, false, 1, PrintSettings{});
    v = restValues();
    v.printSimulation = true;
    const Plan print = resolvePlan(v, true, false, false, 1, PrintSettings{});
    for (const Plan* plan : {&lab, &gray, &print}) {
        const auto s = makeDevelopSource(image, *plan, nullptr);
        // The buffer is filled with a marker. A refusal has to come before anything is written, so
        // the 7s must still be there afterwards.
        std::vector<std::uint16_t> out(image.rgba.size(), 7);
        EXPECT_FALSE(developRowsVector(*plan, s, 0, 2, out.data()));
        EXPECT_EQ(out, std::vector<std::uint16_t>(image.rgba.size(), 7));
    }
}

TEST(DevelopKernelTest, GrainCellsFollowTheFullResolutionPicture) {
    // The noise of a cell is fract(sin(dot(cell, (12.9898, 78.233))) * 43758.5453) - 0.5,
    // worked out in single precision as a shader does.
    auto expected = [](float x, float y) {
        const float v = std::sin(x * 12.9898f + y * 78.233f) * 43758.5453f;
        // Subtracting the floor keeps the fraction at or above 0 for negative values too: -0.25
        // gives 0.75, and so 0.25 after the shift. Cutting towards zero would give -0.75, outside
        // the range.
        return v - std::floor(v) - 0.5f;
    };
    EXPECT_EQ(grainNoise(0, 0), -0.5f);
    // Negative cells are included, and so is a far one: 4000, 2667 makes the argument of the sine
    // about 260607, where neighbouring floats are 1/64 apart. Double precision would give
    // different noise there.
    for (const auto& [x, y] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0},
                               std::pair{12, 34}, std::pair{-3, 7}, std::pair{4000, 2667}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const float n = grainNoise(x, y);
        EXPECT_FLOAT_EQ(n, expected(static_cast<float>(x), static_cast<float>(y)));
        EXPECT_GE(n, -0.5f);
        EXPECT_LT(n, 0.5f);
    }
}

// An off-screen develop puts its grain cells on the pixels of the raster it
// develops, whatever size of the full picture that raster stands for.
TEST(DevelopKernelTest, OffScreenGrainCellsAreThePixelsOfTheRasterDeveloped) {
    const auto image = std::make_shared<HalfImage>(makeImage(24, 12, [](int x, int y) {
        return Px{0.2f + 0.01f * x, 0.3f, 0.1f + 0.02f * y};
    }));
    auto v = restValues();
    v.adjust[sliderGrain] = 80;
    DevelopedPixels full, tenth;
    ASSERT_TRUE(MGRenderDevelopedPixels(image, v, false, full));
    // Sharpening stays at rest, so the scale has nothing else to act on. If it moved or resized
    // the grain cells, the two outputs would differ.
    v.sharpenScale = 0.1f;  // a thumbnail a tenth of the picture's size
    ASSERT_TRUE(MGRenderDevelopedPixels(image, v, false, tenth));
    EXPECT_TRUE(
        std::equal(full.rgba.begin(), full.rgba.end(), tenth.rgba.begin(), tenth.rgba.end()));
    // Shows that the grain changes the picture at all; without this the equality above would also
    // hold for a develop that ignored it.
    DevelopedPixels plain;
    ASSERT_TRUE(MGRenderDevelopedPixels(image, restValues(), false, plain));
    EXPECT_FALSE(
        std::equal(full.rgba.begin(), full.rgba.end(), plain.rgba.begin(), plain.rgba.end()));
}

}  // namespace
}  // namespace cameraraw
