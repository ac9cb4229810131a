// Points, sizes and rectangles of the viewers; the unit and the origin are
// those of the caller (view points, or pixels of a level).
#pragma once

#include "platform/Geometry.hpp"

namespace quillmarsh {

using ViewPoint = platform::Point;
using ViewSize = platform::Size;
using ViewRect = platform::Rect;

}  // namespace quillmarsh
