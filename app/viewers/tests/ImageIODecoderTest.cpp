#include <gtest/gtest.h>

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
