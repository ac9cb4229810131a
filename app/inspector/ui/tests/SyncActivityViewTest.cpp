#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <filesystem>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/inspector/tests/SyncRecordingFeed.hpp"
#include "app/inspector/ui/SyncActivityView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class SyncViewFeed : public testing::SyncRecordingFeed {
public:
    void estimateStorage(std::function<void(SyncStorageEstimate)> done) override {
        done({2'500'000'000, 2'100'000'000});
    }
    std::uint64_t storeWriteCounter() const override { return 1; }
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
        // Where the switch is: the Settings window's Cloud Sync pane.
        EXPECT_TRUE(testing::showsLabel(
            view, QString::fromUtf8("The library is not synced. Turn it on in Settings \u25B8 "
                                    "Cloud Sync.")));
        EXPECT_FALSE(testing::showsLabel(view, "Status"));
    }
    feed->current = {SyncActivityStatus::Kind::uploading, ""};
    SyncActivityView view(SyncActivityModel::make(feed, noThumbnails), *selection, bytes);
    view.resize(340, 900);
    view.show();
    time.runUntilIdle();
    for (const char* text :
         {"Uploading \u00B7 152 photos", "IMG_0.jpg", "IMG_150.jpg", "\u2026and 1 more", "1200",
          "of 4800 in the cloud", "2.5 GB", "0.0 GB", "no delta received in this session", "a.jpg",
          "queued", "synced", "The server refused the change (quota)", "metadata+preview"})
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8(text))) << text;
    EXPECT_FALSE(testing::showsLabel(view, "IMG_151.jpg"));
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
        if (button->isVisibleTo(&view)) button->click();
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

// The pane follows the queue on its own ticks while shown, and again after
// being hidden and shown once more.
TEST(SyncActivityView, TicksFollowTheQueueWhileShownAndAfterShowingAgain) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    struct Feed : SyncViewFeed {
        std::atomic<std::size_t> waiting = 3;
        // Each change of the queue is a write to the store.
        std::uint64_t storeWriteCounter() const override { return waiting; }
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
