// The geometry a picture gets before it is developed: EXIF orientation (an
// index remap), straighten (Mitchell cubic, scaled to cover the frame) and
// crop (a subset, never resampled); and the GPU develop context, which has no
// device here and says so once. Pure functions that return their input when
// there is nothing to do; any thread.
#pragma once

#include <cstdint>

#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

HalfImageRef MGApplyOrientation(const HalfImageRef& image, std::int32_t orientation);
// Degrees, positive clockwise.
HalfImageRef MGApplyStraighten(const HalfImageRef& image, float degrees);
// Edges normalised 0..1.
HalfImageRef MGApplyCrop(const HalfImageRef& image, float left, float top, float right,
                         float bottom);

// The GPU develop context: no device on this system. The first call writes
// one log line; every call answers false, so callers develop on the CPU.
bool MGDevelopGPUAvailable();
// The GPU develop job, run on the develop GPU queue: whether it rendered.
// The context is tried once per process and declines here, every later job
// at once and silently.
bool MGRunDevelopOnGPU();

}  // namespace cameraraw
