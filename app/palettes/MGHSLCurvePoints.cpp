#include "app/palettes/MGHSLCurvePoints.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillmarsh {

namespace {

double unitCoordinate(float value) {
    if (std::isnan(value)) return 0;
    return std::min(std::max(static_cast<double>(value), 0.0), 1.0);
}

}  // namespace

std::vector<float> encodeHSLCurveValues(const MGHSLCurves& curves) {
    std::vector<float> values;
    for (const auto& curve : curves) {
        values.push_back(static_cast<float>(curve.size()));
        for (const auto& point : curve) {
            values.push_back(static_cast<float>(point.x));
            values.push_back(static_cast<float>(point.y));
        }
    }
    return values;
}

MGHSLCurves decodeHSLCurveValues(std::span<const float> values) {
    MGHSLCurves curves;
    std::size_t j = 0;
    for (std::size_t k = 0; j < values.size() && k < curves.size(); ++k) {
        const double count = std::round(static_cast<double>(values[j]));
        // Checked before any integer conversion: a count that is not finite
        // or beyond int64 would make the conversion undefined.
        if (!std::isfinite(count) || std::fabs(count) > 9.0e18) break;
        const std::size_t available = (values.size() - j - 1) / 2;
        const auto wanted = static_cast<std::int64_t>(count);
        const std::size_t m =
            wanted <= 0 ? 0 : std::min(available, static_cast<std::size_t>(wanted));
        auto& curve = curves[k];
        curve.reserve(m);
        for (std::size_t l = 0; l < m; ++l)
            curve.push_back(
                {unitCoordinate(values[j + 1 + 2 * l]), unitCoordinate(values[j + 2 + 2 * l])});
        j += 1 + 2 * m;
    }
    return curves;
}

}  // namespace quillmarsh
