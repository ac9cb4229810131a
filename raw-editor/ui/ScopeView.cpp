#include "raw-editor/ui/ScopeView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

#include "raw-editor/ui/RawDrawing.hpp"

namespace cameraraw {

namespace {

const QColor kAmber(200, 160, 60);

QColor amber(int alpha) {
    QColor c = kAmber;
    c.setAlpha(alpha);
    return c;
}

struct Target {
    char letter;
    double u, v;
    QColor label;
};

const std::array<Target, 6> kTargets{{
    {'R', -0.14425886, 0.62955493, QColor::fromRgbF(1.0f, 0.25f, 0.25f)},
    {'M', 0.48529604, 0.57182842, QColor::fromRgbF(1.0f, 0.30f, 1.0f)},
    {'B', 0.62955493, -0.05772653, QColor::fromRgbF(0.35f, 0.45f, 1.0f)},
    {'C', 0.14425886, -0.62955493, QColor::fromRgbF(0.30f, 1.0f, 1.0f)},
    {'G', -0.48529604, -0.57182842, QColor::fromRgbF(0.35f, 1.0f, 0.40f)},
    {'Y', -0.62955493, 0.05772653, QColor::fromRgbF(1.0f, 1.0f, 0.30f)},
}};

// The strokes of a target letter in units of its size (x right, y down).
QPainterPath letterPath(char letter) {
    QPainterPath p;
    switch (letter) {
        case 'B':
            p.moveTo(0, 0);
            p.lineTo(0, 1);
            p.moveTo(0, 0);
            p.lineTo(0.30, 0);
            p.cubicTo(0.58, 0, 0.58, 0.5, 0.30, 0.5);
            p.lineTo(0, 0.5);
            p.moveTo(0, 0.5);
            p.lineTo(0.34, 0.5);
            p.cubicTo(0.62, 0.5, 0.62, 1, 0.34, 1);
            p.lineTo(0, 1);
            break;
        case 'C':
        case 'G':
            p.moveTo(0.6, 0.16);
            p.cubicTo(0.44, -0.06, 0, 0.02, 0, 0.5);
            if (letter == 'C') {
                p.cubicTo(0, 0.98, 0.44, 1.06, 0.6, 0.84);
            } else {
                p.cubicTo(0, 0.98, 0.44, 1.06, 0.6, 0.82);
                p.lineTo(0.6, 0.55);
                p.lineTo(0.36, 0.55);
            }
            break;
        case 'M':
            p.moveTo(0, 1);
            p.lineTo(0, 0);
            p.lineTo(0.31, 0.58);
            p.lineTo(0.62, 0);
            p.lineTo(0.62, 1);
            break;
        case 'R':
            p.moveTo(0, 1);
            p.lineTo(0, 0);
            p.lineTo(0.32, 0);
            p.cubicTo(0.62, 0, 0.62, 0.5, 0.32, 0.5);
            p.lineTo(0, 0.5);
            p.moveTo(0.30, 0.5);
            p.lineTo(0.60, 1);
            break;
        case 'Y':
            p.moveTo(0, 0);
            p.lineTo(0.31, 0.5);
            p.lineTo(0.62, 0);
            p.moveTo(0.31, 0.5);
            p.lineTo(0.31, 1);
            break;
        default:
            break;
    }
    return p;
}

}  // namespace

ScopeView::ScopeView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScopeView::updateHistogram(const std::uint8_t* rgba, int width, int height) {
    if (rgba && width > 0 && height > 0) {
        image_ = QImage(rgba, width, height, width * 4, QImage::Format_RGBA8888).copy();
    } else {
        image_ = QImage();
    }
    update();
}

void ScopeView::setWBMarker(float u, float v, bool valid) {
    if (valid == wbValid_ && u == wbU_ && v == wbV_) return;
    wbU_ = u;
    wbV_ = v;
    wbValid_ = valid;
    update();
}

void ScopeView::paintEvent(QPaintEvent*) {
    const double w = width(), h = height();
    if (w < 8 || h < 8) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(10, 10, 11));
    const double cx = w / 2, cy = h / 2;
    const double R = std::max(std::min(w, h) / 2 - 5, 4.0);
    const double s = std::max(0.009 * R, 1.4);
    auto at = [&](double u, double v) { return QPointF(cx + u * R, cy - v * R); };

    if (!image_.isNull()) {
        QPainterPath disc;
        disc.addEllipse(QPointF(cx, cy), R, R);
        p.save();
        p.setClipPath(disc);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.drawImage(QRectF(cx - R, cy - R, 2 * R, 2 * R), image_);
        p.restore();
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(amber(217), 1.4 * s));
    p.drawEllipse(QPointF(cx, cy), R, R);

    QPainterPath minor, major;
    for (int i = 0; i < 180; ++i) {
        const bool isMajor = i % 5 == 0;
        const double d = isMajor ? 0.065 : 0.03;
        const double a = i * 2.0 * M_PI / 180.0;
        QPainterPath& path = isMajor ? major : minor;
        path.moveTo(cx + std::cos(a) * R * (1 - d), cy - std::sin(a) * R * (1 - d));
        path.lineTo(cx + std::cos(a) * R, cy - std::sin(a) * R);
    }
    p.strokePath(minor, linePen(amber(115), 0.75 * s));
    p.strokePath(major, linePen(amber(179), s));

    QPainterPath axes;
    axes.moveTo(cx - R, cy);
    axes.lineTo(cx + R, cy);
    axes.moveTo(cx, cy - R);
    axes.lineTo(cx, cy + R);
    p.strokePath(axes, linePen(amber(102), 0.75 * s));

    auto cross = [&](QPointF c, double arm, const QColor& colour, double width) {
        QPainterPath path;
        path.moveTo(c.x() - arm, c.y());
        path.lineTo(c.x() + arm, c.y());
        path.moveTo(c.x(), c.y() - arm);
        path.lineTo(c.x(), c.y() + arm);
        p.strokePath(path, linePen(colour, width));
    };
    if (wbValid_)
        cross(at(wbU_, wbV_), 0.066 * R, QColor::fromRgbF(1.0f, 0.55f, 0.05f, 0.95f), 1.8 * s);
    cross(QPointF(cx, cy), 0.09 * R, QColor::fromRgbF(0, 0, 0, 0.75f), 0.9 * s);

    QPainterPath skin;
    const double dx = -0.5717766, dy = -0.8204093;
    for (double t = 0.1; t < 0.98; t += 0.09) {
        const double end = std::min(t + 0.05, 0.98);
        skin.moveTo(cx + dx * t * R, cy + dy * t * R);
        skin.lineTo(cx + dx * end * R, cy + dy * end * R);
    }
    p.strokePath(skin, linePen(amber(140), 1.1 * s));

    for (const Target& target : kTargets) {
        const QPointF t = at(target.u, target.v);
        const double b = 0.085 * R, a = 0.55 * b;
        QPainterPath brackets;
        for (int sy : {-1, 1}) {
            for (int sx : {-1, 1}) {
                brackets.moveTo(t.x() + sx * b - sx * a, t.y() + sy * b);
                brackets.lineTo(t.x() + sx * b, t.y() + sy * b);
                brackets.lineTo(t.x() + sx * b, t.y() + sy * b - sy * a);
            }
        }
        p.strokePath(brackets, linePen(amber(242), 1.3 * s));
        const double L = std::max(0.058 * R, 5.0);
        QTransform place;
        place.translate(t.x() + b + 0.35 * L, t.y() + b - 0.5 * L);
        place.scale(L, L);
        QColor label = target.label;
        label.setAlphaF(0.85f);
        p.strokePath(
            place.map(letterPath(target.letter)),
            QPen(label, std::max(0.12 * L, 0.9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

}  // namespace cameraraw
