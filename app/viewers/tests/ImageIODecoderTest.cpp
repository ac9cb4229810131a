#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/viewers/ImageIODecoder.hpp"

namespace {

using quillmarsh::ImageIODecoder;

TEST(ImageIODecoderMark, PrintsEachChangeOnceAndOnlyWhenTheMarkChanges) {
    ImageIODecoder::shutdown();  // a known start, whatever ran before

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ImageIODecoder::markInitialized());
    EXPECT_FALSE(ImageIODecoder::markInitialized());
    EXPECT_TRUE(ImageIODecoder::isInitialized());
    EXPECT_TRUE(ImageIODecoder::shutdown());
    EXPECT_FALSE(ImageIODecoder::shutdown());
    EXPECT_FALSE(ImageIODecoder::isInitialized());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ ImageIODecoder: Initialized (libvips)\n"
              "🔌 ImageIODecoder: Shutdown\n");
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
    const char* sample = "/usr/share/doc/rawtran/IMG_5952.CR2";
    if (!std::filesystem::exists(sample)) GTEST_SKIP() << "rawtran-doc is not installed";
    auto thumbnail = ImageIODecoder::decodeRawThumbnail(sample, 256);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 256);
    EXPECT_EQ(thumbnail->rgba.size(),
              static_cast<std::size_t>(thumbnail->width) * thumbnail->height * 4);
    EXPECT_FALSE(ImageIODecoder::decodeRawThumbnail(sample, 0));
}

}  // namespace
