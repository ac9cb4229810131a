#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "app/spacemap/SpaceMapPainter.hpp"
#include "app/spacemap/SpaceMapTexts.hpp"
#include "app/spacemap/tests/SpaceMapTreeFixture.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

struct SpaceMapPaneFixture : ::testing::Test {
    platform::testing::TestTimeScope time;
    fs::path dir = platform::testing::makeScratchFolder("pane");

    void drain() {
        while (!platform::DispatchQueue::waitUntilIdleOrMainWork()) time.runUntilIdle();
        time.runUntilIdle();
    }
    // A pane over a fresh index in the scratch folder, with nothing else.
    SpaceMapPane::Ports bareDependencies() {
        SpaceMapIndex::Ports ports;
        ports.databasePath = dir / "db" / "spacemap.sqlite";
        return {.index = std::make_shared<SpaceMapIndex>(ports),
                .byteText = [](std::int64_t b) { return std::to_string(b); },
                .favorites = {},
                .select = {},
                .open = {},
                .thumbnails = {}};
    }
};

// A folder of photos in subfolders: the overview shows the favourite with a
// frame per folder and a tile per file, the summary counts them; the picture
// goes under the build folder for a look. QM_SPACEMAP_SHOT_FOLDER names a real
// folder to show instead.
TEST_F(SpaceMapPaneFixture, OverviewOfAPhotoFolder) {
    platform::qt::ensureTestApplication();
    fs::path root = dir / "Holiday";
    if (const char* real = std::getenv("QM_SPACEMAP_SHOT_FOLDER")) {
        root = real;
    } else {
        int n = 0;
        for (const char* sub : {"Beach", "Hills", "Town", "Raw"})
            for (int i = 0; i < 6 + n % 5; ++i, ++n) {
                fs::create_directories(root / sub);
                QImage photo(320 + 40 * (n % 7), 240, QImage::Format_RGB32);
                photo.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
                photo.save(
                    QString::fromStdString(
                        (root / sub / ("IMG_" + std::to_string(1000 + n) + ".jpg")).string()),
                    "JPEG", 95);
            }
        testing::writeFile(root / "Raw" / "IMG_2000.CR2", 8'000);
        testing::writeFile(root / "notes.txt", 40'000);
    }
    SpaceMapIndex::Ports ports;
    ports.databasePath = dir / "db" / "spacemap.sqlite";
    auto index = std::make_shared<SpaceMapIndex>(ports);
    std::optional<platform::URL> selected;
    SpaceMapPane pane(
        {.index = index,
         .byteText = [](std::int64_t b) { return std::to_string((b + 500) / 1000) + " KB"; },
         .favorites =
             [&] {
                 return std::vector<SpaceMapFavorite>{
                     {platform::URL::fileURL(root.string(), true)}};
             },
         .select = [&](const platform::URL& url) { selected = url; },
         .open = {},
         .thumbnails =
             [](const std::string& path, auto deliver) {
                 QImageReader reader(QString::fromStdString(path));
                 reader.setScaledSize(reader.size().scaled(256, 256, Qt::KeepAspectRatio));
                 const QImage image = reader.read();
                 deliver(image.isNull() ? std::nullopt : std::optional(image));
             }});
    pane.resize(900, 600);
    pane.show();
    pane.setCurrentFolder(platform::URL::fileURL(root.string(), true));
    // Passes finish, raise the revision, and the pane builds again.
    for (int i = 0; i < 20; ++i) drain();
    EXPECT_EQ(pane.summaryText().toStdString().find("scanning"), std::string::npos)
        << pane.summaryText().toStdString();
    EXPECT_EQ(pane.summaryText().toStdString().rfind(root.filename().string(), 0), 0u);
    // In a narrow column the line loses its middle; the whole line is the tooltip.
    const std::string wide = pane.summaryText().toStdString();
    EXPECT_EQ(pane.summaryToolTip().toStdString(), wide);
    pane.resize(380, 600);
    QCoreApplication::processEvents();
    const QString narrow = pane.summaryText();
    ASSERT_NE(narrow.toStdString(), wide);
    const QString whole = QString::fromStdString(wide);
    const auto cut = narrow.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 0) << narrow.toStdString() << " / " << wide;
    EXPECT_TRUE(whole.startsWith(narrow.left(cut))) << narrow.toStdString();
    EXPECT_TRUE(whole.endsWith(narrow.mid(cut + 1))) << narrow.toStdString();
    EXPECT_GT(narrow.size() - cut - 1, 0) << "the end of the line stays";
    EXPECT_EQ(pane.summaryToolTip().toStdString(), wide);
    pane.resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.summaryText().toStdString(), wide);
    const auto& layout = pane.view()->layout();
    EXPECT_GE(layout.frames.size(), 1u);
    EXPECT_GE(layout.tiles.size(), 10u);
    // A tile two levels down selects the top folder that holds it.
    const auto* tile = &layout.tiles.front();
    for (const auto& t : layout.tiles)
        if (t.entry->path.find('/', root.string().size() + 1) != std::string::npos) tile = &t;
    pane.view()->onChoose(tile->entry->path);
    ASSERT_TRUE(selected);
    EXPECT_EQ(fs::path(selected->path()).parent_path(), root);
    // Large photo tiles show their thumbnails once delivered.
    pane.grab();
    for (int i = 0; i < 5; ++i) drain();
    EXPECT_GT(pane.view()->thumbnailCount(), 0u);
    const QImage shot = pane.grab().toImage();
    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(shot.save(QString::fromStdString((shots / "spacemap-pane.png").string())));

    // Into the largest subfolder without the overview: a zoom from its
    // rectangle, pictured halfway and after it ended.
    pane.findChildren<QCheckBox*>().back()->setChecked(false);
    for (int i = 0; i < 5; ++i) drain();
    time.advanceAndRun(0.3);  // the cross-fade to the other variant ends
    pane.view()->layout();
    std::string sub;
    for (const auto& e : pane.view()->scene().root().children)
        if (e.isDir) {
            sub = e.path;
            break;
        }
    ASSERT_FALSE(sub.empty());
    pane.setCurrentFolder(platform::URL::fileURL(sub, true));
    for (int i = 0; i < 50 && pane.view()->scene().folderPath() != sub; ++i) {
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.runUntilIdle();
    }
    ASSERT_EQ(pane.view()->scene().transition().kind, SpaceMapTransitionKind::zoomIn);
    time.advanceAndRun(0.07);
    EXPECT_GT(pane.view()->scene().transition().eased, 0.3);
    EXPECT_TRUE(pane.grab().toImage().save(
        QString::fromStdString((shots / "spacemap-pane-zooming.png").string())));
    time.advanceAndRun(0.3);
    for (int i = 0; i < 5; ++i) drain();
    EXPECT_FALSE(pane.view()->scene().transitioning());
    EXPECT_EQ(pane.view()->scene().folderPath(), sub);
    EXPECT_TRUE(pane.grab().toImage().save(
        QString::fromStdString((shots / "spacemap-pane-zoomed.png").string())));
    pane.findChildren<QCheckBox*>().back()->setChecked(true);
}

// The index ticks while a folder is scanned: a tick that changes nothing
// lays nothing out again, and the status line follows the browser's
// selection and the sizes the scan brings, without a click on the map.
TEST_F(SpaceMapPaneFixture, ScanTicksRepaintOnlyChangesAndKeepTheStatusLineCurrent) {
    platform::qt::ensureTestApplication();
    const fs::path root = dir / "Ticks";
    fs::create_directories(root / "Day");
    testing::writeFile(root / "Day" / "a.jpg", 3'000);
    SpaceMapIndex::Ports ports;
    ports.databasePath = dir / "db" / "spacemap.sqlite";
    auto index = std::make_shared<SpaceMapIndex>(ports);
    SpaceMapPane pane({.index = index,
                       .byteText = [](std::int64_t b) { return std::to_string(b) + " B"; },
                       .favorites = {},
                       .select = {},
                       .open = {},
                       .thumbnails = {}});
    pane.findChildren<QCheckBox*>().back()->setChecked(false);  // no overview
    pane.resize(600, 400);
    pane.show();
    pane.setCurrentFolder(platform::URL::fileURL(root.string(), true));
    for (int i = 0; i < 10; ++i) drain();
    const auto day = platform::URL::fileURL((root / "Day").string(), true);
    EXPECT_EQ(pane.statusText().toStdString(), "—");
    pane.browserSelectionChanged(day, {.image = {}, .folder = day, .extraImages = {}});
    EXPECT_EQ(pane.statusText().toStdString(), "Day · 3000 B · " + day.path());
    EXPECT_EQ(pane.statusPathToolTip().toStdString(), day.path());

    pane.view()->layout();
    const auto generation = pane.view()->scene().layoutGeneration();
    pane.reload();  // as the index's revision does on every tick
    for (int i = 0; i < 3; ++i) drain();
    pane.view()->layout();
    EXPECT_EQ(pane.view()->scene().layoutGeneration(), generation)
        << "an unchanged listing lays nothing out";

    testing::writeFile(root / "Day" / "b.jpg", 2'000);
    index->rescan(day, std::nullopt);
    for (int i = 0; i < 10; ++i) drain();
    EXPECT_EQ(pane.statusText().toStdString(), "Day · 5000 B · " + day.path())
        << "the scan's new size, no click needed";
    pane.view()->layout();
    EXPECT_NE(pane.view()->scene().layoutGeneration(), generation);

    // The pointer moving over a tile leaves its tooltip where it entered.
    const SpaceMapRect tile = pane.view()->layout().tiles.at(0).rect;
    for (const float f : {0.3f, 0.6f}) {
        const QPointF at(tile.left + tile.width() * f, tile.top + tile.height() * f);
        QMouseEvent move(QEvent::MouseMove, at, pane.view()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane.view(), &move);
    }
    EXPECT_FLOAT_EQ(pane.view()->scene().hover().x, tile.left + tile.width() * 0.3f);
    EXPECT_FLOAT_EQ(pane.view()->scene().hover().y, tile.top + tile.height() * 0.3f);
    pane.findChildren<QCheckBox*>().back()->setChecked(true);
}

// A photo whose thumbnail cannot be had is asked for once: later paints (a
// selection, another thumbnail arriving) do not ask again, until a scene
// without it has pruned the mark.
TEST_F(SpaceMapPaneFixture, AThumbnailThatCannotBeHadIsAskedForOnce) {
    platform::qt::ensureTestApplication();
    SpaceMapView view;
    view.resize(400, 300);
    std::map<std::string, int> asked;
    view.setThumbnailSource(
        [&](const std::string& path, std::function<void(std::optional<QImage>)> deliver) {
            ++asked[path];
            if (path.ends_with("good.jpg")) {
                QImage image(64, 64, QImage::Format_RGB32);
                image.fill(Qt::red);
                deliver(image);
            } else {
                deliver(std::nullopt);
            }
        });
    const auto photo = testing::scenePhoto;
    auto sceneOf = [&](std::vector<SpaceMapSceneEntry> files) {
        SpaceMapSceneEntry root;
        root.children = std::move(files);
        return root;
    };
    view.setScene(sceneOf({photo("/p/broken.jpg", 500), photo("/p/good.jpg", 400)}), "/p");
    view.grab();
    drain();
    view.setSelectedPath("/p/good.jpg");
    view.grab();
    drain();
    EXPECT_EQ(view.thumbnailCount(), 1u);
    EXPECT_EQ(asked["/p/broken.jpg"], 1);
    EXPECT_EQ(asked["/p/good.jpg"], 1);

    view.setScene(sceneOf({photo("/q/other.jpg", 500)}), "/q");
    view.grab();
    drain();
    time.advanceAndRun(0.3);  // the cross-fade ends and prunes
    view.setScene(sceneOf({photo("/p/broken.jpg", 500), photo("/p/good.jpg", 400)}), "/p");
    view.grab();
    drain();
    EXPECT_EQ(asked["/p/broken.jpg"], 2) << "pruned with its scene, asked again with it";
}

// Thumbnails are kept as delivered, and asked for until 1200 are held
// (those still on their way do not count).
TEST_F(SpaceMapPaneFixture, ThumbnailsAreKeptAsDeliveredAndAskedForUpToTheCap) {
    platform::qt::ensureTestApplication();
    SpaceMapView view;
    view.resize(400, 300);
    view.setThumbnailSource(
        [](const std::string&, std::function<void(std::optional<QImage>)> deliver) {
            QImage image(2048, 1536, QImage::Format_RGB32);
            image.fill(Qt::blue);
            deliver(image);
        });
    SpaceMapSceneEntry one;
    one.children = {testing::scenePhoto("/p/big.jpg", 500)};
    view.setScene(one, "/p");
    view.grab();
    drain();
    ASSERT_TRUE(view.thumbnail("/p/big.jpg"));
    EXPECT_EQ(view.thumbnail("/p/big.jpg")->size(), QSize(2048, 1536));

    SpaceMapView wide;
    wide.resize(3200, 2900);
    std::atomic<int> asked{0};
    wide.setThumbnailSource(
        [&asked](const std::string&, std::function<void(std::optional<QImage>)>) { ++asked; });
    SpaceMapSceneEntry many;
    for (int k = 0; k < 1300; ++k)
        many.children.push_back(testing::scenePhoto(fmt::format("/q/{:04}.jpg", k), 100));
    wide.setScene(many, "/q");
    wide.grab();
    drain();
    std::size_t taking = 0;
    for (const auto& tile : wide.layout().tiles) taking += spaceMapTileTakesThumbnail(tile);
    ASSERT_GT(taking, SpaceMapView::maxThumbnails);
    EXPECT_EQ(asked, int(taking));
}

// A click on a tile makes it the map's selected item before the owner hears
// of it; a double click on a file does the same.
TEST_F(SpaceMapPaneFixture, AClickSelectsTheTileThenTellsTheOwner) {
    platform::qt::ensureTestApplication();
    SpaceMapView view;
    view.resize(400, 300);
    SpaceMapSceneEntry root;
    root.children = {testing::scenePhoto("/p/a.jpg", 500), testing::scenePhoto("/p/b.jpg", 400)};
    view.setScene(root, "/p");
    std::vector<std::string> chosen;
    view.onChoose = [&](const std::string& path) {
        chosen.push_back(path + (view.selectedPath() == path ? " selected" : ""));
    };
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        for (const auto& tile : view.layout().tiles) {
            const QPointF at(tile.rect.left + 2, tile.rect.top + 2);
            QMouseEvent click(type, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&view, &click);
        }
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"/p/a.jpg selected", "/p/b.jpg selected",
                                                "/p/a.jpg selected", "/p/b.jpg selected"}));
    // Only the left button's double click chooses or opens; a right one does nothing.
    SpaceMapSceneEntry folders;
    SpaceMapSceneEntry folder;
    folder.name = "x";
    folder.path = "/p/x";
    folder.bytes = 50;
    folder.isDir = true;
    folder.family = 6;
    folder.children = {testing::scenePhoto("/p/x/c.jpg", 50)};
    folders.children = {folder};
    view.setScene(folders, "/p");
    std::vector<std::string> opened;
    view.onOpen = [&](const std::string& path) { opened.push_back(path); };
    chosen.clear();
    const auto& tile = view.layout().frames.empty() ? view.layout().tiles.front().rect
                                                    : view.layout().frames.front().rect;
    const QPointF at(tile.left + 4, tile.top + 4);
    QMouseEvent right(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &right);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(chosen.empty());
    QMouseEvent left(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &left);
    EXPECT_EQ(opened, (std::vector<std::string>{"/p/x"}));
    drain();
}

// The map takes whatever size its pane leaves it: with no room it lays out
// nothing, and a sliver paints.
TEST_F(SpaceMapPaneFixture, AMapWithNoRoomLaysOutNothing) {
    platform::qt::ensureTestApplication();
    SpaceMapView view;
    view.resize(0, 0);
    SpaceMapSceneEntry root;
    root.children = {testing::scenePhoto("/p/a.jpg", 500), testing::scenePhoto("/p/b.jpg", 400)};
    view.setScene(root, "/p");
    EXPECT_EQ(view.size(), QSize(0, 0));
    EXPECT_TRUE(view.layout().tiles.empty());
    EXPECT_TRUE(view.layout().frames.empty());
    view.resize(1, 3);
    EXPECT_FALSE(view.grab().isNull());
    EXPECT_TRUE(view.layout().tiles.empty());
    drain();
}

// The current folder's accent outline stays on the map while it cross-fades
// into the next scene.
TEST_F(SpaceMapPaneFixture, TheCurrentFolderStaysMarkedDuringATransition) {
    platform::qt::ensureTestApplication();
    SpaceMapView view;
    view.resize(400, 300);
    auto folder = [](std::string path, std::uint64_t bytes) {
        auto e = testing::scenePhoto(std::move(path), bytes);
        e.isDir = true;
        e.family = 6;
        return e;
    };
    auto sceneOf = [](std::vector<SpaceMapSceneEntry> entries) {
        SpaceMapSceneEntry root;
        root.children = std::move(entries);
        return root;
    };
    view.setScene(sceneOf({testing::scenePhoto("/p/a.jpg", 500)}), "/p");
    view.grab();
    view.setCurrentPath("/q/x");
    view.setScene(sceneOf({folder("/q/x", 300), testing::scenePhoto("/q/b.jpg", 500)}), "/q");
    ASSERT_EQ(view.scene().transition().kind, SpaceMapTransitionKind::crossFade);
    const auto marked = *view.layout().findFocusRect("/q/x");
    const QPoint onOutline(static_cast<int>(marked.left + 1.5f),
                           static_cast<int>((marked.top + marked.bottom) / 2));
    time.advanceAndRun(0.14);
    ASSERT_TRUE(view.scene().transitioning());
    const QColor during = view.grab().toImage().pixelColor(onOutline);
    time.advanceAndRun(0.3);
    ASSERT_FALSE(view.scene().transitioning());
    const QColor after = view.grab().toImage().pixelColor(onOutline);
    EXPECT_GT(after.red(), after.blue() + 60) << "the accent outline";
    EXPECT_NEAR(during.red(), after.red(), 8);
    EXPECT_NEAR(during.blue(), after.blue(), 8);
}

// Rescan in the overview measures again from the favourite that holds the
// current folder, also before the map has caught up with a move to another one.
TEST_F(SpaceMapPaneFixture, RescanRightAfterMovingToAnotherFavouriteStartsFromIt) {
    platform::qt::ensureTestApplication();
    const fs::path one = dir / "One", two = dir / "Two";
    fs::create_directories(one / "A");
    fs::create_directories(two / "mid" / "B");
    testing::writeFile(one / "A" / "a.jpg", 1'000);
    testing::writeFile(two / "mid" / "B" / "b.jpg", 2'000);
    std::mutex mutex;
    std::vector<std::string> lines;
    SpaceMapIndex::Ports ports;
    ports.databasePath = dir / "db" / "spacemap.sqlite";
    ports.log = [&](std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    };
    auto index = std::make_shared<SpaceMapIndex>(ports);
    const auto url = [](const fs::path& p) { return platform::URL::fileURL(p.string(), true); };
    SpaceMapPane pane(
        {.index = index,
         .byteText = {},
         .favorites =
             [&] {
                 return std::vector<SpaceMapFavorite>{{url(one), false}, {url(two), false}};
             },
         .select = {},
         .open = {},
         .thumbnails = {}});
    pane.findChildren<QCheckBox*>().back()->setChecked(true);  // overview
    const auto lineCount = [&] {
        std::lock_guard lock(mutex);
        return lines.size();
    };
    // Both favourites measured once, the map on the first: the move to the
    // other one asks for nothing, so what measures it again is the rescan.
    for (const fs::path& shown : {two / "mid" / "B", one / "A"}) {
        pane.setCurrentFolder(url(shown));
        for (std::size_t seen = 0, i = 0; i < 200 && (i < 10 || lineCount() != seen); ++i) {
            seen = lineCount();
            drain();
            QApplication::processEvents();
        }
    }
    pane.setCurrentFolder(url(two / "mid" / "B"));
    pane.findChild<QToolButton*>()->click();
    const auto indexedTwo = [&] {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(lines, [](const std::string& line) {
            return line.starts_with("🗺️ SpaceMapIndex: indexed Two —");
        });
    };
    // The rescan hops between the index's queue and the main thread.
    for (int i = 0; i < 200 && !indexedTwo(); ++i) {
        drain();
        QApplication::processEvents();
    }
    EXPECT_TRUE(indexedTwo()) << [&] {
        std::lock_guard lock(mutex);
        return fmt::format("{}", fmt::join(lines, "\n"));
    }();
}

// With no folder open, and in an empty folder, the map writes its empty text
// in the middle of the view.
// The two settings' labels are in the caption font, as the summary is.
TEST_F(SpaceMapPaneFixture, TheSettingsAreLabelledInTheCaptionFont) {
    platform::qt::ensureTestApplication();
    SpaceMapPane pane(bareDependencies());
    const QCheckBox plain;
    const auto boxes = pane.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 2);
    for (const QCheckBox* box : boxes)
        EXPECT_DOUBLE_EQ(box->font().pointSizeF(), plain.font().pointSizeF() * 0.85)
            << box->text().toStdString();
    // The summary, a gap of at least 8 and the rescan button, 8 between each.
    pane.resize(600, 400);
    pane.show();
    QApplication::processEvents();
    auto* rescan = pane.findChild<QToolButton*>();
    ASSERT_NE(rescan, nullptr);
    const QLabel* summary = nullptr;
    for (auto* label : pane.findChildren<QLabel*>())
        if (label->y() < rescan->geometry().bottom() && label->toolTip() == label->text() &&
            !label->text().isEmpty())
            summary = label;
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(rescan->x() - summary->geometry().right() - 1, 8 + 8 + 8);
    // The rescan symbol is as tall as the caption font.
    const int caption = QFontInfo(summary->font()).pixelSize();
    EXPECT_EQ(rescan->iconSize(), QSize(caption, caption));
    drain();
}

// A divider runs under the toolbar and another over the status line; in a
// narrow pane the summary gives way down to nothing before the controls do.
TEST_F(SpaceMapPaneFixture, DividersFrameTheMapAndTheSummaryGivesWayFirst) {
    platform::qt::ensureTestApplication();
    SpaceMapPane pane(bareDependencies());
    pane.resize(600, 400);
    pane.show();
    QApplication::processEvents();
    std::vector<const QFrame*> lines;
    for (const QFrame* frame : pane.findChildren<QFrame*>())
        if (frame->frameShape() == QFrame::HLine) lines.push_back(frame);
    ASSERT_EQ(lines.size(), 2u);
    std::ranges::sort(lines, {}, [](const QFrame* f) { return f->y(); });
    const auto* rescan = pane.findChild<QToolButton*>();
    EXPECT_GT(lines[0]->y(), rescan->geometry().bottom());
    EXPECT_EQ(lines[0]->geometry().bottom() + 1, pane.view()->y());
    EXPECT_EQ(pane.view()->geometry().bottom() + 1, lines[1]->y());

    const QLabel* summary = nullptr;
    for (auto* label : pane.findChildren<QLabel*>())
        if (label->y() < rescan->geometry().bottom() && label->toolTip() == label->text())
            summary = label;
    ASSERT_NE(summary, nullptr);
    const int rest = pane.width() - summary->width();
    pane.resize(rest + 10, 400);
    QApplication::processEvents();
    EXPECT_EQ(summary->width(), 10);
    const auto boxes = pane.findChildren<QCheckBox*>();
    for (const QCheckBox* box : boxes)
        EXPECT_LE(box->geometry().right() + 1, pane.width() - 10) << box->text().toStdString();
    drain();
}

// The map marks a newly opened folder and takes the overview setting at
// once, while the listing for them is still being built.
TEST_F(SpaceMapPaneFixture, TheMapFollowsTheFolderAndTheOverviewBeforeTheirListing) {
    platform::qt::ensureTestApplication();
    fs::create_directories(dir / "Open");
    SpaceMapPane pane(bareDependencies());
    auto* overview = pane.findChildren<QCheckBox*>().back();
    ASSERT_EQ(overview->text().toStdString(), "Overview");
    EXPECT_EQ(pane.view()->scene().overview(), overview->isChecked());
    const auto open = platform::URL::fileURL((dir / "Open").string(), true);
    pane.setCurrentFolder(open);
    EXPECT_EQ(pane.view()->scene().currentPath(), open.path());
    for (const bool on : {!overview->isChecked(), overview->isChecked()}) {
        overview->setChecked(on);
        EXPECT_EQ(pane.view()->scene().overview(), on);
    }
    for (int i = 0; i < 5; ++i) drain();
    EXPECT_EQ(pane.view()->scene().currentPath(), open.path());
    pane.setCurrentFolder(std::nullopt);
    EXPECT_EQ(pane.view()->scene().currentPath(), "");
    drain();
}

// In a cross-fade the incoming scene has no background of its own: between
// its tiles the outgoing scene fades out over the map's background.
TEST_F(SpaceMapPaneFixture, ACrossFadeShowsTheOutgoingSceneBetweenTheIncomingTiles) {
    platform::qt::ensureTestApplication();
    SpaceMapView view;
    view.resize(400, 300);
    SpaceMapSceneEntry one;
    one.children = {testing::scenePhoto("/p/a.jpg", 500)};
    view.setScene(one, "/p");
    const SpaceMapRect tile = view.layout().tiles.at(0).rect;
    const QPoint at(static_cast<int>(tile.left) + 12, static_cast<int>(tile.bottom) - 12);
    const QColor alone = view.grab().toImage().pixelColor(at);
    const QColor background = QColor::fromRgba(kSpaceMapBackground);
    ASSERT_GT(
        std::abs(alone.red() - background.red()) + std::abs(alone.green() - background.green()),
        60);
    view.setScene(SpaceMapSceneEntry{}, "/q");
    ASSERT_EQ(view.scene().transition().kind, SpaceMapTransitionKind::crossFade);
    time.advanceAndRun(0.03);
    const double t = view.scene().transition().eased;
    ASSERT_GT(t, 0.3);
    ASSERT_LT(t, 0.7);
    const QColor during = view.grab().toImage().pixelColor(at);
    const double kept = std::floor((1 - t) * 255) / 255;
    for (const auto& [was, now, bg] :
         {std::tuple{alone.red(), during.red(), background.red()},
          std::tuple{alone.green(), during.green(), background.green()},
          std::tuple{alone.blue(), during.blue(), background.blue()}})
        EXPECT_NEAR(now, bg + (was - bg) * kept, 3) << "t " << t;
    time.advanceAndRun(0.3);
    drain();
}

TEST_F(SpaceMapPaneFixture, AnItalianSessionLabelsTheSettingsInItalian) {
    platform::qt::ensureTestApplication();
    platform::L10n::resetForTesting();
    SpaceMapTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    {
        SpaceMapPane pane(bareDependencies());
        std::vector<std::string> labels;
        for (const QCheckBox* box : pane.findChildren<QCheckBox*>())
            labels.push_back(box->text().toStdString());
        std::ranges::sort(labels);
        EXPECT_EQ(labels, (std::vector<std::string>{"Panoramica", "Solo foto"}));
        std::vector<std::string> tips;
        for (const QWidget* control : pane.findChildren<QAbstractButton*>())
            tips.push_back(control->toolTip().toStdString());
        std::ranges::sort(tips);
        EXPECT_EQ(tips,
                  (std::vector<std::string>{
                      "Nasconde i file che la griglia non mostra (archivi, documenti…).", "Rileggi",
                      "Tiene in vista l'intero preferito e segna solo dove ti trovi."}));
        drain();
    }
    platform::L10n::resetForTesting();
}

TEST_F(SpaceMapPaneFixture, TheEmptyMapSaysSoWithOrWithoutAFolder) {
    platform::qt::ensureTestApplication();
    const fs::path empty = dir / "Empty";
    fs::create_directories(empty);
    SpaceMapIndex::Ports ports;
    ports.databasePath = dir / "db" / "spacemap.sqlite";
    SpaceMapPane pane({.index = std::make_shared<SpaceMapIndex>(ports),
                       .byteText = [](std::int64_t b) { return std::to_string(b) + " B"; },
                       .favorites = {},
                       .select = {},
                       .open = {},
                       .thumbnails = {}});
    pane.resize(600, 400);
    pane.show();
    // Pixels of the middle band unlike the view's corner: the text.
    const auto written = [&] {
        const QImage shot = pane.view()->grab().toImage();
        int differing = 0;
        for (int y = shot.height() / 2 - 12; y < shot.height() / 2 + 4; ++y)
            for (int x = 0; x < shot.width(); ++x)
                differing += shot.pixel(x, y) != shot.pixel(2, 2);
        return differing;
    };
    for (const auto& folder : {std::optional<platform::URL>{},
                               std::optional(platform::URL::fileURL(empty.string(), true))}) {
        pane.setCurrentFolder(folder);
        for (int i = 0; i < 5; ++i) drain();
        EXPECT_EQ(pane.view()->emptyText(), "No files here") << (folder ? "empty folder" : "none");
        EXPECT_GT(written(), 20) << (folder ? "empty folder" : "none");
    }
}

}  // namespace
}  // namespace quillmarsh
