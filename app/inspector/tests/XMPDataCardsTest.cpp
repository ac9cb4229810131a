/*
 * Checks the texts and bars made from a photo's XMP develop settings, and the model that loads the
 * sidecar. Most tests start from neutral settings, set a few fields and compare the rows, chips or
 * footer that the pure functions return. The last test writes real files to a scratch folder for
 * loadFromDisk, then gives XMPDataModel a loader of its own to control the order in which two
 * loads end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <string>

#include "app/inspector/InspectorTexts.hpp"
#include "app/inspector/XMPDataCards.hpp"
#include "app/inspector/XMPDataModel.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Clears the optional fields that would otherwise count as set, so that a test sees only rows for
// what it sets itself.
CameraRawSettings xmpCardsNeutral() {
    CameraRawSettings s;
    s.exposure2012.reset();
    s.contrast.reset();
    s.contrast2012.reset();
    s.shadows2012.reset();
    return s;
}

// Finds a row by its shown label, so it works with the English labels only. nullopt means that the
// settings gave no such row.
std::optional<XMPDevelopRow> xmpCardsRow(const CameraRawSettings& s, const std::string& label) {
    for (const auto& row : xmpDevelopRows(s))
        if (row.label == label) return row;
    return std::nullopt;
}

TEST(XMPDataCards, DevelopRowsAndBars) {
    CameraRawSettings s = xmpCardsNeutral();
    EXPECT_TRUE(xmpDevelopRows(s).empty());
    s.exposure = 0.5;  // the older field when the 2012 one is absent
    // The bar is the value over 5: 0.5 / 5 = 0.1. At 7 below, the bar stops at 1.0 while the text
    // keeps the full value.
    EXPECT_EQ(xmpCardsRow(s, "Exposure"), (XMPDevelopRow{"Exposure", "+0.50 EV", 0.1}));
    EXPECT_TRUE(xmpCardsRow(s, "Exposure")->highlighted());
    s.exposure2012 = 7;
    EXPECT_EQ(xmpCardsRow(s, "Exposure"), (XMPDevelopRow{"Exposure", "+7.00 EV", 1.0}));
    s.exposure2012 = 0;  // present and 0: no row, no fallback
    EXPECT_EQ(xmpCardsRow(s, "Exposure"), std::nullopt);
    s.contrast2012 = -25;
    const auto contrast = xmpCardsRow(s, "Contrast");
    // Contrast is measured against 100, so -25 gives -0.25.
    EXPECT_EQ(contrast, (XMPDevelopRow{"Contrast", "-25", -0.25}));
    EXPECT_FALSE(contrast->highlighted());
    s.temperature = 0;
    // Temperature has a row even at 0, and no bar. Tint at 0 has no row.
    EXPECT_EQ(xmpCardsRow(s, "Temperature"), (XMPDevelopRow{"Temperature", "0 K", std::nullopt}));
    s.tint = 0;
    EXPECT_EQ(xmpCardsRow(s, "Tint"), std::nullopt);
    s.tint = 30;
    // 30 / 150 = 0.2.
    EXPECT_EQ(xmpCardsRow(s, "Tint"), (XMPDevelopRow{"Tint", "+30", 0.2}));
    s.mgStraighten = 0.004;
    // 0.004 would read 0.00 at two decimals and counts as no change.
    EXPECT_EQ(xmpCardsRow(s, "Straighten"), std::nullopt);
    s.mgStraighten = -1.5;
    EXPECT_EQ(xmpCardsRow(s, "Straighten")->value, "-1.50\u00B0");
    s.cropTop = 0.1;
    s.cropLeft = 0.1;
    s.cropBottom = 0.9;
    s.cropRight = 0.9;
    EXPECT_EQ(xmpCardsRow(s, "Crop"), std::nullopt);  // HasCrop false
    s.hasCrop = true;
    // Width times height: 0.8 * 0.8 = 0.64.
    EXPECT_EQ(xmpCardsRow(s, "Crop")->value, "64% of frame");
    // The bottom edge now lies above the top one; the negative height counts as 0.
    s.cropBottom = 0.05;
    EXPECT_EQ(xmpCardsRow(s, "Crop")->value, "0% of frame");

    std::vector<std::string> order;
    for (const auto& row : xmpDevelopRows(s)) order.push_back(row.label);
    EXPECT_EQ(order,
              (std::vector<std::string>{"Contrast", "Temperature", "Tint", "Straighten", "Crop"}));

    // The bar grows from the middle, 84 / 2 = 42. A value of 0.1 is 4.2 wide to the right; -0.25
    // is 10.5 wide and starts at 42 - 10.5 = 31.5. -3 is cut to -1 and fills the left half.
    EXPECT_EQ(xmpBarSpan(0.1, 84), (XMPBarSpan{42, 4.2}));
    EXPECT_EQ(xmpBarSpan(-0.25, 84), (XMPBarSpan{31.5, 10.5}));
    EXPECT_EQ(xmpBarSpan(-3, 84), (XMPBarSpan{0, 42}));
}

TEST(XMPDataCards, LookChipsStarsLinesAndFooter) {
    CameraRawSettings s = xmpCardsNeutral();
    s.mgCurve = "0,0;0.5,0.6;1,1";
    EXPECT_EQ(xmpLookChips(s), (std::vector<XMPLookChip>{{"CURVE", "3 points", true}}));
    // Four numbers without semicolons still pair up into two points.
    s.mgCurve = "0,0,1,1";
    EXPECT_EQ(xmpLookChips(s)[0].value, "2 points");
    s.mgCurve = "";
    s.lutPath = "/luts/Film.cube";
    // A disabled LUT keeps its chip, marked as off.
    s.lutEnabled = false;
    s.ofxPlugin = "org.example.Grain";
    s.mgHSLCurves = "x";
    s.hslEnabled = true;
    EXPECT_EQ(xmpLookChips(s),
              (std::vector<XMPLookChip>{
                  {"LUT", "Film", false}, {"OFX", "Grain", true}, {"HSL", "on", true}}));
    // One pass over the name: removing ".cube" never forms a new one to remove.
    s.lutPath = "/luts/Film.cu.cubebe.cube";
    // Both occurrences of .cube go, and the pieces left, Film.cu and be, join into Film.cube,
    // which stays. A LUT name, once set, is used instead of the path.
    EXPECT_EQ(xmpLookChips(s)[0].value, "Film.cube");
    s.lutName = "Kodak";
    EXPECT_EQ(xmpLookChips(s)[0].value, "Kodak");

    EXPECT_EQ(xmpRatingStars(3), "\u2605\u2605\u2605\u2606\u2606");
    EXPECT_EQ(xmpRatingStars(0), std::nullopt);
    EXPECT_EQ(xmpRatingStars(std::nullopt), std::nullopt);
    // Above five the stars stay at five and the number follows.
    EXPECT_EQ(xmpRatingStars(7), "\u2605\u2605\u2605\u2605\u2605 7");

    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "<line/>\n";
    // Newlines plus one, so the text after the last newline counts as a line even when empty.
    EXPECT_EQ(xmpRawLineCount(forty), 41u);
    EXPECT_EQ(xmpRawLineCount("one"), 1u);

    EXPECT_EQ(xmpFooterText(s), std::nullopt);
    s.processVersion = "11.0";
    // With either version present the footer appears, and a dash stands for the other.
    EXPECT_EQ(xmpFooterText(s), "Adobe: Version \u2014 \u00B7 Process 11.0");
}

TEST(XMPDataCards, AnItalianSessionLabelsRowsChipsAndFooterInItalian) {
    platform::L10n::resetForTesting();
    InspectorTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    CameraRawSettings s = xmpCardsNeutral();
    s.exposure2012 = 0.5;
    s.contrast2012 = -25;
    s.shadows2012 = 10;
    s.temperature = 5200;
    s.tint = 3;
    s.saturation = 4;
    s.vibrance = 5;
    s.saturationSmart = 6;
    s.saturationLab = 7;
    s.mgStraighten = -1.5;
    s.hasCrop = true;
    s.cropTop = s.cropLeft = 0.1;
    s.cropBottom = s.cropRight = 0.9;
    s.mgCurve = "0,0;0.5,0.6;1,1";
    s.mgColorWheels = "x";
    s.processVersion = "11.0";
    std::vector<std::string> rows;
    // Collected before the reset below, while Italian is in force. The labels are translated, but
    // the numbers keep the decimal point; of the chips, the values change and the titles do not.
    for (const auto& row : xmpDevelopRows(s)) rows.push_back(row.label + ": " + row.value);
    const auto chips = xmpLookChips(s);
    const auto footer = xmpFooterText(s);
    platform::L10n::resetForTesting();
    EXPECT_EQ(rows,
              (std::vector<std::string>{
                  "Esposizione: +0.50 EV", "Contrasto: -25", "Ombre: +10", "Temperatura: 5200 K",
                  "Tinta: +3", "Saturazione: +4", "Vividezza: +5", "Sat. smart: +6", "Sat. Lab: +7",
                  "Raddrizza: -1.50\u00B0", "Ritaglio: 64% dell'inquadratura"}));
    EXPECT_EQ(chips,
              (std::vector<XMPLookChip>{{"CURVE", "3 punti", true}, {"WHEELS", "attivo", true}}));
    EXPECT_EQ(footer, "Adobe: versione \u2014 \u00B7 processo 11.0");
}

TEST(XMPDataModel, ReadsTheSidecarAndItsTextAndDropsLateLoads) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("xmp-data");
    const auto image = folder / "IMG_1.jpg";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(image) << "not really a photo";
    auto load = XMPDataModel::loadFromDisk(platform::URL::fileURL(image.string()));
    EXPECT_FALSE(load.sidecarExists);
    // The path is filled in even when no sidecar is there: the image's name with xmp as its
    // extension.
    EXPECT_EQ(load.sidecarPath, (folder / "IMG_1.xmp").string());
    EXPECT_TRUE(load.rawXML.empty());

    const std::string sidecar =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\" xmp:Label=\"Red\"/>"
        "</rdf:RDF></x:xmpmeta>\n";
    std::ofstream(folder / "IMG_1.xmp") << sidecar;
    load = XMPDataModel::loadFromDisk(platform::URL::fileURL(image.string()));
    EXPECT_TRUE(load.sidecarExists);
    EXPECT_EQ(load.rawXML, sidecar);
    // Stops here if nothing was parsed, since the next lines dereference both.
    ASSERT_TRUE(load.metadata && load.metadata->basic);
    EXPECT_EQ(load.metadata->basic->rating, 3);
    EXPECT_EQ(load.metadata->basic->label, "Red");

    std::latch second(1);
    auto model = XMPDataModel::make([&](const platform::URL& url) {
        XMPDataLoad made;
        // The load of a.jpg cannot end before that of b.jpg has begun, so the two must be able to
        // run at the same time.
        if (url.lastPathComponent() == "a.jpg")
            second.wait();
        else
            second.count_down();
        made.sidecarPath = url.path();
        return made;
    });
    model->load(platform::URL::fileURL("/p/a.jpg"));
    model->load(platform::URL::fileURL("/p/b.jpg"));
    time.runUntilIdle();
    // Only the newest request sets the state: the result for a.jpg is dropped.
    EXPECT_EQ(model->state().sidecarPath, "/p/b.jpg");
}

}  // namespace
}  // namespace quillmarsh
