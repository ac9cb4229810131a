#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camera-raw/MGProxyExporter.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

TEST(MGProxyExporterTest, PQCodesOfTheReferenceWhiteAndTheShoulder) {
    EXPECT_EQ(MGProxyExporter::pqCodes(1, 1, 1),
              (std::array<std::uint16_t, 3>{38055, 38055, 38055}));
    EXPECT_EQ(MGProxyExporter::pqCodes(0, -1, 0), (std::array<std::uint16_t, 3>{0, 0, 0}));
    // Far above the knee the shoulder reaches 1000 cd/m2 and no further.
    const auto bright = MGProxyExporter::pqCodes(100, 100, 100);
    EXPECT_NEAR(bright[0], 49271, 2);
    EXPECT_LE(MGProxyExporter::pqCodes(100, 0, 0)[0], bright[0]);
}

class MGProxyExporterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qm-proxy-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        rawbridge::testing::DngRecipe recipe;
        recipe.width = 400;
        recipe.height = 2000;
        recipe.white = 4095;
        recipe.samples.assign(400 * 2000, 1500);
        raw_ = (dir_ / "tall.dng").string();
        rawbridge::testing::writeFile(raw_, rawbridge::testing::makeDng(recipe));
        std::ofstream(dir_ / "old.heic") << "old";
    }
    void TearDown() override {
        MGProxyExporter::setHEICWriter({});
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string raw_;
};

TEST_F(MGProxyExporterFileTest, RefusesArgumentsWithoutTouchingTheDestination) {
    const std::string to = (dir_ / "old.heic").string();
    std::int64_t written = 7;
    for (std::int64_t edge : {0, -5}) {
        auto result = MGProxyExporter::exportNeutralProxy(raw_, to, edge, false, &written);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, 1);
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(fs::exists(to));
    }
    // Without a writer the pixels are made, the write fails and the
    // destination is removed.
    auto result = MGProxyExporter::exportNeutralProxy(raw_, to, 512, true, &written);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 4);
    EXPECT_EQ(result.error().description(), "Scrittura HEIC 10-bit PQ fallita");
    EXPECT_FALSE(fs::exists(to));
    auto missing =
        MGProxyExporter::exportNeutralProxy((dir_ / "none.dng").string(), to, 512, false, &written);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, 2);
}

TEST_F(MGProxyExporterFileTest, HandsTheWriterNeutralPixels) {
    std::vector<MGProxyPixels> seen;
    MGProxyExporter::setHEICWriter(
        [&](const std::string&, const MGProxyPixels& p) -> std::optional<std::string> {
            seen.push_back(p);
            return std::nullopt;
        });
    std::int64_t written = 0;
    ASSERT_TRUE(MGProxyExporter::exportNeutralProxy(raw_, (dir_ / "sdr.heic").string(), 1000, false,
                                                    &written));
    EXPECT_EQ(written, 1000);
    ASSERT_TRUE(MGProxyExporter::exportNeutralProxy(raw_, (dir_ / "hdr.heic").string(), 1000, true,
                                                    &written));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rgba8.size(), 200u * 1000 * 4);
    EXPECT_TRUE(seen[1].hdrPQ);
    ASSERT_EQ(seen[1].rgba16.size(), 200u * 1000 * 4);
    // A flat sensor: both 512-row bands give the same codes.
    EXPECT_EQ(seen[1].rgba16[(10 * 200 + 100) * 4], seen[1].rgba16[(900 * 200 + 100) * 4]);
    EXPECT_GT(seen[1].rgba16[(900 * 200 + 100) * 4], 0);
    EXPECT_EQ(seen[1].rgba16[3], 65535);
}

}  // namespace
}  // namespace cameraraw
