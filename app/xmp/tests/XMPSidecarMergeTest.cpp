/*
 * Drives the sidecar merge functions with whole foreign files and small snippets, and compares the
 * merged text byte for byte with what is expected. Nearly everything goes through two wrappers,
 * one that sets and removes attributes and one that adds keywords, and both hand back an empty
 * optional when the merge declines. The golden tests thread one text through a chain of steps,
 * each of which also notes what it changed, and then parse the final text to see that those
 * changes read back and that earlier keywords survived. The scanner tests pin the character
 * positions and whitespace rules the merges are described in. A last test replays saved fuzz
 * inputs from the source tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "app/xmp/fuzz/XMPMergeFuzzChecks.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {
namespace {

namespace M = XMPSidecarMerge;

// Points into the source tree and not a build folder, because update mode writes the expected
// files back to the same place they are read from.
const std::filesystem::path goldenFolder =
    std::filesystem::path(QM_SOURCE_DIR) / "app/xmp/tests/golden";

// Returns the file's bytes unchanged. Binary mode matters for the CR LF fixtures: a text-mode read
// on Windows would fold the line breaks and the comparison would no longer see them.
std::string readGolden(const std::string& name) {
    std::ifstream in(goldenFolder / name, std::ios::binary);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so need a void
    // function. A missing file is recorded as a failure and the test goes on with an empty string.
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// QM_UPDATE_GOLDEN=1 rewrites the expected files from what the merge produces.
bool updatingGoldens() {
    // getenv gives null when the variable is unset, so the pointer is tested before a string is
    // built from it. Values other than exactly "1", such as "true", leave the goldens alone.
    const char* flag = std::getenv("QM_UPDATE_GOLDEN");
    return flag && std::string(flag) == "1";
}

// Uses a fresh parser per call, so nothing carries over between the text before a merge and the
// text after it. An empty result means the text was not accepted.
std::optional<XMPMetadata> parsed(const std::string& text) {
    XMPParser parser;
    auto result = parser.parse(text);
    if (!result) return std::nullopt;
    return *result;
}

// The quote is what the caller asks for, not what is sure to be written: in the case
// apostrophesKept a value passed with the default double quote comes out as xmp:Rating='5',
// because the attribute already stood in apostrophes.
M::Attribute attribute(std::string name, std::string value, char quote = '"') {
    return {"", std::move(name), quote, std::move(value)};
}

// Merges against the shared prefix table, so a case may use table prefixes such as xmp or crs
// without declaring them first. An empty optional means the merge declined the text, which is
// different from returning it unchanged.
std::optional<std::string> setAttributes(const std::string& text,
                                         std::vector<M::Attribute> attributes,
                                         std::set<std::string> remove = {}) {
    return M::mergeAttributes(text, attributes, remove, M::knownNamespaces());
}

// Adds to dc:subject. The result carries both the new text and the list of items really written,
// so a test can tell "nothing to add" (a result with an empty list) from "cannot merge" (no
// result).
std::optional<M::ListMerge> addKeywords(const std::string& text, std::vector<std::string> items) {
    return M::mergeSubjects(items, "dc:subject", "dc", std::string(XMPNamespace::dublinCore), text);
}

// A packet around one description start tag and its content.
std::string packet(const std::string& description) {
    // The description goes in as given, so callers supply its two leading spaces. Wrapping input
    // and expected text alike means a comparison also catches a change outside the description.
    // The packet binds rdf, so the descriptions need not.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
           description +
           "\n </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

// Used to match keywords without regard to case, as the merge itself does when it decides whether
// a keyword is already there.
std::string lower(const std::string& s) {
    return platform::Text::lowercased(s);
}

// --- Golden merges of foreign sidecars ---

// What a merge step changed, to be read back from the merged text.
struct Expected {
    // An unset or empty field is not checked at the end. Steps share one record and a later step
    // overwrites an earlier one: after rate, label, wholeModel the label is expected to be absent,
    // while after wholeModel, label it is expected to be "Blue".
    std::optional<std::int64_t> rating;
    std::optional<std::optional<std::string>> label;  // outer: checked; inner: absent
    std::optional<double> exposure2012;
    // Grows with each step that adds keywords, so the final text must hold them all. The same name
    // may be listed twice here, as "Ana & Bo <3" is after keywords and people; the check looks for
    // presence, so that does no harm.
    std::vector<std::string> keywords;
    std::vector<XMPFaceRegion> faces;
};

using Step = std::function<std::optional<std::string>(const std::string&, Expected&)>;

// Like the steps below, it notes the expected outcome first and then returns the merged text. An
// empty return stops the test, so the note is not compared in that case.
const Step rate = [](const std::string& text, Expected& e) {
    e.rating = 4;
    return setAttributes(text, {attribute("xmp:Rating", "4")});
};

// The value is wrapped in an inner optional, which sets both levels: the label is to be checked,
// and it is to be "Blue".
const Step label = [](const std::string& text, Expected& e) {
    e.label = std::optional<std::string>("Blue");
    return setAttributes(text, {attribute("xmp:Label", "Blue")});
};

// A model with a rating and no label: the owned basic names not set are removed.
const Step clearLabel = [](const std::string& text, Expected& e) {
    // The rating is set here too, so the removal of the label is tested together with a write in
    // one call.
    e.rating = 4;
    // Assigning an empty inner optional leaves the outer one set, which means "check that there is
    // no label". Assigning std::nullopt instead would clear the outer level and silently skip the
    // check.
    e.label = std::optional<std::string>();
    // xmp:Rating stands in both lists on purpose. Setting wins over removing, so the rating ends
    // up as 4 and the label is the one property that goes.
    return setAttributes(text, {attribute("xmp:Rating", "4")}, {"xmp:Label", "xmp:Rating"});
};

// The items mix a non-ASCII letter, a lower-case word that may already stand in the file in
// another case, and two values with & or < that must be escaped on the way in and decoded on the
// way back.
const Step keywords = [](const std::string& text, Expected& e) {
    std::vector<std::string> items{"Café", "berlin", "R&D", "Ana & Bo <3"};
    e.keywords.insert(e.keywords.end(), items.begin(), items.end());
    auto merged = addKeywords(text, items);
    // Passes on the text alone. The list of added items is left out because some may already be in
    // a fixture, so its content differs from file to file.
    return merged ? std::optional(merged->text) : std::nullopt;
};

// As a whole-model write: the packet's attributes set, owned names it lacks removed.
const Step wholeModel = [](const std::string& text, Expected& e) {
    // These three notes replace those of earlier steps. In the perNamespace chain the label "Blue"
    // set just before is expected to be gone again after this step.
    e.rating = 4;
    e.label = std::optional<std::string>();
    e.exposure2012 = 0.5;
    // Names are matched whole: crs:Exposure is removed while crs:Exposure2012 is set in the same
    // call. The text "0.50" must read back as 0.5, a value a double holds exactly, so the later
    // comparison needs no tolerance.
    return setAttributes(
        text,
        {attribute("bt:AssetID", "A7F3"), attribute("xmp:ModifyDate", "2024-06-01T12:00:00Z"),
         attribute("xmp:Rating", "4"), attribute("crs:Version", "16.0"),
         attribute("crs:Exposure2012", "0.50"), attribute("crs:HasSettings", "True")},
        {"xmp:Label", "crs:Exposure", "crs:Contrast2012"});
};

// As the people export with keywords: both region schemas, then the names.
const Step people = [](const std::string& text, Expected& e) -> std::optional<std::string> {
    // The last name needs escaping and is also one of the items of the keywords step. When both
    // steps run, it must still end up in the subject list once.
    std::vector<XMPFaceRegion> faces{{"anna", 0.41, 0.26, 0.2, 0.3},
                                     {"Bert", 0.15, 0.25, 0.1, 0.1},
                                     {"Dora", 0.75, 0.4, 0.1, 0.2},
                                     {"Ana & Bo <3", 0.6, 0.6, 0.2, 0.2}};
    e.faces = faces;
    // Each merge takes the whole text and returns a whole new one, so the Microsoft regions have
    // to be merged into the MWG result. Starting again from the input would drop the first set.
    auto mwg = M::mergeMWGRegions(faces, 4000, 3000, text);
    if (!mwg) return std::nullopt;
    auto microsoft = M::mergeMicrosoftRegions(faces, mwg->text);
    if (!microsoft) return std::nullopt;
    std::vector<std::string> names;
    std::vector<std::string> hierarchical;
    for (const auto& face : faces) {
        names.push_back(face.name);
        // The hierarchical list gets a path for each name, for example "People|anna", beside the
        // plain "anna" in dc:subject.
        hierarchical.push_back("People|" + face.name);
    }
    // Noted before the merge is tried. A keyword merge that declines below leaves the text as it
    // was, and the missing names are then reported by the final keyword check.
    e.keywords.insert(e.keywords.end(), names.begin(), names.end());
    std::string result = microsoft->text;
    // Unlike the region merges, a declined keyword merge does not end the step; the text so far is
    // kept. The hierarchical list is not read back from the parsed metadata, so the golden
    // comparison is what covers it.
    if (auto merged = addKeywords(result, names)) result = merged->text;
    if (auto merged = M::mergeSubjects(hierarchical, "lr:hierarchicalSubject", "lr",
                                       std::string(XMPNamespace::lightroom), result))
        result = merged->text;
    return result;
};

// One run of steps over one fixture. The name becomes part of the gtest test name, so it must be
// unique in the suite and made of letters, digits or underscores.
struct GoldenCase {
    const char* name;
    const char* input;
    // Applied in order, each to the text the one before it returned, so reordering them changes
    // both the golden file and the values expected at the end.
    std::vector<Step> steps;
    const char* expected;
};

// gtest finds this through the type's namespace, so it has to stay beside the struct. Without it a
// failing parameter would be printed as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

class XMPSidecarMergeGolden : public testing::TestWithParam<GoldenCase> {};

// Runs the steps, compares the final text with the golden file, then parses it and checks what the
// steps noted. The two halves complement each other: the golden file pins the layout, and the
// read-back shows that the layout also means what was intended.
TEST_P(XMPSidecarMergeGolden, ChangesOnlyWhatItMustAndReadsBack) {
    const GoldenCase& c = GetParam();
    const std::string input = readGolden(c.input);
    // Parsed before any step for two reasons: a broken fixture is reported as such and not as a
    // merge failure, and the keywords it held are needed later to see that none was lost.
    auto before = parsed(input);
    ASSERT_TRUE(before) << "fixture does not parse";

    std::string text = input;
    Expected expected;
    for (const Step& step : c.steps) {
        auto next = step(text, expected);
        // Stops at the first step that declines, since the following steps have no text to work
        // on.
        ASSERT_TRUE(next) << "a step gave no result";
        text = *next;
    }

    if (updatingGoldens()) {
        // Writes the new expected file in place of comparing. The read-back checks below still run
        // in this mode, so a regenerated file that does not parse or lacks a keyword fails the
        // test even though it has been written. Binary mode keeps CR LF as merged.
        std::ofstream(goldenFolder / c.expected, std::ios::binary) << text;
    } else {
        EXPECT_EQ(text, readGolden(c.expected));
    }

    auto after = parsed(text);
    ASSERT_TRUE(after) << "merged text does not parse:\n" << text;
    if (expected.rating) {
        ASSERT_TRUE(after->basic);
        EXPECT_EQ(after->basic->rating, expected.rating);
    }
    if (expected.label) {
        // The outer optional was tested above, so this asks whether a label value or its absence
        // is expected.
        if (*expected.label) {
            ASSERT_TRUE(after->basic);
            EXPECT_EQ(after->basic->label, **expected.label);
        } else {
            // A missing basic block counts as no label. The streamed dereference is evaluated just
            // when the check fails, which is when both the block and the label exist.
            EXPECT_FALSE(after->basic && after->basic->label) << *after->basic->label;
        }
    }
    if (expected.exposure2012) {
        ASSERT_TRUE(after->cameraRawSettings);
        EXPECT_EQ(after->cameraRawSettings->exposure2012, expected.exposure2012);
    }
    if (!expected.keywords.empty()) {
        ASSERT_TRUE(after->dublinCore && after->dublinCore->subject);
        std::vector<std::string> subject = *after->dublinCore->subject;
        // A set of lower-cased keywords is smaller than the list as soon as two entries differ in
        // case alone: "Berlin" and "berlin" give one set entry against two list entries.
        std::set<std::string> lowered;
        for (const auto& s : subject) lowered.insert(lower(s));
        EXPECT_EQ(lowered.size(), subject.size()) << "a keyword is written twice";
        // Added keywords are looked up ignoring case, because the merge keeps a spelling that is
        // already in the file and does not write the new one.
        for (const auto& k : expected.keywords) EXPECT_TRUE(lowered.contains(lower(k))) << k;
        // Keywords from before the merge must survive with their exact spelling. If a fixture
        // holds "BERLIN", adding "berlin" has to leave "BERLIN" in the list, and a replaced
        // spelling is reported as lost.
        if (before->dublinCore && before->dublinCore->subject) {
            for (const auto& k : *before->dublinCore->subject)
                EXPECT_NE(std::ranges::find(subject, k), subject.end()) << "lost " << k;
        }
    }
    if (!expected.faces.empty()) {
        // The regions are read back from the merged text by the merge's own readers, one for each
        // schema, and both must find something before their lists are used.
        auto mwg = M::mwgRegionShape(text);
        auto microsoft = M::microsoftRegionShape(text);
        ASSERT_TRUE(mwg && microsoft);
        // Compares against the normalized form of the faces and not the raw list, with isSameFace
        // in place of plain equality. Regions the fixture already had may stand beside them, so
        // the lists are searched and their lengths are not compared.
        for (const auto& face : M::normalizedRegions(expected.faces)) {
            auto same = [&](const XMPFaceRegion& r) { return r.isSameFace(face); };
            EXPECT_TRUE(std::ranges::any_of(mwg->regions, same)) << "MWG lacks " << face.name;
            EXPECT_TRUE(std::ranges::any_of(microsoft->regions, same))
                << "Microsoft lacks " << face.name;
        }
    }
}

// Every fixture is used twice, once with a longer chain of steps and once with a single step, and
// each case has its own expected file. Keep those names distinct: in update mode two cases sharing
// one would overwrite each other's output. To add a case, write the fixture, list the steps, and
// create the expected file with update mode, then read it before keeping it.
INSTANTIATE_TEST_SUITE_P(
    XMPSidecarMergeForeignSidecars, XMPSidecarMergeGolden,
    testing::Values(
        GoldenCase{"attributeForm",
                   "merge-attribute-form.xmp",
                   {rate, label, keywords, people},
                   "merge-attribute-form.merged.xmp"},
        GoldenCase{"attributeFormClearedLabel",
                   "merge-attribute-form.xmp",
                   {clearLabel},
                   "merge-attribute-form.cleared.xmp"},
        GoldenCase{"elementForm",
                   "merge-element-form.xmp",
                   {rate, label, keywords, people},
                   "merge-element-form.merged.xmp"},
        GoldenCase{"elementFormClearedLabel",
                   "merge-element-form.xmp",
                   {clearLabel},
                   "merge-element-form.cleared.xmp"},
        GoldenCase{
            "crlf", "merge-crlf.xmp", {rate, label, keywords, people}, "merge-crlf.merged.xmp"},
        GoldenCase{"crlfClearedLabel", "merge-crlf.xmp", {clearLabel}, "merge-crlf.cleared.xmp"},
        GoldenCase{"severalDescriptions",
                   "merge-several-descriptions.xmp",
                   {wholeModel, keywords, people},
                   "merge-several-descriptions.merged.xmp"},
        GoldenCase{"severalDescriptionsLabel",
                   "merge-several-descriptions.xmp",
                   {label},
                   "merge-several-descriptions.labelled.xmp"},
        GoldenCase{"unusualPrefixes",
                   "merge-unusual-prefixes.xmp",
                   {wholeModel, label, keywords, people},
                   "merge-unusual-prefixes.merged.xmp"},
        GoldenCase{"unusualPrefixesClearedLabel",
                   "merge-unusual-prefixes.xmp",
                   {clearLabel},
                   "merge-unusual-prefixes.cleared.xmp"},
        GoldenCase{"perNamespace",
                   "merge-per-namespace.xmp",
                   {rate, label, wholeModel, keywords, people},
                   "merge-per-namespace.merged.xmp"},
        GoldenCase{"perNamespaceClearedLabel",
                   "merge-per-namespace.xmp",
                   {clearLabel},
                   "merge-per-namespace.cleared.xmp"},
        GoldenCase{"selfClosing",
                   "merge-self-closing.xmp",
                   {rate, label, keywords, people},
                   "merge-self-closing.merged.xmp"},
        GoldenCase{"selfClosingClearedLabel",
                   "merge-self-closing.xmp",
                   {clearLabel},
                   "merge-self-closing.cleared.xmp"}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// --- Attribute merge ---

struct AttributeCase {
    // Also the test name, with the same limits on its characters as for the golden cases.
    const char* name;
    // A fragment is enough; most cases give just a start tag, without a closing tag or a packet
    // around it.
    std::string text;
    // Names whose prefix is neither declared in scope nor in the table are left out without
    // failing the merge. From foo:Bar, xmlns:evil, rdf:ID and xmp:Rating, the case
    // unknownPrefixLeftOut writes just the rating.
    std::vector<M::Attribute> set;
    // Covers both attributes and simple elements. Listing rdf:about or an xmlns declaration has no
    // effect: the case removeAttributeAndElement names both and they stay, since the description
    // would lose its subject or its prefixes without them.
    std::set<std::string> remove;
    // An empty optional says the merge must decline. That is the outcome for malformed tags, for a
    // name that merely begins with "Description", and for a property whose value is a nested
    // structure.
    std::optional<std::string> expected;
};

void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << c.name;
}

// Shared by two instantiations below. Their tests run under the instantiation's prefix, which is
// why plain TEST cases can use the same suite name without a clash of fixture classes.
class XMPSidecarMergeAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(XMPSidecarMergeAttributes, GivesTheExpectedText) {
    const AttributeCase& c = GetParam();
    // Compares optionals, so a merge that declines when text is expected fails just as one that
    // returns text when it should decline.
    EXPECT_EQ(setAttributes(c.text, c.set, c.remove), c.expected);
}

// Declarations as the merge writes them, in double quotes and with no space before them, so that
// each case spells out the whitespace it expects.
const std::string crsDeclaration = "xmlns:crs=\"" + std::string(XMPNamespace::cameraRaw) + "\"";
const std::string xmpDeclaration = "xmlns:xmp=\"" + std::string(XMPNamespace::xmp) + "\"";

// New attributes copy the whitespace in front of the existing ones, a line break with its
// indentation or a single space, and a missing declaration goes in before the property that needs
// it. Whitespace before the closing bracket is dropped even when nothing is set. A value with both
// kinds of quote is written in apostrophes with its own apostrophe escaped: a"b'c becomes
// 'a"b&apos;c'. In the last case the bracket and the combining mark after it form one character,
// so the tag has no closing bracket and the merge declines.
INSTANTIATE_TEST_SUITE_P(
    XMPSidecarMergeAttributeCases, XMPSidecarMergeAttributes,
    testing::Values(
        AttributeCase{"ownLinesKeepTheirIndentation",
                      "<rdf:Description rdf:about=\"\"\n            " + xmpDeclaration +
                          "\n            xmp:Rating=\"2\">",
                      {attribute("crs:Exposure2012", "0.5")},
                      {},
                      "<rdf:Description rdf:about=\"\"\n            " + xmpDeclaration +
                          "\n            xmp:Rating=\"2\"\n            " + crsDeclaration +
                          "\n            crs:Exposure2012=\"0.5\">"},
        AttributeCase{"oneLineStaysOneLine",
                      "<rdf:Description rdf:about=\"\" " + xmpDeclaration + " xmp:Rating=\"2\">",
                      {attribute("xmp:Label", "Red")},
                      {},
                      "<rdf:Description rdf:about=\"\" " + xmpDeclaration +
                          " xmp:Rating=\"2\" xmp:Label=\"Red\">"},
        AttributeCase{"noAttributes",
                      "<rdf:Description>",
                      {attribute("xmp:Rating", "1")},
                      {},
                      "<rdf:Description\n                " + xmpDeclaration +
                          "\n                xmp:Rating=\"1\">"},
        AttributeCase{"apostrophesKept",
                      "<rdf:Description " + xmpDeclaration + " xmp:Rating='2' xmp:Label='x'>",
                      {attribute("xmp:Rating", "5"), attribute("xmp:Label", "it's")},
                      {},
                      "<rdf:Description " + xmpDeclaration + " xmp:Rating='5' xmp:Label=\"it's\">"},
        AttributeCase{"bothQuotesInAValue",
                      "<rdf:Description " + xmpDeclaration + ">",
                      {attribute("xmp:Label", "a\"b'c")},
                      {},
                      "<rdf:Description " + xmpDeclaration + " xmp:Label='a\"b&apos;c'>"},
        AttributeCase{"unknownPrefixLeftOut",
                      "<rdf:Description " + xmpDeclaration + ">",
                      {attribute("foo:Bar", "1"), attribute("xmlns:evil", "u"),
                       attribute("rdf:ID", "i"), attribute("xmp:Rating", "3")},
                      {},
                      "<rdf:Description " + xmpDeclaration + " xmp:Rating=\"3\">"},
        AttributeCase{"rdfWrittenWhenDeclaredOnTheTag",
                      "<rdf:Description xmlns:rdf=\"r\">",
                      {attribute("rdf:ID", "i")},
                      {},
                      "<rdf:Description xmlns:rdf=\"r\" rdf:ID=\"i\">"},
        AttributeCase{"simpleElementKeepsItsForm",
                      "<rdf:Description " + xmpDeclaration +
                          ">\n <xmp:Rating>2</xmp:Rating>\n</rdf:Description>",
                      {attribute("xmp:Rating", "5")},
                      {},
                      "<rdf:Description " + xmpDeclaration +
                          ">\n <xmp:Rating>5</xmp:Rating>\n</rdf:Description>"},
        AttributeCase{
            "emptyElementGetsTheAttribute",
            "<rdf:Description " + xmpDeclaration + ">\n <xmp:Rating/>\n</rdf:Description>",
            {attribute("xmp:Rating", "5")},
            {},
            "<rdf:Description " + xmpDeclaration +
                " xmp:Rating=\"5\">\n <xmp:Rating/>\n</rdf:Description>"},
        AttributeCase{"longerElementNameIsNotTheProperty",
                      "<rdf:Description " + xmpDeclaration +
                          ">\n <xmp:RatingPercent>40</xmp:RatingPercent>\n "
                          "<xmp:Rating>2</xmp:Rating>\n</rdf:Description>",
                      {attribute("xmp:Rating", "5")},
                      {},
                      "<rdf:Description " + xmpDeclaration +
                          ">\n <xmp:RatingPercent>40</xmp:RatingPercent>\n "
                          "<xmp:Rating>5</xmp:Rating>\n</rdf:Description>"},
        AttributeCase{"removeAttributeAndElement",
                      "<rdf:Description rdf:about=\"\" xmlns:tiff=\"t\" tiff:Orientation=\"6\" "
                      "xmlns:xmp=\"x\">\n    <xmp:Label>Red</xmp:Label>\n</rdf:Description>",
                      {},
                      {"tiff:Orientation", "xmp:Label", "rdf:about", "xmlns:tiff"},
                      "<rdf:Description rdf:about=\"\" xmlns:tiff=\"t\" "
                      "xmlns:xmp=\"x\">\n</rdf:Description>"},
        AttributeCase{"nameBeingSetIsNotRemoved",
                      "<rdf:Description xmlns:xmp=\"x\" xmp:Rating=\"1\">",
                      {attribute("xmp:Rating", "2")},
                      {"xmp:Rating"},
                      "<rdf:Description xmlns:xmp=\"x\" xmp:Rating=\"2\">"},
        AttributeCase{"closingBracketOnItsOwnLine",
                      "<rdf:Description xmlns:xmp=\"x\"\n   xmp:Rating=\"1\"\n   >",
                      {},
                      {},
                      "<rdf:Description xmlns:xmp=\"x\"\n   xmp:Rating=\"1\">"},
        AttributeCase{"selfClosingStaysSelfClosing",
                      "<rdf:Description xmlns:xmp=\"x\" xmp:Rating=\"1\" />",
                      {attribute("xmp:Rating", "2")},
                      {},
                      "<rdf:Description xmlns:xmp=\"x\" xmp:Rating=\"2\"/>"},
        AttributeCase{"otherDescriptionPrefix",
                      "<x:Description xmlns:xmp=\"x\">",
                      {attribute("xmp:Rating", "2")},
                      {},
                      "<x:Description xmlns:xmp=\"x\" xmp:Rating=\"2\">"},
        AttributeCase{"descriptionsIsNotADescription",
                      "<rdf:Descriptions xmp:Rating=\"1\">",
                      {attribute("xmp:Rating", "2")},
                      {},
                      std::nullopt},
        AttributeCase{"attributeWithoutValue",
                      "<rdf:Description xmp:Rating>",
                      {attribute("xmp:Rating", "2")},
                      {},
                      std::nullopt},
        AttributeCase{"unclosedQuote",
                      "<rdf:Description xmp:Rating=\"1>",
                      {attribute("xmp:Rating", "2")},
                      {},
                      std::nullopt},
        AttributeCase{"descriptionInACommentIsNotRead",
                      "<!-- <rdf:Description> --><rdf:Description xmlns:xmp=\"x\">",
                      {attribute("xmp:Rating", "2")},
                      {},
                      "<!-- <rdf:Description> --><rdf:Description xmlns:xmp=\"x\" "
                      "xmp:Rating=\"2\">"},
        AttributeCase{"bracketFusedWithACombiningMark",
                      "<rdf:Description xmlns:xmp=\"x\">\xCC\x81</rdf:Description>",
                      {attribute("xmp:Rating", "2")},
                      {},
                      std::nullopt}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

TEST(XMPSidecarMergeAttributes, DeclaresATablePrefixDeclaredOnlyOnAnotherDescription) {
    // xmp and photoshop are bound only on the second description, foo too.
    std::string text = packet(
        "  <rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"/>\n"
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:foo=\"urn:foo\" xmp:Rating=\"1\"/>");
    // xmp:ModifyDate is found nowhere, so it goes into the first description, where xmp is not
    // bound. A binding reaches just its own element and what is inside it, so the sibling's
    // declaration does not help.
    auto merged = setAttributes(
        text, {attribute("xmp:ModifyDate", "2024-01-01T00:00:00Z"), attribute("foo:Bar", "1")});
    ASSERT_TRUE(merged);
    // The declaration has to come with the property, and the tag has to stay self-closing.
    EXPECT_NE(merged->find("<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/"
                           "tiff/1.0/\" " +
                           xmpDeclaration + " xmp:ModifyDate=\"2024-01-01T00:00:00Z\"/>"),
              std::string::npos)
        << *merged;
    // foo is not in the table, so there is no namespace to declare for it in the first
    // description. Writing it there anyway would leave an unbound prefix and break the file.
    EXPECT_EQ(merged->find("foo:Bar"), std::string::npos);
    auto metadata = parsed(*merged);
    ASSERT_TRUE(metadata) << *merged;
    // The rating stands in the second description and must be untouched, while the new date is
    // read from the first: the parser joins the two.
    EXPECT_EQ(metadata->basic->rating, 1);
    EXPECT_TRUE(metadata->basic->modifyDate);
}

// The counterpart of the sibling case: here xmp is bound on an ancestor, so it is in scope and
// must not be declared a second time on the description.
TEST(XMPSidecarMergeAttributes, APrefixBoundOnAnEnclosingElementCountsAsDeclared) {
    std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"" +
                       std::string(XMPNamespace::xmp) +
                       "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description/></rdf:RDF></x:xmpmeta>";
    auto merged = setAttributes(text, {attribute("xmp:Rating", "3")});
    ASSERT_TRUE(merged);
    // The tag had no attributes whose spacing could be copied, so the new one goes on an indented
    // line of its own.
    EXPECT_NE(merged->find("<rdf:Description\n                xmp:Rating=\"3\"/>"),
              std::string::npos)
        << *merged;
}

TEST(XMPSidecarMergeAttributes, WritesAPropertyOnceWhateverPrefixHoldsIt) {
    // "xap" is bound to the basic namespace: xmp:Rating beside xap:Rating would
    // be one attribute twice, and an element under xap would be read after it.
    std::string text = packet(
        "  <rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xap:Rating=\"1\" "
        "xap:Label=\"Red\">\n   <xap:CreatorTool>cam</xap:CreatorTool>\n  </rdf:Description>");
    // Rating, label and creator tool all stand under xap here, while the call names them with xmp.
    // The lookup therefore has to go by namespace and local name and not by the prefix as written.
    auto merged = setAttributes(
        text, {attribute("xmp:Rating", "4"), attribute("xmp:CreatorTool", "Quillmarsh")},
        {"xmp:Label"});
    ASSERT_TRUE(merged);
    EXPECT_NE(merged->find("xmp:Rating=\"4\""), std::string::npos) << *merged;
    EXPECT_EQ(merged->find("xap:Rating"), std::string::npos) << *merged;
    // Searches for the bare word, so a label left behind under either prefix is caught.
    EXPECT_EQ(merged->find("Label"), std::string::npos) << *merged;
    // An existing element keeps its form and its prefix and just its text changes, whereas the
    // rating attribute above is rewritten under xmp.
    EXPECT_NE(merged->find("<xap:CreatorTool>Quillmarsh</xap:CreatorTool>"), std::string::npos);
    auto metadata = parsed(*merged);
    ASSERT_TRUE(metadata) << *merged;
    EXPECT_EQ(metadata->basic->rating, 4);
    EXPECT_EQ(metadata->basic->creatorTool, "Quillmarsh");
}

// A property in any top-level description is changed or removed where it
// stands and kept once; only one found nowhere goes into the first description.
const std::string firstDC = "  <rdf:Description rdf:about=\"\" xmlns:dc=\"" +
                            std::string(XMPNamespace::dublinCore) + "\" dc:format=\"x\"/>\n";
// Binds any chosen prefix to the basic namespace. With "xap" a case can hold the same properties
// under a name that differs from the one in the call.
std::string basicAs(const std::string& prefix) {
    return "xmlns:" + prefix + "=\"" + std::string(XMPNamespace::xmp) + "\"";
}

// In the first two cases the leading description holds no basic property, so the later one must be
// edited in place, apostrophes included. When both hold a rating, 5 in the first and 3 in the
// second, the first becomes 4 and the second copy goes with its line. In the xap case the rating
// changes from 3 to 5 where it stands, while the new date opens up the self-closing first
// description, under the file's own prefix and as an element like the file's rating.
INSTANTIATE_TEST_SUITE_P(
    AcrossDescriptions, XMPSidecarMergeAttributes,
    testing::Values(
        AttributeCase{"attributeChangedWhereItStands",
                      packet(firstDC + "  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                             " xmp:Rating='3' xmp:Label='Red'/>"),
                      {attribute("xmp:Rating", "5")},
                      {},
                      packet(firstDC + "  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                             " xmp:Rating='5' xmp:Label='Red'/>")},
        AttributeCase{"attributeRemovedWhereItStands",
                      packet(firstDC + "  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                             " xmp:Rating='3' xmp:Label='Red'/>"),
                      {},
                      {"xmp:Label"},
                      packet(firstDC + "  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                             " xmp:Rating='3'/>")},
        AttributeCase{
            "copiesInLaterDescriptionsGo",
            packet("  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                   " xmp:Rating=\"5\"/>\n  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                   ">\n   <xmp:Rating>3</xmp:Rating>\n" + "  </rdf:Description>"),
            {attribute("xmp:Rating", "4")},
            {},
            packet("  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                   " xmp:Rating=\"4\"/>\n  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                   ">\n  </rdf:Description>")},
        AttributeCase{
            "oldPrefixElementChangedAndNewPropertyUnderItsPrefix",
            packet(firstDC + "  <rdf:Description rdf:about=\"\" " + basicAs("xap") +
                   ">\n   <xap:Rating>3</xap:Rating>\n  </rdf:Description>"),
            {attribute("xmp:Rating", "5"), attribute("xmp:ModifyDate", "2024")},
            {},
            packet("  <rdf:Description rdf:about=\"\" xmlns:dc=\"" +
                   std::string(XMPNamespace::dublinCore) + "\" dc:format=\"x\" " + basicAs("xap") +
                   ">\n     <xap:ModifyDate>2024</xap:ModifyDate>\n" +
                   "  </rdf:Description>\n  <rdf:Description rdf:about=\"\" " + basicAs("xap") +
                   ">\n   <xap:Rating>5</xap:Rating>\n" + "  </rdf:Description>")},
        AttributeCase{"structuredValueElsewhereIsNotMerged",
                      packet(firstDC + "  <rdf:Description rdf:about=\"\" " + basicAs("xmp") +
                             ">\n   <xmp:Rating><rdf:Description rdf:value=\"3\"/></xmp:Rating>\n" +
                             "  </rdf:Description>"),
                      {attribute("xmp:Rating", "5")},
                      {},
                      std::nullopt}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

TEST(XMPSidecarMergeAttributes, AddNamespaceAloneUsesOneSpace) {
    // Differs from the attribute merge, which starts an indented line on a tag without attributes;
    // a declaration added by itself stays on the tag's line.
    EXPECT_EQ(M::addNamespace("dc", "d", "<rdf:Description>"), "<rdf:Description xmlns:dc=\"d\">");
}

// --- Subject merge ---

struct SubjectCase {
    const char* name;
    // Just the description; the test wraps this and the expected text in the same packet.
    std::string text;
    std::vector<std::string> items;
    // Empty when the subject is in a form the merge does not extend, such as plain text in the
    // element or a dc:subject attribute.
    std::optional<std::string> expected;
    // The items really written, in the caller's spelling. Those already present, repeated or blank
    // are missing from it.
    std::vector<std::string> added;
};

void PrintTo(const SubjectCase& c, std::ostream* os) {
    *os << c.name;
}

class XMPSidecarMergeSubjects : public testing::TestWithParam<SubjectCase> {};

TEST_P(XMPSidecarMergeSubjects, GivesTheExpectedText) {
    const SubjectCase& c = GetParam();
    auto merged = addKeywords(packet(c.text), c.items);
    // Must come before the texts are compared: once both sides agree on having a value, the
    // expected text can be dereferenced below, and when neither has one there is nothing left to
    // check.
    ASSERT_EQ(merged.has_value(), c.expected.has_value());
    if (!merged) return;
    EXPECT_EQ(merged->text, packet(*c.expected));
    EXPECT_EQ(merged->added, c.added);
    // A byte-exact match could still pin text that is not valid, so each merged result is parsed
    // as well.
    EXPECT_TRUE(parsed(merged->text)) << merged->text;
}

// A description that declares dc, around its content.
std::string withDC(const std::string& content) {
    // The closing tag follows the content directly, so a case that wants it on its own line ends
    // its content with a line break and two spaces.
    return "  <rdf:Description xmlns:dc=\"" + std::string(XMPNamespace::dublinCore) + "\">" +
           content + "</rdf:Description>";
}

// Items are trimmed and compared ignoring case: "Berlin" and "berlin " both match BERLIN, so the
// text stays as it is. From "Paris", "paris" and a blank just the first is written. Stored text is
// decoded before comparing, so caf&#233; matches "Café", while the literal item "&#x6587;" is new
// and is written as &amp;#x6587;. Existing lists keep their kind, Bag or Seq, and new items repeat
// the spacing of their neighbours. With a nested list, the item goes at the end of the outer one.
INSTANTIATE_TEST_SUITE_P(
    XMPSidecarMergeSubjectCases, XMPSidecarMergeSubjects,
    testing::Values(
        SubjectCase{"presentIgnoringCase",
                    withDC("\n <dc:subject>\n  <rdf:Bag>\n   <rdf:li>BERLIN</rdf:li>\n  "
                           "</rdf:Bag>\n </dc:subject>\n  "),
                    {"Berlin", "berlin "},
                    withDC("\n <dc:subject>\n  <rdf:Bag>\n   <rdf:li>BERLIN</rdf:li>\n  "
                           "</rdf:Bag>\n </dc:subject>\n  "),
                    {}},
        SubjectCase{"emptyBagGetsTheFirstSpelling",
                    withDC("\n <dc:subject>\n  <rdf:Bag>\n  </rdf:Bag>\n </dc:subject>\n  "),
                    {"Paris", "paris", " "},
                    withDC("\n <dc:subject>\n  <rdf:Bag>\n  \n     <rdf:li>Paris</rdf:li></rdf:Bag>"
                           "\n </dc:subject>\n  "),
                    {"Paris"}},
        SubjectCase{
            "escapedBothWays",
            withDC("<dc:subject><rdf:Bag><rdf:li> R&amp;D </rdf:li></rdf:Bag></dc:subject>"),
            {"r&d", "A<B>"},
            withDC("<dc:subject><rdf:Bag><rdf:li> R&amp;D "
                   "</rdf:li><rdf:li>A&lt;B&gt;</rdf:li></rdf:Bag></dc:subject>"),
            {"A<B>"}},
        SubjectCase{"characterReferencesDecoded",
                    withDC("\n <dc:subject>\n  <rdf:Bag>\n   <rdf:li>caf&#233;</rdf:li>\n   "
                           "<rdf:li>&#x4E2D;&#x6587;</rdf:li>\n  </rdf:Bag>\n </dc:subject>\n  "),
                    {"Café", "中文", "&#x6587;"},
                    withDC("\n <dc:subject>\n  <rdf:Bag>\n   <rdf:li>caf&#233;</rdf:li>\n   "
                           "<rdf:li>&#x4E2D;&#x6587;</rdf:li>\n   <rdf:li>&amp;#x6587;</rdf:li>"
                           "\n  </rdf:Bag>\n </dc:subject>\n  "),
                    {"&#x6587;"}},
        SubjectCase{"sequenceKept",
                    withDC("\n <dc:subject>\n  <rdf:Seq>\n   <rdf:li>a</rdf:li>\n  </rdf:Seq>\n "
                           "</dc:subject>"),
                    {"b"},
                    withDC("\n <dc:subject>\n  <rdf:Seq>\n   <rdf:li>a</rdf:li>\n   "
                           "<rdf:li>b</rdf:li>\n  </rdf:Seq>\n </dc:subject>"),
                    {"b"}},
        SubjectCase{"sameLineItems",
                    withDC("<dc:subject><rdf:Bag> <rdf:li>a</rdf:li> <rdf:li>b</rdf:li></rdf:Bag>"
                           "</dc:subject>"),
                    {"c", "d"},
                    withDC("<dc:subject><rdf:Bag> <rdf:li>a</rdf:li> <rdf:li>b</rdf:li> "
                           "<rdf:li>c</rdf:li> <rdf:li>d</rdf:li></rdf:Bag></dc:subject>"),
                    {"c", "d"}},
        SubjectCase{"selfClosingSubjectReplaced",
                    withDC("\n    <dc:subject/>\n  "),
                    {"a"},
                    withDC("\n    <dc:subject>\n       <rdf:Bag>\n          <rdf:li>a</rdf:li>\n "
                           "      </rdf:Bag>\n    </dc:subject>\n  "),
                    {"a"}},
        SubjectCase{"blankSubjectReplaced",
                    withDC("<dc:subject> \n </dc:subject>"),
                    {"a"},
                    withDC("<dc:subject>\n   <rdf:Bag>\n      <rdf:li>a</rdf:li>\n   </rdf:Bag>\n"
                           "</dc:subject>"),
                    {"a"}},
        SubjectCase{"selfClosingBagOnItsLine",
                    withDC("\n  <dc:subject>\n   <rdf:Bag/>\n  </dc:subject>\n  "),
                    {"a", "b"},
                    withDC("\n  <dc:subject>\n   <rdf:Bag>      <rdf:li>a</rdf:li>      "
                           "<rdf:li>b</rdf:li>   </rdf:Bag>\n  </dc:subject>\n  "),
                    {"a", "b"}},
        SubjectCase{"noSubjectInSelfClosingDescription",
                    "  <rdf:Description xmlns:x=\"y\"/>",
                    {"a"},
                    "  <rdf:Description xmlns:x=\"y\" xmlns:dc=\"" +
                        std::string(XMPNamespace::dublinCore) +
                        "\">\n     <dc:subject>\n        <rdf:Bag>\n           "
                        "<rdf:li>a</rdf:li>\n        </rdf:Bag>\n     </dc:subject>\n  "
                        "</rdf:Description>",
                    {"a"}},
        SubjectCase{
            "plainTextSubject", withDC("<dc:subject>a b</dc:subject>"), {"c"}, std::nullopt, {}},
        SubjectCase{"subjectAttribute",
                    "  <rdf:Description xmlns:dc=\"d\" dc:subject=\"a\"/>",
                    {"c"},
                    std::nullopt,
                    {}},
        SubjectCase{"nestedBagInsideAnItem",
                    withDC("<dc:subject><rdf:Bag><rdf:li><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"
                           "</rdf:li></rdf:Bag></dc:subject>"),
                    {"y"},
                    withDC("<dc:subject><rdf:Bag><rdf:li><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"
                           "</rdf:li><rdf:li>y</rdf:li></rdf:Bag></dc:subject>"),
                    {"y"}},
        SubjectCase{"bracketInsideAnAttributeValue",
                    withDC("<dc:subject dc:note=\"x>y\"><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"
                           "</dc:subject>"),
                    {"z"},
                    withDC("<dc:subject dc:note=\"x>y\"><rdf:Bag><rdf:li>x</rdf:li>"
                           "<rdf:li>z</rdf:li></rdf:Bag></dc:subject>"),
                    {"z"}}),
    [](const testing::TestParamInfo<SubjectCase>& info) { return std::string(info.param.name); });

TEST(XMPSidecarMergeSubjects, SubjectInAnotherDescriptionGetsTheItemsWhereItIs) {
    std::string text = packet(
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:Rating=\"1\"/>\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>\n"
        "  </rdf:Description>");
    auto merged = addKeywords(text, {"b"});
    ASSERT_TRUE(merged);
    std::string expected = text;
    // A replace of length zero is an insertion, so the expected text is the input with one item
    // before the closing bag tag. Anything else the merge touched, in either description, shows up
    // as a difference.
    expected.replace(expected.find("</rdf:Bag>"), 0, "<rdf:li>b</rdf:li>");
    EXPECT_EQ(merged->text, expected);
}

// "Café" composed (U+00E9) and decomposed (e + U+0301) is one keyword; a new
// one is written as the caller spelled it, the first of its spellings.
TEST(XMPSidecarMergeSubjects, KeywordsInAnotherNormalFormAreTheSameKeyword) {
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    const std::string text = packet(
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <dc:subject><rdf:Bag><rdf:li>" + composed + "</rdf:li></rdf:Bag></dc:subject>\n"
        "  </rdf:Description>");
    // The second item differs from the stored keyword in case and in normal form at once, so both
    // have to be evened out before the comparison.
    const auto same = addKeywords(text, {decomposed, "CAFE\xCC\x81"});
    // Finding nothing to add is a success: there is a result, its list is empty and its text
    // equals the input.
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->added.empty());
    EXPECT_EQ(same->text, text);

    // With no list in the file, the two spellings compete with each other. The decomposed one
    // comes first and is written; the composed one then counts as a repeat.
    const auto fresh = addKeywords(packet("  <rdf:Description rdf:about=\"\"/>"),
                                   {decomposed, composed});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->added, std::vector<std::string>{decomposed}) << "written as given, once";
    EXPECT_NE(fresh->text.find("<rdf:li>" + decomposed + "</rdf:li>"), std::string::npos)
        << fresh->text;
    // This search goes byte by byte, so it would find the composed bytes if the keyword had been
    // normalized before writing.
    EXPECT_EQ(fresh->text.find(composed), std::string::npos) << fresh->text;
}

TEST(XMPSidecarMergeSubjects, DeclaresThePrefixWhenOnlyAnotherDescriptionBindsIt) {
    std::string text = packet(
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"/>\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "dc:format=\"image/x-raw\"/>");
    // dc is bound on the second description, which has no subject. The new list has to carry a
    // binding that is in scope where it is put, whatever the sibling declares.
    auto merged = addKeywords(text, {"a"});
    ASSERT_TRUE(merged);
    // Checked by parsing and not by comparing text, so the test does not fix where the declaration
    // is placed.
    auto metadata = parsed(merged->text);
    ASSERT_TRUE(metadata) << merged->text;
    EXPECT_EQ(metadata->dublinCore->subject, std::vector<std::string>{"a"});
}

TEST(XMPSidecarMergeSubjects, DeclaresRDFWhenTheFileBindsItUnderAnotherPrefix) {
    std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><R:RDF "
        "xmlns:R=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><R:Description R:about=\"\"/>"
        "</R:RDF></x:xmpmeta>";
    // The file calls the RDF namespace R, so an rdf:Bag with its rdf:li items would stand under an
    // unbound prefix unless rdf is declared along with them.
    auto merged = addKeywords(text, {"a"});
    ASSERT_TRUE(merged);
    auto metadata = parsed(merged->text);
    ASSERT_TRUE(metadata) << merged->text;
    EXPECT_EQ(metadata->dublinCore->subject, std::vector<std::string>{"a"});
}

TEST(XMPSidecarMergeSubjects, FindsTheListUnderAnotherPrefixOfItsNamespace) {
    std::string text = packet(
        "  <rdf:Description xmlns:dcel=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <dcel:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dcel:subject>\n"
        "  </rdf:Description>");
    // "A" matches the stored "a" and is dropped, so "b" alone is added. Both go to the list under
    // dcel, because that prefix names the same namespace as dc.
    auto merged = addKeywords(text, {"A", "b"});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->added, std::vector<std::string>{"b"});
    // A dc:subject here would mean a second list had been started beside the existing one.
    EXPECT_EQ(merged->text.find("dc:subject"), std::string::npos) << merged->text;
}

// --- Scanner ---

TEST(XMPSidecarMergeScanner, FindElementSkipsLongerNamesCommentsAndCDATA) {
    // The name first appears in a comment, in a CDATA section and as the start of a longer name,
    // and none of these may be taken for the element. The real tag has a > inside a quoted value
    // and a nested element of the same name.
    std::string text =
        "<a><!-- <dc:subject> --><![CDATA[<dc:subject>]]><dc:subjects/>"
        "<dc:subject x=\"1>2\"><dc:subject/></dc:subject></a>";
    auto span = M::findElement("dc:subject", text);
    ASSERT_TRUE(span);
    // Ends are one past the last character, so a difference of two positions is a length. The
    // quoted > must not end the tag early. The text is plain ASCII, so character positions can be
    // used as byte offsets here.
    EXPECT_EQ(text.substr(span->openStart, span->openEnd - span->openStart),
              "<dc:subject x=\"1>2\">");
    EXPECT_FALSE(span->selfClosing);
    // The nested element closes itself, so the first end tag belongs to the outer one and the
    // content is exactly the inner tag.
    EXPECT_EQ(text.substr(*span->contentStart, *span->contentEnd - *span->contentStart),
              "<dc:subject/>");
    // Four characters remain after the element, the closing </a>.
    EXPECT_EQ(*span->closeEnd, text.size() - 4);

    // Starting the search just after the outer start tag finds the nested element in place of the
    // outer one.
    auto inner = M::findElement("dc:subject", text, span->openEnd);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->selfClosing);
    // A self-closing element has no content range, so these fields must be tested before they are
    // dereferenced.
    EXPECT_FALSE(inner->contentStart);

    // An element that is not closed is no match at all, not a span with a missing end.
    EXPECT_FALSE(M::findElement("dc:subject", "<dc:subject>no end"));
}

TEST(XMPSidecarMergeScanner, PositionsCountCharacters) {
    // "é" as e + combining acute is one character; CR LF is one character too.
    std::string text = "e\xCC\x81\r\n<a>x</a>";
    auto span = M::findElement("a", text);
    ASSERT_TRUE(span);
    // The accented letter is character 0 and CR LF is character 1, so the tag starts at 2 and ends
    // at 5. Counted in bytes it would start at 5, so these positions cannot be used to index the
    // string directly.
    EXPECT_EQ(span->openStart, 2u);
    EXPECT_EQ(span->openEnd, 5u);
    // The position follows the line break directly, so there is no indentation.
    EXPECT_EQ(M::indentation(2, text), "");
}

TEST(XMPSidecarMergeScanner, CharactersAreGraphemeClusters) {
    // The inputs are ones where clusters are easily split wrongly: CR LF beside single CRs, marks
    // that join to a bracket, joined emoji, an odd number of regional indicators, invalid UTF-8
    // and an empty string. The invalid one is written as two adjacent literals because the letters
    // of "bad" are hex digits and would otherwise be read as part of the escape before them.
    for (std::string text :
         {std::string("plain\r\n\r\rtext\n"), std::string("e\xCC\x81<a>\xCC\x81</a>"),
          std::string("\xD8\x80x<\xD8\x80"),  // a prepended mark joins what follows
          std::string("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ok"),
          std::string("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB!"),
          std::string("\xFF\xFE"
                      "bad\xC3"),
          std::string()}) {
        // The scanner's split must agree with the platform's cluster by cluster, since positions
        // from one have to mean the same in the other.
        M::ScannedText scanned(text);
        auto clusters = platform::Text::graphemeClusters(text);
        // Stops here on a different count, so the loop below does not index past the end of the
        // shorter list.
        ASSERT_EQ(scanned.size(), clusters.size()) << text;
        for (std::size_t i = 0; i < clusters.size(); ++i)
            EXPECT_EQ(scanned.character(i), clusters[i]) << text << " at " << i;
    }
}

TEST(XMPSidecarMergeScanner, LinePrefixAndIndentation) {
    std::string lines = "<rdf:Bag>\n \t <rdf:li>a</rdf:li>";
    // The tag takes characters 0 to 8 and the line feed is 9, so the indentation is characters 10
    // to 12 and the item starts at 13.
    EXPECT_EQ(M::indentation(13, lines), " \t ");
    // The second argument is where the search may begin. From 9 the line feed is included and can
    // be repeated before a new item; from 10 it lies outside and just the spaces come back.
    EXPECT_EQ(M::linePrefix(13, 9, lines), "\n \t ");
    EXPECT_EQ(M::linePrefix(13, 10, lines), " \t ");  // the line feed is not in the list
    // CR LF is one character and is not treated as a line feed, so the prefix stops after it
    // although the positions are the same as above.
    EXPECT_EQ(M::linePrefix(13, 9, "<rdf:Bag>\r\n \t <rdf:li>a</rdf:li>"), " \t ");
    // With no line break in between, the prefix is the run of spaces before position 15, which
    // ends at the tag before it.
    EXPECT_EQ(M::linePrefix(15, 9, "<rdf:Bag><a/>  <rdf:li>a</rdf:li>"), "  ");
}

TEST(XMPSidecarMergeScanner, RemoveElementTakesItsLine) {
    // The indentation and one line break go with the element, so no blank line is left.
    EXPECT_EQ(
        M::removeElement("tiff:Orientation", "<d>\n  <tiff:Orientation>6</tiff:Orientation>\n</d>"),
        "<d>\n</d>");
    // A CR LF is not a line feed: the line break before stays.
    EXPECT_EQ(M::removeElement("tiff:Orientation", "<d>\r\n  <tiff:Orientation/>\r\n</d>"),
              "<d>\r\n\r\n</d>");
    // An element that holds another element is not removed, and the caller gets no result in place
    // of changed text.
    EXPECT_FALSE(M::removeElement("a", "<a><b/></a>"));
}

TEST(XMPSidecarMergeScanner, UnescapeDecodesEntitiesAndCharacterReferences) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Outer whitespace is trimmed and decoding is done once, so &amp;lt; gives &lt; and not a bare
    // bracket. References that do not name a valid character stay as written: zero, a surrogate, a
    // value above 0x10FFFF, a bad digit or no digits. So do entities XML does not predefine, such
    // as &nbsp;.
    for (const Case& c : std::vector<Case>{
             {" a &lt;b&gt; ", "a <b>"},
             {"&amp;lt;", "&lt;"},
             {"&quot;&apos;", "\"'"},
             {"caf&#233;", "café"},
             {"&#x1F600;", "\xF0\x9F\x98\x80"},
             {"&#0; &#xD800; &#x110000; &#12a; &#;", "&#0; &#xD800; &#x110000; &#12a; &#;"},
             {"&nbsp;&", "&nbsp;&"}}) {
        EXPECT_EQ(M::unescapeText(c.in), c.out) << c.in;
    }
    // Quotes are left alone because this is for element content. Attribute values need theirs
    // handled according to the quote around them.
    EXPECT_EQ(M::escapeText("a&b<c>\"'"), "a&amp;b&lt;c&gt;\"'");
}

TEST(XMPSidecarMergeScanner, KnownNamespacesAreTheTablesOwn) {
    const auto& table = M::knownNamespaces();
    // Pins the size, so adding a prefix to the table means changing this number too.
    EXPECT_EQ(table.size(), 9u);
    EXPECT_EQ(table.at("xmp"), XMPNamespace::xmp);
    EXPECT_EQ(table.at("aux"), XMPNamespace::exifAux);
    EXPECT_EQ(table.at("bt"), XMPNamespace::brambleton);
    // rdf is left out of the table, which is why rdf:ID is dropped in one attribute case and
    // written in another where the tag itself declares rdf.
    EXPECT_FALSE(table.contains("rdf"));
}

// --- Inputs the fuzz targets once failed on ---

TEST(XMPSidecarMergeFuzzRegressions, SavedInputsPassTheFuzzChecks) {
    // Files are picked up by listing the folder, so a new input is covered by saving it there. If
    // the folder does not exist, the iterator throws and the test fails.
    const auto folder = std::filesystem::path(QM_SOURCE_DIR) / "app/xmp/fuzz/regressions";
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // A view and not a copy, so the string has to outlive the check that reads from it.
        std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
        std::string name = entry.path().filename().string();
        // The file name picks the check: inputs starting with "merge-" go through the merge
        // checks, the others through the parser.
        if (name.starts_with("merge-")) {
            auto failure = fuzz::mergeFailure(data);
            // The message is dereferenced just when the check fails, which is when there is one.
            EXPECT_FALSE(failure) << name << ": " << *failure;
        } else {
            XMPParser parser;
            auto first = parser.parse(bytes);
            // Whether the bytes parse is left open, since saved inputs may be malformed. What is
            // required is that the same parser object gives the same verdict twice, so state left
            // from the first run must not influence the second.
            EXPECT_EQ(parser.parse(bytes).has_value(), first.has_value()) << name;
        }
        ++replayed;
    }
    // Without this, an empty folder would let the test pass with nothing replayed.
    EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace quillmarsh
