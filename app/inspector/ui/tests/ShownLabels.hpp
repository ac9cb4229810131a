// Test helper for the inspector's views: what their labels read.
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

}  // namespace quillmarsh::testing
