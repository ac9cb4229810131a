#include "app/viewers/ui/FullscreenCanvas.hpp"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/viewers/FullscreenViewerCoordinator.hpp"

namespace quillmarsh {

FullscreenCanvas::FullscreenCanvas(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
}

void FullscreenCanvas::setCoordinator(std::shared_ptr<FullscreenViewerCoordinator> coordinator) {
    coordinator_ = std::move(coordinator);
    picture_ = mask_ = Wrapped{};
    update();
}

ViewSize FullscreenCanvas::viewSize() const {
    return {std::max(1.0, static_cast<double>(width())),
            std::max(1.0, static_cast<double>(height()))};
}

ViewPoint FullscreenCanvas::cameraPoint(QPointF point) const {
    return {point.x(), viewSize().height - point.y()};
}

void FullscreenCanvas::setZoomModeActive(bool active) {
    if (!active) endScrub();
    setCursor(Qt::CrossCursor);
}

const QImage& FullscreenCanvas::imageFor(const BitmapImage& texture, Wrapped& memo) {
    // Wraps the shared pixels once per texture, keeping them alive while
    // wrapped; painting allocates nothing.
    if (memo.texture.pixels != texture.pixels || memo.texture.width != texture.width ||
        memo.texture.height != texture.height) {
        memo.texture = texture;
        memo.image = QImage(texture.pixels->data(), texture.width, texture.height,
                            texture.width * 4, QImage::Format_RGBA8888);
    }
    return memo.image;
}

void FullscreenCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (coordinator_) {
        const auto& texture = coordinator_->drawnTexture();
        const auto frame = coordinator_->camera.frame(viewSize());
        if (texture && !texture->isEmpty() && frame) {
            const auto& camera = coordinator_->camera;
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(width() / 2.0 + camera.pan.x, height() / 2.0 - camera.pan.y);
            painter.rotate(camera.rotation * 180.0 / std::numbers::pi);
            const QRectF target(-frame->width / 2.0, -frame->height / 2.0, frame->width,
                                frame->height);
            painter.drawImage(target, imageFor(*texture, picture_));
            const auto& mask = coordinator_->maskTexture();
            if (coordinator_->maskEnabled && mask && !mask->isEmpty()) {
                painter.setOpacity(FullscreenCamera::maskOpacity);
                painter.drawImage(target, imageFor(*mask, mask_));
            }
            painter.restore();
        }
    }
    if (paintOverlay) paintOverlay(painter);
}

void FullscreenCanvas::publishZoom() {
    if (!coordinator_) return;
    coordinator_->syncZoomBindings();
    if (zoomChanged) zoomChanged();
    update();
}

void FullscreenCanvas::endScrub() {
    scrubActive_ = scrubMoved_ = doubleClick_ = false;
}

void FullscreenCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        middlePanning_ = true;
        middlePanLast_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    startPress(event->position(), false);
}

void FullscreenCanvas::startPress(QPointF point, bool doubleClick) {
    if (overlayPress && overlayPress(point)) return;
    scrubActive_ = true;
    scrubMoved_ = false;
    doubleClick_ = doubleClick;
    scrubAnchor_ = point;
    if (coordinator_) coordinator_->camera.beginScrub(cameraPoint(scrubAnchor_), viewSize());
}

void FullscreenCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    startPress(event->position(), true);
}

void FullscreenCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (middlePanning_) {
        const QPointF delta = event->position() - middlePanLast_;
        if (coordinator_) coordinator_->camera.panBy({delta.x(), -delta.y()}, viewSize());
        middlePanLast_ = event->position();
        update();
        return;
    }
    if (!scrubActive_ || !coordinator_) return QWidget::mouseMoveEvent(event);
    const QPointF d = event->position() - scrubAnchor_;
    if (std::hypot(d.x(), d.y()) >= 3) scrubMoved_ = true;
    coordinator_->camera.scrubZoom(d.x(), viewSize());
    publishZoom();
}

void FullscreenCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && middlePanning_) {
        middlePanning_ = false;
        setCursor(Qt::CrossCursor);
        return;
    }
    if (!scrubActive_) return QWidget::mouseReleaseEvent(event);
    const bool moved = scrubMoved_;
    const bool reset = doubleClick_;
    endScrub();
    if (moved || !coordinator_) return;
    if (reset) {
        coordinator_->camera.resetZoom();
    } else {
        const bool option = event->modifiers().testFlag(Qt::AltModifier);
        coordinator_->camera.zoomBy(option ? 0.5 : 2.0, cameraPoint(event->position()), viewSize());
    }
    publishZoom();
}

void FullscreenCanvas::wheelEvent(QWheelEvent* event) {
    if (!coordinator_) return QWidget::wheelEvent(event);
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const auto modifiers = event->modifiers();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        const double dy = delta.y();
        if (dy == 0) return;
        const double factor = std::isfinite(dy) ? std::exp(0.005 * dy) : 1.0;
        coordinator_->camera.zoomBy(factor, cameraPoint(event->position()), viewSize());
        publishZoom();
        return;
    }
    const double scale = precise ? 1.0 : 10.0;
    coordinator_->camera.panBy({finite(delta.x()) * scale, -finite(delta.y()) * scale}, viewSize());
    update();
}

bool FullscreenCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture && coordinator_) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const double value = gesture->value();
            const double factor = std::isnan(value) ? 0.05 : std::max(0.05, 1 + value);
            coordinator_->camera.zoomBy(factor, cameraPoint(gesture->position()), viewSize());
            publishZoom();
            return true;
        }
    }
    return QWidget::event(event);
}

void FullscreenCanvas::keyPressEvent(QKeyEvent* event) {
    handleKeyDown(*event);
    event->accept();
}

void FullscreenCanvas::handleKeyDown(const QKeyEvent& event) {
    if (!coordinator_ || !event.modifiers().testFlag(Qt::ControlModifier)) return;
    if (event.key() == Qt::Key_BracketRight) coordinator_->rotate(1);
    if (event.key() == Qt::Key_BracketLeft) coordinator_->rotate(-1);
}

void FullscreenCanvas::contextMenuEvent(QContextMenuEvent* event) {
    if (overlayContextMenu && overlayContextMenu(event->pos(), event->globalPos())) return;
    if (!coordinator_) return;
    const auto state = coordinator_->menuState();
    if (!state) return;
    QMenu menu(this);
    std::weak_ptr<FullscreenViewerCoordinator> weak = coordinator_;
    menu.addSeparator();
    for (int stars = 1; stars <= 5; ++stars) {
        QString title;
        for (int i = 0; i < stars; ++i) title += QStringLiteral("★");
        auto* item = menu.addAction(title, [weak, stars] {
            if (auto c = weak.lock()) c->setRating(stars);
        });
        item->setCheckable(true);
        item->setChecked(state->rating == stars);
    }
    menu.addSeparator();
    auto* none = menu.addAction(tr("No Rating"), [weak] {
        if (auto c = weak.lock()) c->setRating(0);
    });
    none->setCheckable(true);
    none->setChecked(state->rating == 0);
    menu.addSeparator();
    QMenu* labels = menu.addMenu(tr("Color Label"));
    for (XMPColorLabel label : XMPColorLabel::allCases) {
        auto* item = labels->addAction(
            QString::fromUtf8(label.rawValue().data(), static_cast<int>(label.rawValue().size())),
            [weak, label] {
                if (auto c = weak.lock()) c->setColorLabel(label);
            });
        item->setCheckable(true);
        item->setChecked(state->label == label);
    }
    labels->addSeparator();
    auto* noLabel = labels->addAction(tr("None"), [weak] {
        if (auto c = weak.lock()) c->setColorLabel(std::nullopt);
    });
    noLabel->setCheckable(true);
    noLabel->setChecked(!state->label);
    menu.exec(event->globalPos());
}

void FullscreenCanvas::focusOutEvent(QFocusEvent* event) {
    endScrub();
    QWidget::focusOutEvent(event);
}

}  // namespace quillmarsh
