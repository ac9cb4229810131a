/*
 * Checks how stored camera raw settings turn into the values that a develop run takes as input.
 * RawDevelopInputs::make gets optional settings and an optional image URL, fills in defaults,
 * drops unusable values and asks the lens catalogue about the image; forImage reads the sidecar
 * first and then has to give the same kind of result. The catalogue is replaced by a lookup that
 * knows a single path, so a lens in the result can be traced to the settings or to the catalogue.
 * The lookup, the profile folder and the sidecar memo are process-wide, so TearDown puts them
 * back.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <string>

#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RawColorProfiles.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using quillmarsh::CameraRawSettings;
using quillmarsh::RawCropRect;
using quillmarsh::XMPSidecarManager;

class RawDevelopInputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("develop-inputs");
        known = URL::fileURL((folder / "IMG_0001.CR2").string());
        // Compares the whole path, so a lens is found only when the image's own path is passed on
        // unchanged. The lambda captures the fixture, hence the reset in TearDown.
        MGLensCatalog::setDefaultProfileLookupForTesting([this](std::string_view path) {
            return path == known.path() ? std::optional<std::string>("Lens A") : std::nullopt;
        });
        XMPSidecarManager::clearMemo();
    }
    void TearDown() override {
        MGLensCatalog::resetForTesting();
        RawColorProfiles::setResourceFolderForTesting(std::nullopt);
        RawColorProfiles::resetForTesting();
        XMPSidecarManager::clearMemo();
    }

    // What settings without any field give for an image the catalogue does not know.
    static RawDevelopInputs absentSettings() {
        return RawDevelopInputs::make(std::nullopt, std::nullopt);
    }

    fs::path folder;
    URL known;
};

TEST_F(RawDevelopInputsTest, AbsentSettingsGiveTheDefaultsAndTheCataloguesLens) {
    // Starts from a default object and changes just the three lens fields, so the comparison also
    // shows that everything else it covers keeps its default.
    RawDevelopInputs expected;
    expected.lensProfileEnable = true;
    expected.lensProfileName = "Lens A";
    expected.lensProfileAuto = true;
    const RawDevelopInputs inputs = RawDevelopInputs::make(std::nullopt, known);
    EXPECT_EQ(inputs, expected);
    EXPECT_EQ(inputs.values, cameraraw::defaultDevelopValues);
    EXPECT_EQ(inputs.crop, (RawCropRect{0, 0, 1, 1}));
    EXPECT_TRUE(inputs.preserveHighlights && inputs.preserveColors && inputs.lutEnabled &&
                inputs.wheelsEnabled && inputs.hslEnabled && inputs.ofxEnabled);

    EXPECT_FALSE(absentSettings().lensProfileEnable);
    // An image that the catalogue does not know gives the same lens state as no image at all.
    EXPECT_FALSE(
        RawDevelopInputs::make(std::nullopt, URL::fileURL("/elsewhere/a.cr2")).lensProfileEnable);
}

TEST_F(RawDevelopInputsTest, EdgeCasesOfStoredSettings) {
    // The members are plain function pointers, so the lambdas in the table cannot capture
    // anything; all a case needs has to be in its settings or its literals.
    struct Case {
        const char* name;
        void (*set)(CameraRawSettings&);
        void (*check)(const RawDevelopInputs&);
    };
    const Case cases[] = {
        {"crop edges without hasCrop",
         [](CameraRawSettings& s) {
             // hasCrop is left unset, and the edges alone do not count as a crop.
             s.cropLeft = 0.1, s.cropTop = 0.1, s.cropRight = 0.9, s.cropBottom = 0.9;
         },
         [](const RawDevelopInputs& i) {
             EXPECT_EQ(i.crop, (RawCropRect{0, 0, 1, 1}));
         }},
        {"crop too narrow",
         [](CameraRawSettings& s) {
             s.hasCrop = true;
             // The width is 0.2005 - 0.2 = 0.0005. A crop that thin is rejected as a whole and the
             // full frame is used, although the height of 0.7 would be fine.
             s.cropLeft = 0.2, s.cropTop = 0.2, s.cropRight = 0.2005, s.cropBottom = 0.9;
         },
         [](const RawDevelopInputs& i) {
             EXPECT_EQ(i.crop, (RawCropRect{0, 0, 1, 1}));
         }},
        {"valid crop",
         [](CameraRawSettings& s) {
             s.hasCrop = true;
             s.cropLeft = 0.1, s.cropTop = 0.2, s.cropRight = 0.9, s.cropBottom = 0.8;
         },
         [](const RawDevelopInputs& i) {
             // The stored doubles are narrowed to float, so the expected edges are float literals;
             // double 0.1 and 0.1f are different values.
             EXPECT_EQ(i.crop, (RawCropRect{0.1f, 0.2f, 0.9f, 0.8f}));
         }},
        {"empty texts are absent",
         [](CameraRawSettings& s) {
             // Set but empty, which differs from unset in the optionals; the inputs must treat
             // both alike so that no one tries to load a file or plug-in with an empty name.
             s.lutPath = "", s.lutName = "", s.ofxPlugin = "", s.ofxParams = "";
         },
         [](const RawDevelopInputs& i) {
             EXPECT_FALSE(i.lutPath || i.lutName || i.ofxPlugin || i.ofxParams);
         }},
        {"straighten absent", [](CameraRawSettings& s) { s.mgStraighten.reset(); },
         [](const RawDevelopInputs& i) { EXPECT_EQ(i.straighten, 0.0f); }},
        {"straighten narrowed", [](CameraRawSettings& s) { s.mgStraighten = -2.25; },
         [](const RawDevelopInputs& i) { EXPECT_EQ(i.straighten, -2.25f); }},
        {"look only when built in", [](CameraRawSettings& s) { s.mgLook = "sepia"; },
         [](const RawDevelopInputs& i) { EXPECT_FALSE(i.look); }},
        {"switches off as stored",
         [](CameraRawSettings& s) {
             // These six are on by default, as checked in the test above, so a stored false has to
             // be told apart from a missing value.
             s.preserveHighlights = false, s.preserveColors = false, s.lutEnabled = false;
             s.wheelsEnabled = false, s.hslEnabled = false, s.ofxEnabled = false;
             s.printSimulation = true, s.cmykSimulation = true, s.denoise = true;
         },
         [](const RawDevelopInputs& i) {
             EXPECT_FALSE(i.preserveHighlights || i.preserveColors || i.lutEnabled ||
                          i.wheelsEnabled || i.hslEnabled || i.ofxEnabled);
             EXPECT_TRUE(i.printSimulation && i.cmykSimulation && i.denoise);
         }},
        {"bypassed tone curve and look sections read as absent",
         [](CameraRawSettings& s) {
             // The mask is a sum of bits, here 2 + 16 = 18, which bypasses two sections at once.
             s.sectionsBypassed = 2 | 16;
             s.preserveHighlights = false, s.mgCurve = "0,0;0.5,0.7;1,1";
             s.lutPath = "/luts/a.cube", s.lutEnabled = false, s.lutDomain = 2;
             s.mgHSLCurves = "0:0,0.9";  // never bypassed
         },
         [](const RawDevelopInputs& i) {
             // Both were stored as false, yet they read as true: a bypassed section gives its
             // defaults, not its stored switches. In the same way the LUT domain goes from 2 back
             // to 0.
             EXPECT_TRUE(i.preserveHighlights && i.lutEnabled);
             EXPECT_FALSE(i.toneCurve || i.lutPath);
             EXPECT_EQ(i.lutDomain, 0);
             EXPECT_TRUE(i.hslCurves);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no field set by one case can leak into the next. No image
        // is passed either, which keeps the lens catalogue out of these results.
        CameraRawSettings settings;
        c.set(settings);
        c.check(RawDevelopInputs::make(settings, std::nullopt));
    }
}

TEST_F(RawDevelopInputsTest, LensTripleOfTheSettings) {
    CameraRawSettings custom;
    // The odd capitals show that the setup word is matched without regard to case.
    custom.lensProfileSetup = "cUsToM";
    custom.lensProfileName = "Stored Lens";
    RawDevelopInputs inputs = RawDevelopInputs::make(custom, known);
    EXPECT_TRUE(inputs.lensProfileEnable);
    EXPECT_EQ(inputs.lensProfileName, "Stored Lens");
    // The catalogue has "Lens A" for this image, but a custom setup keeps its stored name, and the
    // name is then not marked as chosen automatically.
    EXPECT_FALSE(inputs.lensProfileAuto);

    custom.lensProfileEnable = false;  // the stored switch wins over the catalogue
    inputs = RawDevelopInputs::make(custom, known);
    EXPECT_FALSE(inputs.lensProfileEnable);
    // Switching the profile off does not erase its name.
    EXPECT_EQ(inputs.lensProfileName, "Stored Lens");
}

TEST_F(RawDevelopInputsTest, ReadsEveryInputFromTheSettings) {
    // A resource profile so that the profile name resolves to a file.
    const fs::path resources = platform::testing::makeScratchFolder("resources");
    const fs::path icc = resources / "test-rgb.icc";
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    // This description is the name by which the settings below refer to the profile; the file name
    // test-rgb.icc differs from it on purpose of the lookup.
    cmsMLUsetASCII(text, "en", "US", "Test RGB");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    // cmsWriteTag keeps its own copy of the text, so it can be freed before the profile is saved.
    cmsMLUfree(text);
    // Fatal on failure, because the ICC path expected further down needs this file on disk.
    ASSERT_TRUE(cmsSaveProfileToFile(profile, icc.c_str()));
    cmsCloseProfile(profile);
    RawColorProfiles::setResourceFolderForTesting(resources);
    RawColorProfiles::resetForTesting();

    CameraRawSettings s;
    s.exposure2012 = 0.75;
    s.temperature = 5200;
    s.cameraProfile = "Test RGB";
    s.lutPath = "/luts/film.cube";
    s.lutName = "Film";
    s.lutDomain = 1;
    s.mgCurve = "0,0;0.5,0.6;1,1";
    // Sixteen numbers are stored, while the decoded vector checked below has 19 entries, so the
    // text is not passed on one to one.
    s.mgColorWheels = "0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1";
    s.mgHSLCurves = "1:0,0.9|1,0.5";
    s.ofxPlugin = "org.example.glow";
    s.ofxParams = "gain=1.5;mode=Film";
    s.mgLook = "kodak-portra-400";

    const RawDevelopInputs inputs = RawDevelopInputs::make(s, std::nullopt);
    // Slot 0 of the values is the exposure and slot 1 the temperature; the order of this array is
    // part of the contract with its readers.
    EXPECT_EQ(inputs.values[0], 0.75);
    EXPECT_EQ(inputs.values[1], 5200);
    EXPECT_EQ(inputs.iccPath, icc.string());
    EXPECT_EQ(inputs.lutPath, "/luts/film.cube");
    EXPECT_EQ(inputs.lutName, "Film");
    EXPECT_EQ(inputs.lutDomain, 1);
    // The points "x,y;x,y" are flattened into one list of alternating x and y, so three points
    // give six floats.
    EXPECT_EQ(inputs.toneCurve, (std::vector<float>{0, 0, 0.5f, 0.6f, 1, 1}));
    ASSERT_TRUE(inputs.colorWheels);
    EXPECT_EQ(inputs.colorWheels->size(), 19u);
    // Each curve is a point count followed by its points. The text has only curve 1 with two
    // points, so the list reads 0 for curve 0, then 2 and 0, 0.9, 1, 0.5 for curve 1, then four
    // zeros for the remaining curves: ten entries.
    EXPECT_EQ(inputs.hslCurves, (std::vector<double>{0, 2, 0, 0.9, 1, 0.5, 0, 0, 0, 0}));
    EXPECT_EQ(inputs.ofxPlugin, "org.example.glow");
    // Pairs are split at semicolons. A value that reads as a number becomes a number, and other
    // text stays a string.
    EXPECT_EQ(inputs.ofxParams,
              (cameraraw::OFXParamDictionary{{"gain", {1.5}}, {"mode", {std::string("Film")}}}));
    EXPECT_EQ(inputs.look, "kodak-portra-400");

    s.sectionsBypassed = 32;  // the profile section: no ICC file, no look
    const RawDevelopInputs bypassed = RawDevelopInputs::make(s, std::nullopt);
    EXPECT_FALSE(bypassed.iccPath || bypassed.look);
    // The LUT is not part of the section behind bit 32, so it survives this bypass.
    EXPECT_EQ(bypassed.lutPath, "/luts/film.cube");
}

TEST_F(RawDevelopInputsTest, ForImageReadsTheSidecarAndFallsBackToAbsentSettings) {
    const URL image = URL::fileURL((folder / "DSC_0002.NEF").string());
    // A missing sidecar is no error: the result equals that of settings without any field. This
    // image is not the one the catalogue knows, so no lens is added.
    EXPECT_EQ(RawDevelopInputs::forImage(image), absentSettings());  // no sidecar, no file

    quillmarsh::testing::writeFile(
        folder / "DSC_0002.xmp",
        quillmarsh::testing::packet(R"(crs:HasSettings="True" crs:Exposure2012="+1.25" )"
                                    R"(crs:MGLUTPath="/luts/b.cube" crs:MGStraighten="3.5")"));
    // The image was already looked up before its sidecar existed, and no memo is cleared in
    // between, so the earlier miss must not hide the new sidecar. The stored exposure also carries
    // a plus sign, which has to parse.
    const RawDevelopInputs inputs = RawDevelopInputs::forImage(image);
    EXPECT_EQ(inputs.values[0], 1.25);
    EXPECT_EQ(inputs.lutPath, "/luts/b.cube");
    EXPECT_EQ(inputs.straighten, 3.5f);

    // The lens catalogue is asked with the image's own path.
    quillmarsh::testing::writeFile(folder / "IMG_0001.xmp",
                                   quillmarsh::testing::packet(R"(crs:HasSettings="True")"));
    // This sidecar holds no develop field at all, so the lens can only come from the catalogue.
    const RawDevelopInputs knownLens = RawDevelopInputs::forImage(known);
    EXPECT_TRUE(knownLens.lensProfileEnable);
    EXPECT_EQ(knownLens.lensProfileName, "Lens A");

    // Overwrites a sidecar that was read successfully just before. Broken XML must give the absent
    // settings, not the values remembered from the last good read.
    quillmarsh::testing::writeFile(folder / "DSC_0002.xmp", "<x:xmpmeta><unclosed");
    EXPECT_EQ(RawDevelopInputs::forImage(image), absentSettings());
}

}  // namespace
}  // namespace cameraraw
