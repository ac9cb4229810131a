/*
 * Checks how face rectangles are merged into the text of an XMP packet in two schemas, MWG and
 * Microsoft, and how they are read back. Most tests build a small packet from strings, merge faces
 * into it and compare the exact text, or read the regions again through the shape functions. The
 * merges return an optional: an empty one means the packet was refused, while a success with an
 * empty added list means there was nothing to write. The golden test runs both schemas on a
 * sidecar from disk and then again on its own output, which must stay the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPParser.hpp"

namespace quillmarsh {
namespace {

namespace M = XMPSidecarMerge;

// Built from the QM_SOURCE_DIR macro, so the golden files are found, and rewritten on request, in
// the source tree whatever the working directory is.
const std::filesystem::path goldenFolder =
    std::filesystem::path(QM_SOURCE_DIR) / "app/xmp/tests/golden";

// Binary mode keeps line endings as stored, since callers compare byte for byte. A file that can't
// be opened records a failure without ending the test, and the text comes back empty.
std::string readGolden(const std::string& name) {
    std::ifstream in(goldenFolder / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool parses(const std::string& text) {
    return XMPParser().parse(text).has_value();
}

// Both schemas in turn, as the people export runs them.
std::optional<M::ListMerge> mergeBoth(const std::vector<XMPFaceRegion>& faces,
                                      const std::string& text, std::int64_t width = 4000,
                                      std::int64_t height = 3000) {
    // The MWG merge runs first and the Microsoft merge works on its text, so the final text holds
    // both changes. If either refuses, the whole result is empty and no half-merged text gets out.
    auto mwg = M::mergeMWGRegions(faces, width, height, text);
    if (!mwg) return std::nullopt;
    auto microsoft = M::mergeMicrosoftRegions(faces, mwg->text);
    if (!microsoft) return std::nullopt;
    // A name that both schemas add is listed once, at its MWG place; names that only the Microsoft
    // merge adds follow after. The test's expected order depends on this.
    for (const auto& name : microsoft->added) {
        if (std::ranges::find(mwg->added, name) == mwg->added.end()) mwg->added.push_back(name);
    }
    return M::ListMerge{microsoft->text, mwg->added};
}

// A packet whose one description, indented by six spaces, holds `content`.
std::string packet(const std::string& content, const std::string& declarations = "") {
    // The declarations are pasted straight after the rdf:about attribute, so a non-empty value
    // must start with a space. The content follows the opening tag directly, so any line break
    // around it has to come from the caller.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "      <rdf:Description rdf:about=\"\"" +
           declarations + ">" + content +
           "</rdf:Description>\n"
           "   </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

// Starts with a space, as packet needs. The real namespace URIs are used here, while some tests
// below bind the prefixes to short dummy values.
const std::string mwgDeclarations = " xmlns:mwg-rs=\"" + std::string(XMPNamespace::mwgRegions) +
                                    "\" xmlns:stArea=\"" + std::string(XMPNamespace::stArea) +
                                    "\" xmlns:stDim=\"" + std::string(XMPNamespace::stDimensions) +
                                    "\"";

// With no items this yields a bag with nothing between its tags, which the MWG merge accepts. The
// dimensions element goes in front of the list, inside Regions.
std::string mwgRegions(const std::string& items, const std::string& dimensions = "") {
    return "\n<mwg-rs:Regions rdf:parseType=\"Resource\">" + dimensions +
           "<mwg-rs:RegionList><rdf:Bag>" + items +
           "</rdf:Bag></mwg-rs:RegionList></mwg-rs:Regions>\n";
}

// The numbers are left, top, width and height as fractions of the image. The centre is therefore
// at 0.4 + 0.2 / 2 = 0.5 and 0.25 + 0.3 / 2 = 0.4, the values the MWG area has to show.
const XMPFaceRegion anna{"Anna", 0.4, 0.25, 0.2, 0.3};
const std::vector<XMPFaceRegion> justAnna{anna};

TEST(XMPFaceRegionGolden, AddsOnlyTheFacesNotThereAndSecondRunChangesNothing) {
    const std::string input = readGolden("faces-existing.xmp");
    ASSERT_TRUE(parses(input));
    // No addition is expected for the first face: her lower-case name and slightly moved rectangle
    // must still match a face that the file already holds in both schemas.
    std::vector<XMPFaceRegion> faces{{"anna", 0.41, 0.26, 0.2, 0.3},
                                     {"Bert", 0.15, 0.25, 0.1, 0.1},
                                     {"Dora", 0.75, 0.4, 0.1, 0.2},
                                     {"Carla", 0.6, 0.05, 0.1, 0.15}};
    auto merged = mergeBoth(faces, input);
    ASSERT_TRUE(merged);
    // Bert's MWG item keeps its name on an inner description, which is read: he
    // is added only to the Microsoft regions, where he is missing.
    EXPECT_EQ(merged->added, (std::vector<std::string>{"Carla", "Bert", "Dora"}));
    const char* expectedFile = "faces-existing.merged.xmp";
    // With QM_UPDATE_GOLDEN set to 1 the merged text replaces the expected file and is not
    // compared, so such a run can't fail on the text. The parse check and the second merge below
    // still apply.
    if (const char* flag = std::getenv("QM_UPDATE_GOLDEN"); flag && std::string(flag) == "1")
        std::ofstream(goldenFolder / expectedFile, std::ios::binary) << merged->text;
    else
        EXPECT_EQ(merged->text, readGolden(expectedFile));
    EXPECT_TRUE(parses(merged->text)) << merged->text;

    // Merging into the merged text must find all the faces in both schemas. Otherwise each export
    // would append the same people again.
    auto again = mergeBoth(faces, merged->text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, merged->text);
    EXPECT_TRUE(again->added.empty());
}

TEST(XMPFaceRegionGolden, ASidecarWithoutRegionsGetsBothElementsFirst) {
    // The description declares xmp alone, so the merge has to supply the region prefixes as well
    // as the elements.
    std::string text = packet("\n         <xmp:Rating>3</xmp:Rating>\n      ",
                              " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"");
    auto merged = mergeBoth({anna}, text);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->added, std::vector<std::string>{"Anna"});
    // The Microsoft element stands above the MWG one because its merge runs second and a new
    // element becomes the first child. The declarations are appended instead, so there MWG comes
    // first. The same face is written as corner 0.4, 0.25 in one schema and as centre 0.5, 0.4 in
    // the other, with six decimals in both.
    std::string expected =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "      <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"" +
        mwgDeclarations +
        " xmlns:MP=\"http://ns.microsoft.com/photo/1.2/\""
        " xmlns:MPRI=\"http://ns.microsoft.com/photo/1.2/t/RegionInfo#\""
        " xmlns:MPReg=\"http://ns.microsoft.com/photo/1.2/t/Region#\">\n"
        "         <MP:RegionInfo rdf:parseType=\"Resource\">\n"
        "            <MPRI:Regions>\n"
        "               <rdf:Bag>\n"
        "                  <rdf:li rdf:parseType=\"Resource\">\n"
        "                     <MPReg:Rectangle>0.400000, 0.250000, 0.200000, "
        "0.300000</MPReg:Rectangle>\n"
        "                     <MPReg:PersonDisplayName>Anna</MPReg:PersonDisplayName>\n"
        "                  </rdf:li>\n"
        "               </rdf:Bag>\n"
        "            </MPRI:Regions>\n"
        "         </MP:RegionInfo>\n"
        "         <mwg-rs:Regions rdf:parseType=\"Resource\">\n"
        "            <mwg-rs:AppliedToDimensions stDim:w=\"4000\" stDim:h=\"3000\" "
        "stDim:unit=\"pixel\"/>\n"
        "            <mwg-rs:RegionList>\n"
        "               <rdf:Bag>\n"
        "                  <rdf:li rdf:parseType=\"Resource\">\n"
        "                     <mwg-rs:Name>Anna</mwg-rs:Name>\n"
        "                     <mwg-rs:Type>Face</mwg-rs:Type>\n"
        "                     <mwg-rs:Area stArea:x=\"0.500000\" stArea:y=\"0.400000\" "
        "stArea:w=\"0.200000\" stArea:h=\"0.300000\" stArea:unit=\"normalized\"/>\n"
        "                  </rdf:li>\n"
        "               </rdf:Bag>\n"
        "            </mwg-rs:RegionList>\n"
        "         </mwg-rs:Regions>\n"
        "         <xmp:Rating>3</xmp:Rating>\n"
        "      </rdf:Description>\n"
        "   </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    EXPECT_EQ(merged->text, expected);
    // Reading the rating through the full parser shows that the result is well formed and that the
    // property already there survived the insertions.
    auto metadata = XMPParser().parse(merged->text);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->basic->rating, 3);
}

TEST(XMPFaceRegion, SameFaceNeedsTheSameNameAndHalfTheArea) {
    // Case is ignored in names. Shifted by 0.02 both ways, the overlap is 0.18 * 0.28 = 0.0504 and
    // the union 0.12 - 0.0504 = 0.0696, a ratio of about 0.72 and so above one half.
    EXPECT_TRUE(anna.isSameFace({"anna", 0.42, 0.27, 0.2, 0.3}));
    EXPECT_FALSE(anna.isSameFace({"Bert", 0.4, 0.25, 0.2, 0.3}));
    EXPECT_FALSE(anna.isSameFace({"Anna", 0.5, 0.25, 0.2, 0.3}));  // a third overlaps
    EXPECT_DOUBLE_EQ(anna.intersectionOverUnion(anna), 1.0);
    // Shifted by half its width, the overlap is 0.1 * 0.3 = 0.03 and the union 0.06 + 0.06 - 0.03
    // = 0.09.
    EXPECT_NEAR(anna.intersectionOverUnion({"Anna", 0.5, 0.25, 0.2, 0.3}), 1.0 / 3.0, 1e-12);
    // The first face ends at x = 0.6, so one starting at 0.7 doesn't touch it. The result must be
    // exactly 0, not a negative product of gaps.
    EXPECT_EQ(anna.intersectionOverUnion({"Anna", 0.7, 0.25, 0.2, 0.3}), 0.0);
    // Two default regions must give 0; dividing by an empty union would give NaN, which compares
    // equal to nothing.
    EXPECT_EQ(XMPFaceRegion{}.intersectionOverUnion(XMPFaceRegion{}), 0.0);
}

TEST(XMPFaceRegion, CleaningClampsTrimsAndDropsDuplicates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first Anna has her corner clamped to 0.9, 0 and her width cut at the right edge, while
    // the height stays 0.2 although the box began above the image. Bert starts past the right
    // edge, the blank name and the zero width leave nothing to write, and NaN is no position. ANNA
    // repeats the cleaned first face, whereas the last Anna lies elsewhere and is kept.
    auto cleaned = M::normalizedRegions(std::vector<XMPFaceRegion>{{" Anna\n", 0.9, -0.5, 0.3, 0.2},
                                                                   {"Bert", 1.2, 0.1, 0.1, 0.1},
                                                                   {"  ", 0.1, 0.1, 0.1, 0.1},
                                                                   {"Carla", 0.1, 0.1, 0.0, 0.1},
                                                                   {"Dora", nan, 0.1, 0.1, 0.1},
                                                                   {"ANNA", 0.9, 0.0, 0.1, 0.2},
                                                                   {"Anna", 0.1, 0.1, 0.1, 0.1}});
    // The width is written as 1 - 0.9 because regions are compared exactly here, and in doubles
    // that difference is not the same number as 0.1.
    EXPECT_EQ(cleaned, (std::vector<XMPFaceRegion>{{"Anna", 0.9, 0.0, 1 - 0.9, 0.2},
                                                   {"Anna", 0.1, 0.1, 0.1, 0.1}}));
}

TEST(XMPFaceRegion, ReadsAttributeElementAndInnerDescriptionItems) {
    // Four ways to write an item: all on the li as attributes, child elements that override the
    // li's attributes, an inner rdf:Description, and a flat one whose zero width makes it no
    // region. With Dora's bad height, two of the four are readable.
    std::string text = packet(
        mwgRegions("<rdf:li mwg-rs:Name=\"A &amp; B\" stArea:x=\"0.5\" stArea:y=\"0.4\" "
                   "stArea:w=\"0.2\" stArea:h=\"0.3\"/>"
                   "<rdf:li rdf:parseType=\"Resource\" mwg-rs:Name=\"old\" stArea:w=\"9\">"
                   "<mwg-rs:Name> Dora </mwg-rs:Name><mwg-rs:Area stArea:x=\"0.8\" "
                   "stArea:y=\"0.5\" stArea:w=\"0.1\" stArea:h=\"x\"/></rdf:li>"
                   "<rdf:li><rdf:Description mwg-rs:Name=\"Bert\"><mwg-rs:Area stArea:x=\"0.2\" "
                   "stArea:y=\"0.3\" stArea:w=\"0.1\" stArea:h=\"0.1\"/></rdf:Description></rdf:li>"
                   "<rdf:li mwg-rs:Name=\"flat\" stArea:x=\"0.5\" stArea:y=\"0.5\" "
                   "stArea:w=\"0\" stArea:h=\"0.1\"/>"),
        mwgDeclarations);
    auto shape = M::mwgRegionShape(text);
    ASSERT_TRUE(shape && shape->container && shape->bag);
    // The packet was built without a dimensions element, and the shape reports that as absent, not
    // as a failure.
    EXPECT_FALSE(shape->appliedTo);
    ASSERT_EQ(shape->regions.size(), 2u);
    EXPECT_EQ(shape->regions[0].name, "A & B");
    // MWG stores the centre, and reading turns it into a corner: 0.5 - 0.2 / 2 = 0.4, and 0.4 -
    // 0.3 / 2 = 0.25 for y.
    EXPECT_NEAR(shape->regions[0].x, 0.4, 1e-12);
    EXPECT_NEAR(shape->regions[0].y, 0.25, 1e-12);
    EXPECT_EQ(shape->regions[1].name, "Bert");
    EXPECT_NEAR(shape->regions[1].x, 0.15, 1e-12);

    // Dora's height does not parse on the area, and the item's own stArea:w is
    // replaced by the area's: still no height, so she is passed over.
    std::string withHeight = text;
    // The attribute with its quotes is 12 characters long, so exactly the unreadable height is
    // replaced and the rest of the packet stays as it was.
    withHeight.replace(withHeight.find("stArea:h=\"x\""), 12, "stArea:h=\"0.2\"");
    auto dora = M::mwgRegionShape(withHeight);
    ASSERT_TRUE(dora);
    ASSERT_EQ(dora->regions.size(), 3u);
    // The child element's name, trimmed, wins over the attribute that says old. Dora takes the
    // second place because regions keep the order of the items.
    EXPECT_EQ(dora->regions[1].name, "Dora");
    EXPECT_NEAR(dora->regions[1].x, 0.75, 1e-12);
    EXPECT_NEAR(dora->regions[1].y, 0.4, 1e-12);
    EXPECT_EQ(dora->regions[1].height, 0.2);
}

TEST(XMPFaceRegion, AppliedDimensionsMustMatchThePixelSize) {
    auto withSize = [](const std::string& w, const std::string& h) {
        // The bag is empty on purpose, so the dimensions alone decide whether the merge goes
        // through.
        return packet(mwgRegions("", "<mwg-rs:AppliedToDimensions stDim:w=\"" + w +
                                         "\" stDim:h=\"" + h + "\" stDim:unit=\"pixel\"/>"),
                      mwgDeclarations);
    };
    // The two strings are the size as written in the sidecar; the integers are the pixel size
    // passed to the merge.
    struct Case {
        std::string w, h;
        std::int64_t width, height;
        bool merges;
    };
    // Swapped sides are refused, since fractions measured on a turned image would point elsewhere.
    // Fractional text still matches: 4000.4 rounds to 4000 and 2999.5 to 3000. Exponents are read
    // as numbers, so 3e3 is 3000, and 1e300, far beyond a 64-bit integer, must count as a
    // mismatch.
    for (const Case& c : std::vector<Case>{{"4000", "3000", 4000, 3000, true},
                                           {"4000", "3000", 3000, 4000, false},
                                           {"4000.4", "2999.5", 4000, 3000, true},
                                           {"4000", "-3", 1, 1, true},  // not a size: ignored
                                           {"4000", "3e3", 4000, 3000, true},
                                           {"1e300", "3000", 4000, 3000, false}}) {
        auto merged = M::mergeMWGRegions(justAnna, c.width, c.height, withSize(c.w, c.h));
        EXPECT_EQ(merged.has_value(), c.merges) << c.w << " x " << c.h;
    }
    // A pixel size with a zero side is refused even though this packet has no stored size to
    // disagree with.
    EXPECT_FALSE(M::mergeMWGRegions(justAnna, 0, 3000, packet("")));
}

TEST(XMPFaceRegion, StructuresTheMergeCannotAddToGiveNoResult) {
    // Here both region properties are attributes of the description, so there is no element to put
    // a list into.
    const std::string attributeForm =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:mwg-rs=\"m\" mwg-rs:Regions=\"\" xmlns:MP=\"p\" MP:RegionInfo=\"\"/></rdf:RDF>"
        "</x:xmpmeta>";
    EXPECT_FALSE(M::mergeMWGRegions(justAnna, 10, 10, attributeForm));
    EXPECT_FALSE(M::mergeMicrosoftRegions(justAnna, attributeForm));
    EXPECT_FALSE(M::mergeMWGRegions(justAnna, 10, 10, "<x>no description</x>"));
    // In each of these a level between Regions and an open bag is absent or self-closed. The merge
    // refuses them; it neither builds the missing level nor writes a second Regions element beside
    // the first.
    for (const std::string& content :
         {std::string("<mwg-rs:Regions/>"), std::string("<mwg-rs:Regions></mwg-rs:Regions>"),
          std::string("<mwg-rs:Regions><rdf:Bag></rdf:Bag></mwg-rs:Regions>"),
          std::string("<mwg-rs:Regions><mwg-rs:RegionList/></mwg-rs:Regions>"),
          std::string("<mwg-rs:Regions><mwg-rs:RegionList><rdf:Bag/></mwg-rs:RegionList>"
                      "</mwg-rs:Regions>")}) {
        EXPECT_FALSE(M::mergeMWGRegions(justAnna, 10, 10, packet(content, mwgDeclarations)))
            << content;
    }
    // In the Microsoft schema a bag with nothing between its tags is no bag to
    // add to (an empty MWG bag is: AppliedDimensionsMustMatchThePixelSize).
    for (const char* content :
         {"<MP:RegionInfo><MPRI:Regions/></MP:RegionInfo>",
          "<MP:RegionInfo><MPRI:Regions><rdf:Bag></rdf:Bag></MPRI:Regions></MP:RegionInfo>"}) {
        const std::string text = packet(content, " xmlns:MP=\"p\" xmlns:MPRI=\"r\"");
        EXPECT_FALSE(M::mergeMicrosoftRegions(justAnna, text)) << content;
        // The reader draws the same line as the merge: without a usable bag there is no shape at
        // all, which differs from a shape with no regions.
        EXPECT_FALSE(M::microsoftRegionShape(text)) << content;
    }
    // Nothing to write is a success, also where a merge would fail.
    auto nothing = M::mergeMWGRegions(std::vector<XMPFaceRegion>{{" ", 0.1, 0.1, 0.1, 0.1}}, 10, 10,
                                      packet("<mwg-rs:Regions/>", mwgDeclarations));
    // The blank name is removed by the cleaning, so no face is left to write. The same self-closed
    // Regions element was refused above when Anna had to go in.
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->added.empty());
}

TEST(XMPFaceRegion, MicrosoftRectanglesAreCornerForm) {
    // The name is given twice, as attribute x and as element Anna; the element must win.
    auto shape = [](const std::string& rectangle) {
        return M::microsoftRegionShape(packet(
            "<MP:RegionInfo><MPRI:Regions><rdf:Bag><rdf:li "
            "MPReg:PersonDisplayName=\"x\"><MPReg:PersonDisplayName>Anna</"
            "MPReg:PersonDisplayName><MPReg:Rectangle>" +
                rectangle + "</MPReg:Rectangle></rdf:li></rdf:Bag></MPRI:Regions></MP:RegionInfo>",
            " xmlns:MP=\"p\" xmlns:MPRI=\"r\" xmlns:MPReg=\"g\""));
    };
    // Empty and unreadable pieces between the commas are skipped, and what remains must be four
    // numbers: left, top, width and height, taken without the centre shift of MWG.
    for (const char* text : {"0.1, 0.2, 0.3, 0.4", "0.1,,0.2, 0.3,0.4", " 0.1,0.2,x,0.3,0.4 "}) {
        auto read = shape(text);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->regions.size(), 1u) << text;
        EXPECT_EQ(read->regions[0], (XMPFaceRegion{"Anna", 0.1, 0.2, 0.3, 0.4})) << text;
    }
    // Three numbers, a zero width and five numbers each make the item unusable. The item is passed
    // over, yet the shape itself is still returned, so a merge can go on.
    for (const char* text : {"0.1, 0.2, 0.3", "0.1, 0.2, 0, 0.4", "1,2,3,4,5"}) {
        auto read = shape(text);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->regions.empty()) << text;
    }
}

TEST(XMPFaceRegion, NewItemsLineUpWithTheBag) {
    // Last item's indentation, and bag plus three spaces in a bag of blanks.
    std::string lined = packet(
        "\n<mwg-rs:Regions><mwg-rs:RegionList>\n  <rdf:Bag>\n\t <rdf:li mwg-rs:Name=\"Z\" "
        "stArea:x=\"0.1\" stArea:y=\"0.1\" stArea:w=\"0.1\" stArea:h=\"0.1\"/>\n  </rdf:Bag>"
        "</mwg-rs:RegionList></mwg-rs:Regions>",
        mwgDeclarations);
    auto merged = M::mergeMWGRegions(justAnna, 4000, 3000, lined);
    ASSERT_TRUE(merged);
    // The new item copies the last item's line break, tab and space as they are, and its children
    // get three more spaces.
    EXPECT_NE(merged->text.find("stArea:h=\"0.1\"/>\n\t <rdf:li rdf:parseType=\"Resource\">\n\t "
                                "   <mwg-rs:Name>Anna</mwg-rs:Name>"),
              std::string::npos)
        << merged->text;

    std::string blank = packet(
        "\n<MP:RegionInfo><MPRI:Regions>\n    <rdf:Bag>\n    "
        "</rdf:Bag></MPRI:Regions></MP:RegionInfo>",
        " xmlns:MP=\"p\" xmlns:MPRI=\"r\" xmlns:MPReg=\"g\"");
    // A bag that holds only blanks can be added to, unlike one with nothing between its tags. The
    // name also has characters that must be escaped in element text.
    auto microsoft = M::mergeMicrosoftRegions(
        std::vector<XMPFaceRegion>{{"Ana & Bo <3", 0.1, 0.2, 0.3, 0.4}}, blank);
    ASSERT_TRUE(microsoft);
    // The bag is indented by 4, so the item gets 7 spaces and its children 10. The blanks that
    // were in the bag stay, which leaves the line of spaces before the item.
    EXPECT_NE(
        microsoft->text.find("<rdf:Bag>\n    \n       <rdf:li rdf:parseType=\"Resource\">\n      "
                             "    <MPReg:Rectangle>0.100000, 0.200000, 0.300000, "
                             "0.400000</MPReg:Rectangle>\n          "
                             "<MPReg:PersonDisplayName>Ana &amp; Bo "
                             "&lt;3</MPReg:PersonDisplayName>\n       </rdf:li></rdf:Bag>"),
        std::string::npos)
        << microsoft->text;
}

TEST(XMPFaceRegion, ItemsGoIntoTheBagNotIntoANestedList) {
    // An item holding a list of its own: the new face follows the outer item.
    std::string text = packet(
        mwgRegions("<rdf:li rdf:parseType=\"Resource\"><mwg-rs:Name>Z</mwg-rs:Name><mwg-rs:Area "
                   "stArea:x=\"0.1\" stArea:y=\"0.1\" stArea:w=\"0.1\" stArea:h=\"0.1\"/>"
                   "<mwg-rs:Extensions><rdf:Bag><rdf:li>e</rdf:li></rdf:Bag></mwg-rs:Extensions>"
                   "</rdf:li>"),
        mwgDeclarations);
    auto merged = M::mergeMWGRegions(justAnna, 10, 10, text);
    ASSERT_TRUE(merged);
    // The first closing bag tag in the text belongs to the inner list. Inserting there would put
    // Anna inside Z's extensions, so the match has to be by nesting.
    EXPECT_NE(merged->text.find("</mwg-rs:Extensions></rdf:li><rdf:li rdf:parseType"),
              std::string::npos)
        << merged->text;
    auto shape = M::mwgRegionShape(merged->text);
    ASSERT_TRUE(shape);
    // Z and Anna; the li of the inner list is not counted as a region.
    EXPECT_EQ(shape->regions.size(), 2u);
}

TEST(XMPFaceRegion, DeclaresPrefixesBoundOnlyOnAnotherDescription) {
    std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\"/>"
        "<rdf:Description rdf:about=\"\"" +
        mwgDeclarations +
        " xmlns:MP=\"http://ns.microsoft.com/photo/1.2/\"/></rdf:RDF></x:xmpmeta>";
    // A namespace declaration holds only within its own element, so those on the second
    // description don't serve elements written into the first. Searching the whole text for a
    // declaration would leave the new prefixes unbound, and the result would not parse.
    auto merged = mergeBoth({anna}, text);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(parses(merged->text)) << merged->text;
    auto shape = M::mwgRegionShape(merged->text);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->regions.size(), 1u);
}

TEST(XMPFaceRegion, RegionsInAnotherDescriptionGrowWhereTheyAre) {
    std::string text =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\"/>"
        "<rdf:Description rdf:about=\"\"" +
        mwgDeclarations + ">" +
        mwgRegions(
            "<rdf:li mwg-rs:Name=\"Z\" stArea:x=\"0.1\" stArea:y=\"0.1\" stArea:w=\"0.1\" "
            "stArea:h=\"0.1\"/>") +
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // The existing list sits in the second description, and the new face must join it there.
    // Starting a list in the first description would give the packet two Regions properties.
    auto merged = M::mergeMWGRegions(justAnna, 10, 10, text);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(parses(merged->text)) << merged->text;
    // The first description is still self-closed and at its old offset, so nothing was put into it
    // or in front of it.
    EXPECT_EQ(merged->text.find("<rdf:Description rdf:about=\"\"/>"),
              text.find("<rdf:Description"));
    EXPECT_EQ(M::mwgRegionShape(merged->text)->regions.size(), 2u);
}

TEST(XMPFaceRegion, TagAttributesReadWhatTheyCan) {
    std::string tag = "<a b=\"1 &amp; 2\" c='x' b=\" 3 \" d e=\"never\">";
    auto attributes = M::tagAttributes(0, tag.size(), tag);
    // The later b replaces the earlier one and is trimmed, and single quotes work like double
    // ones. Reading ends at d, which has no value, so e is not reported.
    EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"b", "3"}, {"c", "x"}}));
    // The given end cuts the value after the digits 12. The attribute is left out, not returned
    // shortened, even though the string itself goes on to the closing quote.
    EXPECT_TRUE(M::tagAttributes(0, 8, "<a b=\"12345\">").empty());  // the value runs past the end
}

}  // namespace
}  // namespace quillmarsh
