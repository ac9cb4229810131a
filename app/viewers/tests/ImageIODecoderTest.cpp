/*
 * Exercises the static ImageIODecoder calls through their results and the lines they print to
 * standard output. The initialized mark outlives a single test, so the first test resets it before
 * counting messages. The thumbnail tests write their own pictures into scratch folders and then
 * decode them, while the raw test needs an installed camera sample for its second half. Failures
 * are expected as empty results, paired in two cases with a printed line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/viewers/ImageIODecoder.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "platform/testing/CameraSample.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

using quillmarsh::ImageIODecoder;

TEST(ImageIODecoderMark, PrintsEachChangeOnceAndOnlyWhenTheMarkChanges) {
    ImageIODecoder::shutdown();  // a known start, whatever ran before

    ::testing::internal::CaptureStdout();
    // The return value tells whether the mark changed, so the repeated call gives false and adds
    // no line to the captured text. The shutdown pair below works the same way.
    EXPECT_TRUE(ImageIODecoder::markInitialized());
    EXPECT_FALSE(ImageIODecoder::markInitialized());
    EXPECT_TRUE(ImageIODecoder::isInitialized());
    EXPECT_TRUE(ImageIODecoder::shutdown());
    EXPECT_FALSE(ImageIODecoder::shutdown());
    EXPECT_FALSE(ImageIODecoder::isInitialized());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ ImageIODecoder: Initialized (libvips)\n"
              "🔌 ImageIODecoder: Shutdown\n");

    // Every decoding call is a first use, an empty list of sizes too.
    ::testing::internal::CaptureStdout();
    // The missing file does not matter here: with no sizes requested the result is empty, yet the
    // mark must still be set and its line printed once more after the shutdown above.
    EXPECT_TRUE(ImageIODecoder::decodeThumbnails("/tmp/none.jpg", {}).empty());
    EXPECT_TRUE(ImageIODecoder::isInitialized());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ ImageIODecoder: Initialized (libvips)\n");
}

}  // namespace

namespace {

TEST(ImageIODecoderRawPath, CameraFilesDecodeThroughTheBridge) {
    EXPECT_TRUE(ImageIODecoder::isRawFile("/a/IMG_1.CR2"));
    EXPECT_TRUE(ImageIODecoder::isRawFile("x.dng"));
    EXPECT_FALSE(ImageIODecoder::isRawFile("x.jpg"));
    EXPECT_FALSE(ImageIODecoder::isRawFile("noextension"));
    EXPECT_FALSE(ImageIODecoder::decodeRawThumbnail("/tmp/none.jpg", 256));
    EXPECT_FALSE(ImageIODecoder::decodeRawThumbnail("/tmp/none.cr2", 256));
    const char* sample = platform::testing::cameraRawSample;
    // The skip returns from the test, so the checks above run on every machine and those below,
    // including the one for size 0, only where the sample exists.
    if (!std::filesystem::exists(sample)) GTEST_SKIP() << "rawtran-doc is not installed";
    auto thumbnail = ImageIODecoder::decodeRawThumbnail(sample, 256);
    ASSERT_TRUE(thumbnail);
    // The longer side must be exactly 256, whichever way the camera was held.
    EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 256);
    EXPECT_EQ(thumbnail->rgba.size(),
              static_cast<std::size_t>(thumbnail->width) * thumbnail->height * 4);
    EXPECT_FALSE(ImageIODecoder::decodeRawThumbnail(sample, 0));
}

}  // namespace

namespace {

TEST(ImageIODecoderThumbnails, UprightFittedPicturesAndTheLinesOfEachFailure) {
    const auto folder = platform::testing::makeScratchFolder("imageio");
    // Stored 300 x 200, top rows red; orientation 6 shows it 200 x 300, red on the right.
    platform::ImageThumbnail stored{300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 255)};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            // Only green and blue are cleared, so the band stays opaque red.
            auto* p = &stored.rgba[(static_cast<std::size_t>(y) * 300 + x) * 4];
            p[1] = p[2] = 0;
        }
    const auto turned = folder / "turned.jpg";
    ASSERT_TRUE(quillmarsh::testing::writeTestJPEG(stored, turned, 6));
    auto picture = ImageIODecoder::decodeThumbnail(turned, 150);
    ASSERT_TRUE(picture);
    // The limit applies to the upright picture: 200 x 300 fitted to 150 is halved to 100 x 150.
    EXPECT_EQ(picture->width, 100);
    EXPECT_EQ(picture->height, 150);
    const auto at = [&](int x, int y) { return &picture->rgba[(y * picture->width + x) * 4]; };
    // The 40 red rows become the rightmost 40 of 200 columns, which is x 80 to 99 after halving.
    // Column 95 lies well inside them and column 5 well outside; the loose thresholds leave room
    // for JPEG loss.
    EXPECT_GT(at(95, 75)[0], 200);
    EXPECT_LT(at(95, 75)[1], 80);
    EXPECT_GT(at(5, 75)[1], 200);

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // decoder opens it.
    std::ofstream(folder / "text.jpg") << "not a picture";
    std::ofstream(folder / "empty.tif");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ImageIODecoder::decodeThumbnail(folder / "missing.jpg", 100));
    EXPECT_FALSE(ImageIODecoder::decodeThumbnail(folder / "text.jpg", 100));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Searching for the line, not comparing the whole output, allows other lines to be printed
    // around it.
    EXPECT_NE(printed.find("❌ ImageIODecoder: Failed to memory-map file: missing.jpg"),
              std::string::npos);
    EXPECT_NE(printed.find("❌ ImageIODecoder: Failed to create image source: text.jpg"),
              std::string::npos);
    EXPECT_FALSE(ImageIODecoder::canDecode(folder / "empty.tif"));
    EXPECT_TRUE(ImageIODecoder::canDecode(turned));
}

TEST(ImageIODecoderThumbnails, SeveralSizesComeFromOneDecodeLargestFirst) {
    const auto folder = platform::testing::makeScratchFolder("imageio-sizes");
    platform::ImageThumbnail stored{2000, 1000, std::vector<std::uint8_t>(2000 * 1000 * 4, 128)};
    ASSERT_TRUE(quillmarsh::testing::writeTestJPEG(stored, folder / "wide.jpg"));
    // The sizes are unsorted and 256 appears twice, so three entries are expected. At 2:1, size
    // 512 gives 512 x 256 and size 256 gives 256 x 128.
    const auto sizes = ImageIODecoder::decodeThumbnails(folder / "wide.jpg", {256, 1024, 512, 256});
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes.at(1024).width, 1024);
    EXPECT_EQ(sizes.at(512).height, 256);
    EXPECT_EQ(sizes.at(256).height, 128);
    EXPECT_TRUE(ImageIODecoder::decodeThumbnails(folder / "wide.jpg", {}).empty());

    // Truncating, and enlarging when asked; no whole pixel gives nothing.
    const platform::ImageThumbnail small{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 9)};
    // Height 2 * 2 / 3 is 1.33, cut to 1.
    EXPECT_EQ(ImageIODecoder::downscale(small, 2)->height, 1);
    EXPECT_EQ(ImageIODecoder::downscale(small, 30)->width, 30);
    const platform::ImageThumbnail thin{1000, 1, std::vector<std::uint8_t>(1000 * 4, 9)};
    // Height 1 * 10 / 1000 truncates to 0, so there is no picture to return.
    EXPECT_FALSE(ImageIODecoder::downscale(thin, 10));
    EXPECT_FALSE(ImageIODecoder::downscale(small, 0));
}

}  // namespace
