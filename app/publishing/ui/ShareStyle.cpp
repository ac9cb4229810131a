#include "app/publishing/ui/ShareStyle.hpp"

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include "platform/qt/Symbols.hpp"
#include "platform/qt/WindowFrameAutosave.hpp"

namespace quillmarsh {

QFont shareFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor shareSecondaryColor(const QWidget& widget) {
    return widget.palette().color(QPalette::PlaceholderText);
}

void setShareTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QPixmap shareSymbol(const QWidget& widget, std::string_view name, double side, const QColor& ink) {
    return QPixmap::fromImage(
        platform::qt::symbolImage(name, side, ink, widget.devicePixelRatioF()));
}

void placeRememberedWindow(QWidget& window, std::string_view name,
                           platform::UserDefaults& defaults) {
    platform::qt::autosaveWindowFrame(window, name, defaults);
    const QScreen* screen = QGuiApplication::screenAt(window.geometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace quillmarsh
