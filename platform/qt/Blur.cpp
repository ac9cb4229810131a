/*
 * Blurs images with a Gaussian, and paints a drawing either blurred or over its own blurred
 * shadow. Both painters render the caller's drawing into a transparent offscreen image at the
 * device's pixel ratio, work on those pixels, then put the image back at the device position
 * computed with it. The blur works on premultiplied pixels, so transparent areas add no colour of
 * their own.
 */
#include "platform/qt/Blur.hpp"

#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::qt {

namespace {

std::vector<float> gaussianKernel(qreal sigma) {
    // Weights beyond three sigmas are negligible. Sigma 2 gives radius 6 and 13 weights; a tiny
    // sigma still gets radius 1.
    const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float w = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    // Scaling the weights to a sum of 1 keeps evenly filled areas at their value despite the
    // cut-off tails.
    for (float& w : kernel) w /= sum;
    return kernel;
}

// One pass along rows (`horizontal`) or columns; outside the image is transparent.
void blurPass(QImage& image, const std::vector<float>& kernel, bool horizontal) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const int w = image.width(), h = image.height();
    const int length = horizontal ? w : h, lines = horizontal ? h : w;
    // Each line is copied before it is overwritten, because later pixels still need the unblurred
    // values of earlier ones.
    std::vector<float> line(static_cast<std::size_t>(length) * 4);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb& {
            const int x = horizontal ? i : l, y = horizontal ? l : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i) {
            const QRgb c = at(i);
            float* out = &line[static_cast<std::size_t>(i) * 4];
            out[0] = float(qAlpha(c)), out[1] = float(qRed(c)), out[2] = float(qGreen(c)),
            out[3] = float(qBlue(c));
        }
        for (int i = 0; i < length; ++i) {
            float sum[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int j = i + k;
                // The skipped weight is not shared out among the others, so pixels near the edge
                // fade.
                if (j < 0 || j >= length) continue;
                const float weight = kernel[static_cast<std::size_t>(k + radius)];
                const float* in = &line[static_cast<std::size_t>(j) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += weight * in[c];
            }
            const auto byte = [](float v) {
                return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
            };
            const int a = byte(sum[0]);
            // Premultiplied colour may not exceed alpha, so each channel is capped at the alpha.
            at(i) = qRgba(std::min(byte(sum[1]), a), std::min(byte(sum[2]), a),
                          std::min(byte(sum[3]), a), a);
        }
    }
}

// The drawing rendered alone over `bounds` with a margin for the blur, and
// where it goes in device coordinates.
QImage offscreen(QPainter& painter, const QRectF& bounds, qreal sigma,
                 const std::function<void(QPainter&)>& draw, QRect& deviceRect, qreal& scale) {
    const QTransform world = painter.worldTransform();
    // Room for the kernel's reach plus one: 7 for sigma 2. Without it the blur would be cut off at
    // the bounds.
    const qreal margin = std::ceil(sigma * 3) + 1;
    deviceRect = world.mapRect(bounds).adjusted(-margin, -margin, margin, margin).toAlignedRect();
    scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image(deviceRect.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter inner(&image);
    inner.setRenderHints(painter.renderHints());
    // The painter applies the last call first: a point goes through the world transform, moves so
    // that the rectangle's corner is the origin, then scales to image pixels.
    inner.scale(scale, scale);
    inner.translate(-deviceRect.topLeft());
    inner.setWorldTransform(world, true);
    draw(inner);
    inner.end();
    return image;
}

void drawAt(QPainter& painter, const QRect& deviceRect, QImage image, qreal scale) {
    image.setDevicePixelRatio(scale);
    painter.save();
    // The rectangle already includes the world transform, which would otherwise apply twice.
    painter.resetTransform();
    painter.drawImage(deviceRect.topLeft(), image);
    painter.restore();
}

}  // namespace

void gaussianBlur(QImage& image, qreal sigma) {
    // Written as a negation so that a NaN sigma returns here too.
    if (image.isNull() || !(sigma > 0)) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto kernel = gaussianKernel(sigma);
    // Rows then columns equal one two-dimensional blur at far less cost: 26 samples a pixel
    // instead of 169 at radius 6.
    blurPass(image, kernel, true);
    blurPass(image, kernel, false);
}

void paintBlurred(QPainter& painter, const QRectF& bounds, qreal sigma,
                  const std::function<void(QPainter&)>& draw) {
    QRect deviceRect;
    qreal scale = 1;
    QImage image = offscreen(painter, bounds, sigma, draw, deviceRect, scale);
    // Sigma is in the painter's device units but the image is in pixels: sigma 2 at ratio 2 blurs
    // by 4.
    gaussianBlur(image, sigma * scale);
    drawAt(painter, deviceRect, std::move(image), scale);
}

void paintWithShadow(QPainter& painter, const QRectF& bounds, const QColor& shadow, qreal sigma,
                     const std::function<void(QPainter&)>& draw) {
    QRect deviceRect;
    qreal scale = 1;
    QImage image = offscreen(painter, bounds, sigma, draw, deviceRect, scale);
    // The drawing's coverage in the shadow's colour.
    const double alpha = shadow.alphaF();
    // Only the alpha of the drawing survives. An opaque pixel under a shadow of alpha 128 gets a =
    // 128, and a shadow red of 100 is premultiplied to 50.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = static_cast<int>(std::lround(qAlpha(row[x]) * alpha));
            row[x] =
                qRgba(shadow.red() * a / 255, shadow.green() * a / 255, shadow.blue() * a / 255, a);
        }
    }
    gaussianBlur(image, sigma * scale);
    drawAt(painter, deviceRect, std::move(image), scale);
    // The drawing runs a second time, now sharp and on top of the shadow, so the callback must
    // give the same result on each call.
    draw(painter);
}

}  // namespace platform::qt
