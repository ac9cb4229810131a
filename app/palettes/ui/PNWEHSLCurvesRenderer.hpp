// Paints one field of the HSL-curves palette off screen: the mode's colour
// strip, a grid, the before and after histograms, the sampled curve and its
// points. Stateless; main thread (QPainter on a QImage is safe elsewhere, but
// the palette calls it from its view). Sizes in points, `scale` pixels per
// point.
#pragma once

#include <QImage>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <span>

namespace quillmarsh {

class PNWEHSLCurvesRenderer {
public:
    // mode: 0-2 hue on x, 3-5 luminance or saturation; histograms use their
    // first 256 counts; a scale that is not positive counts as 2. The image's
    // device pixel ratio is the scale; none when it cannot be made.
    static std::optional<QImage> curve(int mode, std::span<const std::uint32_t> histogram,
                                       std::span<const std::uint32_t> histogramAfter,
                                       std::span<const double> curveSamples,
                                       std::span<const double> pointsX,
                                       std::span<const double> pointsY, int selectedIndex,
                                       QSizeF size, double scale);

    // The 256 x 64 background strip of a mode.
    static QImage backgroundStrip(int mode);
};

}  // namespace quillmarsh
