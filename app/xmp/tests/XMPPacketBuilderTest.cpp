/*
 * Pins the exact text the packet builder produces. Golden files fix whole packets byte by byte,
 * and a table of small cases fixes number forms, rounding, escaping and the conditions under which
 * a property is left out. Other tests walk the shared property table, write packets with modern
 * and with legacy fields, and run them through the parser and the builder again, so that the
 * table, the builder and the parser cannot drift apart unnoticed. The helpers search the packet as
 * plain text and rely on each property standing on its own indented line.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPPacketBuilder.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/tests/CameraRawFixtures.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {
namespace {

// Reads from the source tree, so the result does not depend on the working directory. An
// unreadable file records a failure and gives an empty string instead of dereferencing a missing
// value.
std::string golden(const char* name) {
    auto bytes = platform::FileSystem::readFile(std::string(QM_SOURCE_DIR) +
                                                "/app/xmp/tests/golden/" + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Switches the whole process locale for one scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied at once, because a later setlocale call may overwrite the string that the query
        // returned.
        previous_ = current ? current : "C";
        // A null result means the locale is not installed; the process locale then stays as it
        // was, so a test must look at ok() before relying on the switch.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Runs on an early return or a skip as well, so later tests in the process get the former
    // locale back.
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

using testing::blankSettings;
using testing::fullDevelopMetadata;

// The property names of a packet's description, in order.
std::vector<std::string> propertyNames(const std::string& packet) {
    std::vector<std::string> names;
    // A line feed and the exact indentation of a property line. If the builder's layout changes,
    // this and the same text in lineOf must change with it.
    const std::string indent = "\n                ";
    for (std::size_t at = packet.find(indent); at != std::string::npos;
         at = packet.find(indent, at + 1)) {
        std::size_t start = at + indent.size();
        // The name ends at the equals sign. A namespace declaration on its own line counts as a
        // name too, which is why xmlns:bt appears in the order test.
        names.push_back(packet.substr(start, packet.find('=', start) - start));
    }
    return names;
}

TEST(XMPPacketBuilderGolden, EmptyMetadataIsTheTemplateWithoutProperties) {
    // A changed blank or line break in the template shows up here first, before the longer golden
    // comparison.
    EXPECT_EQ(XMPPacketBuilder::packetTemplate().size(), 542u);
    std::string expected = golden("empty-packet.xmp");
    EXPECT_EQ(makePacket(XMPMetadata{}), expected);
    EXPECT_TRUE(
        expected.ends_with("\"http://purl.org/dc/elements/1.1/\">\n"
                           "      </rdf:Description>\n   </rdf:RDF>\n</x:xmpmeta>"));
    // The golden file must keep bare line feeds; a checkout that turns them into CRLF fails here
    // with a clear cause.
    EXPECT_EQ(expected.find('\r'), std::string::npos);
}

TEST(XMPPacketBuilderGolden, FullDevelopPacketMatchesGoldenFile) {
    std::string packet = makePacket(fullDevelopMetadata());
    EXPECT_EQ(packet, golden("develop-packet.xmp"));

    // The packet reads back: well-formed, values unescaped.
    auto parsed = XMPParser().parse(packet);
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description();
    EXPECT_EQ(parsed->btAssetID, "6F1E0C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6");
    EXPECT_EQ(parsed->basic->rating, 4);
    // Holds only while the written date form keeps the full precision of the fixture's date.
    EXPECT_EQ(parsed->basic->modifyDate, fullDevelopMetadata().basic->modifyDate);
    EXPECT_EQ(parsed->cameraRawSettings->rawFileName, "A&B <1>.CR2");
    // The bytes C3 A9 are one UTF-8 letter and must pass through unchanged, while the quotes are
    // escaped in the packet and come back plain.
    EXPECT_EQ(parsed->cameraRawSettings->cameraProfile, "Caf\xC3\xA9 \"Portrait\"");
    EXPECT_EQ(parsed->cameraRawSettings->exposure2012, 0.5);
}

// Number and date forms come from the C-locale helpers, whatever the process locale.
TEST(XMPPacketBuilderGolden, PacketsDoNotDependOnTheProcessLocale) {
    ScopedLocale german("de_DE.UTF-8");
    // The skip leaves the test at once, so without the locale none of the comparisons below run.
    if (!german.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/deps makes it)";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2f", 0.5);
    // Without this check a locale that kept the decimal point would let the test pass while
    // proving nothing.
    ASSERT_STREQ(buffer, "0,50");  // the locale is really in effect
    EXPECT_EQ(makePacket(XMPMetadata{}), golden("empty-packet.xmp"));
    EXPECT_EQ(makePacket(fullDevelopMetadata()), golden("develop-packet.xmp"));
}

TEST(XMPPacketBuilderTest, AbsentDevelopFieldsStillGiveTheSixFixedProperties) {
    XMPMetadata m;
    // Present but blank settings: their mere presence brings out the fixed properties, whereas
    // metadata without settings gives no crs property.
    m.cameraRawSettings = blankSettings();
    EXPECT_EQ(propertyNames(makePacket(m)),
              (std::vector<std::string>{"crs:Version", "crs:ProcessVersion", "crs:WhiteBalance",
                                        "crs:CameraProfile", "crs:ConvertToGrayscale",
                                        "crs:HasSettings"}));
    std::string packet = makePacket(m);
    // The last text includes the closing bracket, which also shows that HasSettings ends the start
    // tag.
    for (const char* line : {"crs:Version=\"18.0\"", "crs:ProcessVersion=\"15.4\"",
                             "crs:WhiteBalance=\"As Shot\"", "crs:CameraProfile=\"Embedded\"",
                             "crs:ConvertToGrayscale=\"False\"", "crs:HasSettings=\"True\">"}) {
        EXPECT_NE(packet.find(line), std::string::npos) << line;
    }
}

// The names the writer removes from existing sidecars are exactly the names
// the builder writes, in packet order.
TEST(XMPPacketBuilderTest, WrittenCameraRawNamesAreTheDeclaredList) {
    XMPMetadata modern = fullDevelopMetadata();
    // Two packets are needed: a 2012 field that is present holds back its legacy counterpart, so
    // one packet cannot contain both sets of names.
    XMPMetadata legacy = modern;
    auto& s = *legacy.cameraRawSettings;
    s.exposure2012 = s.contrast2012 = s.highlights2012 = s.shadows2012 = s.whites2012 =
        s.blacks2012 = s.clarity2012 = std::nullopt;

    std::set<std::string> written;
    for (const XMPMetadata& m : {modern, legacy}) {
        std::vector<std::string> names;
        for (const std::string& name : propertyNames(makePacket(m))) {
            if (name.starts_with("crs:")) names.push_back(name);
        }
        // In the declared order.
        std::size_t next = 0;
        // The index only moves forward. A name that comes too early in the packet is no longer
        // found, the index runs to the end and the assertion fails. Declared names that this
        // packet lacks are simply stepped over.
        for (const std::string& name : names) {
            while (next < XMPPacketBuilder::cameraRawProperties.size() &&
                   XMPPacketBuilder::cameraRawProperties[next] != name) {
                ++next;
            }
            ASSERT_LT(next, XMPPacketBuilder::cameraRawProperties.size()) << name;
        }
        written.insert(names.begin(), names.end());
    }
    std::set<std::string> declared(XMPPacketBuilder::cameraRawProperties.begin(),
                                   XMPPacketBuilder::cameraRawProperties.end());
    // Compared as sets over both packets, this fails in either direction: for a name written but
    // not declared, and for one declared but written in neither packet.
    EXPECT_EQ(written, declared);
}

// The settings with the 2012 fields that keep a legacy field back cleared.
CameraRawSettings withLegacyFields(CameraRawSettings s) {
    // unlessPresent is a member pointer to the field whose presence suppresses this one, or null
    // when there is no such rule. The settings are taken by value, so the caller's record keeps
    // its fields.
    for (const CameraRawField& field : cameraRawTable) {
        if (field.writing.unlessPresent) (s.*field.writing.unlessPresent).reset();
    }
    return s;
}

// The line of the property `name` in a packet; empty when it is not there.
std::string lineOf(const std::string& packet, std::string_view name) {
    // The trailing equals sign and quote keep crs:Exposure from matching crs:Exposure2012.
    std::string start = "\n                " + std::string(name) + "=\"";
    std::size_t at = packet.find(start);
    if (at == std::string::npos) return {};
    // Skips the line feed and runs through the closing quote. With the line feed at 10 and the
    // quote at 40, it takes 30 characters from 11 on. Quotes inside a value are escaped, so the
    // first one found is the end.
    return packet.substr(at + 1, packet.find('"', at + start.size()) - at);
}

// With every field set, each property the table writes is there; each one it
// also reads, read and written again, gives the same line.
TEST(XMPPacketBuilderTest, EveryWrittenTablePropertyIsWrittenAndReadBack) {
    const CameraRawSettings full = *fullDevelopMetadata().cameraRawSettings;
    for (bool legacy : {false, true}) {
        XMPMetadata m;
        m.cameraRawSettings = legacy ? withLegacyFields(full) : full;
        const std::string packet = makePacket(m);
        auto parsed = XMPParser().parse(packet);
        ASSERT_TRUE(parsed && parsed->cameraRawSettings);
        XMPMetadata again;
        // The parser gives some absent 2012 fields a default, such as 0 for exposure2012. They
        // must be cleared again, or they would hold back the legacy fields on rewriting.
        again.cameraRawSettings =
            legacy ? withLegacyFields(*parsed->cameraRawSettings) : *parsed->cameraRawSettings;
        const std::string rewritten = makePacket(again);
        for (const CameraRawField& field : cameraRawTable) {
            // Splits the table between the passes: the modern one checks fields without a
            // suppressing field, the legacy one those that have one.
            if (!field.written || (field.writing.unlessPresent != nullptr) != legacy) continue;
            const std::string name = crsName(field.property);
            const std::string line = lineOf(packet, name);
            EXPECT_FALSE(line.empty()) << name << " not written";
            if (field.read) {
                // Lines are compared rather than values, because writing may round: the first text
                // may lose digits, but a second trip must not change it.
                EXPECT_EQ(lineOf(rewritten, name), line) << name << " not read back";
            }
        }
    }
}

// One row of the table: change edits fresh metadata, then the packet is searched for the two lists
// of texts.
struct FormCase {
    const char* name;
    std::function<void(XMPMetadata&)> change;
    std::vector<std::string> present;  // lines, each followed by a line feed or ">"
    std::vector<std::string> absent;   // texts not in the packet
};

TEST(XMPPacketBuilderTest, ValueFormsAndConditions) {
    // Creates the settings on first use. Rows that do not call it have no settings at all, which
    // lets the empty label row demand that no crs property appears.
    auto crs = [](XMPMetadata& m) -> CameraRawSettings& {
        if (!m.cameraRawSettings) m.cameraRawSettings = blankSettings();
        return *m.cameraRawSettings;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two rules are easy to miss in these rows. Exposure drops its decimals only if the value
    // itself is whole: 1.0 gives "1", but 1.999 gives "2.00". The straighten limit applies to the
    // magnitude and includes the limit: 0.009 is left out, -0.01 is written with three decimals.
    const FormCase cases[] = {
        {"identifier of white space only",
         [](auto& m) { m.btAssetID = " \n\t"; },
         {},
         {"xmlns:bt", "bt:AssetID"}},
        {"identifier trimmed",
         [](auto& m) { m.btAssetID = " ABC\n"; },
         {"\n                xmlns:bt=\"http://ns.mossgardener.com/bt/1.0/\"",
          "\n                bt:AssetID=\"ABC\""},
         {}},
        {"empty label written",
         [](auto& m) { m.basic.emplace().label = ""; },
         {"xmp:Label=\"\""},
         {"crs:"}},
        {"negative rating unclamped",
         [](auto& m) { m.basic.emplace().rating = -1; },
         {"xmp:Rating=\"-1\""},
         {}},
        {"exposure forms",
         [&](auto& m) {
             crs(m).exposure2012 = 1.0;
             // Held back because exposure2012 is present, although it has a value of its own.
             crs(m).exposure = 0.5;
         },
         {"crs:Exposure2012=\"1\""},
         {"crs:Exposure="}},
        {"exposure half",
         [&](auto& m) { crs(m).exposure2012 = 0.5; },
         {"crs:Exposure2012=\"0.50\""},
         {}},
        {"exposure negative",
         [&](auto& m) { crs(m).exposure2012 = -1.25; },
         {"crs:Exposure2012=\"-1.25\""},
         {}},
        {"exposure rounds to two decimals",
         [&](auto& m) { crs(m).exposure2012 = 1.999; },
         {"crs:Exposure2012=\"2.00\""},
         {}},
        {"negative zero",
         [&](auto& m) { crs(m).exposure2012 = -0.0; },
         {"crs:Exposure2012=\"0\""},
         {}},
        {"legacy exposure alone",
         [&](auto& m) { crs(m).exposure = -2.0; },
         {"crs:Exposure=\"-2\""},
         {"Exposure2012"}},
        {"rounding halves away from zero",
         [&](auto& m) {
             // Rounding halves to even would give 12, -12 and 2 here instead of 13, -13 and 3.
             crs(m).contrast2012 = 12.5;
             crs(m).highlights2012 = -12.5;
             crs(m).shadows2012 = 12.49;
             crs(m).clarity = 2.5;
         },
         {"crs:Contrast2012=\"13\"", "crs:Highlights2012=\"-13\"", "crs:Shadows2012=\"12\"",
          "crs:Clarity=\"3\""},
         {}},
        {"not finite values left out",
         [&](auto& m) {
             crs(m).exposure2012 = nan;
             crs(m).contrast2012 = std::numeric_limits<double>::infinity();
             // Finite, but far beyond any 64-bit integer, so there is no whole number to write and
             // the property is left out like the others.
             crs(m).whites2012 = 1e300;
         },
         {},
         {"Exposure", "Contrast", "Whites"}},
        {"crop flag alone",
         [&](auto& m) { crs(m).hasCrop = true; },
         {"crs:HasCrop=\"True\""},
         {"crs:CropTop"}},
        {"crop edge without flag",
         [&](auto& m) {
             // One crop edge is enough to bring out HasCrop, even with the flag unset. Edges get
             // six decimals, the angle two.
             crs(m).cropTop = 0.1;
             crs(m).cropAngle = 1.234;
         },
         {"crs:HasCrop=\"False\"", "crs:CropTop=\"0.100000\"", "crs:CropAngle=\"1.23\""},
         {}},
        {"straighten below threshold",
         [&](auto& m) { crs(m).mgStraighten = 0.009; },
         {},
         {"MGStraighten"}},
        {"straighten at threshold",
         [&](auto& m) { crs(m).mgStraighten = -0.01; },
         {"crs:MGStraighten=\"-0.010\""},
         {}},
        {"LUT flag without LUT",
         [&](auto& m) {
             // A disabled flag, an empty path and a zero domain do not count as a LUT, so no MGLUT
             // property appears.
             crs(m).lutEnabled = false;
             crs(m).lutPath = "";
             crs(m).lutDomain = 0;
         },
         {},
         {"MGLUT"}},
        {"LUT flag with a name",
         [&](auto& m) {
             // Once there is a name, the disabled flag carries information and is written.
             crs(m).lutEnabled = false;
             crs(m).lutName = "Film";
         },
         {"crs:MGLUTName=\"Film\"", "crs:MGLUTEnabled=\"False\""},
         {}},
        {"true enabling flag not written",
         [&](auto& m) {
             // Enabled is the unwritten case: the plugin name appears alone, without its flag.
             crs(m).ofxEnabled = true;
             crs(m).ofxPlugin = "fx";
         },
         {"crs:MGOFXPlugin=\"fx\""},
         {"MGOFXEnabled"}},
        {"escaping",
         [&](auto& m) {
             crs(m).rawFileName = "A&B <1>.CR2";
             // The apostrophe stays as it is, since attribute values stand in double quotes.
             crs(m).lookName = "say \"hi\" it's";
         },
         {"crs:RawFileName=\"A&amp;B &lt;1&gt;.CR2\"", "crs:LookName=\"say &quot;hi&quot; it's\""},
         {}},
        {"booleans",
         [&](auto& m) {
             // Two spellings are in use: these first two fields are written as 1 or 0, the next
             // two as True or False. Swapping them would change the packet text.
             crs(m).lensProfileEnable = true;
             crs(m).cropConstrainToWarp = false;
             crs(m).autoTone = false;
             crs(m).convertToGrayscale = true;
         },
         {"crs:LensProfileEnable=\"1\"", "crs:CropConstrainToWarp=\"0\"", "crs:AutoTone=\"False\"",
          "crs:ConvertToGrayscale=\"True\""},
         {}},
    };
    for (const FormCase& c : cases) {
        // Fresh for each row, so that no setting carries over into the next.
        XMPMetadata m;
        c.change(m);
        std::string packet = makePacket(m);
        for (const std::string& line : c.present) {
            // The text must close its line or the start tag, so a property followed by something
            // else on the same line does not count.
            bool found = packet.find(line + "\n") != std::string::npos ||
                         packet.find(line + ">") != std::string::npos;
            EXPECT_TRUE(found) << c.name << ": missing " << line << "\n" << packet;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(packet.find(text), std::string::npos) << c.name << ": has " << text;
        }
    }
}

TEST(XMPPacketBuilderTest, OrderFollowsTheTableNotTheModel) {
    XMPMetadata m;
    // Filled in an order unlike that of the packet, so following the order of assignment would
    // fail. The fixed properties appear in between, at their places in the table.
    m.cameraRawSettings = blankSettings();
    m.cameraRawSettings->rawFileName = "x.nef";
    m.cameraRawSettings->temperature = 5000;
    m.basic.emplace().rating = 2;
    m.btAssetID = "id";
    EXPECT_EQ(propertyNames(makePacket(m)),
              (std::vector<std::string>{"xmlns:bt", "bt:AssetID", "xmp:Rating", "crs:Version",
                                        "crs:ProcessVersion", "crs:Temperature", "crs:WhiteBalance",
                                        "crs:CameraProfile", "crs:ConvertToGrayscale",
                                        "crs:RawFileName", "crs:HasSettings"}));
}

}  // namespace
}  // namespace quillmarsh
