#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camera-raw/MGProxyExporter.hpp"
#include "platform/FileSystem.hpp"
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
    // A source path with no UTF-8 form is refused like a long edge below 1.
    const std::string notUTF8 = (dir_ / "t\xff\xfe.dng").string();
    fs::copy_file(raw_, notUTF8);
    for (const auto& [from, edge] :
         {std::pair{raw_, std::int64_t{0}}, std::pair{raw_, std::int64_t{-5}},
          std::pair{notUTF8, std::int64_t{512}}}) {
        auto result = MGProxyExporter::exportNeutralProxy(from, to, edge, false, &written);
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

// A writer's failure removes the destination; the 10-bit writer's reason
// reaches the console.
TEST_F(MGProxyExporterFileTest, AFailedWriteIsReportedAndLeavesNoFile) {
    MGProxyExporter::setHEICWriter(
        [](const std::string&, const MGProxyPixels&) -> std::optional<std::string> {
            return "disk full";
        });
    const std::string to = (dir_ / "old.heic").string();
    for (const bool hdr : {true, false}) {
        std::ofstream(to) << "old";
        std::int64_t written = 7;
        ::testing::internal::CaptureStderr();
        auto result = MGProxyExporter::exportNeutralProxy(raw_, to, 256, hdr, &written);
        const std::string console = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, 4);
        EXPECT_EQ(result.error().description(),
                  hdr ? "Scrittura HEIC 10-bit PQ fallita" : "Scrittura HEIC (SDR) fallita");
        EXPECT_EQ(console, hdr ? "[MGWriteHEIC10PQ] writeHEIF10 failed: disk full\n" : "");
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(fs::exists(to));
    }
}

// What a written HEIC holds: size, bits, its nclx tags and the centre pixel
// (8-bit values or 10-bit codes).
struct ReadBack {
    int width = 0, height = 0, bits = 0;
    int primaries = 0, transfer = 0;
    std::array<int, 3> centre{};
};
std::optional<ReadBack> readBack(const fs::path& path) {
    heif_context* context = heif_context_alloc();
    std::optional<ReadBack> out;
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        ReadBack r;
        r.width = heif_image_handle_get_width(handle);
        r.height = heif_image_handle_get_height(handle);
        r.bits = heif_image_handle_get_luma_bits_per_pixel(handle);
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok) {
            r.primaries = nclx->color_primaries;
            r.transfer = nclx->transfer_characteristics;
            heif_nclx_color_profile_free(nclx);
        }
        const bool deep = r.bits > 8;
        heif_image* image = nullptr;
        if (heif_decode_image(
                handle, &image, heif_colorspace_RGB,
                deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, nullptr)
                .code == heif_error_Ok) {
            int stride = 0;
            const std::uint8_t* plane =
                heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            const std::uint8_t* px = plane + static_cast<std::size_t>(r.height / 2) * stride +
                                     (r.width / 2) * (deep ? 6 : 3);
            for (int c = 0; c < 3; ++c) r.centre[c] = deep ? px[c * 2] | px[c * 2 + 1] << 8 : px[c];
            heif_image_release(image);
            out = r;
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return out;
}

TEST_F(MGProxyExporterFileTest, ThePlatformWriterStoresSDRAndPQFilesInPlace) {
    MGProxyExporter::setHEICWriter(&MGProxyExporter::writeHEICFile);
    std::vector<MGProxyPixels> made;
    for (bool hdr : {false, true}) {
        auto pixels = MGProxyExporter::neutralProxyPixels(raw_, 600, hdr);
        ASSERT_TRUE(pixels);
        made.push_back(*pixels);
        const fs::path to = dir_ / "old.heic";
        std::int64_t written = 0;
        ASSERT_TRUE(MGProxyExporter::exportNeutralProxy(raw_, to.string(), 600, hdr, &written));
        auto back = readBack(to);
        ASSERT_TRUE(back) << hdr;
        // Readable as any new file of the user's, not private as its temporary.
        EXPECT_EQ(fs::status(to).permissions(),
                  static_cast<fs::perms>(platform::FileSystem::umasked(0666)))
            << hdr;
        EXPECT_EQ(back->width, 120);
        EXPECT_EQ(back->height, 600);
        const std::size_t centre = (300 * 120 + 60) * 4;
        if (hdr) {
            EXPECT_EQ(back->bits, 10);
            EXPECT_EQ(back->primaries, heif_color_primaries_ITU_R_BT_2020_2_and_2100_0);
            EXPECT_EQ(back->transfer, heif_transfer_characteristic_ITU_R_BT_2100_0_PQ);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back->centre[c], pixels->rgba16[centre + c] / 64, 6) << c;
        } else {
            EXPECT_EQ(back->bits, 8);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back->centre[c], pixels->rgba8[centre + c], 3) << c;
        }
    }
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.heic", "tall.dng"}));
    // A folder that does not exist: an error, and nothing is written.
    EXPECT_TRUE(MGProxyExporter::writeHEICFile((dir_ / "none" / "x.heic").string(), made[0]));
    MGProxyPixels wrong = made[1];
    wrong.rgba16.pop_back();
    EXPECT_TRUE(MGProxyExporter::writeHEICFile((dir_ / "wrong.heic").string(), wrong));
    EXPECT_FALSE(fs::exists(dir_ / "wrong.heic"));
}

}  // namespace
}  // namespace cameraraw
