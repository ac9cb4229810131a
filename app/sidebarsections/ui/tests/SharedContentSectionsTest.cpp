/*
 * Drives the sidebar's sections, split, scrollbar and banner with synthetic Qt events and
 * off-screen painting, and checks what they show, store and draw. The section tests put their data
 * into fake sources with fill(), then call context() to build the model and selection that the
 * widgets read. Updates are deferred, so a test changes a source or clicks, runs the time scope
 * until idle and only then looks. Rows may have been rebuilt by that time, which is why they are
 * looked up anew instead of being kept. Drawing is checked by painting into an image and reading
 * its pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/tests/SuiteAppDesktopFixture.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "app/sidebarsections/MirroredFolderRows.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/ZelkoSidebar.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "app/sidebarsections/ui/ScrollbarView.hpp"
#include "app/sidebarsections/ui/SharedContentSections.hpp"
#include "app/sidebarsections/ui/SidebarKeyView.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "app/sidebarsections/ui/SuiteAppViews.hpp"
#include "app/sidebarsections/ui/VStackSplitView.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
using sidebartesting::mirroredEntry;

// Sends the press and the release straight to the widget, with no hit testing, so the widget need
// not be on screen. A null point stands for the centre; as QPoint(0, 0) is null in Qt, the top
// left corner can't be asked for.
void sectionsClick(QWidget* widget, QPoint at = {}) {
    if (at.isNull()) at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The buttons of a release are those still held after it, hence none here, while the press
    // lists the left one.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), widget->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

template <class Row>
std::vector<Row*> sectionsRows(QWidget* in) {
    // isVisibleTo asks whether a row would show if `in` were shown, so this works on a column that
    // never was. Tests index the result as the order on screen. The pointers last only until the
    // section rebuilds its rows.
    std::vector<Row*> rows;
    for (auto* row : in->findChildren<Row*>())
        if (row->isVisibleTo(in)) rows.push_back(row);
    return rows;
}

// Application, library and mirrored folder rows all share this row class, so one lookup by title
// serves every section. The first match wins; null means that no visible row has the title.
SidebarFolderRow* sectionsRowTitled(QWidget* in, const QString& title) {
    for (auto* row : sectionsRows<SidebarFolderRow>(in))
        if (row->values().title == title) return row;
    return nullptr;
}

ZelkoCollectionNode sectionsCollection(std::string id, std::string name, int members) {
    ZelkoCollectionNode node;
    node.id = std::move(id);
    node.name = std::move(name);
    // The IDs are random because just their number matters here: it is the count that the row
    // shows.
    for (int k = 0; k < members; ++k) node.memberAssetIDs.push_back(platform::UUID::random());
    return node;
}

// Holds the sources and models that the sections point to. A test's widgets are locals of its
// body, so they are gone before TearDown takes the models apart.
class SharedContentSectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        root = platform::testing::makeScratchFolder("shared-content");
        // The defaults live in a scratch file, so stored folds and positions stay inside one test.
        // They must exist before the folder manager and the expansion, which are built on them.
        defaults = std::make_unique<platform::UserDefaults>(root / "defaults.json");
        folders = testing::makeTestFolderManager(*defaults, center);
        participants = std::make_shared<sidebartesting::FakeSharedFolderParticipants>();
        expansion = std::make_unique<ZelkoSidebarExpansion>(*defaults);
        collections = std::make_unique<ZelkoCollectionsModel>(center);
    }
    void TearDown() override {
        // Queued work runs while everything it may touch still exists. Then the selection goes
        // before the model it was made over, and the folder manager before the defaults.
        time.runUntilIdle();
        selection.reset();
        model.reset();
        folders.reset();
    }

    // Gives the entry a real directory, as clicking its row opens the local copy.
    // create_directories accepts one that is already there, so a test may build the same entry
    // twice, as the one with "Harbour" does.
    SharedFolderEntry folder(const char* name, std::uint8_t id) {
        auto entry = mirroredEntry(name, id);
        std::filesystem::create_directories(root / "mirror" / name);
        entry.localURL = URL::fileURL((root / "mirror" / name).string(), true);
        return entry;
    }

    // Sets the sources only. Call it before context(), so that the model made there starts from
    // this content; later changes to the participants need model->reload().
    void fill() {
        auto anna = folder("Holiday", 1);
        anna.ownerDisplayName = "anna";
        anna.assetCount = 26;
        // Fewer previews than assets, 11 of 26, makes the row read "11/26". The next folder has
        // all 40, so its row gives the plain count and the size instead.
        anna.downloadedPreviewCount = 11;
        auto zoe = folder("Wedding proofs", 2);
        zoe.ownerDisplayName = "Zoë";
        zoe.canEdit = false;
        zoe.assetCount = 40;
        zoe.downloadedPreviewCount = 40;
        zoe.declaredTotalBytes = 1'250'000'000;
        // No owner is set, so this folder gets no group row and comes after the owned ones.
        auto unnamed = folder("Club", 3);
        participants->shared = {anna, zoe, unnamed};

        auto tablet = folder("Camera Roll", 4);
        tablet.deviceID = "dev-tablet";
        tablet.deviceName = "Tablet 10";
        tablet.declaredPhotoCount = 120;
        // "Tablet 9" is listed after "Tablet 10" and must still be shown first. A plain text
        // comparison would put "10" before "9", so this checks that the numbers in names are
        // compared as numbers.
        auto phone = folder("Screenshots", 5);
        phone.deviceID = "dev-phone";
        phone.deviceName = "Tablet 9";
        auto zelkoFolder = folder("Zelko Main", 6);
        zelkoFolder.deviceID = "zelko-lib";
        zelkoFolder.deviceName = "Studio";
        // The same entry is a device folder here and the library's folder below, which lets the
        // tests check that it is shown in one place only.
        participants->devices = {tablet, phone, zelkoFolder};

        ZelkoLibrary library = sidebartesting::zelkoTestLibrary("zelko-lib", "Main library");
        library.folders = {zelkoFolder};
        library.directoryURL = zelkoFolder.localURL;
        library.readyCount = 3;
        library.totalCount = 10;
        library.machineName = "Studio";
        participants->libraries = {library};
        ZelkoCollectionNode trips = sectionsCollection("set:Trips", "Trips", 3);
        trips.kind = ZelkoCollectionNodeKind::set;
        // Nested in the set, so three collection rows appear while it is open: Trips, Beach and
        // Alpha.
        trips.children = {sectionsCollection("collection:B", "Beach", 1200)};
        zelkoRoots = {trips, sectionsCollection("collection:A", "Alpha", 2)};

        std::filesystem::create_directories(root / "mine" / "Trips");
        std::filesystem::create_directories(root / "mine" / "archive");
        sharedPaths.set({(root / "mine" / "Trips").string(), (root / "mine" / "archive").string()});

        // forKey's result is dereferenced unchecked, so the keys must name known applications.
        // Zelko and Orvel both have zero documents, yet their rows differ: Zelko counts its
        // libraries.
        catalog.nodes.set({{*SuiteApp::forKey("penwhistle"), 5, 2'500'000},
                           {*SuiteApp::forKey("zelko"), 0, 0},
                           {*SuiteApp::forKey("orvel"), 0, 0}});
    }

    // Makes a new model and selection on every call and drops the fixture's hold on the former
    // ones. The context carries a plain pointer to the selection, so a test should use one context
    // and not call this again while a column lives.
    SharedContentContext context() {
        model = SharedFoldersViewModel::make(participants, center);
        selection = std::make_unique<SidebarNodeSelection>(model, SidebarNodeSelection::Ports{});
        SharedContentContext c;
        c.model = model;
        c.selection = selection.get();
        c.folders = folders.get();
        c.catalog = &catalog;
        c.sharedPaths = &sharedPaths;
        c.expansion = expansion.get();
        c.collections = collections.get();
        // A null pixmap makes application rows fall back to their placeholder square; tests of the
        // icon itself replace this function.
        c.appIcon = [](const SuiteApp&, int) { return QPixmap(); };
        // Reads the field at each call, so a test may replace the roots after fill().
        c.zelkoRoots = [this](const ZelkoLibrary&) { return zelkoRoots; };
        c.reveal = [this](const URL& url) { revealed.push_back(url.path()); };
        return c;
    }

    // Declared first, hence destroyed last: the other members go away while the time scope still
    // stands.
    platform::testing::TestTimeScope time;
    std::filesystem::path root;
    platform::NotificationCenter center;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<FolderManager> folders;
    std::shared_ptr<sidebartesting::FakeSharedFolderParticipants> participants;
    std::shared_ptr<SharedFoldersViewModel> model;
    std::unique_ptr<SidebarNodeSelection> selection;
    SuiteAppsCatalog catalog;
    platform::Published<std::set<std::string>> sharedPaths{{}};
    std::unique_ptr<ZelkoSidebarExpansion> expansion;
    std::unique_ptr<ZelkoCollectionsModel> collections;
    std::vector<std::string> revealed;
    std::vector<ZelkoCollectionNode> zelkoRoots;
};

// A collection's name ends 4, a gap of at least 4 and another 4 before its
// count, shortened in its middle when the row is narrow.
TEST_F(SharedContentSectionsTest, ACollectionsNameKeepsItsGapBeforeTheCount) {
    fill();
    // 300 letters are far wider than the 260 pixel section, so the name has to be shortened and
    // its end falls as close to the count as the row permits.
    zelkoRoots = {sectionsCollection("collection:L", std::string(300, 'l'), 7)};
    SuiteAppsSection section(context());
    section.resize(260, 600);
    section.show();
    time.runUntilIdle();
    QApplication::processEvents();
    QWidget* row = nullptr;
    // The row is found by its tooltip, which is exactly this text for a collection. Only one
    // collection exists here, so the match is unique.
    for (auto* widget : section.findChildren<QWidget*>())
        if (widget->toolTip() == "Zelko collection." && widget->isVisibleTo(&section)) row = widget;
    ASSERT_NE(row, nullptr);
    QPalette ink = row->palette();
    // Pure red marks the name's pixels. The count has to be drawn in another colour, or the scan
    // below would take it for the name's end.
    ink.setColor(QPalette::Text, QColor(255, 0, 0));
    row->setPalette(ink);
    const QImage image = row->grab().toImage();
    QFont small;
    small.setPixelSize(10);
    // The left edge of the count: the row's width less paddings of 8 and 6 and the width of "7" in
    // the 10 pixel font.
    const int countLeft =
        row->width() - 8 - 6 - QFontMetrics(small).horizontalAdvance(QLocale().toString(7));
    int nameRight = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // The columns are scanned from the left, so the last hit is the name's rightmost
            // pixel. The margin of 80 passes over greys, whose channels are equal.
            if (pixel.red() - std::max(pixel.green(), pixel.blue()) > 80) nameRight = x;
        }
    ASSERT_GT(nameRight, 0) << "the name is drawn";
    // nameRight is the index of a pixel, not an edge, hence the extra 1: with 12 free columns the
    // last name pixel may be at countLeft - 13 at most.
    EXPECT_LE(nameRight, countLeft - 1 - 4 - 4 - 4);
}

// A header's and a group row's title end 6, a flexible space and another 6
// before the count, however long the title.
TEST_F(SharedContentSectionsTest,
       HeadersAndGroupRowsKeepTheirSpacingOnBothSidesOfTheFlexibleSpace) {
    const QString title(200, QChar('W'));
    SidebarSectionHeader header("folder", title, 7, true, {});
    SidebarGroupRow group("person", title, 7, false, {}, {});
    // The second number is the space between the count and the row's trailing edge: 12 for a
    // header, 8 and 6 for a group row.
    const std::pair<QWidget*, int> rows[] = {{&header, 12}, {&group, 8 + 6}};
    QFont small;
    small.setPixelSize(10);
    const int countAdvance = QFontMetrics(small).horizontalAdvance(QLocale().toString(7));
    for (const auto& [row, padding] : rows) {
        // The rows are never shown and have no layout around them, so they are sized by hand;
        // grab() renders hidden widgets too.
        row->resize(240, row->sizeHint().height());
        const QImage image = row->grab().toImage();
        const QColor ground = image.pixelColor(0, 0);
        const int countLeft = row->width() - padding - countAdvance;
        int titleRight = -1;
        // Stops at the count's left edge, so the count's own pixels are not taken for the title.
        for (int x = 0; x < countLeft; ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // A pixel belongs to the title if its lightness is more than 40 from the ground's,
                // in either direction, so the test holds for light and dark palettes alike.
                if (std::abs(pixel.lightness() - ground.lightness()) > 40) titleRight = x;
            }
        ASSERT_GT(titleRight, 0) << "the title is drawn";
        EXPECT_LE(titleRight, countLeft - 1 - 6 - 6) << row->metaObject()->className();
    }
}

// Checks the content of all the sections against fill() in one go, hosted in the real folder
// browser. Up to the screenshot nothing is shown, so visibility is asked relative to the browser.
TEST_F(SharedContentSectionsTest, TheSidebarShowsEverySectionWithItsGroupsAndRows) {
    fill();
    FolderBrowserView browser(*folders);
    auto* column = browser.hostSharedContent(context());
    EXPECT_EQ(browser.hostSharedContent({}), column) << "hosted once";
    time.runUntilIdle();
    ASSERT_TRUE(column->sharedWithMe()->isVisibleTo(&browser));
    ASSERT_TRUE(column->fromMyDevices()->isVisibleTo(&browser));
    ASSERT_TRUE(column->apps()->isVisibleTo(&browser));

    // The user's own shares by name, without counts while the previews have none.
    auto* mine = column->sharedByMe();
    ASSERT_TRUE(mine->isVisibleTo(&browser));
    const auto mineRows = sectionsRows<SidebarFolderRow>(mine);
    ASSERT_EQ(mineRows.size(), 2u);
    // The set of paths yields "Trips" first, as capitals sort before small letters in a byte
    // comparison. The section must order names without regard to case to put "archive" on top.
    EXPECT_EQ(mineRows[0]->values().title, "archive");
    EXPECT_EQ(mineRows[1]->values().title, "Trips");
    EXPECT_FALSE(mineRows[0]->values().subtitle);
    sectionsClick(mineRows[1]);
    time.runUntilIdle();
    EXPECT_EQ(selection->selected.get(),
              SidebarNode::sharedByMeFolder((root / "mine" / "Trips").string()));
    // Looked up again: the click may have rebuilt the section, and mineRows would then hold dead
    // pointers.
    ASSERT_NE(sectionsRowTitled(mine, "Trips"), nullptr);
    EXPECT_TRUE(sectionsRowTitled(mine, "Trips")->values().isSelected) << "follows the open folder";

    // Owners anna, then Zoë, then the folder without an owner; the header
    // counts folders, not groups.
    auto* shared = column->sharedWithMe();
    const auto groups = sectionsRows<SidebarGroupRow>(shared);
    // Three folders but two groups, as "Club" has no owner to be grouped under.
    EXPECT_EQ(groups.size(), 2u);
    const auto sharedRows = sectionsRows<SidebarFolderRow>(shared);
    ASSERT_EQ(sharedRows.size(), 3u);
    EXPECT_EQ(sharedRows[0]->values().title, "Holiday");
    EXPECT_EQ(sharedRows[0]->values().subtitle, "11/26");
    // Decimal units: 1,250,000,000 bytes read as 1.25 GB.
    EXPECT_EQ(sharedRows[1]->values().subtitle, "40 · 1.25 GB");
    EXPECT_EQ(sharedRows[1]->values().accessories.size(), 1u) << "the read-only badge";
    EXPECT_EQ(sharedRows[1]->values().accessoryText, "Read-only");
    EXPECT_EQ(sharedRows[0]->values().accessoryText, "") << "an editable folder has no badge";
    EXPECT_EQ(sharedRows[2]->values().title, "Club");

    // The Zelko library's folder leaves the devices while Apps lists Zelko.
    auto* devices = column->fromMyDevices();
    const auto deviceRows = sectionsRows<SidebarFolderRow>(devices);
    // Two of the three device folders are left, as "Zelko Main" is shown under its library.
    ASSERT_EQ(deviceRows.size(), 2u);
    EXPECT_EQ(deviceRows[0]->values().title, "Screenshots") << "Tablet 9 before Tablet 10";
    EXPECT_EQ(deviceRows[1]->values().subtitle, "120");

    auto* apps = column->apps();
    ASSERT_NE(sectionsRowTitled(apps, "Penwhistle"), nullptr);
    EXPECT_EQ(sectionsRowTitled(apps, "Penwhistle")->values().subtitle,
              "5 documents · 2.5 MB");
    EXPECT_EQ(sectionsRowTitled(apps, "Zelko")->values().subtitle, "1 library");
    EXPECT_EQ(sectionsRowTitled(apps, "Orvel")->values().subtitle, "No documents yet");
    ASSERT_NE(sectionsRowTitled(apps, "Main library"), nullptr);
    // The library's ready count of 3 and total of 10, in the form that partly downloaded folders
    // use.
    EXPECT_EQ(sectionsRowTitled(apps, "Main library")->values().subtitle, "3/10");
    // A mirrored folder's square has a faint white edge; an application's
    // placeholder is the plain tinted square.
    const auto edgeAndInside = [](const SidebarFolderRow* row) {
        QImage square(48, 48, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        // Paints the thumbnail alone on a transparent square. The two samples share column 24, one
        // on the top row and one 3 rows further in, so a difference can only come from an edge.
        row->values().thumbnail.paint(painter, QRect(0, 0, 48, 48));
        painter.end();
        return std::pair(square.pixelColor(24, 0), square.pixelColor(24, 3));
    };
    const auto [libraryEdge, libraryInside] =
        edgeAndInside(sectionsRowTitled(apps, "Main library"));
    EXPECT_NE(libraryEdge, libraryInside);
    const auto [appEdge, appInside] = edgeAndInside(sectionsRowTitled(apps, "Orvel"));
    EXPECT_EQ(appEdge, appInside);

    browser.resize(280, 1100);
    browser.show();
    QCoreApplication::processEvents();
    auto handle = browser.split()->handle();
    // Uses the split's handle directly, as another handle in the sidebar would. begin() comes
    // first: it gives the split the height that the movement of 400 counts from.
    handle.begin();
    handle.drag(400);  // room for every section
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    // The picture is kept for people to look at; the test requires only that it can be written,
    // and compares it with nothing.
    EXPECT_TRUE(browser.grab().save(
        QString::fromStdString((shots / "sidebar-shared-content.png").string())));
    // The browser's split stores its drag in the program-wide defaults, not in the fixture's, so
    // the value is removed to keep it out of later tests.
    platform::UserDefaults::standard().removeObject("sidebar.splitPosition");
}

// Every symbol the sections draw is one of the program's drawings: a name
// without one would leave an empty gap in the row.
TEST_F(SharedContentSectionsTest, EverySymbolTheSectionsDrawHasADrawing) {
    // Kept by hand: a symbol newly used by a section has to be added here to be covered. Those of
    // the applications and the fallback symbols are gathered below from their own sources.
    std::vector<std::string> names{"chevron.down",
                                   "chevron.right",
                                   "person.2",
                                   "person.crop.circle",
                                   "ipad.and.iphone",
                                   "desktopcomputer",
                                   "square.grid.2x2",
                                   "photo.stack",
                                   "rectangle.stack",
                                   "shippingbox",
                                   "person.crop.circle.badge.checkmark",
                                   "folder.fill"};
    for (const auto& app : suiteApps) names.emplace_back(app.systemImage);
    auto entry = mirroredEntry("Any", 9);
    // The fallback symbol is chosen from the right to edit and the kind of folder, so all four
    // combinations are asked for. A name that comes up twice does no harm.
    for (const bool canEdit : {true, false}) {
        entry.canEdit = canEdit;
        for (const auto kind : {MirroredFolderKind::shared, MirroredFolderKind::device})
            names.push_back(mirroredFolderFallbackSymbol(entry, kind).name);
    }
    for (const auto& name : names) EXPECT_TRUE(platform::qt::hasSymbol(name)) << name;
}

// The drop mark: 3 rows of the selection fill from the given top, 8 in from
// each side of the row.
TEST_F(SharedContentSectionsTest, TheInsertionMarkIsAThinCapsuleInsetInTheRow) {
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        paintSidebarInsertionLine(painter, QRect(0, 0, 200, 20), 5);
    }
    // Asks for nearly full opacity and the exact selection colour, so half-covered pixels at the
    // rounded ends don't count.
    const auto filled = [&](int x, int y) {
        return image.pixelColor(x, y).alpha() > 200 &&
               image.pixelColor(x, y).rgb() == sidebarSelectionFill().rgb();
    };
    int rows = 0;
    for (int y = 0; y < 20; ++y) rows += filled(100, y) ? 1 : 0;
    // With the samples at 5 and 7 this fixes the mark to rows 5, 6 and 7: exactly three are
    // filled, and both outer ones are among them.
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(filled(100, 5) && filled(100, 7));
    EXPECT_TRUE(filled(20, 6));
    // With an inset of 8 in a row 200 wide the mark covers columns 8 to 191, so 5 and 195 lie
    // outside it and 20 inside.
    EXPECT_EQ(image.pixelColor(5, 6).alpha(), 0) << "inset from the row's edge";
    EXPECT_EQ(image.pixelColor(195, 6).alpha(), 0);
}

// A folder row's pieces: the thumbnail at the padded leading edge, the
// accessories side by side 4 apart ending at the padded trailing edge, the
// texts 10 after the thumbnail up to 10 + 4 + 10 before the first accessory
// (10 + 4 before the edge without one), the subtitle 2 under the title, the
// two centred together.
TEST_F(SharedContentSectionsTest, AFolderRowLaysItsThumbnailTextsAndAccessoriesOut) {
    SidebarFolderRowValues values;
    values.thumbnail.size = QSize(48, 48);
    values.accessories = {{QSize(12, 12), {}}, {QSize(13, 13), {}}};
    // The row starts at (10, 20) and not at the origin, so a layout that forgets the offset fails.
    // Its height of 58 is the 48 of the thumbnail with 5 above and below.
    const QRect row(10, 20, 240, 58);
    for (const bool withSubtitle : {false, true}) {
        if (withSubtitle) values.subtitle = QString("3 · 1 MB");
        EXPECT_EQ(sidebarFolderRowHeight(values), 58);
        const auto layout = sidebarFolderRowLayout(row, values);
        // 10 + 8 gives the left edge and 20 + 5 the top.
        EXPECT_EQ(layout.thumbnail, QRect(18, 25, 48, 48));
        ASSERT_EQ(layout.accessories.size(), 2u);
        // QRect's right() is the last pixel inside, hence each + 1. The row ends at 250, so the
        // second accessory ends at 242 and starts at 229; the first ends at 225 and starts at 213;
        // the title ends at 189.
        EXPECT_EQ(layout.accessories[1].right() + 1, row.right() + 1 - 8);
        EXPECT_EQ(layout.accessories[0].right() + 1 + 4, layout.accessories[1].left());
        // Centred on the thumbnail: (48 - 12) / 2 = 18 for the accessory 12 high.
        EXPECT_EQ(layout.accessories[0].top(), 25 + 18);
        EXPECT_EQ(layout.title.left(), 18 + 48 + 10);
        EXPECT_EQ(layout.title.right() + 1 + 10 + 4 + 10, layout.accessories[0].left());
        auto bare = values;
        bare.accessories.clear();
        // With no accessories the title gains their room: it ends at 242 - 14 = 228.
        EXPECT_EQ(sidebarFolderRowLayout(row, bare).title.right() + 1 + 10 + 4,
                  row.right() + 1 - 8);
        const QRect block =
            layout.subtitle.isEmpty() ? layout.title : layout.title.united(layout.subtitle);
        // The thumbnail spans 25 to 73, and the text block must leave the same space above and
        // below within it. A difference of 1 is allowed, as an odd remainder can't be halved.
        EXPECT_LE(std::abs((block.top() - 25) - (73 - block.bottom() - 1)), 1) << withSubtitle;
        EXPECT_EQ(layout.subtitle.isEmpty(), !withSubtitle);
        if (withSubtitle) {
            EXPECT_EQ(layout.subtitle.top(), layout.title.bottom() + 1 + 2);
        }
    }
}

// A drop target's 2-point white outline is stroked on the row's edge and
// clipped with it: one point of it shows inside the edge.
TEST_F(SharedContentSectionsTest, ADropTargetsOutlineShowsItsInnerHalf) {
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::black);
    SidebarFolderRowValues values;
    values.isDropTargeted = true;
    // Two device pixels to a point make the image 400 by 116 pixels while the painter goes on
    // working in points, so half points can be told apart.
    QImage image(QSize(200, 58) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        paintSidebarFolderRow(painter, QRect(0, 0, 200, 58), values, palette);
    }
    // Down the middle of the top edge, in device pixels of half a point.
    const auto white = [&](int y) { return image.pixelColor(200, y).red() > 230; };
    EXPECT_TRUE(white(2)) << "inside the edge, within the stroke's inner point";
    EXPECT_FALSE(white(3)) << "past the inner point: the fill";
    EXPECT_FALSE(white(8));
}

// The title's suffix (a photo's extension) follows it in the second colour:
// black at 0.55 on a selected row, else the secondary colour; the title
// itself is black on a selected row, else the primary colour.
TEST_F(SharedContentSectionsTest, AFolderRowsTitleSuffixTakesTheSecondColour) {
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    // Red for the title and blue for the suffix let the pixels tell which text they belong to.
    palette.setColor(QPalette::Text, QColor(255, 0, 0));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 255));
    // The inks of the title's own text and of its suffix.
    const auto inks = [&](bool selected, QString name = "HHHH", int width = 300) {
        SidebarFolderRowValues values;
        values.title = name;
        values.titleSuffix = ".HHHH";
        values.isSelected = selected;
        values.thumbnail.size = QSize(48, 48);
        QImage image(width, 58, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            paintSidebarFolderRow(painter, image.rect(), values, palette);
        }
        const QRect title = sidebarFolderRowLayout(image.rect(), values).title;
        QFont font;
        // Must match the font the row draws its title in, or the cut would fall inside the title
        // or the suffix.
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        const int suffixAt = title.left() + QFontMetrics(font).horizontalAdvance(values.title);
        // If the name is wider than the title area, the cut lies past its right edge: every pixel
        // goes into head and tail stays empty.
        std::vector<QColor> head, tail;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x)
                (x < suffixAt ? head : tail).push_back(image.pixelColor(x, y));
        return std::pair(head, tail);
    };
    const auto any = [](const std::vector<QColor>& pixels, auto test) {
        return std::ranges::any_of(pixels, test);
    };
    // Compares channels instead of exact colours, so smoothed letter edges count, while white,
    // with equal channels, does not.
    const auto reddish = [](const QColor& pixel) { return pixel.red() - pixel.blue() > 80; };
    const auto bluish = [](const QColor& pixel) { return pixel.blue() - pixel.red() > 80; };
    {
        const auto [head, tail] = inks(false);
        EXPECT_TRUE(any(head, reddish)) << "the title in the primary colour";
        EXPECT_FALSE(any(head, bluish));
        EXPECT_TRUE(any(tail, bluish)) << "the suffix in the secondary colour";
        EXPECT_FALSE(any(tail, reddish));
        // A title too long for the row is shortened at the end of the one
        // text: the suffix goes first.
        const auto [longHead, longTail] = inks(false, QString(40, 'H'), 160);
        EXPECT_TRUE(any(longHead, reddish));
        EXPECT_FALSE(any(longHead, bluish)) << "no room left for the suffix";
    }
    {
        // Black at 0.55 over the selection fill is no darker than 0.45 of it;
        // the black title goes darker.
        const int suffixRed = int(sidebarSelectionFill().red() * 0.45);
        const auto darkest = [](const std::vector<QColor>& pixels) {
            // The result is dereferenced, so the list must not be empty. At a width of 300 the
            // four letters leave pixels on both sides of the cut.
            return std::ranges::min_element(pixels, {}, [](const QColor& c) { return c.red(); })
                ->red();
        };
        const auto [head, tail] = inks(true);
        EXPECT_LT(darkest(head), suffixRed - 10) << "the title black on the selected row";
        EXPECT_GE(darkest(tail), suffixRed - 3) << "the suffix black at 0.55";
        EXPECT_LT(darkest(tail), sidebarSelectionFill().red() - 40) << "the suffix is drawn";
    }
}

TEST_F(SharedContentSectionsTest, TheSectionsComeSharedWithMeSharedByMeDevicesThenApplications) {
    fill();
    SharedContentColumn column(context());
    // Tall enough for all four sections at their full height, so none is squeezed.
    column.resize(280, 2000);
    time.runUntilIdle();
    // The column is never shown, so its layout is run by hand; without it the geometries would not
    // be settled yet.
    column.layout()->activate();
    const std::vector<QWidget*> order{column.sharedWithMe(), column.sharedByMe(),
                                      column.fromMyDevices(), column.apps()};
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(order[i]->isVisibleTo(&column)) << i;
        if (i > 0) {
            EXPECT_GE(order[i]->geometry().top(), order[i - 1]->geometry().bottom()) << i;
        }
    }
}

// The rows' symbols "in the accent colour" take the desktop's accent, not the
// selection fill.
TEST_F(SharedContentSectionsTest, AccentSymbolsTakeTheDesktopsAccent) {
    // The application's palette is shared by all tests in the process, so it is put back at the
    // end.
    const QPalette saved = QGuiApplication::palette();
    QPalette blue = saved;
    blue.setColor(QPalette::Highlight, QColor(0, 0, 255));
    // Set before the column is built, so the rows see the blue accent whether they read it when
    // made or when painted.
    QGuiApplication::setPalette(blue);
    fill();
    SharedContentColumn column(context());
    column.resize(280, 2000);
    time.runUntilIdle();
    const auto inks = [](const SidebarRowPiece& piece) {
        // At least 48 square, so a small accessory gets a full canvas too; the piece is still
        // painted at its own size.
        QImage image(piece.size.expandedTo(QSize(48, 48)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            piece.paint(painter, QRect(QPoint(0, 0), piece.size));
        }
        std::set<QRgb> opaque;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255) opaque.insert(image.pixel(x, y));
        return opaque;
    };
    const QRgb accent = qRgb(0, 0, 255);
    const QRgb fill = sidebarSelectionFill().rgb();
    struct Case {
        QWidget* section;
        const char* title;
        bool accessory;
    };
    // The mirrored folders and the library have the accent in their thumbnail; a folder shared by
    // the user has it in its single accessory.
    for (const auto& [section, title, accessory] :
         {Case{column.sharedWithMe(), "Holiday", false},
          Case{column.fromMyDevices(), "Camera Roll", false},
          Case{column.apps(), "Main library", false}, Case{column.sharedByMe(), "Trips", true}}) {
        auto* row = sectionsRowTitled(section, title);
        ASSERT_NE(row, nullptr) << title;
        const auto& values = row->values();
        ASSERT_TRUE(!accessory || values.accessories.size() == 1) << title;
        const auto drawn = inks(accessory ? values.accessories.front() : values.thumbnail);
        EXPECT_TRUE(drawn.contains(accent)) << title;
        // The accent was set to pure blue, so finding the selection fill would mean that the
        // symbol took the wrong colour.
        EXPECT_FALSE(drawn.contains(fill)) << title;
    }
    QGuiApplication::setPalette(saved);
}

// An application's icon is looked up when its row comes into the section and
// kept while the row stays; folding the section or dropping the application
// forgets it.
TEST_F(SharedContentSectionsTest, AnApplicationsIconIsLookedUpWhenItsRowAppears) {
    fill();
    auto c = context();
    std::map<std::string, int> lookups;
    // Counts the lookups by application. The icon given back is null, and that must be remembered
    // as well: a missing icon is no reason to ask again.
    c.appIcon = [&](const SuiteApp& app, int) {
        ++lookups[std::string(app.key)];
        return QPixmap();
    };
    SharedContentColumn column(c);
    column.resize(280, 2000);
    time.runUntilIdle();
    const std::map<std::string, int> once{{"orvel", 1}, {"penwhistle", 1}, {"zelko", 1}};
    EXPECT_EQ(lookups, once);

    // Other numbers for an application that stays: its row changes its subtitle but keeps the icon
    // already looked up.
    catalog.nodes.set({{*SuiteApp::forKey("penwhistle"), 6, 2'600'000},
                       {*SuiteApp::forKey("zelko"), 0, 0},
                       {*SuiteApp::forKey("orvel"), 0, 0}});
    folders->setOpenSuiteAppKey("orvel");
    time.runUntilIdle();
    EXPECT_EQ(lookups, once) << "a catalogue change or a click looks nothing up";

    catalog.nodes.set(
        {{*SuiteApp::forKey("penwhistle"), 6, 2'600'000}, {*SuiteApp::forKey("zelko"), 0, 0}});
    // Run between the two changes, so the section drops Orvel's row, and its icon with it, before
    // the application returns.
    time.runUntilIdle();
    catalog.nodes.set({{*SuiteApp::forKey("penwhistle"), 6, 2'600'000},
                       {*SuiteApp::forKey("zelko"), 0, 0},
                       {*SuiteApp::forKey("orvel"), 0, 0}});
    time.runUntilIdle();
    // Only the application that went away and came back is asked for a second time.
    EXPECT_EQ(lookups, (std::map<std::string, int>{{"orvel", 2}, {"penwhistle", 1}, {"zelko", 1}}));

    auto* header = sectionsRows<SidebarSectionHeader>(column.apps()).front();
    sectionsClick(header);
    time.runUntilIdle();
    // The first click folds the section and may rebuild its header, so the header is looked up
    // anew for the click that unfolds it.
    sectionsClick(sectionsRows<SidebarSectionHeader>(column.apps()).front());
    time.runUntilIdle();
    // Folding forgot all three icons, so each count goes up by one.
    EXPECT_EQ(lookups, (std::map<std::string, int>{{"orvel", 3}, {"penwhistle", 2}, {"zelko", 2}}));
}

// An icon smaller than its 48-point square is scaled smoothly: a red and a
// blue pixel side by side meet in blended columns, not in a hard edge.
TEST_F(SharedContentSectionsTest, AnApplicationsIconIsScaledSmoothlyToItsSquare) {
    fill();
    auto c = context();
    // One red and one blue pixel, the smallest icon with an edge inside it.
    QImage tiny(2, 1, QImage::Format_ARGB32);
    tiny.setPixel(0, 0, qRgb(255, 0, 0));
    tiny.setPixel(1, 0, qRgb(0, 0, 255));
    const QPixmap icon = QPixmap::fromImage(tiny);
    c.appIcon = [&](const SuiteApp&, int) { return icon; };
    SharedContentColumn column(c);
    column.resize(280, 2000);
    time.runUntilIdle();
    auto* row = sectionsRowTitled(column.apps(), "Penwhistle");
    ASSERT_NE(row, nullptr);
    const auto& thumbnail = row->values().thumbnail;
    QImage image(thumbnail.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        thumbnail.paint(painter, QRect(QPoint(0, 0), thumbnail.size));
    }
    int blended = 0;
    // Along the middle row a hard-edged enlargement would give pure red and then pure blue, with
    // no blended column at all. A smooth one passes through mixtures, of which at least 4 columns
    // are asked.
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, image.height() / 2);
        if (pixel.red() > 40 && pixel.blue() > 40) ++blended;
    }
    EXPECT_GE(blended, 4);
}

// Follows clicks from the rows into the selection, the folder manager and the folding state, and
// back to the rows drawn from them. The steps build on each other: the collections are opened
// while the column already has an open application.
TEST_F(SharedContentSectionsTest, ClicksSelectOpenAndFoldThroughTheModels) {
    fill();
    const auto c = context();
    SharedContentColumn column(c);
    column.resize(280, 900);
    time.runUntilIdle();

    // A folder row selects its node and opens the local copy.
    auto* holiday = sectionsRowTitled(column.sharedWithMe(), "Holiday");
    ASSERT_NE(holiday, nullptr);
    sectionsClick(holiday);
    time.runUntilIdle();
    EXPECT_EQ(selection->selected.get(),
              SidebarNode::sharedFolder(participants->shared[0].folderID));
    EXPECT_EQ(folders->plainFolderDirectory(), participants->shared[0].localURL);
    ASSERT_NE(sectionsRowTitled(column.sharedWithMe(), "Holiday"), nullptr);
    EXPECT_TRUE(sectionsRowTitled(column.sharedWithMe(), "Holiday")->values().isSelected)
        << "rebuilt with the open folder";

    // An owner row selects the person and opens nothing.
    const auto before = folders->plainFolderDirectory();
    // Index 1 is Zoë: the groups are sorted by owner, anna first.
    sectionsClick(sectionsRows<SidebarGroupRow>(column.sharedWithMe())[1]);
    time.runUntilIdle();
    EXPECT_EQ(selection->selected.get(), SidebarNode::person("Zoë"));
    EXPECT_EQ(folders->plainFolderDirectory(), before);

    // An application row opens its documents.
    sectionsClick(sectionsRowTitled(column.apps(), "Orvel"));
    time.runUntilIdle();
    EXPECT_EQ(folders->openSuiteAppKey.get(), "orvel");
    EXPECT_TRUE(sectionsRowTitled(column.apps(), "Orvel")->values().isSelected);

    // Collections under their library: a set folds, a collection opens.
    const auto collectionRows = [&] {
        std::vector<QWidget*> rows;
        for (auto* row : column.apps()->findChildren<QWidget*>())
            if (row->isVisibleTo(&column) && !row->toolTip().isEmpty() &&
                row->toolTip().startsWith("Zelko collection"))
                rows.push_back(row);
        return rows;
    };
    auto rows = collectionRows();
    ASSERT_EQ(rows.size(), 3u) << "Trips, Beach inside it, Alpha";
    EXPECT_EQ(rows[1]->toolTip(), "Zelko collection.");
    // (The folder manager then closes it again, as its own tree lacks it.)
    sectionsClick(rows[2]);
    // Checked before the queue runs, since the reference lasts only until then.
    EXPECT_EQ(folders->openZelkoCollection.get(), (ZelkoCollectionRef{"zelko-lib", "collection:A"}));
    time.runUntilIdle();
    // The folding state is changed by the set's ID and not by a click, which shows that the
    // section follows the model.
    expansion->toggle("set:Trips");
    time.runUntilIdle();
    EXPECT_EQ(collectionRows().size(), 2u) << "Beach folded away";
    // Unfolds the set again, so the steps below start from the full list.
    expansion->toggle("set:Trips");
    time.runUntilIdle();

    // Folding a header hides its rows; the other sections keep theirs.
    auto* header = sectionsRows<SidebarSectionHeader>(column.sharedWithMe()).front();
    sectionsClick(header, QPoint(header->width() / 2, header->height() / 2));
    time.runUntilIdle();
    EXPECT_FALSE(column.sharedWithMe()->isExpanded());
    EXPECT_TRUE(sectionsRows<SidebarFolderRow>(column.sharedWithMe()).empty());
    // The header stays while folded, or there would be nothing left to click to unfold the
    // section.
    EXPECT_EQ(sectionsRows<SidebarSectionHeader>(column.sharedWithMe()).size(), 1u);
    EXPECT_FALSE(sectionsRows<SidebarFolderRow>(column.apps()).empty());
}

// A shared-by-me row's menu offers the sharing commands and ends with one
// disabled line per subfolder that has a share of its own.
TEST_F(SharedContentSectionsTest, ASharedFoldersMenuEndsWithItsInnerShares) {
    fill();
    auto c = context();
    std::vector<std::string> asked;
    // An empty function is enough: the command is only listed here, never triggered.
    c.stopSharing = [](const URL&) {};
    c.innerShareLines = [&](const URL& folder) {
        // Records each question, so the test can tell that the lines are asked for when a menu
        // opens and only for that menu's folder.
        asked.push_back(folder.path());
        return folder.lastPathComponent() == "Trips"
                   ? std::vector<std::string>{"“Day 1” is separate", "“Day 2” is separate"}
                   : std::vector<std::string>{};
    };
    SharedContentColumn column(c);
    column.resize(280, 900);
    time.runUntilIdle();
    const auto menuOf = [&](const QString& title) {
        std::vector<std::pair<QString, bool>> items;
        auto* row = sectionsRowTitled(column.sharedByMe(), title);
        EXPECT_NE(row, nullptr) << title.toStdString();
        if (!row) return items;
        // The timer is set before the event is sent because the menu runs its own event loop and
        // sendEvent returns only once it is closed. The timer fires inside that loop, notes the
        // lines and closes the menu.
        QTimer::singleShot(0, [&] {
            // The row's own menu: a popup another test left behind may be the active one.
            auto* menu = row->findChild<QMenu*>();
            if (!menu) return;
            for (auto* action : menu->actions())
                if (!action->isSeparator()) items.emplace_back(action->text(), action->isEnabled());
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
        return items;
    };
    const auto trips = menuOf("Trips");
    // The next lines count back from the end by up to three, so fewer items would read outside the
    // list.
    ASSERT_GE(trips.size(), 3u);
    EXPECT_EQ(trips[trips.size() - 3], (std::pair<QString, bool>{"Stop Sharing", true}));
    EXPECT_EQ(trips[trips.size() - 2], (std::pair<QString, bool>{"“Day 1” is separate", false}));
    EXPECT_EQ(trips.back(), (std::pair<QString, bool>{"“Day 2” is separate", false}));
    const auto archive = menuOf("archive");
    ASSERT_FALSE(archive.empty());
    // Without inner shares nothing follows the command, so it is the last item.
    EXPECT_EQ(archive.back(), (std::pair<QString, bool>{"Stop Sharing", true}));
    // Exactly one question for each menu, in the order in which they were opened.
    EXPECT_EQ(asked, (std::vector<std::string>{(root / "mine" / "Trips").string(),
                                               (root / "mine" / "archive").string()}));
}

// "Refresh sharing status" returns at once: it reads the shared zones again
// off the main thread, at the default priority.
TEST_F(SharedContentSectionsTest, RefreshingTheSharingStatusRunsLaterAtTheDefaultPriority) {
    fill();
    auto c = context();
    // The callback runs on a background queue while the test reads on the main thread, so both
    // take the lock. Both objects are declared before the column and outlive it.
    std::mutex lock;
    std::vector<std::pair<platform::QoS, bool>> ranAt;  // lock: the priority, on the main thread
    c.refreshSharedZones = [&] {
        std::lock_guard guard(lock);
        ranAt.emplace_back(platform::DispatchQueue::currentQoS(),
                           platform::DispatchQueue::isMainThread());
    };
    SharedContentColumn column(c);
    column.resize(280, 900);
    time.runUntilIdle();
    auto* row = sectionsRowTitled(column.sharedWithMe(), "Holiday");
    ASSERT_NE(row, nullptr);
    bool triggered = false;
    // Queued before the event for the same reason as in the test above: the open menu blocks
    // sendEvent until something closes it.
    QTimer::singleShot(0, [&] {
        // The row's own menu: a popup another test left behind may be the active one.
        auto* menu = row->findChild<QMenu*>();
        if (!menu) return;
        for (auto* action : menu->actions())
            if (action->text() == "Refresh sharing status") {
                action->trigger();
                triggered = true;
            }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &event);
    // Guards against a pass by default: if the entry were missing, the list below would be empty
    // for the wrong reason.
    ASSERT_TRUE(triggered);
    time.runUntilIdle();
    std::lock_guard guard(lock);
    // One entry means one run; false says that it was not on the main thread.
    EXPECT_EQ(ranAt,
              (std::vector<std::pair<platform::QoS, bool>>{{platform::QoS::defaultQoS, false}}));
}

// Starts without fill(), so every source is empty, then adds content step by step to see each
// section appear and vanish.
TEST_F(SharedContentSectionsTest, SectionsWithoutContentAreAbsentAndFollowTheirModels) {
    const auto c = context();
    SharedContentColumn column(c);
    time.runUntilIdle();
    EXPECT_FALSE(column.sharedByMe()->isVisibleTo(&column));
    EXPECT_FALSE(column.sharedWithMe()->isVisibleTo(&column));
    EXPECT_FALSE(column.fromMyDevices()->isVisibleTo(&column));
    EXPECT_FALSE(column.apps()->isVisibleTo(&column));

    // Without Zelko in the catalogue a library's folder stays a device folder.
    auto only = folder("Zelko Main", 6);
    only.deviceID = "zelko-lib";
    participants->devices = {only};
    ZelkoLibrary library = sidebartesting::zelkoTestLibrary("zelko-lib", "Main library");
    library.folders = {only};
    participants->libraries = {library};
    // The participants are plain fields that announce nothing, so the model has to be told to read
    // them again. The catalogue further down publishes its changes and needs no such call.
    model->reload();
    time.runUntilIdle();
    EXPECT_TRUE(column.fromMyDevices()->isVisibleTo(&column));
    EXPECT_EQ(sectionsRows<SidebarFolderRow>(column.fromMyDevices()).size(), 1u);

    catalog.nodes.set({{*SuiteApp::forKey("zelko"), 0, 0}});
    time.runUntilIdle();
    // One change of the catalogue moves the folder: the device section loses its only row and
    // disappears, while Apps shows the library.
    EXPECT_FALSE(column.fromMyDevices()->isVisibleTo(&column)) << "shown under Apps instead";
    EXPECT_TRUE(column.apps()->isVisibleTo(&column));
    EXPECT_NE(sectionsRowTitled(column.apps(), "Main library"), nullptr);
}

// A section rebuilt under a shown window shows its new rows at once, not
// when the event loop next runs (anything reading the sidebar in between
// saw an empty section).
TEST_F(SharedContentSectionsTest, AShownSectionShowsItsRebuiltRowsAtOnce) {
    // One folder first, so the section is already on screen when its rows are rebuilt.
    participants->shared = {folder("Harbour", 7)};
    const auto c = context();
    SharedContentColumn column(c);
    column.show();
    time.runUntilIdle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(column.sharedWithMe()->isVisible());
    participants->shared = {folder("Harbour", 7), folder("Pier", 8)};
    model->reload();
    // Deliberately not followed by processEvents(): the rows must be visible without another turn
    // of Qt's event loop.
    time.runUntilIdle();
    for (const char* title : {"Harbour", "Pier"}) {
        SCOPED_TRACE(title);
        const auto* row = sectionsRowTitled(column.sharedWithMe(), title);
        ASSERT_NE(row, nullptr);
        // isVisible, not isVisibleTo: the row itself and all its parents must really be shown.
        EXPECT_TRUE(row->isVisible());
    }
}

// Records the keys it is sent, as the grid would take them.
class SectionsKeyRecorder final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys.push_back(event->key());
        // Accepting the key lets the sender see that it was taken, which press() below reports.
        event->accept();
    }
};

TEST_F(SharedContentSectionsTest, TheKeyViewTakesRemovalAndEscapeAndForwardsTheRest) {
    fill();
    // Declared before the column, which reaches it through a plain pointer, so it lives longer.
    SectionsKeyRecorder grid;
    auto c = context();
    c.grid = [&grid]() -> QWidget* { return &grid; };
    SharedContentColumn column(c);
    time.runUntilIdle();
    ASSERT_NE(column.keyView(), nullptr);
    // The key view must let the mouse through, so that clicks go to what lies beneath it.
    EXPECT_TRUE(column.keyView()->testAttribute(Qt::WA_TransparentForMouseEvents));

    selection->select(SidebarNode::person("anna"));
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(column.keyView(), &event);
        // A forwarded key counts as accepted only if the grid accepted it, so the result covers
        // the whole way there.
        return event.isAccepted();
    };
    EXPECT_TRUE(press(Qt::Key_A, Qt::NoModifier));
    EXPECT_TRUE(press(Qt::Key_Escape, Qt::ControlModifier)) << "Escape with Control goes on";
    // Both forwarded keys arrived, in order, and the line below checks that Escape with Control
    // left the selection alone.
    EXPECT_EQ(grid.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape}));
    EXPECT_EQ(selection->selected.get(), SidebarNode::person("anna"));
    press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(selection->selected.get(), std::nullopt);
    EXPECT_EQ(grid.keys.size(), 2u) << "Escape alone stays in the sidebar";

    const struct {
        int key;
        SidebarKey expected;
    } keys[] = {{Qt::Key_Backspace, SidebarKey::backspace},
                {Qt::Key_Delete, SidebarKey::deleteForward},
                {Qt::Key_Escape, SidebarKey::escape},
                {Qt::Key_Return, SidebarKey::other}};
    for (const auto& k : keys) EXPECT_EQ(sidebarKeyFor(k.key), k.expected) << k.key;
    const auto mods = sidebarKeyModifiersFor(Qt::ControlModifier | Qt::KeypadModifier);
    // The keypad flag has no counterpart here and must not turn up as another modifier.
    EXPECT_TRUE(mods.control);
    EXPECT_FALSE(mods.shift || mods.alt || mods.meta);
}

// The steps share one stored value, each starting from what the last one left: 0.05 is shown
// clamped, a tiny move changes nothing, a drag stores, and a double click resets.
TEST_F(SharedContentSectionsTest, TheSplitClampsStoresOnEveryMoveAndResetsOnDoubleClick) {
    constexpr platform::DefaultsKey<double> key{"sidebar.splitPosition", 0.6};
    auto* top = new QWidget;
    auto* bottom = new QWidget;
    // The split takes ownership of both widgets, so they are created with new and never deleted
    // here.
    VStackSplitView split(top, bottom, *defaults, key);
    split.resize(200, 1001);  // 1000 pt shared out, the line on top
    defaults->set(key.key(), platform::Value(0.05));
    split.resize(200, 1001);
    // A hidden widget gets no resize event at the time of the call, so one is sent by hand to make
    // the split lay out with the value just stored.
    QResizeEvent resize(split.size(), split.size());
    QApplication::sendEvent(&split, &resize);
    // 0.05 of 1000 would be 50, less than the minimum, so 140 is shown and the bottom gets 1000 -
    // 140 = 860.
    EXPECT_EQ(top->height(), 140) << "the upper part keeps 140 pt";
    EXPECT_EQ(bottom->height(), 860);
    EXPECT_DOUBLE_EQ(defaults->value(key), 0.05) << "showing stores nothing";

    QWidget* strip = split.strip();
    // Only the screen position varies. The strip moves along with the divider, so the local
    // position says nothing about the distance dragged.
    const auto mouse = [&](QEvent::Type type, double globalY, Qt::MouseButtons buttons) {
        const QPointF local(10, 4);
        QMouseEvent event(type, local, QPointF(10, globalY), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(strip, &event);
    };
    // A press that moves less than 2 pt starts nothing.
    mouse(QEvent::MouseButtonPress, 500, Qt::LeftButton);
    mouse(QEvent::MouseMove, 501, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 501, Qt::NoButton);
    EXPECT_DOUBLE_EQ(defaults->value(key), 0.05);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A drag starts where the divider is drawn and stores every movement.
    mouse(QEvent::MouseButtonPress, 500, Qt::LeftButton);
    mouse(QEvent::MouseMove, 600, Qt::LeftButton);
    // Counted from the 140 shown and not from the stored 50: (140 + 100) / 1000 = 0.24.
    EXPECT_NEAR(defaults->value(key), 0.24, 1e-9);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "the resize cursor while dragging";
    mouse(QEvent::MouseMove, 2000, Qt::LeftButton);
    // 140 + 1500 is far beyond the end, so the top stops at 1000 - 96 = 904.
    EXPECT_NEAR(defaults->value(key), 0.904, 1e-9) << "the lower part keeps 96 pt";
    EXPECT_EQ(bottom->height(), 96);
    mouse(QEvent::MouseButtonRelease, 2000, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "popped once";

    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 4), QPointF(10, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &twice);
    EXPECT_DOUBLE_EQ(defaults->value(key), 0.6);
    // 0.6 of 1000, laid out at once by the reset.
    EXPECT_EQ(top->height(), 600);
}

// The bar paints, however tall it and its thumb (its fills go in bands), the
// pixels of one fill of the track and one of the thumb.
TEST_F(SharedContentSectionsTest, TheScrollbarPaintsItsTrackAndThumbWhole) {
    // The cases cover a small bar, fractional offsets and tall bars at either end of their
    // content: 400 - 40 = 360 and 14410 - 1441 = 12969 are the furthest offsets possible.
    for (const auto& [height, content, offset] :
         {std::tuple{40, 400.0, 360.0}, {96, 960.0, 100.0}, {1000, 1500.0, 200.5},
          {1441, 14410.0, 12969.0}, {1441, 2000.0, 0.0}}) {
        ScrollbarView bar;
        bar.resize(ScrollbarView::barWidth, height);
        bar.setMetrics(content, height, offset);
        QImage image(bar.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        bar.render(&image);
        // The expected picture takes the thumb's place from the bar itself, so this compares the
        // painting only; where the thumb belongs is checked in the tests below.
        QImage whole(bar.size(), QImage::Format_RGB32);
        whole.fill(Qt::black);
        {
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            // Track and thumb are translucent, so a band painted twice or left out changes the
            // result. That is why the pixels have to match exactly.
            painter.fillRect(whole.rect(), QColor(128, 128, 128, 51));
            QPainterPath path;
            path.addRoundedRect(QRectF(0, bar.thumb().offset, ScrollbarView::barWidth,
                                       bar.thumb().height),
                                4, 4);
            painter.fillPath(path, QColor(128, 128, 128, 153));
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < ScrollbarView::barWidth; ++x)
                ASSERT_EQ(image.pixel(x, y), whole.pixel(x, y))
                    << "height " << height << " offset " << offset << " at " << x << "," << y;
    }
}

// A scroll moves the drawn thumb over a tenth of a second, not at once.
TEST_F(SharedContentSectionsTest, TheScrollbarsThumbGlidesToANewOffset) {
    ScrollbarView bar;
    bar.resize(ScrollbarView::barWidth, 400);
    // The first metrics give the thumb its place at the top; the second differ in the offset alone
    // and start the glide.
    bar.setMetrics(4000, 400, 0);
    bar.setMetrics(4000, 400, 1800);  // the thumb's place is 180 pt down
    const auto drawnAt = [&](int y) {
        QImage image(bar.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        bar.render(&image);
        return image.pixel(6, y);
    };
    // The bottom row serves as the sample of bare track: the thumb, 40 high, never goes below 220
    // here.
    const QRgb track = drawnAt(399);
    EXPECT_DOUBLE_EQ(bar.thumb().offset, 0);
    EXPECT_EQ(drawnAt(200), track);
    time.advanceAndRun(0.05);
    // Half the time gives half the way, 90 of 180. The thumb then covers 90 to 130, so row 110 is
    // covered and 200 is not yet.
    EXPECT_NEAR(bar.thumb().offset, 90, 1e-9);
    EXPECT_NE(drawnAt(110), track);
    EXPECT_EQ(drawnAt(200), track);
    time.advanceAndRun(0.05);
    // At the end it covers 180 to 220: row 200 is now covered and row 20 is free.
    EXPECT_NEAR(bar.thumb().offset, 180, 1e-9);
    EXPECT_NE(drawnAt(200), track);
    EXPECT_EQ(drawnAt(20), track);
}

TEST_F(SharedContentSectionsTest, TheScrollbarPutsTheThumbCentreUnderThePointer) {
    ScrollbarView bar;
    bar.resize(ScrollbarView::barWidth, 400);
    std::vector<double> asked;
    bar.onScroll = [&](double offset) { asked.push_back(offset); };
    bar.setMetrics(4000, 400, 0);
    // The bar's height times the visible share: 400 * 400 / 4000 = 40. That leaves 360 for the
    // thumb to travel while the content scrolls by 3600.
    EXPECT_DOUBLE_EQ(bar.thumb().height, 40);
    const auto at = [&](QEvent::Type type, double y, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(6, y), QPointF(6, y), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&bar, &event);
    };
    at(QEvent::MouseButtonPress, 220, Qt::LeftButton);  // a click is a drag too
    EXPECT_TRUE(bar.isDragging());
    at(QEvent::MouseMove, -50, Qt::LeftButton);
    at(QEvent::MouseMove, 900, Qt::LeftButton);
    at(QEvent::MouseButtonRelease, 900, Qt::NoButton);
    EXPECT_FALSE(bar.isDragging());
    // One request for the press and one for each move; the release asks for nothing.
    ASSERT_EQ(asked.size(), 3u);
    // With its centre at 220 the thumb starts at 200, which is 200 / 360 of its travel: an offset
    // of 2000.
    EXPECT_DOUBLE_EQ(asked[0], 3600.0 * (200.0 / 360.0));
    EXPECT_DOUBLE_EQ(asked[1], 0) << "clamped at the top";
    EXPECT_DOUBLE_EQ(asked[2], 3600) << "and at the bottom";

    bar.setMetrics(300, 400, 0);  // nothing to scroll
    at(QEvent::MouseButtonPress, 390, Qt::LeftButton);
    // The content of 300 is shorter than the view of 400, so even a press near the bottom asks for
    // offset 0.
    EXPECT_DOUBLE_EQ(asked.back(), 0);
    EXPECT_DOUBLE_EQ(bar.thumb().offset, 0);
}

// Runs on the base fixture's application folders, into which a test writes the entries that the
// banner finds. The centre is the fixture's own, so a post reaches only what was built on it.
class SuiteAppBannerTest : public testing::SuiteAppDesktop {
protected:
    void SetUp() override {
        testing::SuiteAppDesktop::SetUp();
        platform::qt::ensureTestApplication();
    }
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
};

TEST_F(SuiteAppBannerTest, LooksTheCopyUpWhenShownAndWhenTheProgramComesToTheFront) {
    SuiteAppAvailabilityBanner banner("orvel", nullptr, center);
    EXPECT_TRUE(banner.text().isEmpty()) << "empty until the first lookup";
    banner.show();
    // Read right after show(), with no queue run between: the first lookup happens while the
    // banner is being shown.
    EXPECT_TRUE(banner.text().startsWith("Orvel is not installed on this computer"));
    // The warning is the drawn triangle in orange, not a character of the text.
    const auto* warning = banner.findChild<QLabel*>("symbol");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisibleTo(&banner));
    EXPECT_EQ(warning->property("symbol").toString(), "exclamationmark.triangle");
    const QImage drawn = warning->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull());
    // Looks for the most opaque pixel, where the ink is least mixed with the transparent ground,
    // so that its colour can be compared.
    QColor ink(Qt::transparent);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixelColor(x, y).alpha() > ink.alpha()) ink = drawn.pixelColor(x, y);
    EXPECT_GT(ink.alpha(), 128);
    // The program's orange (255, 149, 0), also under the banner at 12 %.
    EXPECT_NEAR(ink.red(), 255, 2) << ink.name().toStdString();
    EXPECT_NEAR(ink.green(), 149, 3) << ink.name().toStdString();
    EXPECT_NEAR(ink.blue(), 0, 2) << ink.name().toStdString();
    // 12 % of 255 is 30.6, rounded to 31.
    EXPECT_EQ(banner.palette().color(QPalette::Window), QColor(255, 149, 0, 31));

    // A copy without the link scheme is too old.
    writeEntry(systemApplications() / "orvel.editor.com.desktop", "text/plain;", "/bin/true %u",
               100);
    center.post(ApplicationDidBecomeActive{});
    // The banner reacts to the post only when the queue runs, so its text is read after that.
    time.runUntilIdle();
    EXPECT_TRUE(banner.text().contains("The copy of Orvel on this computer is too old"));

    // A newer copy that declares it: nothing to say, and no room taken.
    writeEntry(userApplications() / "orvel.editor.com.desktop", "x-scheme-handler/orvelapp;");
    center.post(ApplicationDidBecomeActive{});
    time.runUntilIdle();
    EXPECT_TRUE(banner.text().isEmpty());
    EXPECT_FALSE(warning->isVisibleTo(&banner));
    // The older entry is still in the system folder, so the newer one has to win for the banner to
    // fold away.
    EXPECT_EQ(banner.maximumHeight(), 0);

    SuiteAppAvailabilityBanner nothing("no-such-app", nullptr, center);
    nothing.show();
    // Even a warning set directly must not show, as there is no application name to put into it.
    nothing.setAvailability(SuiteAppAvailability::notInstalled);
    nothing.refresh();
    EXPECT_TRUE(nothing.text().isEmpty()) << "a key naming no application shows nothing";
}

}  // namespace
}  // namespace quillmarsh
