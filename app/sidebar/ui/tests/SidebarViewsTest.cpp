/*
 * Drives the sidebar's widgets in a running Qt application and checks what they draw, deliver, ask
 * for and navigate to. Tests that need favourites write real folders under a scratch root, give
 * them to a test FolderManager, build a FolderBrowserView on it and let the queued work run before
 * looking at the result. Clicks, drops and menu choices are sent straight to widgets or actions,
 * and their effect is read from the manager, from recorded callbacks or from grabbed pixels. State
 * that belongs to the whole process, such as the palette, HOME and the Workspace launcher, is put
 * back by the test that changed it. A view goes before the manager it was built on, with the queue
 * drained in between.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sidebar/ui/DropTargetModifier.hpp"
#include "app/sidebar/ui/FavoriteThumbnailView.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "app/sidebar/ui/PathBarView.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// GoogleTest builds a new fixture object for each test, so neither the time scope nor the root
// path carries over from one test to the next.
class SidebarViewsTest : public ::testing::Test {
protected:
    // Runs before the test body, and that order matters: Qt aborts the process when a QWidget is
    // constructed before a QApplication exists.
    void SetUp() override {
        platform::qt::ensureTestApplication();
        root = platform::testing::makeScratchFolder("sidebar");
    }
    // Its runUntilIdle() is the point at which work put on the main queue takes effect; a check
    // made before it sees the state from before that work.
    platform::testing::TestTimeScope time;
    std::filesystem::path root;
};

// The folder "album" exists on disk but the file a.jpg is never written, so the crumbs have to
// come from the URL's path and not from reading the file.
TEST_F(SidebarViewsTest, PathBarNavigatesOnlyThroughFolderCrumbs) {
    std::filesystem::create_directories(root / "album");
    const auto file = URL::fileURL((root / "album" / "a.jpg").string());
    PathBarView bar;
    std::vector<std::string> navigated;
    // Records every navigation, so the comparison further down catches a wanted crumb that is
    // silent as well as an unwanted one that speaks.
    bar.onNavigate = [&](const URL& url) { navigated.push_back(url.path()); };
    bar.setURL(file);

    const auto buttons = bar.findChildren<PathBarCrumbButton*>();
    // An ASSERT, because the code below takes the last button and the one before it. findChildren
    // lists direct children in the order they were added, which makes back() the last crumb.
    ASSERT_EQ(buttons.size(), static_cast<qsizetype>(bar.crumbs().size()));
    EXPECT_EQ(buttons.back()->text(), "a.jpg");
    // Icon, a gap of 5, the name; padded 4 left and right, 2 above and below.
    for (const PathBarCrumbButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->font().pixelSize(), 12);
        const QFontMetrics metrics(button->font());
        // A name 30 pixels wide in a font 15 high gives 4 + 16 + 5 + 30 + 4 = 59 by 2 + 16 + 2 =
        // 20. The icon sets the height until the font grows taller than 16.
        const QSize size(4 + 16 + 5 + metrics.horizontalAdvance(button->text()) + 4,
                         2 + std::max(16, metrics.height()) + 2);
        EXPECT_EQ(button->sizeHint(), size);
        // A loose button of exactly the hinted size, so that the two rectangles are checked
        // without whatever size the bar's layout gave the original.
        PathBarCrumbButton sized;
        sized.setFont(button->font());
        sized.setText(button->text());
        sized.resize(size);
        // With a height of 20 the icon starts at y = (20 - 16) / 2 = 2.
        EXPECT_EQ(sized.iconRect(), QRect(4, (size.height() - 16) / 2, 16, 16));
        EXPECT_EQ(sized.textRect().left(), 4 + 16 + 5);
        // QRect::right() is the last pixel inside, hence the extra 1: at a width of 59 the text
        // covers 25 to 54, which is the 30 pixels of the name.
        EXPECT_EQ(sized.textRect().right(), size.width() - 4 - 1);
    }
    // Between each two crumbs a chevron drawn from the symbol, 9 points high.
    qsizetype separators = 0;
    for (const QLabel* label : bar.findChildren<QLabel*>()) {
        // A label that carries no pixmap is not a chevron and stays out of the count.
        if (label->pixmap().isNull()) continue;
        ++separators;
        // The device-independent size divides out the screen's scale, so 9 x 9 holds on a
        // high-density display too.
        EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(), QSize(9, 9));
    }
    EXPECT_EQ(separators, buttons.size() - 1);
    buttons.back()->click();  // a file: nothing
    // The crumb before the file is its folder, "album". The recorded list must hold that one path
    // and nothing else, which also proves that the click on the file stayed silent.
    buttons[buttons.size() - 2]->click();
    EXPECT_EQ(navigated, std::vector<std::string>{(root / "album").string()});

    // Clearing has to take effect at once: no event loop runs before the next check, so buttons
    // merely marked with deleteLater and still parented to the bar would be found. The bar keeps
    // its height, so an empty one does not move what lies below it.
    bar.setURL(std::nullopt);
    EXPECT_TRUE(bar.findChildren<PathBarCrumbButton*>().empty());
    EXPECT_EQ(bar.height(), PathBarView::barHeight);
}

TEST_F(SidebarViewsTest, DropTargetDeliversDropsFromOutsideOnTheMainQueue) {
    // A drag without the grid's marker has to behave alike under both settings.
    for (bool acceptInternal : {false, true}) {
        SCOPED_TRACE(acceptInternal);
        QWidget target;
        std::vector<std::string> dropped;
        installDropTarget(
            &target, [&](const URL& url) { dropped.push_back(url.path()); }, acceptInternal);
        EXPECT_TRUE(target.acceptDrops());
        // Declared before the events because they keep only a pointer to it; it has to live until
        // both have been handled.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/p/a.jpg"), QUrl::fromLocalFile("/p/b.jpg")});

        // A drag enters before it drops; Qt sends the drop to the widget it entered.
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_TRUE(dropped.empty());  // not before the main queue runs
        // The handler has accepted the drop by now but only queued the callback; this runs it.
        time.runUntilIdle();
        EXPECT_EQ(dropped, std::vector<std::string>{"/p/a.jpg"}) << "several files open the first";
    }
}

// Only the grid's marked drags are refused, and a drop gives one URL: a web
// address turns into the file URL of its path.
TEST_F(SidebarViewsTest, DropTargetRefusesOnlyMarkedDragsAndNormalisesTheFirstURL) {
    // The marker is kept apart from fill, so a marked and an unmarked drag can carry the very same
    // URL and differ in nothing else.
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool marked;
        std::vector<std::string> delivered;  // with acceptInternalDrags false
    };
    // Text is read in two ways: a file URL has its percent escapes decoded, so "c%20d.jpg" arrives
    // as "c d.jpg", while a plain path is taken literally, its space and even a line break
    // included. "hello" is neither, and delivers nothing.
    const std::vector<Case> cases = {
        {"outside file",
         [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile("/p/a.jpg")}); },
         false,
         {"/p/a.jpg"}},
        {"grid drag", [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile("/p/a.jpg")}); }, true, {}},
        {"web address",
         [](QMimeData& d) { d.setUrls({QUrl("https://example.org/photos/b.jpg")}); },
         false,
         {"/photos/b.jpg"}},
        {"path text", [](QMimeData& d) { d.setText("/p/c d.jpg"); }, false, {"/p/c d.jpg"}},
        {"file URL text",
         [](QMimeData& d) { d.setText("file:///p/c%20d.jpg"); },
         false,
         {"/p/c d.jpg"}},
        {"no URL", [](QMimeData& d) { d.setText("hello"); }, false, {}},
        // A text is one path, line breaks and all.
        {"two lines of paths",
         [](QMimeData& d) { d.setText("/p/c.jpg\n/p/d.jpg"); },
         false,
         {"/p/c.jpg\n/p/d.jpg"}},
    };
    // Seven cases under two settings make fourteen runs, each with a new widget and a new list, so
    // no drop can leak into the next comparison.
    for (const Case& c : cases) {
        for (bool acceptInternal : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (acceptInternal ? " (internal accepted)" : ""));
            QWidget target;
            std::vector<std::string> dropped;
            installDropTarget(
                &target, [&](const URL& url) { dropped.push_back(url.path()); }, acceptInternal);
            QMimeData data;
            c.fill(data);
            // The marker travels as an extra format beside the URL; the URL itself looks the same
            // as one from outside.
            if (c.marked) data.setData("com.mossgardener.dragSource", "skiagrid");
            QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&target, &enter);
            QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &drop);
            time.runUntilIdle();
            // Refusal needs both the marker and a target that does not take internal drags. The
            // "no URL" case therefore still counts as accepted although nothing is delivered:
            // acceptance is settled before the URL is worked out.
            const bool refused = c.marked && !acceptInternal;
            EXPECT_EQ(drop.isAccepted(), !refused);
            // The table lists what arrives when internal drags are refused, so the marked case
            // needs its own expectation for the setting that lets it through.
            const std::vector<std::string> expected =
                c.marked && acceptInternal ? std::vector<std::string>{"/p/a.jpg"} : c.delivered;
            EXPECT_EQ(dropped, expected);
        }
    }
}

// Each drop prints on its own lines what it found, from the items it was given
// to the URL it delivers or why it delivers none; the lines go to standard
// output, not into the session log.
TEST_F(SidebarViewsTest, DropTargetSaysWhatItSawAtEachStep) {
    // The lines are compared as a whole and in order, so an added, missing or reordered message
    // fails the case.
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool acceptInternal;
        std::vector<std::string> lines;
    };
    // The count in the first line is of URLs, not formats: two files give "2 provider(s)" but a
    // single type, text/uri-list. The line about the missing marker appears when internal drags
    // are refused, and is absent from both cases that accept them. A refused or unreadable drop
    // ends with its ❌ line.
    const std::vector<Case> cases = {
        {"outside files",
         [](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile("/p/a.jpg"), QUrl::fromLocalFile("/p/b.jpg")});
         },
         false,
         {"🔍 Drop: handleDrop called with 2 provider(s), acceptInternalDrags=false",
          "📋 Available types: [\"text/uri-list\"]",
          "✅ Drop: No internal marker found, accepting drop", "📁 Provider has fileURL type",
          "✅ Got URL directly: file:///p/a.jpg", "✅ Drop succeeded: /p/a.jpg",
          "   URL scheme: file", "   URL absoluteString: file:///p/a.jpg"}},
        {"grid drag",
         [](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile("/p/a.jpg")});
             d.setData("com.mossgardener.dragSource", "skiagrid");
         },
         false,
         {"🔍 Drop: handleDrop called with 1 provider(s), acceptInternalDrags=false",
          "📋 Available types: [\"text/uri-list\", \"com.mossgardener.dragSource\"]",
          "🔎 Found internal drag marker in provider",
          "❌ Drop: Ignoring internal drag from SkiaGridView (acceptInternalDrags=false)"}},
        {"path text",
         [](QMimeData& d) { d.setText("/p/c.jpg"); },
         true,
         {"🔍 Drop: handleDrop called with 1 provider(s), acceptInternalDrags=true",
          "📋 Available types: [\"text/plain\"]", "📁 Provider has fileURL type",
          "📝 Got URL string: /p/c.jpg", "✅ Drop succeeded: /p/c.jpg", "   URL scheme: file",
          "   URL absoluteString: file:///p/c.jpg"}},
        {"text that names no file",
         [](QMimeData& d) { d.setText("hello"); },
         true,
         {"🔍 Drop: handleDrop called with 1 provider(s), acceptInternalDrags=true",
          "📋 Available types: [\"text/plain\"]", "📁 Provider has fileURL type",
          "📝 Got URL string: hello", "❌ Failed to extract URL from item"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget target;
        std::vector<std::string> dropped;
        installDropTarget(
            &target, [&](const URL& url) { dropped.push_back(url.path()); }, c.acceptInternal);
        QMimeData data;
        c.fill(data);
        // Sent before the capture starts, so anything printed on entering is not part of the
        // compared text.
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        ::testing::internal::CaptureStdout();
        QApplication::sendEvent(&target, &drop);
        // Read before the queue runs, so the lines have to be printed while the drop itself is
        // handled, not later with the queued delivery.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        // The queued callback holds a reference to dropped, so it has to run before this turn of
        // the loop ends and the list is gone.
        time.runUntilIdle();
        std::vector<std::string> lines;
        std::istringstream stream(printed);
        // getline strips the line break but keeps an empty line as an empty string, so a stray
        // blank line would show up as a difference.
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
    // The session log is read from disk in full and searched for the first message, which each of
    // the drops above printed.
    std::ifstream log(FileLogger::shared().logFileURL());
    const std::string logged{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(logged.find("Drop: handleDrop called"), std::string::npos) << logged;
}

// A square without a picture shows one symbol in the secondary text colour in
// the middle of the dark square, nothing else drawn over it (no orange, no
// style icon): the crossed-out disk (18.24 points on the 48-point square)
// while the disk is not connected, else before its preview exists the filled
// folder or, for a photo favourite, the photo (0.4 of the side, 19.2 points).
// A symbol of n points is n x 1.25 pixels across, as in the sidebar's rows.
TEST_F(SidebarViewsTest, FavouriteWithoutPictureShowsItsSymbolInTheSecondaryColour) {
    struct Case {
        const char* name;
        bool isPhoto;
        bool available;
        const char* symbol;
        double pixels;  // the symbol's square
    };
    // The squares come to 18.24 x 1.25 = 22.8 pixels for the disk and 19.2 x 1.25 = 24 for the
    // other two.
    const Case cases[] = {
        {"disk not connected", false, false, "externaldrive.badge.xmark", 18.24 * 1.25},
        {"folder", false, true, "folder.fill", 19.2 * 1.25},
        {"photo", true, true, "photo", 19.2 * 1.25},
    };
    // The palette belongs to the whole application, so the original is kept and restored after the
    // loop; otherwise later tests would draw in these colours.
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    // A strong cyan, with a hue of about 186, far from the sidebar's orange and from any grey, so
    // that ink can be told by its colour alone.
    const QColor secondary(40, 200, 220);
    palette.setColor(QPalette::PlaceholderText, secondary);
    QApplication::setPalette(palette);
    std::map<std::string, QImage> drawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency lets the alpha of the square's own fill be read back
        // afterwards.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read; a QImage should not be
            // inspected while a painter is still active on it.
            QPainter painter(&image);
            // The null QImage is what asks for the symbol in place of a picture.
            paintFavoriteThumbnail(painter, QRect(0, 0, 48, 48), QImage(), c.isPhoto, c.available);
        }
        int inked = 0, other = 0;
        QRect inkedBounds;
        // The outermost two pixels on each side are left out, so the square's rim has no part in
        // either count.
        for (int y = 2; y < 46; ++y)
            for (int x = 2; x < 46; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Every channel has to lie within 3 of the colour and the alpha above 240, so
                // half-covered pixels on the symbol's smoothed edge do not count as ink.
                const bool ink = std::abs(pixel.red() - secondary.red()) < 4 &&
                                 std::abs(pixel.green() - secondary.green()) < 4 &&
                                 std::abs(pixel.blue() - secondary.blue()) < 4 &&
                                 pixel.alpha() > 240;
                if (ink) {
                    ++inked;
                    // Uniting with a null rectangle yields the other one, so the first ink pixel
                    // starts the bounds and no special case is needed.
                    inkedBounds |= QRect(x, y, 1, 1);
                } else if (pixel.alpha() > 100 && pixel.saturation() > 60 &&
                           std::abs(pixel.hue() - secondary.hue()) > 20) {
                    // Counts clearly coloured pixels whose hue is more than 20 away from the
                    // secondary colour. The black fill drops out through its low alpha, and the
                    // symbol's smoothed edges keep its hue.
                    ++other;
                }
            }
        EXPECT_GT(inked, 20);
        EXPECT_EQ(other, 0) << "only the symbol's ink is coloured";
        // The symbol's ink as it stands in its square, centred.
        QImage alone(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A reference picture with the symbol by itself: its glyph need not fill its square, so
        // the expected bounds are measured and not computed.
        alone.fill(Qt::transparent);
        {
            QPainter painter(&alone);
            // The square is centred on (24, 24): with 24 pixels it runs from 12 to 36, with 22.8
            // from 12.6 to 35.4.
            platform::qt::paintSymbol(
                painter, QRectF(24 - c.pixels / 2, 24 - c.pixels / 2, c.pixels, c.pixels), c.symbol,
                secondary);
        }
        QRect expected;
        for (int y = 2; y < 46; ++y)
            for (int x = 2; x < 46; ++x)
                if (alone.pixelColor(x, y).alpha() > 240) expected |= QRect(x, y, 1, 1);
        // One pixel of play, since an edge pixel blended with the dark fill can miss the colour
        // test and still pass the alpha test on the bare reference.
        EXPECT_NEAR(inkedBounds.left(), expected.left(), 1);
        EXPECT_NEAR(inkedBounds.right(), expected.right(), 1);
        EXPECT_NEAR(inkedBounds.top(), expected.top(), 1);
        EXPECT_NEAR(inkedBounds.bottom(), expected.bottom(), 1);
        // The square's own fill stays black at 0.28 at its edge.
        EXPECT_EQ(image.pixelColor(24, 6).alpha(), 71);
        drawn[c.name] = image;
    }
    // The checks in the loop are EXPECTs, which carry on after a failure, so this line is reached
    // even when a case fails.
    QApplication::setPalette(saved);
    // Guards against a drawing that ignores its flags: the three states must not collapse into one
    // picture.
    EXPECT_NE(drawn["folder"], drawn["photo"]);
    EXPECT_NE(drawn["folder"], drawn["disk not connected"]);
}

// Opening a favourite leaves no shared-content row selected beside it.
TEST_F(SidebarViewsTest, OpeningAFavouriteClearsTheSharedContentSelection) {
    std::filesystem::create_directories(root / "fav");
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    const auto favorite = URL::fileURL((root / "fav").string(), true);
    // The two flags at the end say whether the favourite is a photo and whether its disk is
    // connected; this one is a connected folder.
    folders->folders.set({MappedFolder{platform::UUID::random(), favorite, false, true}});
    auto model = SharedFoldersViewModel::make(
        std::make_shared<sidebartesting::FakeSharedFolderParticipants>(), center);
    // Declared outside the block below because the view's context gets its bare address; it has to
    // outlive the view.
    SidebarNodeSelection selection(model, SidebarNodeSelection::Ports{});
    {
        FolderBrowserView view(*folders);
        SharedContentContext context;
        context.model = model;
        context.selection = &selection;
        context.folders = folders.get();
        view.hostSharedContent(std::move(context));
        time.runUntilIdle();
        selection.select(SidebarNode::person("Ann"));
        // Makes sure there is a selection to clear, as the check after the click would otherwise
        // pass without proving anything.
        ASSERT_TRUE(selection.selected.get());
        QTreeWidgetItem* row = view.tree()->topLevelItem(0);
        ASSERT_TRUE(row);
        // Emitting the signal runs the view's click handling without a shown window or mouse
        // coordinates.
        Q_EMIT view.tree()->itemClicked(row, 0);
        time.runUntilIdle();
        EXPECT_FALSE(selection.selected.get());
        // Clearing the selection must not swallow the click: the favourite is opened as well.
        EXPECT_EQ(folders->currentDirectory.get(), std::optional(favorite));
    }
    // With the view gone and the manager still alive, work left on the queue runs now. The reset
    // comes after it, so that nothing queued finds the manager destroyed.
    time.runUntilIdle();
    folders.reset();
}

// A favourite's menu holds the sharing entries for a photo as for a folder;
// a reveal that fails, from it or from a crumb, writes nothing of its own
// into the session log.
TEST_F(SidebarViewsTest, MenusOfFavouritesAndCrumbsRevealAndShare) {
    std::filesystem::create_directories(root / "fav");
    // Writes one byte so that the photo exists; the temporary stream closes the file at the end of
    // the statement.
    std::ofstream(root / "fav" / "a.jpg") << "x";
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    const MappedFolder photo{platform::UUID::random(),
                             URL::fileURL((root / "fav" / "a.jpg").string()), true, true};
    const MappedFolder folder{platform::UUID::random(), URL::fileURL((root / "fav").string(), true),
                              false, true};
    folders->folders.set({photo, folder});
    // Makes every reveal fail: the bus address names a socket that does not exist, and the
    // launcher set next refuses whatever program it is given. Both settings are process-wide and
    // are undone after the block.
    platform::Workspace::setSessionBusForTesting("unix:path=/nonexistent-bus", 10);
    platform::Workspace::setLauncherForTesting(
        [](const std::string& executable,
           const std::vector<std::string>&) -> std::expected<void, platform::WorkspaceError> {
            return std::unexpected(platform::WorkspaceError{ENOENT, executable});
        });
    {
        FolderBrowserView view(*folders);
        std::vector<std::string> shared;
        // Runs while the menu is being filled and adds its own entry, so the position of "Share
        // Folder…" in the expected list shows when the view calls it.
        view.setShareEntries([&](QMenu& menu, const URL& url) {
            shared.push_back(url.path());
            menu.addAction("Share Folder…");
        });
        time.runUntilIdle();
        // Separators are actions too and have an empty text, which is why the expected list
        // contains empty strings.
        const auto texts = [](const QMenu& menu) {
            std::vector<std::string> out;
            for (const QAction* action : menu.actions())
                out.push_back(action->text().toStdString());
            return out;
        };
        const std::vector<std::string> expected = {
            "Show in File Manager", "Publish Folder Online…", "", "Share Folder…", "",
            "Remove from Favorites"};
        for (const MappedFolder& favorite : {photo, folder}) {
            SCOPED_TRACE(favorite.url.path());
            QMenu menu;
            view.fillFavoriteMenu(menu, favorite);
            EXPECT_EQ(texts(menu), expected);
            // The first entry is the reveal. Triggering it stands in for the user's choice without
            // opening the menu, and the drain after it lets the failure finish before the next
            // menu.
            menu.actions().front()->trigger();
            time.runUntilIdle();
        }
        // One call per menu, in order, and the photo hands over its own path and not that of the
        // folder around it.
        EXPECT_EQ(shared, (std::vector<std::string>{photo.url.path(), folder.url.path()}));

        PathBarView bar;
        bar.setURL(photo.url);
        ASSERT_FALSE(bar.crumbs().empty());
        QMenu menu;
        // The last crumb is the photo itself. Its menu is the short one, with no sharing and no
        // removal.
        bar.fillCrumbMenu(menu, bar.crumbs().back());
        EXPECT_EQ(texts(menu), (std::vector<std::string>{"Show in File Manager", "Copy Path"}));
        menu.actions().front()->trigger();
        time.runUntilIdle();
    }
    // Undoes both replacements, so that later tests in this process do not inherit a launcher that
    // fails.
    platform::Workspace::setLauncherForTesting(nullptr);
    platform::Workspace::setSessionBusForTesting({});
    std::ifstream log(FileLogger::shared().logFileURL());
    const std::string logged{std::istreambuf_iterator<char>(log), {}};
    // The entire log is searched for the warning sign, so the failed reveals have to be silent on
    // both paths, favourite and crumb.
    EXPECT_EQ(logged.find("⚠️"), std::string::npos) << logged;
    time.runUntilIdle();
    folders.reset();
}

// The open favourite's row is marked, and the mark follows each navigation.
TEST_F(SidebarViewsTest, FavouriteRowIsMarkedWhileTheGridShowsItsFolder) {
    std::filesystem::create_directories(root / "one" / "sub");
    std::filesystem::create_directories(root / "two");
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    const auto one = URL::fileURL((root / "one").string(), true);
    const auto two = URL::fileURL((root / "two").string(), true);
    folders->folders.set({MappedFolder{platform::UUID::random(), one, false, true},
                          MappedFolder{platform::UUID::random(), two, false, true}});
    {
        FolderBrowserView view(*folders);
        time.runUntilIdle();
        // Reads the mark from the item's data and not from pixels, so the view needs neither a
        // size nor to be shown.
        const auto marked = [&] {
            std::vector<bool> rows;
            for (int k = 0; k < view.tree()->topLevelItemCount(); ++k)
                rows.push_back(
                    view.tree()->topLevelItem(k)->data(0, FolderBrowserView::currentRole).toBool());
            return rows;
        };
        // A row is marked for its exact folder: inside "one/sub" even the row of "one" loses the
        // mark. The last step starts with no row marked and shows that the mark comes back.
        const struct {
            const char* name;
            URL folder;
            std::vector<bool> rows;
        } steps[] = {
            {"first favourite", one, {true, false}},
            {"second favourite", two, {false, true}},
            {"subfolder of the first",
             URL::fileURL((root / "one" / "sub").string(), true),
             {false, false}},
            {"first favourite again", one, {true, false}},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            folders->navigateTo(step.folder);
            // The mark follows the manager through the queue, so it is compared only after the
            // drain.
            time.runUntilIdle();
            EXPECT_EQ(marked(), step.rows);
        }
    }
    time.runUntilIdle();
    folders.reset();
}

// A favourite row is the sidebar's generic folder row: inset 8 from the
// column's sides and 2 from its neighbours, its fill rounded at 14, its
// content padded 5 above and below the 48-pixel thumbnail.
TEST_F(SidebarViewsTest, AFavouriteRowStandsInsetWithTheGenericRowsCorners) {
    std::filesystem::create_directories(root / "one");
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    const auto one = URL::fileURL((root / "one").string(), true);
    folders->folders.set({MappedFolder{platform::UUID::random(), one, false, true}});
    {
        FolderBrowserView view(*folders);
        // The points checked below are pixel positions, so the column gets a fixed size.
        view.resize(260, 600);
        view.show();
        // Opening the favourite marks its row, and the marked row is the one with a fill to
        // measure.
        folders->navigateTo(one);
        time.runUntilIdle();
        const QImage image = view.tree()->viewport()->grab().toImage();
        // The sidebar's orange: 198/255, 0.4 and 0.2 are red 198, green 102 and blue 51.
        const QColor accent = QColor::fromRgbF(198.0 / 255.0, 0.4, 0.2);
        const auto filled = [&](int x, int y) {
            const QColor pixel = image.pixelColor(x, y);
            return std::abs(pixel.red() - accent.red()) < 6 &&
                   std::abs(pixel.green() - accent.green()) < 6 &&
                   std::abs(pixel.blue() - accent.blue()) < 6;
        };
        const int height = view.tree()->visualItemRect(view.tree()->topLevelItem(0)).height();
        // 48 for the thumbnail, 10 of padding and 4 of inset make a row 62 high.
        EXPECT_EQ(height, 48 + 2 * 5 + 2 * 2);
        const int middle = height / 2;
        // In a row 62 high the fill covers y = 2 to 59 and starts at x = 8, so the top-left
        // corner's circle is centred on (22, 16). The point (11, 4) is about 16.3 from there,
        // beyond the radius of 14, while (30, 3) is past the curve on the straight edge. At the
        // bottom, y = 58 is still filled and y = 61 lies in the inset.
        const struct {
            const char* where;
            int x, y;
            bool fill;
        } points[] = {
            {"left of the inset", 5, middle, false},
            {"inside the inset", 11, middle, true},
            {"top-left corner, outside the radius", 11, 4, false},
            {"top edge past the radius", 30, 3, true},
            {"bottom edge", 11, height - 3, false},
            {"below the row", 30, height - 1, false},
            {"above the bottom inset", 30, height - 4, true},
        };
        for (const auto& point : points)
            EXPECT_EQ(filled(point.x, point.y), point.fill) << point.where;
    }
    time.runUntilIdle();
    folders.reset();
}

// A shared favourite's symbol is drawn in the desktop's accent colour, not
// in the sidebar's own orange.
TEST_F(SidebarViewsTest, ASharedFavouritesSymbolTakesTheDesktopsAccent) {
    std::filesystem::create_directories(root / "shared");
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    const auto shared = URL::fileURL((root / "shared").string(), true);
    folders->folders.set({MappedFolder{platform::UUID::random(), shared, false, true}});
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    const QColor accent(30, 190, 60);
    // The view has to take its accent from the palette's Highlight role. A green stands in for it
    // here, well apart from the sidebar's orange.
    palette.setColor(QPalette::Highlight, accent);
    QApplication::setPalette(palette);
    {
        FolderBrowserView view(*folders);
        // Every favourite counts as shared; the other two sources stay empty.
        view.setRowSources(
            {.isShared = [](const URL&) { return true; }, .mirrored = {}, .follow = {}});
        view.resize(260, 600);
        view.show();
        time.runUntilIdle();
        const QImage image = view.tree()->viewport()->grab().toImage();
        const auto near = [](const QColor& pixel, const QColor& ink) {
            return std::abs(pixel.red() - ink.red()) < 12 &&
                   std::abs(pixel.green() - ink.green()) < 12 &&
                   std::abs(pixel.blue() - ink.blue()) < 12 && pixel.alpha() > 200;
        };
        int accentInk = 0, sidebarInk = 0;
        // Scans the right half of the first row, where the symbol stands, and so leaves the
        // thumbnail out. The test never navigates, so no orange fill of a marked row can disturb
        // the second count.
        for (int y = 0; y < std::min(image.height(), FolderBrowserView::rowHeight); ++y)
            for (int x = image.width() / 2; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (near(pixel, accent)) ++accentInk;
                if (near(pixel, QColor::fromRgbF(198.0 / 255.0, 0.4, 0.2))) ++sidebarInk;
            }
        // A low bar on purpose: the symbol is small, and its smoothed edges fall outside the
        // tolerance.
        EXPECT_GT(accentInk, 3);
        EXPECT_EQ(sidebarInk, 0);
        // Its box is as big as the same symbol's in the shared-by-me rows
        // (beside text of 12 points), ending 16 before the row's edge; the
        // help reaches 2 beyond it.
        const QRect row = view.tree()->visualItemRect(view.tree()->topLevelItem(0));
        // Rounded up to whole pixels. If the row's last pixel is 259 and the side 15, the box
        // starts at 259 + 1 - 16 - 15 = 229.
        const int side = int(std::ceil(sidebarSymbolSide(12)));
        const int boxLeft = row.right() + 1 - 16 - side;
        // Tests both sides of the boundary: for a box starting at 229, x = 227 shows the help and
        // x = 226 no longer does.
        EXPECT_EQ(view.helpAt({boxLeft - 2, row.center().y()}),
                  "Shared with other people via the cloud");
        EXPECT_EQ(view.helpAt({boxLeft - 3, row.center().y()}), "");
    }
    QApplication::setPalette(saved);
    time.runUntilIdle();
    folders.reset();
}

// The favourites are a flat list: a favourite's subfolders are not rows. The
// header, the rows, the strip after them and the sections of shared content
// share the column's one scroll area; the host's strip stands under it.
TEST_F(SidebarViewsTest, FavouritesAreAFlatListInTheColumnsOneScrollArea) {
    // Real subfolders on disk, so a list that did read them would have children to show.
    std::filesystem::create_directories(root / "fav" / "b-sub");
    std::filesystem::create_directories(root / "fav" / "a-sub");
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    const auto favorite = URL::fileURL((root / "fav").string(), true);
    folders->folders.set({MappedFolder{platform::UUID::random(), favorite, false, true}});
    auto model = SharedFoldersViewModel::make(
        std::make_shared<sidebartesting::FakeSharedFolderParticipants>(), center);
    SidebarNodeSelection selection(model, SidebarNodeSelection::Ports{});

    // Held by pointer so that it can be destroyed at the end of the test while the model, the
    // selection and the manager it was given still exist.
    auto view = std::make_unique<FolderBrowserView>(*folders);
    EXPECT_GE(view->minimumWidth(), 200);
    SharedContentContext context;
    context.model = model;
    context.selection = &selection;
    context.folders = folders.get();
    QWidget* sections = view->hostSharedContent(std::move(context));
    time.runUntilIdle();
    QTreeWidget* tree = view->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_EQ(top->text(0), "fav");
    // Asks for expansion on purpose: rows that load their children when opened would gain them
    // during the drain that follows.
    top->setExpanded(true);
    time.runUntilIdle();
    EXPECT_EQ(top->childCount(), 0);
    EXPECT_FALSE(tree->rootIsDecorated());
    // With one favourite the list is exactly one row high; it takes the height of its content and
    // leaves scrolling to the column.
    EXPECT_EQ(tree->height(), FolderBrowserView::rowHeight) << "the list itself never scrolls";

    QScrollArea* scroll = view->scrollArea();
    for (QWidget* inside : {static_cast<QWidget*>(view->favoritesHeader()),
                            static_cast<QWidget*>(tree), view->appendStrip(), sections})
        EXPECT_TRUE(scroll->widget()->isAncestorOf(inside));
    // Climbs from the sections to the scroll area's content. A second scroll area on the way would
    // give the sections a scroll position of their own.
    for (QWidget* around = sections->parentWidget(); around != scroll->widget();
         around = around->parentWidget())
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(around))
            << "the sections scroll with the favourites";

    // Under the scroll area, above the split with the filter panel.
    auto* strip = new QWidget;
    // Created without a parent. The check on its parent below shows that the view places it in its
    // own widgets, so Qt deletes it together with the view.
    view->addBottomWidget(strip);
    EXPECT_FALSE(scroll->isAncestorOf(strip));
    EXPECT_EQ(strip->parentWidget(), scroll->parentWidget());
    EXPECT_TRUE(view->split()->isAncestorOf(strip));
    EXPECT_FALSE(view->filterPanel()->isAncestorOf(strip));
    view.reset();
    time.runUntilIdle();
    folders.reset();
}

namespace {

// Counts the store's preview requests by folder.
class RecordingPreviewStore final : public FavoriteThumbnailStore {
public:
    // Coming on screen must never force a preview, so a forced request fails the test wherever it
    // comes from.
    void requestPreview(const platform::URL& folder, bool force) override {
        EXPECT_FALSE(force) << folder.path();
        ++asked[folder.lastPathComponent()];
    }
    // Keyed by the last path component, so the folders need distinct names. Looking a name up with
    // [] adds it with a count of 0, which is why the check for an empty map comes before the first
    // lookup.
    std::map<std::string, int> asked;
};

}  // namespace

// Each favourite's thumbnail asks the store for its preview when it comes on
// screen: when the column is shown, when the folded favourites open again and
// when a row scrolls back into sight. So do the rows of shared-by-me folders.
TEST_F(SidebarViewsTest, AThumbnailAsksForItsPreviewEachTimeItComesOnScreen) {
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    std::vector<MappedFolder> favorites;
    // Seven favourites, f0 to f6, are connected; f7 has its last flag false and stands for a disk
    // that is away.
    for (int k = 0; k < 8; ++k) {
        const auto folder = root / ("f" + std::to_string(k));
        std::filesystem::create_directories(folder);
        favorites.push_back(MappedFolder{platform::UUID::random(),
                                         URL::fileURL(folder.string(), true), false, k != 7});
    }
    folders->folders.set(favorites);
    std::filesystem::create_directories(root / "mine");
    // The view gets the address of this set, so it is declared outside the block in which the view
    // lives; the same goes for the store.
    platform::Published<std::set<std::string>> sharedPaths{{(root / "mine").string()}};
    auto store = std::make_shared<RecordingPreviewStore>();
    {
        FolderBrowserView view(*folders, *store);
        // Without a model or a selection the context still yields the row for the folder shared by
        // the user, which is all this test needs.
        SharedContentContext context;
        context.folders = folders.get();
        context.sharedPaths = &sharedPaths;
        QWidget* sections = view.hostSharedContent(std::move(context));
        time.runUntilIdle();
        EXPECT_TRUE(store->asked.empty()) << "nothing is on screen yet";
        view.resize(250, 400);
        view.show();
        // Two kinds of pending work take turns: Qt's events lay out and show the widgets, the main
        // queue runs what they asked for, and the second round handles the events which that work
        // posted.
        QApplication::processEvents();
        time.runUntilIdle();
        QApplication::processEvents();
        const auto askedOf = [&](int k) { return store->asked["f" + std::to_string(k)]; };
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(askedOf(k), 1) << k;
            // The thumbnail sits in a widget set on the row, while a favourite that is not
            // connected has no such widget at all.
            QWidget* cell = view.tree()->itemWidget(view.tree()->topLevelItem(k), 0);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(cell->findChild<FavoriteThumbnailView*>()) << k;
        }
        EXPECT_EQ(askedOf(7), 0) << "a favourite on a disk not connected has no thumbnail view";
        EXPECT_FALSE(view.tree()->itemWidget(view.tree()->topLevelItem(7), 0));
        EXPECT_EQ(store->asked["mine"], 1);
        EXPECT_EQ(sections->findChildren<FavoriteThumbnailView*>().size(), 1);

        // Events are processed after folding and again after opening, so the rows are really gone
        // before they return and the second request stems from that return.
        view.setFavoritesExpanded(false);
        QApplication::processEvents();
        view.setFavoritesExpanded(true);
        QApplication::processEvents();
        for (int k = 0; k < 7; ++k) EXPECT_EQ(askedOf(k), 2) << k;

        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        // The scroll range has to exceed two rows, or going to the end might leave the first row
        // in sight and the next checks would prove nothing.
        ASSERT_GT(bar->maximum(), 2 * FolderBrowserView::rowHeight);
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        EXPECT_EQ(askedOf(0), 2) << "scrolled out of sight";
        bar->setValue(0);
        QApplication::processEvents();
        // Third request for f0: once when shown, once when unfolded, once when scrolled back. f6
        // stays at two.
        EXPECT_EQ(askedOf(0), 3) << "back in sight";
        EXPECT_EQ(askedOf(6), 2) << "leaving sight asks for nothing";
    }
    time.runUntilIdle();
    folders.reset();
}

// A path typed below the dialog's starting folder is the one folder added,
// whatever else its list highlighted.
// The button: the plus symbol 6 points before its title, both centred on a
// plate 8 points high above and below, set in 10 left and right and 8 above
// and below.
TEST_F(SidebarViewsTest, AddFolderButtonShowsItsSymbolBesideTheTitle) {
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    FolderBrowserView view(*folders);
    view.resize(250, 600);
    view.show();
    QApplication::processEvents();
    QPushButton* button = view.addFolderButton();
    QLabel* symbol = nullptr;
    QLabel* title = nullptr;
    // Tells the button's labels apart by their pixmap: the one that has a picture is the symbol,
    // the other the title.
    for (QLabel* label : button->findChildren<QLabel*>())
        (label->pixmap().isNull() ? title : symbol) = label;
    ASSERT_TRUE(symbol && title);
    EXPECT_EQ(title->text(), "Add Folder…");
    // right() is the last pixel inside, hence the 1: a symbol ending at pixel 24 and a title
    // starting at 31 leave 31 - 24 - 1 = 6.
    EXPECT_EQ(title->geometry().left() - symbol->geometry().right() - 1, 6);
    const int middle = button->width() / 2;
    // Symbol and title are centred as a pair; halving whole pixels can be off by one.
    EXPECT_LE(std::abs((symbol->geometry().left() + title->geometry().right()) / 2 - middle), 1);
    const int content = std::max(symbol->height(), title->height());
    // Outer margin and plate padding are 8 each, above and below: a content 16 high makes a button
    // of 48.
    EXPECT_EQ(button->height(), 8 + 8 + content + 8 + 8);
    // The button takes the whole width of the column, and the inset at the sides is drawn inside
    // it.
    EXPECT_EQ(button->width(), view.width());
}

TEST_F(SidebarViewsTest, AddFolderAddsOnlyTheFolderTypedIntoItsDialog) {
    const std::filesystem::path home = root / "home";
    const std::filesystem::path trip = home / "Pictures" / "Trip";
    std::filesystem::create_directories(trip);
    // getenv points into the environment, which setenv may overwrite, so the value is copied
    // first. The pointer itself later serves just to tell whether HOME was set at all.
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    auto view = std::make_unique<FolderBrowserView>(*folders);
    view->show();

    // The dialog is a window of its own that leaves the main window usable:
    // the click returns with it open, and nothing is modal.
    QTimer::singleShot(0, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the folder dialog is modal";
            modal->reject();
        }
    });
    view->addFolderButton()->click();
    auto* dialog = view->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    // These object names belong to the widgets of Qt's own file dialog; a native one would leave
    // both pointers null.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_TRUE(edit && list) << "not the non-native dialog";
    // The dialog's file model reads folders in the background, so the list is polled by the real
    // clock, for ten seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (list->model()->rowCount(list->rootIndex()) < 1 &&
           std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The state a typed path leaves when the list's extended selection kept
    // the folder it passed on the way: that row still highlighted beside
    // the typed one, the name field holding the typed path.
    const QString typed = QString::fromStdString(trip.string());
    edit->setText(typed);
    // Select without Clear adds the first row to whatever is highlighted, which gives the leftover
    // highlight the dialog must not turn into a second favourite.
    list->selectionModel()->select(list->model()->index(0, 0, list->rootIndex()),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    {
        // Changing the selection can rewrite the name field, so the path is put in again, with the
        // field's signals blocked to keep the list from following the text.
        const QSignalBlocker quiet(edit);
        edit->setText(typed);
    }
    EXPECT_TRUE(folders->folders.get().empty()) << "nothing is added before the dialog's answer";
    // accept() is protected in QFileDialog but is still a slot, so it is invoked by name; this is
    // what pressing the dialog's button leads to.
    QMetaObject::invokeMethod(dialog, "accept");
    time.runUntilIdle();
    // Put back ahead of the ASSERT below, which would leave the test at once on failure. A HOME
    // that was not set is removed again, not left as an empty string.
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");

    const auto favourites = folders->folders.get();
    // Exactly one: the typed folder is added and the highlighted row is not. The ASSERT also
    // guards the index on the next line.
    ASSERT_EQ(favourites.size(), 1u);
    EXPECT_EQ(favourites[0].url.path(), trip.string());
    // Destroys the dialog too, since it is a child of the view, before the queue is drained and
    // the manager goes.
    view.reset();
    time.runUntilIdle();
    folders.reset();
}

}  // namespace
}  // namespace quillmarsh
