/*
 * Paints the coordinator's picture and mask through the camera and turns Qt events into camera
 * changes. Pointer positions are converted to the camera's bottom-left coordinates and handed to
 * input_, and the Effect it returns goes through apply, which publishes the zoom and asks for a
 * repaint. The coordinator holds the camera, the textures and the rating state, while the widget
 * keeps only the press state and the wrapped images. Without a coordinator the canvas paints black
 * plus the overlay. The overlay callbacks are asked before the picture's own press and menu
 * handling.
 */
#include "app/viewers/ui/FullscreenCanvas.hpp"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// A magnifier with a plus or a minus, white over a dark outline, its lens
// the hot spot.
QCursor zoomCursor(ZoomCursor kind) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same strokes are drawn twice, 4 pixels wide in dark and then 2 pixels wide in white,
    // which leaves a dark rim of 1 pixel on each side. The order matters, since the wide pass
    // would cover the narrow one.
    for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0, 200), 4.0}, {Qt::white, 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(9.5, 9.5), 6.5, 6.5);
        painter.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
        painter.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
        if (kind == ZoomCursor::zoomIn) painter.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
    }
    painter.end();
    return QCursor(pixmap, 9, 9);
}

}  // namespace

FullscreenCanvas::FullscreenCanvas(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent must cover the whole widget itself; its
    // black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive only while a button is held, so the move handler deals with drags and not
    // with hovering.
    setMouseTracking(false);
    showZoomCursor();
}

void FullscreenCanvas::setCoordinator(std::shared_ptr<FullscreenViewerCoordinator> coordinator) {
    coordinator_ = std::move(coordinator);
    // Lets go of the previous coordinator's pixels, which the memos would otherwise keep alive
    // until the next picture is painted.
    picture_ = mask_ = Wrapped{};
    update();
}

ViewSize FullscreenCanvas::viewSize() const {
    return {std::max(1.0, static_cast<double>(width())),
            std::max(1.0, static_cast<double>(height()))};
}

ViewPoint FullscreenCanvas::cameraPoint(QPointF point) const {
    // Flips the vertical axis: in a view 600 high, Qt's y = 100 becomes 500.
    return {point.x(), viewSize().height - point.y()};
}

void FullscreenCanvas::setZoomModeActive(bool active) {
    if (!active) {
        // Drops an unfinished press and its double-click mark, so neither carries over into the
        // next time zoom mode is active.
        input_.endScrub();
        doubleClick_ = false;
        return;
    }
    // Asks for the keyboard's present state, because Alt may already have been down before zoom
    // mode began and no key event would report it.
    input_.setOptionDown(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    showZoomCursor();
}

void FullscreenCanvas::setOptionDown(bool down) {
    if (input_.setOptionDown(down)) showZoomCursor();
}

void FullscreenCanvas::showZoomCursor() {
    // Built once, on the first call. That call comes from a widget's constructor, when the
    // application object that QPixmap needs already exists.
    static const QCursor in = zoomCursor(ZoomCursor::zoomIn);
    static const QCursor out = zoomCursor(ZoomCursor::zoomOut);
    setCursor(input_.zoomCursor() == ZoomCursor::zoomOut ? out : in);
}

// The QImage neither copies nor owns the bytes, so it must be replaced together with memo.texture.
// Comparing addresses is enough to spot a new picture: the memo keeps the old buffer alive, so
// another buffer cannot take its address. Rows are width * 4 bytes without padding.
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
            // Moves the origin to the view's centre plus the pan. pan.y is subtracted because the
            // camera's y grows upwards and Qt's downwards. Panning before rotating keeps the pan
            // along the screen's axes however the picture is turned.
            painter.translate(width() / 2.0 + camera.pan.x, height() / 2.0 - camera.pan.y);
            painter.rotate(camera.rotation * 180.0 / std::numbers::pi);
            // Centred on the origin, so the rotation turns the picture about its own middle.
            const QRectF target(-frame->width / 2.0, -frame->height / 2.0, frame->width,
                                frame->height);
            painter.drawImage(target, imageFor(*texture, picture_));
            // The mask is stretched into the same rectangle, so it lines up with the picture even
            // if its pixel size differs.
            const auto& mask = coordinator_->maskTexture();
            if (coordinator_->maskEnabled && mask && !mask->isEmpty()) {
                painter.setOpacity(FullscreenCamera::maskOpacity);
                painter.drawImage(target, imageFor(*mask, mask_));
            }
            // Undoes the transform and the mask's opacity, so the overlay below paints in plain
            // widget coordinates at full strength.
            painter.restore();
            // Reported only when a picture was really drawn, not for a black frame.
            coordinator_->framePainted(viewSize());
        }
    }
    if (paintOverlay) paintOverlay(painter);
}

// The bindings are synced before zoomChanged runs, so a listener reads the new zoom. A published
// zoom repaints even if the effect does not ask for a redraw.
void FullscreenCanvas::apply(FullscreenPointerInput::Effect effect) {
    if (effect.publishZoom && coordinator_) {
        coordinator_->syncZoomBindings();
        if (zoomChanged) zoomChanged();
    }
    if (effect.redraw || effect.publishZoom) update();
}

void FullscreenCanvas::mousePressEvent(QMouseEvent* event) {
    // The middle button pans without needing a coordinator, unlike the left one. The closed hand
    // stays until the release puts the zoom cursor back.
    if (event->button() == Qt::MiddleButton) {
        input_.middlePress(cameraPoint(event->position()));
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton || !coordinator_) return QWidget::mousePressEvent(event);
    startPress(event->position(), false);
}

// Both callers have checked coordinator_. The overlay gets the point in Qt's top-left coordinates,
// and a press it takes never reaches input_.
void FullscreenCanvas::startPress(QPointF point, bool doubleClick) {
    if (overlayPress && overlayPress(point)) return;
    doubleClick_ = doubleClick;
    apply(input_.press(coordinator_->camera, cameraPoint(point), viewSize()));
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so it has to
// start a press of its own.
void FullscreenCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !coordinator_)
        return QWidget::mouseDoubleClickEvent(event);
    startPress(event->position(), true);
}

void FullscreenCanvas::mouseMoveEvent(QMouseEvent* event) {
    // A middle pan takes precedence over a scrub. The camera is passed as a pointer because there
    // may be no coordinator during such a pan.
    if (input_.middlePanning())
        return apply(input_.middleDrag(coordinator_ ? &coordinator_->camera : nullptr,
                                       cameraPoint(event->position()), viewSize()));
    if (!input_.scrubActive() || !coordinator_) return QWidget::mouseMoveEvent(event);
    apply(input_.drag(coordinator_->camera, cameraPoint(event->position()), viewSize()));
}

void FullscreenCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && input_.middlePanning()) {
        input_.middleRelease();
        showZoomCursor();
        return;
    }
    if (!input_.scrubActive() || !coordinator_) return QWidget::mouseReleaseEvent(event);
    // The release event carries no click count, so the mark left by startPress supplies it. It is
    // cleared here so that it counts for one release only.
    const int clicks = doubleClick_ ? 2 : 1;
    doubleClick_ = false;
    apply(input_.release(coordinator_->camera, cameraPoint(event->position()), clicks,
                         event->modifiers().testFlag(Qt::AltModifier), viewSize()));
}

void FullscreenCanvas::wheelEvent(QWheelEvent* event) {
    if (!coordinator_) return QWidget::wheelEvent(event);
    // Some devices report only angle steps and leave the pixel delta at zero, so both are handed
    // over.
    const auto wheel =
        FullscreenPointerInput::wheelDelta({static_cast<double>(event->pixelDelta().x()),
                                            static_cast<double>(event->pixelDelta().y())},
                                           {static_cast<double>(event->angleDelta().x()),
                                            static_cast<double>(event->angleDelta().y())});
    const auto modifiers = event->modifiers();
    // Ctrl, Alt or Meta turns scrolling into zooming. Alt is also passed on by itself, so with Alt
    // held both arguments are true.
    const bool zoom = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    apply(input_.scroll(coordinator_->camera, wheel, zoom, modifiers.testFlag(Qt::AltModifier),
                        cameraPoint(event->position()), viewSize()));
}

bool FullscreenCanvas::event(QEvent* event) {
    // The window no longer active: the press ends without a click.
    if (event->type() == QEvent::WindowDeactivate) {
        input_.endScrub();
        doubleClick_ = false;
    }
    // Handled in full here, with or without a text: an empty tip also hides one still showing from
    // another spot.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = overlayToolTip ? overlayToolTip(help->pos()) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    // Other native gestures, and a pinch without a coordinator, fall through to QWidget.
    if (event->type() == QEvent::NativeGesture && coordinator_) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            apply(input_.pinch(coordinator_->camera, gesture->value(),
                               cameraPoint(gesture->position()), viewSize()));
            return true;
        }
    }
    return QWidget::event(event);
}

void FullscreenCanvas::keyPressEvent(QKeyEvent* event) {
    // A key that is not the picture's goes on to the viewer.
    if (handleKeyDown(*event))
        event->accept();
    else
        event->ignore();
}

// Only Ctrl is tested, so further modifiers do not prevent a turn. The key counts as handled even
// when there is no coordinator to turn anything.
bool FullscreenCanvas::handleKeyDown(const QKeyEvent& event) {
    if (!event.modifiers().testFlag(Qt::ControlModifier)) return false;
    const int turn = event.key() == Qt::Key_BracketRight  ? 1
                     : event.key() == Qt::Key_BracketLeft ? -1
                                                          : 0;
    if (turn == 0) return false;
    if (coordinator_) coordinator_->rotate(turn);
    return true;
}

void FullscreenCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // Asked before the coordinator is checked, so the overlay's menu works without a picture.
    if (overlayContextMenu && overlayContextMenu(event->pos(), event->globalPos())) return;
    if (!coordinator_) return;
    const auto state = coordinator_->menuState();
    if (!state) return;
    QMenu menu(this);
    // The menu runs its own event loop, during which the coordinator may be replaced or released.
    // Holding it weakly makes a late choice do nothing instead of keeping it alive.
    std::weak_ptr<FullscreenViewerCoordinator> weak = coordinator_;
    menu.addSeparator();
    for (int stars = 1; stars <= 5; ++stars) {
        QString title;
        for (int i = 0; i < stars; ++i) title += QStringLiteral("★");
        auto* item = menu.addAction(title, [weak, stars] {
            if (auto c = weak.lock()) c->setRating(stars);
        });
        item->setCheckable(true);
        // The state was read before the menu was built. A rating of 3 checks the three-star item
        // alone, and 0 checks No Rating below.
        item->setChecked(state->rating == stars);
    }
    menu.addSeparator();
    auto* none = menu.addAction(
        QString::fromStdString(platform::L10n::text("No Rating", "No Rating")), [weak] {
            if (auto c = weak.lock()) c->setRating(0);
        });
    none->setCheckable(true);
    none->setChecked(state->rating == 0);
    menu.addSeparator();
    QMenu* labels =
        menu.addMenu(QString::fromStdString(platform::L10n::text("Color Label", "Color Label")));
    for (XMPColorLabel label : XMPColorLabel::allCases) {
        auto* item = labels->addAction(
            QString::fromStdString(platform::L10n::text(label.rawValue(), label.rawValue())),
            [weak, label] {
                if (auto c = weak.lock()) c->setColorLabel(label);
            });
        item->setCheckable(true);
        item->setChecked(state->label == label);
    }
    labels->addSeparator();
    auto* noLabel =
        labels->addAction(QString::fromStdString(platform::L10n::text("None", "None")), [weak] {
            if (auto c = weak.lock()) c->setColorLabel(std::nullopt);
        });
    noLabel->setCheckable(true);
    noLabel->setChecked(!state->label);
    // Blocks until the menu closes; the menu and its actions are then destroyed as the function
    // returns.
    menu.exec(event->globalPos());
}

// The release may never arrive once the focus is gone, so the press is ended here without counting
// as a click.
void FullscreenCanvas::focusOutEvent(QFocusEvent* event) {
    input_.endScrub();
    doubleClick_ = false;
    QWidget::focusOutEvent(event);
}

}  // namespace quillmarsh
