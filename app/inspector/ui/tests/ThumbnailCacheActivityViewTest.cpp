#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <atomic>
#include <filesystem>

#include "app/inspector/ui/ThumbnailCacheActivityView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/Paths.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(ThumbnailCacheActivityView, FollowsTheModelAndRaisesItsDemandWhileShown) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::atomic<bool> busy = false;
    ThumbnailPipelineInspectorModel::Sources sources;
    sources.progress = [&](std::size_t limit) {
        CacheProgressSnapshot detail;
        if (!busy) return detail;
        for (std::size_t i = 0; i < std::min<std::size_t>(limit, 201); ++i)
            detail.queuedItems.push_back({"/photos/trip/IMG_" + std::to_string(i) + ".jpg",
                                          {CacheLevel::tiny},
                                          i % 2 ? CacheLane::visible : CacheLane::prefetch});
        detail.currentItem = CacheProgressItem{"/photos/trip/IMG_9000.CR2",
                                               {CacheLevel::tiny, CacheLevel::medium},
                                               CacheLane::visible};
        detail.visibleCount = 100;
        detail.prefetchCount = 101;
        detail.prefetchInOpenFolderCount = 40;
        return detail;
    };
    sources.running = [&] { return std::size_t{busy ? 1u : 0u}; };
    sources.walk = [] {
        return std::pair<std::size_t, std::optional<CacheLevel>>(0, std::nullopt);
    };
    sources.upcoming = [] { return std::vector<std::string>{}; };
    sources.secondsSinceInput = [] { return 75.0; };
    sources.cacheSize = [] {
        return ThumbnailPipelineInspectorModel::CacheSize{1'234'000'000, 20412};
    };
    sources.thumbnail = [](const std::string&) { return std::optional<BitmapImage>{}; };
    sources.favorites = [] {
        return std::vector<FavoriteCoverageWorker::Folder>{{"/photos", "photos"},
                                                           {"/archive", "archive"}};
    };
    sources.gridLevel = [] { return CacheLevel::small; };
    sources.coverage.listing = [](const std::string& folder) {
        std::vector<std::string> paths;
        if (folder == "/photos")
            for (int i = 0; i < 40; ++i) paths.push_back("/photos/" + std::to_string(i) + ".jpg");
        return paths;
    };
    sources.coverage.levelExists = [](const std::string& path, CacheLevel) {
        return path < "/photos/3";
    };
    sources.coverage.shownDirectly = [](const std::string&) { return false; };
    auto model = std::make_shared<ThumbnailPipelineInspectorModel>(sources);
    auto bytes = [](std::int64_t b) { return fmt::format("{:.2f} GB", b / 1e9); };
    // The cache activity monitor, which marks the favourite the cache works in.
    platform::Published<std::optional<std::string>> working{std::nullopt};
    const InspectorCacheActivity activity{&working, [&working](const platform::URL& folder) {
                                              const auto path = working.get();
                                              std::string inside = folder.path();
                                              if (!inside.ends_with('/')) inside += '/';
                                              return path && path->starts_with(inside);
                                          }};
    const auto spinners = [](QWidget& view) {
        int shown = 0;
        for (auto* widget : view.findChildren<QWidget*>())
            if (dynamic_cast<platform::qt::Spinner*>(widget) && widget->isVisibleTo(&view)) ++shown;
        return shown;
    };

    {
        ThumbnailCacheActivityView view(*model, bytes, activity);
        view.resize(340, 900);
        EXPECT_EQ(model->demand(), 0);
        view.show();
        EXPECT_EQ(model->demand(), 1);
        // The cache folder is the tooltip only once a size is known.
        const auto cacheTip = [&view](const QString& text) {
            for (auto* label : view.findChildren<QLabel*>())
                if (label->text() == text) return label->toolTip();
            return QString("(no label)");
        };
        EXPECT_TRUE(cacheTip(QString::fromUtf8("measuring\u2026")).isEmpty());
        time.runUntilIdle();
        EXPECT_EQ(cacheTip(QString::fromUtf8("1.23 GB \u00B7 20412 images")),
                  QString::fromStdString(platform::Paths::caches().string()));
        EXPECT_TRUE(testing::showsLabel(view, "Idle"));
        EXPECT_TRUE(testing::showsLabel(view, "Nothing queued"));
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("1.23 GB \u00B7 20412 images")));
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("Idle \u2014 full speed")));
        EXPECT_TRUE(testing::showsLabel(view, "not indexed yet"));
        EXPECT_TRUE(testing::showsLabel(view, "23 / 40 at 512 px"));
        EXPECT_EQ(view.findChildren<QProgressBar*>().size(), 1);

        busy = true;
        model->startCollecting();
        time.runUntilIdle();
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("Generating \u00B7 202 photos")));
        EXPECT_TRUE(testing::showsLabel(view, "40 of the prefetch are the open folder"));
        // The 12-point status, 11-point count lines, 9-point levels.
        const auto points = [&view](const QString& text) {
            return testing::shownPointSize(view, text);
        };
        const double status = points(QString::fromUtf8("Generating \u00B7 202 photos"));
        EXPECT_DOUBLE_EQ(points("40 of the prefetch are the open folder") / status, 11.0 / 12);
        EXPECT_DOUBLE_EQ(points("256") / status, 9.0 / 12);
        EXPECT_TRUE(testing::showsLabel(view, "trip"));
        EXPECT_TRUE(testing::showsLabel(view, QString::fromUtf8("\u2026and 1 more")));
        EXPECT_FALSE(testing::showsLabel(view, "Nothing queued"));
        // Names, the folder and the count lines stay on one line and give way with "…".
        for (const char* text :
             {"trip", "photos", "IMG_9000.CR2", "IMG_0.jpg",
              "40 of the prefetch are the open folder",
              "100 visible \u00B7 101 prefetch \u00B7 0 batch \u00B7 1 running"}) {
            const QLabel* shown = nullptr;
            for (auto* label : view.findChildren<QLabel*>())
                if (label->text() == QString::fromUtf8(text) && label->isVisibleTo(&view))
                    shown = label;
            ASSERT_NE(shown, nullptr) << text;
            EXPECT_NE(dynamic_cast<const platform::qt::ElidedLabel*>(shown), nullptr) << text;
        }
        EXPECT_EQ(spinners(view), 0) << "the monitor names no image yet";
        working.set("/photos/trip/IMG_9000.CR2");
        time.runUntilIdle();
        EXPECT_EQ(spinners(view), 1) << "by the favourite holding the monitor's image";
        QApplication::processEvents();
        // A name keeps its least gap (and the row's spacing on each side) before
        // what follows it on its line.
        const auto gapAfter = [&view](const QString& name, const QString& next) {
            const QLabel* left = nullptr;
            for (auto* label : view.findChildren<QLabel*>())
                if (label->text() == name && label->isVisibleTo(&view)) left = label;
            if (!left) return -1;
            const QRect at(left->mapTo(&view, QPoint()), left->size());
            for (auto* label : view.findChildren<QLabel*>()) {
                if (label->text() != next || !label->isVisibleTo(&view)) continue;
                const QRect other(label->mapTo(&view, QPoint()), label->size());
                if (other.center().y() > at.top() && other.center().y() < at.bottom())
                    return other.left() - at.right() - 1;
            }
            return -1;
        };
        EXPECT_GE(gapAfter("IMG_0.jpg", "256"), 6 + 4 + 6);
        EXPECT_GE(gapAfter("IMG_9000.CR2", QString::fromUtf8("256+1024 \u00B7 visible")),
                  8 + 4 + 8);
        EXPECT_GE(gapAfter("photos", "23 / 40 at 512 px"), 6 + 6 + 6);
        // A section title stands 14 under the block above and 4 over its
        // divider, which the block below follows at once.
        for (const char* title : {"PER FAVORITE", "QUEUE"}) {
            const QLabel* label = nullptr;
            for (auto* shown : view.findChildren<QLabel*>())
                if (shown->text() == title) label = shown;
            ASSERT_NE(label, nullptr) << title;
            const QWidget* header = label->parentWidget();
            const QFrame* line = nullptr;
            for (auto* frame : header->findChildren<QFrame*>())
                if (frame->frameShape() == QFrame::HLine) line = frame;
            ASSERT_NE(line, nullptr) << title;
            EXPECT_EQ(label->geometry().top(), 14) << title;
            EXPECT_EQ(line->geometry().top() - label->geometry().bottom() - 1, 4) << title;
            EXPECT_EQ(header->height() - line->geometry().bottom() - 1, 0) << title;
        }
        const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(shots);
        QApplication::processEvents();
        view.grab().save(QString::fromStdString((shots / "inspector-thumbnails.png").string()));
        view.hide();
        EXPECT_EQ(model->demand(), 0);
    }
    EXPECT_EQ(model->demand(), 0);
}

}  // namespace
}  // namespace quillmarsh
