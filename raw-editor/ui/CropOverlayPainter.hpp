// The crop tool's overlay over the picture: the veiled bands outside the
// crop, the thirds grid (tenths while turning), the frame and the eight
// accent handles. GUI thread; view points.
#pragma once

#include <QPainter>

#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {

// Nothing for a crop smaller than 2 x 2 points.
void MGRawDrawCropOverlay(QPainter& p, const MGRect& imageRect, const MGRect& crop, bool rotating,
                          bool rotationHeld);

}  // namespace cameraraw
