/*
 * Pins the exact texts that the EXIF tab makes from an image's property map. Most tests build a
 * small map, pass it through exifSections and look up one row by section title and key, where an
 * absent row is as much a result as a text. The others check the pixel size line, the Italian
 * names and the flat complete list with its value descriptions. Property types matter throughout:
 * an integer, a real and an array under the same key can give different results.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/inspector/EXIFSections.hpp"
#include "app/inspector/InspectorTexts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

using platform::Value;
using platform::ValueArray;
using platform::ValueMap;

// The value of `key` in the section titled `title`; none when either is absent.
std::optional<std::string> exifRow(const ValueMap& properties, const std::string& title,
                                   const std::string& key) {
    // The sections are built anew on each call, so a lookup depends on nothing but the map passed
    // in.
    for (const auto& section : exifSections(properties)) {
        if (section.title != title) continue;
        for (const auto& [k, v] : section.rows)
            if (k == key) return v;
    }
    return std::nullopt;
}

// Wraps the properties in the nested map where the exposure and date rows look for them.
ValueMap exifOnly(ValueMap exif) {
    return ValueMap{{"{Exif}", Value(std::move(exif))}};
}

TEST(EXIFSections, ExposureFormats) {
    // Half a second and longer reads as a decimal, shorter times as a rounded reciprocal: 1 /
    // 0.004 is 250, and 1 / 0.4 is 2.5, which rounds to 3. Zero has no reciprocal and that of
    // 1e-300 is far too large for an integer, so both show a dash.
    const struct {
        double seconds;
        const char* text;
    } shutters[] = {{0.5, "0.5s"},       {2.0, "2.0s"},   {0.004, "1/250s"}, {0.4, "1/3s"},
                    {1.0 / 3.0, "1/3s"}, {0.0, "\u2014"}, {1e-300, "\u2014"}};
    for (const auto& c : shutters) {
        EXPECT_EQ(exifRow(exifOnly({{"ExposureTime", Value(c.seconds)}}), "Exposure", "Shutter"),
                  c.text)
            << c.seconds;
    }
    EXPECT_EQ(exifRow(exifOnly({{"FNumber", Value(2.8)}}), "Exposure", "Aperture"), "\u0192/2.8");
    // An integer is accepted as well as a real and still gets one decimal.
    EXPECT_EQ(exifRow(exifOnly({{"FNumber", Value(8)}}), "Exposure", "Aperture"), "\u0192/8.0");
    // ISO is read as an array and its first element shown. An empty array or a bare number gives
    // no row.
    EXPECT_EQ(exifRow(exifOnly({{"ISOSpeedRatings", Value(ValueArray{Value(400), Value(800)})}}),
                      "Exposure", "ISO"),
              "400");
    EXPECT_EQ(exifRow(exifOnly({{"ISOSpeedRatings", Value(ValueArray{})}}), "Exposure", "ISO"),
              std::nullopt);
    EXPECT_EQ(exifRow(exifOnly({{"ISOSpeedRatings", Value(400)}}), "Exposure", "ISO"),
              std::nullopt);

    // The 35 mm equivalent is added only when it differs from the focal length. For 50.7 the shown
    // number rounds to 51, yet an equivalent of 50 counts as the same, so the comparison does not
    // use the rounded number; 50.7 cut to an integer is 50. The 1e30 case prints every digit of
    // the nearest double, and infinity shows a dash.
    const struct {
        Value focal;
        std::optional<Value> equivalent;
        const char* text;
    } focals[] = {
        {Value(50.0), Value(50), "50 mm"},
        {Value(50.0), Value(75), "50 mm (75 mm eq.)"},
        {Value(50.7), Value(50), "51 mm"},
        {Value(50.7), std::nullopt, "51 mm"},
        {Value(24), Value(36.0), "24 mm"},  // a real 35 mm value is not an integer
        {Value(1e30), Value(50), "1000000000000000019884624838656 mm (50 mm eq.)"},
        {Value(std::numeric_limits<double>::infinity()), Value(50), "\u2014"},
    };
    for (const auto& c : focals) {
        ValueMap exif{{"FocalLength", c.focal}};
        if (c.equivalent) exif["FocalLenIn35mmFilm"] = *c.equivalent;
        EXPECT_EQ(exifRow(exifOnly(exif), "Exposure", "Focal length"), c.text) << c.text;
    }
    // No compensation gives no row rather than "+0.0 EV". Other values carry their sign and one
    // decimal, so -0.33 becomes -0.3.
    const struct {
        double bias;
        std::optional<std::string> text;
    } biases[] = {{0.0, std::nullopt}, {-0.33, "-0.3 EV"}, {0.7, "+0.7 EV"}, {1.0, "+1.0 EV"}};
    for (const auto& c : biases)
        EXPECT_EQ(
            exifRow(exifOnly({{"ExposureBiasValue", Value(c.bias)}}), "Exposure", "Exp. comp."),
            c.text)
            << c.bias;
}

TEST(EXIFSections, CameraLensImageDateAndGPS) {
    auto camera = [](ValueMap tiff) {
        return exifRow(ValueMap{{"{TIFF}", Value(std::move(tiff))}}, "Camera", "Camera");
    };
    // The outer spaces go, but two remain between make and model. The text is compared exactly, so
    // collapsing inner runs of spaces would fail here.
    EXPECT_EQ(camera({{"Make", Value("  Canon ")}, {"Model", Value("EOS 5D ")}}), "Canon  EOS 5D");
    EXPECT_EQ(camera({{"Make", Value("Canon")}}), "Canon");
    EXPECT_EQ(camera({{"Model", Value("\tX100\t")}}), "X100");
    EXPECT_EQ(camera({{"Make", Value(12)}, {"Model", Value("Z")}}),
              "Z");  // a number counts as missing
    EXPECT_EQ(camera({}), std::nullopt);
    // Spaces of every kind go; line breaks, form feeds and vertical tabs stay.
    const std::vector<std::pair<std::string, std::string>> trims{{"A\n", "A\n"},
                                                                 {"\u00A0Nikon\u3000", "Nikon"},
                                                                 {"Leica\u2009", "Leica"},
                                                                 {"\fRicoh\v", "\fRicoh\v"},
                                                                 {"Sony\u2028", "Sony\u2028"}};
    for (const auto& [make, shown] : trims)
        EXPECT_EQ(camera({{"Make", Value(make)}}), shown) << make;

    // The lens model comes from the auxiliary map only while the Exif map has none; once both hold
    // one, as below, the Exif value wins.
    ValueMap lens{{"{ExifAux}", Value(ValueMap{{"LensModel", Value("Aux 50")},
                                               {"LensSerialNumber", Value("123")}})}};
    EXPECT_EQ(exifRow(lens, "Camera", "Lens"), "Aux 50");
    EXPECT_EQ(exifRow(lens, "Camera", "Lens s/n"), "123");
    lens["{Exif}"] = Value(ValueMap{{"LensModel", Value("EF 50mm")}});
    EXPECT_EQ(exifRow(lens, "Camera", "Lens"), "EF 50mm");

    // Orientation 1 is the normal position and gives no row. Values outside the defined 1 to 8 are
    // shown as their plain number instead of being hidden.
    const struct {
        std::int64_t value;
        std::optional<std::string> text;
    } orientations[] = {{1, std::nullopt},   {2, "Mirrored"}, {3, "180\u00B0"}, {6, "90\u00B0 CW"},
                        {8, "90\u00B0 CCW"}, {9, "9"},        {0, "0"}};
    for (const auto& c : orientations)
        EXPECT_EQ(exifRow(ValueMap{{"Orientation", Value(c.value)}}, "Image", "Orientation"),
                  c.text)
            << c.value;

    ValueMap date = exifOnly({{"DateTimeOriginal", Value("2021:05:03 10:00:00")}});
    EXPECT_EQ(exifRow(date, "Date", "Captured"), "2021:05:03 10:00:00");

    // Without reference letters these positive coordinates read as N and E. Five decimals are
    // kept: 9.189982 becomes 9.18998.
    ValueMap gps{{"{GPS}", Value(ValueMap{{"Latitude", Value(45.4642035)},
                                          {"Longitude", Value(9.189982)}})}};
    EXPECT_EQ(exifRow(gps, "GPS", "Position"), "45.46420\u00B0 N, 9.18998\u00B0 E");
    gps["{GPS}"] = Value(ValueMap{{"Latitude", Value(33.9)},
                                  {"LatitudeRef", Value("S")},
                                  {"Longitude", Value(18.4)},
                                  {"LongitudeRef", Value("W")}});
    EXPECT_EQ(exifRow(gps, "GPS", "Position"), "33.90000\u00B0 S, 18.40000\u00B0 W");
    // A position needs both coordinates, so a latitude alone gives no row.
    gps["{GPS}"] = Value(ValueMap{{"Latitude", Value(33.9)}});
    EXPECT_EQ(exifRow(gps, "GPS", "Position"), std::nullopt);
    EXPECT_EQ(exifRow(ValueMap{{"{GPS}", Value("not a map")}}, "GPS", "Position"), std::nullopt);
}

TEST(EXIFSections, PixelSizeAndDepthAloneGiveOneImageSection) {
    const ValueMap properties{
        {"PixelWidth", Value(6000)}, {"PixelHeight", Value(4000)}, {"Depth", Value(8)}};
    // 6000 × 4000 is 24,000,000 pixels, hence 24.0 MP. The size has its own function and adds no
    // rows to the Image section, which holds only the depth.
    EXPECT_EQ(exifPixelSizeText(properties), "6000 \u00D7 4000 \u00B7 24.0 MP");
    const auto sections = exifSections(properties);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "Image");
    ASSERT_EQ(sections[0].rows.size(), 1u);
    EXPECT_EQ(sections[0].rows[0], (std::pair<std::string, std::string>{"Depth", "8-bit"}));
    EXPECT_EQ(exifPixelSizeText({{"PixelWidth", Value(6000)}}), std::nullopt);
    // A real width is refused even when it is a whole number.
    EXPECT_EQ(exifPixelSizeText({{"PixelWidth", Value(6000.0)}, {"PixelHeight", Value(4000)}}),
              std::nullopt);
    EXPECT_TRUE(exifSections({}).empty());
}

TEST(EXIFSections, AnItalianSessionNamesSectionsRowsAndOrientationsInItalian) {
    platform::L10n::resetForTesting();
    InspectorTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    const ValueMap properties{{"Depth", Value(8)},
                              {"Orientation", Value(6)},
                              {"{Exif}", Value(ValueMap{{"ExposureTime", Value(0.004)}})}};
    // Everything shown is copied here while Italian is active, so the language can be reset before
    // the comparison. Only names and worded values change: "1/250s" and "8-bit" stay as they are.
    // The comparison also fixes the order of sections and rows.
    std::vector<std::pair<std::string, std::vector<std::string>>> shown;
    for (const auto& section : exifSections(properties)) {
        shown.push_back({section.title, {}});
        for (const auto& [name, value] : section.rows)
            shown.back().second.push_back(name + ": " + value);
    }
    platform::L10n::resetForTesting();
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                         {"Esposizione", {"Tempo: 1/250s"}},
                         {"Immagine", {"Profondità: 8-bit", "Orientamento: 90\u00B0 orario"}}}));
}

// The keys sort by character code: capitals come before small letters, and "{" comes after "z",
// which puts the nested groups last.
TEST(EXIFSections, CompleteListUnfoldsOneLevelAndSortsBracesLast) {
    const ValueMap properties{
        {"{Exif}", Value(ValueMap{{"FNumber", Value(2.8)},
                                  {"ISOSpeedRatings", Value(ValueArray{Value(100), Value(200)})}})},
        {"{TIFF}",
         Value(ValueMap{{"Nested", Value(ValueMap{{"a", Value(1)}, {"b", Value("x")}})}})},
        {"PixelWidth", Value(10)},
        {"Depth", Value(8)},
        {"ColorModel", Value("RGB")},
        {"lower", Value(true)},
    };
    // Only the groups at the top level are unfolded, each child under its group's name. A map
    // inside a group stays a single row, with its pairs joined in the value.
    const auto rows = exifCompleteList(properties);
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row.key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "ColorModel", "Depth", "PixelWidth", "lower", "{Exif} \u00B7 FNumber",
                        "{Exif} \u00B7 ISOSpeedRatings", "{TIFF} \u00B7 Nested"}));
    EXPECT_EQ(rows[4].value, "2.8");
    EXPECT_EQ(rows[5].value, "(100, 200)");
    EXPECT_EQ(rows[6].value, "a = 1; b = x");
    EXPECT_EQ(rows[3].value, "true");
    EXPECT_EQ(propertyValueDescription(Value(0.1)), "0.1");
    // Reals are written with just enough digits to read back as the same double.
    EXPECT_EQ(propertyValueDescription(Value(1.0 / 3.0)), "0.3333333333333333");
    EXPECT_EQ(propertyValueDescription(Value(-7)), "-7");
}

}  // namespace
}  // namespace quillmarsh
