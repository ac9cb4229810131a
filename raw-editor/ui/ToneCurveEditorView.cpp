#include "raw-editor/ui/ToneCurveEditorView.hpp"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "raw-editor/ui/RawDrawing.hpp"

namespace cameraraw {

namespace {

const QColor kBackground(22, 22, 22);
const QColor kGrid(58, 58, 58);
const QColor kHistogram(140, 140, 140, 110);
const QColor kCurve(240, 240, 240);
const QColor kAccent(198, 102, 51);

}  // namespace

ToneCurveEditorView::ToneCurveEditorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_.setOnDrawRequested([this] { update(); });
}

void ToneCurveEditorView::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    // Below full opacity the panel underneath shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, opacity_ >= 1);
    update();
}

void ToneCurveEditorView::paintEvent(QPaintEvent*) {
    if (width() < 4 || height() < 4) return;
    QPainter out(this);
    if (opacity_ >= 1) return paintCurve(out);
    // Dimmed as a whole: drawn opaque aside, then laid on at the opacity.
    const qreal scale = devicePixelRatioF();
    QImage layer(size() * scale, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    {
        QPainter p(&layer);
        paintCurve(p);
    }
    out.setOpacity(opacity_);
    out.drawImage(QPointF(0, 0), layer);
}

void ToneCurveEditorView::paintCurve(QPainter& p) {
    const double w = width(), h = height();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);

    QPainterPath grid;
    for (int i = 1; i < 8; ++i) {
        grid.moveTo(w * i / 8, 0);
        grid.lineTo(w * i / 8, h);
        grid.moveTo(0, h * i / 8);
        grid.lineTo(w, h * i / 8);
    }
    p.strokePath(grid, linePen(kGrid, 1));

    if (model_.haveBefore()) {
        QPainterPath hist;
        const auto outline = model_.histogramOutline(w, h);
        hist.moveTo(outline[0].x, outline[0].y);
        for (std::size_t i = 1; i < outline.size(); ++i) hist.lineTo(outline[i].x, outline[i].y);
        hist.closeSubpath();
        p.fillPath(hist, kHistogram);
    }

    const auto line = model_.curvePolyline(w, h);
    QPainterPath curve;
    curve.moveTo(line[0].x, line[0].y);
    for (std::size_t i = 1; i < line.size(); ++i) curve.lineTo(line[i].x, line[i].y);
    p.strokePath(curve, linePen(kCurve, 2));

    const int drag = model_.dragPoint();
    const int n = static_cast<int>(model_.xs().size());
    if (drag >= 0 && drag < n) {
        QColor guide = kAccent;
        guide.setAlpha(110);
        const double x = model_.xs()[drag] * w, y = (1 - model_.ys()[drag]) * h;
        QPainterPath guides;
        guides.moveTo(x, 0);
        guides.lineTo(x, h);
        guides.moveTo(0, y);
        guides.lineTo(w, y);
        p.strokePath(guides, linePen(guide, 1));
    }
    for (int i = 0; i < n; ++i) {
        const CurveRectF r = model_.pointSquare(i, w, h);
        const QRectF square(r.left, r.top, r.right - r.left, r.bottom - r.top);
        p.fillRect(square, i == drag ? kAccent : kBackground);
        p.setPen(linePen(kCurve, 1.4));
        p.drawRect(square);
    }
}

void ToneCurveEditorView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (event->button() == Qt::RightButton) {
        model_.rightMouseDown(at.x(), at.y(), width(), height());
    } else if (event->button() == Qt::LeftButton) {
        model_.mouseDown(at.x(), at.y(), width(), height(), 1,
                         event->modifiers() & Qt::AltModifier);
    }
}

void ToneCurveEditorView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    model_.mouseDown(at.x(), at.y(), width(), height(), 2, event->modifiers() & Qt::AltModifier);
}

void ToneCurveEditorView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF at = event->position();
    model_.mouseDragged(at.x(), at.y(), width(), height());
}

void ToneCurveEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) model_.mouseUp();
}

}  // namespace cameraraw
