#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/folders/FolderManager.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"
#include "raw-editor/RawDevelopPresets.hpp"
#include "raw-editor/ui/PasteSpecialController.hpp"
#include "raw-editor/ui/PresetsMenuController.hpp"
#include "raw-editor/ui/tests/ThumbnailFixture.hpp"

namespace cameraraw {
namespace {

class CameraRawUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        platform::setAlertSoundPlayer([this] { ++beeps; });
    }
    void TearDown() override {
        platform::setAlertSoundPlayer({});
        RawDevelopClipboard::clear();
    }

    static QStringList titles(const QMenuBar& bar) {
        QStringList result;
        for (QAction* action : bar.actions()) result << action->text();
        return result;
    }

    int beeps = 0;
};

TEST_F(CameraRawUiTest, PresetsMenuGoesAfterGoOnce) {
    QMenuBar bar;
    for (const char* title : {"File", "Edit", "Go", "Window", "Help"}) bar.addMenu(title);
    auto& controller = PresetsMenuController::shared();
    controller.installInMainMenu(&bar);
    controller.installInMainMenu(&bar);
    controller.installInMainMenu(nullptr);
    EXPECT_EQ(titles(bar), (QStringList{"File", "Edit", "Go", "Presets", "Window", "Help"}));
    ASSERT_EQ(controller.menu()->actions().size(), 1);
    EXPECT_FALSE(controller.menu()->actions()[0]->isEnabled());
}

TEST_F(CameraRawUiTest, PresetsMenuAppliesAPresetToTheSelection) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("presets-ui");
    std::ofstream(folder / "a.jpg") << "jpeg";
    ASSERT_TRUE(RawDevelopPresets::savePreset("Warm", DevelopPayload{}.sidecarNormalized()));
    int added = 0;
    auto& controller = PresetsMenuController::shared();
    QMenuBar bar;
    bar.addMenu("Window");
    controller.installInMainMenu(&bar);
    controller.setServices({
        .selection =
            [&] { return std::vector{platform::URL::fileURL((folder / "a.jpg").string())}; },
        .favourites =
            [] {
                return std::optional(FavouriteFolderState{true, false});
            },
        .addCurrentFolder = [&] { ++added; },
        .removeCurrentFolder = {},
        .commandStillApplies = {},
        .confirm = {},
    });
    Q_EMIT controller.menu()->aboutToShow();
    const auto actions = controller.menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Warm");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[3]->isEnabled());
    actions[2]->trigger();
    EXPECT_EQ(added, 1);
    actions[0]->trigger();
    time.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(folder / "a.xmp"));
    Q_EMIT controller.menu()->aboutToHide();
    controller.setServices({});
    std::filesystem::remove_all(RawDevelopPresets::presetsFolder());
}

// The menu follows the favourites and the open folder while it is closed, so
// its shortcuts act on the folder shown; a main menu that lost it gets it
// back when the program becomes active again.
TEST_F(CameraRawUiTest, PresetsMenuFollowsTheFoldersAndComesBackAtActivation) {
    platform::testing::TestTimeScope time;
    bool favourite = false;
    auto& controller = PresetsMenuController::shared();
    QMenuBar bar;
    bar.addMenu("Window");
    controller.installInMainMenu(&bar);
    controller.setServices({
        .selection = {},
        .favourites =
            [&] {
                return std::optional(FavouriteFolderState{!favourite, favourite});
            },
        .addCurrentFolder = {},
        .removeCurrentFolder = {},
        .commandStillApplies = {},
        .confirm = {},
    });
    auto removeEnabled = [&] { return controller.menu()->actions().back()->isEnabled(); };
    EXPECT_FALSE(removeEnabled());
    auto& folders = quillmarsh::FolderManager::shared();
    const auto before = folders.currentDirectory.get();
    favourite = true;
    folders.currentDirectory.set(platform::URL::fileURL("/photos/trip", true));
    time.runUntilIdle();
    EXPECT_TRUE(removeEnabled());

    Q_EMIT controller.menu()->aboutToShow();
    favourite = false;
    folders.currentDirectory.set(platform::URL::fileURL("/photos/other", true));
    time.runUntilIdle();
    EXPECT_TRUE(removeEnabled()) << "no rebuild while the menu is open";
    Q_EMIT controller.menu()->aboutToHide();
    folders.currentDirectory.set(before);
    time.runUntilIdle();
    EXPECT_FALSE(removeEnabled());

    bar.clear();
    bar.addMenu("Window");
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(titles(bar), (QStringList{"Presets", "Window"}));
    controller.setServices({});
}

// A preset's thumbnail stands 28 points high beside its name, wide enough
// for its own proportions.
TEST_F(CameraRawUiTest, PresetThumbnailsAre28PointsHigh) {
    ASSERT_TRUE(RawDevelopPresets::savePreset("Teal", DevelopPayload{}, testing::solidPNG(60, 40)));
    auto& controller = PresetsMenuController::shared();
    QMenuBar bar;
    bar.addMenu("Window");
    controller.installInMainMenu(&bar);
    Q_EMIT controller.menu()->aboutToShow();
    Q_EMIT controller.menu()->aboutToHide();
    QMenu* menu = controller.menu();
    const QAction* teal = menu->actions().front();
    ASSERT_EQ(teal->text(), "Teal");
    const int side = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
    EXPECT_EQ(side, 42);
    EXPECT_EQ(teal->icon().actualSize(QSize(side, side)), QSize(42, 28));
    std::filesystem::remove_all(RawDevelopPresets::presetsFolder());
    Q_EMIT controller.menu()->aboutToShow();
    Q_EMIT controller.menu()->aboutToHide();
}

// The preview of a highlighted preset ends as soon as no entry is
// highlighted, while the menu stays open.
TEST_F(CameraRawUiTest, ThePresetPreviewEndsWhenNoEntryIsHighlighted) {
    platform::testing::TestTimeScope time;
    struct Surface final : PresetHoverPreviewSurface {
        std::optional<int> previewPixelSize(const platform::URL&) override { return 256; }
        void preparePreview(const platform::URL&) override {}
        void showPreview(const std::any&, const platform::URL&) override {}
        void clearPreview() override { ++cleared; }
        int cleared = 0;
    };
    auto surface = std::make_shared<Surface>();
    PresetHoverPreviewCenter::shared().setGridSurface(surface);
    ASSERT_TRUE(RawDevelopPresets::savePreset("Warm", DevelopPayload{}));
    auto& controller = PresetsMenuController::shared();
    QMenuBar bar;
    bar.addMenu("Window");
    controller.installInMainMenu(&bar);
    controller.setServices({
        .selection = [] { return std::vector{platform::URL::fileURL("/photos/a.jpg")}; },
        .favourites = {},
        .addCurrentFolder = {},
        .removeCurrentFolder = {},
        .commandStillApplies = {},
        .confirm = {},
    });
    QMenu* menu = controller.menu();
    Q_EMIT menu->aboutToShow();
    menu->setActiveAction(menu->actions().front());
    const int before = surface->cleared;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu, &leave);
    EXPECT_EQ(surface->cleared, before + 1);
    Q_EMIT menu->aboutToHide();
    controller.setServices({});
    PresetHoverPreviewCenter::shared().unregister(surface.get());
    std::filesystem::remove_all(RawDevelopPresets::presetsFolder());
}

TEST_F(CameraRawUiTest, PasteSpecialNeedsAWindowAndImagesAndOpensOnce) {
    const std::vector<platform::URL> selection{platform::URL::fileURL("/p/a.jpg"),
                                               platform::URL::fileURL("/p/b.jpg")};
    PasteSpecialController::present(nullptr, selection);
    QMainWindow window;
    PasteSpecialController::present(&window, {});
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(PasteSpecialController::openPanel(), nullptr);

    // An empty clipboard still opens the panel, with Paste and the boxes off.
    PasteSpecialController::present(&window, selection);
    QDialog* panel = PasteSpecialController::openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), "Paste Settings");
    const auto boxes = panel->findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), 9);
    for (QCheckBox* box : boxes) EXPECT_FALSE(box->isEnabled());
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        EXPECT_EQ(button->isEnabled(), button->text() == "Cancel") << button->text().toStdString();
    // The explanation: 11 points in the secondary label colour, not a
    // disabled label.
    const auto* empty = panel->findChild<QLabel*>("emptyClipboard");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(),
              "The RAW settings clipboard is empty. Select an image and choose Copy RAW Settings "
              "(Ctrl+C) first, then paste onto your selection.");
    EXPECT_EQ(empty->font().pointSize(), 11);
    EXPECT_EQ(empty->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(empty->isEnabled());

    PasteSpecialController::present(&window, selection);
    EXPECT_EQ(PasteSpecialController::openPanel(), panel);
    EXPECT_EQ(beeps, 3);
    panel->close();
}

}  // namespace
}  // namespace cameraraw
