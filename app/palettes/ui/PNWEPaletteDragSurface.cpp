#include "app/palettes/ui/PNWEPaletteDragSurface.hpp"

#include <QMouseEvent>

namespace quillmarsh {

namespace {

PalettePoint location(const QMouseEvent* event) {
    return {event->position().x(), event->position().y()};
}

void call(const PNWEPaletteDragSurface::Handler& handler, PalettePoint p) {
    if (handler) handler(p);
}

}  // namespace

PNWEPaletteDragSurface::PNWEPaletteDragSurface(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
}

bool PNWEPaletteDragSurface::event(QEvent* event) {
    // A gesture under way runs to its release also when the widget is
    // disabled meanwhile, which would otherwise drop its mouse events.
    if (driving_ && !isEnabled()) {
        if (event->type() == QEvent::MouseMove) {
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void PNWEPaletteDragSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (enabled_ && handlers_.onRightClick) {
            handlers_.onRightClick(location(event));
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    if (event->button() != Qt::LeftButton || !enabled_) return;
    driving_ = true;
    call(handlers_.onDown, location(event));
}

void PNWEPaletteDragSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    if (!enabled_) return;
    if (handlers_.onDoubleClick) {
        // The second click of a double click is only that: no down, no up.
        driving_ = false;
        handlers_.onDoubleClick(location(event));
        return;
    }
    driving_ = true;
    call(handlers_.onDown, location(event));
}

void PNWEPaletteDragSurface::mouseMoveEvent(QMouseEvent* event) {
    if (driving_) call(handlers_.onDrag, location(event));
}

void PNWEPaletteDragSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !driving_) return;
    driving_ = false;
    call(handlers_.onUp, location(event));
}

void PNWEPaletteDragSurface::hideEvent(QHideEvent* event) {
    // A release that never comes leaves no gesture running.
    driving_ = false;
    QWidget::hideEvent(event);
}

}  // namespace quillmarsh
