#include "app/sidebarsections/ui/ScrollbarView.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillmarsh {

ScrollbarView::ScrollbarView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(barWidth);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ScrollbarView::setMetrics(double contentHeight, double viewHeight, double scrollOffset) {
    contentHeight_ = contentHeight;
    viewHeight_ = viewHeight;
    scrollOffset_ = scrollOffset;
    update();
}

void ScrollbarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(128, 128, 128, 51));
    const auto shown = thumb();
    QPainterPath path;
    path.addRoundedRect(QRectF(0, shown.offset, width(), shown.height), 4, 4);
    painter.fillPath(path, dragging_ ? QColor(255, 255, 255, 204) : QColor(128, 128, 128, 153));
}

void ScrollbarView::dragTo(double y) {
    dragging_ = true;
    const double offset = scrollbarDragOffset(y, height(), contentHeight_, viewHeight_);
    update();
    if (onScroll) onScroll(offset);
}

void ScrollbarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragTo(event->position().y());
}

void ScrollbarView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) dragTo(event->position().y());
}

void ScrollbarView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    update();
}

}  // namespace quillmarsh
