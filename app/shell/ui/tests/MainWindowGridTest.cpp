// The main window over a generated folder with a subfolder, rated, labelled
// and turned photos, grouped into sections: the grid draws them with their
// marks and a screenshot is saved under the build folder; rating, label and
// quarter-turn keys on a selected photo reach its sidecar and its cell, and so
// do the context menu's label and rating of a photo in a selection. The
// window's queues run on the test clock.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/browser/GridGrouping.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/grid/ui/GridMenuPresenter.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/shell/MenuCommands.hpp"
#include "app/shell/ui/GridAreaView.hpp"
#include "app/shell/ui/MainMenuBar.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/MainWindowFixture.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/Capabilities.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

class MainWindowGridTest : public testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        XMPSidecarManager::clearMemo();
        folder = platform::testing::makeScratchFolder("window-grid") / "Trip";
        fs::create_directories(folder / "Day two");
        for (int i = 1; i <= 5; ++i) {
            const fs::path path = folder / fmt::format("IMG_{:04}.jpg", i);
            platform::testing::writeTinyJPEG(path);
            photos.push_back(URL::fileURL(path.string()));
        }
        auto& xmp = XMPRatingService::shared();
        ASSERT_TRUE(xmp.setRating(4, photos[0]));
        ASSERT_TRUE(xmp.setLabel("Green", photos[1]));
        ASSERT_TRUE(XMPOrientationService::shared().rotate(photos[2], 1));
        FolderManager::shared().setGridGrouping(GridGrouping::edited);
    }
    void TearDown() override {
        FolderManager::shared().setGridGrouping(GridGrouping::none);
        XMPSidecarManager::clearMemo();
        MainWindowFixture::TearDown();
    }

    // Steps the clock until `done` holds (at most 30 s of test time), each
    // step once the queues' work is done (a sidecar written on a slow
    // machine takes longer than the steps): the main queue drained and no
    // queue's block waiting or running, not only until the main queue has
    // work of its own, which a busy window nearly always has.
    template <class Done>
    bool settle(Done done) {
        for (int step = 0; step < 600; ++step) {
            if (done()) return true;
            time.runUntilIdle();
            time.advanceAndRun(0.05);
            QCoreApplication::processEvents();
        }
        return done();
    }
    const MGGridItem* cell(const URL& url) {
        GridController& grid = window->grid()->controller();
        const std::int64_t i = grid.indexOf("image-" + url.path());
        return i < 0 ? nullptr : &grid.items()[i];
    }
    void type(int key, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(window->grid(), &event);
    }

    // A shown main window on the folder; its grid.
    GridController& openFolder() {
        window = std::make_unique<MainWindow>();
        window->show();
        QCoreApplication::processEvents();
        window->resize(1440, 900);
        FolderManager::shared().navigateTo(URL::fileURL(folder.string(), true));
        return window->grid()->controller();
    }

    fs::path folder;
    std::vector<URL> photos;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowGridTest, SectionsMarksAndKeysOnARealFolder) {
    applyDarkAppearance();
    GridController& grid = openFolder();
    // Each cell's marks arrive on their own (a relist, a sidecar's lookup):
    // wait for every one that is checked, not only the first photo's.
    ASSERT_TRUE(settle([&] {
        return grid.items().size() == 6 && grid.sectionTitles().size() == 3 &&
               grid.visibleCellsHavePictures() && cell(photos[0]) && cell(photos[0])->rating == 4 &&
               cell(photos[1]) && cell(photos[1])->labelColor && cell(photos[2]) &&
               cell(photos[2])->editsMask != 0 && !grid.isLayoutAnimating();
    }));
    EXPECT_EQ(grid.sectionTitles().size(), 3u);  // folders, edited, not edited
    EXPECT_TRUE(cell(photos[1])->labelColor);
    EXPECT_NE(cell(photos[2])->editsMask, 0u);

    window->refreshNow();
    QCoreApplication::processEvents();
    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(window->grab().toImage().save(
        QString::fromStdString((shots / "main-window-grid.png").string())));

    // Rating, label and a quarter turn on one selected photo.
    const URL photo = photos[3];
    window->grid()->setFocus();
    SelectionManager::shared().selectImage(photo);
    ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photo.path(); }));
    type(Qt::Key_3, "3");
    EXPECT_EQ(cell(photo)->rating, 3);  // the stars change at once
    type(Qt::Key_6, "6");
    type(Qt::Key_BracketRight, "]", Qt::ControlModifier);
    ASSERT_TRUE(settle([&] {
        XMPSidecarManager::clearMemo();
        const auto turned = XMPOrientationService::shared().sidecarOrientation(photo);
        return XMPRatingService::shared().rating(photo) == 3 &&
               XMPRatingService::shared().label(photo) == "Red" && turned &&
               turned->exifOrientation() == 6;
    }));
    ASSERT_TRUE(settle([&] {
        const MGGridItem* item = cell(photo);
        return item && item->rating == 3 && item->labelColor == gridLabelColor(XMPColorLabel::red);
    }));
    const GridDrawList frame = window->grid()->currentFrame();
    const std::int64_t index = grid.indexOf("image-" + photo.path());
    EXPECT_EQ(frame.find(GridDrawRole::star, index).size(), 3u);
    EXPECT_EQ(frame.find(GridDrawRole::labelCorner, index).size(), 2u);
    EXPECT_EQ(frame.find(GridDrawRole::selectionFrame, index).size(), 1u);
}

// The window opens on a folder and a photo is selected (as a launch restores
// it): the grid holds the keyboard focus without a click, so a rating key
// typed into the window reaches the selected photo.
TEST_F(MainWindowGridTest, GridHasTheFocusWhenTheWindowOpens) {
    GridController& grid = openFolder();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6 && !grid.isLayoutAnimating(); }));
    const URL photo = photos[3];
    SelectionManager::shared().selectImage(photo);
    ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photo.path(); }));
    QWidget* focused = window->focusWidget();
    ASSERT_EQ(focused, window->grid());
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
    QApplication::sendEvent(focused, &three);
    EXPECT_EQ(cell(photo)->rating, 3);
    ASSERT_TRUE(settle([&] {
        XMPSidecarManager::clearMemo();
        return XMPRatingService::shared().rating(photo) == 3;
    }));
}

// While the grid has the keyboard, Edit ▸ Copy and Paste are the develop
// settings': titled so when the menu opens, Paste enabled once something was
// copied; with a text field focused they are the field's own.
TEST_F(MainWindowGridTest, EditCopyAndPasteAreTheDevelopSettingsWhileTheGridHasTheKeyboard) {
    GridController& grid = openFolder();
    window->activateWindow();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6 && !grid.isLayoutAnimating(); }));
    SelectionManager::shared().selectImage(photos[0]);
    ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photos[0].path(); }));
    window->grid()->setFocus();
    cameraraw::RawDevelopClipboard::clear();
    MainMenuBar bar;
    QAction* copy = bar.actionFor("copy");
    QAction* paste = bar.actionFor("paste");
    ASSERT_TRUE(copy && paste);
    auto* edit = qobject_cast<QMenu*>(copy->parent());
    ASSERT_NE(edit, nullptr);
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(copy->text(), "Copy RAW Settings");
    EXPECT_EQ(paste->text(), "Paste RAW Settings");
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(paste->isEnabled());
    int copies = 0;
    const platform::Subscription copied =
        platform::NotificationCenter::defaultCenter().observe<CopyRawSettings>(
            [&](const CopyRawSettings&) { ++copies; });
    copy->trigger();
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(cameraraw::RawDevelopClipboard::payload().has_value());
    Q_EMIT edit->aboutToShow();
    EXPECT_TRUE(paste->isEnabled());

    auto* field = new QLineEdit(window.get());
    field->setText("kyoto");
    field->selectAll();
    field->show();
    field->setFocus();
    ASSERT_EQ(window->focusWidget(), field);
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(copy->text(), "Copy");
    copy->trigger();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kyoto");
    cameraraw::RawDevelopClipboard::clear();
}

// In the full-screen viewer the keys it does not take itself are the grid's:
// a rating key rates the photo shown and a colour-label key labels it.
TEST_F(MainWindowGridTest, TheViewerPassesRatingKeysToTheGrid) {
    GridController& grid = openFolder();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6 && !grid.isLayoutAnimating(); }));
    const URL photo = photos[3];
    SelectionManager::shared().selectImage(photo);
    ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photo.path(); }));
    auto* viewer = window->findChild<FullscreenOverlayGate*>();
    ASSERT_NE(viewer, nullptr);
    QApplication::setActiveWindow(window.get());
    const auto images = FolderManager::shared().allImages.get();
    const auto shown = std::ranges::find(images, photo, &ImageFile::url);
    ASSERT_NE(shown, images.end());
    window->contentView().openImage(*shown, false);
    ASSERT_TRUE(settle([&] { return viewer->isVisible() && viewer->coordinator(); }));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && (focused == viewer || viewer->isAncestorOf(focused)));
    for (auto [key, text] :
         {std::pair{Qt::Key_1, "1"}, std::pair{Qt::Key_3, "3"}, std::pair{Qt::Key_7, "7"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromUtf8(text));
        QApplication::sendEvent(focused, &press);
    }
    // Each write reads the folder again; the cell shows the last one's stars
    // once the reads behind the earlier writes are done.
    EXPECT_TRUE(settle([&] {
        XMPSidecarManager::clearMemo();
        return XMPRatingService::shared().rating(photo) == 3 &&
               XMPRatingService::shared().label(photo) == "Yellow";
    }));
    EXPECT_TRUE(settle([&] { return cell(photo) && cell(photo)->rating == 3; }));
    window->contentView().showFullscreen.set(false);
    settle([&] { return !viewer->isVisible(); });
}

// The movable feedback button lies over the grid area, resting in its
// bottom-right corner above the page shown there; the full-screen viewer, with
// its own button, covers it.
TEST_F(MainWindowGridTest, TheFeedbackButtonLiesOverTheGridArea) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject("PNWEFeedbackChatButtonOffset");
    openFolder();
    ASSERT_TRUE(settle([&] { return window->centralWidget()->width() >= 1400; }));
    PNWEFeedbackChatButton* button = nullptr;
    for (auto* candidate : window->findChildren<PNWEFeedbackChatButton*>())
        if (candidate->movable()) button = candidate;
    ASSERT_TRUE(button);
    auto* area = window->findChild<GridAreaView*>();
    ASSERT_TRUE(area);
    ASSERT_EQ(button->parentWidget(), area);
    EXPECT_EQ(button->geometry().bottomRight(), area->rect().bottomRight());
    const auto& pages = area->children();
    EXPECT_GT(pages.indexOf(button), pages.indexOf(area->currentWidget()));
    QWidget* content = window->centralWidget();
    const auto* viewer =
        content->findChild<FullscreenOverlayGate*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(viewer);
    QWidget* column = area;
    while (column->parentWidget() != content) column = column->parentWidget();
    const auto& siblings = content->children();
    EXPECT_LT(siblings.indexOf(column), siblings.indexOf(viewer));
}

// The inspector makes the Space Map's pane only while its tab is chosen.
TEST_F(MainWindowGridTest, TheSpaceMapPaneIsMadeWhenItsTabIsChosen) {
    GridController& grid = openFolder();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6; }));
    auto* inspector = window->findChild<CacheLogView*>();
    ASSERT_NE(inspector, nullptr);
    // The pane's class has no meta-object of its own.
    const auto panes = [&] {
        std::vector<SpaceMapPane*> found;
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (auto* pane = dynamic_cast<SpaceMapPane*>(widget)) found.push_back(pane);
        return found;
    };
    inspector->chooseTab(0);
    EXPECT_TRUE(panes().empty());
    constexpr int spaceMapTab = 7;
    inspector->chooseTab(spaceMapTab);
    ASSERT_EQ(panes().size(), 1u);
    EXPECT_TRUE(inspector->isAncestorOf(panes().front()));
    inspector->chooseTab(0);
    inspector->chooseTab(spaceMapTab);
    EXPECT_EQ(panes().size(), 1u);
    inspector->chooseTab(0);
}

// A rating key sets its photo's stars once: they show at once, the write's
// notification finds them shown and leaves the cells alone, and the rescans
// the write causes in a grouped folder (each its sorted listing, then the
// grouped one) never show the old stars again.
TEST_F(MainWindowGridTest, ARatingKeySetsItsCellOnce) {
    GridController& grid = openFolder();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6 && !grid.isLayoutAnimating(); }));
    const URL photo = photos[3];
    window->grid()->setFocus();
    SelectionManager::shared().selectImage(photo);
    ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photo.path(); }));
    time.advanceAndRun(2);
    QCoreApplication::processEvents();
    int posted = 0;
    auto counted = platform::NotificationCenter::defaultCenter().observe<XMPRatingChanged>(
        [&](const XMPRatingChanged&) { ++posted; }, platform::DispatchQueue::main());
    const std::uint64_t listing = grid.listing();
    const std::uint64_t updates = grid.ratingUpdates();
    std::vector<std::int64_t> shown;
    const auto note = [&] {
        if (shown.empty() || shown.back() != cell(photo)->rating)
            shown.push_back(cell(photo)->rating);
    };
    note();
    type(Qt::Key_3, "3");
    note();
    for (int step = 0; step < 100; ++step) {
        time.advanceAndRun(0.05);
        QCoreApplication::processEvents();
        note();
    }
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(XMPRatingService::shared().rating(photo), 3);
    EXPECT_EQ(shown, (std::vector<std::int64_t>{0, 3}));
    EXPECT_EQ(posted, 1);
    // Two rescans, the folder's change and the refresh after the written
    // rating, each its sorted listing and then the grouped one.
    EXPECT_EQ(grid.listing(), listing + 4) << "the rescans' listings";
    EXPECT_EQ(grid.ratingUpdates(), updates + 1) << "only the key set the cells";
}

// A right-click on a photo of a two-photo selection makes it the only
// selection before its menu opens: a colour label and two stars from the
// menu reach that photo alone.
TEST_F(MainWindowGridTest, ContextMenuOfAPhotoInASelectionActsOnThatPhoto) {
    GridController& grid = openFolder();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6 && !grid.isLayoutAnimating(); }));
    const URL clicked = photos[3], other = photos[4];
    grid.selectIndex(grid.indexOf("image-" + clicked.path()), true);
    grid.toggleMultiSelectIndex(grid.indexOf("image-" + other.path()));
    ASSERT_TRUE(settle(
        [&] { return SelectionManager::shared().multiSelectedImageURLs.get().size() == 2; }));

    const GridRect cellRect = grid.cellRectForItemID("image-" + clicked.path());
    const QPointF at(cellRect.centre().x, cellRect.centre().y);
    QMouseEvent press(QEvent::MouseButtonPress, at, window->grid()->mapToGlobal(at),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(window->grid(), &press);
    EXPECT_EQ(grid.selectedItemIDs(), std::vector<std::string>{"image-" + clicked.path()});
    const auto menus =
        window->grid()->findChildren<GridQMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(menus.size(), 1);  // the photo menu; its submenus belong to it
    GridQMenu* menu = menus.front();
    auto action = [](QMenu* in, const QString& title) -> QAction* {
        for (QAction* a : in->actions())
            if (a->text() == title) return a;
        return nullptr;
    };
    QAction* labels = action(menu, "Color Label");
    ASSERT_TRUE(labels && labels->menu());
    QAction* blue = action(labels->menu(), "Blue");
    QAction* twoStars = action(menu, QString::fromUtf8("★★"));
    ASSERT_TRUE(blue && twoStars);
    blue->trigger();
    twoStars->trigger();
    menu->close();
    ASSERT_TRUE(settle([&] {
        XMPSidecarManager::clearMemo();
        auto& xmp = XMPRatingService::shared();
        return xmp.label(clicked) == "Blue" && xmp.rating(clicked) == 2;
    }));
    EXPECT_NE(XMPRatingService::shared().label(other), "Blue");
    EXPECT_EQ(XMPRatingService::shared().rating(other), 0);
}

// In a folder the program cannot write (the step runs as an unprivileged
// user), a rating and a label key show at once, and when their sidecar
// cannot be written the cell shows the stored marks again and the user is
// told.
TEST_F(MainWindowGridTest, AMarkThatCannotBeWrittenGoesBackOnItsCell) {
    constexpr const char* lockedVariable = "QM_GRID_LOCKED_FOLDER";
    if (const char* locked = std::getenv(lockedVariable); locked && *locked) {
        folder = locked;
        const URL photo = URL::fileURL((folder / "IMG_0001.jpg").string());
        GridController& grid = openFolder();
        ASSERT_TRUE(settle([&] { return cell(photo) && !grid.isLayoutAnimating(); }));
        std::vector<std::string> warnings;
        auto* answer = new QTimer(window.get());
        QObject::connect(answer, &QTimer::timeout, answer, [&warnings] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            warnings.push_back((box->text() + " / " + box->informativeText()).toStdString());
            box->buttons().front()->click();
        });
        answer->start(0);
        window->grid()->setFocus();
        SelectionManager::shared().selectImage(photo);
        ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photo.path(); }));
        type(Qt::Key_3, "3");
        const std::int64_t shown = cell(photo)->rating;
        const bool ratingBack =
            settle([&] { return !warnings.empty() && cell(photo) && cell(photo)->rating == 0; });
        type(Qt::Key_6, "6");
        const bool labelShown = cell(photo) && cell(photo)->labelColor.has_value();
        const bool labelBack =
            settle([&] { return warnings.size() >= 2 && cell(photo) && !cell(photo)->labelColor; });
        std::printf(
            "LOCKED shown=%lld ratingBack=%d labelShown=%d labelBack=%d warnings=%zu "
            "sidecar=%d\n",
            static_cast<long long>(shown), ratingBack, labelShown, labelBack, warnings.size(),
            fs::exists(folder / "IMG_0001.xmp") ? 1 : 0);
        for (const std::string& warning : warnings) std::printf("WARNING %s\n", warning.c_str());
        answer->stop();
        GTEST_SKIP() << "the unprivileged step";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the step to nobody";
    const fs::path shared = fs::path("/tmp") / ("qm-grid-locked-" + std::to_string(::getpid()));
    fs::remove_all(shared);
    fs::create_directories(shared / "Trip");
    fs::create_directories(shared / "home");
    platform::testing::writeTinyJPEG(shared / "Trip" / "IMG_0001.jpg");
    for (const fs::path& path : {shared, shared / "Trip"})
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((shared / "Trip" / "IMG_0001.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::chown((shared / "home").c_str(), 65534, 65534), 0);
    const std::string home = "'" + (shared / "home").string() + "'";
    const std::string output = platform::testing::outputOf(
        "cd / && " + std::string(lockedVariable) + "='" + (shared / "Trip").string() +
        "' HOME=" + home + " TMPDIR=" + home + " XDG_DATA_HOME=" + home +
        " XDG_CACHE_HOME=" + home + " XDG_CONFIG_HOME=" + home + " XDG_RUNTIME_DIR=" + home +
        " setpriv --reuid=65534 --regid=65534 --clear-groups '" +
        fs::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter=MainWindowGridTest.AMarkThatCannotBeWrittenGoesBackOnItsCell 2>&1");
    fs::remove_all(shared);
    EXPECT_NE(output.find("LOCKED shown=3 ratingBack=1 labelShown=1 labelBack=1 warnings=2 "
                          "sidecar=0"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("WARNING The rating was not saved / 1 file not written: IMG_0001.jpg: "),
              std::string::npos)
        << output;
}

// While any full-screen viewer is open (here one made beside the window),
// a posted quarter turn is the viewer's: the grid leaves the selection as it
// is; once none is open, the grid turns it.
TEST_F(MainWindowGridTest, APostedTurnIsAnOpenViewersNotTheGrids) {
    GridController& grid = openFolder();
    ASSERT_TRUE(settle([&] { return grid.items().size() == 6 && !grid.isLayoutAnimating(); }));
    const URL photo = photos[3];
    SelectionManager::shared().selectImage(photo);
    ASSERT_TRUE(settle([&] { return grid.selectedItemID() == "image-" + photo.path(); }));
    QApplication::setActiveWindow(window.get());
    const auto orientation = [&] {
        XMPSidecarManager::clearMemo();
        const auto turned = XMPOrientationService::shared().sidecarOrientation(photo);
        return turned ? turned->exifOrientation() : 1;
    };
    auto viewer = FullscreenViewerCoordinator::create(FullscreenLevelSource::make(), {});
    platform::NotificationCenter::defaultCenter().post(RotateImage{RotationDirection::clockwise});
    int steps = 0;
    settle([&] { return ++steps > 20; });  // a second of the window's work
    EXPECT_EQ(orientation(), 1);
    viewer.reset();
    platform::NotificationCenter::defaultCenter().post(RotateImage{RotationDirection::clockwise});
    EXPECT_TRUE(settle([&] { return orientation() == 6; }));
}

}  // namespace
}  // namespace quillmarsh
