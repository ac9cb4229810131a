/*
 * Drives menu items by identifier and checks what they do to two scratch photos: the sidecar
 * label, the sidecar orientation and the undo name. A choice travels from the menu command through
 * the default notification center to a bridge, which takes the photos from the fixture's selection
 * and the undo stack from its window. A test has to build that bridge itself and keep it alive for
 * as long as choices should take effect. The services, the undo object and the center are shared
 * by the whole process, so the fixture resets them around each test, and the main loop is drained
 * after each choice before anything is asserted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/grid/GridCommandBridge.hpp"
#include "app/shell/MenuCommands.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// The menu bar's Label and Transform items over the grid's bridge on the
// default center, with two selected photos.
class MenuGridCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work still queued runs before the memo and the gestures are cleared, so it cannot add to
        // them afterwards.
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
        BrowserUndo::shared().install();
        // The lambda holds its own shared_ptr copy, so the shared object never points into the
        // fixture. TearDown drops that copy by installing an empty provider.
        BrowserUndo::shared().setUndoManagerProvider([m = undoManager] { return m; });
        BrowserUndo::shared().removeAllGestures();
        const auto folder = platform::testing::makeScratchFolder("menu-grid");
        for (const char* name : {"a.jpg", "b.jpg"}) {
            platform::testing::writeTinyJPEG(folder / name);
            selected.push_back(URL::fileURL((folder / name).string()));
        }
    }
    void TearDown() override {
        // The gestures go first, while the provider still returns this test's undo manager.
        BrowserUndo::shared().removeAllGestures();
        BrowserUndo::shared().setUndoManagerProvider({});
        // These hooks are not tied to a fixture object and would stay set for the next test if
        // they were not emptied here.
        SidecarUndoHook::setMakeTransaction({});
        SidecarUndoHook::setRecordOutsideTransaction({});
        XMPSidecarManager::clearMemo();
    }

    // The caller owns the bridge. The selection, folder and window are fixture members, so they
    // outlive a bridge held in a test body.
    std::unique_ptr<GridCommandBridge> makeBridge() {
        return std::make_unique<GridCommandBridge>(
            platform::NotificationCenter::defaultCenter(),
            GridCommandBridge::Host{.selection = parts, .folder = folder, .window = window});
    }
    // Does what a click does, including the enabled check, so it cannot be used for an item that
    // is expected to be disabled.
    void choose(std::string_view id) {
        const MenuCommand* command = findMenuCommand(id);
        // A failed ASSERT returns from this helper alone; the calling test carries on with its
        // next line.
        ASSERT_NE(command, nullptr) << id;
        ASSERT_TRUE(isMenuCommandEnabled(*command)) << id;
        performMenuCommand(*command);
        time.runUntilIdle();
    }

    platform::testing::TestTimeScope time;
    // Declared before window, whose initializer copies this pointer.
    std::shared_ptr<platform::UndoManager> undoManager = std::make_shared<platform::UndoManager>();
    std::vector<URL> selected;
    // The selection the bridge reaches.
    struct Parts final : GridCommandSelection {
        explicit Parts(const std::vector<URL>& selected) : selected(selected) {}
        // A reference, because the vector is still empty when parts is built; the photos that
        // SetUp adds later show up here.
        const std::vector<URL>& selected;
        std::vector<URL> images() const override { return selected; }
    } parts{selected};
    GridCommandFolder folder;
    // The window whose undo stack the bridge hands the gestures.
    struct Window final : GridCommandWindow {
        explicit Window(std::shared_ptr<platform::UndoManager> manager)
            : manager(std::move(manager)) {}
        // The same manager that the BrowserUndo provider returns, so both routes end in one undo
        // stack.
        std::shared_ptr<platform::UndoManager> manager;
        std::shared_ptr<platform::UndoManager> undoManager() const override { return manager; }
    } window{undoManager};
};

TEST_F(MenuGridCommandsTest, LabelAndTransformItemsChangeTheSelectedImagesSidecars) {
    const auto bridge = makeBridge();
    struct Case {
        const char* id;
        std::optional<std::string> label;
        int orientation;
        const char* undoName;
    };
    // The rows run in order on the same photos and build on each other. labelNone clears the label
    // that the rotate rows then expect to be absent. The orientation goes from 1 to 6 (a quarter
    // turn clockwise), to 3 (a half turn), and one step back to 6.
    const Case cases[] = {
        {"labelRed", "Red", 1, "Set Color Label"},
        {"labelYellow", "Yellow", 1, "Set Color Label"},
        {"labelGreen", "Green", 1, "Set Color Label"},
        {"labelBlue", "Blue", 1, "Set Color Label"},
        {"labelPurple", "Purple", 1, "Set Color Label"},
        {"labelNone", std::nullopt, 1, "Set Color Label"},
        {"rotateClockwise", std::nullopt, 6, "Rotate"},
        {"rotateClockwise", std::nullopt, 3, "Rotate"},
        {"rotateCounterClockwise", std::nullopt, 6, "Rotate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        choose(c.id);
        for (const URL& url : selected) {
            EXPECT_EQ(XMPRatingService::shared().label(url), c.label);
            const auto turned = XMPOrientationService::shared().sidecarOrientation(url);
            // A photo without a sidecar orientation counts as 1, the upright EXIF value.
            EXPECT_EQ(turned ? turned->exifOrientation() : 1, c.orientation);
        }
        EXPECT_EQ(BrowserUndo::shared().undoActionName(), c.undoName);
    }
}

TEST_F(MenuGridCommandsTest, EditUndoAndRedoNameAndReverseTheLastGesture) {
    const auto bridge = makeBridge();
    const MenuCommand& undo = *findMenuCommand("undo");
    const MenuCommand& redo = *findMenuCommand("redo");
    EXPECT_FALSE(isMenuCommandEnabled(undo));
    EXPECT_EQ(menuCommandTitle(undo), "Undo");
    choose("labelRed");
    // The title is worked out at each call: the same command read "Undo" while there was nothing
    // to undo.
    EXPECT_EQ(menuCommandTitle(undo), "Undo Set Color Label");
    choose("undo");
    EXPECT_EQ(XMPRatingService::shared().label(selected[0]), std::nullopt);
    // One undo empties the stack although two photos were labelled, so a gesture on the whole
    // selection is a single step.
    EXPECT_FALSE(isMenuCommandEnabled(undo));
    EXPECT_EQ(menuCommandTitle(redo), "Redo Set Color Label");
    choose("redo");
    EXPECT_EQ(XMPRatingService::shared().label(selected[1]), "Red");
}

// With no grid (no main window yet), the Label and Transform items stay
// enabled and choosing one changes nothing, then or later.
TEST_F(MenuGridCommandsTest, AnItemWhoseNotificationNobodyObservesIsEnabledAndInert) {
    // No bridge exists yet, so the choices reach no grid, while choose() still insists that each
    // item is enabled.
    for (const char* id : {"labelRed", "rotateClockwise", "exportPeople", "selectAll"}) {
        SCOPED_TRACE(id);
        choose(id);
    }
    // A choice that had been kept for later delivery would reach this new bridge and show up in
    // the checks below.
    const auto bridge = makeBridge();
    time.runUntilIdle();
    for (const URL& url : selected) {
        EXPECT_EQ(XMPRatingService::shared().label(url), std::nullopt);
        EXPECT_FALSE(XMPOrientationService::shared().sidecarOrientation(url).has_value());
    }
    EXPECT_EQ(BrowserUndo::shared().undoActionName(), std::nullopt);
    // Shows that the bridge does respond, so the unchanged photos above are not explained by a
    // bridge that hears nothing.
    choose("labelRed");
    EXPECT_EQ(XMPRatingService::shared().label(selected[0]), "Red");
}

}  // namespace
}  // namespace quillmarsh
