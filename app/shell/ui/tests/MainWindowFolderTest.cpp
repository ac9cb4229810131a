// The main window on a generated folder of images: what its toolbar and grid
// area show once the folder is listed, and a screenshot of it under the build
// folder. The window's queues run on the test clock.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStyle>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/feedback/FeedbackReport.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/inspector/CacheLogDefaults.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/GridAreaModel.hpp"
#include "app/shell/NewContentView.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "app/shell/ui/GridAreaView.hpp"
#include "app/shell/ui/MainToolbar.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/MainWindowFixture.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

void makeJPEG(const fs::path& path) {
    VipsImage* image = nullptr;
    ASSERT_EQ(vips_black(&image, 320, 240, "bands", 3, nullptr), 0);
    VipsImage* lit = nullptr;
    ASSERT_EQ(vips_linear1(image, &lit, 1.0, 90.0, nullptr), 0);
    ASSERT_EQ(vips_jpegsave(lit, path.c_str(), nullptr), 0);
    g_object_unref(lit);
    g_object_unref(image);
}

bool labelShows(const QWidget& root, const QString& text) {
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text) return true;
    return false;
}

using MainWindowFolder = testing::MainWindowFixture;

// The window's look hands out each standard icon once made: the toolbar, the
// sidebar's rows and the grid's notices ask for them at every refresh.
TEST(MainWindowLook, TheDarkAppearanceMakesEachStandardIconOnce) {
    platform::qt::ensureTestApplication();
    applyDarkAppearance();
    const QIcon first = QApplication::style()->standardIcon(QStyle::SP_ArrowBack);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(QApplication::style()->standardIcon(QStyle::SP_ArrowBack).cacheKey(),
              first.cacheKey());
    EXPECT_NE(QApplication::style()->standardIcon(QStyle::SP_ArrowForward).cacheKey(),
              first.cacheKey());
    const QStyle* style = QApplication::style();
    applyDarkAppearance();
    EXPECT_EQ(QApplication::style(), style) << "the style is set again";
}

// The inspector's width is kept whenever it changes, however it changed, from
// 250 points on.
TEST_F(MainWindowFolder, TheInspectorKeepsEachWidthItTakes) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = ShellDefaults::inspectorWidth.key();
    defaults.removeObject(key);
    MainWindow window;
    window.show();
    window.resize(1440, 900);
    QCoreApplication::processEvents();
    auto* inspector = window.findChild<CacheLogView*>();
    auto* split = window.findChild<QSplitter*>();
    ASSERT_TRUE(inspector && split);

    QList<int> sizes = split->sizes();
    ASSERT_EQ(sizes.size(), 3);
    const int moved = 330 - sizes[2];
    sizes[2] = 330;
    sizes[1] -= moved;
    split->setSizes(sizes);
    QCoreApplication::processEvents();
    ASSERT_EQ(inspector->width(), 330);
    EXPECT_EQ(defaults.doubleForKey(key), 330);
    defaults.removeObject(key);
}

// The inspector comes back at the width it was left at, whichever tab it shows
// and however wide the lines of its panes are: a restart never widens it.
TEST_F(MainWindowFolder, TheInspectorComesBackAtTheWidthItWasLeftAt) {
    ASSERT_EQ(VIPS_INIT("quillmarsh_ui_tests"), 0);
    const fs::path folder = platform::testing::makeScratchFolder("inspector-width") / "Trip";
    fs::create_directories(folder);
    const fs::path wide = folder / "A holiday picture with a rather long name of its own, 2024.jpg";
    makeJPEG(wide);
    makeJPEG(folder / "b.jpg");
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = ShellDefaults::inspectorWidth.key();
    const std::string tabKey = CacheLogDefaults::selectedLogTab.key();
    struct Case {
        std::int64_t tab;  // the Cache tab, the Space Map tab
        double width;
    };
    for (const Case c : {Case{0, 300}, Case{7, 300}, Case{7, 420}}) {
        SCOPED_TRACE(fmt::format("tab {}, width {}", c.tab, c.width));
        defaults.set(tabKey, c.tab);
        defaults.set(key, platform::Value(c.width));
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE(fmt::format("start {}", start));
            MainWindow window;
            window.show();
            window.resize(1440, 900);
            FolderManager::shared().navigateTo(platform::URL::fileURL(folder.string(), true));
            for (int step = 0; step < 100; ++step) {
                time.advanceAndRun(0.05);
                QCoreApplication::processEvents();
                if (step == 50)
                    SelectionManager::shared().selectImage(platform::URL::fileURL(wide.string()));
            }
            auto* inspector = window.findChild<CacheLogView*>();
            ASSERT_TRUE(inspector);
            EXPECT_EQ(inspector->width(), int(c.width));
            EXPECT_EQ(defaults.doubleForKey(key), c.width);
        }
    }
    defaults.removeObject(key);
    defaults.removeObject(tabKey);
}

// While an editor window is open the shield takes the clicks on the window's
// content; the menu bar above it stays in reach, as the program's commands do.
TEST_F(MainWindowFolder, TheEditorShieldCoversTheContentAndLeavesTheMenuBar) {
    MainWindow window;
    auto* bar = new QMenuBar(&window);
    bar->addMenu("File");
    window.setMenuBar(bar);
    window.show();
    window.resize(1200, 800);
    platform::NotificationCenter::defaultCenter().post(
        cameraraw::RawEditWindowController::RawEditorOpened{});
    for (int step = 0; step < 10; ++step) {
        time.advanceAndRun(0.05);
        QCoreApplication::processEvents();
    }
    QWidget* shield = window.findChild<QWidget*>("editorShield");
    ASSERT_TRUE(shield && shield->isVisible());
    EXPECT_EQ(window.childAt(window.centralWidget()->geometry().center()), shield);
    QWidget* atBar = window.childAt(bar->geometry().center());
    EXPECT_TRUE(atBar == bar || bar->isAncestorOf(atBar));
    platform::NotificationCenter::defaultCenter().post(
        cameraraw::RawEditWindowController::RawEditorClosed{});
}

TEST_F(MainWindowFolder, ShowsTheListedFolderWithItsTitleAndCount) {
    ASSERT_EQ(VIPS_INIT("quillmarsh_ui_tests"), 0);

    const fs::path folder = platform::testing::makeScratchFolder("window") / "Trip";
    fs::create_directories(folder);
    for (int i = 1; i <= 12; ++i) makeJPEG(folder / fmt::format("IMG_{:04}.jpg", i));
    std::ofstream(folder / "notes.txt") << "not an image";

    applyDarkAppearance();
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    // Wider than the headless screen, which the window first fits itself to.
    window.resize(1440, 900);
    FolderManager::shared().navigateTo(platform::URL::fileURL(folder.string(), true));

    auto listed = [&] {
        const auto& layout = window.toolbar()->layoutShown();
        return window.gridArea()->kindShown() == GridAreaKind::grid && !layout.countParts.empty() &&
               layout.countParts.front().text == "12 images";
    };
    for (int step = 0; step < 400 && !listed(); ++step) {
        time.advanceAndRun(0.05);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(listed()) << "the folder was not listed: area "
                          << int(window.gridArea()->kindShown()) << ", count "
                          << (window.toolbar()->layoutShown().countParts.empty()
                                  ? std::string("none")
                                  : window.toolbar()->layoutShown().countParts.front().text)
                          << ", title " << window.toolbar()->layoutShown().title.text;
    window.refreshNow();
    QCoreApplication::processEvents();

    const auto& layout = window.toolbar()->layoutShown();
    EXPECT_EQ(layout.title.kind, MainToolbarLayout::TitleKind::folder);
    EXPECT_EQ(layout.title.text, "Trip");
    EXPECT_EQ(layout.title.help, folder.string());
    EXPECT_TRUE(labelShows(*window.toolbar(), "Trip"));
    EXPECT_TRUE(labelShows(*window.toolbar(), "12 images"));
    EXPECT_FALSE(layout.showsThumbnailSize);  // the inspector leaves the bar too narrow

    // Without the inspector the bar is wide enough for the size slider and the
    // skipped part, which counts the one file that is not an image.
    window.contentView().showCacheLog.set(false);
    for (int step = 0; step < 20; ++step) {
        time.advanceAndRun(0.05);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(window.toolbar()->layoutShown().showsThumbnailSize);
    EXPECT_TRUE(labelShows(*window.toolbar(), "· 1 skipped"));

    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString((shots / "main-window-folder.png").string())));
    EXPECT_EQ(window.windowTitle(), QString::fromStdString(mainWindowTitle()));

    auto settle = [&] {
        for (int step = 0; step < 10; ++step) {
            time.advanceAndRun(0.05);
            QCoreApplication::processEvents();
        }
    };
    // A double-click opens the viewer over the window; closing it takes it away.
    auto* viewer = window.findChild<FullscreenOverlayGate*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->isVisible());
    QApplication::setActiveWindow(&window);
    window.contentView().openImage(FolderManager::shared().allImages.get().front(), false);
    settle();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->hostWindow(), &window);  // raised above the other windows while shown
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    window.contentView().showFullscreen.set(false);
    settle();
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    // An open editor window puts the shield over the main window.
    QWidget* shield = window.findChild<QWidget*>("editorShield");
    ASSERT_NE(shield, nullptr);
    platform::NotificationCenter::defaultCenter().post(
        cameraraw::RawEditWindowController::RawEditorOpened{});
    settle();
    EXPECT_TRUE(shield->isVisible());
    platform::NotificationCenter::defaultCenter().post(
        cameraraw::RawEditWindowController::RawEditorClosed{});
    settle();
    EXPECT_FALSE(shield->isVisible());
}

// A report built while the window shows a folder carries what the browser
// shows: the folder's name, the count, the subfolder flag and the selected
// image, once the launch has installed the browser's facts.
TEST_F(MainWindowFolder, AFeedbackReportCarriesTheFolderAndTheSelection) {
    ASSERT_EQ(VIPS_INIT("quillmarsh_ui_tests"), 0);
    const fs::path folder = platform::testing::makeScratchFolder("feedback-context") / "Harbour";
    fs::create_directories(folder);
    for (int i = 1; i <= 3; ++i) makeJPEG(folder / fmt::format("IMG_{:04}.JPG", i));

    MainWindow window;
    window.show();
    FolderManager::shared().navigateTo(platform::URL::fileURL(folder.string(), true));
    for (int step = 0; step < 400 && FolderManager::shared().gridList.get()->items.size() < 3;
         ++step) {
        time.advanceAndRun(0.05);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(FolderManager::shared().gridList.get()->items.size(), 3u);
    SelectionManager::shared().selectImage(
        platform::URL::fileURL((folder / "IMG_0002.JPG").string()));
    ASSERT_TRUE(SelectionManager::shared().selectedImageFile());

    auto browserContext = [] {
        const auto body = makeFeedbackPayload("It broke", {});
        return body ? (*body)["context"]["browser"] : nlohmann::json();
    };
    auto& source = FeedbackContextSource::installed();
    const auto installed = source.browser;
    source.browser = nullptr;
    EXPECT_FALSE(browserContext().contains("folder"));

    AppDelegate::installFeedbackContext();
    const auto browser = browserContext();
    source.browser = installed;
    EXPECT_EQ(browser["folder"], "Harbour");
    EXPECT_EQ(browser["items"], 3);
    EXPECT_EQ(browser["subfolders"], false);
    ASSERT_TRUE(browser.contains("selected")) << browser.dump();
    EXPECT_EQ(browser["selected"]["name"], "IMG_0002.JPG");
    EXPECT_EQ(browser["selected"]["ext"], "jpg");
    EXPECT_EQ(browser["selected"]["xmp"], false);
}

}  // namespace
}  // namespace quillmarsh
