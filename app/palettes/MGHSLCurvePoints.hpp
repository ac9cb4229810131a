// The six HSL curves as one flat list of floats: for each curve in the order
// hueVsHue, hueVsSat, hueVsLum, lumVsSat, satVsSat, satVsLum its point count,
// then its x, y pairs (each in 0...1, y 0.5 neutral). Pure; any thread.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace quillmarsh {

struct MGHSLCurvePoint {
    double x = 0;
    double y = 0;
    bool operator==(const MGHSLCurvePoint&) const = default;
};

using MGHSLCurves = std::array<std::vector<MGHSLCurvePoint>, 6>;

std::vector<float> encodeHSLCurveValues(const MGHSLCurves& curves);

// Never reads past the list: a count beyond the pairs left takes the pairs
// present, a negative count none; a count that is not finite or beyond the
// integer range ends the decoding there. Coordinates are clamped to 0...1,
// NaN becoming 0.
MGHSLCurves decodeHSLCurveValues(std::span<const float> values);

}  // namespace quillmarsh
