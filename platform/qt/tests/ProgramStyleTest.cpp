#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPalette>

#include "platform/qt/ProgramStyle.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace platform::qt {
namespace {

// The lightest pixel of a row of the image, by its grey value.
int lightestIn(const QImage& image, const QRect& row) {
    int lightest = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
    return lightest;
}

// A disabled menu item is drawn in the palette's disabled text colour alone:
// no lighter copy beneath it, as Fusion draws by default.
TEST(ProgramStyleTest, DisabledMenuItemsAreDrawnFlatInTheDisabledTextColour) {
    ensureTestApplication();
    ProgramStyle style;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Base, QColor(0x16, 0x16, 0x16));
    palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Light, Qt::white);
    const QColor disabled(0x80, 0x80, 0x80);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    QMenu menu;
    menu.setStyle(&style);
    menu.setPalette(palette);
    menu.addAction("Enabled item");
    QAction* off = menu.addAction("Disabled item");
    off->setEnabled(false);
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    const QRect row = menu.actionGeometry(off);
    const int lightest = lightestIn(image, row);
    EXPECT_LE(lightest, qGray(disabled.rgb()) + 4) << "an etched copy is lighter";
    EXPECT_GE(lightest, qGray(disabled.rgb()) - 24) << "the text is drawn";
    EXPECT_GT(lightestIn(image, menu.actionGeometry(menu.actions().front())), 0xc0);
    menu.setStyle(nullptr);
}

}  // namespace
}  // namespace platform::qt
