// Making and reducing the develop's F16 pictures: the import of the RAW
// bridge's float picture, the reduction to a long edge (an area average for
// reductions beyond 2x, so small levels, masks and measurements do not
// alias) and the highlight mask. Pure functions over shared pictures; any
// thread, parallel over row bands.
#pragma once

#include "camera-raw/HalfImage.hpp"
#include "raw-bridge/RawBridge.h"

namespace cameraraw {

// RGB floats to RGBA half (alpha 1) in 64-row bands; none for no picture.
HalfImageRef MGImageFromRawRgb(const RawRgbImage* image);
// `count` pixels of the bridge's RGB floats to RGBA half, alpha 1.
void MGRawRgbToHalf(const float* in, std::size_t count, std::uint16_t* out);

// Linear-light float RGBA pixels as they are, values above 1 kept (up to the
// largest half), below 0 taken as 0, alpha 1; none for no picture.
HalfImageRef halfImageFromLinearRGBA(const float* rgba, int width, int height);

// The picture with its long edge at most maxLongEdge (the same picture when
// it already fits).
HalfImageRef MGDownscaledRaster(const HalfImageRef& image, int maxLongEdge);

// The guided-filter base of the source's linear luminance on at most 256
// pixels (R = G = B), or none.
HalfImageRef MGBuildHighlightMask(const HalfImageRef& source);

}  // namespace cameraraw
