/*
 * Runs tables of small XMP packets through BTXMPDocument and compares the exact text, value or
 * decision that comes back. Stamping writes an asset identifier into a packet, and lookup must
 * then find that identifier again. Dates feed the choice between a local and a remote packet, and
 * reading a file turns its bytes into the UTF-8 text the other functions take. Many packets are
 * fragments without closing tags, so the functions must work without a complete XML document. The
 * time zone is changed for the whole process during the date table and has to be put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "library-kit/BTXMPDocument.hpp"
#include "platform/SHA256.hpp"

namespace librarykit {
namespace {

using Doc = BTXMPDocument;
// The identifier is parsed from lower-case text while the expected stamp is upper-case, so the
// goldens also fix the letter case that is written.
const auto kStampID = *platform::UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const std::string kStampText = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string kNamespace = "http://ns.mossgardener.com/bt/1.0/";

// A stamp replaces the value of an existing bt:AssetID attribute or plain-text element. Where
// there is neither, it adds an attribute to the Description tag, along with the xmlns:bt
// declaration unless an enclosing element already has it. The result is nullopt when no place can
// be found or the tag is malformed.
TEST(BTXMPDocument, StampGoldens) {
    struct Case {
        std::string name;
        std::string packet;
        std::optional<std::string> stamped;
    };
    // The indentation expected when the tag has no attribute whose layout could be copied. A tag
    // with attributes passes on its own separator, be it a single space or a line break with two
    // spaces.
    const std::string indent = "\n                ";
    const Case cases[] = {
        {"tag without attributes",
         "<x:xmpmeta>\n <rdf:RDF>\n  <rdf:Description>\n   <dc:title/>\n  </rdf:Description>\n "
         "</rdf:RDF>\n</x:xmpmeta>",
         "<x:xmpmeta>\n <rdf:RDF>\n  <rdf:Description" + indent + "xmlns:bt=\"" + kNamespace +
             "\"" + indent + "bt:AssetID=\"" + kStampText +
             "\">\n   <dc:title/>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>"},
        {"existing value replaced in place, space before > lost",
         "<rdf:Description rdf:about=''\n    xmp:Rating=\"3\"\n    "
         "bt:AssetID=\"FFFFFFFF-0000-4000-8000-000000000001\" >rest",
         "<rdf:Description rdf:about=''\n    xmp:Rating=\"3\"\n    bt:AssetID=\"" + kStampText +
             "\">rest"},
        {"declaration on an enclosing element, self-closing tag",
         "<rdf:RDF xmlns:bt=\"" + kNamespace +
             "\"><rdf:Description rdf:about=\"\" xmp:Rating=\"1\"/></rdf:RDF>",
         "<rdf:RDF xmlns:bt=\"" + kNamespace +
             "\"><rdf:Description rdf:about=\"\" xmp:Rating=\"1\" bt:AssetID=\"" + kStampText +
             "\"/></rdf:RDF>"},
        {"indentation of the first attribute on its own line", "<Description a=\"1\"\n  b=\"2\">",
         "<Description a=\"1\"\n  b=\"2\"\n  xmlns:bt=\"" + kNamespace + "\"\n  bt:AssetID=\"" +
             kStampText + "\">"},
        {"element form", "<d><bt:AssetID>\n old \n</bt:AssetID></d>",
         "<d><bt:AssetID>" + kStampText + "</bt:AssetID></d>"},
        {"element holding markup falls back to the tag",
         "<rdf:Description x=\"1\"><bt:AssetID><rdf:li/></bt:AssetID>",
         "<rdf:Description x=\"1\" xmlns:bt=\"" + kNamespace + "\" bt:AssetID=\"" + kStampText +
             "\"><bt:AssetID><rdf:li/></bt:AssetID>"},
        {"no Description and no element", "<x:xmpmeta><rdf:RDF/></x:xmpmeta>", std::nullopt},
        {"malformed attribute of the first Description",
         "<rdf:Description a=1><rdf:Description b=\"2\">", std::nullopt},
        {"value whose closing quote ends the text", "<rdf:Description a=\"1\"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto stamped = Doc::stampingAssetID(kStampID, c.packet);
        EXPECT_EQ(stamped, c.stamped) << c.name;
        if (!stamped) continue;
        EXPECT_EQ(Doc::assetID(*stamped), kStampID) << c.name;
        // Stamping a stamped packet must give the same text, without a second attribute or
        // declaration. Otherwise a packet would grow, and its digest change, with every pass.
        EXPECT_EQ(Doc::stampingAssetID(kStampID, *stamped), stamped) << c.name;  // stable
    }
}

// A property is looked up as an attribute and, failing that, as an element with plain text. Names
// are case-sensitive, and an element holding markup gives no value.
TEST(BTXMPDocument, LookupTable) {
    struct Case {
        std::string name;
        std::string property;
        std::string packet;
        std::optional<std::string> value;
    };
    // The search ends at the first element whose name begins with the property, so RatingX hides
    // the Rating after it. Entities are decoded once: &amp;lt; becomes &lt; and not <, which would
    // go wrong if &amp; were replaced first. Numeric references such as &#38; stay as they are.
    const Case cases[] = {
        {"self-closing tag", "xmp:ModifyDate",
         "<rdf:Description xmp:ModifyDate=\"2024-05-01T10:00:00Z\"/>", "2024-05-01T10:00:00Z"},
        {"element when no attribute carries it", "xmp:ModifyDate",
         "<rdf:Description a=\"1\"><xmp:ModifyDate>2024</xmp:ModifyDate></rdf:Description>",
         "2024"},
        {"single quotes around double quotes", "dc:x", "<rdf:Description dc:x='say \"hi\"'/>",
         "say \"hi\""},
        {"letter case differs", "xmp:modifydate", "<rdf:Description xmp:ModifyDate=\"1\"/>",
         std::nullopt},
        {"container element", "dc:subject",
         "<rdf:Description><dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>",
         std::nullopt},
        {"longer element name first", "xmp:Rating",
         "<xmp:RatingX>1</xmp:RatingX><xmp:Rating>2</xmp:Rating>", std::nullopt},
        {"empty element", "xmp:Rating", "<xmp:Rating/>", std::nullopt},
        {"entities decode in order", "a", "<Description a=\"&amp;lt; &lt; &quot; &#38;\"/>",
         "&lt; < \" &#38;"},
        {"any prefix names a Description", "a", "<x:y:Description a=\"v\"/>", "v"},
        {"prefix only of colons never matches", "a", "<::: a=\"v\"/>", std::nullopt},
        {"unicode white space separates attributes", "b", "<Description\u00a0a=\"1\"\u2028b=\"2\">",
         "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Doc::attribute(c.property, c.packet), c.value) << c.name;
    EXPECT_EQ(Doc::unescape("plain"), "plain");
    EXPECT_EQ(Doc::digest("abc"), platform::SHA256::hexDigest(std::string_view("abc")));
}

TEST(BTXMPDocument, DatesAndResolution) {
    const char* saved = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string previous = saved ? saved : "";
    // A fixed zone makes dates without an offset predictable. Rome is two hours ahead of UTC in
    // May, so the bare date 2024-05-01 means local midnight, which is 22:00 UTC on April 30. Texts
    // with Z or an offset ignore the zone.
    setenv("TZ", "Europe/Rome", 1);
    tzset();
    struct Case {
        std::string text;
        std::optional<std::string> utc;  // ISO 8601 in UTC, none: unreadable
    };
    const Case cases[] = {
        {"2024-05-01", "2024-04-30T22:00:00.000Z"},
        {" 2024-05-01T12:34:56.789Z\n", "2024-05-01T12:34:56.789Z"},
        {"2024-05-01T12:34:56+02:00", "2024-05-01T10:34:56.000Z"},
        {"2024-05-01T12:34", "2024-05-01T10:34:00.000Z"},
        {"2024-05-01T12:34:56.250", "2024-05-01T10:34:56.250Z"},
        {"2024/05/01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = Doc::parseDate(c.text);
        EXPECT_EQ(date ? std::optional(date->iso8601(true)) : std::nullopt, c.utc) << c.text;
    }
    // The zone is restored before anything else runs. A variable that was not set must be removed,
    // since an empty TZ is not the same as none. The checks above use EXPECT, as a failing ASSERT
    // would return early and skip this.
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    const auto at = [](std::string date) {
        return "<rdf:Description xmp:ModifyDate=\"" + date + "\" x=\"" + date + "\"/>";
    };
    using R = Doc::Resolution;
    struct Pair {
        std::string local, remote;
        R expected;
    };
    // The remote packet wins only with a readable date that is later than the local one, or when
    // the local packet has no date. In the third pair 01:00+01:00 and 00:00Z are the same instant
    // in different text, so the result is keepLocal and not identical. The unreadable date "soon"
    // counts as no date.
    const Pair pairs[] = {
        {at("2024-01-01T00:00:00Z"), at("2024-01-01T00:00:00Z"), R::identical},
        {"<a/>", "<b/>", R::keepLocal},
        {at("2024-01-01T00:00:00Z"), at("2024-01-01T01:00:00+01:00"), R::keepLocal},
        {at("2024-01-01T00:00:00Z"), at("2024-01-01T00:00:01Z"), R::takeRemote},
        {at("2024-01-01T00:00:01Z"), at("2024-01-01T00:00:00Z"), R::keepLocal},
        {"<a/>", at("2024-01-01T00:00:00Z"), R::takeRemote},
        {at("2024-01-01T00:00:00Z"), at("soon"), R::keepLocal},
    };
    for (const auto& p : pairs) EXPECT_EQ(Doc::resolve(p.local, p.remote), p.expected) << p.remote;
}

// A lone byte E9 is not valid UTF-8, so the file is read as Latin-1 and becomes C3 A9. Both files
// then have equal text and equal digests, and a mere difference in encoding does not look like an
// edit.
TEST(BTXMPDocument, ReadPacketDecodesLatin1AndRefusesHugeFiles) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "qm-test-xmp-packet";
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // readPacket opens it.
    std::ofstream(dir / "latin1.xmp", std::ios::binary) << "caf\xe9";
    std::ofstream(dir / "utf8.xmp", std::ios::binary) << "caf\xc3\xa9";
    EXPECT_EQ(*Doc::readPacket(dir / "latin1.xmp"), "caf\u00e9");
    EXPECT_EQ(*Doc::readPacket(dir / "utf8.xmp"), "caf\u00e9");
    EXPECT_EQ(Doc::digest(*Doc::readPacket(dir / "latin1.xmp")),
              Doc::digest(*Doc::readPacket(dir / "utf8.xmp")));
    { std::ofstream(dir / "huge.xmp"); }
    // One byte above the limit is enough for the refusal with EFBIG, which callers can tell from
    // the ENOENT of a file that is not there.
    std::filesystem::resize_file(dir / "huge.xmp", Doc::maximumPacketSize + 1);  // sparse
    EXPECT_EQ(Doc::readPacket(dir / "huge.xmp").error().code, EFBIG);
    EXPECT_EQ(Doc::readPacket(dir / "missing.xmp").error().code, ENOENT);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace librarykit
