#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ImageSource.hpp"
#include "platform/JPEGFirstPass.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct Saved {
    int width = 1600, height = 1200;
    bool fullChroma = false;  // no chroma subsampling
    int restartInterval = 0;
};

// A picture with gradients and fine detail, saved as a JPEG.
void writePicture(const fs::path& path, bool grey, bool progressive, int orientation,
                  Saved saved = {}) {
    ASSERT_TRUE(prepareImageLibrary());
    VipsImage* xyz = nullptr;
    ASSERT_EQ(vips_xyz(&xyz, saved.width, saved.height, nullptr), 0);
    VipsImage *x = nullptr, *y = nullptr, *sum = nullptr, *ripple = nullptr, *rgb = nullptr;
    ASSERT_EQ(vips_extract_band(xyz, &x, 0, nullptr), 0);
    ASSERT_EQ(vips_extract_band(xyz, &y, 1, nullptr), 0);
    ASSERT_EQ(vips_add(x, y, &sum, nullptr), 0);
    ASSERT_EQ(vips_remainder_const1(sum, &ripple, 256, nullptr), 0);
    VipsImage *xs = nullptr, *ys = nullptr;
    ASSERT_EQ(vips_linear1(x, &xs, 255.0 / saved.width, 0, nullptr), 0);
    ASSERT_EQ(vips_linear1(y, &ys, 255.0 / saved.height, 0, nullptr), 0);
    VipsImage* bands[] = {xs, ys, ripple};
    ASSERT_EQ(vips_bandjoin(bands, &rgb, 3, nullptr), 0);
    VipsImage *picture = nullptr, *cast = nullptr;
    if (grey) {
        ASSERT_EQ(vips_colourspace(rgb, &picture, VIPS_INTERPRETATION_B_W, nullptr), 0);
    } else {
        ASSERT_EQ(vips_copy(rgb, &picture, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
                  0);
    }
    ASSERT_EQ(vips_cast_uchar(picture, &cast, nullptr), 0);
    if (orientation != 1) vips_image_set_int(cast, VIPS_META_ORIENTATION, orientation);
    EXPECT_EQ(
        vips_jpegsave(cast, path.c_str(), "Q", 90, "interlace", progressive, "subsample_mode",
                      saved.fullChroma ? VIPS_FOREIGN_SUBSAMPLE_OFF : VIPS_FOREIGN_SUBSAMPLE_AUTO,
                      "restart_interval", saved.restartInterval, nullptr),
        0);
    for (VipsImage* image : {xyz, x, y, sum, ripple, xs, ys, rgb, picture, cast})
        g_object_unref(image);
}

double meanDifference(const ImageThumbnail& a, const ImageThumbnail& b) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 255;
    double total = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) total += std::abs(a.rgba[i] - b.rgba[i]);
    return total / double(a.rgba.size());
}

class JPEGFirstPassTest : public ::testing::Test {
protected:
    void SetUp() override { folder = testing::makeScratchFolder("jpegfirstpass"); }
    fs::path folder;
};

// A small thumbnail of a progressive file, made from its first pass, is the
// thumbnail of the same picture saved as a baseline file: same size, turn and
// colours within a level or two.
TEST_F(JPEGFirstPassTest, ASmallThumbnailOfAProgressiveFileMatchesTheBaselineFiles) {
    struct Case {
        bool grey;
        int orientation;
        int size;  // 200: from the first pass; 400: an eighth is too small
    };
    for (const Case c : {Case{false, 1, 200}, Case{false, 6, 200}, Case{true, 1, 150},
                         Case{false, 1, 400}}) {
        SCOPED_TRACE(::testing::Message() << "grey " << c.grey << " orientation " << c.orientation
                                        << " size " << c.size);
        const fs::path progressive = folder / "progressive.jpg", baseline = folder / "baseline.jpg";
        writePicture(progressive, c.grey, true, c.orientation);
        writePicture(baseline, c.grey, false, c.orientation);
        EXPECT_TRUE(readJPEGFirstPass(progressive));
        EXPECT_FALSE(readJPEGFirstPass(baseline)) << "a baseline file has no passes";
        auto fromPass = ImageSource::thumbnail(progressive, c.size);
        auto reference = ImageSource::thumbnail(baseline, c.size);
        ASSERT_TRUE(fromPass && reference);
        EXPECT_EQ(fromPass->width, reference->width);
        EXPECT_EQ(fromPass->height, reference->height);
        EXPECT_EQ(std::max(fromPass->width, fromPass->height), c.size);
        EXPECT_EQ(fromPass->height > fromPass->width, c.orientation == 6);
        EXPECT_LT(meanDifference(*fromPass, *reference), 2.0);
    }
}

// The first pass holds the pixels the image library's eighth-size decode of
// the whole file gives, but for the low bit of each block's mean that later
// scans refine: colour and grey, chroma subsampled or not, sizes that are no
// multiple of a block, restart markers.
TEST_F(JPEGFirstPassTest, TheFirstPassIsTheLibrarysEighthSizeDecode) {
    struct Case {
        bool grey;
        Saved saved;
    };
    for (const Case c : {Case{false, {}}, Case{true, {}}, Case{false, {1001, 777, false, 0}},
                         Case{false, {1600, 1200, true, 0}}, Case{false, {1001, 777, false, 5}},
                         Case{true, {999, 601, false, 3}}}) {
        SCOPED_TRACE(::testing::Message() << "grey " << c.grey << " " << c.saved.width << "x"
                                          << c.saved.height << " full chroma " << c.saved.fullChroma
                                          << " restart " << c.saved.restartInterval);
        const fs::path path = folder / "progressive.jpg";
        writePicture(path, c.grey, true, 1, c.saved);
        const auto pass = readJPEGFirstPass(path);
        ASSERT_TRUE(pass);
        VipsImage* library = vips_image_new_from_file(path.c_str(), "shrink", 8, nullptr);
        ASSERT_TRUE(library);
        std::size_t size = 0;
        void* memory = vips_image_write_to_memory(library, &size);
        const int width = library->Xsize, height = library->Ysize, bands = library->Bands;
        g_object_unref(library);
        std::vector<std::uint8_t> expected(static_cast<std::uint8_t*>(memory),
                                           static_cast<std::uint8_t*>(memory) + size);
        g_free(memory);
        EXPECT_EQ(pass->width, (c.saved.width + 7) / 8);
        EXPECT_EQ(pass->height, (c.saved.height + 7) / 8);
        // The library's loader leaves out a last column or row of part of a block.
        ASSERT_TRUE(pass->width - width == 0 || pass->width - width == 1);
        ASSERT_TRUE(pass->height - height == 0 || pass->height - height == 1);
        ASSERT_EQ(pass->bands, bands);
        int largest = 0;
        double total = 0;
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * bands; ++i) {
                const int d = std::abs(int(pass->pixels[std::size_t(y * pass->width * bands + i)]) -
                                       int(expected[std::size_t(y * width * bands + i)]));
                largest = std::max(largest, d);
                total += d;
            }
        total /= double(width * height * bands);
        EXPECT_LE(largest, 3);
        EXPECT_LT(total, 0.6);
    }
}

// Only the first pass is read: a file cut after it still gives its picture.
TEST_F(JPEGFirstPassTest, AFileCutAfterItsFirstPassStillGivesItsPicture) {
    const fs::path whole = folder / "whole.jpg", cut = folder / "cut.jpg";
    writePicture(whole, false, true, 1);
    std::ifstream in(whole, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The second scan's start marker ends the first scan's data.
    std::size_t scans = 0, end = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++scans == 2) {
            end = i;
            break;
        }
    ASSERT_GT(end, 0u);
    ASSERT_LT(end, bytes.size() / 2) << "the first pass is a small part of the file";
    bytes.resize(end);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               std::streamsize(bytes.size()));

    const auto pass = readJPEGFirstPass(cut);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->width, 200);
    EXPECT_EQ(pass->height, 150);
    EXPECT_EQ(pass->bands, 3);
    const auto fromCut = ImageSource::thumbnail(cut, 200);
    const auto fromWhole = ImageSource::thumbnail(whole, 200);
    ASSERT_TRUE(fromCut && fromWhole);
    EXPECT_LT(meanDifference(*fromCut, *fromWhole), 0.5);

    // Cut inside the first pass, it is left to the whole decode.
    bytes.resize(end / 2);
    std::ofstream(cut, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_FALSE(readJPEGFirstPass(cut));
}

}  // namespace
}  // namespace platform
