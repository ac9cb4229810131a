#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/inspector/tests/SyncRecordingFeed.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "app/inspector/ui/SyncActivityView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class SyncViewFeed : public testing::SyncRecordingFeed {
public:
    void estimateStorage(std::function<void(SyncStorageEstimate)> done) override {
        done({2'500'000'000, 2'100'000'000});
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailCounts() const override {
        return std::pair<std::int64_t, std::int64_t>(1200, 4800);
    }
    std::optional<std::vector<SyncPendingAsset>> pendingAssets(std::size_t limit) const override {
        std::vector<SyncPendingAsset> rows;
        for (std::size_t i = 0; i < std::min<std::size_t>(limit, 152); ++i)
            rows.push_back(
                {"/photos", "2024/IMG_" + std::to_string(i) + ".jpg", std::int64_t(i % 8)});
        return rows;
    }
};

TEST(SyncActivityView, DisabledNoticeOrTheStatusUploadAndDownloadBlocks) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<SyncViewFeed>();
    auto selection = SelectionManager::create();
    selection->selectedImageURL.set(platform::URL::fileURL("/photos/2024/a.jpg"));
    feed->error = "The server refused the change (quota)";
    auto noThumbnails = [](const platform::URL&, std::function<void(std::optional<BitmapImage>)>) {
    };
    auto bytes = [](std::int64_t b) { return fmt::format("{:.1f} GB", b / 1e9); };
    {
        SyncActivityView view(SyncActivityModel::make(feed, noThumbnails), *selection, bytes);
        view.resize(340, 600);
        view.show();
        time.runUntilIdle();
        EXPECT_TRUE(testing::showsLabel(view, "Sync off"));
        // Where the switch is: the Settings window's Cloud pane.
        EXPECT_TRUE(testing::showsLabel(
            view, QString::fromUtf8(
                      "The library is not synced with the cloud. Turn it on in Settings \u25B8 "
                      "Cloud.")));
        EXPECT_FALSE(testing::showsLabel(view, "Status"));
    }
    feed->current = {SyncActivityStatus::Kind::uploading, ""};
    SyncActivityView view(SyncActivityModel::make(feed, noThumbnails), *selection, bytes);
    view.resize(340, 900);
    view.show();
    time.runUntilIdle();
    for (const char* text :
         {"Uploading \u00B7 152 photos", "Cloud available", "IMG_0.jpg", "IMG_150.jpg",
          "\u2026and 1 more", "1200", "of 4800 in the cloud", "2.5 GB", "0.0 GB",
          "no delta received in this session", "a.jpg", "queued", "synced",
          "The server refused the change (quota)", "metadata+preview"})
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8(text))) << text;
    EXPECT_FALSE(testing::showsLabel(view, "IMG_151.jpg"));
    // The 12-point status, the 11-point head name, the 9-point parts.
    const auto points = [&view](const QString& text) {
        return testing::shownPointSize(view, text);
    };
    const double status = points(QString::fromUtf8("Uploading \u00B7 152 photos"));
    EXPECT_DOUBLE_EQ(points("IMG_0.jpg") / status, 11.0 / 12);
    EXPECT_DOUBLE_EQ(points("metadata+preview") / status, 9.0 / 12);
    // A pending row's name gives way with "…" in its middle.
    int elidedNames = 0;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == "IMG_1.jpg")
            elidedNames += dynamic_cast<platform::qt::ElidedLabel*>(label) != nullptr;
    EXPECT_EQ(elidedNames, 1);
    EXPECT_FALSE(testing::showsLabel(view, "1 pending request"));
    SyncOriginalRequest request;
    request.assetID = "A1";
    request.fileName = "IMG_7.CR2";
    request.requesterName = "  ";
    request.folderName = "Trip";
    feed->requests = {request};
    view.redraw();
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, "1 pending request"));
    EXPECT_TRUE(
        testing::showsLabel(view, QString::fromUtf8("un partecipante \u00B7 \u201CTrip\u201D")));
    for (auto* button : view.findChildren<QPushButton*>())
        if (button->isVisibleTo(&view)) {
            EXPECT_DOUBLE_EQ(button->font().pointSizeF(), inspectorPoints(11))
                << "the small control size";
            button->click();
        }
    EXPECT_EQ(feed->decisions, (std::vector<std::string>{"all", "approve A1", "deny A1"}));
    platform::NotificationCenter::defaultCenter().post(
        SyncDeltaApplied{"Photos", "3 changed, 1 removed"});
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, "3 changed, 1 removed"));
    QApplication::processEvents();
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    view.grab().save(QString::fromStdString((shots / "inspector-sync.png").string()));
}

// Each block's rows lie right under its title, 6 apart (the requested
// originals 8); a pending row keeps 4 more before its parts.
TEST(SyncActivityView, BlocksStandUnderTheirTitlesWithTheirOwnSpacing) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<SyncViewFeed>();
    feed->current = {SyncActivityStatus::Kind::uploading, ""};
    SyncOriginalRequest request;
    request.assetID = "A1";
    request.fileName = "IMG_7.CR2";
    request.folderName = "Trip";
    feed->requests = {request};
    auto selection = SelectionManager::create();
    auto noThumbnails = [](const platform::URL&, std::function<void(std::optional<BitmapImage>)>) {
    };
    SyncActivityView view(SyncActivityModel::make(feed, noThumbnails), *selection,
                          [](std::int64_t b) { return std::to_string(b); });
    view.resize(340, 1200);
    view.show();
    time.runUntilIdle();
    QApplication::processEvents();
    QList<QWidget*> blocks;
    for (QWidget* block : view.findChildren<QWidget*>("syncBlock"))
        if (block->isVisibleTo(&view)) blocks.push_back(block);
    ASSERT_EQ(blocks.size(), 6);  // status, requests, upload, download, this photo, errors
    for (QWidget* block : blocks) {
        auto* column = qobject_cast<QVBoxLayout*>(block->parentWidget()->layout());
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->spacing(), 0);
        const int at = column->indexOf(block);
        if (at == 0) {
            EXPECT_EQ(block->layout()->spacing(), 6);  // the status block has no title
            continue;
        }
        QWidget* header = column->itemAt(at - 1)->widget();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(block->y(), header->geometry().bottom() + 1);
        const bool requests = testing::showsLabel(*header, "REQUESTED ORIGINALS");
        EXPECT_EQ(block->layout()->spacing(), requests ? 8 : 6);
    }
    QLabel* name = nullptr;
    QLabel* parts = nullptr;
    for (auto* label : view.findChildren<QLabel*>()) {
        if (label->text() == "IMG_5.jpg") name = label;
        if (label->text() == "metadata+preview" && !parts) parts = label;
    }
    ASSERT_NE(name, nullptr);
    ASSERT_NE(parts, nullptr);
    EXPECT_GE(parts->x() - name->geometry().right() - 1, 6 + 4 + 6);
    // A request's texts keep the row's 8 on each side of the gap before its buttons.
    QLabel* file = nullptr;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->text() == "IMG_7.CR2" && label->isVisibleTo(&view)) file = label;
    QPushButton* approve = nullptr;
    for (auto* button : view.findChildren<QPushButton*>())
        if (button->text() == "Approve" && button->isVisibleTo(&view)) approve = button;
    ASSERT_NE(file, nullptr);
    ASSERT_NE(approve, nullptr);
    EXPECT_EQ(
        approve->mapTo(&view, QPoint()).x() - file->mapTo(&view, QPoint(file->width(), 0)).x(),
        8 + 0 + 8);
}

// Long texts stop after their lines with "…"; a request being answered turns
// a spinner; each block's line runs over its title.
TEST(SyncActivityView, DetailsCutLongTextsAndShowBusyRequestsTurning) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<SyncViewFeed>();
    feed->current = {SyncActivityStatus::Kind::uploading, ""};
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "quota exceeded again ";
    feed->error = longText;
    SyncOriginalRequest request;
    request.assetID = "A1";
    request.fileName = "a-very-long-file-name-from-the-other-computer-0001.CR2";
    request.folderName = "Trip";
    feed->requests = {request};
    feed->busy = {"A1"};
    auto selection = SelectionManager::create();
    SyncActivityView view(
        SyncActivityModel::make(
            feed, [](const platform::URL&, std::function<void(std::optional<BitmapImage>)>) {}),
        *selection, [](std::int64_t b) { return std::to_string(b); });
    view.resize(340, 1400);
    view.show();
    platform::NotificationCenter::defaultCenter().post(SyncDeltaApplied{"Photos", longText});
    time.runUntilIdle();
    QApplication::processEvents();
    std::vector<QStringList> cut;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && label->text().startsWith("quota"))
            cut.push_back(inspectorCutAfterLines(label->text(), label->font(),
                                                 label->contentsRect().width(),
                                                 label->property("lines").toInt())
                              .split('\n'));
    std::sort(cut.begin(), cut.end(), [](auto& a, auto& b) { return a.size() < b.size(); });
    ASSERT_EQ(cut.size(), 2u);  // the summary, the error
    EXPECT_EQ(cut[0].size(), 2);
    EXPECT_EQ(cut[1].size(), 3);
    for (const auto& lines : cut) {
        EXPECT_TRUE(lines.back().endsWith(QString::fromUtf8("\u2026")))
            << lines.back().toStdString();
        EXPECT_FALSE(lines.front().endsWith(QString::fromUtf8("\u2026")));
    }
    EXPECT_EQ(testing::shownSymbols(view, "photo"), 1);  // no thumbnail yet
    int spinners = 0;
    for (auto* widget : view.findChildren<QWidget*>())  // Spinner has no meta-object of its own
        spinners += dynamic_cast<platform::qt::Spinner*>(widget) && widget->isVisibleTo(&view);
    EXPECT_EQ(spinners, 1);
    bool middle = false;
    for (auto* label : view.findChildren<QLabel*>())
        middle |= dynamic_cast<platform::qt::ElidedLabel*>(label) &&
                  label->text() == QString::fromStdString(request.fileName);
    EXPECT_TRUE(middle);
    for (auto* title : view.findChildren<QLabel*>()) {
        if (title->text() != "ERRORS") continue;
        QFrame* line = nullptr;
        for (auto* frame : title->parentWidget()->findChildren<QFrame*>())
            if (frame->frameShape() == QFrame::HLine) line = frame;
        ASSERT_NE(line, nullptr);
        EXPECT_LT(line->geometry().bottom(), title->geometry().top());
    }
}

TEST(SyncActivityView, HeadThumbnailFillsFromTheCentreWithRoundedCorners) {
    platform::qt::ensureTestApplication();
    BitmapImage thumb;
    thumb.width = 84;
    thumb.height = 28;
    std::vector<std::uint8_t> pixels(std::size_t(84 * 28 * 4), 255);
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 84; ++x) {
            std::uint8_t* p = &pixels[std::size_t((y * 84 + x) * 4)];
            p[0] = x < 28 ? 255 : 0;             // red left
            p[1] = x >= 28 && x < 56 ? 255 : 0;  // green middle
            p[2] = x >= 56 ? 255 : 0;            // blue right
        }
    thumb.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
    QWidget parent;
    QLabel* picture = inspectorSquareThumbnail(thumb, &parent);
    const QImage shown = picture->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    const QPoint middle(shown.width() / 2, shown.height() / 2);
    EXPECT_EQ(QColor(shown.pixel(middle)).green(), 255);
    EXPECT_EQ(QColor(shown.pixel(middle)).red(), 0);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);  // a rounded corner
    EXPECT_EQ(qAlpha(shown.pixel(0, shown.height() / 2)), 255);
}

// The pane follows the queue on its own ticks while shown, and again after
// being hidden and shown once more.
TEST(SyncActivityView, TicksFollowTheQueueWhileShownAndAfterShowingAgain) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    struct Feed : SyncViewFeed {
        std::atomic<std::size_t> waiting = 3;
        std::optional<std::vector<SyncPendingAsset>> pendingAssets(
            std::size_t limit) const override {
            std::vector<SyncPendingAsset> rows;
            for (std::size_t i = 0; i < std::min(limit, waiting.load()); ++i)
                rows.push_back({"/photos", "IMG_" + std::to_string(i) + ".jpg", 0});
            return rows;
        }
    };
    auto feed = std::make_shared<Feed>();
    feed->current = {SyncActivityStatus::Kind::uploading, ""};
    auto selection = SelectionManager::create();
    SyncActivityView view(
        SyncActivityModel::make(
            feed, [](const platform::URL&, std::function<void(std::optional<BitmapImage>)>) {}),
        *selection, [](std::int64_t b) { return std::to_string(b); });
    view.resize(340, 900);
    view.show();
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("Uploading \u00B7 3 photos")));
    feed->waiting = 5;
    time.advanceAndRun(SyncActivityModel::tickInterval + 0.1);
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("Uploading \u00B7 5 photos")));
    view.hide();
    view.show();
    time.runUntilIdle();
    feed->waiting = 7;
    time.advanceAndRun(SyncActivityModel::tickInterval + 0.1);
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("Uploading \u00B7 7 photos")));
}

}  // namespace
}  // namespace quillmarsh
