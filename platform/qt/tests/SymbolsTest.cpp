#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "platform/qt/Symbols.hpp"

namespace {

// The ink of the image's most opaque pixel, unpremultiplied.
QColor strongestInk(const QImage& image) {
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best)) best = image.pixel(x, y);
    return QColor::fromRgba(best);
}

// Asked for again in turn, each symbol keeps its own size, pixel ratio and
// ink: a symbol drawn before under other terms is never given instead.
TEST(Symbols, EachRequestGetsItsOwnSizeRatioAndInk) {
    struct Case {
        const char* name;
        double side;
        QColor ink;
        double ratio;
    };
    const Case cases[] = {
        {"folder.fill", 12, Qt::red, 1},           {"folder.fill", 12, Qt::blue, 1},
        {"folder.fill", 12, Qt::red, 2},           {"folder.fill", 16, Qt::red, 1},
        {"checkmark.circle.fill", 12, Qt::red, 1}, {"folder.fill", 12, Qt::red, 1},
        {"folder.fill", 12, Qt::blue, 1},          {"folder.fill", 12, QColor(0, 128, 0), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.side << " " << c.ratio << " "
                                        << c.ink.name().toStdString());
        const QImage image = platform::qt::symbolImage(c.name, c.side, c.ink, c.ratio);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), qRound(c.side * c.ratio));
        EXPECT_EQ(image.height(), qRound(c.side * c.ratio));
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), c.ratio);
        const QColor ink = strongestInk(image);
        EXPECT_EQ(ink.alpha(), 255);
        EXPECT_EQ(ink.rgb(), c.ink.rgb());
    }
    EXPECT_TRUE(platform::qt::symbolImage("no.such.symbol", 12, Qt::red).isNull());
}

}  // namespace
