// A written TIFF is the classic form every reader opens, complete, and never
// over another file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/TIFFFileWriter.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

std::vector<unsigned char> bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TIFFFileWriterTest, ASmallPictureIsAClassicTIFFWrittenOnce) {
    const auto folder = platform::testing::makeScratchFolder("tiff-writer");
    const auto path = folder / "small.tif";
    std::vector<std::uint16_t> rgba(51 * 37 * 4, 0x8000);
    ASSERT_TRUE(platform::writeTIFF16File(path, rgba, 51, 37, {}));
    const auto bytes = bytesOf(path);
    ASSERT_GE(bytes.size(), 4u);
    // "II" then 42: the classic header (the 64-bit form has 43).
    EXPECT_EQ(bytes[0], 'I');
    EXPECT_EQ(bytes[1], 'I');
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 42);
    EXPECT_FALSE(platform::writeTIFF16File(path, rgba, 51, 37, {})) << "never over a file";
    EXPECT_EQ(bytesOf(path), bytes);
}

}  // namespace
