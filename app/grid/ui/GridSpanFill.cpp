/*
 * Cuts the clipped bounds into bands at the top and bottom of every span, so that the same spans
 * cover all rows of a band. Each band's colours are composed in one line buffer, while its holes
 * are collected apart and left out when the line is copied to the image.
 */
#include "app/grid/ui/GridSpanFill.hpp"

#include <algorithm>
#include <cstring>

namespace quillmarsh {

namespace {

// Each byte of `x` times `a` / 255, rounded as the raster engine rounds.
QRgb byteMul(QRgb x, unsigned a) {
    unsigned t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    unsigned u = ((x >> 8) & 0xff00ffu) * a;
    u = (u + ((u >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return u | t;
}

// `s` over `d`, both premultiplied.
QRgb over(QRgb s, QRgb d) {
    const unsigned alpha = qAlpha(s);
    // Premultiplied channels never exceed their alpha, so the sum cannot carry into the next
    // channel. Alpha 128 with a channel of 64 over an opaque 200 gives 64 + 100 = 164.
    return alpha == 255 ? s : alpha == 0 ? d : s + byteMul(d, 255 - alpha);
}

}  // namespace

bool gridSpanTarget(const QImage& image) {
    return !image.isNull() && (image.format() == QImage::Format_RGB32 ||
                               image.format() == QImage::Format_ARGB32_Premultiplied);
}

void fillGridSpans(QImage& image, const QRect& background, QRgb colour,
                   const std::vector<GridSpan>& spans, const QRegion& clip) {
    // Leaves the image untouched. An opaque background also keeps every composed pixel opaque, as
    // RGB32 expects.
    if (!gridSpanTarget(image) || qAlpha(colour) != 255) return;
    const QRegion area = clip.intersected(background.intersected(image.rect()));
    if (area.isEmpty()) return;
    // QRect's bottom and right are inclusive, hence the + 1 wherever a half-open end is needed.
    const QRect bounds = area.boundingRect();
    // Band edges: every rectangle's top and bottom within the bounds.
    std::vector<int> edges{bounds.top(), bounds.bottom() + 1};
    std::vector<GridSpan> inside;
    inside.reserve(spans.size());
    for (const GridSpan& span : spans) {
        const QRect r = span.rect.intersected(bounds);
        if (r.isEmpty()) continue;
        // A row pointer moves along with a cut left edge: a span from column 10 cut to 14 starts
        // at its fifth pixel. The caller's row must outlive this call.
        inside.push_back({r, span.colour,
                          span.row ? span.row + (r.left() - span.rect.left()) : nullptr,
                          span.hole});
        edges.push_back(r.top());
        edges.push_back(r.bottom() + 1);
    }
    std::ranges::sort(edges);
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    const int x0 = bounds.left();
    std::vector<QRgb> line(static_cast<std::size_t>(bounds.width()));
    uchar* bits = image.bits();  // the painter's own buffer: it has detached the image already
    const qsizetype stride = image.bytesPerLine();
    std::vector<std::pair<int, int>> holes, segments;  // columns [from, to)
    for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
        const int top = edges[b], bottom = edges[b + 1];  // rows [top, bottom)
        std::ranges::fill(line, colour);
        holes.clear();
        for (const GridSpan& span : inside) {
            // Every span's edges are band edges, so a span covers a band wholly or not at all:
            // rows 10 to 19 within 0 to 29 give bands starting at 0, 10 and 20.
            if (span.rect.top() > top || span.rect.bottom() < bottom - 1) continue;
            // Holes win whatever their place in the list: a span listed after one is not written
            // there either.
            if (span.hole) {
                holes.emplace_back(span.rect.left(), span.rect.right() + 1);
                continue;
            }
            QRgb* from = line.data() + (span.rect.left() - x0);
            QRgb* to = from + span.rect.width();
            if (span.row) {
                for (const QRgb* s = span.row; from < to; ++from, ++s) *from = over(*s, *from);
                continue;
            }
            if (qAlpha(span.colour) == 255)
                std::fill(from, to, span.colour);
            else
                for (QRgb* p = from; p < to; ++p) *p = over(span.colour, *p);
        }
        // The sweep below needs the holes ordered by their left column; they may overlap.
        std::ranges::sort(holes);
        for (const QRect& part : area) {
            const int rowsFrom = std::max(top, part.top());
            const int rowsTo = std::min(bottom, part.bottom() + 1);
            if (rowsFrom >= rowsTo) continue;
            // The part's columns outside every hole.
            segments.clear();
            int at = part.left();
            const int end = part.right() + 1;
            // `at` is the first column not yet dealt with. For columns 0 to 99 and holes [10, 30)
            // and [20, 40), the segments are [0, 10) and [40, 100).
            for (const auto& [from, to] : holes) {
                if (from > at) segments.emplace_back(at, std::min(from, end));
                at = std::max(at, to);
                if (at >= end) break;
            }
            if (at < end) segments.emplace_back(at, end);
            for (int y = rowsFrom; y < rowsTo; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride);
                for (const auto& [from, to] : segments)
                    std::memcpy(row + from, line.data() + (from - x0),
                                static_cast<std::size_t>(to - from) * sizeof(QRgb));
            }
        }
    }
}

}  // namespace quillmarsh
