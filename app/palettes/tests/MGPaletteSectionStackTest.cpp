#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palettes/MGPaletteSectionStack.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using Path = MGPaletteSectionStack::Path;

struct Sections : ::testing::Test {
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("sections") /
                                    "defaults.json"};
    std::vector<bool> hidden(const MGPaletteSectionStack& stack) {
        std::vector<bool> out;
        for (const auto& e : stack.entries()) out.push_back(e.hidden);
        return out;
    }
};

TEST_F(Sections, CollapsingHidesNestedRowsAndIsKeptPerKey) {
    MGPaletteSectionStack stack(defaults, std::string("MGOFXCollapsed.test.gain"));
    const auto colour = stack.addSection(0, {"Colour"});        // 0
    stack.addRow({"Colour"});                                   // 1
    const auto deep = stack.addSection(1, {"Colour", "Deep"});  // 2
    stack.addRow({"Colour", "Deep"});                           // 3
    stack.addRow({});                                           // 4
    int changes = 0;
    stack.onSectionsChanged = [&] { ++changes; };
    stack.toggle(deep);
    EXPECT_EQ(hidden(stack), (std::vector<bool>{false, false, false, true, false}));
    stack.toggle(colour);
    EXPECT_EQ(hidden(stack), (std::vector<bool>{false, true, true, true, false}));
    // Expanding the outer section leaves the inner one collapsed.
    stack.toggle(colour);
    EXPECT_EQ(hidden(stack), (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(defaults.object("MGOFXCollapsed.test.gain"),
              platform::Value(platform::ValueArray{platform::Value("Colour\x1F"
                                                                   "Deep")}));

    // Another plug-in's key holds its own set; a relaunch restores this one.
    MGPaletteSectionStack other(defaults, std::string("MGOFXCollapsed.other"));
    other.addSection(1, {"Colour", "Deep"});
    EXPECT_TRUE(other.entries()[0].expanded);
    MGPaletteSectionStack again(defaults, std::string("MGOFXCollapsed.test.gain"));
    again.addSection(0, {"Colour"});
    again.addSection(1, {"Colour", "Deep"});
    again.addRow({"Colour", "Deep"});
    EXPECT_FALSE(again.entries()[1].expanded);
    EXPECT_TRUE(again.entries()[2].hidden);
    // A title holding U+001F gives the same key as the two-level path.
    EXPECT_EQ(MGPaletteSectionStack::sectionKey(Path{"Colour\x1F"
                                                     "Deep"}),
              MGPaletteSectionStack::sectionKey(Path{"Colour", "Deep"}));
}

TEST_F(Sections, ExpandOrCollapseAllAndBadStoredValues) {
    MGPaletteSectionStack stack(defaults, std::string("k"));
    stack.addSection(0, {"B"});
    stack.addSection(0, {"A"});
    stack.addRow({"A"});
    std::vector<std::size_t> snapped;
    stack.onHeaderSnapped = [&](std::size_t header, bool) { snapped.push_back(header); };
    stack.setAllExpanded(false);
    EXPECT_EQ(defaults.object("k"),
              platform::Value(platform::ValueArray{platform::Value("A"), platform::Value("B")}));
    EXPECT_EQ(snapped.size(), 2u);
    EXPECT_TRUE(stack.entries()[2].hidden);
    stack.setAllExpanded(true);
    EXPECT_FALSE(defaults.object("k"));
    EXPECT_FALSE(stack.entries()[2].hidden);

    for (const platform::Value& stored :
         {platform::Value("A"),
          platform::Value(platform::ValueArray{platform::Value("A"), platform::Value(3)})}) {
        defaults.set("k", stored);
        MGPaletteSectionStack read(defaults, std::string("k"));
        read.addSection(0, {"A"});
        EXPECT_TRUE(read.entries()[0].expanded);
    }
}

TEST(MGPaletteDisclosureTween, EasesOutAndReversesFromWhereItIs) {
    MGPaletteDisclosureTween tween;
    EXPECT_EQ(tween.angle(0), 90);
    tween.setExpanded(false, true, 10);
    EXPECT_EQ(tween.angle(10), 90);
    EXPECT_NEAR(tween.angle(10.06), 90 - 90 * 0.75, 1e-9);
    EXPECT_EQ(tween.angle(10.2), 0);
    EXPECT_FALSE(tween.isRunning(10.2));
    tween.setExpanded(true, true, 20);
    const double midway = tween.angle(20.03);
    tween.setExpanded(false, true, 20.03);
    EXPECT_NEAR(tween.angle(20.03), midway, 1e-9);
    EXPECT_TRUE(tween.isRunning(20.1));
    tween.setExpanded(true, false, 20.05);
    EXPECT_EQ(tween.angle(20.05), 90);
}

}  // namespace
}  // namespace quillmarsh
