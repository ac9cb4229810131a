#include "app/palettes/ui/PNWEHSLCurvesRenderer.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

double clamp01(double v) {
    return std::isnan(v) ? 0 : std::min(std::max(v, 0.0), 1.0);
}

int byte(double v) {
    return static_cast<int>(std::lround(clamp01(v) * 255));
}

QColor argb(std::uint32_t value) {
    return QColor::fromRgba(static_cast<QRgb>(value));
}

void hslToRgb(double h, double s, double l, double rgb[3]) {
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double hp = std::fmod(h * 6, 6.0);
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    const double m = l - c / 2;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hp)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    rgb[0] = r + m;
    rgb[1] = g + m;
    rgb[2] = b + m;
}

}  // namespace

QImage PNWEHSLCurvesRenderer::backgroundStrip(int mode) {
    QImage strip(256, 64, QImage::Format_RGBA8888);
    if (strip.isNull()) return strip;
    for (int r = 0; r < 64; ++r) {
        const double t = r / 63.0;
        auto* row = reinterpret_cast<std::uint8_t*>(strip.scanLine(r));
        for (int c = 0; c < 256; ++c) {
            double rgb[3];
            if (mode >= 0 && mode <= 2) {
                hslToRgb(c / 255.0, 0.7, 0.46 - 0.33 * t, rgb);
            } else {
                const double g = (1 - 0.22 * t) * (0.82 * c / 255.0 + 0.03);
                rgb[0] = rgb[1] = rgb[2] = g;
            }
            for (int k = 0; k < 3; ++k) row[4 * c + k] = static_cast<std::uint8_t>(byte(rgb[k]));
            row[4 * c + 3] = 255;
        }
    }
    return strip;
}

std::optional<QImage> PNWEHSLCurvesRenderer::curve(int mode,
                                                   std::span<const std::uint32_t> histogram,
                                                   std::span<const std::uint32_t> histogramAfter,
                                                   std::span<const double> curveSamples,
                                                   std::span<const double> pointsX,
                                                   std::span<const double> pointsY,
                                                   int selectedIndex, QSizeF size, double scale) {
    if (!(scale > 0)) scale = 2;
    const double w = std::max(size.width(), 1.0);
    const double h = std::max(size.height(), 1.0);
    const int pw = std::max(static_cast<int>(std::ceil(scale * w)), 1);
    const int ph = std::max(static_cast<int>(std::ceil(scale * h)), 1);
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(scale, scale);

        const QImage strip = backgroundStrip(mode);
        if (!strip.isNull()) {
            p.setOpacity(0.5);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(0, 0, w, h), strip);
            p.setOpacity(1);
        }

        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(argb(0x2A000000), 1));
        for (int k = 1; k <= 31; ++k) p.drawLine(QLineF(w * k / 32, 0, w * k / 32, h));
        for (int j = 1; j <= 7; ++j) p.drawLine(QLineF(0, h * j / 8, w, h * j / 8));
        p.setPen(QPen(argb(0x3CFFFFFF), 1));
        for (int i = 1; i <= 7; ++i) p.drawLine(QLineF(w * i / 8, 0, w * i / 8, h));

        if (histogram.size() >= 2) {
            const std::size_t nb = std::min<std::size_t>(histogram.size(), 256);
            const std::size_t na = std::min<std::size_t>(histogramAfter.size(), 256);
            std::uint32_t peak = 0;
            for (std::size_t i = 0; i < nb; ++i) peak = std::max(peak, histogram[i]);
            for (std::size_t i = 0; i < na; ++i) peak = std::max(peak, histogramAfter[i]);
            if (peak > 0) {
                auto yOf = [&](std::uint32_t c) { return h - 0.9 * h * c / peak; };
                p.setRenderHint(QPainter::Antialiasing, true);
                QPainterPath before;
                before.moveTo(0, h);
                for (std::size_t i = 0; i < nb; ++i)
                    before.lineTo(static_cast<double>(i) / static_cast<double>(nb - 1) * w,
                                  yOf(histogram[i]));
                before.lineTo(w, h);
                before.closeSubpath();
                p.fillPath(before, argb(0x2AFFFFFF));
                p.strokePath(before,
                             QPen(argb(histogramAfter.size() > 1 ? 0x46FFFFFF : 0x78FFFFFF), 1));
                if (na >= 2) {
                    QPolygonF after;
                    for (std::size_t i = 0; i < na; ++i)
                        after << QPointF(static_cast<double>(i) / static_cast<double>(na - 1) * w,
                                         yOf(histogramAfter[i]));
                    p.setPen(QPen(argb(0xE6FFFFFF), 1.4));
                    p.drawPolyline(after);
                }
            }
        }

        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(argb(0xF5FFFFFF), 1.6));
        if (curveSamples.size() < 2) {
            p.drawLine(QLineF(0, h / 2, w, h / 2));
        } else {
            QPolygonF line;
            const double n = static_cast<double>(curveSamples.size() - 1);
            for (std::size_t i = 0; i < curveSamples.size(); ++i)
                line << QPointF(static_cast<double>(i) / n * w, (1 - clamp01(curveSamples[i])) * h);
            p.drawPolyline(line);
        }

        const std::size_t points = std::min(pointsX.size(), pointsY.size());
        for (std::size_t i = 0; i < points; ++i) {
            const QPointF c(w * clamp01(pointsX[i]), (1 - clamp01(pointsY[i])) * h);
            const bool selected = static_cast<int>(i) == selectedIndex;
            p.setPen(Qt::NoPen);
            p.setBrush(argb(selected ? 0xFFFFFFFF : 0xFF28282B));
            p.drawEllipse(c, 4.2, 4.2);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(argb(0xF0FFFFFF), 1.5));
            p.drawEllipse(c, 4.2, 4.2);
        }

        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(argb(0x32FFFFFF), 1));
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    }
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace quillmarsh
