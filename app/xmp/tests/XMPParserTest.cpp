/*
 * Checks how the parser turns packet text or a file into metadata. Most tests wrap a few
 * attributes and elements in a complete packet, parse it and look at the resulting parts, which
 * are optional: an absent part, an empty field and a default value are three different outcomes.
 * Further tests cover refusal of malformed, oversized or wrongly encoded input, reuse of one
 * parser after an error, and dates, which depend on the process time zone. The last test runs
 * through the shared property table, so a new entry is covered without a row of its own.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPParser.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using Kind = XMPParseError::Kind;

// One description holding `attributes` and `body`, with the usual prefixes bound.
std::string packet(std::string_view attributes, std::string_view body = {}) {
    // The arguments fill the braces in order, so a new prefix needs its place in both lists.
    // Braces inside attributes or body are safe from formatting, since those texts are arguments
    // and not part of the format string.
    return fmt::format(
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="{}" xmlns:dc="{}" xmlns:crs="{}" xmlns:tiff="{}"
    xmlns:photoshop="{}" xmlns:Iptc4xmpCore="{}" xmlns:bt="{}"
    {}>{}</rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)",
        XMPNamespace::xmp, XMPNamespace::dublinCore, XMPNamespace::cameraRaw, XMPNamespace::tiff,
        XMPNamespace::photoshop, XMPNamespace::iptcCore, XMPNamespace::brambleton, attributes,
        body);
}

XMPMetadata parsed(const std::string& text) {
    auto result = XMPParser().parse(text);
    // The error is read only on failure, and the packet is printed with it so that a failing row
    // can be understood from the log.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().description()) << "\n" << text;
    return result.value_or(XMPMetadata{});
}

const CameraRawSettings& crs(const XMPMetadata& m) {
    // Static, so that the reference returned on failure stays valid. In the normal case the
    // reference points into the argument, which must outlive it; callers therefore keep the
    // metadata in a variable.
    static const CameraRawSettings none;
    EXPECT_TRUE(m.cameraRawSettings.has_value());
    return m.cameraRawSettings ? *m.cameraRawSettings : none;
}

using Strings = std::vector<std::string>;

// attributes goes inside the start tag of the description and body between its tags, so one row
// can test either form or both together.
struct PropertyCase {
    const char* name;
    const char* attributes;
    const char* body;
    std::function<void(const XMPMetadata&)> check;
};

// Each property in the forms other programs write it, and what it becomes.
TEST(XMPParserTest, ReadsPropertiesInAttributeAndElementForm) {
    const PropertyCase cases[] = {
        {"rating attribute", R"(xmp:Rating="3")", "",
         [](auto& m) { EXPECT_EQ(m.basic->rating, 3); }},
        {"rating element", "", "<xmp:Rating>\n  3\n</xmp:Rating>",
         [](auto& m) { EXPECT_EQ(m.basic->rating, 3); }},
        {"rating minus one", R"(xmp:Rating="-1")", "",
         [](auto& m) { EXPECT_EQ(m.basic->rating, -1); }},
        {"rating with decimals", R"(xmp:Rating="3.5")", "",
         [](auto& m) {
             // A value that does not convert still creates the part; just the field stays empty. A
             // blank element, by contrast, creates no part, as the empty label row shows.
             ASSERT_TRUE(m.basic);
             EXPECT_FALSE(m.basic->rating);
         }},
        {"empty label attribute", R"(xmp:Label="")", "",
         [](auto& m) { EXPECT_EQ(m.basic->label, ""); }},
        {"empty label element", "", "<xmp:Label>  </xmp:Label>",
         [](auto& m) { EXPECT_FALSE(m.basic); }},
        {"unknown basic name keeps an empty part", R"(xmp:Nickname="x")", "",
         [](auto& m) {
             // The prefix alone is enough to create the part, even though no field takes the name.
             ASSERT_TRUE(m.basic);
             EXPECT_FALSE(m.basic->rating);
         }},
        {"metadata date fills both places", R"(xmp:MetadataDate="2024-01-02T03:04:05Z")", "",
         [](auto& m) {
             ASSERT_TRUE(m.metadataDate);
             EXPECT_EQ(m.metadataDate->unixTime(), 1704164645.0);
             // One property sets two fields, and both must hold the same date.
             EXPECT_EQ(m.basic->metadataDate, m.metadataDate);
         }},
        {"IPTC headline element", "", "<Iptc4xmpCore:Headline>Storm</Iptc4xmpCore:Headline>",
         [](auto& m) { EXPECT_EQ(m.iptc->headline, "Storm"); }},
        {"IPTC headline attribute is ignored", R"(Iptc4xmpCore:Headline="Storm")", "",
         [](auto& m) { EXPECT_FALSE(m.iptc); }},
        {"IPTC copyright under its short name", "",
         "<Iptc4xmpCore:copyright>(c) me</Iptc4xmpCore:copyright>",
         [](auto& m) { EXPECT_EQ(m.iptc->copyright, "(c) me"); }},
        {"photoshop text", R"(photoshop:ICCProfile="Display P3" photoshop:source="scan")", "",
         [](auto& m) {
             EXPECT_EQ(m.photoshop->iccProfile, "Display P3");
             EXPECT_EQ(m.photoshop->source, "scan");
         }},
        {"orientation 6", R"(tiff:Orientation="6")", "",
         [](auto& m) { EXPECT_EQ(m.tiffOrientation, 6); }},
        {"orientation 9 is ignored", "", "<tiff:Orientation>9</tiff:Orientation>",
         [](auto& m) { EXPECT_FALSE(m.tiffOrientation); }},
        {"asset id trimmed", "", "<bt:AssetID>\n  5B1F-22 \n</bt:AssetID>",
         [](auto& m) { EXPECT_EQ(m.btAssetID, "5B1F-22"); }},
        {"blank asset id", R"(bt:AssetID="  ")", "", [](auto& m) { EXPECT_FALSE(m.btAssetID); }},
        {"crs attribute", R"(crs:Exposure2012="+0.65" crs:Temperature="5400")", "",
         [](auto& m) {
             // A leading plus sign is accepted.
             EXPECT_EQ(crs(m).exposure2012, 0.65);
             EXPECT_EQ(crs(m).temperature, 5400);
         }},
        {"crs lower-camel and mg spellings", R"(crs:exposure2012="1.5" crs:mgDensity="7")", "",
         [](auto& m) {
             EXPECT_EQ(crs(m).exposure2012, 1.5);
             // The mg spelling maps to a field without that prefix in its name.
             EXPECT_EQ(crs(m).density, 7);
         }},
        {"crs all-capitals spelling is not read", R"(crs:EXPOSURE2012="1.5")", "",
         [](auto& m) { EXPECT_EQ(crs(m).exposure2012, 0.0); }},
        {"crs values that do not convert",
         R"(crs:Exposure2012=" 1" crs:Contrast2012="nan" crs:Tint="3.0" crs:Saturation="9223372036854775808")",
         "",
         [](auto& m) {
             // Four reasons to refuse a value: a leading blank, not a number, decimals in an
             // integer field, and 2^63, one more than a signed 64-bit integer holds. The fields
             // end up empty, not at their defaults: an absent Exposure2012 would read as 0.
             EXPECT_FALSE(crs(m).exposure2012);
             EXPECT_FALSE(crs(m).contrast2012);
             EXPECT_FALSE(crs(m).tint);
             EXPECT_FALSE(crs(m).saturation);
         }},
        {"crs numbers as the C library reads them",
         R"(crs:Exposure2012="0x1p-1" crs:Contrast2012="-0X10" crs:SharpenRadius="1e999" crs:Clarity2012="infinity")",
         "",
         [](auto& m) {
             // Hexadecimal forms count: 0x1p-1 is 1 times 2^-1, or 0.5, and -0X10 is -16.
             EXPECT_EQ(crs(m).exposure2012, 0.5);
             EXPECT_EQ(crs(m).contrast2012, -16.0);
             EXPECT_FALSE(crs(m).sharpenRadius);  // out of range
             // The C library accepts this word as a number, but a value that is not finite is
             // dropped.
             EXPECT_FALSE(crs(m).clarity2012);
         }},
        {"crs Booleans",
         R"(crs:HasSettings="TRUE" crs:HasCrop="yes" crs:MGDenoise="1" crs:LensProfileEnable="0")",
         "",
         [](auto& m) {
             // Letter case does not matter for true, and 1 counts as true. Other words, such as
             // yes, give false and not an error.
             EXPECT_TRUE(crs(m).hasSettings);
             EXPECT_FALSE(crs(m).hasCrop);
             EXPECT_EQ(crs(m).denoise, true);
             EXPECT_EQ(crs(m).lensProfileEnable, false);
         }},
        {"camera profile alias",
         R"x(crs:CameraProfile="Panavision Genesis Tungsten Log (by Adobe)")x", "",
         [](auto& m) { EXPECT_EQ(crs(m).cameraProfile, "Film Tungsten"); }},
        {"empty MGLook is absent, other empty texts are kept", R"(crs:MGLook="" crs:MGLUTName="")",
         "",
         [](auto& m) {
             // An empty look means no look, while an empty LUT name is kept as a present, empty
             // text.
             EXPECT_FALSE(crs(m).mgLook);
             EXPECT_EQ(crs(m).lutName, "");
         }},
        {"written-only crs keys are not read", R"(crs:HueAdjustmentRed="10" crs:Orientation="6")",
         "",
         [](auto& m) {
             // Both values would convert, so the fields are empty because of the names and not
             // because of the texts.
             EXPECT_FALSE(crs(m).hueAdjustmentRed);
             EXPECT_FALSE(crs(m).orientation);
         }},
        {"tone curve of six numbers", R"(crs:ToneCurve="0, 0, 128, 140, 255, 255")", "",
         [](auto& m) {
             EXPECT_EQ(crs(m).toneCurve, (std::vector<CurvePoint>{{0, 0}, {128, 140}, {255, 255}}));
         }},
        {"tone curve of three numbers", R"(crs:ToneCurvePV2012="0, 10, 255")", "",
         [](auto& m) {
             // Numbers are taken in pairs: 0 and 10 make a point, and the leftover 255 is dropped
             // without rejecting the curve.
             EXPECT_EQ(crs(m).toneCurvePV2012, (std::vector<CurvePoint>{{0, 10}}));
         }},
        {"tone curve of hexadecimal numbers", R"(crs:ToneCurveBlue="0x0, 0x10, 255, 0xFF")", "",
         [](auto& m) {
             // Decimal and hexadecimal may be mixed: 0x10 is 16 and 0xFF is 255. The separator is
             // a comma followed by a blank, so the bare commas of the next row give no curve.
             EXPECT_EQ(crs(m).toneCurveBlue, (std::vector<CurvePoint>{{0, 16}, {255, 255}}));
         }},
        {"tone curve with bare commas", R"(crs:ToneCurveRed="0,0,255,255")", "",
         [](auto& m) { EXPECT_FALSE(crs(m).toneCurveRed); }},
        {"tone curve as an RDF sequence is not read", "",
         "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, 255</rdf:li>"
         "</rdf:Seq></crs:ToneCurvePV2012>",
         [](auto& m) { EXPECT_FALSE(crs(m).toneCurvePV2012); }},
        {"entities are decoded", R"(dc:rights="A &amp; B")", "<crs:MGCurve>&lt;0&gt;</crs:MGCurve>",
         [](auto& m) {
             // Decoding applies to attributes and to element text alike.
             EXPECT_EQ(m.dublinCore->rights, "A & B");
             EXPECT_EQ(crs(m).mgCurve, "<0>");
         }},
        {"CDATA adds nothing", "",
         "<xmp:Label><![CDATA[Blue]]></xmp:Label><xmp:CreatorTool>Ed<![CDATA[X]]>itor</"
         "xmp:CreatorTool>",
         [](auto& m) {
             EXPECT_FALSE(m.basic->label);
             // The text on both sides of the CDATA section is joined, giving Ed and itor without
             // the X. A label made up of CDATA alone counts as empty.
             EXPECT_EQ(m.basic->creatorTool, "Editor");
         }},
    };
    for (const auto& c : cases) {
        // Names the row in the failure message, as the checks themselves all look alike in the
        // log.
        SCOPED_TRACE(c.name);
        XMPMetadata m = parsed(packet(c.attributes, c.body));
        if (!::testing::Test::HasFatalFailure()) c.check(m);
    }
}

TEST(XMPParserTest, CollectsListsAndSplitsListTexts) {
    const PropertyCase cases[] = {
        {"subject bag keeps commas", "",
         "<dc:subject><rdf:Bag><rdf:li>Rome, Italy</rdf:li><rdf:li>night</rdf:li>"
         "<rdf:li>  </rdf:li></rdf:Bag></dc:subject>",
         [](auto& m) {
             // Items of a bag are taken whole, so the comma in the first one does not split it.
             // The blank third item is dropped.
             EXPECT_EQ(m.dublinCore->subject, (Strings{"Rome, Italy", "night"}));
         }},
        {"subject attribute is split", R"(dc:subject="a, b,c ,, d")", "",
         [](auto& m) {
             // Plain text is split at each comma and the pieces are trimmed. Unlike a blank bag
             // item, the empty piece between the two adjacent commas is kept.
             EXPECT_EQ(m.dublinCore->subject, (Strings{"a", "b", "c", "", "d"}));
         }},
        {"subject element trims blanks but keeps line breaks", "",
         "<dc:subject>x\n, \xC2\xA0y\xC2\xA0</dc:subject>",
         [](auto& m) {
             // C2 A0 is a no-break space in UTF-8 and is trimmed like a blank; the line feed after
             // x is not.
             EXPECT_EQ(m.dublinCore->subject, (Strings{"x\n", "y"}));
         }},
        {"title alternative gives its first item", "",
         R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Harbour</rdf:li>)"
         R"(<rdf:li xml:lang="it">Porto</rdf:li></rdf:Alt></dc:title>)",
         [](auto& m) { EXPECT_EQ(m.dublinCore->title, "Harbour"); }},
        {"creator sequence is joined", "",
         "<dc:creator><rdf:Seq><rdf:li>Ada</rdf:li><rdf:li>Bea</rdf:li></rdf:Seq></dc:creator>",
         [](auto& m) { EXPECT_EQ(m.dublinCore->creator, "Ada, Bea"); }},
        {"IPTC keywords bag", "",
         "<Iptc4xmpCore:Keywords><rdf:Bag><rdf:li>x, y</rdf:li></rdf:Bag></Iptc4xmpCore:Keywords>",
         [](auto& m) { EXPECT_EQ(m.iptc->keywords, (Strings{"x, y"})); }},
        {"structured items contribute nothing", "",
         R"(<dc:subject><rdf:Bag><rdf:li><rdf:Description><dc:title>t</dc:title>)"
         R"(</rdf:Description></rdf:li><rdf:li>kept</rdf:li></rdf:Bag></dc:subject>)",
         [](auto& m) { EXPECT_EQ(m.dublinCore->subject, (Strings{"kept"})); }},
        {"empty bag sets nothing", "", "<dc:subject><rdf:Bag/></dc:subject>",
         [](auto& m) { EXPECT_FALSE(m.dublinCore); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMPMetadata m = parsed(packet(c.attributes, c.body));
        if (!::testing::Test::HasFatalFailure()) c.check(m);
    }
}

// The shape other raw editors write: a packet wrapper, CRLF line ends, one
// description per namespace, attributes and elements mixed.
TEST(XMPParserTest, ReadsASidecarOfSeveralDescriptionsWithCRLF) {
    // The wrapper's begin attribute holds the three bytes of a UTF-8 byte order mark, which must
    // not disturb the parser in the middle of the text.
    std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 6.0.0\">\r\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
        "  <rdf:Description rdf:about=\"\"\r\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\r\n"
        "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\r\n"
        "   xmp:Rating=\"2\"\r\n"
        "   xmp:ModifyDate=\"2024-01-02T03:04:05.678+01:00\"\r\n"
        "   tiff:Orientation=\"8\"/>\r\n"
        "  <rdf:Description rdf:about=\"\"\r\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\r\n"
        "   crs:Version=\"15.0\" crs:HasSettings=\"True\" crs:Exposure2012=\"-0.35\">\r\n"
        "   <crs:WhiteBalance>As Shot</crs:WhiteBalance>\r\n"
        "   <crs:ToneCurvePV2012>\r\n"
        "    <rdf:Seq>\r\n     <rdf:li>0, 0</rdf:li>\r\n    </rdf:Seq>\r\n"
        "   </crs:ToneCurvePV2012>\r\n"
        "  </rdf:Description>\r\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\r\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\">\r\n"
        "   <dc:subject>\r\n    <rdf:Bag>\r\n     <rdf:li>harbour</rdf:li>\r\n"
        "     <rdf:li>boats</rdf:li>\r\n    </rdf:Bag>\r\n   </dc:subject>\r\n"
        "  </rdf:Description>\r\n"
        " </rdf:RDF>\r\n"
        "</x:xmpmeta>\r\n"
        "<?xpacket end=\"w\"?>";
    XMPMetadata m = parsed(text);
    // The source text is kept byte for byte, carriage returns included, although XML itself reads
    // CRLF as a single line feed.
    EXPECT_EQ(m.rawXML, text);
    EXPECT_EQ(m.source, XMPSource::none);
    ASSERT_TRUE(m.basic);
    EXPECT_EQ(m.basic->rating, 4);  // the later description wins
    // Comes from the first description and survives the third, which sets another rating:
    // descriptions are merged field by field, not part by part.
    ASSERT_TRUE(m.basic->modifyDate);
    // 03:04:05.678 at +01:00 is 02:04:05.678 UTC, hence one hour less. The tolerance allows for
    // the fraction in a double.
    EXPECT_NEAR(m.basic->modifyDate->unixTime(), 1704164645.678 - 3600, 1e-3);
    EXPECT_EQ(m.tiffOrientation, 8);
    EXPECT_TRUE(crs(m).hasSettings);
    EXPECT_EQ(crs(m).version, "15.0");
    EXPECT_EQ(crs(m).exposure2012, -0.35);
    EXPECT_EQ(crs(m).whiteBalance, "As Shot");
    // The curve's element is present, but its value is a sequence and not text, so it is passed
    // over while the white balance element beside it is read.
    EXPECT_FALSE(crs(m).toneCurvePV2012);
    // The line breaks and indentation between the items must not turn into keywords.
    EXPECT_EQ(m.dublinCore->subject, (Strings{"harbour", "boats"}));
}

// Elements route by namespace URI, attributes only by their literal prefix.
TEST(XMPParserTest, RoutesElementsByNamespaceAndAttributesByPrefix) {
    // Each namespace is bound to an unusual prefix, and the same description uses both forms, so
    // the two routing rules are tested against each other in one parse.
    std::string text = fmt::format(
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description xmlns:cr="{0}" xmlns:basic="{1}" xmlns:d="{2}" xmlns:ipt="{3}")"
        R"( cr:Exposure2012="2" basic:Rating="5">)"
        R"(<cr:Contrast2012>12</cr:Contrast2012><basic:Label>Red</basic:Label>)"
        R"(<d:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></d:subject>)"
        R"(<ipt:Keywords><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></ipt:Keywords>)"
        R"(</rdf:Description></rdf:RDF>)",
        XMPNamespace::cameraRaw, XMPNamespace::xmp, XMPNamespace::dublinCore,
        XMPNamespace::iptcCore);
    XMPMetadata m = parsed(text);
    EXPECT_EQ(crs(m).exposure2012, 0.0);  // the default, not 2
    EXPECT_EQ(crs(m).contrast2012, 12.0);
    ASSERT_TRUE(m.basic);
    // The part exists because of the Label element; the Rating attribute under the unfamiliar
    // prefix did not reach it.
    EXPECT_FALSE(m.basic->rating);
    EXPECT_EQ(m.basic->label, "Red");
    EXPECT_EQ(m.dublinCore->subject, (Strings{"a"}));
    EXPECT_EQ(m.iptc->keywords, (Strings{"k"}));
}

// Older writers bound the basic namespace to "xap"; its attributes are read
// under that prefix as under "xmp".
TEST(XMPParserTest, ReadsRatingAndLabelUnderTheOldBasicPrefix) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* attributes;
        const char* body;
    };
    const Case cases[] = {
        {"xmp attributes", "xmp", R"(xmp:Rating="3" xmp:Label="Red")", ""},
        {"xap attributes", "xap", R"(xap:Rating="3" xap:Label="Red")", ""},
        {"xap elements", "xap", "", "<xap:Rating>3</xap:Rating><xap:Label>Red</xap:Label>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix is filled in as the declared name and must match the one used in the row's
        // attributes and body, or the packet would not be well-formed.
        XMPMetadata m = parsed(fmt::format(
            R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
            R"(<rdf:Description rdf:about="" xmlns:{}="{}" {}>{}</rdf:Description></rdf:RDF>)",
            c.prefix, XMPNamespace::xmp, c.attributes, c.body));
        // Guards the dereferences below and ends the test at the first prefix that is not
        // recognised.
        ASSERT_TRUE(m.basic);
        EXPECT_EQ(m.basic->rating, 3);
        EXPECT_EQ(m.basic->label, "Red");
    }
}

TEST(XMPParserTest, AnInnerDescriptionEndsTheDescriptionScope) {
    // Three properties mark the order of events: the rating comes before the inner description,
    // the label sits on it, and the creator tool follows after its end.
    XMPMetadata m = parsed(
        packet("", R"(<xmp:Rating>1</xmp:Rating><dc:title><rdf:Description xmp:Label="Green">)"
                   R"(</rdf:Description></dc:title><xmp:CreatorTool>later</xmp:CreatorTool>)"));
    EXPECT_EQ(m.basic->rating, 1);
    EXPECT_EQ(m.basic->label, "Green");
    // The end tag of the inner description closes the scope, so this element is skipped although
    // the outer description is still open.
    EXPECT_FALSE(m.basic->creatorTool);
}

TEST(XMPParserTest, APacketWithOnlyATitleHasDefaultDevelopSettings) {
    XMPMetadata m = parsed(
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description><dc:title xmlns:dc="http://purl.org/dc/elements/1.1/">T</dc:title>)"
        R"(</rdf:Description></rdf:RDF>)");
    ASSERT_TRUE(m.dublinCore);
    EXPECT_EQ(m.dublinCore->title, "T");
    EXPECT_FALSE(m.dublinCore->subject);
    EXPECT_FALSE(m.dublinCore->format);
    EXPECT_FALSE(m.basic);
    EXPECT_FALSE(m.iptc);
    EXPECT_FALSE(m.photoshop);
    // A description brings default settings with it, even without a single crs property. Their
    // presence therefore says nothing about the image.
    const CameraRawSettings& s = crs(m);
    EXPECT_FALSE(s.hasSettings);  // what a caller checks before treating the image as developed
    // Defaults differ by field: brightness starts at 50, while the legacy exposure has none and
    // stays empty.
    EXPECT_EQ(s.brightness, 50.0);
    EXPECT_FALSE(s.exposure);

    // Nothing of a description at all: no part, no settings.
    XMPMetadata empty =
        parsed(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
               R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>)");
    EXPECT_FALSE(empty.cameraRawSettings);
}

TEST(XMPParserTest, KeepsHugeAttributeValuesWhole) {
    // 8 MiB, well below the packet limit. Comparing the whole value catches both a shortened one
    // and one where just a last piece was kept.
    std::string params(8 * 1024 * 1024, 'p');
    XMPMetadata m = parsed(packet(fmt::format(R"(crs:MGOFXParams="{}")", params)));
    EXPECT_EQ(crs(m).ofxParams, params);
}

TEST(XMPParserTest, RefusesWhatIsNotAWellFormedUTF8PacketAndKeepsNothing) {
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
    };
    std::string truncated = packet(R"(xmp:Rating="3")", "<xmp:Label>Red</xmp:Label>");
    // Cut just before the end tag, after the rating and the label. Both have been seen by the time
    // the fault appears, and still no metadata may come back.
    truncated.resize(truncated.find("</rdf:Description>"));
    // Three kinds need a closer look. A document type is refused as such, before any entity
    // matters. A declared Latin-1 encoding does not excuse bytes that are not UTF-8. In the last
    // row the body alone has the maximum size, so the surrounding markup takes it over the limit.
    const Case cases[] = {
        {"truncated after properties", truncated, Kind::notWellFormed},
        {"unbound prefix", R"(<rdf:RDF><rdf:Description xmp:Rating="3"/></rdf:RDF>)",
         Kind::notWellFormed},
        {"undefined entity", packet("", "<xmp:Label>&red;</xmp:Label>"), Kind::notWellFormed},
        {"empty text", "", Kind::notWellFormed},
        {"entity expansion",
         R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)"
         "\n" +
             packet("", "<xmp:Label>&b;</xmp:Label>"),
         Kind::documentTypeFound},
        {"external entity", R"(<!DOCTYPE x SYSTEM "file:///etc/passwd">)" + packet(""),
         Kind::documentTypeFound},
        {"invalid UTF-8 byte", packet("xmp:Label=\"R\xFF\""), Kind::notUTF8},
        {"latin-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + packet("xmp:Label=\"caf\xE9\""),
         Kind::notUTF8},
        {"above 64 MiB", packet("", std::string(XMPParser::maximumPacketSize, ' ')),
         Kind::tooLarge},
    };
    // Shared by the rows on purpose: anything a failed parse leaves behind would appear in the
    // packet that follows.
    XMPParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parser.parse(c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_FALSE(result.error().description().empty());
        // The same parser reads the next packet cleanly.
        auto next = parser.parse(packet(R"(xmp:Label="Blue")"));
        ASSERT_TRUE(next.has_value());
        // The truncated row carried a rating of 3; if it leaked into this packet, this would fail.
        EXPECT_FALSE(next->basic->rating);
        EXPECT_EQ(next->basic->label, "Blue");
    }
    auto error = parser.parse(std::string("<a>\n<b></a>")).error();
    // The end tag on the second line does not match the element opened there, so the error must
    // point to that line, counted from 1.
    EXPECT_EQ(error.line, 2u);
    EXPECT_NE(error.description().find("line 2"), std::string::npos) << error.description();
}

TEST(XMPParserTest, ReadsFilesAndRefusesUnreadableOnes) {
    auto folder = platform::testing::makeScratchFolder("xmp");
    auto write = [&](const char* name, const std::string& bytes) {
        // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end
        // of this statement, so the file is complete before its URL is returned.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return platform::URL::fileURL((folder / name).string());
    };
    XMPParser parser;
    auto good = parser.parse(write("good.xmp", packet(R"(xmp:Rating="5")")));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->basic->rating, 5);

    // A file that cannot be opened is an error of its own kind and is not reported as empty,
    // malformed text.
    EXPECT_EQ(parser.parse(platform::URL::fileURL((folder / "missing.xmp").string())).error().kind,
              Kind::unreadableFile);
    EXPECT_EQ(parser.parse(write("latin.xmp", packet("xmp:Label=\"\xE9\""))).error().kind,
              Kind::notUTF8);
    // A sparse file: refused by its size, never read into memory.
    auto huge = write("huge.xmp", "");
    // One byte over the limit is the smallest size to be refused. The added bytes are zeros, so a
    // parser that looked at the content first would report another kind of error.
    std::filesystem::resize_file(huge.path(), XMPParser::maximumPacketSize + 1);
    EXPECT_EQ(parser.parse(huge).error().kind, Kind::tooLarge);
}

// Fixes the time zone, since dates without an offset are read as local time and would otherwise
// depend on the machine. The variable belongs to the whole process, so it is put back after each
// test.
class XMPParserDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, because the pointer from getenv may not survive the setenv call
        // that follows.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "Europe/Rome", 1);
    }
    void TearDown() override {
        // An unset variable and an empty one are different states, so the optional records whether
        // there was a value to restore.
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
    }
    std::optional<std::string> saved_;
};

TEST_F(XMPParserDateTest, ReadsZonedISODatesAndLocalFixedForms) {
    constexpr double utc = 1704164645.0;  // 2024-01-02 03:04:05 UTC
    constexpr double rome = utc - 3600;   // the same wall time in Rome (UTC+1 in January)
    struct Case {
        // An empty unixTime means that the text must be refused.
        const char* text;
        std::optional<double> unixTime;
    };
    // Expected values are offsets from the same wall time. Without seconds, 5 are missing. A bare
    // date means local midnight, 3 h 4 min 5 s or 11045 seconds earlier. 05:04:05 at +02:00 is
    // 03:04:05 UTC. The last row has a valid shape but a day that February does not have.
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", utc},
        {"  2024-01-02T03:04:05.250Z\n", utc + 0.25},
        {"2024-01-02T05:04:05+02:00", utc},
        {"2024-01-02T03:04:05.250", rome + 0.25},
        {"2024-01-02T03:04:05", rome},
        {"2024-01-02T03:04", rome - 5},
        {"2024-01-02", rome - 3 * 3600 - 4 * 60 - 5},
        {"2024:01:02 03:04:05", rome},
        {"2024:01:02", rome - 3 * 3600 - 4 * 60 - 5},
        {"02/01/2024", std::nullopt},
        {"", std::nullopt},
        {"2024-02-30T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = XMPParser::parseXMPDate(c.text);
        // Fatal, and placed first, so that below both optionals are known to be filled or empty
        // together.
        ASSERT_EQ(date.has_value(), c.unixTime.has_value());
        if (date) {
            EXPECT_NEAR(date->unixTime(), *c.unixTime, 1e-3);
        }
    }
}

TEST(XMPParserTest, RecognisesTheManagedPropertyNames) {
    EXPECT_TRUE(XMPParser::isKnownCameraRawProperty("Exposure2012"));
    // The first letter may be lower case, and names are given without their prefix.
    EXPECT_TRUE(XMPParser::isKnownCameraRawProperty("exposure2012"));
    EXPECT_TRUE(XMPParser::isKnownCameraRawProperty("mgLUTPath"));
    EXPECT_TRUE(XMPParser::isKnownCameraRawProperty("LensProfileVignettingScale"));
    // Mixed spellings are not accepted: MGDensity and mgDensity differ from this in the second
    // letter or the first.
    EXPECT_FALSE(XMPParser::isKnownCameraRawProperty("MgDensity"));
    // Known means read by the parser; a name that is merely written does not qualify.
    EXPECT_FALSE(XMPParser::isKnownCameraRawProperty("HueAdjustmentRed"));
    EXPECT_FALSE(XMPParser::isKnownCameraRawProperty("ToneCurvePV2012Red"));

    BasicXMPMetadata scratch;
    // An empty value is stored as an empty text, and the result reports that the name was
    // recognised.
    EXPECT_TRUE(XMPParser::applyBasicProperty("creatorTool", {}, scratch));
    EXPECT_EQ(scratch.creatorTool, "");
    // The record has a format field, but this name is not one the function handles: it returns
    // false and leaves the field alone.
    EXPECT_FALSE(XMPParser::applyBasicProperty("Format", "image/jpeg", scratch));
    EXPECT_FALSE(scratch.format);
}

// Each property the table marks as read sets its field; the others leave the
// field as a new record holds it.
TEST(XMPParserTest, ReadsEveryPropertyTheTableMarksAsRead) {
    // The reference for fields that are not read. Parsing a description starts from the same
    // defaults, so an ignored property leaves an equal value.
    const CameraRawSettings fresh;
    for (const CameraRawField& field : cameraRawTable) {
        // The table stores member pointers of several types in a variant. The generic lambda is
        // compiled once for each type, which lets it pick a text that suits the field.
        std::visit(
            [&](auto member) {
                using Field = std::remove_cvref_t<decltype(fresh.*member)>;
                std::string text;
                Field value{};
                if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
                    text = "Sample";
                    value = text;
                } else if constexpr (std::is_same_v<Field, std::optional<double>>) {
                    // A quarter is exact in binary, so the comparison below needs no tolerance.
                    text = "0.25";
                    value = 0.25;
                } else if constexpr (std::is_same_v<Field, std::optional<std::int64_t>>) {
                    text = "-7";
                    value = -7;
                } else if constexpr (std::is_same_v<Field,
                                                    std::optional<std::vector<CurvePoint>>>) {
                    text = "0, 0, 255, 250";
                    value = std::vector<CurvePoint>{{0, 0}, {255, 250}};
                } else {
                    // Takes the remaining types, plain and optional Booleans. A field type added
                    // to the variant would also end up here and needs its own branch if true does
                    // not suit it.
                    text = "True";
                    value = true;
                }
                XMPMetadata m = parsed(packet(fmt::format("crs:{}=\"{}\"", field.property, text)));
                // One packet for each field, so a value stored in the wrong member leaves this one
                // at its default and the message names the property.
                EXPECT_EQ(crs(m).*member, field.read ? value : fresh.*member) << field.property;
            },
            field.member);
    }
}

}  // namespace
}  // namespace quillmarsh
