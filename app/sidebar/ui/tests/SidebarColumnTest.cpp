/*
 * Drives the sidebar column's real widgets with synthetic Qt events and checks the outcome in the
 * folder manager, the user defaults and the drawn pixels. A fixture supplies the scratch folder,
 * the stores and a clock and main loop turned by hand. Results reach the widgets in stages, from
 * the stores' queues to the main loop and on to Qt's posted events, so a test settles these stages
 * in order before it looks at a widget. The People tests feed their section from lambdas in a
 * PeopleSource; the drop tests send drag events straight to a target and read the favourites back
 * in their order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sidebar/SidebarTexts.hpp"
#include "app/sidebar/ui/FilterPanelView.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "app/sidebar/ui/PeopleSectionView.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "app/sidebarsections/ui/SharedContentSections.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/ShownTexts.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
namespace fs = std::filesystem;

// The stores are built in SetUp, while the clock, the defaults and the notification center are
// plain members and exist before it runs. Views are locals of the test bodies, so they are gone
// before TearDown lets go of the folder manager they refer to.
class SidebarColumnTest : public ::testing::Test {
protected:
    // The Qt application comes first because no widget can be made without one.
    void SetUp() override {
        platform::qt::ensureTestApplication();
        root = platform::testing::makeScratchFolder("sidebar-column");
        FavoriteThumbnailStore::Collaborators c;
        c.folder = root / "previews";
        c.center = &center;
        c.prewarmFolder = [](const URL&, int) {};
        // Answers through `done` before it returns, with nullopt for a file that cannot be
        // decoded. Nothing is left pending outside the store's own queues, which is why
        // settleStores needs to wait only for those and the main loop.
        c.loadTile = [](const URL& source, auto done) {
            auto thumbnail = platform::ImageSource::thumbnail(source.path(), 256);
            if (!thumbnail) return done(std::nullopt);
            // The pixels are moved into shared, constant storage, not copied; `thumbnail` holds no
            // usable pixels after this.
            BitmapImage image{
                thumbnail->width, thumbnail->height,
                std::make_shared<const std::vector<std::uint8_t>>(std::move(thumbnail->rgba))};
            done(image);
        };
        previews = std::make_shared<FavoriteThumbnailStore>(c);
        folders = testing::makeTestFolderManager(defaults, center);
    }
    void TearDown() override {
        // Turns still waiting in the main loop run while the folder manager exists; released
        // first, it would be missing when they come.
        time.runUntilIdle();
        folders.reset();
    }

    // A PNG of one colour with a lighter band, written with a recent date.
    void image(const fs::path& path, QColor colour, int width = 160, int height = 120) {
        fs::create_directories(path.parent_path());
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(colour);
        // The painter has to end before the picture is saved, since it holds the image as its
        // paint device until then.
        QPainter painter(&picture);
        // The band is the middle third: at a height of 120 it covers rows 40 to 79. Thirds are cut
        // to whole numbers, so a height of 160 gives rows 53 to 105.
        painter.fillRect(0, height / 3, width, height / 3, colour.lighter(150));
        painter.end();
        // A fatal check can stand only in a function returning void, and it ends this helper, not
        // the test that called it.
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    }
    // Makes the folder on disk as well as its URL. An existing folder is left as it is, so a test
    // may call this again with the same name to get the URL once more.
    URL folder(const std::string& name) {
        fs::create_directories(root / name);
        return URL::fileURL((root / name).string(), true);
    }
    // The empty blocks wait for the work queued ahead of them, first the previews, then their
    // saving. A turn of the main loop can queue further work, hence several rounds.
    void settleStores() {
        for (int round = 0; round < 3; ++round) {
            previews->queue().sync([] {});
            previews->persistenceQueue().sync([] {});
            time.runUntilIdle();
        }
    }
    // Runs the listing and the filter pass it schedules.
    void settle() {
        // One round follows a listing through: the scan, the filter pass, their results on the
        // main loop, and then the clock moved on by filterDelay so that a delayed pass falls due.
        // What that pass puts on a queue is waited for by the next round.
        for (int round = 0; round < 4; ++round) {
            folders->scanQueueRef().sync([] {});
            folders->filterQueueRef().sync([] {});
            time.runUntilIdle();
            time.advanceAndRun(FolderManager::filterDelay);
        }
    }
    // The People section of a shown folder browser, on the people given.
    struct PeopleInBrowser {
        // The order of the members matters: the view is destroyed before the portraits, which the
        // section inside it refers to. `section` is a plain pointer that owns nothing.
        std::shared_ptr<PersonThumbnailStore> portraits;
        std::unique_ptr<FolderBrowserView> view;
        PeopleSectionView* section = nullptr;
    };
    // For tests that need no pictures, as this portrait store's loader finds none. The section is
    // in the panel before the view is shown, so the first showing already counts as one for it.
    // Returning the struct moves only the owning pointers; the portraits and the view stay where
    // the section expects them.
    PeopleInBrowser showPeople(const PeopleSource& people, int height) {
        PeopleInBrowser shown;
        shown.portraits = std::make_shared<PersonThumbnailStore>(
            people, [](const std::string&) { return std::optional<BitmapImage>(); });
        shown.view = std::make_unique<FolderBrowserView>(*folders, *previews);
        shown.section = new PeopleSectionView(*folders, people, *shown.portraits);
        shown.view->filterPanel()->setPeopleSection(shown.section);
        shown.view->resize(260, height);
        shown.view->show();
        return shown;
    }
    // Runs the section's reads, its portraits and the widgets they replace.
    void settlePeople() {
        // The order follows the data: the main loop delivers the people, Qt's events lay out and
        // paint the rows, and the last step deletes the widgets that were replaced. processEvents
        // does not carry out deferred deletions when called outside a running event loop, so
        // without that step findChild could still find old rows.
        for (int round = 0; round < 3; ++round) {
            time.runUntilIdle();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Names in the manager's order, so a comparison checks the position of a favourite as well as
    // its presence.
    std::vector<std::string> favoriteNames() const {
        std::vector<std::string> out;
        for (const auto& favorite : folders->folders.get())
            out.push_back(favorite.url.lastPathComponent());
        return out;
    }
    // Sends a drag over the tree's viewport at `y` and drops it there.
    void dropOn(FolderBrowserView& view, QMimeData& data, int y, Qt::DropAction action) {
        dropOn(view.tree()->viewport(), data, y, action);
    }
    // Sends an enter and then a drop at the same point, 20 from the left, with no move between
    // them; the target must find its position from these two alone. Both have to be accepted, so
    // this cannot be used for a drag that should be refused. The final turn of the main loop lets
    // the change reach the view.
    void dropOn(QWidget* target, QMimeData& data, int y, Qt::DropAction action) {
        QWidget* viewport = target;
        const QPoint at(20, y);
        QDragEnterEvent enter(at, action, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), action, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        ASSERT_TRUE(drop.isAccepted());
        time.runUntilIdle();
    }

    // The column with the favourites "a" and "b", on screen.
    std::unique_ptr<FolderBrowserView> showFavouritesAB() {
        // The favourites are set before the view is made, so its first rows are already "a" at 0
        // and "b" at 1. Drop tests count on these positions.
        folders->folders.set({MappedFolder{platform::UUID::random(), folder("a"), false, true},
                              MappedFolder{platform::UUID::random(), folder("b"), false, true}});
        auto view = std::make_unique<FolderBrowserView>(*folders, *previews);
        view->resize(260, 700);
        view->show();
        time.runUntilIdle();
        return view;
    }

    // Members are destroyed from the last to the first: the folder manager and the previews go
    // before the center and the defaults they were given, and the clock goes last. Keep new
    // members in an order that holds to this.
    platform::testing::TestTimeScope time;
    fs::path root;
    // A file of the test's own for the folder manager. The People section's height and folded
    // state are kept elsewhere, in UserDefaults::standard(), which tests share; whoever changes
    // them there puts them back.
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("column-defaults") /
                                    "defaults.json"};
    platform::NotificationCenter center;
    std::shared_ptr<FavoriteThumbnailStore> previews;
    std::shared_ptr<FolderManager> folders;
};

// Fills the column with favourites, facets and people at once and checks what is on screen:
// counts, texts, spacing and the colours of the check boxes.
TEST_F(SidebarColumnTest, ShowsFavouritesWithPreviewsCountsAndTheFilterPanel) {
    const QColor colours[] = {QColor(200, 80, 60), QColor(60, 140, 200), QColor(90, 170, 90),
                              QColor(220, 180, 60), QColor(150, 90, 190)};
    for (int k = 0; k < 5; ++k)
        image(root / "Holidays" / ("p" + std::to_string(k) + ".png"), colours[k]);
    image(root / "Portraits" / "a.png", QColor(210, 150, 120), 120, 160);
    image(root / "Portraits" / "b.png", QColor(80, 80, 120), 120, 160);
    // Four favourites for four kinds of row: five pictures, two pictures, no pictures, and a path
    // outside the scratch folder whose row explains itself in a tooltip.
    folders->folders.set({
        MappedFolder{platform::UUID::random(), folder("Holidays"), false, true},
        MappedFolder{platform::UUID::random(), folder("Portraits"), false, true},
        MappedFolder{platform::UUID::random(), folder("Empty"), false, true},
        MappedFolder{platform::UUID::random(), URL::fileURL("/media/nobody/Archive/2019", true),
                     false, false},
    });
    // The facets are put straight into the filter state. No listing has run, so a count such as
    // 412 has no files behind it and only has to come out in the row's text.
    folders->filters().fileTypes.set(
        {{"JPEG image", 412, true, {}}, {"PNG image", 38, false, {}}, {"Folder", 3, false, {}}});
    folders->filters().orientationFilters.set({{platform::UUID::random(), "Landscape", 300, false},
                                               {platform::UUID::random(), "Portrait", 150, false}});
    folders->filters().colorModeFilters.set({{platform::UUID::random(), "RGB", 450, false}});

    // The third person has an empty name and, below, no cover face, so the section must cope with
    // a row that has neither.
    PeopleSource people;
    people.people = [] {
        return std::vector<SearchPerson>{{1, "Anna", std::nullopt, 0, false, 42},
                                         {2, "Bruno", std::nullopt, 0, false, 17},
                                         {3, "", std::nullopt, 0, false, 5}};
    };
    // Person 1 gets a.png and person 2 gets b.png, both written above; nullopt for person 3 means
    // there is nothing to cut a portrait from.
    people.coverFace =
        [this](std::int64_t id) -> std::optional<std::pair<SearchFaceRow, std::string>> {
        SearchFaceRow face;
        face.x = 0.3;
        face.y = 0.2;
        face.width = 0.4;
        face.height = 0.5;
        if (id == 3) return std::nullopt;
        return std::pair{face, (root / "Portraits" / (id == 1 ? "a.png" : "b.png")).string()};
    };
    // Decodes the real files, unlike the store in showPeople. Both returns spell out the optional
    // because a lambda without a declared return type needs the same type on each path.
    auto portraits = std::make_shared<PersonThumbnailStore>(people, [](const std::string& path) {
        auto decoded = platform::ImageSource::thumbnail(path, 256);
        if (!decoded) return std::optional<BitmapImage>();
        return std::optional(BitmapImage{
            decoded->width, decoded->height,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))});
    });
    applyDarkAppearance();  // the program's own look
    // Declared after `portraits`, so the view and the section in it are destroyed before the store
    // they refer to.
    FolderBrowserView view(*folders, *previews);
    auto* section = new PeopleSectionView(*folders, people, *portraits);
    view.filterPanel()->setPeopleSection(section);
    view.resize(260, 1000);
    view.show();
    settleStores();
    time.runUntilIdle();
    QApplication::processEvents();  // the new rows come on screen and ask for portraits
    // The rows have asked for their portraits only in the event pass just before, so waiting for
    // this queue any earlier would find nothing in it. The next turn of the main loop hands the
    // finished pictures over.
    portraits->queue().sync([] {});
    time.runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(section->model().people().size(), 3u);
    EXPECT_TRUE(portraits->image(1));
    // The header counts the people at its far end, in grey.
    const auto* header = section->findChild<QPushButton*>("PeopleHeader");
    const auto* count = section->findChild<QLabel*>("PeopleCount");
    ASSERT_TRUE(header && count);
    EXPECT_EQ(count->text(), "3");
    // QRect::right() is the last column inside the rectangle, one less than left plus width. In a
    // header 260 wide with padding 12 the count therefore ends at 260 - 12 - 1 = 247.
    EXPECT_EQ(count->geometry().right(), header->width() - 12 - 1);
    EXPECT_EQ(count->font().pixelSize(), 11);
    // Section headers: the grey chevron, then the title at 13 (6 apart in the
    // People header, 4 in the facet sections).
    const auto expectHeader = [](const QWidget* header, int spacing) {
        const auto* chevron = header->findChild<QLabel*>("SectionChevron");
        const auto* title = header->findChild<QLabel*>("SectionTitle");
        ASSERT_TRUE(chevron && title);
        // Measured in points, not pixels, so the check holds on a screen with any scale.
        EXPECT_EQ(chevron->pixmap().deviceIndependentSize().toSize(), QSize(10, 10));
        EXPECT_EQ(title->font().pixelSize(), 13);
        // The 1 makes up for right() being the last column inside: a chevron from 12 to 21 and a
        // title starting at 26 leave 26 - 21 - 1 = 4 columns free.
        EXPECT_EQ(title->geometry().left() - chevron->geometry().right() - 1, spacing);
        EXPECT_EQ(chevron->geometry().left(), 12);
    };
    expectHeader(header, 6);
    // Kept in a variable because the search below returns an iterator into it, which would dangle
    // on a temporary list.
    const auto facetHeaders = view.filterPanel()->findChildren<QPushButton*>();
    const auto facet = std::ranges::find_if(facetHeaders, [](const QPushButton* button) {
        return button->accessibleName() == "Orientation";
    });
    ASSERT_NE(facet, facetHeaders.end());
    expectHeader(*facet, 4);

    const auto holidays = previews->preview(folder("Holidays"));
    ASSERT_TRUE(holidays && holidays->image);
    EXPECT_EQ(holidays->photoCount, 5);
    QTreeWidget* tree = view.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    // The first 24 characters are the fixed beginning, with its closing space; what follows
    // depends on the favourite and is left out of the comparison.
    EXPECT_EQ(tree->topLevelItem(3)->toolTip(0).left(24), "This favourite lives on ");
    // Comes in the order of the panel's children, so the first two rows are the first two file
    // types: "JPEG image", ticked, and "PNG image", unticked.
    const auto panelRows = view.filterPanel()->findChildren<QCheckBox*>();
    ASSERT_FALSE(panelRows.empty());
    EXPECT_EQ(panelRows.front()->text(), "JPEG image (412)");
    EXPECT_TRUE(panelRows.front()->isChecked());
    // A ticked entry shows the filled check box in the accent colour, the
    // others a grey square, 12 points at the start of the row.
    const auto boxInk = [](QCheckBox* row) {
        // Draws the row by itself onto a transparent image and counts the pixels near each of the
        // two box colours. The accent is 198, 102, 51 in bytes, as 0.4 x 255 = 102 and 0.2 x 255 =
        // 51.
        QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        row->render(&image);
        std::pair<int, int> accentAndGrey{0, 0};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 12; ++x) {
                // Only the first 12 columns are read, which keeps the row's text out of the
                // counts.
                const QColor c = image.pixelColor(x, y);
                // Softened edge pixels are mixtures of colours, so those that are not nearly
                // opaque count for neither side.
                if (c.alpha() < 200) continue;
                // Each channel may be off by up to 15. The grey test below asks for red near 128
                // and equal to green, which the accent cannot meet.
                if (std::abs(c.red() - 198) < 16 && std::abs(c.green() - 102) < 16 &&
                    std::abs(c.blue() - 51) < 16)
                    ++accentAndGrey.first;
                else if (std::abs(c.red() - 128) < 16 && c.red() == c.green())
                    ++accentAndGrey.second;
            }
        return accentAndGrey;
    };
    const auto ticked = boxInk(panelRows.front());
    // A box of 12 by 12 covers 144 pixels, so asking for more than 40 leaves room for the mark
    // drawn in it and for soft edges. The zero checks are the strict half: neither state may show
    // the other's colour.
    EXPECT_GT(ticked.first, 40);
    EXPECT_EQ(ticked.second, 0);
    const auto unticked = boxInk(panelRows[1]);
    EXPECT_EQ(unticked.first, 0);
    EXPECT_GT(unticked.second, 10);
    const auto* filterIcon = view.filterPanel()->findChild<QToolButton*>("FilterIcon");
    ASSERT_TRUE(filterIcon);
    EXPECT_FALSE(filterIcon->icon().isNull());
    EXPECT_EQ(filterIcon->iconSize(), QSize(12, 12));

    const QImage shot = view.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The picture stays in the build directory for a look by eye. The directory must be writable,
    // or the test fails here.
    EXPECT_TRUE(shot.save(QString(QM_BINARY_DIR) + "/sidebar-screenshot.png"));
}

// Without the face models the section shows nothing, not even its header.
TEST_F(SidebarColumnTest, PeopleSectionIsAbsentWithoutThePictureModels) {
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available);
        PeopleSource people;
        people.people = [] { return std::vector<SearchPerson>{}; };
        // Where this is not set, as in the test above, the section behaves as if the models were
        // there. Only an explicit false takes the header away.
        people.modelsAvailable = [available] { return available; };
        const PeopleInBrowser shown = showPeople(people, 600);
        PeopleSectionView* section = shown.section;
        section->model().reload();
        settlePeople();
        EXPECT_EQ(section->findChild<QWidget*>("PeopleHeader") != nullptr, available);
        auto* none = section->findChild<QLabel*>("NoPeople");
        ASSERT_EQ(none != nullptr, available);
        if (none) {
            EXPECT_EQ(none->text(), "No one recognized yet.");
            EXPECT_EQ(none->font().pixelSize(), 11);
            // QColor keeps its alpha as a whole number, so 0.7 comes back slightly off and needs a
            // tolerance.
            EXPECT_NEAR(none->palette().color(QPalette::WindowText).alphaF(), 0.7, 0.01);
        }
    }
}

// Without the face models the filter header moves the sidebar's split; with
// them, and the people unfolded above it, it sets the people's height.
TEST_F(SidebarColumnTest, TheFilterHeaderResizesThePeopleOnlyWithTheModels) {
    auto& settings = platform::UserDefaults::standard();
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available);
        // Set anew in each round and before the view is made, so both rounds start from 400
        // whatever the last one left.
        settings.set(SidebarDefaults::peopleHeight.key(), 400.0);
        PeopleSource people;
        people.people = [] { return std::vector<SearchPerson>{}; };
        people.modelsAvailable = [available] { return available; };
        const PeopleInBrowser shown = showPeople(people, 900);
        settlePeople();
        auto* icon = shown.view->filterPanel()->findChild<QToolButton*>("FilterIcon");
        ASSERT_TRUE(icon);
        // The drag is handled by the whole header bar, which has no name to find it by; the icon's
        // parent leads to it.
        QWidget* bar = icon->parentWidget();
        // `y` is the distance from the press, which lies at 10 in the bar: a move of 50 arrives at
        // 60.
        const auto mouse = [bar](QEvent::Type type, int y, Qt::MouseButtons buttons) {
            const QPointF at(20, 10 + y);
            QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        };
        mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton);
        mouse(QEvent::MouseMove, 50, Qt::LeftButton);
        // The buttons of a mouse event are those still held after it, so the release carries none
        // while the press and the move carry the left one.
        mouse(QEvent::MouseButtonRelease, 50, Qt::NoButton);
        settlePeople();
        // Dragging the header down by 50 makes the people above it taller: 400 + 50 = 450. Without
        // the models the stored height must stay untouched.
        EXPECT_EQ(settings.value(SidebarDefaults::peopleHeight), available ? 450.0 : 400.0);
    }
    // The standard defaults outlive this test, so the height goes back to the value it began with.
    settings.set(SidebarDefaults::peopleHeight.key(), 400.0);
}

// The section reads the people each time it comes on screen; its header
// folds the list away and brings it back over 0.2 s, easing in and out.
TEST_F(SidebarColumnTest, PeopleAreReadOnEachShowingAndTheHeaderFoldsThemSmoothly) {
    // Atomic, so that the count holds on whichever thread the section runs its read.
    std::atomic<int> reads{0};
    PeopleSource people;
    people.people = [&reads] {
        ++reads;
        return std::vector<SearchPerson>{{1, "Anna", std::nullopt, 0, false, 42}};
    };
    const PeopleInBrowser shown = showPeople(people, 900);
    PeopleSectionView* section = shown.section;
    settlePeople();
    // How many reads the first showing takes is left open. The exact check is on the difference:
    // one hide and show must add one read.
    const int first = reads;
    EXPECT_GE(first, 1);
    section->hide();
    section->show();
    settlePeople();
    EXPECT_EQ(reads, first + 1);

    auto& settings = platform::UserDefaults::standard();
    // Looked up at each use, because the section may replace its header when it is rebuilt.
    const auto header = [&] { return section->findChild<QPushButton*>("PeopleHeader"); };
    // Jumps the running animation to its end. Folding must end at height 0 and opening at some
    // other height, and one animation means that only the list moves. Settling afterwards runs
    // what follows the end and deletes what is finished.
    const auto finishAnimation = [&](bool opening) {
        auto* group = section->findChild<QParallelAnimationGroup*>();
        ASSERT_TRUE(group);
        ASSERT_EQ(group->animationCount(), 1);
        auto* grow = qobject_cast<QPropertyAnimation*>(group->animationAt(0));
        ASSERT_TRUE(grow);
        EXPECT_EQ(grow->duration(), 200);
        EXPECT_EQ(grow->easingCurve().type(), QEasingCurve::InOutQuad);
        EXPECT_EQ(grow->endValue().toInt() == 0, !opening);
        group->setCurrentTime(group->duration());
        settlePeople();
    };
    // The animation is stepped by hand: nothing here waits for it.
    ASSERT_TRUE(header());
    // Starts from an unfolded section and leaves it unfolded. The state lives in the standard
    // defaults, so other tests depend on that.
    header()->click();
    EXPECT_TRUE(settings.value(SidebarDefaults::isPeopleExpanded));  // folding first
    finishAnimation(false);
    // The two directions store their state at different ends. Folding stores it after the
    // animation, as the rows must stay while they shrink; opening stores it first, as the rows
    // must exist before they can grow.
    EXPECT_FALSE(settings.value(SidebarDefaults::isPeopleExpanded));
    EXPECT_TRUE(section->findChildren<QWidget*>("PersonRow").empty());
    header()->click();
    time.runUntilIdle();
    EXPECT_TRUE(settings.value(SidebarDefaults::isPeopleExpanded));
    EXPECT_EQ(section->findChildren<QWidget*>("PersonRow").size(), 1);
    finishAnimation(true);
}

// The rows ask for their portraits again at each change of the store: after
// it was emptied, and after a render begun before that was dropped.
TEST_F(SidebarColumnTest, PersonRowsAskAgainForTheirPortraitsWhenTheStoreChanges) {
    PeopleSource people;
    people.people = [] {
        return std::vector<SearchPerson>{{1, "Anna", std::nullopt, 0, false, 4}};
    };
    people.coverFace = [](std::int64_t) -> std::optional<std::pair<SearchFaceRow, std::string>> {
        SearchFaceRow face;
        face.x = face.y = 0.25;
        face.width = face.height = 0.5;
        // No such file is needed: the loader below ignores the path and answers a flat picture of
        // 64 x 64 x 4 = 16384 bytes.
        return std::pair{face, std::string("/p/a.jpg")};
    };
    // Put together by hand because the store in showPeople never yields a picture, and this test
    // is about pictures coming back.
    PeopleInBrowser shown;
    shown.portraits = std::make_shared<PersonThumbnailStore>(people, [](const std::string&) {
        return std::optional(BitmapImage{
            64, 64, std::make_shared<const std::vector<std::uint8_t>>(64 * 64 * 4, 90)});
    });
    shown.view = std::make_unique<FolderBrowserView>(*folders, *previews);
    shown.section = new PeopleSectionView(*folders, people, *shown.portraits);
    shown.view->filterPanel()->setPeopleSection(shown.section);
    shown.view->resize(260, 900);
    shown.view->show();
    settlePeople();
    ASSERT_TRUE(shown.portraits->image(1));

    // The test itself asks for nothing here, so the portrait can return only if the row notices
    // the change and asks again.
    shown.portraits->invalidateAll();
    settlePeople();
    EXPECT_TRUE(shown.portraits->image(1));

    // Empties the store, starts a render and empties it again before the result is in. That result
    // must not be used, and the row has to ask once more after the second emptying.
    shown.portraits->invalidateAll();
    shown.portraits->request(1);
    shown.portraits->invalidateAll();  // the render under way is of the old cover
    settlePeople();
    EXPECT_TRUE(shown.portraits->image(1));
}

// A double-click turns the person's row into a name field holding the name:
// Return saves what it holds, Escape leaves the name as it was.
TEST_F(SidebarColumnTest, APersonIsRenamedInItsOwnRow) {
    std::vector<std::string> renamed;
    PeopleSource people;
    people.people = [] {
        return std::vector<SearchPerson>{{1, "Anna", std::nullopt, 0, false, 42},
                                         {2, "Bruno", std::nullopt, 0, false, 17}};
    };
    // Only records the call. The list of people keeps answering "Anna", which is why the second
    // double-click still finds the row by the old name.
    people.rename = [&](std::int64_t id, const std::string& name) {
        renamed.push_back(std::to_string(id) + " " + name);
    };
    const PeopleInBrowser shown = showPeople(people, 1000);
    PeopleSectionView* section = shown.section;
    const auto settleSection = [&] { settlePeople(); };
    settleSection();
    ASSERT_EQ(section->model().people().size(), 2u);
    const auto nameField = [&] { return section->findChild<QLineEdit*>("PersonNameField"); };
    const auto doubleClickFirstPerson = [&] {
        QWidget* row = nullptr;
        for (QWidget* child : section->findChildren<QWidget*>("PersonRow"))
            if (child->accessibleName() == "Anna") row = child;
        // Ends only this lambda when the row is missing; the test goes on and stops at its own
        // check of the field.
        ASSERT_TRUE(row);
        const QPointF at(row->width() / 2.0, row->height() / 2.0);
        QMouseEvent click(QEvent::MouseButtonDblClick, at, row->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &click);
        settleSection();
    };

    doubleClickFirstPerson();
    QLineEdit* field = nameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Anna");
    EXPECT_EQ(field->placeholderText(), "Name");
    EXPECT_EQ(field->parentWidget()->height(), 32);
    // The spaces around the name must be gone when it is saved, while the one inside stays: "
    // Anna Berg " is recorded as "1 Anna Berg".
    field->setText("  Anna Berg ");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    settleSection();
    EXPECT_FALSE(nameField());
    EXPECT_EQ(renamed, std::vector<std::string>{"1 Anna Berg"});

    doubleClickFirstPerson();
    field = nameField();
    ASSERT_TRUE(field);
    field->setText("Someone else");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    settleSection();
    EXPECT_FALSE(nameField());
    // Still the one call from before: the text typed ahead of Escape never reached `rename`.
    EXPECT_EQ(renamed.size(), 1u);
}

TEST_F(SidebarColumnTest, DroppedFolderBecomesAFavouriteAndRowsReorder) {
    auto shown = showFavouritesAB();
    FolderBrowserView& view = *shown;
    QTreeWidget* tree = view.tree();
    const QRect first = tree->visualItemRect(tree->topLevelItem(0));
    ASSERT_FALSE(first.isEmpty());

    // Dropped in the upper half of the first row: it goes first.
    QMimeData files;
    // Of the two links only the local folder may become a favourite; the web address beside it
    // neither blocks the drop nor adds a row.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder("new").path())),
                   QUrl("https://example.org/photos/")});
    dropOn(view, files, first.top() + 2, Qt::CopyAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"new", "a", "b"}));
    EXPECT_FALSE(view.dropState().highlight());

    // The first row dragged below the last one moves to the end.
    time.runUntilIdle();
    // Measured after the first drop, because the new favourite has moved the rows down.
    const QRect last = tree->visualItemRect(tree->topLevelItem(2));
    QMimeData row;
    // The number is the favourite's position in the list, counted from 0, so here it names "new",
    // which the first drop put in front.
    row.setText("mgfolder:0");
    dropOn(view, row, last.bottom() - 1, Qt::MoveAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"a", "b", "new"}));
}

// A row takes a drop before it down to its exact middle, after it below.
TEST_F(SidebarColumnTest, ARowInsertsBeforeItselfDownToItsMiddle) {
    auto shown = showFavouritesAB();
    FolderBrowserView& view = *shown;
    QTreeWidget* tree = view.tree();
    const QRect first = tree->visualItemRect(tree->topLevelItem(0));
    const QRect second = tree->visualItemRect(tree->topLevelItem(1));
    ASSERT_EQ(first.height(), FolderBrowserView::rowHeight);
    ASSERT_EQ(FolderBrowserView::rowHeight % 2, 0);
    // Both halves of the rule hang on this line. With a row 24 high, the points from top to top +
    // 12 insert before it and those from top + 13 to its bottom, top + 23, insert after it. An odd
    // height would have no exact middle.
    const int half = FolderBrowserView::rowHeight / 2;
    const struct {
        int y;
        std::size_t position;
    } cases[] = {
        {first.top(), 0},
        {first.top() + half, 0},
        {first.top() + half + 1, 1},
        {first.bottom(), 1},
        {second.top(), 1},
        {second.top() + half, 1},
        {second.top() + half + 1, 2},
        {second.bottom(), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(view.insertionAt(c.y), c.position) << "y " << c.y;

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder("new").path()))});
    // The middle of the second row still counts as before it, so the folder lands at position 1,
    // between "a" and "b".
    dropOn(view, files, second.top() + half, Qt::CopyAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"a", "new", "b"}));
}

TEST_F(SidebarColumnTest, TheFoldedFavouritesKeepTheirHeaderAndEveryDropTarget) {
    auto shown = showFavouritesAB();
    FolderBrowserView& view = *shown;
    // The sidebar's section header, counting the favourites.
    SidebarSectionHeader* header = view.favoritesHeader();
    EXPECT_EQ(header->count(), 2);
    EXPECT_TRUE(header->isExpanded());
    EXPECT_EQ(view.appendStrip()->height(), FolderBrowserView::appendStripHeight);

    // A click is a press and a release on the same spot; the header folds the list only once both
    // have come.
    const QPointF middle(header->width() / 2.0, header->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, header->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, header->mapToGlobal(middle),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &press);
    QApplication::sendEvent(header, &release);
    EXPECT_FALSE(view.favoritesExpanded());
    // Folding hides the rows and does not remove them, so the items are still there to be asked.
    EXPECT_TRUE(view.tree()->topLevelItem(0)->isHidden());
    EXPECT_FALSE(header->isExpanded());

    struct Case {
        const char* name;
        QWidget* target;
        const char* folder;
        std::vector<std::string> favourites;
    };
    // The cases build on each other: each expected list holds the folders dropped by the cases
    // before it, so their order cannot be changed alone.
    const std::vector<Case> cases = {
        {"the strip appends", view.appendStrip(), "c", {"a", "b", "c"}},
        {"the header inserts first", view.favoritesHeader(), "d", {"d", "a", "b", "c"}},
        {"the button inserts first", view.addFolderButton(), "e", {"e", "d", "a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // The drop of the case before has unfolded the list, so it is folded again for each one.
        view.setFavoritesExpanded(false);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder(c.folder).path()))});
        dropOn(c.target, files, 4, Qt::CopyAction);
        EXPECT_EQ(favoriteNames(), c.favourites) << c.name;
        EXPECT_TRUE(view.favoritesExpanded()) << c.name;  // a drop shows what it added
        EXPECT_FALSE(view.tree()->topLevelItem(0)->isHidden()) << c.name;
    }

    // A favourite dragged onto the strip moves to the end, the list left folded.
    view.setFavoritesExpanded(false);
    QMimeData row;
    row.setText("mgfolder:0");
    dropOn(view.appendStrip(), row, 4, Qt::MoveAction);
    // Position 0 was "e", the last one inserted in front; it goes to the end and the others move
    // up. Unlike a dropped folder, a moved favourite adds nothing new, and the list stays folded.
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"d", "a", "b", "c", "e"}));
    EXPECT_FALSE(view.favoritesExpanded());
}

// Which drags each target takes: a favourite is named by the drag's text
// alone; the slots that move favourites take any text, the cache strip and
// the catcher under the sections file drags only, never a favourite's. Every
// taken drag is a copy.
TEST_F(SidebarColumnTest, EachDropTargetTakesItsDrags) {
    auto shown = showFavouritesAB();
    FolderBrowserView& view = *shown;
    auto* cacheStrip = new QLabel("caching");
    view.addBottomWidget(cacheStrip);
    time.runUntilIdle();
    QWidget* content = view.scrollArea()->widget();
    // bottom() is the last row inside the strip, so one more is the first point below it.
    const int stackBottom = view.appendStrip()->geometry().bottom() + 1;
    // The padding and the catcher are parts of the same widget and differ only in height. This
    // makes sure there is room for both, or the catcher's point would fall into the padding and
    // the wrong rule would be tested.
    ASSERT_GT(content->height(), stackBottom + FolderBrowserView::stackBottomPadding + 4);
    struct Target {
        const char* name;
        QWidget* widget;
        int y;
    };
    const Target targets[] = {
        {"row", view.tree()->viewport(), 2}, {"header", view.favoritesHeader(), 4},
        {"strip", view.appendStrip(), 4},    {"stack padding", content, stackBottom + 2},
        {"cache strip", cacheStrip, 4},      {"catcher", content, content->height() - 2},
    };
    const QString path = QString::fromStdString(folder("e").path());
    // Each call gets fresh data, so nothing of an earlier kind remains. QMimeData::hasText() is
    // also true for a list of links, so the web link would be taken by a target that relied on
    // that call alone.
    const auto fill = [&](const std::string& kind, QMimeData& data) {
        if (kind == "favourite") data.setText("mgfolder:1");
        if (kind == "favourite and a file") {
            data.setText("mgfolder:1");
            data.setUrls({QUrl::fromLocalFile(path)});
        }
        if (kind == "a file") data.setUrls({QUrl::fromLocalFile(path)});
        if (kind == "a text") data.setText("hello");
        if (kind == "a path as text") data.setText(path);
        if (kind == "a web link") data.setUrls({QUrl("https://example.org/photos/")});
    };
    // Taken by: row, header, strip, stack padding, cache strip, catcher.
    const std::vector<std::pair<std::string, std::vector<bool>>> cases = {
        {"favourite", {true, true, true, true, false, false}},
        {"favourite and a file", {true, true, true, true, false, false}},
        {"a file", {true, true, true, true, true, true}},
        {"a text", {true, true, true, true, false, false}},
        {"a path as text", {true, true, true, true, false, false}},
        {"a web link", {false, false, false, false, false, false}},
    };
    for (const auto& [kind, taken] : cases)
        for (std::size_t t = 0; t < std::size(targets); ++t) {
            QMimeData data;
            fill(kind, data);
            // The drag offers both a copy and a move, so the target makes the choice, and it has
            // to be the copy.
            QDragEnterEvent enter(QPoint(20, targets[t].y), Qt::CopyAction | Qt::MoveAction, &data,
                                  Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(targets[t].widget, &enter);
            EXPECT_EQ(enter.isAccepted(), taken[t]) << kind << " over the " << targets[t].name;
            if (enter.isAccepted()) {
                EXPECT_EQ(enter.dropAction(), Qt::CopyAction)
                    << kind << " over the " << targets[t].name;
            }
            // Ends the drag before the next one enters, so that no highlight or remembered state
            // carries over into the next case.
            QDragLeaveEvent leave;
            QApplication::sendEvent(targets[t].widget, &leave);
        }

    // A favourite's text moves it, also beside a file; other texts are
    // taken and change nothing; the catcher appends files.
    QMimeData favourite;
    fill("favourite and a file", favourite);
    // Position 1 is "b", dropped on the upper half of the first row: it goes before "a". The file
    // in the same drag is not added.
    dropOn(view, favourite, 2, Qt::CopyAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"b", "a"}));
    for (const char* kind : {"a text", "a path as text"}) {
        QMimeData text;
        fill(kind, text);
        // dropOn requires both events to be accepted, so this proves that the text is taken as
        // well as that the list stays the same.
        dropOn(view, text, 2, Qt::CopyAction);
        EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"b", "a"})) << kind;
    }
    QMimeData file;
    fill("a file", file);
    dropOn(content, file, content->height() - 2, Qt::CopyAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"b", "a", "e"}));
}

// Below the favourites the sections of shared content and the cache strip
// take dropped folders too, appending them; the sections also take a
// favourite's own drag, the strip files alone. Over the column's content
// lies the drop highlight, which takes no clicks.
TEST_F(SidebarColumnTest, TheSharedSectionsAndTheCacheStripAppendDroppedFolders) {
    auto shown = showFavouritesAB();
    FolderBrowserView& view = *shown;
    auto model = SharedFoldersViewModel::make(
        std::make_shared<sidebartesting::FakeSharedFolderParticipants>(), center);
    SidebarNodeSelection selection(model, SidebarNodeSelection::Ports{});
    SharedContentContext context;
    context.model = model;
    context.selection = &selection;
    context.folders = folders.get();
    view.hostSharedContent(std::move(context));
    auto* strip = new QLabel("caching");
    view.addBottomWidget(strip);
    // The sections and the strip have to be laid out before drops are sent to them, so the hosting
    // is settled first.
    settle();
    QWidget* sections = view.sharedContentDropTarget();
    ASSERT_TRUE(sections);

    QMimeData onSections;
    onSections.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder("c").path()))});
    dropOn(sections, onSections, 4, Qt::CopyAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"a", "b", "c"}));
    QMimeData onStrip;
    onStrip.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder("d").path()))});
    dropOn(strip, onStrip, 4, Qt::CopyAction);
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"a", "b", "c", "d"}));

    QMimeData row;
    row.setText("mgfolder:0");
    dropOn(sections, row, 4, Qt::MoveAction);
    // "a" was at position 0 and goes behind "d"; the sections append a moved favourite just as
    // they append a folder.
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"b", "c", "d", "a"}));
    QMimeData text;
    text.setText(QString::fromStdString(folder("e").path()));
    // The same favourite drag that the sections have just taken is refused by the strip, and so is
    // a folder's path given as plain text: the strip wants a link to a file.
    for (QMimeData* refused : {&row, &text}) {
        QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, refused, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(strip, &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"b", "c", "d", "a"}));

    auto* highlight = view.findChild<QWidget*>("FavoritesDropHighlight");
    ASSERT_TRUE(highlight);
    EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The highlight fills its parent completely, and the parent also contains the tree, so the
    // frame surrounds the favourites and not just a part of the column.
    EXPECT_EQ(highlight->geometry(), highlight->parentWidget()->rect());
    EXPECT_TRUE(highlight->parentWidget()->isAncestorOf(view.tree()));
}

TEST_F(SidebarColumnTest, SelectingAFacetInThePanelFiltersTheGrid) {
    image(root / "shots" / "a.png", Qt::red);
    image(root / "shots" / "b.png", Qt::blue);
    QImage jpeg(40, 30, QImage::Format_RGB32);
    jpeg.fill(Qt::green);
    ASSERT_TRUE(jpeg.save(QString::fromStdString((root / "shots" / "c.jpg").string()), "JPEG"));
    FilterPanelView panel(*folders);
    panel.resize(260, 900);
    panel.show();
    folders->navigateTo(folder("shots"));
    settle();
    // Moves the clock past the filter state's own delay once the listing is in; the facet counts
    // are checked only after that.
    time.advanceAndRun(FilterState::settleDelay);
    ASSERT_EQ(folders->gridList.get()->items.size(), 3u);
    panel.rebuild();

    QCheckBox* png = nullptr;
    for (auto* row : panel.findChildren<QCheckBox*>())
        if (row->text().startsWith("PNG image")) png = row;
    ASSERT_TRUE(png);
    EXPECT_EQ(png->text(), "PNG image (2)");
    // The rows are made again only when what they show has changed.
    const QPointer<QCheckBox> shownRow = png;
    panel.rebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownRow);
    // A changed row remakes its own section; the headers stay.
    const QPointer<QToolButton> filterIcon = panel.findChild<QToolButton*>("FilterIcon");
    ASSERT_TRUE(filterIcon);
    png->click();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shownRow);
    EXPECT_TRUE(filterIcon);
    // The old row was deleted by the click, so the pointer must not be used again and the row is
    // looked up anew.
    png = nullptr;
    for (auto* row : panel.findChildren<QCheckBox*>())
        if (row->text().startsWith("PNG image")) png = row;
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->isChecked());
    EXPECT_TRUE(png->isVisibleTo(&panel));
    std::vector<std::string> shown;
    // Items that are not pictures answer null here and are passed over.
    for (const auto& item : folders->gridList.get()->items)
        if (const auto* file = item.asImage()) shown.push_back(file->url.lastPathComponent());
    EXPECT_EQ(shown, (std::vector<std::string>{"a.png", "b.png"}));

    // Alt-click on the filter icon clears every facet; the area stays open.
    panel.model().filterIconClicked(true);
    settle();
    EXPECT_EQ(folders->gridList.get()->items.size(), 3u);
    EXPECT_TRUE(panel.model().isFilterSectionOpen());
}

// An Italian session shows the panel in Italian only, and its titles are its
// own texts: where another part of the program has a translation of the same
// English word, the panel still shows its own.
TEST_F(SidebarColumnTest, AnItalianSessionShowsThePanelInItalianOnly) {
    image(root / "shots" / "a.png", Qt::red);
    QImage jpeg(40, 30, QImage::Format_RGB32);
    jpeg.fill(Qt::green);
    ASSERT_TRUE(jpeg.save(QString::fromStdString((root / "shots" / "c.jpg").string()), "JPEG"));
    // Gives the listing a folder too, so that "Folder (1)" and its Italian form have something to
    // count.
    fs::create_directories(root / "shots" / "inner");
    folders->navigateTo(folder("shots"));
    settle();
    time.advanceAndRun(FilterState::settleDelay);
    // Builds a new panel for each language, on the same listing, and answers the texts it shows.
    // The language is set before the panel is made, so each text is looked up in it from the
    // start.
    const auto shownIn = [this](const char* language) {
        platform::L10n::resetForTesting();
        SidebarTexts::registerTranslations();
        // The competing translations are registered after the sidebar's own, so a lookup that
        // simply let the last one win would show them and fail the test.
        platform::L10n::addTexts(
            "it", {{"Orientation", "Orientamento (altrove)"}, {"File Type", "Tipo (altrove)"}});
        platform::L10n::setLanguage(language);
        FilterPanelView panel(*folders);
        panel.resize(260, 900);
        panel.show();
        settle();
        panel.rebuild();
        return platform::qt::shownTexts(panel);
    };
    const auto english = shownIn("en");
    // The texts are registered under "it" and the session is "it_IT", so the region must not stand
    // in the way of finding them.
    const auto italian = shownIn("it_IT");
    // Done as soon as both lists are collected: the checks below work on plain strings, and later
    // tests do not inherit the Italian session.
    platform::L10n::resetForTesting();
    const auto shows = [](const std::vector<std::string>& shown, std::string_view text) {
        return std::ranges::count(shown, text) > 0;
    };
    for (const auto& [section, title] : facetSectionTitles) EXPECT_TRUE(shows(english, title));
    EXPECT_TRUE(shows(english, "PNG image (1)"));
    EXPECT_TRUE(shows(english, "Folder (1)"));
    for (const char* title : {"Catalogo", "Filtro", "Tipo di file", "Orientamento", "Risoluzione",
                              "Immagine PNG (1)", "Cartella (1)"})
        EXPECT_TRUE(shows(italian, title)) << title;
    EXPECT_FALSE(shows(italian, "Orientamento (altrove)"));
    EXPECT_FALSE(shows(italian, "Tipo (altrove)"));
    // A colour model's and a profile's names read the same in both.
    EXPECT_EQ(platform::qt::englishLeftovers(italian, english, {"RGB (2)", "sRGB (2)"}),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmarsh
