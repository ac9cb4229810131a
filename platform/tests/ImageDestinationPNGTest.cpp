#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ImageDestinationPNG, WritesThePixelsExactlyWithTheirAlpha) {
    const fs::path folder = testing::makeScratchFolder("png-write");
    ImageThumbnail source{7, 5, {}};
    for (int i = 0; i < 7 * 5; ++i)
        source.rgba.insert(source.rgba.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i),
                                               std::uint8_t(i % 3 * 100), std::uint8_t(i * 5)});
    const fs::path path = folder / "pixels.png";
    std::ofstream(path) << "an older file";
    auto written = ImageDestination::writePNG(source, path);
    ASSERT_TRUE(written) << written.error().description();
    auto back = ImageSource::decode(path);
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(back->width, 7);
    EXPECT_EQ(back->height, 5);
    EXPECT_EQ(back->rgba, source.rgba);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ImageDestinationPNG, RefusesWithoutTouchingTheFile) {
    const fs::path folder = testing::makeScratchFolder("png-refuse");
    const fs::path path = folder / "kept.png";
    std::ofstream(path) << "kept";
    struct Case {
        const char* name;
        ImageThumbnail image;
        fs::path path;
    };
    const std::vector<Case> cases = {
        {"empty", ImageThumbnail{}, path},
        {"short buffer", ImageThumbnail{4, 4, std::vector<std::uint8_t>(4 * 4 * 4 - 1)}, path},
        {"missing folder", ImageThumbnail{1, 1, std::vector<std::uint8_t>(4)},
         folder / "absent" / "x.png"},
    };
    for (const auto& c : cases) {
        auto written = ImageDestination::writePNG(c.image, c.path);
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().kind, ImageWriteError::Kind::encodeFailed) << c.name;
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace platform
