#include "app/spacemap/ui/SpaceMapCanvas.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/Processors.hpp"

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

// Whether the edges of `fill` inside `clip` fall on device pixels, where a
// rectangular clip cuts as the rectangle's own edges would.
bool cutsOnPixels(const QTransform& m, const SpaceMapRect& fill, const SpaceMapRect& clip) {
    const auto onPixel = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
    const auto x = [&](float v) { return onPixel(m.m11() * v + m.dx()); };
    const auto y = [&](float v) { return onPixel(m.m22() * v + m.dy()); };
    return m.type() <= QTransform::TxScale && (fill.left <= clip.left || x(fill.left)) &&
           (fill.right >= clip.right || x(fill.right)) && (fill.top <= clip.top || y(fill.top)) &&
           (fill.bottom >= clip.bottom || y(fill.bottom));
}

// Device rows the painter's device covers, in points.
std::pair<double, double> deviceRowsInPoints(const QPainter& painter) {
    const QTransform& m = painter.transform();
    const double height = painter.device() ? painter.device()->height() : 0;
    return {-m.dy() / m.m22(), (height - m.dy()) / m.m22()};
}

// Whether, over the device's rows, `r` with corners of `radius` is its
// straight middle, a plain rectangle with its sides on device pixels.
bool straightOnDevice(const QPainter& painter, const SpaceMapRect& r, double radius) {
    const auto [top, bottom] = deviceRowsInPoints(painter);
    return top >= r.top + radius && bottom <= r.bottom - radius &&
           cutsOnPixels(painter.transform(), {r.left, r.top, r.right, r.bottom},
                        {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1});
}

// The texts of one scene image, each shaped by the first band that draws
// it: glyphs and positions only, which the other bands draw with their own
// thread's copy of the font (a font engine serves one thread).
class ShapedTexts {
public:
    explicit ShapedTexts(std::size_t ops) : texts_(ops) {}

    // The text's glyphs; null while another band shapes it or when it needs
    // more than its own font (a fallback for missing characters).
    const QGlyphRun* glyphs(std::size_t op, const SpaceMapDraw::Text& text,
                            const SpaceMapQtMetrics& metrics) {
        Text& t = texts_[op];
        int state = t.state.load(std::memory_order_acquire);
        if (state == kNone && t.state.compare_exchange_strong(state, kShaping)) {
            QTextLayout layout(QString::fromStdString(text.text), metrics.font(text.font));
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e9);
            layout.endLayout();
            const auto runs = layout.glyphRuns();
            state = kUnshaped;
            if (runs.size() == 1 &&
                runs.front().rawFont().familyName() == metrics.font(text.font).family()) {
                t.run.emplace();
                t.run->setGlyphIndexes(runs.front().glyphIndexes());
                QList<QPointF> positions = runs.front().positions();
                for (auto& p : positions) p.ry() -= line.ascent();  // from the baseline
                t.run->setPositions(positions);
                state = kShaped;
            }
            t.state.store(state, std::memory_order_release);
        }
        return state == kShaped ? &*t.run : nullptr;
    }

private:
    static constexpr int kNone = 0, kShaping = 1, kShaped = 2, kUnshaped = 3;
    struct Text {
        std::atomic<int> state{kNone};
        std::optional<QGlyphRun> run;  // without its font
    };
    std::vector<Text> texts_;
};

void replay(QPainter& painter, const SpaceMapDrawList& list, const SpaceMapQtMetrics& metrics,
            std::optional<SpaceMapRect> visible, const SpaceMapThumbnails& thumbnails,
            ShapedTexts* shaped) {
    // This thread's fonts for drawing shared glyphs.
    std::array<std::optional<QRawFont>, 4> rawFonts;
    const auto rawFont = [&](SpaceMapFont font) -> const QRawFont& {
        auto& raw = rawFonts[static_cast<std::size_t>(font)];
        if (!raw) raw = QRawFont::fromFont(metrics.font(font));
        return *raw;
    };
    // A rounded clip is set only when something other than a rectangle is
    // drawn inside it: a rectangle under it is filled as the rounded shape
    // cut to the rectangle, which costs no clip mask of the device's height.
    std::optional<SpaceMapDraw::ClipRoundRect> roundClip;
    int skipDepth = 0;  // > 0: inside a clip that misses `visible`
    const auto realiseClip = [&] {
        if (!roundClip) return;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setClipPath(rounded(roundClip->rect, roundClip->radius), Qt::IntersectClip);
        roundClip.reset();
    };
    for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& op = list[index];
        if (skipDepth > 0) {
            if (std::holds_alternative<SpaceMapDraw::ClipRoundRect>(op)) ++skipDepth;
            if (std::holds_alternative<SpaceMapDraw::Restore>(op)) --skipDepth;
            continue;
        }
        if (const auto* clip = std::get_if<SpaceMapDraw::ClipRoundRect>(&op);
            clip && visible && (clip->rect.bottom < visible->top || clip->rect.top > visible->bottom)) {
            skipDepth = 1;  // nothing inside can show
            continue;
        }
        if (visible && outside(op, *visible)) continue;
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, SpaceMapDraw::FillRect>) {
                    if (roundClip && !cutsOnPixels(painter.transform(), o.rect, roundClip->rect))
                        realiseClip();
                    if (roundClip) {
                        painter.save();
                        painter.setClipRect(qrect(o.rect), Qt::IntersectClip);
                        painter.setRenderHint(QPainter::Antialiasing, true);
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(qcolor(o.color));
                        painter.drawRoundedRect(qrect(roundClip->rect), roundClip->radius,
                                                roundClip->radius);
                        painter.restore();
                    } else {
                        painter.fillRect(qrect(o.rect), qcolor(o.color));
                    }
                    return;
                }
                if constexpr (std::is_same_v<T, SpaceMapDraw::ClipRoundRect>) {
                    realiseClip();  // nested clips stack up
                    painter.save();
                    roundClip = o;
                    return;
                }
                if constexpr (std::is_same_v<T, SpaceMapDraw::Restore>) {
                    roundClip.reset();
                    painter.restore();
                    return;
                }
                realiseClip();
                if constexpr (std::is_same_v<T, SpaceMapDraw::FillRoundRect>) {
                    if (straightOnDevice(painter, o.rect, o.radius)) {
                        painter.fillRect(qrect(o.rect), qcolor(o.color));
                        return;
                    }
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(qcolor(o.color));
                    painter.drawRoundedRect(qrect(o.rect), o.radius, o.radius);
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::GradientRoundRect>) {
                    QLinearGradient gradient(o.rect.left, o.rect.top, o.rect.right, o.rect.bottom);
                    gradient.setColorAt(0, qcolor(o.from));
                    gradient.setColorAt(1, qcolor(o.to));
                    if (straightOnDevice(painter, o.rect, o.radius)) {
                        painter.fillRect(qrect(o.rect), gradient);
                        return;
                    }
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(gradient);
                    painter.drawRoundedRect(qrect(o.rect), o.radius, o.radius);
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::StrokeRoundRect>) {
                    // Over the straight middle the outline is its two sides.
                    const float h = o.width / 2;
                    const SpaceMapRect left{o.rect.left - h, o.rect.top, o.rect.left + h,
                                            o.rect.bottom},
                        right{o.rect.right - h, o.rect.top, o.rect.right + h, o.rect.bottom};
                    if (straightOnDevice(painter, left, o.radius + o.width) &&
                        straightOnDevice(painter, right, o.radius + o.width)) {
                        painter.fillRect(qrect(left), qcolor(o.color));
                        painter.fillRect(qrect(right), qcolor(o.color));
                        return;
                    }
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setPen(QPen(qcolor(o.color), o.width));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(qrect(o.rect), o.radius, o.radius);
                } else if constexpr (std::is_same_v<T, SpaceMapDraw::Text>) {
                    painter.setPen(qcolor(o.color));
                    if (const QGlyphRun* glyphs = shaped ? shaped->glyphs(index, o, metrics) : nullptr) {
                        QGlyphRun run = *glyphs;
                        run.setRawFont(rawFont(o.font));
                        painter.drawGlyphRun(QPointF(o.x, o.baseline), run);
                        return;
                    }
                    painter.setFont(metrics.font(o.font));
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

}  // namespace

void replaySpaceMapDrawList(QPainter& painter, const SpaceMapDrawList& list,
                            const SpaceMapQtMetrics& metrics, std::optional<SpaceMapRect> visible,
                            const SpaceMapThumbnails& thumbnails) {
    replay(painter, list, metrics, visible, thumbnails, nullptr);
}

int spaceMapImageThreads(int height) {
    const int cores = static_cast<int>(platform::usableProcessors());
    const int bands = (height + kSpaceMapBandRows - 1) / kSpaceMapBandRows;
    return std::clamp(std::min(8, cores - 2), 1, std::max(1, bands));
}

namespace {

// One scene image's bands, taken in turn by the calling thread and helpers
// from the global queue. The helpers' threads outlive the image, so each keeps
// its fonts and glyph caches from one scene to the next. A helper that starts
// after the caller closed the job leaves at once.
struct BandJob {
    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;
    int active = 0;
    std::atomic<int> next{0};
    std::function<void(int band)> paint;
    int bands = 0;

    void take() {
        for (int band = next++; band < bands; band = next++) paint(band);
    }
    void help() {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            ++active;
        }
        take();
        std::lock_guard lock(mutex);
        if (--active == 0) idle.notify_all();
    }
    void finish() {
        take();
        std::unique_lock lock(mutex);
        closed = true;
        idle.wait(lock, [&] { return active == 0; });
    }
};

}  // namespace

QImage renderSpaceMapImage(const SpaceMapDrawList& list, QSize size, double scale,
                           const SpaceMapQtMetrics& metrics, const SpaceMapThumbnails& thumbnails) {
    const int width = std::max(1, static_cast<int>(std::ceil(size.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil(size.height() * scale)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const auto s = static_cast<float>(scale);
    ShapedTexts shaped(list.size());
    auto job = std::make_shared<BandJob>();
    job->bands = (height + kSpaceMapBandRows - 1) / kSpaceMapBandRows;
    job->paint = [&](int band) {
        const int top = band * kSpaceMapBandRows;
        const int bottom = std::min(height, top + kSpaceMapBandRows);
        // Each band is an image of its own over the scene's rows: one painter per image.
        QImage rows(image.bits() + static_cast<qsizetype>(top) * image.bytesPerLine(), width,
                    bottom - top, image.bytesPerLine(), image.format());
        rows.fill(Qt::transparent);
        QPainter painter(&rows);
        painter.translate(0, -top);
        painter.scale(scale, scale);
        replay(painter, list, metrics,
               SpaceMapRect{0, static_cast<float>(top) / s - 2, static_cast<float>(width) / s,
                            static_cast<float>(bottom) / s + 2},
               thumbnails, &shaped);
    };
    const auto queue = platform::DispatchQueue::global(platform::QoS::userInteractive);
    for (int t = 1; t < spaceMapImageThreads(height); ++t) queue.async([job] { job->help(); });
    job->finish();
    image.setDevicePixelRatio(scale);
    return image;
}

void composeSpaceMapTransition(QPainter& painter, QSizeF size, const QImage* previous,
                               const QImage& current, const SpaceMapScene::Transition& transition,
                               const SpaceMapTransitionOverlays& overlays) {
    const QRectF bounds(QPointF(0, 0), size);
    const auto t = static_cast<float>(transition.eased);
    painter.fillRect(bounds, qcolor(kSpaceMapBackground));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto layer = [&](const QImage& image, const SpaceMapDrawList* overlay,
                           const SpaceMapZoom& zoom, float alpha) {
        painter.save();
        painter.setClipRect(bounds);
        painter.setOpacity(std::floor(alpha * 255) / 255);
        painter.setTransform(QTransform(zoom.sx, 0, 0, zoom.sy, zoom.tx, zoom.ty), true);
        painter.drawImage(bounds, image);
        if (overlay && overlays.metrics)
            replaySpaceMapDrawList(painter, *overlay, *overlays.metrics);
        painter.restore();
    };
    if (previous && !previous->isNull() && t < 0.999f)
        layer(*previous, overlays.previous, transition.zoomOld.at(t), std::max(1 - t, 0.0f));
    layer(current, overlays.current, transition.zoomNew.at(1 - t), std::min(t, 1.0f));
}

}  // namespace quillmarsh
