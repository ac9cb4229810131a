#include <gtest/gtest.h>

#include <QLabel>
#include <atomic>
#include <string>

#include "app/inspector/CacheStateModel.hpp"
#include "app/inspector/ui/CacheStateView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(CacheStateView, ALevelMadeWhileSelectedShowsOnTheNextTick) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::atomic<bool> made = false;
    auto model = CacheStateModel::make([&](const platform::URL&) {
        CacheStateSnapshot snapshot;
        for (CacheLevel level : allCacheLevels)
            snapshot.entries.push_back({level, made && level == CacheLevel::small, 154000, {}});
        snapshot.queued = made ? 0 : 73;
        return snapshot;
    });
    CacheStateView view(platform::URL::fileURL("/photos/IMG_0001.jpg"), model,
                        [](std::int64_t bytes) { return std::to_string(bytes / 1000) + " KB"; });
    view.resize(300, 400);
    view.show();
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, "queue 73"));
    EXPECT_FALSE(testing::showsLabel(view, "154 KB"));
    EXPECT_EQ(testing::shownSymbols(view, "circle.dashed"), 4);
    EXPECT_EQ(testing::shownSymbols(view, "checkmark.circle.fill"), 0);
    made = true;
    time.advanceAndRun(1.1);
    time.runUntilIdle();
    EXPECT_TRUE(testing::showsLabel(view, "154 KB"));
    EXPECT_EQ(testing::shownSymbols(view, "circle.dashed"), 3);
    EXPECT_EQ(testing::shownSymbols(view, "checkmark.circle.fill"), 1);
    EXPECT_FALSE(testing::showsLabel(view, "queue 73"));
}

TEST(CacheStateView, NamePathsAndCaptionsKeepTheirProportions) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto model = CacheStateModel::make([](const platform::URL&) {
        CacheStateSnapshot snapshot;
        for (CacheLevel level : allCacheLevels) snapshot.entries.push_back({level, false, 0, {}});
        snapshot.queued = 2;
        snapshot.queuedPaths = {"/photos/b.jpg"};
        return snapshot;
    });
    CacheStateView view(platform::URL::fileURL("/photos/IMG_0001.jpg"), model,
                        [](std::int64_t bytes) { return std::to_string(bytes) + " B"; });
    view.resize(300, 400);
    view.show();
    time.runUntilIdle();
    auto points = [&](const QString& text) {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == text || label->toolTip() == text)
                return label->font().pointSizeF();
        ADD_FAILURE() << text.toStdString();
        return 0.0;
    };
    const double name = points("IMG_0001.jpg");
    // 12-point name, 10-point captions and path lines.
    EXPECT_DOUBLE_EQ(points("queue 2") / name, 10.0 / 12.0);
    EXPECT_DOUBLE_EQ(points("256 px") / name, 10.0 / 12.0);
    EXPECT_DOUBLE_EQ(points("/photos/b.jpg") / name, 10.0 / 12.0);
}

}  // namespace
}  // namespace quillmarsh
