#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/MGToolboxPalette.hpp"
#include "app/palettes/tests/PaletteTestSupport.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

struct Toolbox : ::testing::Test {
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("toolbox") /
                                    "defaults.json"};
    testing::FakePanel* panel = nullptr;
    MGToolboxPalette toolbox;
    void SetUp() override {
        MGPaletteController::setDefaults(&defaults);
        MGPaletteController::setEnvironment(
            {[this](const MGPaletteEnvironment::PanelRequest& r) {
                 auto made = std::make_unique<testing::FakePanel>(
                     PaletteRect{0, 0, r.contentWidth, r.fallbackHeight});
                 panel = made.get();
                 return made;
             },
             [] {
                 return PaletteScreens{{{0, 25, 1920, 1055}}};
             },
             nullptr});
    }
    void TearDown() override {
        MGPaletteController::setEnvironment({});
        MGPaletteController::setDefaults(nullptr);
    }
};

TEST_F(Toolbox, TheToolTableAndFirstPlacement) {
    EXPECT_EQ(toolboxTools[1].toolTip(), "Crop (C)");
    EXPECT_EQ(toolboxTools[1].accessibilityIdentifier(), "mg.tool.crop");
    EXPECT_EQ(toolboxHeight(toolboxTools.size()), 180);
    toolbox.show(PaletteRect{100, 100, 1000, 700});
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->rect, (PaletteRect{112, 112, 56, 180}));
    EXPECT_TRUE(panel->visible);
}

TEST_F(Toolbox, ToolsFollowTheOwnerAndClosingStoresTheChoice) {
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    std::string firstTool = "crop";
    std::vector<std::string> picked;
    toolbox.setOwner(
        first, [&] { return firstTool; },
        [&](const std::string& id) {
            picked.push_back(id);
            firstTool = id;
        });
    toolbox.refreshToolStates();
    EXPECT_EQ(toolbox.selectedTools(), (std::vector<bool>{false, true, false}));
    toolbox.toolClicked(1);
    toolbox.toolClicked(2);
    toolbox.toolClicked(9);
    EXPECT_EQ(picked, (std::vector<std::string>{"crop", "straighten"}));
    EXPECT_EQ(toolbox.selectedTools(), (std::vector<bool>{false, false, true}));
    toolbox.setOwner(
        second, [] { return std::string("pan"); }, nullptr);
    toolbox.refreshToolStates();
    EXPECT_EQ(toolbox.selectedTools(), (std::vector<bool>{false, false, false}));

    toolbox.show(std::nullopt);
    toolbox.detach(first.get());
    EXPECT_TRUE(panel->visible);
    toolbox.closeClicked();
    EXPECT_FALSE(panel->visible);
    EXPECT_EQ(defaults.object(std::string(toolboxVisibleKey)), platform::Value(false));
    toolbox.show(std::nullopt);
    EXPECT_FALSE(panel->visible);
    toolbox.detach(second.get());
    EXPECT_FALSE(toolbox.isOwnedBy(second.get()));
}

TEST_F(Toolbox, NoPanelWhileTheChoiceIsOff) {
    defaults.set(std::string(toolboxVisibleKey), platform::Value(false));
    toolbox.show(std::nullopt);
    EXPECT_FALSE(panel);
    defaults.set(std::string(toolboxVisibleKey), platform::Value(std::string("no")));
    toolbox.show(std::nullopt);
    EXPECT_TRUE(panel);
}

}  // namespace
}  // namespace quillmarsh
