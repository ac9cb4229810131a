#include "app/grid/GridCellSize.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/UserDefaults.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

double clampedThumbnailSize(std::optional<double> stored) {
    if (!stored || !std::isfinite(*stored)) return defaultThumbnailSize;
    return std::clamp(*stored, minThumbnailSize, maxThumbnailSize);
}

double gridCellSize(const platform::UserDefaults& defaults) {
    const auto stored = defaults.object(std::string(thumbnailSizeKey));
    return clampedThumbnailSize(stored ? stored->real() : std::nullopt);
}

int thumbnailPixelSize(double points, double scale) {
    const double pixels = std::ceil(points * (std::isfinite(scale) && scale > 0 ? scale : 1.0));
    return std::isfinite(pixels) && pixels >= 1 ? static_cast<int>(std::min(pixels, 65536.0)) : 1;
}

}  // namespace quillmarsh
