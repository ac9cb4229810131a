/*
 * Checks how ImageSource and ImageDestination handle pixels at the edges of their range: headers
 * that claim too much, huge pictures, broken files, exact scaling, HEIF round trips at 8 and 10
 * bits, and camera RAW previews. Inputs are written to a scratch folder or come from an installed
 * sample, then go through pixelSize, thumbnail, decode or scaled, and chosen samples are compared.
 * Pictures travel as ImageThumbnail, with 8-bit RGBA in rgba and, for a deep picture, the same
 * samples at 16 bits in rgba16.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/CameraSample.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/BlackPNG.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A valid PNG header claiming 60000 x 60000 RGB pixels, with a few bytes of
// image data: decoding it would ask for 10 GB.
const std::vector<std::uint8_t> bombPNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0xea, 0x60, 0x00, 0x00, 0xea, 0x60, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x0f, 0xb0, 0xe2, 0x15, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00, 0x0a, 0x00, 0x01, 0x7f, 0x80, 0x74, 0x5e,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Builds an 8-bit RGBA picture in memory: red grows from left to right, green from top to bottom,
// blue stays at 128. At 96 x 64 the pixel (48, 32) has red 48 * 255 / 95 = 128 and green 32 * 255
// / 63 = 129.
ImageThumbnail gradient(int width, int height, std::uint8_t alpha = 255) {
    ImageThumbnail image{width, height, {}};
    // The factors are widened before they are multiplied, so the byte count is not computed in
    // int.
    image.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p =
                &image.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // The last column gets exactly 255. The divisor is held at 1 or more, so a picture one
            // pixel wide does not divide by zero; the row below does the same for height.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
            p[2] = 128;
            p[3] = alpha;
        }
    return image;
}

class ImageLevelPixelsTest : public ::testing::Test {
protected:
    void SetUp() override { folder = testing::makeScratchFolder("imagelevels"); }
    fs::path folder;
};

TEST_F(ImageLevelPixelsTest, EveryDecodeRefusesAHeaderClaimingTooManyPixels) {
    const fs::path bomb = folder / "bomb.png";
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before pixelSize opens it.
    std::ofstream(bomb, std::ios::binary)
        .write(reinterpret_cast<const char*>(bombPNG.data()), std::streamsize(bombPNG.size()));
    auto size = ImageSource::pixelSize(bomb);
    // An ASSERT, not an EXPECT: error() may be read only when the result holds no value.
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().kind, ImageSourceError::Kind::tooManyPixels);
    EXPECT_NE(size.error().description().find("60000 x 60000"), std::string::npos);
    auto thumbnail = ImageSource::thumbnail(bomb, 256);
    ASSERT_FALSE(thumbnail);
    EXPECT_EQ(thumbnail.error().kind, ImageSourceError::Kind::tooManyPixels);
    auto whole = ImageSource::decode(bomb);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().kind, ImageSourceError::Kind::tooManyPixels);
}

// Pictures larger than a whole decode takes (20,000 x 20,000 here, 1.2 GB of
// samples): one whose rows stream through the shrink gives its thumbnail;
// one the decoder reads whole (interlaced) is refused, saying why.
class ImageLevelPixelsSlow : public ImageLevelPixelsTest {};

TEST_F(ImageLevelPixelsSlow, AHugePictureIsShrunkAsItsRowsStreamUnlessItIsDecodedWhole) {
    const fs::path streamed = folder / "huge.png";
    const fs::path interlaced = folder / "huge-interlaced.png";
    testing::writeBlackPNG(streamed, 20000, 20000);
    testing::writeBlackPNG(interlaced, 20000, 20000, true);
    // The premise of the test: 400,000,000 pixels must exceed the limit. If the limit is ever
    // raised past that, the test stops here instead of failing later on refusals that no longer
    // apply.
    ASSERT_GT(std::int64_t{20000} * 20000, ImageSource::maximumPixelCount);

    for (const fs::path& path : {streamed, interlaced}) {
        // Asking for the size still works above maximumPixelCount, for both files; the limit
        // applies to decoding the pixels.
        auto size = ImageSource::pixelSize(path);
        ASSERT_TRUE(size) << size.error().description();
        EXPECT_EQ(size->width, 20000);
    }
    // The same file is refused by decode() below. Its thumbnail works because the rows are shrunk
    // as they arrive, from 20000 to 2048 on a side.
    auto thumbnail = ImageSource::thumbnail(streamed, 2048);
    ASSERT_TRUE(thumbnail) << thumbnail.error().description();
    EXPECT_EQ(thumbnail->width, 2048);
    EXPECT_EQ(thumbnail->height, 2048);
    EXPECT_EQ(thumbnail->rgba[0], 0);
    EXPECT_EQ(thumbnail->rgba[3], 255);

    // Two ways to need all pixels at once: a thumbnail of the interlaced file, and a whole decode
    // of the streamable one. Both must give the same kind of error.
    for (const auto& refused :
         {ImageSource::thumbnail(interlaced, 2048), ImageSource::decode(streamed)}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ImageSourceError::Kind::tooManyPixels);
        EXPECT_NE(refused.error().description().find("20000 x 20000"), std::string::npos)
            << refused.error().description();
        // reason() is compared whole, and spells the size with a multiplication sign;
        // description() above uses a plain x.
        EXPECT_EQ(refused.error().reason(), "Too large: 20000 × 20000 pixels");
    }
}

TEST_F(ImageLevelPixelsTest, EmptyTruncatedAndGarbageFilesFailToDecode) {
    const fs::path good = folder / "good.jpg";
    testing::TestImage recipe;
    recipe.width = 64;
    recipe.height = 48;
    testing::writeTestImage(good, recipe);
    std::ifstream in(good, std::ios::binary);
    // The empty braces stand for a default-made iterator, which marks the end of the stream, so
    // the whole file is read.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    struct Case {
        const char* name;
        std::vector<char> content;
    };
    // No bytes at all, the start of a real JPEG cut before its picture data, and 300 equal bytes
    // under a HEIC name. The first 20 bytes come from the file written above, so it has to be read
    // before this table is built.
    const Case cases[] = {
        {"empty.jpg", {}},
        {"header-only.jpg", std::vector<char>(bytes.begin(), bytes.begin() + 20)},
        {"garbage.heic", std::vector<char>(300, 'x')},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / c.name;
        std::ofstream(path, std::ios::binary)
            .write(c.content.data(), std::streamsize(c.content.size()));
        // Both entry points are tried, since a thumbnail may take another path through the decoder
        // than a whole decode.
        EXPECT_FALSE(ImageSource::thumbnail(path, 256)) << c.name;
        EXPECT_FALSE(ImageSource::decode(path)) << c.name;
    }
}

TEST_F(ImageLevelPixelsTest, ScalingKeepsTheExactTargetAndTheAlpha) {
    const ImageThumbnail source = gradient(150, 100, 200);
    struct Case {
        int width, height;
    };
    // Two sizes that keep the 3:2 shape, one pixel, which does not, and one twice as large.
    // scaled() must hit the given width and height in all of them, so it neither fits to the shape
    // nor declines to enlarge.
    for (Case c : {Case{102, 68}, Case{51, 34}, Case{1, 1}, Case{300, 200}}) {
        auto scaled = ImageSource::scaled(source, c.width, c.height);
        ASSERT_TRUE(scaled) << scaled.error().description();
        EXPECT_EQ(scaled->width, c.width);
        EXPECT_EQ(scaled->height, c.height);
        // Rows are packed without padding: 102 x 68 gives 102 * 68 * 4 = 27744 bytes.
        EXPECT_EQ(scaled->rgba.size(), std::size_t(c.width) * std::size_t(c.height) * 4);
        // The source has alpha 200 throughout, so one pixel is enough; the margin of 1 allows for
        // rounding.
        EXPECT_NEAR(scaled->rgba[3], 200, 1);
    }
    // A target without width is an error, and so is a source whose buffer does not match its size:
    // 10 x 10 would need 400 bytes and has none.
    EXPECT_FALSE(ImageSource::scaled(source, 0, 10));
    EXPECT_FALSE(ImageSource::scaled(ImageThumbnail{10, 10, {}}, 5, 5));
}

TEST_F(ImageLevelPixelsTest, HEIFFilesReadBackCloseToTheirPixels) {
    // The larger image is encoded on several threads.
    for (int width : {96, 1200})
        for (std::uint8_t alpha : {std::uint8_t(255), std::uint8_t(255 / 2)}) {
            const int height = width * 2 / 3;
            const ImageThumbnail source = gradient(width, height, alpha);
            // The name carries both alpha and width, as in opaque96.heic, so the four rounds do
            // not overwrite each other's files.
            const fs::path path = folder / ((alpha == 255 ? "opaque" : "translucent") +
                                            std::to_string(width) + ".heic");
            auto written = ImageDestination::writeHEIF(source, path, 0.85);
            ASSERT_TRUE(written) << written.error().description();
            auto back = ImageSource::decode(path);
            ASSERT_TRUE(back) << back.error().description();
            ASSERT_EQ(back->width, width);
            ASSERT_EQ(back->height, height);
            // Offset of the centre pixel's red sample. For 96 x 64 it is (32 * 96 + 48) * 4 =
            // 12480. HEIF at this quality is lossy, so the channels are compared within 12.
            const std::size_t middle = (std::size_t(height / 2) * width + width / 2) * 4;
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(back->rgba[middle + channel], source.rgba[middle + channel], 12)
                    << "channel " << channel << " at width " << width;
        }
    // A picture of no size is refused by the writer.
    EXPECT_FALSE(ImageDestination::writeHEIF(ImageThumbnail{}, folder / "none.heic", 0.85));
}

TEST_F(ImageLevelPixelsTest, DeepFilesDecodeAtTheirDepthOnlyWhenAsked) {
    const fs::path tiff = folder / "ramp16.tif";
    const fs::path png = folder / "ramp16.png";
    const fs::path heic = folder / "ramp10.heic";
    testing::writeDeepGradient(tiff, 1200, 4);
    testing::writeDeepGradient(png, 1200, 4);
    testing::writeDeepGradient(heic, 1200, 4);
    for (const fs::path& path : {tiff, png, heic}) {
        SCOPED_TRACE(path.filename().string());
        for (bool thumbnail : {true, false}) {
            auto deep = thumbnail ? ImageSource::thumbnail(path, 1200, SampleDepth::source)
                                  : ImageSource::decode(path, SampleDepth::source);
            ASSERT_TRUE(deep) << deep.error().description();
            ASSERT_TRUE(deep->isDeep());
            // One 16-bit sample stands beside each 8-bit one, so the same index reaches both
            // buffers.
            ASSERT_EQ(deep->rgba16.size(), deep->rgba.size());
            EXPECT_GT(testing::distinctAlongRow(*deep, 1), 700u);  // 8 bits: at most 256
            // Halfway along row 1 the ramp is near half of 65535. The margin of 600 covers the
            // lossy HEIC as well as the two exact formats.
            EXPECT_NEAR(deep->rgba16[(1 * 1200 + 600) * 4], 32768, 600);
            EXPECT_EQ(deep->rgba16[3], 65535);
            // The 8-bit pixels are the rounding of the deep ones.
            const std::size_t i = (1 * 1200 + 700) * 4;
            // Adding 32767, half the divisor, rounds to nearest. For 32768 it gives (8355840 +
            // 32767) / 65535 = 128, where plain division would give 127.
            EXPECT_EQ(deep->rgba[i], (deep->rgba16[i] * 255 + 32767) / 65535);

            // The same calls without a depth argument give 8 bits, even for a deep file.
            auto shallow =
                thumbnail ? ImageSource::thumbnail(path, 1200) : ImageSource::decode(path);
            ASSERT_TRUE(shallow);
            EXPECT_FALSE(shallow->isDeep());
            EXPECT_LE(testing::distinctAlongRow(*shallow, 1), 256u);
        }
        // Scaling keeps the depth.
        auto deep = ImageSource::decode(path, SampleDepth::source);
        ASSERT_TRUE(deep);
        // Both edges shrink, 1200 x 4 to 1000 x 3, so the row below is made of new samples and
        // still has to hold far more values than 8 bits could.
        auto scaled = ImageSource::scaled(*deep, 1000, 3);
        ASSERT_TRUE(scaled);
        ASSERT_TRUE(scaled->isDeep());
        EXPECT_GT(testing::distinctAlongRow(*scaled, 1), 600u);
        EXPECT_NEAR(scaled->rgba16[(1 * 1000 + 500) * 4], 32768, 600);
    }
    const fs::path jpeg = folder / "plain.jpg";
    testing::writeTestImage(jpeg);
    // Asking for the source's depth does not make an 8-bit JPEG deep.
    auto plain = ImageSource::thumbnail(jpeg, 64, SampleDepth::source);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isDeep());
}

TEST_F(ImageLevelPixelsTest, DeepPixelsWriteAsTenBitHEIFAndReadBackDeep) {
    const fs::path tiff = folder / "ramp16.tif";
    testing::writeDeepGradient(tiff, 1024, 16);
    auto source = ImageSource::decode(tiff, SampleDepth::source);
    ASSERT_TRUE(source);
    for (std::uint16_t alpha : {std::uint16_t(65535), std::uint16_t(40000)}) {
        ImageThumbnail image = *source;
        // Alpha is the fourth sample of a pixel, hence the start at 3 and the step of 4. The
        // colours keep their values.
        for (std::size_t i = 3; i < image.rgba16.size(); i += 4) image.rgba16[i] = alpha;
        // Comes after the alpha is changed in rgba16, so that the 8-bit pixels can follow the deep
        // ones before the picture is written.
        image.roundDeepPixels();
        const fs::path path = folder / (alpha == 65535 ? "opaque10.heic" : "translucent10.heic");
        auto written = ImageDestination::writeHEIF10(image, path, 0.85);
        ASSERT_TRUE(written) << written.error().description();
        EXPECT_EQ(testing::heifBitDepth(path), 10);
        auto back = ImageSource::decode(path, SampleDepth::source);
        ASSERT_TRUE(back) << back.error().description();
        ASSERT_TRUE(back->isDeep());
        // An 8-bit file could give 256 values at most, so more than 600 shows that the extra bits
        // survived the round trip.
        EXPECT_GT(testing::distinctAlongRow(*back, 8), 600u);
        const std::size_t middle = (8 * 1024 + 512) * 4;
        EXPECT_NEAR(back->rgba16[middle], image.rgba16[middle], 1200);
        // One step of 10 bits is about 64 on the 16-bit scale (65535 / 1023), so 300 allows
        // between four and five steps. The colour above gets a wider margin.
        EXPECT_NEAR(back->rgba16[middle + 3], alpha, 300);
        // Readers that want 8 bits still get them.
        auto eight = ImageSource::decode(path);
        ASSERT_TRUE(eight);
        EXPECT_FALSE(eight->isDeep());
        EXPECT_NEAR(eight->rgba[middle], 128, 6);
    }
    // An 8-bit picture has no deep pixels to write; the 8-bit writer stays 8-bit.
    const ImageThumbnail flat = gradient(64, 64);
    // gradient() fills no 16-bit samples, so the 10-bit writer has to fail rather than widen the
    // 8-bit ones.
    auto refused = ImageDestination::writeHEIF10(flat, folder / "flat10.heic", 0.85);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ImageWriteError::Kind::encodeFailed);
    ASSERT_TRUE(ImageDestination::writeHEIF(flat, folder / "flat8.heic", 0.85));
    EXPECT_EQ(testing::heifBitDepth(folder / "flat8.heic"), 8);
}

TEST(HEIFEncoderThreadsTest, LargerImagesGetMoreThreadsWithinTheCores) {
    // One row of the table: the inputs of heifEncoderThreads, then the count it must return.
    struct Case {
        std::int64_t pixels;
        int cores, inFlight, threads;
    };
    // Small pictures get one thread and the largest ones stop at 8, even with 64 cores. Work in
    // flight takes cores away: 15 cores with 10 in flight leave 5. The result stays at 1 when
    // nothing is left (15 - 40), when the core count is 0 and when there are no pixels.
    for (Case c :
         {Case{256 * 170, 15, 0, 1}, Case{1024 * 683, 15, 0, 2}, Case{2048 * 1365, 15, 0, 8},
          Case{6000 * 4000, 64, 0, 8}, Case{2048 * 1365, 15, 10, 5}, Case{2048 * 1365, 15, 15, 1},
          Case{2048 * 1365, 15, 40, 1}, Case{2048 * 1365, 0, 0, 1}, Case{0, 15, 0, 1}})
        EXPECT_EQ(ImageDestination::heifEncoderThreads(c.pixels, c.cores, c.inFlight), c.threads)
            << c.pixels << " px, " << c.cores << " cores, " << c.inFlight << " in flight";
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The camera RAW sample that Debian ships (scripts/deps installs it).
TEST(ImageLevelPixelsRaw, ACameraRawFileIsShownByItsLargestEmbeddedPreview) {
    const std::filesystem::path sample = platform::testing::cameraRawSample;
    // The sample comes from a system package, so a machine without it skips the test instead of
    // failing it.
    if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no RAW sample installed";
    auto large = ImageSource::thumbnail(sample, 2048);
    ASSERT_TRUE(large) << large.error().description();
    // The request was for 2048, so 1728 is the longer edge of the preview itself.
    EXPECT_EQ(std::max(large->width, large->height), 1728);  // never enlarged
    auto small = ImageSource::thumbnail(sample, 256);
    ASSERT_TRUE(small) << small.error().description();
    EXPECT_EQ(std::max(small->width, small->height), 256);
    // A camera file's extension over 1000 equal letters: the name alone must not make it readable.
    const std::filesystem::path fake = testing::makeScratchFolder("raw") / "noise.cr2";
    std::ofstream(fake) << std::string(1000, 'r');
    EXPECT_FALSE(ImageSource::thumbnail(fake, 256));
}

}  // namespace
}  // namespace platform
