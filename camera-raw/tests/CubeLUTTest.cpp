#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "camera-raw/CubeLUT.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

class CubeLUTTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-cube-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        resetCubeLUTCacheForTesting();
    }
    void TearDown() override {
        fs::remove_all(dir_);
        resetCubeLUTCacheForTesting();
    }
    std::string write(const std::string& name, const std::string& text) {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    static std::string table(int n, const std::string& sizeLine, int extraLines = 0,
                             const char* eol = "\n") {
        std::string text =
            "TITLE \"any text\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n# comment\n" + sizeLine + eol;
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r)
                    text += std::to_string(r / double(n - 1)) + " " +
                            std::to_string(g / double(n - 1)) + " " +
                            std::to_string(b / double(n - 1)) + eol;
        for (int i = 0; i < extraLines; ++i) text += "0.5 0.5 0.5\n";
        return text;
    }
    fs::path dir_;
};

TEST_F(CubeLUTTest, ParsesOnlyWellFormedThreeDimensionalTables) {
    std::int32_t n = -1;
    auto atlas = MGParseCubeLUT(write("ok.cube", table(2, "LUT_3D_SIZE 2")), &n);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(atlas->width, 4);
    EXPECT_EQ(atlas->height, 2);
    const std::uint16_t* node = atlas->pixel(3, 0);  // r 1, g 0, b 1
    EXPECT_EQ(MGHalfToFloat(node[0]), 1.0f);
    EXPECT_EQ(MGHalfToFloat(node[1]), 0.0f);
    EXPECT_EQ(MGHalfToFloat(node[2]), 1.0f);

    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    std::string short8 = table(2, "LUT_3D_SIZE 2");
    short8.erase(short8.rfind("1.000000 1.000000 1.000000"));
    const Case cases[] = {
        {"tab after the keyword", table(2, "LUT_3D_SIZE\t2"), false},
        {"size 1", table(2, "LUT_3D_SIZE 1"), false},
        {"size 257", "LUT_3D_SIZE 257\n", false},
        {"1D table", "LUT_1D_SIZE 1024\n" + table(2, "LUT_3D_SIZE 2"), false},
        {"one line too many", table(2, "LUT_3D_SIZE 2", 1), true},
        {"one line too few", short8, false},
        {"Windows line ends", table(2, "LUT_3D_SIZE 2", 0, "\r\n"), true},
        {"garbage", std::string(3000, '\x07'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MGParseCubeLUT(write("case.cube", c.text), &n) != nullptr, c.loads) << c.name;
        if (!c.loads) {
            EXPECT_EQ(n, 0) << c.name;
        }
    }
    EXPECT_FALSE(MGParseCubeLUT((dir_ / "missing.cube").string(), &n));

    // Any lattice up to 256 points loads when its file fits in 64 MiB.
    std::string large = "LUT_3D_SIZE 130\n";
    for (int i = 0; i < 130 * 130 * 130; ++i) large += "0 0.5 1\n";
    atlas = MGParseCubeLUT(write("large.cube", large), &n);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(n, 130);
    EXPECT_EQ(atlas->width, 130 * 130);
    EXPECT_EQ(MGHalfToFloat(atlas->pixel(130 * 130 - 1, 129)[1]), 0.5f);
}

TEST_F(CubeLUTTest, DomainSniffLooksAtTheHeaderOnly) {
    EXPECT_EQ(
        MGCubeLUTDomain(write("a.cube", "# Input: ACEScct (AP1)\n" + table(2, "LUT_3D_SIZE 2"))),
        3);
    EXPECT_EQ(MGCubeLUTDomain(write("b.cube", "# Input: sRGB\n")), -1);
    EXPECT_EQ(MGCubeLUTDomain(write("c.cube", std::string(4100, '#') + "\n# Input: ACEScct\n")),
              -1);
    EXPECT_EQ(MGCubeLUTDomain((dir_ / "none.cube").string()), -1);
}

TEST_F(CubeLUTTest, CacheParsesOncePerModificationAndKeepsEveryEntry) {
    auto path = write("cached.cube", table(2, "LUT_3D_SIZE 2"));
    std::int32_t n = 0;
    const auto before = cubeLUTParseCount();
    auto first = MGLoadCubeLUT(path, &n);
    auto second = MGLoadCubeLUT(path, &n);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cubeLUTParseCount(), before + 1);
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    MGLoadCubeLUT(path, &n);
    EXPECT_EQ(cubeLUTParseCount(), before + 2);
    // A failed parse is remembered too.
    auto bad = write("bad.cube", "LUT_3D_SIZE 1\n");
    MGLoadCubeLUT(bad, &n);
    MGLoadCubeLUT(bad, &n);
    EXPECT_EQ(cubeLUTParseCount(), before + 3);

    // Loading other tables removes no entry.
    for (int i = 0; i < 4; ++i)
        MGLoadCubeLUT(write(std::to_string(i) + ".cube", table(33, "LUT_3D_SIZE 33")), &n);
    EXPECT_EQ(n, 33);
    const auto count = cubeLUTParseCount();
    EXPECT_EQ(MGLoadCubeLUT(path, &n), MGLoadCubeLUT(path, &n));
    MGLoadCubeLUT(bad, &n);
    EXPECT_EQ(cubeLUTParseCount(), count);
}

// Another version of the file within the same second, of the same size, is
// parsed again: an edit in place by its nanoseconds, a file renamed over it
// by its inode.
TEST_F(CubeLUTTest, EveryNewVersionOfAFileIsParsedAgain) {
    const auto setTime = [](const std::string& path, long nanoseconds) {
        const timespec times[2] = {{1'700'000'000, nanoseconds}, {1'700'000'000, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const auto red = [](const HalfImageRef& atlas) { return MGHalfToFloat(atlas->rgba[4]); };
    const std::string dark = table(2, "LUT_3D_SIZE 2");
    std::string light = dark;
    light.replace(light.find("1.000000 0.000000 0.000000"), 8, "0.500000");
    ASSERT_EQ(light.size(), dark.size());
    const auto path = write("version.cube", dark);
    setTime(path, 100);
    std::int32_t n = 0;
    EXPECT_FLOAT_EQ(red(MGLoadCubeLUT(path, &n)), 1.0f);

    write("version.cube", light);  // in place, same size
    setTime(path, 200);
    EXPECT_FLOAT_EQ(red(MGLoadCubeLUT(path, &n)), 0.5f);

    const auto replacement = write("replacement.cube", dark);
    setTime(replacement, 200);
    fs::rename(replacement, path);
    const auto before = cubeLUTParseCount();
    EXPECT_FLOAT_EQ(red(MGLoadCubeLUT(path, &n)), 1.0f);
    MGLoadCubeLUT(path, &n);
    EXPECT_EQ(cubeLUTParseCount(), before + 1);
}

}  // namespace
}  // namespace cameraraw
