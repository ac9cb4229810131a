// Rectangles whose rows are all alike written straight into an image's
// pixels, band of rows by band of rows: each band's row is composed once in a
// line buffer (the background, then each rectangle over it in order,
// translucent pixels blended) and copied onto every row of the band. A frame's background, its
// tiles' insides and its hairlines cost one pass over the pixels, without a
// call per rectangle and row. Blending rounds as the raster engine's
// source-over does, so the pixels are those of filling the background and
// the rectangles with QPainter in the same order.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <vector>

namespace quillmarsh {

// A rectangle of one premultiplied colour, or of one row of premultiplied
// pixels (`rect`'s width of them) repeated down it; or a hole, left as it is
// because an opaque drawing covers it later.
struct GridSpan {
    QRect rect;  // image pixels
    QRgb colour = 0;
    const QRgb* row = nullptr;
    bool hole = false;
};

// Whether `image` is one `fillGridSpans` writes.
bool gridSpanTarget(const QImage& image);

// Fills `background` with the opaque `colour`, then `spans` in order within
// it, onto `image`: only the pixels in `clip` (image pixels) are written.
void fillGridSpans(QImage& image, const QRect& background, QRgb colour,
                   const std::vector<GridSpan>& spans, const QRegion& clip);

}  // namespace quillmarsh
