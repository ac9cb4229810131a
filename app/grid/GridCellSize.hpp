// The grid's cell size: the "thumbnailSize" default in points, kept inside its
// range, and the pixel size a thumbnail is decoded at. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace platform {
class UserDefaults;
}

namespace quillmarsh {

inline constexpr std::string_view thumbnailSizeKey = "thumbnailSize";
inline constexpr double defaultThumbnailSize = 280;  // points
inline constexpr double minThumbnailSize = 50;
inline constexpr double maxThumbnailSize = 1024;

// `stored` inside [minThumbnailSize, maxThumbnailSize]; the default when it is
// absent or not a number.
double clampedThumbnailSize(std::optional<double> stored);
// The cell size the defaults hold under thumbnailSizeKey.
double gridCellSize(const platform::UserDefaults& defaults);
// The pixels of a square of `points` at `scale` pixels per point, at least 1.
int thumbnailPixelSize(double points, double scale);

}  // namespace quillmarsh
