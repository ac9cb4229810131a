// The few styles the sharing and publishing windows share: fonts by pixel
// size, the secondary text colour, text colours. Main thread.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace quillmarsh {

QFont shareFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QColor shareSecondaryColor(const QWidget& widget);
void setShareTextColor(QWidget& widget, const QColor& color);

}  // namespace quillmarsh
