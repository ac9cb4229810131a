// Test helpers for the inspector's views: what their labels read and draw.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quillmarsh::testing {

// Whether `widget` holds a visible QLabel whose text is exactly `text`.
inline bool showsLabel(QWidget& widget, const QString& text) {
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&widget)) return true;
    return false;
}

// The point size of `widget`'s label that reads `text` (or has it as its
// tooltip, as a cut line has); 0 when none does.
inline double shownPointSize(QWidget& widget, const QString& text) {
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->text() == text || label->toolTip() == text) return label->font().pointSizeF();
    return 0;
}

// How many visible labels of `widget` draw the named symbol (a picture of it).
inline int shownSymbols(QWidget& widget, const QString& name) {
    int count = 0;
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->objectName() == name && label->isVisibleTo(&widget) && !label->pixmap().isNull())
            ++count;
    return count;
}

}  // namespace quillmarsh::testing
