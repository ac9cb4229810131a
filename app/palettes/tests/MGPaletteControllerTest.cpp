#include <gtest/gtest.h>

#include <memory>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/tests/PaletteTestSupport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::FakeOwner;
using testing::FakePanel;

struct Palettes : ::testing::Test {
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("palettes") /
                                    "defaults.json"};
    std::shared_ptr<PNWEColorWheelsVM> vm = std::make_shared<PNWEColorWheelsVM>();
    FakePanel* panel = nullptr;
    int panelsMade = 0;
    std::shared_ptr<MGPaletteController> palette;

    void SetUp() override {
        MGPaletteController::setDefaults(&defaults);
        MGPaletteController::setEnvironment(
            {[this](const MGPaletteEnvironment::PanelRequest& request) {
                 ++panelsMade;
                 auto made = std::make_unique<FakePanel>(
                     PaletteRect{0, 0, request.contentWidth, request.fallbackHeight + 35});
                 panel = made.get();
                 return made;
             },
             [] {
                 return PaletteScreens{{{0, 25, 1920, 1055}}};
             },
             nullptr});
        palette = makePalette();
    }
    std::shared_ptr<MGPaletteController> makePalette() {
        return std::make_shared<MGPaletteController>(
            MGColorWheelsPalette::shared().config(),
            MGPaletteModel{[this](auto b, auto l, auto c) { vm->bind(b, l, c); },
                           [this] { vm->finishGesture(); },
                           [this](std::span<const float> v) { vm->load(v); },
                           [this] { return vm->valueArrays(); }});
    }
    void TearDown() override {
        MGPaletteController::setEnvironment({});
        MGPaletteController::setDefaults(nullptr);
    }
    void drag(double x) {
        vm->setWheel(0, {x, 0, 0, 0, 1});
        vm->emitLiveChange();
    }
};

TEST_F(Palettes, AnOpenEditGoesToTheOwnerItBeganWith) {
    auto first = std::make_shared<FakeOwner>();
    auto second = std::make_shared<FakeOwner>();
    second->current = std::vector<float>(19, 0.0f);
    second->current[1] = 0.4f;
    palette->take(first);
    palette->showForOwner(true);
    drag(0.3);
    drag(0.5);
    // The second window becomes key while the drag is still open.
    palette->hide(*first);
    palette->take(second);
    palette->showForOwner(false);
    EXPECT_EQ(first->begins, 1);
    ASSERT_EQ(first->writes.size(), 3u);
    EXPECT_TRUE(first->writes.back().committed);
    EXPECT_FLOAT_EQ(first->writes.back().values[0], 0.5f);
    EXPECT_TRUE(second->writes.empty());
    EXPECT_FLOAT_EQ(vm->wheels()[1].x, 0.4f);
    time.advanceAndRun(1);
    EXPECT_TRUE(second->writes.empty());
    EXPECT_EQ(first->commits(), 1);

    // The edit that follows belongs to the second window.
    drag(0.1);
    time.advanceAndRun(0.3);
    EXPECT_EQ(second->begins, 1);
    EXPECT_EQ(second->commits(), 1);
    // A reload while owned; an owner's reload echo during a gesture is ignored.
    second->current[1] = -0.2f;
    palette->refresh(*first);
    EXPECT_FLOAT_EQ(vm->wheels()[1].x, 0.4f);
    palette->refresh(*second);
    EXPECT_FLOAT_EQ(vm->wheels()[1].x, -0.2f);
}

TEST_F(Palettes, ClosingTheOwnerOrThePaletteHidesAndForgetsTheWish) {
    auto owner = std::make_shared<FakeOwner>();
    auto other = std::make_shared<FakeOwner>();
    palette->take(owner);
    palette->showForOwner(false);
    EXPECT_EQ(panelsMade, 0);
    palette->showForOwner(true);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->visible);
    // First placement: centred at the bottom of the owner, 12 points up.
    EXPECT_EQ(panel->rect.x, 600 - 356);
    EXPECT_EQ(panel->rect.y, 800 - 275 - 12);

    palette->detach(*other);
    EXPECT_TRUE(palette->isOwnedBy(*owner));
    drag(0.2);
    palette->closeRequested();
    EXPECT_EQ(owner->commits(), 1);
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(palette->wantsVisible());
    EXPECT_TRUE(palette->isOwnedBy(*owner));
    palette->take(other);
    palette->showForOwner(false);
    EXPECT_FALSE(panel->visible);

    palette->showForOwner(true);
    EXPECT_EQ(panelsMade, 1);
    drag(0.6);
    palette->detach(*other);
    EXPECT_EQ(other->commits(), 1);
    EXPECT_FALSE(palette->wantsVisible());
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(vm->isPhoto());
    EXPECT_EQ(vm->statusNote(), "No image");
    palette->detach(*other);
}

TEST_F(Palettes, AGoneOwnerMatchesNothingAndASavedFrameIsKeptButPulledOnScreen) {
    defaults.set("NSWindow Frame MGPalette.ColorGrading", platform::Value(std::string("x")));
    {
        auto owner = std::make_shared<FakeOwner>();
        palette->take(owner);
        palette->showForOwner(true);
    }
    ASSERT_TRUE(panel);
    // Not placed beside the owner; the unplaced frame is already on screen
    // except for its top edge.
    EXPECT_EQ(panel->rect.x, 0);
    EXPECT_EQ(panel->rect.y, 25);
    drag(0.3);
    time.advanceAndRun(1);
    EXPECT_FALSE(vm->gestureOpen());
}

// First placement goes to the owner's screen, else the main window's, else
// the main screen.
TEST_F(Palettes, FirstPlacementOnTheOwnersOrTheMainWindowsScreen) {
    const PaletteRect second{1920, 0, 1280, 1024};
    struct Case {
        std::optional<PaletteRect> owner, mainWindow;
        PalettePoint expected;
    };
    const PaletteRect offScreen{5000, 100, 1000, 700};
    const PaletteRect onSecond{2000, 100, 1000, 700};
    // Centred at the bottom, 12 points up: 712 × 275.
    const PalettePoint onMain{960 - 356, 1080 - 275 - 12};
    const PalettePoint atSecond{1920 + 640 - 356, 1024 - 275 - 12};
    const Case cases[] = {
        {offScreen, onSecond, atSecond},
        {std::nullopt, onSecond, atSecond},
        {offScreen, offScreen, onMain},
        {offScreen, std::nullopt, onMain},
    };
    for (const auto& c : cases) {
        auto env = MGPaletteController::environment();
        env.screens = [second] { return PaletteScreens{{{0, 25, 1920, 1055}, second}}; };
        env.mainWindowFrame = [frame = c.mainWindow] { return frame; };
        MGPaletteController::setEnvironment(env);
        auto owner = std::make_shared<FakeOwner>();
        owner->frame = c.owner;
        auto fresh = makePalette();
        fresh->take(owner);
        fresh->showForOwner(true);
        ASSERT_TRUE(panel);
        EXPECT_EQ((PalettePoint{panel->rect.x, panel->rect.y}), c.expected)
            << panel->rect.x << "," << panel->rect.y;
        fresh->detach(*owner);
    }
}

// The Global wheel's disc shows no scope: nothing of the program sets one.
TEST_F(Palettes, NothingFeedsTheGlobalWheelsScope) {
    auto owner = std::make_shared<FakeOwner>();
    MGColorWheelsPalette::shared().take(owner);
    EXPECT_FALSE(PNWEColorWheelsVM::shared().wheelScope());
    MGColorWheelsPalette::shared().resetForTesting();
}

}  // namespace
}  // namespace quillmarsh
