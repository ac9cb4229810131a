#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palettes/OFXParamsPaletteLayout.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Path = std::vector<std::string>;

TEST(OFXParamsPaletteLayout, RowsAndSectionHeaders) {
    ofxhost::OFXParamDescriptor d;
    d.name = "gain";
    d.kind = ofxhost::parseOFXParamType("OfxParamTypeDouble");
    EXPECT_TRUE(ofxpalette::hasRow(d));
    d.secret = true;
    EXPECT_FALSE(ofxpalette::hasRow(d));
    d.secret = false;
    d.kind = ofxhost::parseOFXParamType("OfxParamTypeParametric");  // unknown here
    EXPECT_TRUE(ofxpalette::hasRow(d));
    d.kind = ofxhost::parseOFXParamType("OfxParamTypePage");
    EXPECT_FALSE(ofxpalette::hasRow(d));
    d.kind = ofxhost::parseOFXParamType("");
    EXPECT_FALSE(ofxpalette::hasRow(d));

    EXPECT_TRUE(ofxpalette::headersBetween({}, {}).empty());
    const auto deep = ofxpalette::headersBetween({}, {"A", "B", "C"});
    ASSERT_EQ(deep.size(), 3u);
    EXPECT_EQ(deep[2].level, 2);
    EXPECT_EQ(deep[2].path, (Path{"A", "B", "C"}));
    const auto sibling = ofxpalette::headersBetween({"A", "B", "C"}, {"A", "D"});
    ASSERT_EQ(sibling.size(), 1u);
    EXPECT_EQ(sibling[0].level, 1);
    EXPECT_EQ(sibling[0].path, (Path{"A", "D"}));
    EXPECT_TRUE(ofxpalette::headersBetween({"A", "B"}, {"A"}).empty());
    EXPECT_EQ(ofxpalette::collapsedKey("test.gain"), "MGOFXCollapsed.test.gain");
}

TEST(OFXParamsPaletteLayout, HeightAndReopeningPlace) {
    EXPECT_EQ(ofxpalette::preferredHeight(30, 20, 1000), 180);
    EXPECT_EQ(ofxpalette::preferredHeight(30, 300, 1000), 373);
    EXPECT_EQ(ofxpalette::preferredHeight(30, 3000, 1000), 700);
    EXPECT_EQ(ofxpalette::preferredHeight(30, 3000, std::nullopt), 630);

    const PaletteScreens screens{{{0, 0, 1000, 800}}};
    EXPECT_FALSE(ofxpalette::restoredOrigin(std::nullopt, 280, 400, screens));
    // A point on a screen that is gone: inside the main screen, 8 in.
    EXPECT_EQ(ofxpalette::restoredOrigin(PalettePoint{3000, 900}, 280, 400, screens),
              (PalettePoint{1000 - 8 - 280, 800 - 8 - 400}));
    EXPECT_EQ(ofxpalette::restoredOrigin(PalettePoint{100, 100}, 280, 400, screens),
              (PalettePoint{100, 100}));
    // Taller or wider than the area: its top and left edges.
    EXPECT_EQ(ofxpalette::restoredOrigin(PalettePoint{100, 100}, 2000, 900, screens),
              (PalettePoint{8, 8}));
}

TEST(OFXParamsPaletteLayout, StatusLineClearsItselfAfterSixSeconds) {
    platform::testing::TestTimeScope time;
    OFXPaletteStatusLine status;
    int changes = 0;
    auto subscription = status.observe([&] { ++changes; });
    status.show("Pressed");
    time.advanceAndRun(5);
    status.show("Again");
    time.advanceAndRun(5.5);
    EXPECT_EQ(status.text(), "Again");
    time.advanceAndRun(0.6);
    EXPECT_EQ(status.text(), "");
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace quillmarsh
