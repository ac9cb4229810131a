#include "raw-editor/ui/RawEditWidget.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "raw-editor/ScopesModel.hpp"
#include "raw-editor/SystemEngineEditView.hpp"
#include "raw-editor/ui/CropOverlayPainter.hpp"
#include "raw-editor/ui/PreviewPainter.hpp"
#include "raw-editor/ui/RawEditAccessible.hpp"
#include "raw-editor/ui/ScopeView.hpp"

namespace cameraraw {

namespace {

// Qt's keys to the view's; keypad keys carry the keypad modifier.
MGRawKey viewKey(const QKeyEvent* event) {
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    switch (event->key()) {
        case Qt::Key_S:
            return MGRawKey::s;
        case Qt::Key_Z:
            return MGRawKey::z;
        case Qt::Key_C:
            return MGRawKey::c;
        case Qt::Key_R:
            return MGRawKey::r;
        case Qt::Key_L:
            return MGRawKey::l;
        case Qt::Key_Equal:
            return MGRawKey::equal;
        case Qt::Key_Plus:
            return keypad ? MGRawKey::keypadPlus : MGRawKey::equal;
        case Qt::Key_Minus:
            return keypad ? MGRawKey::keypadMinus : MGRawKey::minus;
        case Qt::Key_0:
            return MGRawKey::zero;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return MGRawKey::enter;
        case Qt::Key_Space:
            return MGRawKey::space;
        case Qt::Key_Escape:
            return MGRawKey::escape;
        case Qt::Key_Left:
            return MGRawKey::left;
        case Qt::Key_Right:
            return MGRawKey::right;
        default:
            return MGRawKey::other;
    }
}

// The rotate cursor: an open arc with an arrowhead, black under white.
QCursor rotateCursor() {
    static const QCursor cursor = [] {
        QPixmap image(44, 44);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& [color, width] : {std::pair{Qt::black, 4.0}, std::pair{Qt::white, 2.0}}) {
            p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(4, 4, 14, 14), 30 * 16, 270 * 16);
            p.setBrush(color);
            const QPointF head[] = {{10, 3.438}, {16, 0.938}, {17, 7.938}};
            p.drawPolygon(head, 3);
        }
        return QCursor(image, 11, 11);
    }();
    return cursor;
}

QCursor qtCursor(MGRawCursor cursor) {
    switch (cursor) {
        case MGRawCursor::crosshair:
            return Qt::CrossCursor;
        case MGRawCursor::openHand:
            return Qt::OpenHandCursor;
        case MGRawCursor::closedHand:
            return Qt::ClosedHandCursor;
        case MGRawCursor::zoomIn:
        case MGRawCursor::zoomOut:
            return Qt::CrossCursor;
        case MGRawCursor::rotate:
            return rotateCursor();
        case MGRawCursor::arrow:
            break;
    }
    return Qt::ArrowCursor;
}

// A dropped sidecar is always copied: the file stays where it was.
void takeAsCopy(QDropEvent& event, bool taken) {
    if (taken && event.possibleActions().testFlag(Qt::CopyAction)) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

std::vector<platform::URL> fileURLs(const QMimeData* mime) {
    std::vector<platform::URL> urls;
    if (!mime) return urls;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) urls.push_back(platform::URL::fileURL(u.toLocalFile().toStdString()));
    return urls;
}

}  // namespace

RawEditWidget::RawEditWidget(const platform::URL& url, std::optional<platform::URL> previewSource,
                             MGDaveRodEditView::Ports ports, QWidget* parent)
    : RawEditWidget(EditorVariant::mainEditor, url, std::move(previewSource), std::move(ports),
                    parent) {}

RawEditWidget::RawEditWidget(EditorVariant variant, const platform::URL& url,
                             MGDaveRodEditView::Ports ports, QWidget* parent)
    : RawEditWidget(variant, url, std::nullopt, std::move(ports), parent) {}

RawEditWidget::RawEditWidget(EditorVariant variant, const platform::URL& url,
                             std::optional<platform::URL> previewSource,
                             MGDaveRodEditView::Ports ports, QWidget* parent)
    : QWidget(parent), fonts_(RawPanelFonts::make()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    QPointer<RawEditWidget> self(this);
    auto previous = std::move(ports.needsDisplay);
    ports.needsDisplay = [self, previous] {
        if (self) {
            self->syncScope();
            self->syncCursor();
            self->update();
        }
        if (previous) previous();
    };
    scope_ = new ScopeView(this);
    scope_->hide();
    if (variant == EditorVariant::systemEngine)
        view_ = SystemEngineEditView::make(url, std::move(ports));
    else
        view_ = MGDaveRodEditView::make(url, std::move(previewSource), std::move(ports));
    view_->setScopeSlotEnabled(true);
    view_->setWindowCloser([self] {
        if (self && self->window()) self->window()->close();
    });
    view_->setLabelMeasurer([self](const std::string& text) {
        return self ? measureLabelWidth(text, self->fonts_.preset) : 0.0f;
    });
    hooks_.cropOverlay = MGRawDrawCropOverlay;
    hooks_.gradingAndHSL = [self](QPainter& p, const MGRawEditState& s, const MGRawLayout& L) {
        if (self) MGRawDrawGradingAndHSL(p, s, L, self->fonts_);
    };
    view_->setAXNotifiers(
        [self](const std::string& identifier) {
            if (self) announceRawEditValue(*self, identifier);
        },
        [self] {
            if (self) announceRawEditLayout(*self);
        });
    installRawEditAccessibleFactory();
    setMouseTracking(true);
    syncScale();
}

void RawEditWidget::syncCursor() {
    const auto& at = view_->hoverPoint();
    const QPointF p = at ? QPointF((*at)[0], (*at)[1]) : mapFromGlobal(QCursor::pos()).toPointF();
    setCursor(qtCursor(view_->cursorAt(static_cast<float>(p.x()), static_cast<float>(p.y()))));
}

void RawEditWidget::syncScope() {
    if (!view_ || !scope_) return;
    const MGRect r = view_->currentLayout().scopeRect;
    if (r.empty()) {
        scope_->hide();
        return;
    }
    scope_->setGeometry(QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).toRect());
    if (view_->scopeSerial() != scopeSerial_) {
        scopeSerial_ = view_->scopeSerial();
        const auto& rgba = view_->scopeImage();
        scope_->updateHistogram(rgba.empty() ? nullptr : rgba.data(), view_->scopeSide(),
                                view_->scopeSide());
    }
    const auto& adjust = view_->model().adjust;
    const auto wb = MGCameraWBMarkerUV(adjust[sliderTemperature], adjust[sliderTint]);
    scope_->setWBMarker(static_cast<float>(wb[0]), static_cast<float>(wb[1]), true);
    scope_->show();
}

void RawEditWidget::clearScope() {
    if (scope_) scope_->updateHistogram(nullptr, 0, 0);
}

RawEditWidget::~RawEditWidget() = default;

void RawEditWidget::syncScale() {
    view_->setBackingScale(static_cast<float>(devicePixelRatioF()));
}

void RawEditWidget::paintEvent(QPaintEvent*) {
    const MGRawEditState& state = view_->refreshEditState();
    const MGRawLayout layout = view_->currentLayout();
    const auto& frame = view_->renderer().frame();
    if (frame &&
        (!haveFrame_ || frame->serial != frameSerial_ || frameDeep_ != state.deepColorActive)) {
        frameImage_ = cameraraw::frameImage(*frame, state.deepColorActive);
        frameSerial_ = frame->serial;
        frameDeep_ = state.deepColorActive;
        haveFrame_ = true;
        // No memory for the half-float picture: the next frame comes in 8-bit.
        if (frameImage_.isNull() && state.deepColorActive && !frame->pixels.rgba.empty())
            view_->deepColorFrameFailed();
    }
    QPainter painter(this);
    PreviewPainter preview(painter, fonts_);
    preview.paint(state, layout, frameImage_,
                  frame ? QPoint(frame->deviceLeft, frame->deviceTop) : QPoint());
    PanelPainter panel(painter, fonts_, hooks_);
    panel.paint(state, layout);
}

void RawEditWidget::resizeEvent(QResizeEvent*) {
    syncScale();
    view_->setFrameSize(static_cast<float>(width()), static_cast<float>(height()));
    syncScope();
}

void RawEditWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal) syncScale();
    QWidget::changeEvent(event);
}

MGRawModifiers RawEditWidget::modifiers(Qt::KeyboardModifiers m) {
    MGRawModifiers mods;
    mods.shift = m.testFlag(Qt::ShiftModifier);
    mods.command = m.testFlag(Qt::ControlModifier);
    mods.control = m.testFlag(Qt::MetaModifier);
    mods.option = m.testFlag(Qt::AltModifier);
    return mods;
}

bool RawEditWidget::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture: {
            const QPointF at = gesture->position();
            view_->handleEvent([&] {
                view_->magnify(static_cast<float>(at.x()), static_cast<float>(at.y()),
                               static_cast<float>(gesture->value()));
            });
            break;
        }
        case Qt::BeginNativeGesture:
        case Qt::EndNativeGesture:
            break;
        default:
            return QWidget::event(event);
    }
    event->accept();
    return true;
}

void RawEditWidget::wheelEvent(QWheelEvent* event) {
    const QPointF at = event->position();
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    view_->handleEvent([&] {
        view_->scrollWheel(static_cast<float>(at.x()), static_cast<float>(at.y()),
                           static_cast<float>(delta.x()), static_cast<float>(delta.y()), precise,
                           modifiers(event->modifiers()));
    });
    event->accept();
}

void RawEditWidget::mousePressEvent(QMouseEvent* event) {
    const float x = static_cast<float>(event->position().x());
    const float y = static_cast<float>(event->position().y());
    view_->handleEvent([&] {
        if (event->button() == Qt::MiddleButton)
            view_->middleMouseDown(x, y);
        else if (event->button() == Qt::LeftButton)
            view_->mouseDown(x, y, 1, modifiers(event->modifiers()));
    });
}

void RawEditWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    view_->handleEvent([&] {
        view_->mouseDown(static_cast<float>(event->position().x()),
                         static_cast<float>(event->position().y()), 2,
                         modifiers(event->modifiers()));
    });
}

void RawEditWidget::mouseMoveEvent(QMouseEvent* event) {
    const float x = static_cast<float>(event->position().x());
    const float y = static_cast<float>(event->position().y());
    view_->handleEvent([&] {
        if (event->buttons().testFlag(Qt::MiddleButton)) view_->middleMouseDragged(x, y);
        if (event->buttons().testFlag(Qt::LeftButton)) view_->mouseDragged(x, y);
        if (event->buttons() == Qt::NoButton) view_->mouseMoved(x, y);
    });
    syncCursor();
}

// The event's modifiers may still tell the state before the key itself.
void RawEditWidget::optionKeyChanged(QKeyEvent* event, bool down) {
    MGRawModifiers mods = modifiers(event->modifiers());
    mods.option = down;
    view_->modifiersChanged(mods);
    syncCursor();
}

void RawEditWidget::leaveEvent(QEvent* event) {
    view_->mouseExited();
    QWidget::leaveEvent(event);
}

void RawEditWidget::mouseReleaseEvent(QMouseEvent* event) {
    const float x = static_cast<float>(event->position().x());
    const float y = static_cast<float>(event->position().y());
    view_->handleEvent([&] {
        if (event->button() == Qt::MiddleButton)
            view_->middleMouseUp();
        else if (event->button() == Qt::LeftButton)
            view_->mouseUp(x, y, modifiers(event->modifiers()));
    });
}

void RawEditWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) optionKeyChanged(event, true);
    const QWidget* focused = QApplication::focusWidget();
    view_->setFirstResponderClass(focused ? focused->metaObject()->className() : "none");
    bool used = false;
    view_->handleEvent([&] {
        used = view_->keyDown(viewKey(event), modifiers(event->modifiers()), event->isAutoRepeat());
    });
    if (!used) QWidget::keyPressEvent(event);
}

void RawEditWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) optionKeyChanged(event, false);
    if (event->isAutoRepeat() || !view_->keyUp(viewKey(event))) QWidget::keyReleaseEvent(event);
}

void RawEditWidget::focusOutEvent(QFocusEvent* event) {
    view_->resignFocus();
    QWidget::focusOutEvent(event);
}

void RawEditWidget::dragEnterEvent(QDragEnterEvent* event) {
    takeAsCopy(*event, view_->canAcceptDrop(fileURLs(event->mimeData())));
}

void RawEditWidget::dragMoveEvent(QDragMoveEvent* event) {
    takeAsCopy(*event, view_->canAcceptDrop(fileURLs(event->mimeData())));
}

void RawEditWidget::dropEvent(QDropEvent* event) {
    const bool copied = event->possibleActions().testFlag(Qt::CopyAction) &&
                        view_->performDrop(fileURLs(event->mimeData()));
    takeAsCopy(*event, copied);
}

}  // namespace cameraraw
