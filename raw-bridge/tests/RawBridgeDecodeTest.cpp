// The whole decode through the C entry point, on DNG files written by the
// tests and on the camera sample Debian ships (when installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "raw-bridge/RawBridge.h"
#include "raw-bridge/tests/LibRawReference.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace rawbridge {
namespace {

namespace fs = std::filesystem;
using testing::DngRecipe;

constexpr const auto& xyzToSRGB = testing::xyzToLinearSRGB;

// Gives each test a directory named after the process, so test programs running side by side do
// not share files. Setting KEEP in the environment leaves the written files in place.
class RawBridgeDecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-rawbridge-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!getenv("KEEP")) fs::remove_all(dir_);
    }

    // Each CFA colour at a fixed level: raw = black + level * (white - black).
    std::string write(DngRecipe recipe, std::array<double, 3> level,
                      const char* name = "test.dng") {
        // The recipe is a copy, so the caller can change its own and write again.
        recipe.samples.resize(static_cast<std::size_t>(recipe.width * recipe.height));
        for (int y = 0; y < recipe.height; ++y) {
            for (int x = 0; x < recipe.width; ++x) {
                // The parities of row and column pick one of the four cells of the pattern: x = 3,
                // y = 2 gives cell 1.
                int c = recipe.cfa[(y & 1) * 2 + (x & 1)];
                // With black 512 and white 4095, level 0.2 gives 512 + 0.2 * 3583 = 1228.6, stored
                // as 1228. Levels above 1 are allowed; only the range of 16 bits limits them.
                double v = recipe.black + level[c] * (recipe.white - recipe.black);
                recipe.samples[y * recipe.width + x] =
                    static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
            }
        }
        auto path = dir_ / name;
        testing::writeFile(path, testing::makeDng(recipe));
        return path.string();
    }

    fs::path dir_;
};

// Owns a decoded picture and frees it at the end of its scope, also when an assertion leaves the
// test early. Pass it by reference, for a copy would free the same picture again. px checks
// neither null nor bounds, so test the pointer first.
struct Image {
    RawRgbImage* image;
    ~Image() { raw_image_free(image); }
    float px(int x, int y, int c) const { return image->pixels[(y * image->width + x) * 3 + c]; }
};

// A sensor whose own colours are linear sRGB under D65, so that the colour matrix should change
// nothing and the expected values follow from levels and balance alone. The gains are the
// reciprocals of the neutral: (0.5, 1, 0.25) gives (2, 1, 4).
DngRecipe srgbCamera() {
    DngRecipe recipe;
    recipe.black = 512;
    recipe.white = 4095;
    recipe.colorMatrix1 = xyzToSRGB;
    recipe.illuminant1 = 21;
    recipe.asShotNeutral = {0.5, 1.0, 0.25};
    return recipe;
}

TEST_F(RawBridgeDecodeTest, LevelsWhiteBalanceAndHeadroom) {
    // The balance (2, 1, 4) makes the three levels one grey.
    auto path = write(srgbCamera(), {0.1, 0.2, 0.05});
    // 0.1 * 2, 0.2 * 1 and 0.05 * 4 are all 0.2, the value expected in each channel at both sizes.
    for (int half : {1, 0}) {
        Image out{raw_decode_rgb(path.c_str(), half)};
        ASSERT_NE(out.image, nullptr) << half;
        EXPECT_EQ(out.image->channels, 3);
        EXPECT_EQ(out.image->width, half ? 32 : 64);
        EXPECT_EQ(out.image->height, half ? 24 : 48);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.px(5, 5, c), 0.2f, 0.002f) << half << " " << c;
        EXPECT_NEAR(out.image->capture.wb_r, 2.0f, 1e-3f);
        EXPECT_NEAR(out.image->capture.wb_b, 4.0f, 1e-3f);
        EXPECT_FLOAT_EQ(out.image->capture.wb_g, 1.0f);
    }
    // Samples above the white level stay above 1 (no clip at white).
    auto recipe = srgbCamera();
    recipe.asShotNeutral = {1, 1, 1};
    auto bright = write(recipe, {0.5, 0.5, 0.5}, "bright.dng");
    recipe.white = 2000;  // the samples now reach 1.3 x white
    // The factor undoes the lower white level, so this file holds the same samples as bright.dng,
    // 0.5 * 3583 = 1791.5 above black. Against the new range of 1488 that is 1.204, hence the
    // bound of 1.15 below.
    auto hot = write(recipe,
                     {0.5 * (4095 - 512) / (2000 - 512.0), 0.5 * (4095 - 512) / (2000 - 512.0),
                      0.5 * (4095 - 512) / (2000 - 512.0)},
                     "hot.dng");
    Image a{raw_decode_rgb(bright.c_str(), 1)}, b{raw_decode_rgb(hot.c_str(), 1)};
    ASSERT_NE(a.image, nullptr);
    ASSERT_NE(b.image, nullptr);
    EXPECT_NEAR(a.px(1, 1, 1), 0.5f, 0.002f);
    EXPECT_GT(b.px(1, 1, 1), 1.15f);
}

TEST_F(RawBridgeDecodeTest, AReuseScopeGivesTheSamePicturesAndSeesAChangedFile) {
    auto recipe = srgbCamera();
    recipe.asShotNeutral = {1, 1, 1};
    const auto path = write(recipe, {0.1, 0.2, 0.3});
    const auto other = write(recipe, {0.4, 0.4, 0.4}, "other.dng");
    // Decoded before the reuse scope opens, as the reference for the full decode inside it.
    const Image plain{raw_decode_rgb(path.c_str(), 0)};
    ASSERT_NE(plain.image, nullptr);
    const auto bytes = static_cast<std::size_t>(plain.image->width) * plain.image->height * 3;

    raw_reuse_begin();
    // The half size comes first, so the full decode that follows meets whatever the scope kept of
    // the same file; it must still match the reference bit for bit.
    const Image half{raw_decode_rgb(path.c_str(), 1)};
    const Image full{raw_decode_rgb(path.c_str(), 0)};
    ASSERT_NE(half.image, nullptr);
    ASSERT_NE(full.image, nullptr);
    ASSERT_EQ(full.image->width, plain.image->width);
    ASSERT_EQ(full.image->height, plain.image->height);
    EXPECT_EQ(std::memcmp(full.image->pixels, plain.image->pixels, bytes * sizeof(float)), 0);

    // Another file, and the same name over new contents, are read afresh.
    const Image halfAgain{raw_decode_rgb(path.c_str(), 1)};
    // Red tells the files apart: 0.4 here, 0.1 if the picture of the first file were handed out
    // again.
    const Image ofOther{raw_decode_rgb(other.c_str(), 0)};
    ASSERT_NE(ofOther.image, nullptr);
    EXPECT_NEAR(ofOther.px(5, 5, 0), 0.4f, 0.002f);
    const Image halfOnceMore{raw_decode_rgb(path.c_str(), 1)};
    // The rename puts a finished file under the old name in one step. A reuse that went by name
    // alone would still give red 0.1 instead of 0.3.
    fs::rename(write(recipe, {0.3, 0.2, 0.1}, "new.dng"), path);
    const Image changed{raw_decode_rgb(path.c_str(), 0)};
    raw_reuse_end();
    ASSERT_NE(changed.image, nullptr);
    EXPECT_NEAR(changed.px(5, 5, 0), 0.3f, 0.002f);
    EXPECT_NEAR(changed.px(5, 5, 2), 0.1f, 0.002f);
}

TEST_F(RawBridgeDecodeTest, AreaCropOrientationAndFacts) {
    auto recipe = srgbCamera();
    recipe.width = 72;
    recipe.height = 56;
    recipe.activeArea =
        std::array<std::uint32_t, 4>{4, 8, 52, 72};  // top, left, bottom, right: 64 x 48
    // The crop counts from the corner of the active area, so it starts at sensor column 8 + 4 = 12
    // and row 4 + 2 = 6.
    recipe.cropOrigin = std::array<std::uint32_t, 2>{4, 2};
    recipe.cropSize = std::array<std::uint32_t, 2>{40, 30};
    // Orientation 6 is a quarter turn, which swaps the sides of the picture.
    recipe.orientation = 6;
    recipe.iso = 400;
    // Number pairs are numerator and denominator: 28 / 10 is f/2.8, and 1 / 250 is 0.004 s.
    recipe.fNumber = std::array<std::uint32_t, 2>{28, 10};
    recipe.exposureTime = std::array<std::uint32_t, 2>{1, 250};
    recipe.focalLength = std::array<std::uint32_t, 2>{50, 1};
    auto path = write(recipe, {0.1, 0.2, 0.05});
    Image full{raw_decode_rgb(path.c_str(), 0)};
    ASSERT_NE(full.image, nullptr);
    EXPECT_EQ(full.image->width, 30);  // 40 x 30, turned
    EXPECT_EQ(full.image->height, 40);
    Image half{raw_decode_rgb(path.c_str(), 1)};
    ASSERT_NE(half.image, nullptr);
    EXPECT_EQ(half.image->width, 15);
    EXPECT_EQ(half.image->height, 20);
    const auto& facts = half.image->capture;
    // The facts still report the file's orientation although the pixels are already turned;
    // turning them by it would turn them twice.
    EXPECT_EQ(facts.orientation, 6u);
    EXPECT_FLOAT_EQ(facts.iso, 400);
    EXPECT_NEAR(facts.f_number, 2.8f, 1e-4f);
    EXPECT_NEAR(facts.exposure_time, 0.004f, 1e-6f);
    EXPECT_FLOAT_EQ(facts.focal_length, 50);
    EXPECT_STREQ(facts.make, "Quillmarsh");
    EXPECT_STREQ(facts.model, "Test Sensor");
}

// The denoised decode: the same grey at the same size with less noise; a
// file that is no camera RAW gives none.
TEST_F(RawBridgeDecodeTest, TheDenoisedDecodeKeepsTheLevelsAndLowersTheNoise) {
    DngRecipe recipe = srgbCamera();
    recipe.asShotNeutral = {1, 1, 1};
    recipe.width = 128;
    recipe.height = 96;
    recipe.samples.resize(128 * 96);
    // A fixed seed gives the same noise on each run.
    std::uint32_t seed = 7;
    for (auto& sample : recipe.samples) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits over 2^24 lie in [0, 1), so the noise lies within 0.02 either side of
        // the level 0.3.
        const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 0.04;
        sample = static_cast<std::uint16_t>(512 + (0.3 + noise) * (4095 - 512));
    }
    const auto path = dir_ / "noisy.dng";
    testing::writeFile(path, testing::makeDng(recipe));
    auto spread = [](const Image& out, double& mean) {
        double sum = 0, squares = 0;
        int n = 0;
        // Leaves out a border of 8 pixels, so that edge effects of the filters do not enter the
        // spread of the green channel.
        for (int y = 8; y < out.image->height - 8; ++y)
            for (int x = 8; x < out.image->width - 8; ++x, ++n) {
                sum += out.px(x, y, 1);
                squares += out.px(x, y, 1) * out.px(x, y, 1);
            }
        mean = sum / n;
        // Rounding can push the difference slightly below zero for an even picture, and the root
        // would then be NaN.
        return std::sqrt(std::max(squares / n - mean * mean, 0.0));
    };
    for (int half : {0, 1}) {
        Image plain{raw_decode_rgb(path.c_str(), half)};
        Image denoised{raw_decode_rgb_denoised(path.c_str(), half)};
        ASSERT_NE(plain.image, nullptr);
        ASSERT_NE(denoised.image, nullptr);
        EXPECT_EQ(denoised.image->width, plain.image->width);
        EXPECT_EQ(denoised.image->height, plain.image->height);
        double plainMean = 0, denoisedMean = 0;
        const double plainNoise = spread(plain, plainMean);
        const double denoisedNoise = spread(denoised, denoisedMean);
        // The decoder's own pipeline keeps the float path's levels.
        EXPECT_NEAR(denoisedMean, plainMean, 0.002) << half;
        EXPECT_LT(denoisedNoise, plainNoise * 0.9) << half;
    }
    auto jpeg = dir_ / "picture.jpg";
    testing::writeFile(jpeg, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    EXPECT_EQ(raw_decode_rgb_denoised(jpeg.c_str(), 1), nullptr);
}

TEST_F(RawBridgeDecodeTest, BadInputGivesNull) {
    EXPECT_EQ(raw_decode_rgb(nullptr, 1), nullptr);
    EXPECT_EQ(raw_decode_rgb("", 1), nullptr);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the path is not valid
    // text.
    EXPECT_EQ(raw_decode_rgb("/tmp/\xc3\x28", 1), nullptr);
    EXPECT_EQ(raw_probe(""), 0);
    raw_image_free(nullptr);

    auto good = testing::makeDng([] {
        DngRecipe s = srgbCamera();
        s.samples.assign(static_cast<std::size_t>(s.width * s.height), 1000);
        return s;
    }());
    auto cut = dir_ / "truncated.dng";
    // Keeps only the first third of a sound file.
    testing::writeFile(cut,
                       {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3)});
    RawRgbImage* truncated = raw_decode_rgb(cut.c_str(), 1);
    raw_image_free(truncated);  // null or a picture, never a crash
    auto garbage = dir_ / "garbage.cr2";
    testing::writeFile(garbage, std::vector<std::uint8_t>(5000, 0x5A));
    EXPECT_EQ(raw_decode_rgb(garbage.c_str(), 0), nullptr);
    EXPECT_EQ(raw_probe(garbage.c_str()), 0);
    auto header = dir_ / "huge.dng";
    DngRecipe huge = srgbCamera();
    huge.width = 15000;  // declares 150 MP with no data behind it
    huge.height = 10000;
    testing::writeFile(header, [&] {
        auto bytes = testing::makeDng(huge);
        return bytes;
    }());
    // The result is not checked: null is as good as a picture here, and the call passes if the
    // program goes on.
    raw_image_free(raw_decode_rgb(header.c_str(), 1));
}

TEST_F(RawBridgeDecodeTest, DebianCameraSample) {
    const char* sample = "/usr/share/doc/rawtran/IMG_5952.CR2";
    if (!fs::exists(sample)) GTEST_SKIP() << "rawtran-doc is not installed";
    EXPECT_EQ(raw_probe(sample), 1);
    Image half{raw_decode_rgb(sample, 1)};
    ASSERT_NE(half.image, nullptr);
    // The camera's visible area, 3504 x 2336 as in the file's Exif
    // dimensions: the maker's crop, 10 and 7 sensor pixels into LibRaw's.
    EXPECT_EQ(half.image->width, 3504 / 2);
    EXPECT_EQ(half.image->height, 2336 / 2);
    // Half-size pixels cover two sensor pixels, so the offsets become 5 and, with the fraction
    // dropped, 3.
    constexpr int intoX = 10 / 2, intoY = 7 / 2;
    EXPECT_STRNE(half.image->capture.make, "");
    EXPECT_GT(half.image->capture.iso, 0);
    double sum = 0;
    const std::size_t n = static_cast<std::size_t>(half.image->width) * half.image->height * 3;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(half.image->pixels[i]));
        ASSERT_GE(half.image->pixels[i], 0.0f);
        sum += half.image->pixels[i];
    }
    // The average must lie clearly above black, which a picture of zeros would not meet.
    EXPECT_GT(sum / static_cast<double>(n), 0.005);
    // The same picture from LibRaw's own half-size develop (camera balance,
    // sRGB, linear) over the same area: levels, balance and matrix agree
    // channel by channel.
    const auto theirs = testing::libRawDevelop(sample, false);
    ASSERT_NE(theirs, nullptr);
    // The compared window starts intoX and intoY into LibRaw's picture; if that were smaller, the
    // loops below would read past its samples.
    ASSERT_GE(theirs->width, half.image->width + intoX);
    ASSERT_GE(theirs->height, half.image->height + intoY);
    // Without the sRGB transfer libRawDevelop asks for 16 bits, so the byte buffer holds 16-bit
    // samples, and 65535 stands for 1.0.
    const auto* samples = reinterpret_cast<const std::uint16_t*>(theirs->data);
    for (int c = 0; c < 3; ++c) {
        double ours = 0, libraw = 0;
        for (int y = 0; y < half.image->height; ++y)
            for (int x = 0; x < half.image->width; ++x) {
                ours += half.image->pixels[(std::size_t(y) * half.image->width + x) * 3 + c];
                libraw +=
                    samples[(std::size_t(y + intoY) * theirs->width + x + intoX) * 3 + c] / 65535.0;
            }
        // Both sums cover the same number of pixels, so their ratio is that of the channel means,
        // which may differ by one percent.
        EXPECT_NEAR(ours / libraw, 1.0, 0.01) << "channel " << c;
    }
    std::uint64_t length = 0;
    std::uint8_t* preview = raw_extract_preview(sample, &length);
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(length, 100000u);
    raw_preview_free(preview);
}

// LibRaw aborts the process while it names this file (a Hasselblad model
// that overflows its name buffer); the bridge refuses it and lives on, and a
// sound file of that maker still decodes.
TEST_F(RawBridgeDecodeTest, AFileThatWouldEndTheDecoderIsRefusedAndTheProgramLivesOn) {
    // QM_SOURCE_DIR has to be defined by the build as the source tree's root.
    const auto overflow =
        fs::path(QM_SOURCE_DIR) / "raw-bridge/tests/data/hasselblad-model-overflow.tif";
    ASSERT_TRUE(fs::exists(overflow));
    EXPECT_EQ(raw_decode_rgb(overflow.c_str(), 1), nullptr);
    EXPECT_EQ(raw_probe(overflow.c_str()), 0);

    // Shows that the refusal does not rest on the maker's name alone.
    auto recipe = srgbCamera();
    recipe.make = "Hasselblad";
    recipe.model = "X1D";
    const auto sound = write(recipe, {0.1, 0.2, 0.05});
    Image out{raw_decode_rgb(sound.c_str(), 1)};
    ASSERT_NE(out.image, nullptr);
    EXPECT_EQ(out.image->width, 32);
    EXPECT_EQ(raw_probe(sound.c_str()), 1);
}

}  // namespace
}  // namespace rawbridge
