/*
 * Checks the text and derived-state helpers of the raw editor by calling them directly: a test
 * builds a small value, state or byte buffer by hand, passes it to a helper and compares the exact
 * string, flag or number. The tests share no fixture and open no editor window. The expected
 * strings are the contract, so a changed space, sign or rounding rule shows up here. The last test
 * passes one model and one state through refreshEditState three times, which also shows that
 * values left by an earlier refresh are replaced.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "camera-raw/RafCameraAspect.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditTexts.hpp"
#include "raw-editor/RawEditorModel.hpp"
#include "raw-editor/RawStagedDecoder.hpp"

namespace {

using namespace cameraraw;

TEST(RawEditTextsTest, SliderValues) {
    struct Case {
        int slider;
        float value;
        const char* text;
    };
    // Slider 0 shows two decimals, slider 1 none and slider 13 one. 0.004 rounds to zero yet keeps
    // its plus, while -0.00005 is near enough to zero to lose its sign. 1.25 is exact in binary
    // and must give "+1.2"; rounding halves up would give "+1.3".
    const Case cases[] = {
        {0, 0.004f, "+0.00"}, {0, 0.0f, "0.00"}, {0, -0.00005f, "0.00"}, {0, -1.256f, "-1.26"},
        {1, -3.0f, "-3"},     {1, 12.0f, "+12"}, {1, 0.0f, "0"},         {13, 1.25f, "+1.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(sliderValueText(c.slider, c.value), c.text) << c.value;
}

TEST(RawEditTextsTest, CameraLine) {
    // The braces zero every field, and a zero f-number, exposure time or ISO leaves its part out
    // of the line.
    RawCaptureInfo capture{};
    std::strcpy(capture.make, "Maker");
    std::strcpy(capture.model, "M1");
    // With all three factors at 1 there is no WB part; it appears once red and blue differ from
    // that.
    capture.wb_r = capture.wb_g = capture.wb_b = 1;
    EXPECT_EQ(cameraLineFromCapture(capture), "Maker M1");
    capture.f_number = 2.8f;
    // Below one second the time is shown as a reciprocal, 1 / 0.25 = 4 giving "1/4s"; the 2
    // seconds set further down show as "2.0s".
    capture.exposure_time = 0.25f;
    capture.iso = 400;
    capture.wb_r = 2;
    capture.wb_b = 1.5f;
    EXPECT_EQ(cameraLineFromCapture(capture), "Maker M1 · ƒ/2.8 · 1/4s · ISO 400 · WB 2.00/1.50");
    capture.exposure_time = 2;
    capture.f_number = 0;
    EXPECT_EQ(cameraLineFromCapture(capture), "Maker M1 · 2.0s · ISO 400 · WB 2.00/1.50");
    // Make and model as the file stores them, even when the model names the make.
    std::strcpy(capture.model, "Maker M1");
    capture.iso = 0;
    capture.wb_r = capture.wb_b = 1;
    capture.exposure_time = 0;
    EXPECT_EQ(cameraLineFromCapture(capture), "Maker Maker M1");
}

TEST(RawEditTextsTest, StatusLine) {
    MGRawEditState s;
    EXPECT_EQ(statusLineText(s), "");
    s.imageWidth = 3000;
    s.imageHeight = 2000;
    // The full raster's size, 6000 by 4000, wins over the image size of 3000 by 2000.
    s.haveFullRaster = true;
    s.fullRasterW = 6000;
    s.fullRasterH = 4000;
    EXPECT_EQ(statusLineText(s), "6000 × 4000");
    s.deepColorActive = true;
    s.edrActive = true;
    s.cameraLine = "Maker M1";
    EXPECT_EQ(statusLineText(s), "6000 × 4000   •   Maker M1   •   10-bit P3 HDR");
    // From here flags are added and none is cleared, so the order of the assignments is the order
    // of priority: a status replaces the size line, crop mode replaces the status, rotating
    // replaces the crop hint and saving replaces them all.
    s.status = "Developing full-res…";
    EXPECT_EQ(statusLineText(s), "Developing full-res…");
    s.cropMode = true;
    EXPECT_EQ(statusLineText(s), "Crop — drag the rect, Return applies, Esc cancels");
    s.cropRotating = true;
    s.cropRotationTotalDeg = -2.26f;
    EXPECT_EQ(statusLineText(s), "Rotate -2.3°");
    s.saving = true;
    // A negative progress shows as 0%, and 0.456 is rounded to 46%.
    s.saveProgress = -1;
    EXPECT_EQ(statusLineText(s), "Saving… 0%");
    s.saveProgress = 0.456f;
    EXPECT_EQ(statusLineText(s), "Saving… 46%");
}

TEST(RawEditTextsTest, AspectRatiosAndLabels) {
    struct Case {
        float ratio;
        const char* text;
    };
    // 1.503 is close enough to 1.5 to be called 3:2, while 1.55 matches no named ratio and is
    // written as a decimal. 0.5625 is 9 / 16. Zero and negative ratios give an empty text.
    const Case cases[] = {{1.5f, "3:2"},     {1.503f, "3:2"}, {1.55f, "1.55:1"},
                          {0.5625f, "9:16"}, {0, ""},         {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(MGFormatAspectRatio(c.ratio), c.text) << c.ratio;
    EXPECT_EQ(headerPresetLabel(""), "Preset: —");
    EXPECT_EQ(headerPresetLabel("Warm"), "Preset: Warm");
    EXPECT_EQ(lutDomainName(3), "ACEScct");
    EXPECT_EQ(lutDomainName(7), "sRGB");
}

TEST(RawEditTextsTest, ProfileDisplayNames) {
    const std::vector<std::string> names{"sRGB (default)", "Broken"};
    // The flags run parallel to the names, 1 marking an invalid profile. Index 2 lies past both
    // lists and falls back to "sRGB"; with an empty flag list "Broken" counts as valid.
    const std::vector<std::uint8_t> bad{0, 1};
    EXPECT_EQ(MGProfileDisplayName(names, bad, 0), "sRGB (default)");
    EXPECT_EQ(MGProfileDisplayName(names, bad, 1), "Broken  (invalid)");
    EXPECT_EQ(MGProfileDisplayName(names, bad, 2), "sRGB");
    EXPECT_EQ(MGProfileDisplayName(names, {}, 1), "Broken");
}

TEST(RawEditTextsTest, EllipsizeKeepsWholeCharacters) {
    // One point a byte: widths follow the byte count.
    const MeasureText bytes = [](std::string_view t) { return static_cast<float>(t.size()); };
    EXPECT_EQ(ellipsizeToWidth("short", 10, bytes), "short");
    // The dots take three of the six points, which leaves room for three letters.
    EXPECT_EQ(ellipsizeToWidth("abcdefgh", 6, bytes), "abc...");
    // Eight bytes "abcéfgh": cutting must never leave half of "é".
    const std::string text =
        "abc\xC3\xA9"
        "fgh";
    // 7 - 3 = 4 bytes would end between the two bytes of "é", so the cut moves back to 3. The
    // literal above is split in two because "f" is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(ellipsizeToWidth(text, 7, bytes), "abc...");
    EXPECT_EQ(ellipsizeToWidth(text, 8, bytes), text);
    // Nine bytes no longer fit in 8; 8 - 3 = 5 bytes end just after "é", so it stays.
    EXPECT_EQ(ellipsizeToWidth(text + "i", 8, bytes), "abc\xC3\xA9...");
    // The dots alone are wider than 2 points, yet they are returned rather than an empty text.
    EXPECT_EQ(ellipsizeToWidth("abcdef", 2, bytes), "...");
}

TEST(RawEditTextsTest, SectionModified) {
    MGRawEditState rest;
    // The resting state needs the default adjustments and both preserve switches on; section 1
    // counts as modified once preserveHighlights is off.
    rest.adjust = kMGAdjustDefaults;
    rest.preserveHighlights = rest.preserveColors = true;
    for (int k = 0; k < 12; ++k) EXPECT_FALSE(MGRawSectionIsModified(rest, k)) << k;
    struct Case {
        int section;
        std::function<void(MGRawEditState&)> change;
    };
    // Each row makes one change that must mark its section. The last row shows that a cropPreset
    // of 0 is a choice and not the resting value.
    const Case cases[] = {
        {0, [](MGRawEditState& s) { s.adjust[5] = -10; }},  // no row, still counts
        {1, [](MGRawEditState& s) { s.preserveHighlights = false; }},
        {2, [](MGRawEditState& s) { s.denoise = true; }},
        {3, [](MGRawEditState& s) { s.cmykSimulation = true; }},
        {4, [](MGRawEditState& s) { s.lutName = "film.cube"; }},
        {5, [](MGRawEditState& s) { s.profileIndex = 1; }},
        {6, [](MGRawEditState& s) { s.wheels.y[3] = 0.1f; }},
        {7, [](MGRawEditState& s) { s.hslOn = true; }},
        {8, [](MGRawEditState& s) { s.lensAuto = false; }},
        {9, [](MGRawEditState& s) { s.adjust[21] = 5; }},
        {10, [](MGRawEditState& s) { s.wheels.luma[0] = 0.2f; }},
        {11, [](MGRawEditState& s) { s.cropPreset = 0; }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so one change can't hide behind another.
        MGRawEditState s = rest;
        c.change(s);
        EXPECT_TRUE(MGRawSectionIsModified(s, c.section)) << c.section;
    }
    // An index past the last section reads as unmodified.
    EXPECT_FALSE(MGRawSectionIsModified(rest, 12));

    // The reset boxes: the grading reset covers all four wheels and their switch.
    rest.wheelsEnabled = rest.hslEnabled = true;
    // With both switches on, codes 80 to 115 are at rest; switching hslEnabled off is enough to
    // mark code 106.
    for (int code = 80; code <= 115; ++code) EXPECT_FALSE(MGRawControlIsModified(rest, code));
    // One wheel value must show under two codes, 105 and 112.
    MGRawEditState global = rest;
    global.wheels.x[3] = 0.2f;
    EXPECT_TRUE(MGRawControlIsModified(global, 105));
    EXPECT_TRUE(MGRawControlIsModified(global, 112));
    MGRawEditState off = rest;
    off.hslEnabled = false;
    EXPECT_TRUE(MGRawControlIsModified(off, 106));
    MGRawEditState radius = rest;
    radius.adjust[13] = 2;
    EXPECT_TRUE(MGRawControlIsModified(radius, 93));
    EXPECT_FALSE(MGRawControlIsModified(radius, 116));
}

TEST(RawEditTextsTest, FlattenHSLCurves) {
    EXPECT_EQ(MGFlattenHSLCurves({}), std::vector<float>(6, 0.0f));
    // The curves are written one after another, each as its point count followed by x and y pairs.
    // The second gives 2, 0.1, 0.2, 0.5, 0.6, the last 1, 1, 1, and an empty curve just 0.
    const std::vector<float> flat =
        MGFlattenHSLCurves({{}, {{0.1f, 0.2f}, {0.5f, 0.6f}}, {}, {}, {}, {{1, 1}}});
    EXPECT_EQ(flat, (std::vector<float>{0, 2, 0.1f, 0.2f, 0.5f, 0.6f, 0, 0, 0, 1, 1, 1}));
}

TEST(RawEditTextsTest, RafCameraAspect) {
    // Builds a 200-byte file in memory: the 16-byte signature, the directory's offset and length
    // at 92 and 96, and at 120 a directory with an entry count and one entry that ends in a and b.
    auto raf = [](std::uint32_t length, std::uint16_t a, std::uint16_t b) {
        std::vector<std::uint8_t> bytes(200, 0);
        std::memcpy(bytes.data(), "FUJIFILMCCD-RAW ", 16);
        // Writes the high byte first, with shifts of 24, 16, 8 and 0.
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        };
        put32(92, 120);
        put32(96, length);
        put32(120, 1);  // one entry
        const std::uint8_t entry[] = {0x01,
                                      0x15,
                                      0,
                                      4,
                                      static_cast<std::uint8_t>(a >> 8),
                                      static_cast<std::uint8_t>(a),
                                      static_cast<std::uint8_t>(b >> 8),
                                      static_cast<std::uint8_t>(b)};
        std::memcpy(bytes.data() + 124, entry, sizeof entry);
        return bytes;
    };
    // The aspect is the second value over the first, 6000 / 4000 = 1.5.
    EXPECT_FLOAT_EQ(rafCameraAspect(raf(64, 4000, 6000)), 1.5f);
    EXPECT_FLOAT_EQ(rafCameraAspect(raf(3, 4000, 6000)), 0);   // directory too short
    EXPECT_FLOAT_EQ(rafCameraAspect(raf(64, 1000, 6000)), 0);  // 6.0 is out of range
    // A zero divisor gives 0, the same answer as a file that can't be read.
    EXPECT_FLOAT_EQ(rafCameraAspect(raf(64, 0, 6000)), 0);
    auto notRaf = raf(64, 4000, 6000);
    notRaf[0] = 'X';
    EXPECT_FLOAT_EQ(rafCameraAspect(notRaf), 0);
}

TEST(RawEditStateTest, RefreshDerivesWhatThePaintersRead) {
    RawEditorModel m;
    m.url = platform::URL::fileURL("/photos/IMG_7.RAF");
    MGRawEditState s;
    refreshEditState(s, m, 2);
    EXPECT_EQ(s.fileName, "IMG_7.RAF");
    EXPECT_FALSE(s.fileNameIsPreview);
    EXPECT_EQ(s.shown, nullptr);
    // One sum checks that all four sizes are zero while there is no picture.
    EXPECT_EQ(s.shownW + s.shownH + s.fullRasterW + s.fullRasterH, 0);
    EXPECT_EQ(s.activeTool, RawEditTool::zoom);
    EXPECT_TRUE(s.ofxEnabled);
    EXPECT_TRUE(s.cropOverlayReady);
    EXPECT_FLOAT_EQ(s.backingScale, 2);

    // A title that is set but empty is shown as it is; the file name stands in when no title was
    // set.
    m.headerTitle = "";
    m.previewSourceURL = platform::URL::fileURL("/photos/IMG_7.JPG");
    m.sectionsBypassed = 16;
    // The two widths differ, so shownW tells which picture was chosen: crop mode takes the
    // uncropped one, 50 wide.
    m.displayImage = std::make_shared<HalfImage>(40, 30);
    m.uncroppedDisplay = std::make_shared<HalfImage>(50, 30);
    m.cropMode = true;
    m.cropRotStartDeg = 2;
    m.cropRotDelta = 1.5f;
    // With a path set, the LUT's name is the path's last component and lutName is passed over.
    m.lutPath = "/luts/Film One.cube";
    m.lutName = "ignored";
    refreshEditState(s, m, 2);
    EXPECT_EQ(s.fileName, "");
    EXPECT_TRUE(s.fileNameIsPreview);
    EXPECT_FALSE(s.ofxEnabled);
    EXPECT_EQ(s.shown, m.uncroppedDisplay);
    EXPECT_EQ(s.shownW, 50);
    EXPECT_EQ(s.activeTool, RawEditTool::crop);
    EXPECT_FLOAT_EQ(s.cropRotationTotalDeg, 3.5f);
    EXPECT_EQ(s.lutName, "Film One.cube");

    m.cropMode = false;
    m.uncroppedDisplay = nullptr;
    // A crop with no uncropped picture leaves the overlay not ready; the first refresh, with no
    // crop at all, was ready without one.
    m.cropL = 0.1f;
    refreshEditState(s, m, 2);
    EXPECT_EQ(s.shown, m.displayImage);
    EXPECT_FALSE(s.cropOverlayReady);
}

}  // namespace
