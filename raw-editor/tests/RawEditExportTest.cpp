#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/xmp/XMPWriteGuard.hpp"
#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/tests/ProfileFixtures.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

// Rows of distinct greys and a red edge, so strip seams and swapped rows show.
HalfImageRef rampImage(int w, int h) {
    auto image = std::make_shared<HalfImage>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = image->pixel(x, y);
            const float v = float(y % 13) / 16.0f + float(x) / float(8 * w);
            p[0] = floatToHalf(x == 0 ? 0.9f : v);
            p[1] = floatToHalf(v);
            p[2] = floatToHalf(v * 0.5f);
            p[3] = 0x3C00;
        }
    }
    return image;
}

MGAdjustValues neutral() {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    return v;
}

struct TIFFContent {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, compression = 0;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint16_t> rgb;
};

TIFFContent readTIFF(const fs::path& path) {
    TIFFContent c;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return c;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &c.height);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &c.bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &c.samples);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &c.compression);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc))
        c.icc.assign(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + iccSize);
    c.rgb.resize(std::size_t(c.width) * c.height * c.samples);
    for (std::uint32_t y = 0; y < c.height; ++y)
        TIFFReadScanline(t, &c.rgb[std::size_t(y) * c.width * c.samples], y);
    TIFFClose(t);
    return c;
}

TEST(RawEditExportStrips, EveryRowIsDevelopedOnceAcrossStripSeams) {
    for (int h : {1, 512, 513}) {
        SCOPED_TRACE(h);
        MGStripRender r;
        r.source = rampImage(3, h);
        r.adjust = neutral();
        r.adjust.adjust[sliderExposure] = 0.7f;
        std::vector<std::uint16_t> out(std::size_t(3) * h * 4);
        std::vector<double> progress;
        ASSERT_EQ(MGRenderDevelopedRGBA16(r, out, [&](double p) { progress.push_back(p); }), "");

        DevelopedPixels whole;
        ASSERT_TRUE(MGDevelopToFloatPixels(r.source, r.adjust, false, whole));
        std::vector<std::uint16_t> expected(out.size());
        MGHalfPixelsToRGBA16(whole.rgba.data(), std::size_t(3) * h, expected.data());
        EXPECT_EQ(out, expected);
        EXPECT_EQ(progress.size(), std::size_t((h + 511) / 512));
        EXPECT_LE(progress.back(), 0.95);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// Print bounds of exactly 0 and 1 and a Desat-white anchor of 1 are developed
// as given, not measured again on the source.
TEST(RawEditExportStrips, TheValuesAreDevelopedAsTheSnapshotHoldsThem) {
    MGStripRender r;
    r.source = rampImage(64, 4);
    r.adjust = neutral();
    r.adjust.printSimulation = true;
    r.adjust.adjust[sliderDesatWhite] = -60;
    std::vector<std::uint16_t> out(std::size_t(64) * 4 * 4);
    ASSERT_EQ(MGRenderDevelopedRGBA16(r, out, {}), "");
    DevelopedPixels asGiven;
    ASSERT_TRUE(MGRenderDevelopedPixels(r.source, r.adjust, false, asGiven));
    std::vector<std::uint16_t> expected(out.size());
    MGHalfPixelsToRGBA16(asGiven.rgba.data(), std::size_t(64) * 4, expected.data());
    EXPECT_EQ(out, expected);
}

TEST(RawEditExportStrips, FailuresNameTheirCause) {
    std::vector<std::uint16_t> out(4 * 4);
    MGStripRender r;
    r.adjust = neutral();
    EXPECT_EQ(MGRenderDevelopedRGBA16(r, out, {}), "Empty image");
    r.source = rampImage(2, 2);
    r.mode = exportTIFFSRGB;
    const std::vector<std::uint8_t> junk(200, 7);
    r.profileICC = junk;
    EXPECT_EQ(MGRenderDevelopedRGBA16(r, out, {}), "Unreadable profile");
    // A profile that reads but converts nothing must not pass as converted.
    const std::vector<std::uint8_t> outputOnly = testing::outputOnlyProfileICC();
    ASSERT_TRUE(MGPrepareAssignedProfileBytes(outputOnly).usable);
    r.profileICC = outputOnly;
    EXPECT_EQ(MGRenderDevelopedRGBA16(r, out, {}), "Color conversion failed");
    r.profileICC = {};
    r.ofxIdentifier = "test.gain";
    r.ofxRender = [](const std::string&, float*, int, int, const OFXParamDictionary&) {
        return std::optional<std::string>("boom");
    };
    EXPECT_EQ(MGRenderDevelopedRGBA16(r, out, {}), "OFX: boom");
}

TEST(RawEditExportStrips, OpenFXSeesBottomRowFirstAndHDRSkipsIt) {
    MGStripRender r;
    r.source = rampImage(2, 3);
    r.adjust = neutral();
    r.ofxIdentifier = "test.gain";
    r.ofxParams = {{"gain", {0.5}}};
    int calls = 0;
    std::vector<float> firstRowSeen;
    r.ofxRender = [&](const std::string& id, float* rgba, int w, int h,
                      const OFXParamDictionary& params) {
        ++calls;
        EXPECT_EQ(id, "test.gain");
        EXPECT_EQ(params.at("gain").size(), 1u);
        firstRowSeen.assign(rgba, rgba + 4);
        for (int i = 0; i < w * h * 4; ++i) rgba[i] *= 0.5f;
        return std::optional<std::string>();
    };
    std::vector<std::uint16_t> plain(2 * 3 * 4), withOFX(2 * 3 * 4);
    std::vector<double> progress;
    MGStripRender bare = r;
    bare.ofxIdentifier.clear();
    ASSERT_EQ(MGRenderDevelopedRGBA16(bare, plain, {}), "");
    ASSERT_EQ(MGRenderDevelopedRGBA16(r, withOFX, [&](double p) { progress.push_back(p); }), "");
    EXPECT_EQ(calls, 1);
    EXPECT_NEAR(firstRowSeen[0], plain[2 * 2 * 4] / 65535.0f, 1e-6);  // bottom row, left
    EXPECT_NEAR(withOFX[4], plain[4] * 0.5, 1.0);
    EXPECT_EQ(withOFX[3], 65535);
    EXPECT_EQ(progress.back(), 0.97);

    r.mode = exportHDRHEIC;
    ASSERT_EQ(MGRenderDevelopedRGBA16(r, withOFX, {}), "");
    EXPECT_EQ(calls, 1);
}

TEST(RawEditExportStrips, HDRWhiteIsTheReferenceLevelAndHighlightsStayBelowTheCeiling) {
    auto image = std::make_shared<HalfImage>(2, 1);
    const float values[2] = {1.0f, 60000.0f};
    for (int x = 0; x < 2; ++x) {
        std::uint16_t* p = image->pixel(x, 0);
        p[0] = p[1] = p[2] = floatToHalf(values[x]);
        p[3] = 0x3C00;
    }
    MGStripRender r;
    r.source = image;
    r.adjust = neutral();
    r.mode = exportHDRHEIC;
    std::vector<std::uint16_t> out(8);
    ASSERT_EQ(MGRenderDevelopedRGBA16(r, out, {}), "");
    EXPECT_NEAR(out[0], 38055, 2);
    EXPECT_LE(out[4], 49271);  // PQ of 1000 cd/m2, 0.7518 of full scale
    EXPECT_EQ(out[7], 65535);
}

TEST(RawEditExportPixels, EightBitsRoundToTheNearestStep) {
    const std::vector<std::uint16_t> in{0, 65535, 32896, 257, 128};
    EXPECT_EQ(MGRGBA16ToRGBA8(in), (std::vector<std::uint8_t>{0, 255, 128, 1, 0}));
}

class RawEditExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qm-export-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        snapshot.path = (dir / "IMG_0042.RAF").string();
        snapshot.source = rampImage(5, 600);
        snapshot.adjust = neutral();
    }
    void TearDown() override {
        quillmarsh::XMPWriteGuard::resetForTesting();
        fs::remove_all(dir);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::testing::TestTimeScope time;
    fs::path dir;
    MGDevelopSnapshot snapshot;
    std::vector<std::string> statuses;
    std::vector<double> progress;
    std::unique_ptr<RawEditExport> exporter =
        std::make_unique<RawEditExport>([this](const std::string& s) { statuses.push_back(s); },
                                        [this] { progress.push_back(exporter->saveProgress()); });
};

TEST_F(RawEditExportTest, SavesATIFFBesideTheFileAndNumbersTheNext) {
    EXPECT_EQ(exporter->saveProgress(), -1);
    exporter->saveDevelopedInMode(exportTIFFAsDeveloped, false, snapshot, {});
    EXPECT_EQ(statuses, std::vector<std::string>{"Still decoding…"});
    EXPECT_FALSE(exporter->saving());

    exporter->saveDevelopedInMode(exportTIFFAsDeveloped, true, snapshot, {});
    EXPECT_TRUE(exporter->saving());
    exporter->saveDevelopedInMode(exportTIFFAsDeveloped, true, snapshot, {});  // ignored
    time.runUntilIdle();
    EXPECT_FALSE(exporter->saving());
    EXPECT_EQ(exporter->saveProgress(), -1);
    EXPECT_EQ(statuses.back(), "Saved: IMG_0042_dev.tif");
    EXPECT_EQ(files(), std::vector<std::string>{"IMG_0042_dev.tif"});
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress[progress.size() - 2], 1.0);
    EXPECT_EQ(progress.back(), -1);

    const TIFFContent tiff = readTIFF(dir / "IMG_0042_dev.tif");
    EXPECT_EQ(tiff.width, 5u);
    EXPECT_EQ(tiff.height, 600u);
    EXPECT_EQ(tiff.bits, 16);
    EXPECT_EQ(tiff.samples, 3);
    EXPECT_EQ(tiff.compression, COMPRESSION_LZW);
    EXPECT_EQ(tiff.icc, MGSRGBProfileBytes());
    MGStripRender r;
    r.source = snapshot.source;
    r.adjust = snapshot.adjust;
    std::vector<std::uint16_t> expected(5 * 600 * 4);
    ASSERT_EQ(MGRenderDevelopedRGBA16(r, expected, {}), "");
    for (std::size_t i = 0; i < std::size_t(5 * 600); ++i) {
        ASSERT_EQ(tiff.rgb[i * 3], expected[i * 4]) << i;
        ASSERT_EQ(tiff.rgb[i * 3 + 2], expected[i * 4 + 2]) << i;
    }

    // The sRGB variant of an edit without a profile: the same pixels and tag.
    exporter->saveDevelopedInMode(exportTIFFSRGB, true, snapshot, {});
    time.runUntilIdle();
    EXPECT_EQ(statuses.back(), "Saved: IMG_0042_dev 2.tif");
    const TIFFContent second = readTIFF(dir / "IMG_0042_dev 2.tif");
    EXPECT_EQ(second.rgb, tiff.rgb);
    EXPECT_EQ(second.icc, tiff.icc);
    EXPECT_EQ(developedPathWithSuffix(snapshot.path, "_dev", "tif"),
              (dir / "IMG_0042_dev 3.tif").string());
    EXPECT_EQ(developedPathWithSuffix(snapshot.path, "_dev_hdr", "heic"),
              (dir / "IMG_0042_dev_hdr.heic").string());
}

TEST_F(RawEditExportTest, FailedRendersAndWritesWriteNothing) {
    // A folder whose sidecars are not written still gets the developed file.
    quillmarsh::XMPWriteGuard::registerReadOnlyRoot(dir.string());
    exporter->saveDevelopedInMode(exportTIFFAsDeveloped, true, snapshot, {});
    EXPECT_TRUE(exporter->saving());
    time.runUntilIdle();
    EXPECT_EQ(statuses, std::vector<std::string>{"Saved: IMG_0042_dev.tif"});
    quillmarsh::XMPWriteGuard::resetForTesting();
    fs::remove(dir / "IMG_0042_dev.tif");

    // Without an edited file there is no name beside it: the write fails.
    for (const int mode : {exportTIFFAsDeveloped, exportHDRHEIC}) {
        MGDevelopSnapshot nameless = snapshot;
        nameless.path.clear();
        exporter->saveDevelopedInMode(mode, true, nameless, {});
        EXPECT_TRUE(exporter->saving());
        time.runUntilIdle();
        EXPECT_EQ(statuses.back(),
                  mode == exportHDRHEIC ? "HEIC write failed" : "TIFF write failed");
    }
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(developedPathWithSuffix("", "_dev", "tif"), "");

    snapshot.ofxIdentifier = "test.gain";
    snapshot.ofxRender = [](const std::string&, float*, int, int, const OFXParamDictionary&) {
        return std::optional<std::string>("no licence");
    };
    exporter->saveDevelopedInMode(exportTIFFSRGB, true, snapshot, {});
    time.runUntilIdle();
    EXPECT_EQ(statuses.back(), "OFX: no licence");
    EXPECT_TRUE(files().empty());

    // A save that outlives its editor still writes its file.
    snapshot.ofxIdentifier.reset();
    exporter->saveDevelopedInMode(exportTIFFAsDeveloped, true, snapshot, {});
    exporter.reset();
    time.runUntilIdle();
    EXPECT_EQ(files(), std::vector<std::string>{"IMG_0042_dev.tif"});
}

TEST_F(RawEditExportTest, HDRSavesAreTenBitHEICWithoutTheOpenFXStep) {
    int ofxCalls = 0;
    snapshot.source = rampImage(64, 40);
    snapshot.ofxIdentifier = "test.gain";
    snapshot.ofxRender = [&](const std::string&, float*, int, int, const OFXParamDictionary&) {
        ++ofxCalls;
        return std::optional<std::string>();
    };
    exporter->saveDevelopedInMode(exportHDRHEIC, true, snapshot, {});
    time.runUntilIdle();
    EXPECT_EQ(statuses.back(), "Saved HDR: IMG_0042_dev_hdr.heic");
    EXPECT_EQ(ofxCalls, 0);
    heif_context* context = heif_context_alloc();
    ASSERT_EQ(
        heif_context_read_from_file(context, (dir / "IMG_0042_dev_hdr.heic").c_str(), nullptr).code,
        heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_luma_bits_per_pixel(handle), 10);
    EXPECT_EQ(heif_image_handle_get_width(handle), 64);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

TEST_F(RawEditExportTest, TheFilesOwnDecodeGetsTheGeometryOfThePreview) {
    rawbridge::testing::DngRecipe recipe;
    recipe.width = 64;
    recipe.height = 32;
    recipe.white = 4095;
    recipe.samples.assign(64 * 32, 1500);
    snapshot.path = (dir / "wide.dng").string();
    rawbridge::testing::writeFile(snapshot.path, rawbridge::testing::makeDng(recipe));
    snapshot.source.reset();
    const HalfImageRef decoded = MGDecodeDevelopSource(snapshot.path, {}, 0, 0, 0, 1, 1);
    ASSERT_TRUE(decoded);
    snapshot.cropR = 0.5f;
    MGExportDecode decode;
    decode.orientation = 6;

    exporter->saveDevelopedInMode(exportTIFFAsDeveloped, true, snapshot, decode);
    std::optional<MGDevelopedImage> pixels;
    RawEditExport::developedPixels(
        true, snapshot, decode, [&](std::optional<MGDevelopedImage> p) { pixels = std::move(p); });
    time.runUntilIdle();
    EXPECT_EQ(statuses.back(), "Saved: wide_dev.tif");
    const TIFFContent tiff = readTIFF(dir / "wide_dev.tif");
    EXPECT_EQ(tiff.height, std::uint32_t(decoded->width));
    EXPECT_NEAR(tiff.width, decoded->height / 2.0, 1.0);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, std::int32_t(tiff.width));
    EXPECT_EQ(pixels->height, std::int32_t(tiff.height));
    EXPECT_EQ(pixels->rgba8.size(), std::size_t(pixels->width) * pixels->height * 4);
}

TEST_F(RawEditExportTest, SnapshotsAreReducedAndRefusedWithoutAPicture) {
    platform::DispatchQueue queue("test.ofx");
    int answers = 0;
    std::optional<MGDevelopedImage> picture;
    auto keep = [&](std::optional<MGDevelopedImage> p) {
        ++answers;
        picture = std::move(p);
    };
    RawEditExport::developedSnapshotWithLongEdge(0, snapshot, queue, keep);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(picture);
    RawEditExport::developedSnapshotWithLongEdge(100, snapshot, queue, keep);
    time.runUntilIdle();
    EXPECT_EQ(answers, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height, 100);
    EXPECT_EQ(picture->rgba8.size(), std::size_t(picture->width) * 100 * 4);

    // A plug-in that fails leaves the develop without it, and says so.
    MGRawDevelopRenderer::setOFXRenderer(
        [](const std::string&, float*, int, int, const OFXParamDictionary&) {
            return std::optional<std::string>("refused");
        });
    struct Uninstall {
        ~Uninstall() { MGRawDevelopRenderer::setOFXRenderer({}); }
    } uninstall;
    const std::vector<std::uint8_t> plain = picture->rgba8;
    snapshot.ofxIdentifier = "test.gain";
    ::testing::internal::CaptureStderr();
    RawEditExport::developedSnapshotWithLongEdge(100, snapshot, queue, keep);
    time.runUntilIdle();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answers, 3);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->rgba8, plain);
    EXPECT_NE(log.find("[OFX] preset thumbnail render 'test.gain' fallita: refused"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace cameraraw
