#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/HEIFColourTransfer.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/testing/HEIFFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::vector<char> heifWriterFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same pixels through the encoding library's own RGB conversion, with
// the writer's encoder settings.
void heifWriterLibraryWrite(const fs::path& path, const std::vector<std::uint8_t>& pixels,
                            int width, int height, int bands) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 85);
    heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
    heif_encoder_set_parameter_string(encoder, "x265:pools", "2");
    heif_encoder_set_parameter_string(encoder, "x265:frame-threads", "1");
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(width, height, heif_colorspace_RGB,
                                bands == 4 ? heif_chroma_interleaved_RGBA
                                           : heif_chroma_interleaved_RGB,
                                &image)
                  .code,
              heif_error_Ok);
    ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code,
              heif_error_Ok);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const std::size_t row = std::size_t(width) * bands;
    for (int y = 0; y < height; ++y) std::memcpy(plane + y * stride, &pixels[y * row], row);
    ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code,
              heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// The writer converts RGB to YCbCr 4:2:0 itself; its files are byte for byte
// the ones the library writes converting the same pixels, so levels look
// exactly as before: odd widths and heights (the edge blocks), alpha, a
// single pixel, noise and saturated values.
TEST(HEIFFileWriterTest, OwnYCbCrConversionWritesTheLibrarysFile) {
    if (!canWriteHEIF(HEIFCodec::hevc)) GTEST_SKIP() << "no HEVC encoder";
    const fs::path folder = testing::makeScratchFolder("heifwriter");
    struct Case {
        int width, height, bands;
    };
    const Case cases[] = {{64, 48, 3}, {37, 23, 3}, {38, 21, 4}, {1, 1, 3}, {3, 2, 4}, {301, 200, 3}};
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.bands));
        std::vector<std::uint8_t> pixels(std::size_t(c.width) * c.height * c.bands);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Smooth areas with noise and saturated corners.
            const std::size_t x = (i / c.bands) % c.width;
            pixels[i] = rng() % 5 == 0 ? std::uint8_t(rng() % 2 ? 255 : 0)
                                       : std::uint8_t((x * 7 + rng() % 9) & 0xFF);
            if (c.bands == 4 && i % 4 == 3) pixels[i] = std::uint8_t(200 + rng() % 56);
        }
        const std::string tag = std::to_string(c.width) + "x" + std::to_string(c.height);
        const fs::path ours = folder / ("ours" + tag + ".heic"),
                       library = folder / ("library" + tag + ".heic");
        ASSERT_TRUE(writeHEIFFile(ours, HEIFCodec::hevc, pixels, c.width, c.height, c.bands, 85,
                                  std::nullopt, "ultrafast", 2));
        heifWriterLibraryWrite(library, pixels, c.width, c.height, c.bands);
        const auto a = heifWriterFileBytes(ours), b = heifWriterFileBytes(library);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << a.size() << " bytes against " << b.size();
    }
}

// Each 10-bit writer's file carries the signal description it promises;
// a deep picture is HDR only by its declared transfer, never by its depth.
TEST(HEIFColourTransferTest, TheDeclaredTransferReadsBackAndADeepSRGBPictureIsNoPQ) {
    const auto folder = testing::makeScratchFolder("heiftransfer");
    const std::vector<std::uint16_t> samples(std::size_t(16) * 16 * 4, 30000);
    ASSERT_TRUE(writeHEIFFilePQ10(folder / "pq.heic", samples, 16, 16, 85, "ultrafast"));
    ASSERT_TRUE(writeHEIFFileSRGB10(folder / "srgb.heic", samples, 16, 16, 4, 85, "ultrafast"));
    ASSERT_TRUE(writeHEIFFileSRGB10(folder / "srgb3.heic", samples, 16, 16, 3, 85, "ultrafast"));
    struct Expected {
        const char* name;
        int primaries, transfer;
    };
    for (const auto& [name, primaries, transfer] :
         {Expected{"pq.heic", heif_color_primaries_ITU_R_BT_2020_2_and_2100_0,
                   heif_transfer_characteristic_ITU_R_BT_2100_0_PQ},
          Expected{"srgb.heic", heif_color_primaries_ITU_R_BT_709_5,
                   heif_transfer_characteristic_IEC_61966_2_1},
          Expected{"srgb3.heic", heif_color_primaries_ITU_R_BT_709_5,
                   heif_transfer_characteristic_IEC_61966_2_1}}) {
        SCOPED_TRACE(name);
        const auto signal = testing::heifSignalOf(folder / name);
        EXPECT_EQ(signal.primaries, primaries);
        EXPECT_EQ(signal.transfer, transfer);
        EXPECT_EQ(signal.fullRange, 1);
        EXPECT_EQ(signal.lumaBits, 10);
    }
    for (const char* name : {"srgb.heic", "srgb3.heic"})
        EXPECT_EQ(heifColourTransfer(folder / name), ColourTransfer::other) << name;
    EXPECT_EQ(heifColourTransfer(folder / "pq.heic"), ColourTransfer::pq);
    std::ofstream(folder / "not.heic") << "no HEIF here";
    EXPECT_EQ(heifColourTransfer(folder / "not.heic"), std::nullopt);
    EXPECT_EQ(heifColourTransfer(folder / "missing.heic"), std::nullopt);
}

// Only an auxiliary image of the gain map's type is one: an alpha plane's
// is not.
TEST(HEIFColourTransferTest, AGainMapIsFoundByItsAuxiliaryType) {
    const auto folder = testing::makeScratchFolder("heifgainmap");
    const auto gainMap = folder / "gainmap.heic", alpha = folder / "alpha.heic";
    ASSERT_TRUE(testing::writeHEIFWithAuxiliary(gainMap, 32, 24,
                                                "urn:com:apple:photo:2020:aux:hdrgainmap"));
    ASSERT_TRUE(testing::writeHEIFWithAuxiliary(alpha, 32, 24, "urn:mpeg:hevc:2015:auxid:1"));
    EXPECT_TRUE(heifHasGainMap(gainMap));
    EXPECT_EQ(testing::heifSignalOf(gainMap).width, 32) << "the rewritten file still decodes";
    EXPECT_FALSE(heifHasGainMap(alpha));
    const std::vector<std::uint16_t> samples(std::size_t(16) * 16 * 4, 30000);
    ASSERT_TRUE(writeHEIFFilePQ10(folder / "pq.heic", samples, 16, 16, 85, "ultrafast"));
    EXPECT_FALSE(heifHasGainMap(folder / "pq.heic"));
    std::ofstream(folder / "not.heic") << "no HEIF here";
    EXPECT_FALSE(heifHasGainMap(folder / "not.heic"));
    EXPECT_FALSE(heifHasGainMap(folder / "missing.heic"));
}

}  // namespace
}  // namespace platform
