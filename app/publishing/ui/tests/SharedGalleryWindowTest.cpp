#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <filesystem>

#include "app/publishing/ui/ShareStyle.hpp"
#include "app/publishing/ui/SharedGalleryWindowController.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/L10n.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;

// A gallery of alice's, shared with anyone holding its link, opened by bob.
class SharedGalleryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        alice = fixture->container("alice");
        bob = fixture->container("bob");
        files = fs::path(::testing::TempDir()) / ("qm-gallery-window-" + std::to_string(::getpid()));
        fs::create_directories(files);
        service = std::make_unique<SharedGalleryService>(
            [this] { return cloud::Result<std::shared_ptr<cloud::Container>>(bob); },
            files / "downloads");
    }
    void TearDown() override { fs::remove_all(files); }

    cloud::Asset jpeg(const std::string& name, QColor color, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QPainter(&image).fillRect(QRect(QPoint(0, 0), size / 2), color.darker(160));
        const fs::path path = files / name;
        image.save(QString::fromStdString(path.string()), "JPEG");
        return cloud::Asset(path);
    }

    // The gallery's link as bob's program receives it.
    cloud::CKShareMetadata publish(const std::string& galleryID, const std::string& title,
                                   int photos) {
        const cloud::RecordZoneID zone{librarykit::GalleryRecord::zoneName(galleryID),
                                       std::string(cloud::currentUserDefaultName)};
        auto& db = alice->privateCloudDatabase();
        EXPECT_TRUE(db.modifyRecordZones({{cloud::RecordZone{zone, std::nullopt}}, {}}));
        librarykit::GalleryRecord gallery{galleryID, title, photos,
                                          platform::Date::fromUnixTime(1e9), std::nullopt, 1};
        EXPECT_TRUE(db.saveRecord(gallery.makeRecord(zone)));
        const QColor colors[] = {QColor(200, 80, 60), QColor(60, 140, 200), QColor(90, 170, 90),
                                 QColor(220, 190, 70), QColor(140, 90, 180)};
        for (int i = 0; i < photos; ++i) {
            librarykit::GalleryPhotoRecord photo;
            photo.recordName = galleryID + "-P" + std::to_string(i);
            photo.galleryID = galleryID;
            const QSize size = i % 2 ? QSize(240, 320) : QSize(320, 200);
            photo.image = jpeg(photo.recordName + "-full.jpg", colors[i % 5], size * 4);
            if (i != 3) photo.thumb = jpeg(photo.recordName + "-thumb.jpg", colors[i % 5], size);
            photo.filename = i == 4 ? "a-rather-long-name-from-the-harbour-walk.jpg"
                                    : "IMG_00" + std::to_string(i) + ".jpg";
            photo.sortOrder = i;
            if (i == 0) photo.captureDate = platform::Date::fromUnixTime(1.7e9);
            photo.width = size.width() * 4;
            photo.height = size.height() * 4;
            EXPECT_TRUE(db.saveRecord(photo.makeRecord(zone)));
        }
        auto share = db.saveRecord(librarykit::GalleryRecord::makeShare(zone, title, std::nullopt, true));
        EXPECT_TRUE(share);
        auto metadata = bob->shareMetadata(*share->share()->url);
        EXPECT_TRUE(metadata);
        return cloud::flatShareMetadata(*metadata);
    }

    void shoot(QWidget* window, const std::string& name) {
        const auto shots = fs::path(QM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / name).string())));
    }

    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<cloud::Container> alice, bob;
    fs::path files;
    std::unique_ptr<SharedGalleryService> service;
};

TEST_F(SharedGalleryWindowTest, OneWindowPerGalleryShowingItsThumbnails) {
    platform::testing::TestTimeScope time;
    const auto harbour = publish("6F9619FF-8B86-D011-B42D-00C04FC964FF", "Harbour walk", 5);
    SharedGalleryWindowController::present(harbour, *service);
    QWidget* window = SharedGalleryWindowController::window(harbour.zoneID.zoneName);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Harbour walk");
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentIndex(), 0);
    // While it opens, the program's spinner turns above the message.
    EXPECT_TRUE(window->findChild<platform::qt::Spinner*>("loadingSpinner"));
    time.runUntilIdle();
    auto* model = SharedGalleryWindowController::model(harbour.zoneID.zoneName);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->state().kind, SharedGalleryViewModel::State::Kind::loaded);
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentIndex(), 2);
    EXPECT_EQ(window->findChild<QListView*>()->model()->rowCount(), 5);
    // The header's count and hint are in the caption size, the window's 10 points.
    bool counted = false;
    for (auto* label : window->findChildren<QLabel*>()) {
        if (label->text() != "5 photos" && label->text() != "Double-click a photo to open it.")
            continue;
        counted |= label->text() == "5 photos";
        EXPECT_EQ(label->font().pixelSize(), 10) << label->text().toStdString();
    }
    EXPECT_TRUE(counted);
    // A tool tip gives the capture date abbreviated, with the time shortened.
    const QModelIndex first = window->findChild<QListView*>()->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::ToolTipRole).toString(),
              QString::fromStdString(
                  "IMG_000.jpg\n1280 × 800\n" +
                  platform::L10n::abbreviatedDateTime(platform::Date::fromUnixTime(1.7e9))));
    // The busy marks of fetched images turn at the spinner's pace.
    const auto timers = window->findChild<QListView*>()->findChildren<QTimer*>();
    EXPECT_TRUE(std::ranges::any_of(timers, [](const QTimer* timer) {
        return timer->isActive() && timer->interval() == platform::qt::Spinner::interval;
    }));
    shoot(window, "shared-gallery-window.png");

    // While a photo's full image is fetched, the small indicator turns over the middle of its tile.
    {
        auto* photos = window->findChild<QListView*>();
        const QRect cell = photos->visualRect(photos->model()->index(0, 0));
        const QImage idle = photos->viewport()->grab(cell).toImage();
        model->fetchImage(model->state().gallery->photos.front(), [](const fs::path&) {});
        QCoreApplication::processEvents();
        const QImage busy = photos->viewport()->grab(cell).toImage();
        QRect marked;
        for (int y = 0; y < busy.height(); ++y)
            for (int x = 0; x < busy.width(); ++x)
                if (busy.pixel(x, y) != idle.pixel(x, y)) marked |= QRect(x, y, 1, 1);
        ASSERT_FALSE(marked.isEmpty());
        const QPointF tileCentre(busy.width() / (2.0 * busy.devicePixelRatio()), 130 / 2.0);
        const QPointF markCentre = QRectF(marked).center() / busy.devicePixelRatio();
        EXPECT_LE(std::abs(markCentre.x() - tileCentre.x()), 4) << marked.x() << "," << marked.y();
        EXPECT_LE(std::abs(markCentre.y() - tileCentre.y()), 4) << marked.x() << "," << marked.y();
        time.runUntilIdle();
        EXPECT_TRUE(model->downloading().empty());
    }

    // The columns share the width: between their smallest and largest, the
    // rows centred in the grid.
    auto* grid = window->findChild<QListView*>();
    for (int width : {560, 900, 1400}) {
        window->resize(width, 480);
        QCoreApplication::processEvents();
        // The rows are laid out with the scroll bar's width kept aside, shown or not.
        const int inside =
            grid->width() - grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                       grid->verticalScrollBar());
        const auto columns = SharedGalleryViewModel::gridColumns(inside);
        int left = inside, right = 0;
        for (int row = 0; row < std::min(columns.count, 5); ++row) {
            const QRect cell = grid->visualRect(grid->model()->index(row, 0));
            EXPECT_EQ(cell.width(), columns.width) << width;
            EXPECT_EQ(cell.top(), grid->visualRect(grid->model()->index(0, 0)).top()) << width;
            left = std::min(left, cell.left());
            right = std::max(right, cell.right());
        }
        if (columns.count <= 5) {
            EXPECT_LE(std::abs(left - (inside - 1 - right)), 12) << width;
        }
    }

    // The same link again brings the same window forward without reading again.
    SharedGalleryWindowController::present(harbour, *service);
    time.runUntilIdle();
    EXPECT_EQ(SharedGalleryWindowController::window(harbour.zoneID.zoneName), window);
    EXPECT_EQ(SharedGalleryWindowController::model(harbour.zoneID.zoneName), model);

    // Another gallery has a window of its own.
    const auto other = publish("0E984725-C51C-4BF4-9960-E1C80E27ABA0", "Market", 1);
    SharedGalleryWindowController::present(other, *service);
    time.runUntilIdle();
    QWidget* second = SharedGalleryWindowController::window(other.zoneID.zoneName);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, window);

    // Closed, the window is forgotten; the link builds a new one.
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(SharedGalleryWindowController::window(harbour.zoneID.zoneName), nullptr);
    second->close();
    QCoreApplication::processEvents();
}

// Whether the scroll bar shows never changes the columns: at the widths where
// one more column fits, and where the bar's width would make room for one,
// galleries that fit and that overflow have the same columns, and only those
// that overflow show the bar.
TEST_F(SharedGalleryWindowTest, TheColumnsStayWhetherTheScrollBarShowsOrNot) {
    platform::testing::TestTimeScope time;
    struct Gallery {
        std::string id;
        int photos;
        QWidget* window = nullptr;
        QListView* grid = nullptr;
    };
    std::vector<Gallery> galleries{{"5D4C3B2A-0000-4000-8000-000000000005", 5},
                                   {"5D4C3B2A-0000-4000-8000-000000000012", 12},
                                   {"5D4C3B2A-0000-4000-8000-000000000024", 24}};
    for (auto& gallery : galleries) {
        const auto link = publish(gallery.id, "Photos", gallery.photos);
        SharedGalleryWindowController::present(link, *service);
        gallery.window = SharedGalleryWindowController::window(link.zoneID.zoneName);
        ASSERT_NE(gallery.window, nullptr);
        gallery.grid = gallery.window->findChild<QListView*>();
    }
    time.runUntilIdle();
    QListView* grid = galleries.front().grid;
    const int bar =
        grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid->verticalScrollBar());
    ASSERT_GT(bar, 0);
    const int aside = galleries.front().window->width() - grid->width();
    // The narrowest window that holds a given number of columns beside the bar.
    const auto holding = [&](int columns) {
        return columns * (SharedGalleryViewModel::minColumnWidth +
                          SharedGalleryViewModel::columnSpacing) -
               SharedGalleryViewModel::columnSpacing + bar + aside;
    };
    const struct {
        int width;
        int columns;
    } cases[] = {{holding(4) - 1, 3}, {holding(4) - bar, 3}, {holding(4), 4},
                 {holding(5) - 1, 4}, {holding(5), 5},       {holding(6) - 1, 5},
                 {holding(6), 6},     {holding(6) + bar, 6}};
    for (const auto& test : cases) {
        for (auto& gallery : galleries) {
            gallery.window->resize(test.width, 480);
            for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
            const auto& model = *gallery.grid->model();
            const int top = gallery.grid->visualRect(model.index(0, 0)).top();
            int columns = 0;
            while (columns < model.rowCount() &&
                   gallery.grid->visualRect(model.index(columns, 0)).top() == top)
                ++columns;
            const int rows = (gallery.photos + test.columns - 1) / test.columns;
            const bool overflows = rows * (gallery.grid->gridSize().height()) >
                                   gallery.grid->maximumViewportSize().height();
            EXPECT_EQ(columns, std::min(test.columns, gallery.photos))
                << gallery.photos << " photos, " << test.width;
            EXPECT_EQ(gallery.grid->gridSize(), galleries.front().grid->gridSize())
                << gallery.photos << " photos, " << test.width;
            EXPECT_EQ(gallery.grid->verticalScrollBar()->isVisible(), overflows)
                << gallery.photos << " photos, " << test.width;
            EXPECT_FALSE(gallery.grid->horizontalScrollBar()->isVisible()) << test.width;
        }
    }
    // Five photos fit in two rows, twenty-four never do, twelve only from six columns.
    for (const auto& [photos, width, shown] : {std::tuple{5, holding(4) - 1, false},
                                               {24, holding(6) + 1, true},
                                               {12, holding(6) - 1, true},
                                               {12, holding(6), false}}) {
        auto& gallery = *std::ranges::find(galleries, photos, &Gallery::photos);
        gallery.window->resize(width, 480);
        for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
        EXPECT_EQ(gallery.grid->verticalScrollBar()->isVisible(), shown) << photos << ", " << width;
    }
    for (auto& gallery : galleries) gallery.window->close();
    QCoreApplication::processEvents();
}

TEST_F(SharedGalleryWindowTest, AFailedOpeningShowsWhyAndTriesAgain) {
    platform::testing::TestTimeScope time;
    auto metadata = publish("A1B2C3D4-0000-4000-8000-000000000001", "", 1);
    metadata.title.reset();
    metadata.zoneID.zoneName = "BTGallery-FORGED";  // no share stands behind it
    SharedGalleryWindowController::present(metadata, *service);
    QWidget* window = SharedGalleryWindowController::window(metadata.zoneID.zoneName);
    ASSERT_NE(window, nullptr);
    time.runUntilIdle();
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentIndex(), 1);
    EXPECT_TRUE(window->windowTitle().startsWith("Shared by ") ||
                window->windowTitle() == "Shared Gallery");
    shoot(window, "shared-gallery-failed.png");
    // The failure's text is the window's 11 points.
    bool explained = false;
    for (auto* label : window->findChildren<QLabel*>()) {
        if (label->wordWrap() && !label->text().isEmpty() && label->isVisibleTo(window)) {
            explained = true;
            EXPECT_EQ(label->font().pixelSize(), 11) << label->text().toStdString();
        }
    }
    EXPECT_TRUE(explained);
    // The orange warning triangle of the program's symbols heads the failure.
    const auto* symbol = window->findChild<QLabel*>("failureSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->pixmap().toImage(),
              shareSymbol(*symbol, "exclamationmark.triangle.fill", 28, QColor(0xff, 0x95, 0x00))
                  .toImage());
    QPushButton* retry = nullptr;
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->text() == "Try Again") retry = button;
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentIndex(), 0);
    time.runUntilIdle();
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentIndex(), 1);
    window->close();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace quillmarsh
