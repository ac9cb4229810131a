#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "camera-raw/DevelopPayload.hpp"

namespace cameraraw {
namespace {

using nlohmann::json;
using quillmarsh::CameraRawSettings;
using quillmarsh::RawCropRect;

DevelopPayload decoded(const std::string& text) {
    auto payload = DevelopPayload::fromJSON(json::parse(text));
    EXPECT_TRUE(payload) << text << ": " << (payload ? "" : payload.error());
    return payload.value_or(DevelopPayload{});
}

TEST(DevelopPayloadTest, DecodingNeedsOnlyValuesAndFillsTheDefaults) {
    const DevelopPayload empty = decoded(R"({"values": []})");
    EXPECT_EQ(empty, DevelopPayload{});
    EXPECT_EQ(empty.values.size(), 25u);
    EXPECT_EQ(empty.sectionsBypassed, 0);
    EXPECT_EQ(empty.toneCurve, (std::vector<float>{0, 0, 1, 1}));

    const DevelopPayload shortList = decoded(R"({"values": [1, 2, 3]})");
    EXPECT_EQ(shortList.values[2], 3);
    EXPECT_EQ(shortList.values[13], 1);
    EXPECT_EQ(shortList.values[14], 25);
    EXPECT_EQ(shortList.values[16], 100);
    EXPECT_EQ(shortList.values[22], 50);
    std::vector<double> thirty(30, 0.0);
    thirty[13] = 1;
    thirty[24] = 7;
    thirty[25] = 9;
    const DevelopPayload longList = DevelopPayload::fromJSON(json{{"values", thirty}}).value();
    EXPECT_EQ(longList.values, std::vector<double>(thirty.begin(), thirty.begin() + 25));

    struct Bad {
        const char* text;
    };
    for (const Bad& bad :
         {Bad{R"({"profileName": "x"})"}, Bad{R"({"values": "1"})"},
          Bad{R"({"values": [], "denoise": 1})"}, Bad{R"({"values": [], "lutDomain": 1.5})"},
          Bad{R"({"values": [], "crop": {"left": 0, "top": 0, "right": 1}})"}, Bad{R"([1, 2])"}}) {
        EXPECT_FALSE(DevelopPayload::fromJSON(json::parse(bad.text))) << bad.text;
    }
}

// Values are taken as read, past the sliders' ranges too; the integer
// conversions of the sidecar stay defined for the largest of them.
TEST(DevelopPayloadTest, DecodedNumbersAreTakenAsReadAndConvertSafely) {
    const DevelopPayload p = decoded(
        R"({"values": [7.5, 1e300, -1e300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9e18, 1e200],
            "toneCurve": [0, -3, 1, 1.5], "straighten": 60,
            "colorWheels": [1e308, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1],
            "hslCurves": [1e300, 0.5, 0.9], "sectionsBypassed": -4})");
    EXPECT_EQ(p.values[0], 7.5);
    EXPECT_EQ(p.values[1], 1e300);
    EXPECT_EQ(p.values[2], -1e300);
    EXPECT_EQ(p.values[12], 9e18);
    EXPECT_EQ(p.values[13], 1e200);
    EXPECT_EQ(p.toneCurve, (std::vector<float>{0, -3, 1, 1.5f}));
    EXPECT_EQ(p.straighten, 60.0f);
    EXPECT_EQ(p.colorWheels[0], 1e308);
    EXPECT_EQ(p.sectionsBypassed, 0);
    const CameraRawSettings s = p.toCameraRawSettings();
    EXPECT_EQ(s.temperature, 9007199254740992);
    EXPECT_EQ(s.tint, -9007199254740992);
    EXPECT_EQ(s.sharpness, 9007199254740992);
    EXPECT_EQ(s.mgHSLCurves, "0:0.5000,0.9000");
}

TEST(DevelopPayloadTest, CropDecodesOnlyWhenValid) {
    struct Case {
        const char* crop;
        RawCropRect expected;
    };
    const Case cases[] = {
        {R"({"left": 0.2, "top": 0, "right": 0.2005, "bottom": 1})", {}},
        {R"({"left": 0, "top": 0, "right": 1.2, "bottom": 1})", {}},
        {R"({"left": 0.1, "top": 0.2, "right": 0.9, "bottom": 0.8})", {0.1f, 0.2f, 0.9f, 0.8f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(std::string(R"({"values": [], "crop": )") + c.crop + "}").crop,
                  c.expected)
            << c.crop;
}

TEST(DevelopPayloadTest, EncodingLeavesOutAbsentOptionalsAndRoundTrips) {
    DevelopPayload p;
    json encoded = p.toJSON();
    EXPECT_FALSE(encoded.contains("profileName"));
    EXPECT_EQ(encoded["sectionsBypassed"], 0);

    p.profileName = "Kodak Portra 400";
    p.toneCurve = {0, 0.1f, 0.5f, 0.6f, 1, 1};
    p.crop = {0.1f, 0, 1, 0.7f};
    p.lensProfileEnable = false;
    p.sectionsBypassed.reset();
    p.values[0] = 0.25;
    encoded = p.toJSON();
    EXPECT_FALSE(encoded.contains("sectionsBypassed"));
    EXPECT_EQ(encoded["toneCurve"][1].dump(), "0.1");
    DevelopPayload back = decoded(encoded.dump());
    EXPECT_EQ(back.sectionsBypassed, 0);  // a missing mask reads as 0
    back.sectionsBypassed.reset();
    EXPECT_EQ(back, p);

    const auto canonical = DevelopPayload::canonicalJSON(p);
    ASSERT_TRUE(canonical);
    EXPECT_LT(canonical->find("\"cmykSimulation\""), canonical->find("\"values\""));
    p.values[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(DevelopPayload::canonicalJSON(p));
}

TEST(DevelopPayloadTest, NeutralityTests) {
    EXPECT_EQ(DevelopPayload{}.roundedValue(0), std::nullopt);
    DevelopPayload p;
    p.values[0] = 2.5;
    p.values[1] = -2.5;
    p.values[2] = 0.00005;
    EXPECT_EQ(p.roundedValue(0), 3);
    EXPECT_EQ(p.roundedValue(1), -3);
    EXPECT_EQ(p.roundedValue(2), std::nullopt);
    EXPECT_EQ(p.roundedValue(25), std::nullopt);

    std::vector<double> values(defaultDevelopValues.begin(), defaultDevelopValues.end());
    values[14] = 80;
    EXPECT_TRUE(developValuesAreNeutral(values, "Embedded"));
    EXPECT_FALSE(developValuesAreNeutral(values, "Black & White"));
    values[16] = 99.99995;
    EXPECT_TRUE(developValuesAreNeutral(values, std::nullopt));
    values[16] = 99;
    EXPECT_FALSE(developValuesAreNeutral(values, std::nullopt));

    EXPECT_TRUE(toneCurveIsIdentity(std::vector<float>{0, 0, 1, 1}));
    EXPECT_FALSE(toneCurveIsIdentity(std::vector<float>{0, 0, 0.5f, 0.503f, 1, 1}));
    EXPECT_TRUE(toneCurveIsIdentity(std::vector<float>{0, 0, 0.5f, 0.6f, 1}));
    std::vector<double> wheels(neutralColorWheelValues.begin(), neutralColorWheelValues.end());
    EXPECT_TRUE(colorWheelsAreNeutral(wheels));
    EXPECT_TRUE(colorWheelsAreNeutral(std::vector<double>(15, 3.0)));
    wheels[12] = 1.01;
    EXPECT_FALSE(colorWheelsAreNeutral(wheels));
    EXPECT_TRUE(hslCurvesAreNeutral(std::vector<double>{2, 0, 0.5, 1, 0.5}));
    EXPECT_FALSE(hslCurvesAreNeutral(std::vector<double>{1, 0.3, 0.6}));
    EXPECT_TRUE(hslCurvesAreNeutral(std::vector<double>{2, 0, 0.5}));
}

TEST(DevelopPayloadTest, DiffersOnlyInWhatASidecarKeeps) {
    auto with = [](auto change) {
        DevelopPayload p;
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        DevelopPayload other;
        bool differs;
    };
    const Case cases[] = {
        {"row 24", with([](auto& p) { p.values[24] = 40; }), false},
        {"straighten 0.004", with([](auto& p) { p.straighten = 0.004f; }), false},
        {"mask absent", with([](auto& p) { p.sectionsBypassed.reset(); }), false},
        {"detail at amount 0", with([](auto& p) { p.values[14] = 70; }), false},
        {"lens rows while lens is not on", with([](auto& p) { p.values[16] = 20; }), false},
        {"exposure 0.01", with([](auto& p) { p.values[0] = 0.01; }), true},
        {"a LUT", with([](auto& p) { p.lutName = "teal"; }), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevelopPayload::differs(DevelopPayload{}, c.other), c.differs) << c.what;
    DevelopPayload masked;
    masked.sectionsBypassed = 3;
    EXPECT_FALSE(
        DevelopPayload::differs(with([](auto& p) { p.sectionsBypassed.reset(); }), masked));
}

TEST(DevelopPayloadTest, ConversionToSettingsWritesOnlyWhatChangesSomething) {
    const CameraRawSettings neutral = DevelopPayload{}.toCameraRawSettings();
    EXPECT_FALSE(neutral.hasSettings);
    EXPECT_FALSE(neutral.hasCrop);
    EXPECT_EQ(neutral.brightness, 50.0);
    EXPECT_EQ(neutral.texture, 0.0);
    EXPECT_FALSE(neutral.exposure2012 || neutral.contrast || neutral.lutEnabled ||
                 neutral.preserveColors || neutral.sectionsBypassed || neutral.version);

    DevelopPayload p;
    p.values[0] = 0.00005;
    EXPECT_FALSE(p.toCameraRawSettings().exposure2012);
    EXPECT_FALSE(p.toCameraRawSettings().hasSettings);
    p.values[0] = 0.5;
    p.values[1] = 12.5;
    p.values[2] = -12.5;
    p.values[13] = 2.0;
    CameraRawSettings s = p.toCameraRawSettings();
    EXPECT_EQ(s.exposure2012, 0.5);
    EXPECT_EQ(s.temperature, 13);
    EXPECT_EQ(s.tint, -13);
    EXPECT_FALSE(s.sharpness || s.sharpenRadius || s.sharpenDetail || s.sharpenEdgeMasking);
    EXPECT_TRUE(s.hasSettings);
    const DevelopPayload back = DevelopPayload::fromSettings(s);
    EXPECT_EQ(back.values[1], 13.0);
    EXPECT_EQ(back.values[13], 1.0);

    p.values[12] = 40;
    p.values[13] = 1.25;
    p.values[8] = -30;
    p.lensProfileEnable = true;
    p.profileName = "Kodak Tri-X 400";
    p.lutPath = "/luts/Teal Orange.cube";
    p.lutDomain = 2;
    p.straighten = 0.009f;
    p.crop = {0.0004f, 0, 1, 0.9996f};
    s = p.toCameraRawSettings();
    EXPECT_EQ(s.sharpenRadius, 1.3);
    EXPECT_EQ(s.vibrance, -30);
    EXPECT_EQ(s.lensProfileSetup, "LensDefaults");
    EXPECT_EQ(s.lensProfileDistortionScale, 100);
    EXPECT_FALSE(s.lensProfileName);
    EXPECT_EQ(s.mgLook, "kodak-tri-x-400");
    EXPECT_FALSE(s.cameraProfile);
    EXPECT_EQ(s.lutName, "Teal Orange");
    EXPECT_EQ(s.lutDomain, 2);
    EXPECT_FALSE(s.mgStraighten);
    EXPECT_FALSE(s.hasCrop);
    p.straighten = -0.01f;
    p.crop = {0.001f, 0, 1, 1};
    p.profileName = "My Camera Profile";
    s = p.toCameraRawSettings();
    EXPECT_TRUE(s.mgStraighten);
    EXPECT_TRUE(s.hasCrop);
    EXPECT_EQ(s.cameraProfile, "My Camera Profile");
    EXPECT_EQ(DevelopPayload::fromSettings(s).profileName, "My Camera Profile");

    CameraRawSettings stored;
    stored.lensProfileSetup = "custom";
    stored.sectionsBypassed = -4;
    stored.mgCurve = "0,0;1,1";
    const DevelopPayload read = DevelopPayload::fromSettings(stored);
    EXPECT_FALSE(read.lensProfileAuto);
    EXPECT_EQ(read.sectionsBypassed, 0);
    EXPECT_FALSE(read.toCameraRawSettings().mgCurve);
}

TEST(DevelopPayloadTest, SidecarNormalizationIsAFixedPoint) {
    DevelopPayload p;
    p.values = {0.333, 12.4, -7.6, 10, 0, 0, 0, 0, 0, 0, 0, 15, 30, 1.26, 40, 5, 90};
    p.lensProfileEnable = true;
    p.lensProfileName = "Lens";
    p.lensProfileAuto = false;
    p.toneCurve = {0, 0.05f, 0.33333f, 0.4f, 1, 0.98f};
    p.colorWheels = {0.1, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 0, 0, 1, 1, 1.2, 1};
    p.hslCurves = {2, 0.1, 0.7, 0.6, 0.5, 0, 0, 1, 0.5, 0.2};
    p.wheelsEnabled = false;
    p.ofxPlugin = "test.gain";
    p.ofxParams = "gain=1.5";
    p.ofxEnabled = false;
    p.lutName = "teal";
    p.lutEnabled = false;
    p.crop = {0.1f, 0.1f, 0.9f, 0.85f};
    p.straighten = 2.5f;
    p.sectionsBypassed = 0x11;
    const DevelopPayload once = p.sidecarNormalized();
    EXPECT_EQ(once.sidecarNormalized(), once);
    EXPECT_EQ(once.values[1], 12);
    EXPECT_EQ(once.values[13], 1.3);
    EXPECT_FALSE(once.wheelsEnabled);
    EXPECT_EQ(once.colorWheels.size(), 19u);
    EXPECT_FALSE(DevelopPayload::differs(p, once));
}

}  // namespace
}  // namespace cameraraw
