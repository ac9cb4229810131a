// The system-engine decoders: camera line, white-balance temperature, the
// pixel cap, the plain decode's eight orientations against the image
// library's own, and the LibRaw engine on the Debian CR2 and generated DNGs.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "camera-raw/HalfFloat.hpp"
#include "platform/ImageSource.hpp"
#include "platform/TIFFFileWriter.hpp"
#include "platform/testing/RadianceFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/RawStagedDecoder.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDebianCR2 = "/usr/share/doc/rawtran/IMG_5952.CR2";

TEST(SystemRawEngineText, CameraLineFromFacts) {
    struct Case {
        SystemCameraFacts facts;
        const char* line;
    };
    const Case cases[] = {
        {{"Acme", "Acme X1", 4, 0.004f, 400, 5200, 3},
         "Acme X1 · ƒ/4.0 · 1/250s · ISO 400 · WB 5200K/+3"},
        {{"Acme", "Acme X1", 4, 2, 400, 5200, -3},
         "Acme X1 · ƒ/4.0 · 2.0s · ISO 400 · WB 5200K/-3"},
        {{"Acme", "X1", 0, 0, 0, 0, 7}, "Acme X1"},  // no prefix; no WB at T <= 0
        {{"", "Acme X1", 2.8f, 0.5f, 0, 6500, 0}, "Acme X1 · ƒ/2.8 · 0.5s · WB 6500K/+0"},
        {{" Acme ", " ", 0, 0, 100, 0, 0}, "Acme · ISO 100"},
        // The prefix test takes make and model as they are.
        {{"Acme ", "AcmeX1", 0, 0, 0, 0, 0}, "Acme  AcmeX1"},
        {{"Acme", " Acme X1", 0, 0, 0, 0, 0}, "Acme  Acme X1"},
        // A fact of more than 63 bytes is cut there.
        {{"Acme", "X1", 0, 0, 0, 3e38f, 3e38f},
         "Acme X1 · WB 300000000549775575777803994281145270272K/+30000000054977"},
    };
    for (const Case& c : cases) EXPECT_EQ(systemEngineCameraLine(c.facts), c.line);
    EXPECT_EQ(systemEngineMakeModelLine("Acme", "Acme X1"), "Acme Acme X1");
    EXPECT_EQ(systemEngineMakeModelLine("", ""), "");
}

TEST(SystemRawEngineText, TemperatureOfWhitePointsAndAsShotBalance) {
    const ColorTemperature d65 = colorTemperatureOfChromaticity(0.31271, 0.32902);
    EXPECT_NEAR(d65.kelvin, 6504, 15);
    EXPECT_NEAR(d65.tint, -9.5, 1.5);  // D65 lies a little on the green side
    const ColorTemperature a = colorTemperatureOfChromaticity(0.44757, 0.40745);
    EXPECT_NEAR(a.kelvin, 2856, 10);
    EXPECT_NEAR(a.tint, 0, 1);
    EXPECT_EQ(colorTemperatureOfChromaticity(0.9, 0.05).kelvin, 0);  // far off the locus range

    // A camera whose channels are linear sRGB: equal multipliers see D65,
    // a stronger red multiplier means a bluer light.
    float matrix[9];
    std::copy(rawbridge::testing::xyzToLinearSRGB.begin(),
              rawbridge::testing::xyzToLinearSRGB.end(), matrix);
    const float equal[3] = {1, 1, 1}, warm[3] = {1.6f, 1, 0.7f};
    EXPECT_NEAR(asShotColorTemperature(equal, matrix).kelvin, 6504, 20);
    EXPECT_GT(asShotColorTemperature(warm, matrix).kelvin, 8000);
    const float none[3] = {0, 1, 1};
    const float singular[9] = {};
    EXPECT_EQ(asShotColorTemperature(none, matrix).kelvin, 0);
    EXPECT_EQ(asShotColorTemperature(equal, singular).kelvin, 0);
}

TEST(SystemRawEngineText, PixelCap) {
    EXPECT_TRUE(systemRawSizeAccepted(12247, 12247));   // 149,989,009
    EXPECT_FALSE(systemRawSizeAccepted(12248, 12248));  // 150,013,504
    EXPECT_TRUE(systemRawSizeAccepted(1, 1));
    EXPECT_FALSE(systemRawSizeAccepted(0, 10));
}

class SystemRawEngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::prepareImageLibrary());
        dir_ = platform::testing::makeScratchFolder("sysraw");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A 6 x 4 JPEG with a distinct colour per pixel and EXIF orientation o.
    fs::path orientedJPEG(int o) {
        const int w = 6, h = 4;
        std::vector<unsigned char> rgb(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &rgb[(y * w + x) * 3];
                p[0] = static_cast<unsigned char>(x * 40);
                p[1] = static_cast<unsigned char>(y * 60);
                p[2] = static_cast<unsigned char>(255 - x * 20 - y * 10);
            }
        VipsImage* image =
            vips_image_new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
        const fs::path path = dir_ / ("o" + std::to_string(o) + ".jpg");
        EXPECT_EQ(vips_jpegsave(image, path.c_str(), "Q", 100, nullptr), 0);
        g_object_unref(image);
        platform::testing::editExif(path, [o](Exiv2::ExifData& exif) {
            exif["Exif.Image.Make"] = "Acme";
            exif["Exif.Image.Model"] = "Acme X1";
            exif["Exif.Image.Orientation"] = uint16_t(o);
        });
        return path;
    }

    std::string dng(int w, int h, std::uint16_t orientation = 1) {
        rawbridge::testing::DngRecipe recipe;
        recipe.width = w;
        recipe.height = h;
        recipe.black = 256;
        recipe.white = 16383;
        recipe.orientation = orientation;
        recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
        recipe.asShotNeutral = {0.5, 1, 0.8};
        recipe.iso = 200;
        recipe.fNumber = std::array<std::uint32_t, 2>{56, 10};
        recipe.exposureTime = std::array<std::uint32_t, 2>{1, 125};
        recipe.samples.assign(static_cast<std::size_t>(w) * h, 4000);
        const fs::path path = dir_ / ("sensor-" + std::to_string(w) + ".dng");
        rawbridge::testing::writeFile(path, rawbridge::testing::makeDng(recipe));
        return path.string();
    }

    fs::path dir_;
    std::shared_ptr<const SystemRawEngine> engine_ = makeLibRawSystemEngine();
};

TEST_F(SystemRawEngineFiles, PlainDecodeTurnsEachOrientationAsTheImageLibraryDoes) {
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const fs::path path = orientedJPEG(o);
        auto decoded = engine_->fullDecode(path, true);
        ASSERT_TRUE(decoded && decoded->image);
        EXPECT_EQ(decoded->cameraLine, "Acme Acme X1");  // make and model only
        auto upright = platform::ImageSource::thumbnail(path, 4096);
        ASSERT_TRUE(upright);
        ASSERT_EQ(upright->width, o > 4 ? 4 : 6);
        const HalfImageRef expected =
            halfImageFromRGBA8(upright->rgba.data(), upright->width, upright->height, true);
        EXPECT_EQ(decoded->image->width, expected->width);
        EXPECT_EQ(decoded->image->height, expected->height);
        EXPECT_TRUE(std::equal(expected->rgba.begin(), expected->rgba.end(),
                               decoded->image->rgba.begin(), decoded->image->rgba.end()));
        // The quick preview is only one the file embeds, never the picture.
        EXPECT_FALSE(engine_->quickPreview(path, 2048));
    }
    EXPECT_FALSE(engine_->fullDecode((dir_ / "missing.jpg").string(), false));
}

TEST_F(SystemRawEngineFiles, PlainDecodeKeepsTheLevelsOfASixteenBitFile) {
    // A 4096-level grey ramp: at 8 bits it would come out with 256 levels.
    const int w = 4096;
    std::vector<std::uint16_t> ramp(static_cast<std::size_t>(w) * 4);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
            ramp[static_cast<std::size_t>(x) * 4 + c] = std::uint16_t(x * 16);
    const fs::path path = dir_ / "ramp16.tif";
    ASSERT_TRUE(platform::writeTIFF16File(path, ramp, w, 1, {}));
    const HalfImageRef image = MGImageLibraryFullDecode(path.string(), nullptr);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, w);
    float worst = 0;
    std::set<std::uint16_t> levels;
    for (int x = 0; x < w; ++x) {
        const std::uint16_t red = image->rgba[static_cast<std::size_t>(x) * 4];
        levels.insert(red);
        const float e = static_cast<float>(x * 16) / 65535.0f;
        const float linear = e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
        worst = std::max(worst, std::abs(MGHalfToFloat(red) - linear));
    }
    EXPECT_GT(levels.size(), 3500u);  // half floats merge a few neighbours near 1
    EXPECT_LT(worst, 0.0005f);        // an 8-bit step near white is 0.009
}

TEST_F(SystemRawEngineFiles, PlainDecodeKeepsTheValuesAboveOneOfAFloatingPointFile) {
    const fs::path path = dir_ / "bright.hdr";
    ASSERT_TRUE(platform::testing::writeRadianceFile(path, {{4.0f, 2.0f, 0.5f}}, 1, 1));
    const HalfImageRef image = MGImageLibraryFullDecode(path.string(), nullptr);
    ASSERT_TRUE(image);
    EXPECT_NEAR(MGHalfToFloat(image->rgba[0]), 4.0f, 0.05f);
    EXPECT_NEAR(MGHalfToFloat(image->rgba[1]), 2.0f, 0.05f);
    EXPECT_NEAR(MGHalfToFloat(image->rgba[2]), 0.5f, 0.02f);
    EXPECT_EQ(MGHalfToFloat(image->rgba[3]), 1.0f);
}

TEST_F(SystemRawEngineFiles, PlainDecodeRefusesAPictureAboveTheCap) {
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, 12248, 12248, nullptr), 0);
    VipsImage* cast = nullptr;
    ASSERT_EQ(vips_cast(black, &cast, VIPS_FORMAT_UCHAR, nullptr), 0);
    const fs::path path = dir_ / "huge.png";
    ASSERT_EQ(vips_pngsave(cast, path.c_str(), "compression", 1, nullptr), 0);
    g_object_unref(cast);
    g_object_unref(black);
    EXPECT_FALSE(engine_->fullDecode(path, false));
}

TEST_F(SystemRawEngineFiles, GeneratedDNGDevelopsAtHalfAndFullScale) {
    const std::string path = dng(64, 48, 6);
    auto half = engine_->develop(path, 0.5f, true);
    auto full = engine_->develop(path, 1.0f, false);
    ASSERT_TRUE(half && half->image);
    ASSERT_TRUE(full && full->image);
    // Upright (orientation 6 turns the 64 x 48 sensor) at both scales.
    EXPECT_EQ(full->image->width, 48);
    EXPECT_EQ(full->image->height, 64);
    EXPECT_EQ(half->image->width, 24);
    EXPECT_EQ(half->image->height, 32);
    EXPECT_TRUE(half->cameraLine.starts_with("Quillmarsh Test Sensor · ƒ/5.6 · 1/125s · ISO 200"))
        << half->cameraLine;
    EXPECT_NE(half->cameraLine.find(" · WB "), std::string::npos) << half->cameraLine;
    EXPECT_TRUE(full->cameraLine.empty());
    // A smaller scale is reduced from the half-size path.
    auto quarter = engine_->develop(path, 0.25f, false);
    ASSERT_TRUE(quarter && quarter->image);
    EXPECT_EQ(std::max(quarter->image->width, quarter->image->height), 16);
}

TEST_F(SystemRawEngineFiles, BadFilesGiveNothing) {
    std::ifstream in(kDebianCR2, std::ios::binary);
    ASSERT_TRUE(in) << "the rawtran-doc sample is missing";
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    struct Case {
        const char* name;
        std::size_t keep;
        bool scramble;
    };
    const Case cases[] = {{"truncated.cr2", bytes.size() / 3, false},
                          {"header.cr2", 16, false},
                          {"fuzzed.cr2", bytes.size(), true},
                          {"empty.cr2", 0, false}};
    // A file the engine refuses is told by the view's status line alone.
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> data(bytes.begin(), bytes.begin() + static_cast<long>(c.keep));
        if (c.scramble)
            for (std::size_t i = 4096; i < data.size(); i += 97) data[i] = static_cast<char>(i);
        const fs::path path = dir_ / c.name;
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<long>(data.size()));
        // No crash; a scrambled file may still decode to something.
        auto developed = engine_->develop(path, 0.5f, true);
        if (!c.scramble) {
            EXPECT_FALSE(developed);
        }
        EXPECT_FALSE(engine_->fullDecode(path, true));
    }
    EXPECT_FALSE(engine_->develop((dir_ / "missing.cr2").string(), 1, true));
    EXPECT_FALSE(engine_->quickPreview("", 2048));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[MGAppleRawEditView]"),
              std::string::npos);
}

TEST_F(SystemRawEngineFiles, DebianCR2ThroughEveryStage) {
    const fs::path path = dir_ / "IMG_5952.CR2";
    fs::copy_file(kDebianCR2, path);
    auto quick = engine_->quickPreview(path, 2048);
    ASSERT_TRUE(quick && quick->image);
    EXPECT_LE(std::max(quick->image->width, quick->image->height), 2048);
    EXPECT_GT(quick->image->width, quick->image->height);

    // The camera's visible area, the size the photo's properties give.
    const auto properties = platform::ImageSourceProperties::read(path);
    ASSERT_TRUE(properties && properties->pixelWidth && properties->pixelHeight);
    EXPECT_EQ(*properties->pixelWidth, 3504);
    EXPECT_EQ(*properties->pixelHeight, 2336);
    auto half = engine_->develop(path, 0.5f, true);
    ASSERT_TRUE(half && half->image);
    EXPECT_EQ(half->image->width, *properties->pixelWidth / 2);
    EXPECT_EQ(half->image->height, *properties->pixelHeight / 2);
    RecordProperty("cameraLine", half->cameraLine);
    EXPECT_TRUE(half->cameraLine.starts_with("Canon EOS")) << half->cameraLine;
    EXPECT_NE(half->cameraLine.find("K/"), std::string::npos) << half->cameraLine;

    // The image library reads no camera RAW: the last resort gives nothing.
    EXPECT_FALSE(engine_->fullDecode(path, true));
}

}  // namespace
}  // namespace cameraraw
