// The develop controls edited as shapes and handed to the kernel as tables:
// the tone curve (1024 x 1), the six HSL curves (1024 x 6) and the colour
// wheels with their flat form of 19 numbers. Pure functions; the textures are
// immutable once made. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

// Cubic Hermite through the points with finite-difference tangents, not
// clamped; x itself when an array is missing or there are fewer than 2.
float MGEvalToneCurve(const float* xs, const float* ys, int count, float x);
// The curve at i / 1023 for i in 0..1023, clamped to 0..1; none for fewer
// than 2 points.
HalfImageRef MGCurveLUTImage(const float* xs, const float* ys, int count);

void MGColorWheelsFromValues(const double* values, int count, MGColorWheels& wheels);
void MGColorWheelsToValues(const MGColorWheels& wheels, float* values);

using HSLSamples = std::array<float, 6 * 1024>;

// A monotone cubic through the points sampled at j / 1023 (0.5 without
// points); periodic curves wrap at 0 and 1.
void MGSampleHSLCurve(const double* xs, const double* ys, int count, bool periodic, float* out);
// The six curves of a flat list (per curve a count and its pairs) into the
// table; true when any sample leaves 0.5 by more than 0.0005.
bool MGHSLCurvesSamples(std::span<const double> list, HSLSamples* samples);
HalfImageRef MGHSLCurvesLUTImage(const HSLSamples* samples);

}  // namespace cameraraw
