// The bridge's own colour work: the camera-to-linear-sRGB transform derived
// from a raw image's colour matrices and as-shot white balance, and the
// conversion of a developed float image (sensor scale, clamp, highlight
// rebuild, white balance, matrix, gamut clip) on up to 16 worker threads.
// Stateless; any thread. Values are linear, 1.0 = sensor white.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rawbridge {

using Matrix3 = std::array<float, 9>;  // row order

struct CameraColorTransform {
    Matrix3 matrix{};              // white-balanced camera RGB to linear sRGB
    std::array<float, 3> gains{};  // red, green, blue
};

// What the transform is derived from.
struct ColorInputs {
    std::array<float, 3> asShot{};               // NaN in the first: none
    std::map<int, std::vector<float>> matrices;  // EXIF light source -> XYZ-to-camera
    std::optional<std::string> patternName;      // CFA pattern such as "RGGB"
    int colorPlanes = 3;
    int components = 1;
};

// Light sources in the order they are preferred.
inline constexpr std::array<int, 9> lightSourcePreference{21, 17, 18, 19, 23, 20, 22, 1, 4};

// XYZ white (Y = 1) of an EXIF light source, none for codes without one.
// Daylight (1) and flash (4) are taken as D55.
std::optional<std::array<double, 3>> lightSourceWhite(int code);

// A 3x3 XYZ-to-camera matrix measured under `code` adapted to D65 (Bradford).
Matrix3 bradfordToD65(const Matrix3& xyzToCamera, int code);

std::optional<CameraColorTransform> cameraColorTransform(const ColorInputs& inputs);

// The conversion with a transform of `count` RGB pixels from `in` to `out`
// (which may be `in`), each value first multiplied by `scale`: on whole
// vectors, the same result whatever the instruction set.
void developPixels(const float* in, float* out, std::size_t count,
                   const CameraColorTransform& transform, float scale);
// One pixel of the same.
void developPixel(const float* in, float* out, const CameraColorTransform& transform, float scale);

// The workers of one develop: the hardware threads the system reports (1
// when it cannot tell), at most 16.
unsigned colorBandWorkers();
// Rows per band when `height` rows are split over `threads` workers (at most
// 16, bands at least 32 rows).
std::size_t colorBandRows(std::size_t height, unsigned threads);

// The developed image of the decoder: channels 1, 3 or 4 per pixel.
struct DevelopedImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 3;
    std::vector<float> pixels;
};

// W x H x 3 floats: each value scaled by `scale`, clamped to 0..64 (NaN to 0)
// and, with a transform, developed in parallel bands. None when a worker
// thread cannot be started.
std::optional<std::vector<float>> convertDevelopedImage(
    const DevelopedImage& image, float scale, const std::optional<CameraColorTransform>& transform);
// The same into `image` itself (three channels afterwards), without a second
// buffer when it has three; false when a worker thread cannot be started.
bool convertDevelopedImageInPlace(DevelopedImage& image, float scale,
                                  const std::optional<CameraColorTransform>& transform);

}  // namespace rawbridge
