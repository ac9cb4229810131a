/*
 * Feeds ZoomableProgressiveImageView from a loader that answers at once with plain grey pictures,
 * then steps the test clock to see each larger level take the place of the one before. A double
 * click sent to the viewport must still reach onDoubleClick after loading.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <vector>

#include "app/viewers/ui/ZoomableProgressiveImageView.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(ZoomableProgressiveImageView, EachLevelReplacesTheLastAtItsPixelSizeAndDoubleClicksGoOn) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    // Levels of one grey each; 1024 is missing.
    ZoomableProgressiveImageView view(
        nullptr, [](const platform::URL&, CacheLevel level,
                    std::function<void(std::optional<BitmapImage>)> done) {
            const int size = pixelSize(level);
            if (level == CacheLevel::medium) return done(std::nullopt);
            // The grey tells the level: 256 gives 16, 512 gives 32 and 2048 gives 128, so one
            // pixel shows which picture is drawn.
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * (size / 2) * 4,
                                             static_cast<std::uint8_t>(size / 16));
            for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
            done(BitmapImage{size, size / 2,
                             std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))});
        });
    view.resize(300, 200);
    view.show();
    int doubleClicks = 0;
    view.onDoubleClick = [&] { ++doubleClicks; };

    view.loadProgressively(platform::URL::fileURL("/p/a.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(view.picture().width(), 256);
    EXPECT_EQ(view.widget()->size(), QSize(256, 128));
    time.advanceAndRun(0.1);
    EXPECT_EQ(view.picture().width(), 512);
    // In this step 1024 answers with nothing and 2048 follows within the same 0.1 seconds.
    time.advanceAndRun(0.1);
    EXPECT_EQ(view.picture().width(), 2048) << "the missing level is skipped at once";
    EXPECT_EQ(view.widget()->size(), QSize(2048, 1024));
    EXPECT_EQ(QColor(view.widget()->grab(QRect(0, 0, 4, 4)).toImage().pixel(1, 1)).red(), 128);

    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A scroll area gets its mouse events through the viewport, so the event is sent there and not
    // to the view itself.
    QApplication::sendEvent(view.viewport(), &click);
    EXPECT_EQ(doubleClicks, 1);
}

}  // namespace
}  // namespace quillmarsh
