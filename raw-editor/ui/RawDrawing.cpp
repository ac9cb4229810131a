#include "raw-editor/ui/RawDrawing.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

QColor argb(std::uint32_t v) {
    return QColor::fromRgba(static_cast<QRgb>(v));
}

QRectF toQRect(const MGRect& r) {
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}

RawPanelFonts RawPanelFonts::make() {
    const QStringList families = QFontDatabase::families();
    const QString family =
        families.contains("Helvetica Neue") ? QString("Helvetica Neue") : QFont().family();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi =
        screen && screen->logicalDotsPerInch() > 0 ? screen->logicalDotsPerInch() : 96.0;
    // Sizes are in view points, one point a device-independent pixel.
    auto font = [&](double size, bool bold = false) {
        QFont f(family);
        f.setPointSizeF(size * 72.0 / dpi);
        f.setBold(bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    };
    return {font(13), font(12), font(12, true), font(10.5), font(11),
            font(9),  font(12), font(13),       font(7)};
}

float measureLabelWidth(const std::string& text, const QFont& font) {
    if (text.empty()) return 0;
    return static_cast<float>(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)));
}

void drawPanelLabel(QPainter& p, const std::string& text, const QFont& font, QColor color,
                    bool rightAligned, float x, float y) {
    if (text.empty()) return;
    if (rightAligned) x -= measureLabelWidth(text, font);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, y), QString::fromStdString(text));
}

std::string ellipsizeToWidth(const std::string& text, const QFont& font, float maxWidth) {
    return ellipsizeToWidth(text, maxWidth, [&font](std::string_view t) {
        return measureLabelWidth(std::string(t), font);
    });
}

float centredBaseline(const MGRect& r, const QFont& font) {
    const double px =
        font.pointSizeF() *
        (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch()
                                          : 96.0) /
        72.0;
    return r.midY() + 0.36f * static_cast<float>(px);
}

QPen linePen(QColor color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void fillRounded(QPainter& p, const MGRect& r, float radius, QColor color) {
    if (r.empty()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(toQRect(r), radius, radius);
}

void strokeRounded(QPainter& p, const MGRect& r, float radius, QColor color, float width) {
    if (r.empty()) return;
    p.setPen(linePen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(toQRect(r), radius, radius);
}

void MGRawDrawButton(QPainter& p, const MGRect& r, const std::string& label, const QFont& font,
                     bool pressed, bool primary, bool enabled) {
    if (r.empty()) return;
    QColor fill = argb(primary   ? rawcolors::accent
                       : pressed ? rawcolors::pressedFill
                                 : rawcolors::line);
    if (primary && pressed) {
        auto scaled = [](int c) { return static_cast<int>(std::nearbyint(c * 0.82)); };
        fill = QColor(scaled(fill.red()), scaled(fill.green()), scaled(fill.blue()), fill.alpha());
    }
    if (!enabled) fill.setAlphaF(90.0f / 255.0f);
    fillRounded(p, r, 5, fill);
    const float room = std::max(r.width() - 8, 0.0f);
    const std::string shown = ellipsizeToWidth(label, font, room);
    const float w = measureLabelWidth(shown, font);
    if (shown.empty() || w > r.width() - 8) return;
    const QColor color = !enabled  ? argb(rawcolors::dimText)
                         : primary ? argb(rawcolors::ink)
                                   : argb(rawcolors::text);
    drawPanelLabel(p, shown, font, color, false, r.midX() - w / 2, centredBaseline(r, font));
}

void MGRawDrawSectionHeader(QPainter& p, const MGRect& r, const std::string& title, bool expanded,
                            bool pressed, const QFont& font, bool modified, float titleOffset) {
    if (r.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(toQRect(r),
               argb(pressed ? rawcolors::sectionHeaderPressed : rawcolors::sectionHeader));
    p.fillRect(toQRect({r.left, r.top, r.right, r.top + 1}), argb(rawcolors::line));
    p.restore();
    const QColor titleColor = pressed    ? argb(rawcolors::text)
                              : modified ? argb(rawcolors::accent)
                                         : argb(rawcolors::dimText);
    drawPanelLabel(p, title, font, titleColor, false, r.left + 16 + titleOffset,
                   centredBaseline(r, font));
    const float c = r.right - 20, m = r.midY();
    QPainterPath tri;
    if (expanded) {
        tri.moveTo(c - 4.5, m - 2.5);
        tri.lineTo(c + 4.5, m - 2.5);
        tri.lineTo(c, m + 3);
    } else {
        tri.moveTo(c + 2.5, m - 4.5);
        tri.lineTo(c + 2.5, m + 4.5);
        tri.lineTo(c - 3, m);
    }
    tri.closeSubpath();
    p.fillPath(tri, argb(pressed ? rawcolors::text : rawcolors::dimText));
}

void MGRawDrawSectionEye(QPainter& p, const MGRect& r, bool on, bool pressed, bool modified) {
    if (r.empty()) return;
    const float cx = r.midX(), cy = r.midY();
    const float hw = 0.36f * r.width(), e = 0.24f * r.height();
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(argb(rawcolors::pressedFill));
        p.drawEllipse(QPointF(cx, cy), r.width() / 2, r.width() / 2);
    }
    const QColor k = pressed            ? argb(rawcolors::text)
                     : (on && modified) ? argb(rawcolors::accent)
                                        : argb(rawcolors::dimText);
    QPen outline = linePen(k, 1.3);
    outline.setCapStyle(Qt::RoundCap);
    QPainterPath eye;
    eye.moveTo(cx - hw, cy);
    eye.quadTo(cx, cy - 2 * e, cx + hw, cy);
    eye.quadTo(cx, cy + 2 * e, cx - hw, cy);
    eye.closeSubpath();
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(k);
        p.drawEllipse(QPointF(cx, cy), 0.85 * e, 0.85 * e);
        return;
    }
    p.setPen(linePen(k, 1.1));
    p.drawEllipse(QPointF(cx, cy), 0.75 * e, 0.75 * e);
    const QLineF slash(cx - 0.85 * hw, cy + 0.85 * hw, cx + 0.85 * hw, cy - 0.85 * hw);
    QPen cut = outline;
    cut.setColor(argb(rawcolors::sectionHeader));
    cut.setWidthF(3.2);
    p.setPen(cut);
    p.drawLine(slash);
    p.setPen(outline);
    p.drawLine(slash);
}

void MGRawDrawResetGlyph(QPainter& p, const MGRect& r, bool modified, bool pressed) {
    if (r.empty()) return;
    const float cx = r.midX(), cy = r.midY(), radius = 0.29f * r.width();
    QColor color;
    if (modified) {
        color = argb(rawcolors::accent);
        if (pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(rawcolors::pressedFill));
            p.drawEllipse(QPointF(cx, cy), r.width() / 2, r.width() / 2);
        }
    } else {
        color = argb(pressed ? 0xFF969696 : 0xFF5C5C5C);
    }
    QPen pen = linePen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degree:
    // the top going 290 degrees clockwise.
    p.drawArc(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), 90 * 16, -290 * 16);
    QPainterPath head;
    head.moveTo(cx - 2.6, cy - radius);
    head.lineTo(cx + 0.9, cy - radius - 2.8);
    head.lineTo(cx + 0.9, cy - radius + 2.8);
    head.closeSubpath();
    p.fillPath(head, color);
}

void MGRawDrawGradientTrack(QPainter& p, const MGRect& r, QColor left, QColor right) {
    if (r.empty()) return;
    QLinearGradient g(QPointF(r.left, r.midY()), QPointF(r.right, r.midY()));
    g.setColorAt(0, left);
    g.setColorAt(1, right);
    g.setSpread(QGradient::PadSpread);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(toQRect(r), 2, 2);
}

}  // namespace cameraraw
