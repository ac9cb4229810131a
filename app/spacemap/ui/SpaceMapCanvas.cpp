#include "app/spacemap/ui/SpaceMapCanvas.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <thread>
#include <vector>

namespace quillmarsh {

namespace {

QFont dejaVu(int pixels, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QRectF qrect(const SpaceMapRect& r) {
    return QRectF(r.left, r.top, r.width(), r.height());
}
QColor qcolor(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

QPainterPath rounded(const SpaceMapRect& r, float radius) {
    QPainterPath path;
    path.addRoundedRect(qrect(r), radius, radius);
    return path;
}

}  // namespace

SpaceMapQtMetrics::SpaceMapQtMetrics()
    : regular11_(dejaVu(11, false)), regular9_(dejaVu(9, false)), bold11_(dejaVu(11, true)) {}

const QFont& SpaceMapQtMetrics::font(SpaceMapFont font) const {
    switch (font) {
        case SpaceMapFont::size:
            return regular9_;
        case SpaceMapFont::caption:
            return bold11_;
        case SpaceMapFont::name:
        case SpaceMapFont::tip:
            break;
    }
    return regular11_;
}

float SpaceMapQtMetrics::width(SpaceMapFont f, std::string_view text) const {
    return static_cast<float>(QFontMetricsF(font(f)).horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

float SpaceMapQtMetrics::ascent(SpaceMapFont f) const {
    return -static_cast<float>(QFontMetricsF(font(f)).ascent());
}
float SpaceMapQtMetrics::descent(SpaceMapFont f) const {
    return static_cast<float>(QFontMetricsF(font(f)).descent());
}

namespace {

bool outside(const SpaceMapDraw::Op& op, const SpaceMapRect& visible) {
    auto misses = [&](const SpaceMapRect& r) {
        return r.bottom < visible.top || r.top > visible.bottom;
    };
    return std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, SpaceMapDraw::Text>)
                return misses({o.x, o.baseline - 16, o.x, o.baseline + 6});
            else if constexpr (std::is_same_v<T, SpaceMapDraw::Thumbnail>)
                return misses(o.box);
            else if constexpr (std::is_same_v<T, SpaceMapDraw::ClipRoundRect> ||
                               std::is_same_v<T, SpaceMapDraw::Restore>)
                return false;  // saves and restores stay paired
            else
                return misses(o.rect);
        },
        op);
}

}  // namespace

void replaySpaceMapDrawList(QPainter& painter, const SpaceMapDrawList& list,
                            const SpaceMapQtMetrics& metrics, std::optional<SpaceMapRect> visible,
                            const SpaceMapThumbnails& thumbnails) {
    for (const auto& op : list) {
        if (visible && outside(op, *visible)) continue;
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, SpaceMapDraw::FillRect>) {
                    painter.fillRect(qrect(o.rect), qcolor(o.color));
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::FillRoundRect>) {
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.fillPath(rounded(o.rect, o.radius), qcolor(o.color));
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::GradientRoundRect>) {
                    QLinearGradient gradient(o.rect.left, o.rect.top, o.rect.right, o.rect.bottom);
                    gradient.setColorAt(0, qcolor(o.from));
                    gradient.setColorAt(1, qcolor(o.to));
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.fillPath(rounded(o.rect, o.radius), gradient);
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::StrokeRoundRect>) {
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.strokePath(rounded(o.rect, o.radius), QPen(qcolor(o.color), o.width));
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::ClipRoundRect>) {
                    painter.save();
                    painter.setClipPath(rounded(o.rect, o.radius), Qt::IntersectClip);
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::Restore>) {
                    painter.restore();
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::Text>) {
                    painter.setFont(metrics.font(o.font));
                    painter.setPen(qcolor(o.color));
                    painter.drawText(QPointF(o.x, o.baseline), QString::fromStdString(o.text));
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::Thumbnail>) {
                    const QImage* image = thumbnails ? thumbnails(*o.entry) : nullptr;
                    if (!image || image->width() < 1 || image->height() < 1) return;
                    // Filling the box, centred on it, clipped to its rounded corners.
                    const double side = o.box.width();
                    const double zoom = std::max(side / image->width(), side / image->height());
                    const double w = image->width() * zoom, h = image->height() * zoom;
                    const double cx = (double(o.box.left) + o.box.right) / 2,
                                 cy = (double(o.box.top) + o.box.bottom) / 2;
                    painter.save();
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    painter.setClipPath(rounded(o.box, o.radius), Qt::IntersectClip);
                    painter.drawImage(QRectF(cx - w / 2, cy - h / 2, w, h), *image);
                    painter.restore();
                }
            },
            op);
    }
}

QImage renderSpaceMapImage(const SpaceMapDrawList& list, QSize size, double scale,
                           const SpaceMapQtMetrics& metrics, const SpaceMapThumbnails& thumbnails) {
    const int width = std::max(1, static_cast<int>(std::ceil(size.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(size.height() * scale)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int bands = std::clamp(std::min(8, cores - 2), 1, std::max(1, height / 64));
    auto paintBand = [&](int band) {
        const int top = height * band / bands, bottom = height * (band + 1) / bands;
        // Each band is an image of its own over the scene's rows: one painter per image.
        QImage rows(image.bits() + static_cast<qsizetype>(top) * image.bytesPerLine(), width,
                    bottom - top, image.bytesPerLine(), image.format());
        rows.fill(Qt::transparent);
        QPainter painter(&rows);
        painter.translate(0, -top);
        painter.scale(scale, scale);
        const auto s = static_cast<float>(scale);
        replaySpaceMapDrawList(
            painter, list, metrics,
            SpaceMapRect{0, static_cast<float>(top) / s - 2, static_cast<float>(width) / s,
                         static_cast<float>(bottom) / s + 2},
            thumbnails);
    };
    std::vector<std::thread> threads;
    for (int band = 1; band < bands; ++band) threads.emplace_back(paintBand, band);
    paintBand(0);
    for (auto& t : threads) t.join();
    image.setDevicePixelRatio(scale);
    return image;
}

void composeSpaceMapTransition(QPainter& painter, QSizeF size, const QImage* previous,
                               const QImage& current, const SpaceMapScene::Transition& transition) {
    const QRectF bounds(QPointF(0, 0), size);
    const auto t = static_cast<float>(transition.eased);
    painter.fillRect(bounds, qcolor(kSpaceMapBackground));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto layer = [&](const QImage& image, const SpaceMapZoom& zoom, float alpha) {
        painter.save();
        painter.setClipRect(bounds);
        painter.setOpacity(std::floor(alpha * 255) / 255);
        painter.setTransform(QTransform(zoom.sx, 0, 0, zoom.sy, zoom.tx, zoom.ty), true);
        painter.drawImage(bounds, image);
        painter.restore();
    };
    if (previous && !previous->isNull() && t < 0.999f)
        layer(*previous, transition.zoomOld.at(t), std::max(1 - t, 0.0f));
    layer(current, transition.zoomNew.at(1 - t), std::min(t, 1.0f));
}

}  // namespace quillmarsh
