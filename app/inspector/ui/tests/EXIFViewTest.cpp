#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/CacheLogDefaults.hpp"
#include "app/inspector/EXIFPaneModel.hpp"
#include "app/inspector/EXIFSections.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/inspector/ui/EXIFView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/CameraSample.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

class EXIFViewImages : public SelectionImageSource {
public:
    std::vector<ImageFile> allImages() const override { return images; }
    platform::Subscription observeListings(std::function<void()> listed) override {
        followers.push_back(std::move(listed));
        return {};
    }
    // A new listing, announced as the folder manager announces one.
    void list(std::vector<ImageFile> listed) {
        images = std::move(listed);
        for (const auto& follower : followers)
            platform::DispatchQueue::main().async([follower] { follower(); });
    }
    std::vector<ImageFile> images;
    std::vector<std::function<void()>> followers;
};

void exifViewSave(QWidget& widget, const std::string& name) {
    const fs::path folder = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / name).string()));
}

bool exifViewShows(QWidget& widget, const QString& text) {
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

class EXIFViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        selection->imageSource = images;
    }
    void select(const fs::path& path) {
        ImageFile file;
        file.id = path.string();
        file.url = platform::URL::fileURL(path.string());
        images->images.push_back(file);
        selection->selectImage(file.url);
    }

    platform::testing::TestTimeScope time;
    fs::path folder = platform::testing::makeScratchFolder("exif-view");
    std::shared_ptr<SelectionManager> selection = SelectionManager::create();
    std::shared_ptr<EXIFViewImages> images = std::make_shared<EXIFViewImages>();
};

TEST_F(EXIFViewTest, ShowsTheSelectedFilesSectionsAndCountsTheCompleteList) {
    const fs::path photo = folder / "camera.jpg";
    platform::testing::writeTestImage(photo, {600, 400, platform::testing::ColorModel::rgb, {}});
    platform::testing::editExif(photo, platform::testing::addCameraExif);

    EXIFView view(*selection);
    view.resize(340, 900);
    view.show();
    EXPECT_TRUE(exifViewShows(view, "Select an image to view EXIF data"));
    EXPECT_EQ(testing::shownSymbols(view, "info.circle"), 1);

    select(photo);
    time.runUntilIdle();
    EXPECT_TRUE(exifViewShows(view, "camera.jpg"));
    EXPECT_TRUE(exifViewShows(view, QString::fromUtf8("600 \u00D7 400 \u00B7 0.2 MP")));
    EXPECT_TRUE(exifViewShows(view, "Halvard H-7"));
    EXPECT_TRUE(exifViewShows(view, "1/250s"));
    EXPECT_TRUE(exifViewShows(view, QString::fromUtf8("90\u00B0 CW")));
    // The 14-point name, 10-point captions, 11-point keys and 12-point values.
    const auto points = [&view](const QString& text) {
        return testing::shownPointSize(view, text);
    };
    const double name = points("camera.jpg");
    EXPECT_DOUBLE_EQ(points(QString::fromUtf8("600 \u00D7 400 \u00B7 0.2 MP")) / name, 10.0 / 14);
    EXPECT_DOUBLE_EQ(points(QString::fromStdString(photo.string())) / name, 10.0 / 14);
    EXPECT_DOUBLE_EQ(points("Shutter") / name, 11.0 / 14);
    EXPECT_DOUBLE_EQ(points("1/250s") / name, 12.0 / 14);
    // The header card lies on the control background colour.
    {
        const QFrame* header = view.findChild<QFrame*>("inspectorCard");
        ASSERT_NE(header, nullptr);
        const QImage drawn = view.grab().toImage();
        const QPoint inside = header->mapTo(&view, QPoint(4, header->height() / 2));
        EXPECT_EQ(drawn.pixelColor(inside), view.palette().color(QPalette::Base));
    }
    // Each section's card leads with its symbol, drawn at the 11-point title's size.
    for (const auto& section : exifSections(view.model().properties())) {
        const QString icon = QString::fromStdString(section.icon);
        EXPECT_EQ(testing::shownSymbols(view, icon), 1) << section.icon;
        for (auto* label : view.findChildren<QLabel*>())
            if (label->objectName() == icon) {
                EXPECT_DOUBLE_EQ(label->pixmap().deviceIndependentSize().height(), 11.0)
                    << section.icon;
            }
    }
    ASSERT_NE(view.rawToggle(), nullptr);
    const auto rows = exifCompleteList(view.model().properties());
    EXPECT_EQ(view.rawToggle()->text(), QString("All metadata (%1)").arg(rows.size()));
    EXPECT_FALSE(exifViewShows(view, QString::fromStdString(rows.front().key)));
    view.rawToggle()->click();
    EXPECT_TRUE(exifViewShows(view, QString::fromStdString(rows.front().key)));
    // The group sits 4 points in from the cards' edge, its rows 12 more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto leftOf = [&view](const QString& text) {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == text) return label->mapTo(&view, QPoint()).x();
        return -1;
    };
    const int cardEdge = leftOf("camera.jpg") - 10;  // the header card's padding
    EXPECT_EQ(view.rawToggle()->mapTo(&view, QPoint()).x() - cardEdge, 4);
    EXPECT_EQ(leftOf(QString::fromStdString(rows.front().key)) - cardEdge, 4 + 12);
    exifViewSave(view, "inspector-exif-fixture.png");

    // A file that is not an image keeps its name and shows "No metadata available".
    const fs::path text = folder / "notes.jpg";
    std::ofstream(text) << "plain text";
    select(text);
    time.runUntilIdle();
    EXPECT_TRUE(exifViewShows(view, "notes.jpg"));
    EXPECT_TRUE(exifViewShows(view, "No metadata available"));
    // The body text on the inspector's scale, as the 13-point design size.
    EXPECT_DOUBLE_EQ(testing::shownPointSize(view, "No metadata available"), inspectorPoints(13));
}

// A selection restored at launch names a photo before its folder is listed:
// the pane waits with its prompt and shows the photo once a listing holds it,
// and the prompt again once one no longer does.
TEST_F(EXIFViewTest, ARestoredSelectionShowsOnceItsFolderIsListed) {
    const fs::path photo = folder / "camera.jpg";
    platform::testing::writeTestImage(photo, {600, 400, platform::testing::ColorModel::rgb, {}});
    platform::testing::editExif(photo, platform::testing::addCameraExif);
    ImageFile file;
    file.id = photo.string();
    file.url = platform::URL::fileURL(photo.string());
    selection->selectedImageURL.set(file.url);  // as the stored selection is restored

    EXIFView view(*selection);
    view.resize(340, 900);
    view.show();
    time.runUntilIdle();
    EXPECT_TRUE(exifViewShows(view, "Select an image to view EXIF data"));

    images->list({file});
    time.runUntilIdle();
    EXPECT_TRUE(exifViewShows(view, "camera.jpg"));
    EXPECT_TRUE(exifViewShows(view, "Halvard H-7"));

    images->list({});
    time.runUntilIdle();
    EXPECT_TRUE(exifViewShows(view, "Select an image to view EXIF data"));
}

// In the inspector's narrowest column every line of the pane shows whole or
// ends in "…", with the whole text as its tooltip: none is cut mid-letter.
TEST_F(EXIFViewTest, LinesTooLongForTheColumnEndInAnEllipsis) {
    const fs::path photo =
        folder / "A holiday picture with a rather long name of its own, taken in 2024.jpg";
    platform::testing::writeTestImage(photo, {600, 400, platform::testing::ColorModel::rgb, {}});
    platform::testing::editExif(photo, [](Exiv2::ExifData& exif) {
        platform::testing::addCameraExif(exif);
        exif["Exif.Image.Make"] = "Halvard Optical Instruments Corporation";
        exif["Exif.Image.Model"] = "H-7 Mark IV Professional Edition with Grip";
        exif["Exif.Photo.LensModel"] = "Halvard Wide Angle Zoom 16-35mm f/2.8 Series III";
    });
    select(photo);
    EXIFView view(*selection);
    view.resize(300, 900);
    view.show();
    time.runUntilIdle();
    QCoreApplication::processEvents();
    int elided = 0;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&view) || label->wordWrap() || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->text().toStdString());
        const QRect shown(label->mapTo(&view, QPoint(0, 0)), label->size());
        EXPECT_LE(shown.right(), view.width()) << "past the pane's edge";
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << "cut mid-letter";
        if (!label->text().contains(QString::fromUtf8("\u2026"))) continue;
        ++elided;
        EXPECT_GT(label->toolTip().size(), label->text().size()) << "no whole text to read";
    }
    // The file's name and path, the camera and the lens.
    EXPECT_GE(elided, 4);
    exifViewSave(view, "inspector-exif-narrow.png");
}

// The camera RAW sample and, when QM_INSPECTOR_JPEG names one, a JPEG render
// with their camera's name; the views are saved as screenshots to look at.
TEST_F(EXIFViewTest, RendersRealCameraFiles) {
    std::vector<std::pair<fs::path, std::string>> files;
    const fs::path raw = platform::testing::cameraRawSample;
    if (fs::exists(raw)) files.emplace_back(raw, "inspector-exif-cr2.png");
    if (const char* jpeg = std::getenv("QM_INSPECTOR_JPEG"))
        files.emplace_back(jpeg, "inspector-exif-jpeg.png");
    if (files.empty()) GTEST_SKIP() << "no camera files here";
    XMPOperationsLogger logger;
    for (const auto& [path, name] : files) {
        SCOPED_TRACE(path.string());
        select(path);
        EXIFView view(*selection);
        view.resize(340, 1100);
        view.show();
        time.runUntilIdle();
        EXPECT_TRUE(exifViewShows(view, QString::fromStdString(path.filename().string())));
        EXPECT_FALSE(exifViewShows(view, "No metadata available"));
        EXPECT_TRUE(exifViewShows(view, "Canon Canon EOS 30D"));
        exifViewSave(view, name);
    }
    InspectorPorts ports;
    ports.selection = selection.get();
    ports.logger = &logger;
    ports.cacheCounts = [] { return std::pair<std::size_t, std::int64_t>(20412, 1'234'000'000); };
    ports.byteCount = [](std::int64_t bytes) { return fmt::format("{:.2f} GB", bytes / 1e9); };
    logger.log("SET_RATING", "IMG_5952.CR2", "rating=4");
    logger.log("SET_LABEL", "IMG_5952.CR2", "");
    logger.log("SET_ORIENTATION", "IMG_5952.CR2", "orientation=6 (90\u00B0 CW)");
    for (int tab : {0, 1, 2}) {
        platform::UserDefaults::standard().set(CacheLogDefaults::selectedLogTab.key(),
                                               std::int64_t{tab});
        CacheLogView view(ports);
        view.resize(tab == 0 ? 560 : 340, 700);
        view.show();
        time.runUntilIdle();
        exifViewSave(view, "inspector-tab-" + std::to_string(tab) + ".png");
    }
    platform::UserDefaults::standard().removeObject(CacheLogDefaults::selectedLogTab.key());
}

}  // namespace
}  // namespace quillmarsh
