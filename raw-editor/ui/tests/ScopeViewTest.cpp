#include <gtest/gtest.h>

#include <QImage>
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

}  // namespace
}  // namespace cameraraw
