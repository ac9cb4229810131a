// The prominent push button: filled with an accent colour under a white title.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPushButton>

namespace platform::qt {

// Filled with `accent` and titled in white while enabled; disabled, it keeps
// the palette's disabled colours.
inline void makeProminent(QPushButton& button, const QColor& accent) {
    QPalette palette = button.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, accent);
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button.setPalette(palette);
}

}  // namespace platform::qt
