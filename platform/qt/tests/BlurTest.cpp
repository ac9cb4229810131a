#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/qt/Blur.hpp"

namespace {

QImage canvas() {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void disc(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(20, 20), 6, 6);
}

// A blurred disc is softer than the sharp one: its centre lighter, its edge
// beyond the radius darker, and it keeps its ink.
TEST(Blur, APaintedDiscIsSpreadByItsSigma) {
    QImage sharp = canvas(), soft = canvas();
    {
        QPainter p(&sharp);
        disc(p);
    }
    {
        QPainter p(&soft);
        platform::qt::paintBlurred(p, QRectF(14, 14, 12, 12), 1.2, disc);
    }
    EXPECT_EQ(qGray(sharp.pixel(20, 20)), 0);
    EXPECT_EQ(qGray(soft.pixel(20, 20)), 0);  // far inside: still full ink
    EXPECT_EQ(qGray(sharp.pixel(27, 20)), 255);
    EXPECT_LT(qGray(soft.pixel(27, 20)), 250);  // beyond the edge: the blur reaches out
    EXPECT_GT(qGray(soft.pixel(25, 20)), qGray(sharp.pixel(25, 20)));  // inside the edge: softer
    EXPECT_EQ(qGray(soft.pixel(35, 20)), 255);
}

// A shadow lies under what is drawn, in the shadow's colour at its opacity.
TEST(Blur, AShadowIsTheDrawingsCoverageBlurredUnderIt) {
    QImage image = canvas();
    {
        QPainter p(&image);
        platform::qt::paintWithShadow(p, QRectF(14, 14, 12, 12), QColor(0, 0, 0, 128), 1.2,
                                      [](QPainter& q) {
                                          q.setPen(Qt::NoPen);
                                          q.setBrush(Qt::white);
                                          q.drawEllipse(QPointF(20, 20), 4, 4);
                                      });
    }
    EXPECT_EQ(qGray(image.pixel(20, 20)), 255);  // the drawing on top
    const int ring = qGray(image.pixel(25, 20));
    EXPECT_LT(ring, 250);  // its shadow around it
    EXPECT_GT(ring, 120);  // at half opacity at most
}

}  // namespace
