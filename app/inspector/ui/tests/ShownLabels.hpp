// What an inspector pane shows, for its tests.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quillmarsh::testing {

// Whether a label of `widget` reading `text` exactly is visible.
inline bool showsLabel(QWidget& widget, const QString& text) {
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&widget)) return true;
    return false;
}

}  // namespace quillmarsh::testing
