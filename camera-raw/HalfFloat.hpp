// Half floats, the pixel layouts the develop's consumers want, and the
// blue-noise dither of every conversion to 8 bits. Pure functions; the dither
// matrix is built once per process on first use. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cameraraw {

// Exact IEEE half to single precision.
float MGHalfToFloat(std::uint16_t h);
// Values at or below 0 and NaN give 0, values above 65504 give 65504; rounds
// half up.
std::uint16_t MGFloatToHalfNonNegative(float x);
// MGFloatToHalfNonNegative of `count` RGB floats into RGBA halves (alpha
// 1), on whole vectors.
void MGRgbToHalfRgba(const float* in, std::size_t count, std::uint16_t* out);
// MGHalfToFloat of every half, for bulk conversions (built once).
const float* halfToFloatTable();
// Round to nearest even, sign, infinities and NaN kept: the conversion of the
// develop's own output.
std::uint16_t floatToHalf(float x);

// Half RGBA (top row first) to float RGBA in OpenFX order (bottom row first).
void MGHalfPixelsToFloat(const std::uint16_t* half, int width, int height, float* out);
// Float RGBA (bottom row first) to half RGBA (top row first) by floatToHalf,
// alpha 1.
void MGFloatPixelsToHalf(const float* in, int width, int height, std::uint16_t* half);
// Half RGBA to RGBA bytes; dithered by position when width >= 1, else nearest.
void MGHalfPixelsToRGBA8(const std::uint16_t* half, std::size_t count, std::uint8_t* out,
                         int width);
// Half RGBA to 16-bit RGBA: each value clamped to 0..1 (NaN to 0) and
// rounded to the nearest of 65535 steps, alpha 65535; in parallel bands.
// `out` may be `half` itself.
void MGHalfPixelsToRGBA16(const std::uint16_t* half, std::size_t count, std::uint16_t* out);
// Float RGBA (bottom row first) to RGBA bytes (top row first), dithered.
void MGFloatPixelsToRGBA8Flipped(const float* in, int width, int height, std::uint8_t* out);

// The 64 x 64 void-and-cluster thresholds, (rank + 0.5) / 4096, row-major.
const std::array<float, 4096>& MGBlueNoiseThresholds();
float MGDitherOffset(int x, int y, int channel);

}  // namespace cameraraw
