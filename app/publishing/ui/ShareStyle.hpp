// The few styles the sharing and publishing windows share: fonts by pixel
// size, the secondary text colour, text colours, and where a window opens.
// Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <string_view>

#include "platform/UserDefaults.hpp"

class QWidget;

namespace quillmarsh {

QFont shareFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QColor shareSecondaryColor(const QWidget& widget);
void setShareTextColor(QWidget& widget, const QColor& color);
// One of the program's drawn symbols, `side` pixels square in `ink`, at the
// widget's pixel ratio.
QPixmap shareSymbol(const QWidget& widget, std::string_view name, double side, const QColor& ink);

// Gives a new window the size last saved under `name`, keeps saving its frame
// there, and centres it on its screen: every window of the name opens centred.
void placeRememberedWindow(QWidget& window, std::string_view name,
                           platform::UserDefaults& defaults);

}  // namespace quillmarsh
