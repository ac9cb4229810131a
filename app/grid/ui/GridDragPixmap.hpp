// The picture a drag out of the grid carries, painted from the drag image's
// layout with pictures from the source file, the image cache or the file's
// icon. Main thread.
#pragma once

#include <QPixmap>
#include <cstdint>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

// A null pixmap when none of the files gives a picture.
QPixmap gridDragPixmap(const std::vector<platform::URL>& urls, const std::vector<bool>& folders,
                       std::int64_t totalCount, double cellSide, double devicePixelRatio);

}  // namespace quillmarsh
