/*
 * Checks the steps around developing a RAW photo: turning the user's rotation into an EXIF
 * orientation, wrapping developed pixels in a bitmap, and reducing that bitmap to the smaller
 * levels. Those tests build their input in memory. The last two run the engine itself on a scratch
 * copy of an installed camera sample and are skipped when it is absent. One looks at the sizes and
 * at a broken file, the other compares the brightness with LibRaw's develop of the same photo.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/cache/RawDevelopEngine.hpp"
#include "platform/FileSystem.hpp"
#include "platform/testing/CameraSample.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "raw-bridge/tests/LibRawReference.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::bitmapOfDeveloped;
using quillmarsh::developOrientation;
using quillmarsh::XMPOrientation;

TEST(RawDevelopEngine, UserRotationsBecomeTheRenderersOrientation) {
    struct Case {
        bool mirrored;
        int turns;
        int exif;
    };
    // EXIF's eight orientations, each reached once: the mirror comes first, then clockwise quarter
    // turns. Unmirrored, one turn is 6 and three are 8; mirrored, they are 7 and 5, so turning
    // before mirroring would exchange those two.
    const Case cases[] = {{false, 0, 1}, {false, 1, 6}, {false, 2, 3}, {false, 3, 8},
                          {true, 0, 2},  {true, 1, 7},  {true, 2, 4},  {true, 3, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(developOrientation(XMPOrientation(c.mirrored, c.turns)), c.exif)
            << c.mirrored << " " << c.turns;
}

TEST(RawDevelopEngine, DevelopedPicturesBecomeOpaqueBitmapsThatKeepTheirDepth) {
    cameraraw::MGDevelopedImage deep;
    deep.width = 2;
    deep.height = 1;
    deep.bitsPerComponent = 16;
    // These values tell a division by 257 from a shift by 8 bits: 65280 / 257 gives 254, while
    // 65280 >> 8 would give 255. The fourth value of each pixel, 0 and 7 here, is replaced by full
    // opacity at both depths.
    deep.rgba16 = {0, 65535, 32896, 0, 257, 128, 65280, 7};
    const auto bitmap = bitmapOfDeveloped(deep);
    ASSERT_FALSE(bitmap.isEmpty());
    EXPECT_EQ(*bitmap.pixels, (std::vector<std::uint8_t>{0, 255, 128, 255, 1, 0, 254, 255}));
    ASSERT_TRUE(bitmap.deepPixels);
    EXPECT_EQ(*bitmap.deepPixels,
              (std::vector<std::uint16_t>{0, 65535, 32896, 65535, 257, 128, 65280, 65535}));

    cameraraw::MGDevelopedImage plain;
    plain.width = 1;
    plain.height = 1;
    plain.rgba8 = {10, 20, 30, 0};
    EXPECT_EQ(*bitmapOfDeveloped(plain).pixels, (std::vector<std::uint8_t>{10, 20, 30, 255}));
    EXPECT_FALSE(bitmapOfDeveloped(plain).deepPixels);

    // Three bytes remain where 1 × 1 × 4 needs four, and the answer is an empty bitmap.
    plain.rgba8.pop_back();  // a buffer shorter than its size
    EXPECT_TRUE(bitmapOfDeveloped(plain).isEmpty());
}

TEST(RawDevelopEngine, SmallerLevelsAreReducedInTurnKeepingTheAspectTruncated) {
    struct Case {
        int width, height;
        std::vector<std::int64_t> edges;
        std::vector<std::pair<int, int>> sizes;  // per edge, descending
    };
    // The longer side takes the edge and the other is cut, not rounded: 2000 × 1024 / 3000 =
    // 682.67 gives 682. Nothing is enlarged, so 500 × 500 asked for 512 keeps its size but is
    // still filed under the key 512.
    const Case cases[] = {
        {3000, 2000, {3000, 1024, 256}, {{3000, 2000}, {1024, 682}, {256, 170}}},
        {2000, 3000, {3000, 1024}, {{2000, 3000}, {682, 1024}}},
        {500, 500, {512, 256}, {{500, 500}, {256, 256}}},
    };
    for (const auto& c : cases) {
        const quillmarsh::BitmapImage largest{
            c.width, c.height,
            std::make_shared<std::vector<std::uint8_t>>(std::size_t(c.width) * c.height * 4, 90)};
        const auto levels = quillmarsh::reducedLevels(largest, c.edges);
        ASSERT_EQ(levels.size(), c.edges.size()) << c.width << "x" << c.height;
        for (std::size_t i = 0; i < c.edges.size(); ++i) {
            const auto& level = levels.at(int(c.edges[i]));
            EXPECT_EQ(std::pair(level.width, level.height), c.sizes[i]) << c.edges[i];
        }
    }
    // A side that truncates to nothing cannot be drawn: that size is left out.
    const quillmarsh::BitmapImage strip{
        3000, 2, std::make_shared<std::vector<std::uint8_t>>(std::size_t(3000) * 2 * 4, 90)};
    // 2 × 256 / 3000 is about 0.17, a height of 0, so a caller can't count on finding every edge
    // it asked for in the map.
    const auto thin = quillmarsh::reducedLevels(strip, {3000, 256});
    EXPECT_TRUE(thin.contains(3000));
    EXPECT_FALSE(thin.contains(256));
    // The largest stays as developed; the reductions are drawn at 8 bits.
    const int width = 2048, rows = 16;
    std::vector<std::uint16_t> ramp(std::size_t(width) * rows * 4);
    // A grey ramp from 0 in the first column to 65535 in the last (2047 × 65535 / 2047), the same
    // in each row; every fourth value is the alpha.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = i % 4 == 3 ? 65535 : std::uint16_t((i / 4) % width * 65535 / (width - 1));
    std::vector<std::uint8_t> eight(ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i) eight[i] = std::uint8_t(ramp[i] >> 8);
    const quillmarsh::BitmapImage deep{width, rows, std::make_shared<std::vector<std::uint8_t>>(eight),
                                       std::make_shared<std::vector<std::uint16_t>>(ramp)};
    const auto levels = quillmarsh::reducedLevels(deep, {2048, 1024, 256});
    EXPECT_TRUE(levels.at(2048).deepPixels);
    for (int edge : {1024, 256}) {
        const auto& level = levels.at(edge);
        EXPECT_FALSE(level.deepPixels) << edge;
        ASSERT_EQ(level.pixels->size(), std::size_t(level.width) * level.height * 4) << edge;
        // The ramp's ends come through, rounded to 8 bits.
        EXPECT_LE((*level.pixels)[0], 1) << edge;
        // Red of the first row's last pixel. The tolerance of 1 leaves room for the neighbouring
        // columns that a reduction mixes into the ends.
        EXPECT_GE((*level.pixels)[std::size_t(level.width - 1) * 4], 254) << edge;
    }
}

const fs::path cameraSample = platform::testing::cameraRawSample;

// A copy of the camera sample in a new scratch folder (the cache writes
// beside it); empty when the sample is not installed.
fs::path copiedCameraSample(const char* scratchName) {
    if (!fs::exists(cameraSample)) return {};
    const fs::path photo = platform::testing::makeScratchFolder(scratchName) / "IMG_5952.CR2";
    fs::copy_file(cameraSample, photo);
    return photo;
}

TEST(RawDevelopEngine, TheCameraSampleIsDevelopedOnceIntoEverySizeAsked) {
    const fs::path photo = copiedCameraSample("raw-develop");
    if (photo.empty()) GTEST_SKIP() << "rawtran-doc is not installed";
    const fs::path scratch = photo.parent_path();
    const auto engine = quillmarsh::rawDevelopEngine();
    auto levels = engine(platform::URL::fileURL(photo.string()), {256, 512}, {});
    ASSERT_TRUE(levels) << levels.error();
    ASSERT_EQ(levels->size(), 2u);
    for (const auto& [size, bitmap] : *levels) {
        ASSERT_FALSE(bitmap.isEmpty()) << size;
        EXPECT_EQ(std::max(bitmap.width, bitmap.height), size);
    }
    const auto& small = levels->at(256);
    const auto& large = levels->at(512);
    // The ratios can't match exactly, as sides are whole pixels: near 256 × 170, one pixel of
    // height moves the ratio by about 0.009, within the 0.02 allowed.
    EXPECT_NEAR(double(small.width) / small.height, double(large.width) / large.height, 0.02);

    const fs::path garbage = scratch / "broken.cr2";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(garbage, std::string(4096, 'x')));
    EXPECT_FALSE(engine(platform::URL::fileURL(garbage.string()), {256}, {}));
}

// Mean Rec. 709 luma of encoded 8-bit pixels of `stride` bytes, 0 to 255.
double meanLuma(const std::uint8_t* pixels, std::size_t count, std::size_t stride) {
    // Weighs the first three bytes of a pixel, then steps by `stride`, so RGBA (4) and RGB (3)
    // buffers give comparable means and alpha has no part.
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i, pixels += stride)
        sum += 0.2126 * pixels[0] + 0.7152 * pixels[1] + 0.0722 * pixels[2];
    return count ? sum / double(count) : 0;
}

TEST(RawDevelopEngine, AnUneditedCameraFileIsAsBrightAsLibRawsDevelopOfItsSensorLevels) {
    const fs::path photo = copiedCameraSample("raw-develop-level");
    if (photo.empty()) GTEST_SKIP() << "rawtran-doc is not installed";
    auto levels = quillmarsh::rawDevelopEngine()(platform::URL::fileURL(photo.string()), {512}, {});
    ASSERT_TRUE(levels) << levels.error();
    const auto& level = levels->at(512);
    const double ours = meanLuma(level.pixels->data(), std::size_t(level.width) * level.height, 4);

    // An unedited develop is the sensor's levels through the sRGB transfer:
    // no brightening and no tone curve (the camera's own JPEG, with its
    // curve, is about a stop brighter). The anchor: LibRaw's develop of the
    // same file with the camera's balance, sRGB primaries and transfer.
    const auto theirs = rawbridge::testing::libRawDevelop(cameraSample.c_str(), true);
    ASSERT_NE(theirs, nullptr);
    const double libraw = meanLuma(theirs->data, std::size_t(theirs->width) * theirs->height, 3);
    // Means are compared rather than pixels, so the two develops may differ in size.
    EXPECT_NEAR(ours, libraw, 3.0) << "LibRaw " << libraw;
}

}  // namespace
