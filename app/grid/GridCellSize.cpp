#include "app/grid/GridCellSize.hpp"

#include <algorithm>
#include <cmath>

#include "app/cache/CacheDefaults.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

double gridCellSize(const platform::UserDefaults& defaults) {
    return gridThumbnailPoints(defaults);
}

int thumbnailPixelSize(double points, double scale) {
    const double pixels = std::ceil(points * (std::isfinite(scale) && scale > 0 ? scale : 1.0));
    return std::isfinite(pixels) && pixels >= 1 ? static_cast<int>(std::min(pixels, 65536.0)) : 1;
}

}  // namespace quillmarsh
