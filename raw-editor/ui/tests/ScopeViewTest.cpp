#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/qt/QtTestApplication.hpp"
#include "raw-editor/ui/ScopeView.hpp"

namespace cameraraw {
namespace {

TEST(ScopeView, TheScopeImageIsAddedInsideTheDiscOnly) {
    platform::qt::ensureTestApplication();
    ScopeView view;
    view.resize(200, 200);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPoint inside(130, 75), corner(3, 3);
    const QColor empty = view.grab().toImage().pixelColor(inside);

    std::vector<std::uint8_t> red(256 * 256 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) {
        red[i] = 200;
        red[i + 3] = 255;
    }
    view.updateHistogram(red.data(), 256, 256);
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(corner).rgb(), QColor(10, 10, 11).rgb());
    EXPECT_GT(shot.pixelColor(inside).red(), empty.red() + 150);
    EXPECT_EQ(shot.pixelColor(inside).green(), empty.green());

    view.updateHistogram(nullptr, 0, 0);
    EXPECT_EQ(view.grab().toImage().pixelColor(inside), empty);
}

TEST(ScopeView, StrokesEndAtTheirEndPoints) {
    platform::qt::ensureTestApplication();
    ScopeView view;
    view.resize(1000, 1000);
    const QImage shot = view.grab().toImage();
    // The first skin-tone dash runs from 0.1 R to 0.15 R up and to the left
    // of the centre, 1.1 s (4.9 points) wide; a square cap would light
    // pixels up to 2.45 points past either end.
    const double R = 495, dx = -0.5717766, dy = -0.8204093;
    double first = 1e9, last = -1e9;
    for (double t = 0.05 * R; t < 0.17 * R; t += 0.25) {
        const int x = static_cast<int>(std::floor(500 + dx * t));
        const int y = static_cast<int>(std::floor(500 + dy * t));
        if (shot.pixelColor(x, y).rgb() == QColor(10, 10, 11).rgb()) continue;
        const double along = (x + 0.5 - 500) * dx + (y + 0.5 - 500) * dy;
        first = std::min(first, along);
        last = std::max(last, along);
    }
    EXPECT_GT(first, 0.1 * R - 1.2);
    EXPECT_LT(last, 0.15 * R + 1.2);
    EXPECT_GT(last, 0.15 * R - 1.2);
}

}  // namespace
}  // namespace cameraraw
