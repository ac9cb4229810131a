/*
 * Drives a progress strip from an activity monitor fed by lambdas, on test time, and checks that
 * it appears with work and goes again without it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <memory>

#include "app/shell/CacheActivityMonitor.hpp"
#include "app/shell/ui/CacheProgressStrip.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(CacheProgressStrip, HiddenWhileIdleAndFollowsTheLine) {
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv, so they are static like the application
        // itself.
        static int argc = 1;
        static char name[] = "quillmarsh_ui_tests";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    platform::testing::TestTimeScope time;
    CacheActivityMonitor::WorkSummary summary;
    CacheActivityMonitor monitor(
        {[&] { return summary; }, [] { return CacheActivityMonitor::SchedulerCounts{}; }, [] {}});
    QWidget host;
    auto* strip = new CacheProgressStrip(monitor, &host);
    host.show();
    EXPECT_TRUE(strip->isHidden());

    summary = {4, 1, "/p/a.jpg"};
    // The assignment alone tells the monitor nothing; it reads the summary through its lambda, so
    // a whole refresh interval has to pass first.
    time.advanceAndRun(CacheActivityMonitor::refreshInterval);
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->textShown().toStdString(), monitor.stripText.get());
    // The line at 11 on the sidebar's pixel scale, beside its rows' 13 and 12.
    const auto* line = strip->findChild<QLabel*>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->font().pixelSize(), 11);
    // QFont reports a point size of -1 when its size was given in pixels.
    EXPECT_LT(line->font().pointSizeF(), 0) << "set in pixels, not points";

    summary = {};
    time.advanceAndRun(CacheActivityMonitor::refreshInterval);
    EXPECT_TRUE(strip->isHidden());
}

}  // namespace
}  // namespace quillmarsh
