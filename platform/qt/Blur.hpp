// Blurred drawing for shadows of small shapes: what a drawing function paints
// is rendered off screen over the given bounds, blurred with a Gaussian and
// drawn where it would have been. Main thread (any thread that owns the
// painter); sigma in the painter's units.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <functional>

namespace platform::qt {

// A premultiplied ARGB32 image blurred in place by a Gaussian of standard
// deviation `sigma` pixels (every channel, edges fading to transparent).
void gaussianBlur(QImage& image, qreal sigma);

// What `draw` paints inside `bounds` (painter coordinates), through a
// Gaussian blur of standard deviation `sigma`.
void paintBlurred(QPainter& painter, const QRectF& bounds, qreal sigma,
                  const std::function<void(QPainter&)>& draw);

// What `draw` paints inside `bounds` with a shadow under it: the drawing's
// coverage in `shadow` (its alpha scaled by the shadow's), blurred by `sigma`,
// with no offset; then the drawing itself.
void paintWithShadow(QPainter& painter, const QRectF& bounds, const QColor& shadow, qreal sigma,
                     const std::function<void(QPainter&)>& draw);

}  // namespace platform::qt
