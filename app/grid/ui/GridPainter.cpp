#include "app/grid/ui/GridPainter.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "app/grid/ui/GridSpanFill.hpp"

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
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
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
    const auto known = advances_.find(std::tuple(static_cast<int>(role), size, utf8));
    if (known != advances_.end()) return known->second;
    QFontMetricsF metrics(font(role, size));
    const double width = metrics.horizontalAdvance(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    constexpr std::size_t keptAdvances = 4096;
    if (advances_.size() >= keptAdvances) advances_.clear();
    advances_.emplace(std::tuple(static_cast<int>(role), size, std::string(utf8)), width);
    return width;
}

GridFontExtents GridPainterFonts::extents(GridFontRole role, double size) const {
    QFontMetricsF metrics(font(role, size));
    return {-metrics.ascent(), metrics.descent()};
}

namespace {

// One operation as drawn straight onto the painter (layers aside).
void paintOp(QPainter& painter, const GridDrawOp& op, const GridPainterFonts& fonts, double scale) {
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
            painter.drawText(QPointF(op.origin.x, op.origin.y), QString::fromStdString(op.text));
            break;
        case GridDrawOp::Shape::image:
            if (op.image) drawPicture(painter, op, scale);
            break;
        case GridDrawOp::Shape::beginLayer:
        case GridDrawOp::Shape::endLayer:
            break;
    }
}

// Cache keys: raw bytes of the values that decide a sprite's pixels.
class Key {
public:
    explicit Key(char kind) { s_.push_back(kind); }
    template <class T>
    Key& add(const T& v) {
        s_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    // Device lengths to 1/4096 of a pixel.
    Key& length(double v) { return add(static_cast<std::int64_t>(std::llround(v * 4096))); }
    Key& text(const std::string& t) {
        add(t.size());
        s_ += t;
        return *this;
    }
    std::string take() { return std::move(s_); }

private:
    std::string s_;
};

// Where an operation sits on the device: its anchor point split into a whole
// pixel and the phase within it, by the painter's scale-and-move transform.
struct Placement {
    double sx = 1, sy = 1;
    QPointF anchor;  // device position of the op's anchor
    int ix = 0, iy = 0;
    double fx = 0, fy = 0;

    Placement(const QTransform& t, QPointF at) : sx(t.m11()), sy(t.m22()), anchor(t.map(at)) {
        // On the keys' grid of 1/4096 pixel, so that rounding noise in where
        // an op stands never moves it across a whole pixel.
        anchor = {std::round(anchor.x() * 4096) / 4096, std::round(anchor.y() * 4096) / 4096};
        ix = static_cast<int>(std::floor(anchor.x()));
        iy = static_cast<int>(std::floor(anchor.y()));
        fx = anchor.x() - ix;
        fy = anchor.y() - iy;
    }
    // A point of the op relative to the anchor, in device pixels.
    void addPoint(Key& key, GridPoint p, QPointF at) const {
        key.length((p.x - at.x()) * sx).length((p.y - at.y()) * sy);
    }
};

QPointF anchorOf(const GridDrawOp& op) {
    switch (op.shape) {
        case GridDrawOp::Shape::line:
        case GridDrawOp::Shape::polygon:
            return op.points.empty() ? QPointF() : QPointF(op.points[0].x, op.points[0].y);
        case GridDrawOp::Shape::text:
            return {op.origin.x, op.origin.y};
        default:
            return {op.rect.x, op.rect.y};
    }
}

// Marks worth a sprite: small anti-aliased shapes and text.
bool isMark(const GridDrawOp& op) {
    switch (op.shape) {
        case GridDrawOp::Shape::text:
            return !op.text.empty();
        case GridDrawOp::Shape::roundRect:
            // A cell's tile too: every cell waiting for its picture shows the same one.
            if (op.role == GridDrawRole::placeholder && op.antialias && op.strokeWidth <= 0)
                return true;
            return op.antialias && op.rect.width * op.rect.height <= 160 * 40;
        case GridDrawOp::Shape::circle:
            return op.antialias && op.rect.width * op.rect.height <= 160 * 40;
        case GridDrawOp::Shape::line:
        case GridDrawOp::Shape::polygon: {
            if (!op.antialias || op.points.empty() || op.points.size() > 16) return false;
            double x0 = op.points[0].x, x1 = x0, y0 = op.points[0].y, y1 = y0;
            for (const GridPoint& p : op.points) {
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            return (x1 - x0) * (y1 - y0) <= 160 * 40;
        }
        default:
            return false;
    }
}

std::string markKey(const GridDrawOp& op, const Placement& at, QPointF anchor) {
    Key key('m');
    key.add(op.shape).add(op.color).add(op.antialias).add(op.roundCap);
    key.length(at.fx).length(at.fy).length(at.sx).length(at.sy).length(op.strokeWidth);
    switch (op.shape) {
        case GridDrawOp::Shape::text:
            key.add(op.font).length(op.fontSize).text(op.text);
            break;
        case GridDrawOp::Shape::roundRect:
        case GridDrawOp::Shape::circle:
            key.length(op.rect.width * at.sx).length(op.rect.height * at.sy).length(op.radius);
            break;
        default:
            for (const GridPoint& p : op.points) at.addPoint(key, p, anchor);
            break;
    }
    return key.take();
}

// The op's bounds in points, with room for strokes and anti-aliasing.
QRectF markBounds(const GridDrawOp& op, const GridPainterFonts& fonts) {
    const double grow = op.strokeWidth / 2 + 2;
    switch (op.shape) {
        case GridDrawOp::Shape::text: {
            const QRectF box = QFontMetricsF(fonts.font(op.font, op.fontSize))
                                   .boundingRect(QString::fromStdString(op.text));
            return box.translated(op.origin.x, op.origin.y).adjusted(-3, -3, 3, 3);
        }
        case GridDrawOp::Shape::roundRect:
        case GridDrawOp::Shape::circle:
            return qrect(op.rect).adjusted(-grow, -grow, grow, grow);
        default: {
            QPolygonF polygon;
            for (const GridPoint& p : op.points) polygon << QPointF(p.x, p.y);
            return polygon.boundingRect().adjusted(-grow, -grow, grow, grow);
        }
    }
}

bool cachablePicture(const GridDrawOp& op) {
    return op.image && op.opacity >= 1 && op.clipRadius <= 0 && op.rotation == 0;
}

std::string pictureKey(const GridDrawOp& op, const Placement& at, double scale) {
    Key key('p');
    key.add(op.image->id()).add(op.cropToFill).length(scale);
    key.length(at.fx).length(at.fy).length(at.sx).length(at.sy);
    key.length(op.rect.width * at.sx).length(op.rect.height * at.sy);
    return key.take();
}

// Blocks worth a fill of their own (and leaving out of the background's):
// below this, one more fill call costs about what it saves.
constexpr int largeBlockPixels = 64 * 64;

// The largest block around the image's centre whose pixels all hold the
// centre's opaque colour, found from the middle row's run outwards; empty
// unless it is a large part of a large image (a tile's inside), where one
// fill costs less than blending it.
QRect opaqueCore(const QImage& image) {
    const int w = image.width(), h = image.height();
    if (w * h < largeBlockPixels || image.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    const auto row = [&](int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
    const QRgb* middle = row(h / 2);
    const QRgb colour = middle[w / 2];
    if (qAlpha(colour) != 255) return {};
    int left = w / 2, right = w / 2 + 1;
    while (left > 0 && middle[left - 1] == colour) --left;
    while (right < w && middle[right] == colour) ++right;
    const auto uniform = [&](int y) {
        return std::all_of(row(y) + left, row(y) + right, [colour](QRgb p) { return p == colour; });
    };
    int top = h / 2, bottom = h / 2 + 1;
    while (top > 0 && uniform(top - 1)) --top;
    while (bottom < h && uniform(bottom)) ++bottom;
    const QRect core(left, top, right - left, bottom - top);
    return 2 * core.width() * core.height() >= w * h ? core : QRect();
}

// The rows around the image's middle row that are the same as it.
std::pair<int, int> uniformRows(const QImage& image) {
    const int h = image.height();
    const auto bytes = static_cast<std::size_t>(image.width()) * 4;
    const uchar* middle = image.constScanLine(h / 2);
    const auto same = [&](int y) {
        return std::memcmp(image.constScanLine(y), middle, bytes) == 0;
    };
    int top = h / 2, bottom = h / 2 + 1;
    while (top > 0 && same(top - 1)) --top;
    while (bottom < h && same(bottom)) ++bottom;
    return {top, bottom};
}

// Draws `op` alone into a transparent device-pixel image over `bounds`
// (points), placed at its phase: the pixels it would leave on the device.
GridPaintCache::Sprite drawSprite(const GridDrawOp& op, const GridPainterFonts& fonts,
                                    double scale, const QTransform& device,
                                    const Placement& at, const QRectF& bounds,
                                    QPointF logicalDpi) {
    const QRectF box = device.mapRect(bounds);
    const int left = static_cast<int>(std::floor(box.left())) - at.ix;
    const int top = static_cast<int>(std::floor(box.top())) - at.iy;
    int right = static_cast<int>(std::ceil(box.right())) - at.ix;
    int bottom = static_cast<int>(std::ceil(box.bottom())) - at.iy;
    GridPaintCache::Sprite sprite;
    sprite.dx = left;
    sprite.dy = top;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    if (op.shape == GridDrawOp::Shape::image && op.image->opaque()) {
        // An opaque picture, not anti-aliased, covers the device pixels whose
        // centres lie inside it, fully: kept as plain RGB over just those,
        // so that it is copied rather than blended.
        const auto centres = [](double low, double high) {
            return std::pair{static_cast<int>(std::floor(low + 0.5)),
                             static_cast<int>(std::floor(high + 0.5))};
        };
        const QRectF dest = device.mapRect(qrect(op.rect));
        const auto [x0, x1] = centres(dest.left(), dest.right());
        const auto [y0, y1] = centres(dest.top(), dest.bottom());
        sprite.dx = x0 - at.ix;
        sprite.dy = y0 - at.iy;
        right = x1 - at.ix;
        bottom = y1 - at.iy;
        format = QImage::Format_RGB32;
    }
    sprite.image = QImage(std::max(right - sprite.dx, 1), std::max(bottom - sprite.dy, 1), format);
    if (format != QImage::Format_RGB32) sprite.image.fill(Qt::transparent);
    // Text is sized by the target's dots per inch.
    sprite.image.setDotsPerMeterX(qRound(logicalDpi.x() / 0.0254));
    sprite.image.setDotsPerMeterY(qRound(logicalDpi.y() / 0.0254));
    {
        QPainter p(&sprite.image);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        const QTransform place =
            device * QTransform::fromTranslate(-(at.ix + sprite.dx), -(at.iy + sprite.dy));
        // In bands of rows, each few enough spans that the raster engine
        // fills them on this thread rather than handing them to its pool and
        // waiting (the pool's threads would compete with the main thread).
        // The clip leaves each pixel as the whole draw makes it.
        constexpr int band = 31;
        const int rows = sprite.image.height(), columns = sprite.image.width();
        for (int y = 0; y < rows; y += band) {
            if (rows > band) {
                p.setTransform(QTransform());
                p.setClipRect(QRect(0, y, columns, std::min(band, rows - y)));
            }
            p.setTransform(place);
            paintOp(p, op, fonts, scale);
        }
    }
    const bool filledShape = op.strokeWidth <= 0 && (op.shape == GridDrawOp::Shape::rect ||
                                                     op.shape == GridDrawOp::Shape::roundRect ||
                                                     op.shape == GridDrawOp::Shape::circle);
    if (filledShape && (sprite.core = opaqueCore(sprite.image)).isValid()) {
        sprite.coreColor = sprite.image.pixel(sprite.core.topLeft());
        std::tie(sprite.uniformTop, sprite.uniformBottom) = uniformRows(sprite.image);
    }
    return sprite;
}

// What of an op was written straight into the pixels with the background.
enum class Written : char { none, core, uniformRows, whole };

// Copies the sprite onto its device pixels. With the painter's transform
// undone to whole device pixels and no smooth-transform hint, the raster
// engine blends the image in one pass on this thread; otherwise it splits the
// rows among pool threads and waits for them, which a busy machine stretches.
// A sprite's core is filled with its colour and only the ring around it
// blended; the parts `written` already are left out.
void blit(QPainter& painter, const GridPaintCache::Sprite& sprite, QPoint to, double ratio,
          Written written) {
    const QTransform onDevice = QTransform::fromScale(1 / ratio, 1 / ratio);
    const QTransform world = painter.worldTransform();
    if (world != onDevice) painter.setWorldTransform(onDevice);
    const QRect& core = sprite.core;
    const bool coreDone = written == Written::core;
    if (written == Written::uniformRows) {
        const int w = sprite.image.width(), h = sprite.image.height();
        for (const QRect& part : {QRect(0, 0, w, sprite.uniformTop),
                                  QRect(0, sprite.uniformBottom, w, h - sprite.uniformBottom)})
            if (!part.isEmpty()) painter.drawImage(to + part.topLeft(), sprite.image, part);
    } else if (core.isEmpty()) {
        painter.drawImage(to, sprite.image);
    } else {
        const int w = sprite.image.width(), h = sprite.image.height();
        // Filled without anti-aliasing: whole pixels, one plain fill.
        if (!coreDone) {
            const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
            if (smooth) painter.setRenderHint(QPainter::Antialiasing, false);
            painter.fillRect(core.translated(to), QColor::fromRgb(sprite.coreColor));
            if (smooth) painter.setRenderHint(QPainter::Antialiasing, true);
        }
        for (const QRect& part : {QRect(0, 0, w, core.top()), QRect(0, core.bottom() + 1, w, h),
                                  QRect(0, core.top(), core.left(), core.height()),
                                  QRect(core.right() + 1, core.top(), w, core.height())}) {
            const QRect inside = part.intersected(sprite.image.rect());
            if (!inside.isEmpty()) painter.drawImage(to + inside.topLeft(), sprite.image, inside);
        }
    }
    if (world != onDevice) painter.setWorldTransform(world);
}

// The device pixels a sprite leaves opaque whatever lies beneath: a plain
// RGB picture's whole rectangle, else its core; none when small.
QRect opaqueCover(const GridPaintCache::Sprite& sprite, QPoint to) {
    const QRect cover = sprite.image.format() == QImage::Format_RGB32
                            ? QRect(to, sprite.image.size())
                            : sprite.core.translated(to);
    return cover.width() * cover.height() >= largeBlockPixels ? cover : QRect();
}

// A hairline across or down the view, not anti-aliased, as the device pixels
// its stroke covers (those whose centres lie inside it); none for other ops.
std::optional<QRect> alignedLinePixels(const GridDrawOp& op, const QTransform& device) {
    if (op.shape != GridDrawOp::Shape::line || op.antialias || op.roundCap ||
        op.points.size() != 2 || op.strokeWidth <= 0)
        return std::nullopt;
    const QPointF a = device.map(QPointF(op.points[0].x, op.points[0].y));
    const QPointF b = device.map(QPointF(op.points[1].x, op.points[1].y));
    const bool across = a.y() == b.y(), down = a.x() == b.x();
    if (across == down) return std::nullopt;
    const double half = op.strokeWidth * (across ? device.m22() : device.m11()) / 2;
    // Only where no edge lies half-way between pixel centres but the stroke's
    // sides, which do for the one-pixel hairlines on whole pixels.
    const auto fraction = [](double v) { return v - std::floor(v); };
    const double centre = across ? a.y() : a.x();
    if (std::abs(fraction(centre - half) - 0.5) > 1e-9 || std::abs(fraction(centre + half) - 0.5) > 1e-9)
        return std::nullopt;
    const double from = across ? std::min(a.x(), b.x()) : std::min(a.y(), b.y());
    const double to = across ? std::max(a.x(), b.x()) : std::max(a.y(), b.y());
    if (std::abs(fraction(from) - 0.5) < 1e-9 || std::abs(fraction(to) - 0.5) < 1e-9)
        return std::nullopt;
    const auto centres = [](double low, double high) {
        const int first = static_cast<int>(std::floor(low + 0.5));
        const int end = static_cast<int>(std::floor(high + 0.5));
        return std::pair{first, std::max(end - first, 0)};
    };
    const auto [x, w] = across ? centres(from, to) : centres(centre - half, centre + half);
    const auto [y, h] = across ? centres(centre - half, centre + half) : centres(from, to);
    return QRect(x, y, w, h);
}

// Fills a hairline found by `alignedLinePixels` as a rectangle of whole pixels.
bool fillAlignedLine(QPainter& painter, const GridDrawOp& op, const QTransform& device,
                     double ratio) {
    const std::optional<QRect> pixels = alignedLinePixels(op, device);
    if (!pixels) return false;
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    // Whole pixels: without anti-aliasing the raster engine fills each row
    // plainly, rather than rasterising a line down the view's height row by row.
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    if (smooth) painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(pixels->x() / ratio, pixels->y() / ratio, pixels->width() / ratio,
                            pixels->height() / ratio),
                     argb(op.color));
    if (smooth) painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setWorldTransform(world);
    return true;
}

// Fills the frame's background, leaving out the device pixels in `covered`
// (whole pixels from the painter's origin) where the frame stands on whole
// pixels (`pixels`, the frame's device pixels, when `onPixels`).
void clearBackground(QPainter& painter, const GridDrawList& list, double ratio, const QRect& pixels,
                     bool onPixels, const QRegion& covered) {
    if (covered.isEmpty() || !onPixels)
        return painter.fillRect(QRectF(0, 0, list.width, list.height), argb(list.clear));
    const QTransform world = painter.worldTransform();
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRect& part : QRegion(pixels) - covered) painter.fillRect(part, argb(list.clear));
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setWorldTransform(world);
}

// An image the painter writes plainly (the raster engine, no clip of its own,
// full opacity, source over) and where a device pixel from the painter's
// origin lies on it; no image otherwise.
struct SpanTarget {
    QImage* image = nullptr;
    QPoint offset;  // image pixels of the painter's origin
    QRegion clip;   // image pixels the painter may write
};

SpanTarget spanTarget(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() ||
        painter.opacity() < 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return {};
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return {};
    auto* image = static_cast<QImage*>(device);
    // Shared with a copy, the image would detach on the first write and the
    // painter go on drawing into the pixels it left.
    if (!gridSpanTarget(*image) || !image->isDetached()) return {};
    const QTransform toDevice = painter.worldTransform().inverted() * painter.deviceTransform();
    const QRegion system = engine->systemClip();
    return {image,
            QPoint(static_cast<int>(std::lround(toDevice.dx())),
                   static_cast<int>(std::lround(toDevice.dy()))),
            system.isEmpty() ? QRegion(image->rect()) : system};
}

// Device pixels an op drawn directly may touch, generously; the whole frame
// where that is not known without drawing it.
QRect opPixels(const GridDrawOp& op, const GridPainterFonts& fonts, const QTransform& device,
               const QRect& frame) {
    const double grow = op.strokeWidth / 2 + 2;
    switch (op.shape) {
        case GridDrawOp::Shape::beginLayer:
        case GridDrawOp::Shape::endLayer:
            return {};
        case GridDrawOp::Shape::rect:
        case GridDrawOp::Shape::roundRect:
        case GridDrawOp::Shape::circle:
            return device.mapRect(qrect(op.rect).adjusted(-grow, -grow, grow, grow))
                .toAlignedRect();
        case GridDrawOp::Shape::image:
            if (op.rotation != 0) return frame;
            return device.mapRect(qrect(op.rect).adjusted(-1, -1, 1, 1)).toAlignedRect();
        case GridDrawOp::Shape::line:
        case GridDrawOp::Shape::polygon: {
            if (op.points.empty()) return {};
            QPolygonF polygon;
            for (const GridPoint& p : op.points) polygon << QPointF(p.x, p.y);
            return device.mapRect(polygon.boundingRect().adjusted(-grow, -grow, grow, grow))
                .toAlignedRect();
        }
        case GridDrawOp::Shape::text: {
            if (op.text.empty()) return {};
            // A font size around the text's advance: more than any glyph
            // of the grid's fonts reaches past its advance and line.
            const double size = op.fontSize;
            const double advance = fonts.advance(op.text, op.font, op.fontSize);
            return device
                .mapRect(QRectF(op.origin.x - size, op.origin.y - 2 * size, advance + 2 * size,
                                3 * size))
                .toAlignedRect();
        }
    }
    return frame;
}

}  // namespace

GridPaintCache::GridPaintCache(std::size_t pictureBytes, std::size_t markBytes)
    : prepared_(std::make_shared<GridPreparedPictures>(pictureBytes)) {
    pictures_.budget = pictureBytes;
    marks_.budget = markBytes;
}

void GridPaintCache::adoptPrepared() {
    std::list<std::pair<std::string, Sprite>> drawn;
    {
        std::lock_guard guard(prepared_->lock_);
        drawn.swap(prepared_->drawn_);
        prepared_->bytes_ = 0;
    }
    for (auto& [key, sprite] : drawn)
        if (!pictures_.map.contains(key)) insert(true, std::move(key), std::move(sprite));
}

void GridPreparedPictures::setRestingCell(double side, double scale, double ratio) {
    std::lock_guard guard(lock_);
    side_ = side;
    scale_ = scale;
    ratio_ = ratio;
}

void GridPreparedPictures::prepare(const GridTextureRef& picture) {
    double side = 0, scale = 1, ratio = 1;
    {
        std::lock_guard guard(lock_);
        side = side_, scale = scale_, ratio = ratio_;
    }
    if (side <= 0 || !picture) return;
    const GridDrawOp op = gridRestingPictureOp(picture, side);
    const QTransform device = QTransform::fromScale(ratio, ratio);
    const Placement at(device, anchorOf(op));
    std::string key = pictureKey(op, at, scale);
    const GridPainterFonts fonts;  // pictures draw no text
    GridPaintCache::Sprite sprite = drawSprite(op, fonts, scale, device, at,
                                               qrect(op.rect).adjusted(-1, -1, 1, 1), {96, 96});
    const auto size = static_cast<std::size_t>(sprite.image.sizeInBytes());
    std::lock_guard guard(lock_);
    drawn_.emplace_back(std::move(key), std::move(sprite));
    bytes_ += size;
    while (bytes_ > budget_ && drawn_.size() > 1) {
        bytes_ -= static_cast<std::size_t>(drawn_.front().second.image.sizeInBytes());
        drawn_.pop_front();
    }
}

const GridPaintCache::Sprite* GridPaintCache::find(bool picture, const std::string& key) {
    Pool& pool = picture ? pictures_ : marks_;
    const auto it = pool.map.find(key);
    if (it == pool.map.end()) return nullptr;
    pool.order.splice(pool.order.begin(), pool.order, it->second);
    return &it->second->second;
}

const GridPaintCache::Sprite& GridPaintCache::insert(bool picture, std::string key,
                                                     Sprite sprite) {
    Pool& pool = picture ? pictures_ : marks_;
    const auto size = static_cast<std::size_t>(sprite.image.sizeInBytes());
    pool.order.emplace_front(key, std::move(sprite));
    pool.map[std::move(key)] = pool.order.begin();
    pool.bytes += size;
    while (pool.bytes > pool.budget && pool.order.size() > 1) {
        const auto& last = pool.order.back();
        pool.bytes -= static_cast<std::size_t>(last.second.image.sizeInBytes());
        pool.map.erase(last.first);
        pool.order.pop_back();
    }
    return pool.order.front().second;
}

bool GridPaintCache::firstSight(const std::string& key) {
    if (seen_.erase(key) > 0) return false;
    constexpr std::size_t keptKeys = 4096;
    if (seen_.size() >= keptKeys) seen_.clear();
    seen_.insert(key);
    return true;
}

void GridPaintCache::clear() {
    for (Pool* pool : {&pictures_, &marks_}) {
        pool->order.clear();
        pool->map.clear();
        pool->bytes = 0;
    }
}

void paintGridDrawList(QPainter& painter, const GridDrawList& list, const GridPainterFonts& fonts,
                       GridPaintCache* cache) {
    const QPaintDevice* target = painter.device();
    const QPointF dpi = target ? QPointF(target->logicalDpiX(), target->logicalDpiY())
                               : QPointF(96, 96);
    // Sprites stand in only where the world transform scales and moves, and
    // the device (a window's pixels for a widget) scales the painter's origin
    // by a whole ratio and moves it by whole pixels. `device` maps points to
    // device pixels from the painter's origin.
    const QTransform toDevice =
        painter.worldTransform().inverted() * painter.deviceTransform();
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const double ratio = whole(toDevice.m11()) ? std::round(toDevice.m11()) : toDevice.m11();
    const QTransform device = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    if (cache && (painter.viewTransformEnabled() || device.type() > QTransform::TxScale ||
                  toDevice.type() > QTransform::TxScale || ratio < 1 || !whole(ratio) ||
                  std::abs(toDevice.m22() - ratio) > 1e-6 || !whole(toDevice.dx()) ||
                  !whole(toDevice.dy())))
        cache = nullptr;
    // Every sprite is found or drawn first, so that the background is cleared
    // only where no opaque sprite will cover it. Where the painter writes an
    // image's pixels plainly, the background, the lines filled as whole pixels
    // and the sprites' plain parts (a tile's rows alike, else its core) are
    // written straight into them first, each that nothing drawn before it
    // overlaps (so that writing it first changes nothing), leaving out what
    // opaque pictures cover. A mark not kept is drawn straight the first time.
    std::vector<std::optional<std::pair<GridPaintCache::Sprite, QPoint>>> sprites;
    std::vector<Written> written;
    QRegion covered;
    const QRectF frameOnDevice = device.mapRect(QRectF(0, 0, list.width, list.height));
    const QRect framePixels = frameOnDevice.toAlignedRect();
    const bool onPixels = QRectF(framePixels) == frameOnDevice;
    SpanTarget direct;
    if (cache && onPixels && qAlpha(list.clear) == 255) direct = spanTarget(painter);
    std::vector<GridSpan> spans;
    std::vector<QRect> drawnBefore;  // what the ops painted in order may touch
    const auto overlapsEarlier = [&](const QRect& r) {
        return std::ranges::any_of(drawnBefore, [&](const QRect& d) { return d.intersects(r); });
    };
    if (cache) {
        cache->adoptPrepared();
        cache->prepared()->setRestingCell(list.restingCell, list.scale, ratio);
        sprites.resize(list.ops.size());
        written.resize(list.ops.size());
        std::vector<double> opacities{painter.opacity()};
        for (std::size_t i = 0; i < list.ops.size(); ++i) {
            const GridDrawOp& op = list.ops[i];
            if (op.shape == GridDrawOp::Shape::beginLayer)
                opacities.push_back(opacities.back() * op.opacity);
            else if (op.shape == GridDrawOp::Shape::endLayer && opacities.size() > 1)
                opacities.pop_back();
            const bool picture = op.shape == GridDrawOp::Shape::image && cachablePicture(op);
            const bool outermost = opacities.size() == 1;  // in no layer
            if (opacities.back() < 1 || !(picture || isMark(op))) {
                if (!direct.image) continue;
                const std::optional<QRect> line = alignedLinePixels(op, device);
                if (line && outermost && !overlapsEarlier(*line)) {
                    spans.push_back({line->translated(direct.offset), qPremultiply(op.color)});
                    written[i] = Written::whole;
                } else {
                    drawnBefore.push_back(line ? *line : opPixels(op, fonts, device, framePixels));
                }
                continue;
            }
            const QPointF anchor = anchorOf(op);
            const Placement at(device, anchor);
            std::string key = picture ? pictureKey(op, at, list.scale) : markKey(op, at, anchor);
            const GridPaintCache::Sprite* sprite = cache->find(picture, key);
            if (!sprite && !picture && cache->firstSight(key)) {
                if (direct.image) drawnBefore.push_back(opPixels(op, fonts, device, framePixels));
                continue;
            }
            if (!sprite) {
                cache->noteDrawnHere();
                sprite = &cache->insert(picture, std::move(key),
                                        drawSprite(op, fonts, list.scale, device, at,
                                                   picture ? qrect(op.rect).adjusted(-1, -1, 1, 1)
                                                           : markBounds(op, fonts),
                                                   dpi));
            }
            // A copy: drawing later sprites may drop this one from the cache.
            const QPoint to(at.ix + sprite->dx, at.iy + sprite->dy);
            sprites[i].emplace(*sprite, to);
            const GridPaintCache::Sprite& kept = sprites[i]->first;
            if (direct.image) {
                const QRect core = kept.core.translated(to);
                const QRect rows(to.x(), to.y() + kept.uniformTop, kept.image.width(),
                                 kept.uniformBottom - kept.uniformTop);
                if (outermost && 2 * rows.height() >= kept.image.height() &&
                    !overlapsEarlier(rows)) {
                    spans.push_back(
                        {rows.translated(direct.offset), 0,
                         reinterpret_cast<const QRgb*>(kept.image.constScanLine(kept.uniformTop))});
                    written[i] = Written::uniformRows;
                } else if (!core.isEmpty() && outermost && !overlapsEarlier(core)) {
                    spans.push_back({core.translated(direct.offset), kept.coreColor});
                    written[i] = Written::core;
                }
                // An opaque picture covers its rectangle whatever lies beneath.
                if (outermost && kept.image.format() == QImage::Format_RGB32)
                    spans.push_back(
                        {QRect(to, kept.image.size()).translated(direct.offset), 0, nullptr, true});
                drawnBefore.push_back(QRect(to, kept.image.size()));
            } else if (outermost) {
                covered += opaqueCover(kept, to);
            }
        }
    }
    if (direct.image)
        fillGridSpans(*direct.image, framePixels.translated(direct.offset), list.clear, spans,
                      direct.clip);
    else
        clearBackground(painter, list, ratio, framePixels, onPixels, covered);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Pictures turn it on for their own draws; sprites are copied without it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    int layers = 0;
    for (std::size_t i = 0; i < list.ops.size(); ++i) {
        const GridDrawOp& op = list.ops[i];
        if (op.shape == GridDrawOp::Shape::beginLayer) {
            painter.save();
            painter.setOpacity(painter.opacity() * op.opacity);
            ++layers;
            continue;
        }
        if (op.shape == GridDrawOp::Shape::endLayer) {
            if (layers > 0) {
                painter.restore();
                --layers;
            }
            continue;
        }
        if (cache && written[i] == Written::whole) continue;
        if (cache && fillAlignedLine(painter, op, device, ratio)) continue;
        if (cache && sprites[i]) {
            blit(painter, sprites[i]->first, sprites[i]->second, ratio, written[i]);
            continue;
        }
        paintOp(painter, op, fonts, list.scale);
    }
    while (layers-- > 0) painter.restore();
}

}  // namespace quillmarsh
