// The road of a develop from a camera file to encoded levels: decode policy,
// geometry, reduction, mask, measuring passes, assigned profiles and the
// renderer's entry point, on DNG files written by the tests.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "camera-raw/tests/LookupTableProfiles.hpp"
#include "platform/testing/RadianceFixture.hpp"
#include "platform/tests/ImageFixtures.hpp"
#include "platform/tests/TinyJPEG.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

HalfImageRef picture(int w, int h, float (*f)(int, int)) {
    auto image = std::make_shared<HalfImage>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = image->pixel(x, y);
            p[0] = p[1] = p[2] = MGFloatToHalfNonNegative(f(x, y));
            p[3] = 0x3C00;
        }
    return image;
}
float value(const HalfImageRef& image, int x, int y) {
    return MGHalfToFloat(image->pixel(x, y)[0]);
}

class DevelopRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-road-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A grey sensor with a bright square, sRGB-like colour matrix.
    std::string dng(int w, int h, std::uint16_t orientation = 1) {
        rawbridge::testing::DngRecipe recipe;
        recipe.width = w;
        recipe.height = h;
        recipe.black = 256;
        recipe.white = 16383;
        recipe.orientation = orientation;
        recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
        recipe.samples.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool bright = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
                recipe.samples[y * w + x] =
                    static_cast<std::uint16_t>(256 + (bright ? 0.8 : 0.18) * (16383 - 256));
            }
        auto path = dir_ / ("sensor-" + std::to_string(w) + ".dng");
        rawbridge::testing::writeFile(path, rawbridge::testing::makeDng(recipe));
        return path.string();
    }
    fs::path dir_;
};

TEST_F(DevelopRoadTest, DecodePolicyDecodesOnceAtTheSizeItNeeds) {
    auto path = dng(640, 480);
    struct Case {
        int wanted;
        bool half;
        int longEdge;
    };
    const Case cases[] = {
        {1200, true, 320}, {300, true, 320}, {1201, false, 640}, {4000, false, 640}};
    for (const auto& c : cases) {
        bool isHalf = false;
        RawRgbImage* raw = MGDecodeRawForLongEdge(path, c.wanted, &isHalf);
        ASSERT_NE(raw, nullptr) << c.wanted;
        EXPECT_EQ(isHalf, c.half) << c.wanted;
        EXPECT_EQ(std::max(raw->width, raw->height), c.longEdge) << c.wanted;
        raw_image_free(raw);
    }
    bool isHalf = false;
    EXPECT_EQ(MGDecodeRawForLongEdge((dir_ / "none.dng").string(), 4000, &isHalf), nullptr);
    EXPECT_TRUE(isHalf);
}

// The decode into half floats, which streams the full-size picture from the
// bridge, gives the bytes of the float picture converted afterwards: full and
// half size, turned and cropped sensors.
TEST_F(DevelopRoadTest, HalfFloatDecodeEqualsTheFloatPictureConverted) {
    struct Case {
        std::uint16_t orientation;
        bool cropped;
        int wanted;
        std::uint32_t width = 328, height = 246;
    };
    // The last is large enough for the streamed decode to give back the
    // sensor rows it has read while it goes.
    const Case cases[] = {{1, false, 4000},       {1, true, 4000}, {1, true, 600},
                          {6, true, 4000},        {8, false, 600}, {3, false, 4000},
                          {1, true, 4000, 2100, 1100}};
    int n = 0;
    for (const auto& c : cases) {
        rawbridge::testing::DngRecipe recipe;
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.black = 256;
        recipe.white = 16383;
        recipe.orientation = c.orientation;
        recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
        recipe.asShotNeutral = {0.6, 1.0, 0.8};
        if (c.cropped) {
            recipe.activeArea = std::array<std::uint32_t, 4>{2, 4, c.height - 2, c.width - 4};
            recipe.cropOrigin = std::array<std::uint32_t, 2>{6, 3};
            recipe.cropSize = std::array<std::uint32_t, 2>{c.width - 28, c.height - 16};
        }
        recipe.samples.resize(std::size_t(recipe.width) * recipe.height);
        for (std::size_t i = 0; i < recipe.samples.size(); ++i)
            recipe.samples[i] = static_cast<std::uint16_t>(256 + (i * 7919) % 16000);
        const auto path = dir_ / ("streamed-" + std::to_string(n++) + ".dng");
        rawbridge::testing::writeFile(path, rawbridge::testing::makeDng(recipe));

        bool floatHalf = false, streamedHalf = true;
        RawRgbImage* raw = MGDecodeRawForLongEdge(path.string(), c.wanted, &floatHalf);
        ASSERT_NE(raw, nullptr) << n;
        const HalfImageRef expected = MGImageFromRawRgb(raw);
        raw_image_free(raw);
        RawCaptureInfo capture{};
        const HalfImageRef streamed =
            MGDecodeHalfImageForLongEdge(path.string(), c.wanted, &streamedHalf, false, &capture);
        ASSERT_NE(streamed, nullptr) << n;
        EXPECT_EQ(streamedHalf, floatHalf) << n;
        EXPECT_EQ(capture.orientation, c.orientation) << n;
        ASSERT_EQ(streamed->width, expected->width) << n;
        ASSERT_EQ(streamed->height, expected->height) << n;
        EXPECT_TRUE(
            std::equal(streamed->rgba.begin(), streamed->rgba.end(), expected->rgba.begin()))
            << n;
    }
    bool isHalf = false;
    EXPECT_EQ(MGDecodeHalfImageForLongEdge((dir_ / "none.dng").string(), 4000, &isHalf), nullptr);
}

// With denoise on, a camera file takes the bridge's denoised decode, with the
// levels of the plain one; a file it cannot read logs the fallback and comes
// from the platform decoder.
TEST_F(DevelopRoadTest, DenoiseTakesTheDenoisedDecodeOrLogsItsFallback) {
    MGDevelopRequest request;
    request.path = dng(320, 240);
    request.longEdge = 160;
    auto centre = [](const MGDevelopedImage& image) {
        return int(image.rgba8[((image.height / 2 - 20) * image.width + image.width / 2) * 4 + 1]);
    };
    const auto plain = MGRawDevelopRenderer::newDevelopedThumbnail(request);
    ASSERT_TRUE(plain);
    request.denoise = true;
    ::testing::internal::CaptureStderr();
    const auto denoised = MGRawDevelopRenderer::newDevelopedThumbnail(request);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("denoise:"), std::string::npos);
    ASSERT_TRUE(denoised);
    EXPECT_EQ(denoised->width, plain->width);
    EXPECT_EQ(denoised->height, plain->height);
    EXPECT_NEAR(centre(*denoised), centre(*plain), 2);

    const fs::path jpeg = dir_ / "photo.jpg";
    platform::testing::writeTinyJPEG(jpeg);
    request.path = jpeg.string();
    ::testing::internal::CaptureStderr();
    const auto decoded = MGRawDevelopRenderer::newDevelopedThumbnail(request);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("denoise:"), std::string::npos);
    EXPECT_NE(log.find(jpeg.string()), std::string::npos);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1);
}

TEST_F(DevelopRoadTest, GeometryStepsReturnTheirInputWhenIdle) {
    auto p = picture(4, 2, [](int x, int y) { return static_cast<float>(y * 4 + x) / 8; });
    auto turned = MGApplyOrientation(p, 6);
    EXPECT_EQ(turned->width, 2);
    EXPECT_EQ(turned->height, 4);
    EXPECT_EQ(value(turned, 1, 0), value(p, 0, 0));
    for (int o : {0, 1, 9}) EXPECT_EQ(MGApplyOrientation(p, o), p);
    EXPECT_EQ(MGApplyStraighten(p, 0.049f), p);
    auto tilted = MGApplyStraighten(picture(30, 20, [](int, int) { return 0.5f; }), -0.05f);
    EXPECT_NEAR(value(tilted, 0, 0), 0.5f, 1e-3f);  // covered: no empty corner
    struct Crop {
        float l, t, r, b;
        int width;
        bool same;
    };
    auto wide = picture(100, 10, [](int x, int) { return x / 100.0f; });
    const Crop crops[] = {{0.0004f, 0, 1, 0.9996f, 100, true},
                          {0.5f, 0.5f, 0.5f, 0.6f, 100, true},
                          {0.999f, 0, 1, 1, 1, false},
                          {0.25f, 0, 0.75f, 1, 50, false}};
    for (const auto& c : crops) {
        auto cut = MGApplyCrop(wide, c.l, c.t, c.r, c.b);
        EXPECT_EQ(cut == wide, c.same) << c.l;
        EXPECT_EQ(cut->width, c.width) << c.l;
    }
    EXPECT_FLOAT_EQ(value(MGApplyCrop(wide, 0.999f, 0, 1, 1), 0, 0), value(wide, 99, 0));
    EXPECT_FALSE(MGDevelopGPUAvailable());
}

TEST_F(DevelopRoadTest, ReductionsAreOneBilinearDraw) {
    // A white column in every four reduced 8 times: each output pixel is the
    // bilinear mix of the two source pixels about its centre (columns 8j + 3
    // and 8j + 4, black and white), not the average of its eight (a quarter).
    auto stripes = picture(256, 64, [](int x, int) { return x % 4 == 0 ? 1.0f : 0.0f; });
    auto small = MGDownscaledRaster(stripes, 32);
    ASSERT_EQ(small->width, 32);
    ASSERT_EQ(small->height, 8);
    for (int x = 0; x < 32; ++x) EXPECT_NEAR(value(small, x, 3), 0.5f, 1e-3f);
    EXPECT_EQ(MGDownscaledRaster(stripes, 256), stripes);
    auto mask =
        MGBuildHighlightMask(picture(400, 300, [](int x, int) { return x < 200 ? 0.1f : 2.0f; }));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, 256);
    EXPECT_EQ(mask->height, 192);
    EXPECT_LT(value(mask, 10, 100), value(mask, 245, 100));
}

TEST_F(DevelopRoadTest, MeasuringPasses) {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    float l0 = -1, l1 = -1;
    EXPECT_FALSE(MGMeasurePrintSimBounds(picture(40, 30, [](int, int) { return 0.2f; }), v, false,
                                         &l0, &l1));
    EXPECT_EQ(l0, 0.0f);
    EXPECT_EQ(l1, 1.0f);
    EXPECT_TRUE(MGMeasurePrintSimBounds(picture(40, 30, [](int x, int) { return x / 40.0f; }), v,
                                        false, &l0, &l1));
    EXPECT_LT(l0, 0.2f);
    EXPECT_GT(l1, 0.8f);
    float anchor = 0;
    EXPECT_TRUE(MGDesatWhiteMax(picture(20, 20, [](int, int) { return 0.0f; }), v, false, &anchor));
    EXPECT_FLOAT_EQ(anchor, 0.02f);
    EXPECT_TRUE(MGDesatWhiteMax(picture(20, 20, [](int, int) { return 5.0f; }), v, false, &anchor));
    EXPECT_FLOAT_EQ(anchor, 1.0f);
    std::array<float, 64> bins{};
    EXPECT_TRUE(
        MGDevelopScopePixels(picture(20, 20, [](int, int) { return 5.0f; }), v, false, &bins));
    EXPECT_EQ(bins[63], 1.0f);
    EXPECT_FALSE(MGDevelopScopePixels(nullptr, v, false, &bins));
    EXPECT_EQ(bins[63], 0.0f);
}

// A lookup-table profile of sRGB in one grid of 17³ (no input curves). With
// `black`, a distinct colorimetric table lifts its black to that XYZ and
// scales the rest towards the white.
std::string writeLutProfile(const fs::path& path,
                            std::optional<std::array<double, 3>> black = std::nullopt) {
    using testing::RGB;
    const auto srgb = [](const RGB& c) {
        return testing::linearSRGBToXYZD50(
            {testing::srgbDecode(c[0]), testing::srgbDecode(c[1]), testing::srgbDecode(c[2])});
    };
    std::vector<testing::LookupTable> tables{{.toXYZ = srgb}};
    if (black)
        tables.push_back({.tag = cmsSigAToB1Tag, .toXYZ = [&](const RGB& c) {
                              const RGB xyz = srgb(c), white{0.9642, 1.0, 0.8249};
                              RGB lifted;
                              for (int i = 0; i < 3; ++i)
                                  lifted[i] =
                                      (*black)[i] + xyz[i] * (white[i] - (*black)[i]) / white[i];
                              return lifted;
                          }});
    testing::writeProfile(path, tables);
    return path.string();
}

TEST_F(DevelopRoadTest, AssignedProfilesConvertWithoutAWhiteGain) {
    auto lutPath = writeLutProfile(dir_ / "lut.icc");
    auto lut = MGPrepareAssignedProfile(lutPath);
    ASSERT_TRUE(lut.usable);
    EXPECT_TRUE(lut.lutBased);
    std::uint16_t px[8] = {0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3800, 0x3800, 0x3800, 0x3C00};
    MGApplyAssignedProfile(lut, px, 2);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(MGHalfToFloat(px[c]), 1.0f, 0.01f);  // white stays white
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(MGHalfToFloat(px[4 + c]), 0.5f, 0.01f);

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(srgb, (dir_ / "srgb.icc").c_str());
    cmsCloseProfile(srgb);
    auto matrix = MGPrepareAssignedProfile((dir_ / "srgb.icc").string());
    ASSERT_TRUE(matrix.usable);
    EXPECT_FALSE(matrix.lutBased);
    std::uint16_t grey[4] = {0x3400, 0x3400, 0x3400, 0x3C00};
    MGApplyAssignedProfile(matrix, grey, 1);
    EXPECT_NEAR(MGHalfToFloat(grey[0]), 0.25f, 0.002f);

    rawbridge::testing::writeFile(dir_ / "short.icc", std::vector<std::uint8_t>(131, 0));
    EXPECT_FALSE(MGPrepareAssignedProfile((dir_ / "short.icc").string()).usable);
    EXPECT_FALSE(MGPrepareAssignedProfile((dir_ / "none.icc").string()).usable);
}

// A distinct colorimetric table is converted with its own black taken out,
// a tinted black included: black comes out black, the rest as if unlifted.
TEST_F(DevelopRoadTest, AColorimetricTableIsCompensatedToItsOwnBlack) {
    const auto state = MGPrepareAssignedProfile(
        writeLutProfile(dir_ / "lifted.icc", std::array<double, 3>{0.03, 0.02, 0.008}));
    ASSERT_TRUE(state.usable);
    EXPECT_TRUE(state.lutBased);
    EXPECT_TRUE(state.colorimetric);
    std::uint16_t px[12] = {0,      0,      0,      0x3C00, 0x3800, 0x3800,
                            0x3800, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00};
    MGApplyAssignedProfile(state, px, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(MGHalfToFloat(px[c]), 0.0f, 0.004f) << c;
        EXPECT_NEAR(MGHalfToFloat(px[4 + c]), 0.5f, 0.01f) << c;
        EXPECT_NEAR(MGHalfToFloat(px[8 + c]), 1.0f, 0.01f) << c;
    }
}

// sRGB held in a lookup table, read through either table, samples back to
// sRGB's colorants and curve; a profile that is not one of lookup tables,
// whose white has no luminance, or with only a saturation table has no
// sampling.
TEST_F(DevelopRoadTest, LookupTableProfilesAreSampledIntoAMatrixAndOneCurve) {
    using testing::lookupTableProfile;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    std::array<cmsCIEXYZ, 3> colorants{};
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) colorants[c] = *static_cast<cmsCIEXYZ*>(cmsReadTag(srgb, tags[c]));
    cmsCloseProfile(srgb);
    for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag}) {
        SCOPED_TRACE(tag);
        const auto sampled = MGSampleLookupTableProfile(
            MGPrepareAssignedProfileBytes(lookupTableProfile({testing::srgbTable(tag)})));
        ASSERT_TRUE(sampled);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(sampled->toXYZD50[0][c], colorants[c].X, 2e-3) << c;
            EXPECT_NEAR(sampled->toXYZD50[1][c], colorants[c].Y, 2e-3) << c;
            EXPECT_NEAR(sampled->toXYZD50[2][c], colorants[c].Z, 2e-3) << c;
        }
        for (double x : {0.02, 0.1, 0.5, 0.9, 1.0})
            EXPECT_NEAR(MGEvalParametricCurve(sampled->curve, x), testing::srgbDecode(x), 5e-4)
                << x;
        EXPECT_LT(sampled->curveMaxError, 1e-4);
    }

    EXPECT_FALSE(MGSampleLookupTableProfile(MGPrepareAssignedProfileBytes(MGSRGBProfileBytes())));
    for (const auto& table :
         {testing::LookupTable{.toXYZ = [](const testing::RGB&) { return testing::RGB{}; }},
          testing::srgbTable(cmsSigAToB2Tag)}) {
        const auto state = MGPrepareAssignedProfileBytes(lookupTableProfile({table}));
        EXPECT_TRUE(state.usable);
        EXPECT_FALSE(MGSampleLookupTableProfile(state));
    }
}

// An editor logs the sampling of a lookup-table profile under its own tag,
// while the pixels keep the exact conversion: mid grey through the warm look
// stays warm, where the sampled matrix and curve would make it neutral. A
// matrix profile is not logged; a lookup-table profile without a sampling
// gives the editor nothing.
TEST_F(DevelopRoadTest, AnEditorLogsTheSamplingOfALookupTableProfile) {
    const fs::path look = dir_ / "warm look.icc";
    testing::writeProfile(look, {testing::warmLookTable()});
    ::testing::internal::CaptureStdout();
    const auto state = MGPrepareEditorProfile(look.string(), "[MGAppleRawEditView]");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[MGAppleRawEditView] warm look.icc: A2B/LUT profile approximated by sampling "
              "(matrix + TRC, curve max error 0.0002) — preview only\n");
    ASSERT_TRUE(state.usable);
    std::uint16_t grey[4] = {0x3800, 0x3800, 0x3800, 0x3C00};
    MGApplyAssignedProfile(state, grey, 1);
    EXPECT_GT(MGHalfToFloat(grey[0]) - MGHalfToFloat(grey[2]), 0.08f);

    testing::writeProfile(dir_ / "dark.icc",
                          {{.toXYZ = [](const testing::RGB&) { return testing::RGB{}; }}});
    platform::testing::writeBytes(dir_ / "srgb.icc", MGSRGBProfileBytes());
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(MGPrepareEditorProfile((dir_ / "srgb.icc").string(), "[MGDaveRodEditView]").usable);
    EXPECT_FALSE(
        MGPrepareEditorProfile((dir_ / "dark.icc").string(), "[MGDaveRodEditView]").usable);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(DevelopRoadTest, DeepNonRawFilesAreDevelopedFromTheirDeepSamples) {
    // A strong develop of a 16-bit ramp: an 8-bit decode would leave at most
    // 256 different values along it, so the 16-bit output would band.
    const fs::path tiff = dir_ / "ramp16.tif";
    platform::testing::writeDeepGradient(tiff, 1500, 8);
    RawDevelopInputs inputs;
    inputs.values[sliderExposure] = 1.0;
    inputs.values[sliderContrast] = 60;
    MGDevelopRequest request = MGDevelopRequest::fromInputs(tiff.string(), inputs, 1, 2048);
    const auto developed = MGRawDevelopRenderer::newDevelopedThumbnail(request);
    ASSERT_TRUE(developed);
    ASSERT_EQ(developed->bitsPerComponent, 16);
    ASSERT_EQ(developed->width, 1500);
    std::set<std::uint16_t> values;
    const std::size_t row = static_cast<std::size_t>(developed->height / 2) * 1500 * 4;
    for (std::size_t x = 0; x < 1500; ++x) values.insert(developed->rgba16[row + x * 4 + 1]);
    EXPECT_GT(values.size(), 400u);
}

TEST_F(DevelopRoadTest, FloatFilesKeepTheirValuesAboveOne) {
    // Pixels at 4 and at 1 brought down two stops: they stay apart, as they
    // would not if the decode had clipped the first to 1.
    const fs::path hdr = dir_ / "bright.hdr";
    ASSERT_TRUE(platform::testing::writeRadianceFile(
        hdr, {{4.0f, 4.0f, 4.0f}, {1.0f, 1.0f, 1.0f}, {4.0f, 4.0f, 4.0f}, {1.0f, 1.0f, 1.0f}}, 2,
        2));
    RawDevelopInputs inputs;
    inputs.values[sliderExposure] = -2.0;
    const auto developed = MGRawDevelopRenderer::newDevelopedThumbnail(
        MGDevelopRequest::fromInputs(hdr.string(), inputs, 1, 2048));
    ASSERT_TRUE(developed);
    ASSERT_EQ(developed->bitsPerComponent, 16);
    ASSERT_EQ(developed->width, 2);
    const auto green = [&](int x) {
        return developed->rgba16[static_cast<std::size_t>(x) * 4 + 1];
    };
    EXPECT_GT(green(0), green(1) + 10000);
}

TEST_F(DevelopRoadTest, LevelsAreDevelopedOnceAndEncodedBySize) {
    auto path = dng(1200, 800, 6);
    RawDevelopInputs inputs;
    inputs.values[sliderExposure] = 0.5;
    inputs.values[sliderSharpenAmount] = 60;
    const std::int64_t sizes[] = {1024, 256, 0, 2048};
    auto levels = MGRawDevelopRenderer::developLevels(path, sizes, inputs, 1);
    ASSERT_EQ(levels.size(), 4u);
    ASSERT_TRUE(levels[0]);
    ASSERT_TRUE(levels[1]);
    EXPECT_FALSE(levels[2]);
    ASSERT_TRUE(levels[3]);
    // Orientation 6 of the file: portrait. Never enlarged past the sensor.
    EXPECT_EQ(levels[3]->width, 800);
    EXPECT_EQ(levels[3]->height, 1200);
    EXPECT_EQ(levels[0]->height, 1024);
    EXPECT_EQ(levels[0]->bitsPerComponent, 16);
    EXPECT_EQ(levels[1]->bitsPerComponent, 8);
    EXPECT_EQ(levels[1]->height, 256);
    EXPECT_EQ(levels[1]->rgba8.size(), static_cast<std::size_t>(levels[1]->width) * 256 * 4);

    MGDevelopRequest request = MGDevelopRequest::fromInputs(path, inputs, 1, 1023);
    auto thumb = MGRawDevelopRenderer::newDevelopedThumbnail(request);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->bitsPerComponent, 8);
    request.longEdge = 0;
    EXPECT_FALSE(MGRawDevelopRenderer::newDevelopedThumbnail(request));
    request.longEdge = 500;
    request.path = (dir_ / "missing.dng").string();
    EXPECT_FALSE(MGRawDevelopRenderer::newDevelopedThumbnail(request));
    EXPECT_TRUE(std::string(MGRawDevelopRenderer::MGDevelopCoreIdentification())
                    .starts_with("pellinworth portable core"));
}

}  // namespace
}  // namespace cameraraw
