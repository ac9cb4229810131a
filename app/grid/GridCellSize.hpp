// The grid's cell size: the "thumbnailSize" default in points, as the cache
// reads it to choose the grid's level, and the pixel size a thumbnail is
// decoded at. Pure; any thread.
#pragma once

namespace platform {
class UserDefaults;
}

namespace quillmarsh {

// gridThumbnailPoints: the cell size the defaults hold under "thumbnailSize".
double gridCellSize(const platform::UserDefaults& defaults);
// The pixels of a square of `points` at `scale` pixels per point, at least 1.
int thumbnailPixelSize(double points, double scale);

}  // namespace quillmarsh
