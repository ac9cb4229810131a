#include "app/grid/ui/GridPainter.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

QColor argb(GridColor c) {
    return QColor::fromRgba(c);
}

QRectF qrect(const GridRect& r) {
    return {r.x, r.y, r.width, r.height};
}

QImage levelImage(const GridTexture::Level& level) {
    return QImage(level.pixels->data(), level.width, level.height, level.width * 4,
                  QImage::Format_RGBA8888_Premultiplied);
}

void drawPicture(QPainter& painter, const GridDrawOp& op, double scale) {
    const GridTexture& texture = *op.image;
    QRectF dest = qrect(op.rect);
    QRectF source(0, 0, texture.width(), texture.height());
    if (op.cropToFill && dest.width() > 0 && dest.height() > 0) {
        const double s = std::max(dest.width() / source.width(), dest.height() / source.height());
        const double w = dest.width() / s, h = dest.height() / s;
        source = {(source.width() - w) / 2, (source.height() - h) / 2, w, h};
    }
    // The mip level just at or above what the destination needs.
    const double needed = std::max(dest.width(), dest.height()) * scale *
                          std::max(texture.width(), texture.height()) /
                          std::max(source.width(), source.height());
    const GridTexture::Level& level = texture.levelFor(needed);
    const double f = static_cast<double>(level.width) / texture.width();
    source = {source.x() * f, source.y() * f, source.width() * f, source.height() * f};
    painter.save();
    painter.setOpacity(painter.opacity() * op.opacity);
    if (op.clipRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(dest, op.clipRadius, op.clipRadius);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    if (op.rotation != 0) {
        const QPointF c = dest.center();
        painter.translate(c);
        painter.rotate(op.rotation);
        painter.translate(-c);
    }
    // An upright, unclipped picture's edges round to whole pixels (by at most
    // half a pixel): antialiasing them sends every pixel through the coverage path.
    if (op.clipRadius <= 0 && op.rotation == 0)
        painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(dest, levelImage(level), source);
    painter.restore();
}

}  // namespace

const QFont& GridPainterFonts::font(GridFontRole role, double size) const {
    const auto key = std::make_pair(static_cast<int>(role), size);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setWeight(role == GridFontRole::header ? QFont::DemiBold : QFont::Normal);
        // Points of the grid are device-independent pixels.
        font.setPointSizeF(size * 72.0 / 96.0);
        it = fonts_.emplace(key, font).first;
    }
    return it->second;
}

double GridPainterFonts::advance(std::string_view utf8, GridFontRole role, double size) const {
    QFontMetricsF metrics(font(role, size));
    return metrics.horizontalAdvance(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

GridFontExtents GridPainterFonts::extents(GridFontRole role, double size) const {
    QFontMetricsF metrics(font(role, size));
    return {-metrics.ascent(), metrics.descent()};
}

void paintGridDrawList(QPainter& painter, const GridDrawList& list, const GridPainterFonts& fonts) {
    painter.fillRect(QRectF(0, 0, list.width, list.height), argb(list.clear));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    int layers = 0;
    for (const GridDrawOp& op : list.ops) {
        const QColor color = argb(op.color);
        QPen pen(color, op.strokeWidth, Qt::SolidLine, op.roundCap ? Qt::RoundCap : Qt::FlatCap,
                 Qt::RoundJoin);
        const bool stroke = op.strokeWidth > 0;
        painter.setRenderHint(QPainter::Antialiasing, op.antialias);
        painter.setPen(stroke ? pen : Qt::NoPen);
        painter.setBrush(stroke ? QBrush(Qt::NoBrush) : QBrush(color));
        switch (op.shape) {
            case GridDrawOp::Shape::rect:
                painter.fillRect(qrect(op.rect), color);
                break;
            case GridDrawOp::Shape::roundRect:
                painter.drawRoundedRect(qrect(op.rect), op.radius, op.radius);
                break;
            case GridDrawOp::Shape::circle:
                painter.drawEllipse(qrect(op.rect));
                break;
            case GridDrawOp::Shape::line:
                painter.setPen(pen);
                if (op.points.size() == 2)
                    painter.drawLine(QPointF(op.points[0].x, op.points[0].y),
                                     QPointF(op.points[1].x, op.points[1].y));
                break;
            case GridDrawOp::Shape::polygon: {
                QPolygonF polygon;
                for (const GridPoint& p : op.points) polygon << QPointF(p.x, p.y);
                painter.drawPolygon(polygon);
                break;
            }
            case GridDrawOp::Shape::text:
                painter.setPen(color);
                painter.setFont(fonts.font(op.font, op.fontSize));
                painter.drawText(QPointF(op.origin.x, op.origin.y),
                                 QString::fromStdString(op.text));
                break;
            case GridDrawOp::Shape::image:
                if (op.image) drawPicture(painter, op, list.scale);
                break;
            case GridDrawOp::Shape::beginLayer:
                painter.save();
                painter.setOpacity(painter.opacity() * op.opacity);
                ++layers;
                break;
            case GridDrawOp::Shape::endLayer:
                if (layers > 0) {
                    painter.restore();
                    --layers;
                }
                break;
        }
    }
    while (layers-- > 0) painter.restore();
}

}  // namespace quillmarsh
