#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <vector>

#include "platform/qt/QtTestApplication.hpp"
#include "raw-editor/ui/ToneCurveEditorView.hpp"

namespace cameraraw {
namespace {

void press(QWidget& view, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent down(QEvent::MouseButtonPress, at, view.mapToGlobal(at), button, button,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &down);
}

TEST(ToneCurveEditorView, APressInsertsTheDraggedPointInTheAccentColour) {
    platform::qt::ensureTestApplication();
    ToneCurveEditorView view;
    view.resize(160, 160);
    int finals = 0, reports = 0;
    view.model().setOnChanged([&](std::span<const float>, int, bool final) {
        ++reports;
        finals += final;
    });
    press(view, {40, 30});
    ASSERT_EQ(view.model().getCurvePoints(nullptr, 0), 4);
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(40, 30).rgb(), QColor(198, 102, 51).rgb());
    EXPECT_EQ(shot.pixelColor(150, 150).rgb(), QColor(22, 22, 22).rgb());

    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(40, 30), view.mapToGlobal(QPointF(40, 30)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &up);
    press(view, {41, 0}, Qt::RightButton);
    EXPECT_EQ(view.model().getCurvePoints(nullptr, 0), 3);
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(finals, 2);
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(80, 80).rgb(), QColor(22, 22, 22).rgb());  // inside a point square
}

TEST(ToneCurveEditorView, ADimmedCurveDrawsAtItsOpacityOverThePanel) {
    platform::qt::ensureTestApplication();
    QWidget panel;
    QPalette dark = panel.palette();
    dark.setColor(QPalette::Window, QColor(18, 18, 18));
    panel.setPalette(dark);
    panel.setAutoFillBackground(true);
    panel.resize(160, 160);
    ToneCurveEditorView view(&panel);
    view.resize(160, 160);
    view.model().setCurvePoints(std::vector<float>{0, 0, 1, 1}.data(), 2);
    const QColor full = view.grab().toImage().pixelColor(80, 80);  // on the diagonal
    view.setOpacity(0.45);
    EXPECT_DOUBLE_EQ(view.opacity(), 0.45);
    const QColor dim = panel.grab().toImage().pixelColor(80, 80);
    EXPECT_NEAR(dim.red(), 18 + (full.red() - 18) * 0.45, 3);
    EXPECT_NEAR(dim.green(), 18 + (full.green() - 18) * 0.45, 3);
    EXPECT_LT(dim.red(), full.red() - 40);
}

}  // namespace
}  // namespace cameraraw
