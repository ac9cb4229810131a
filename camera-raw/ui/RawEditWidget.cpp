/*
 * Connects an MGDaveRodEditView to Qt. Wheel, mouse, resize and drop events become calls on the
 * view, and the view asks for a repaint through its needsDisplay port. Painting pulls the state,
 * layout and rendered frame back out of the view and draws the preview first, then the panel over
 * it.
 */
#include "camera-raw/ui/RawEditWidget.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "camera-raw/ui/PreviewPainter.hpp"

namespace cameraraw {

namespace {

// Drops URLs that are not local files; without mime data the list is empty.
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
    : QWidget(parent), fonts_(RawPanelFonts::make()) {
    // Qt then does not fill the background before paintEvent, so the painters have to cover the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The callback may be called after the widget is destroyed; the QPointer is null by then and
    // update() is skipped.
    QPointer<RawEditWidget> self(this);
    // The caller's own callback is kept and run after the update. This has to happen before
    // `ports` is moved into the view.
    auto previous = std::move(ports.needsDisplay);
    ports.needsDisplay = [self, previous] {
        if (self) self->update();
        if (previous) previous();
    };
    view_ = MGDaveRodEditView::make(url, std::move(previewSource), std::move(ports));
    syncScale();
}

RawEditWidget::~RawEditWidget() = default;

void RawEditWidget::syncScale() {
    view_->setBackingScale(static_cast<float>(devicePixelRatioF()));
}

void RawEditWidget::paintEvent(QPaintEvent*) {
    const MGRawEditState& state = view_->refreshEditState();
    const MGRawLayout layout = view_->currentLayout();
    const auto& frame = view_->renderer().frame();
    // Converting a frame to an image is done again only for a new serial or a change of colour
    // depth. `haveFrame_` covers the first frame, whose serial could equal the member's initial
    // value.
    if (frame &&
        (!haveFrame_ || frame->serial != frameSerial_ || frameDeep_ != state.deepColorActive)) {
        frameImage_ = cameraraw::frameImage(*frame, state.deepColorActive);
        frameSerial_ = frame->serial;
        frameDeep_ = state.deepColorActive;
        haveFrame_ = true;
    }
    QPainter painter(this);
    PreviewPainter preview(painter, fonts_);
    preview.paint(state, layout, frameImage_,
                  frame ? QPoint(frame->deviceLeft, frame->deviceTop) : QPoint());
    PanelPainter panel(painter, fonts_, hooks_);
    panel.paint(state, layout);
}

void RawEditWidget::resizeEvent(QResizeEvent*) {
    // The scale is brought up to date first, so the new size meets the current pixel ratio.
    syncScale();
    view_->setFrameSize(static_cast<float>(width()), static_cast<float>(height()));
}

void RawEditWidget::changeEvent(QEvent* event) {
    // Moving to another screen can change the pixel ratio without any resize.
    if (event->type() == QEvent::ScreenChangeInternal) syncScale();
    QWidget::changeEvent(event);
}

void RawEditWidget::wheelEvent(QWheelEvent* event) {
    const MGRawLayout layout = view_->currentLayout();
    const QPointF at = event->position();
    // Outside the scrolling panel the event is ignored, which lets Qt offer it to the parent.
    if (!layout.scrollRect.contains(static_cast<float>(at.x()), static_cast<float>(at.y()))) {
        event->ignore();
        return;
    }
    // Pixel deltas are used as they come. Otherwise a usual wheel notch of 120 becomes 30, and
    // turning the wheel up takes a panel scroll of 100 to 70.
    const float dy = event->hasPixelDelta() ? static_cast<float>(event->pixelDelta().y())
                                            : static_cast<float>(event->angleDelta().y()) / 4.0f;
    view_->setPanelScroll(view_->model().panelScroll - dy);
    event->accept();
}

void RawEditWidget::mousePressEvent(QMouseEvent* event) {
    const MGRawLayout layout = view_->currentLayout();
    const float x = static_cast<float>(event->position().x());
    const float y = static_cast<float>(event->position().y());
    // The returns leave just the lambda, so handleEvent() regains control after a hit. The eye is
    // tested before the header, so where the two overlap a click toggles the eye and does not fold
    // the section.
    view_->handleEvent([&] {
        for (int k = 0; k < kMGRawSectionCount; ++k) {
            if (layout.sectionToggles[static_cast<std::size_t>(k)].contains(x, y)) {
                view_->toggleSectionEye(k);
                return;
            }
            if (layout.sectionHeaders[static_cast<std::size_t>(k)].contains(x, y)) {
                view_->toggleSection(k);
                return;
            }
        }
    });
}

void RawEditWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Uses the same URL list as dropEvent, so both decisions rest on the same local files.
    if (view_->canAcceptDrop(fileURLs(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RawEditWidget::dropEvent(QDropEvent* event) {
    if (view_->performDrop(fileURLs(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace cameraraw
