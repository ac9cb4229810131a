#include <gtest/gtest.h>

#include <QLabel>
#include <atomic>
#include <string>

#include "app/inspector/CacheStateModel.hpp"
#include "app/inspector/ui/CacheStateView.hpp"
#include "app/inspector/ui/tests/ShownLabels.hpp"
#include "platform/qt/ElidedLabel.hpp"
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

// The name stays on one line cut in its middle, the path lines lose their
// beginning: neither widens a narrow pane nor carries a tooltip.
TEST(CacheStateView, LongNamesAndPathsStayOnOneLineInANarrowPane) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const std::string path = "/photos/2024/holidays/coast/IMG_0001_from_the_long_walk_north.jpg";
    auto model = CacheStateModel::make([&](const platform::URL&) {
        CacheStateSnapshot snapshot;
        for (CacheLevel level : allCacheLevels) snapshot.entries.push_back({level, false, 0, {}});
        snapshot.queuedPaths = {path};
        return snapshot;
    });
    CacheStateView view(platform::URL::fileURL(path), model,
                        [](std::int64_t bytes) { return std::to_string(bytes) + " B"; });
    view.resize(140, 400);
    view.show();
    time.runUntilIdle();
    for (const QString& text :
         {QString("IMG_0001_from_the_long_walk_north.jpg"), QString::fromStdString(path)}) {
        const QLabel* shown = nullptr;
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text() == text) shown = label;
        ASSERT_NE(shown, nullptr) << text.toStdString();
        EXPECT_NE(dynamic_cast<const platform::qt::ElidedLabel*>(shown), nullptr)
            << text.toStdString();
        EXPECT_TRUE(shown->toolTip().isEmpty()) << text.toStdString();
        EXPECT_LT(view.minimumSizeHint().width(),
                  QFontMetrics(shown->font()).horizontalAdvance(text))
            << text.toStdString();
    }
}

}  // namespace
}  // namespace quillmarsh
