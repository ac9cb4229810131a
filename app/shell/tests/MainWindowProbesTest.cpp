/*
 * Tests the functions that fit a window to its screen, take away and restore its close button, and
 * choose the window to reopen, without any window system. A fake window answers from plain fields
 * and records what is written to it. The tests can therefore check both the resulting state and
 * that no needless write happened.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/shell/MainWindowProbes.hpp"

namespace quillmarsh {
namespace {

// The defaults describe an ordinary window: visible, closable, able to be main, 800 by 600 and on
// no screen. A test sets only the fields that matter to it.
class FakeWindow : public ProbeWindow {
public:
    bool fullScreen = false;
    std::optional<ProbeRect> screen;
    std::optional<ProbeRect> mainScreen;
    ProbeRect currentFrame{10, 10, 800, 600};
    ProbeMargins margins;
    bool visible = true;
    bool closable = true;
    bool panel = false;
    bool canBeMain = true;
    bool minimized = false;
    std::vector<std::pair<ProbeRect, bool>> frameWrites;
    int closableWrites = 0;

    bool isFullScreen() const override { return fullScreen; }
    std::optional<ProbeRect> screenVisibleFrame() const override { return screen; }
    std::optional<ProbeRect> mainScreenVisibleFrame() const override { return mainScreen; }
    ProbeRect frame() const override { return currentFrame; }
    ProbeMargins frameMargins() const override { return margins; }
    // The new frame is stored as well as logged, so a later call on the same window sees the
    // result of the earlier one.
    void setFrame(const ProbeRect& frame, bool display) override {
        currentFrame = frame;
        frameWrites.emplace_back(frame, display);
    }
    bool isVisible() const override { return visible; }
    bool isClosable() const override { return closable; }
    // Every call is counted, even one that writes the value already held, which is how a redundant
    // write shows up.
    void setClosable(bool value) override {
        closable = value;
        ++closableWrites;
    }
    bool isPanel() const override { return panel; }
    bool canBecomeMain() const override { return canBeMain; }
    bool isMinimized() const override { return minimized; }
};

// The values are x, y, width and height. The main visible frame thus ends at 25 + 875 = 900, and
// the second screen begins where the first one's width ends, at x = 1440.
const ProbeRect mainVisible{0, 25, 1440, 875};
const ProbeRect secondVisible{1440, 0, 1920, 1080};

TEST(MainWindowProbes, MaximizeToVisibleFrame) {
    struct Case {
        const char* name;
        bool fullScreen;
        std::optional<ProbeRect> screen;
        std::optional<ProbeRect> mainScreen;
        ProbeRect frame;
        bool visible;
        // The one expected frame write with its display flag; empty means that setFrame must not
        // be called at all.
        std::optional<std::pair<ProbeRect, bool>> write;
    };
    const ProbeRect small{10, 10, 800, 600};
    const std::vector<Case> cases = {
        {"to its screen", false, mainVisible, mainVisible, small, true,
         std::pair{mainVisible, true}},
        {"second screen, not the main one", false, secondVisible, mainVisible, small, true,
         std::pair{secondVisible, true}},
        {"no screen: the main screen", false, std::nullopt, mainVisible, small, true,
         std::pair{mainVisible, true}},
        {"not shown yet: no redraw", false, mainVisible, mainVisible, small, false,
         std::pair{mainVisible, false}},
        {"already there", false, mainVisible, mainVisible, mainVisible, true, std::nullopt},
        {"full screen", true, mainVisible, mainVisible, small, true, std::nullopt},
        {"no screen at all", false, std::nullopt, std::nullopt, small, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w;
        w.fullScreen = c.fullScreen;
        w.screen = c.screen;
        w.mainScreen = c.mainScreen;
        w.currentFrame = c.frame;
        w.visible = c.visible;
        maximizeToVisibleFrame(w);
        if (c.write) {
            ASSERT_EQ(w.frameWrites.size(), 1u);
            EXPECT_EQ(w.frameWrites[0].first, c.write->first);
            EXPECT_EQ(w.frameWrites[0].second, c.write->second);
        } else {
            EXPECT_TRUE(w.frameWrites.empty());
        }
    }
}

TEST(MainWindowProbes, TheInsideOfAFrame) {
    EXPECT_EQ(insideOfFrame(mainVisible, {}), mainVisible);
    // The margins are left 1, top 30, right 2 and bottom 4: x = 0 + 1, y = 25 + 30 = 55, width =
    // 1440 - 1 - 2 = 1437 and height = 875 - 30 - 4 = 841.
    EXPECT_EQ(insideOfFrame(mainVisible, {1, 30, 2, 4}), (ProbeRect{1, 55, 1437, 841}));
}

// Fitted at first show, before the window manager framed it: once the frame's
// margins are known, the window with its title bar is fitted again into the
// visible frame, so its bottom (the path bar) stays on screen; once only.
TEST(MainWindowProbes, AWindowFramedAfterItWasFittedIsFittedAgain) {
    FakeWindow w;
    w.screen = mainVisible;
    maximizeToVisibleFrame(w);
    ASSERT_EQ(w.frame(), mainVisible);
    // The margins as they were when the window was fitted; fitAgainForFrame compares the present
    // ones with these.
    const ProbeMargins fitted = w.frameMargins();
    w.margins = {0, 28, 0, 0};  // a title bar: the frame grows above the inside
    // The frame now starts at 25 - 28 = -3 and is 903 high, so its bottom is still at 900 but its
    // title bar lies above the visible area.
    w.currentFrame = {0, 25 - 28, 1440, 875 + 28};
    EXPECT_TRUE(fitAgainForFrame(w, fitted));
    EXPECT_EQ(w.frame(), mainVisible);
    EXPECT_EQ(insideOfFrame(w.frame(), w.frameMargins()).bottom(), mainVisible.bottom());
    // Given the current margins there is nothing new to react to: the result is false and the
    // writes stay at two.
    EXPECT_FALSE(fitAgainForFrame(w, w.frameMargins()));
    EXPECT_EQ(w.frameWrites.size(), 2u);

    FakeWindow full;
    full.screen = mainVisible;
    full.fullScreen = true;
    full.margins = {0, 28, 0, 0};
    // True means that the margins had changed, not that the window was moved: here no frame is
    // written.
    EXPECT_TRUE(fitAgainForFrame(full, {}));
    EXPECT_TRUE(full.frameWrites.empty()) << "a full-screen window keeps its place";
}

TEST(MainWindowProbes, ClosableStyleIsWrittenOnlyWhenItChanges) {
    // A null window is accepted and ignored.
    removeClosableStyle(nullptr);
    FakeWindow w;
    removeClosableStyle(&w);
    // The second call finds the style already gone and writes nothing, hence the count of 1 below.
    removeClosableStyle(&w);
    EXPECT_FALSE(w.closable);
    EXPECT_EQ(w.closableWrites, 1);

    FakeWindow other;
    std::vector<ProbeWindow*> windows{&w, &other};
    restoreCloseButtons(windows);
    EXPECT_TRUE(w.closable);
    EXPECT_EQ(w.closableWrites, 2);
    // This window was closable all along, so restoring leaves it untouched.
    EXPECT_EQ(other.closableWrites, 0);
}

TEST(MainWindowProbes, ReopenPrefersTheWindowWithoutCloseButtonThenAMinimisedOne) {
    // The panel and the settings window also lack a close button, but one is a panel and the other
    // cannot become main, so neither may be chosen.
    FakeWindow panel, settings, mainWindow, minimisedPanel, minimised;
    panel.panel = true;
    panel.closable = false;
    settings.canBeMain = false;
    settings.closable = false;
    mainWindow.closable = false;
    mainWindow.minimized = true;
    minimisedPanel.panel = true;
    minimisedPanel.minimized = true;
    minimised.minimized = true;

    // The minimised window stands before the main one, so the choice follows the missing close
    // button and not the list's order. That the main window is itself minimised does not matter.
    std::vector<ProbeWindow*> all{&panel, &settings, &minimised, &mainWindow};
    EXPECT_EQ(reopenMainWindowChoice(all), &mainWindow);
    // With no main window left, the minimised ordinary window is taken; the minimised panel before
    // it is passed over.
    std::vector<ProbeWindow*> noMain{&panel, &minimisedPanel, &settings, &minimised};
    EXPECT_EQ(reopenMainWindowChoice(noMain), &minimised);
    FakeWindow plain;
    // A plain window that is visible and closable is no candidate, so the result can be null and
    // callers have to expect that.
    std::vector<ProbeWindow*> none{&panel, &plain};
    EXPECT_EQ(reopenMainWindowChoice(none), nullptr);
}

}  // namespace
}  // namespace quillmarsh
