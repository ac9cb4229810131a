/*
 * Turns, straightens and crops half-float pictures of four channels on the CPU. Each operation
 * hands back the very reference it was given when there is nothing to do, so callers must not
 * assume that the result is a fresh image. Orientation and straighten divide the output into bands
 * of rows that run in parallel, each band writing only its own rows and reading the shared source.
 * Crop copies its rows on the calling thread. The GPU functions at the end decline, which leaves
 * the work to the CPU.
 */
#include "camera-raw/PictureGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "camera-raw/HalfFloat.hpp"
#include "platform/ParallelBands.hpp"
#include "raw-bridge/RawDecode.hpp"

namespace cameraraw {

HalfImageRef MGApplyOrientation(const HalfImageRef& image, std::int32_t orientation) {
    if (!image) return nullptr;
    // 1 means upright already and values outside 1..8 are no EXIF orientation, so both pass
    // through unchanged.
    if (orientation < 2 || orientation > 8 || image->width < 1 || image->height < 1) return image;
    const std::int64_t W = image->width, H = image->height;
    // Orientations 5 to 8 contain a quarter turn, so a 6000x4000 picture comes out as 4000x6000.
    const bool swap = orientation >= 5;
    auto out = std::make_shared<HalfImage>(static_cast<std::int32_t>(swap ? H : W),
                                           static_cast<std::int32_t>(swap ? W : H));
    const std::int64_t ow = out->width;
    // The band count is rounded up: 100 rows give (100 + 63) / 64 = 2 bands, and the min in the
    // loop ends the second at row 100.
    platform::parallelBands((out->height + 63) / 64, 0, [&](int band) {
        for (std::int64_t y = band * 64; y < std::min<std::int64_t>(out->height, band * 64 + 64);
             ++y) {
            for (std::int64_t x = 0; x < ow; ++x) {
                // Walks the output and asks where each pixel comes from, so no output pixel stays
                // unwritten. W and H are the source's size, not the swapped one.
                const auto [sx, sy] = rawbridge::orientedSourcePixel(
                    static_cast<std::uint32_t>(orientation), x, y, W, H);
                std::copy_n(image->pixel(sx, sy), 4, out->pixel(x, y));
            }
        }
    });
    return out;
}

namespace {

// Mitchell-Netravali with B = C = 1/3.
float mitchell(float x) {
    // With these constants, weights taken one pixel apart sum to 1, so the caller need not
    // normalise: at offset 0 they are 1/18, 8/9, 1/18 and 0.
    constexpr float B = 1.0f / 3.0f, C = 1.0f / 3.0f;
    x = std::fabs(x);
    if (x < 1.0f) {
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) /
               6.0f;
    }
    if (x < 2.0f) {
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
                (8 * B + 24 * C)) /
               6.0f;
    }
    return 0.0f;
}

}  // namespace

HalfImageRef MGApplyStraighten(const HalfImageRef& image, float degrees) {
    if (!image) return nullptr;
    const int w = image->width, h = image->height;
    if (std::fabs(degrees) < 0.05f || w < 1 || h < 1) return image;
    const double theta = std::fabs(static_cast<double>(degrees)) * std::numbers::pi / 180.0;
    // The smallest enlargement that leaves no empty corners, whichever way the picture turns. For
    // 3000x2000 at 5 degrees the ratios are about 1.054 and 1.127, and the larger one wins; the
    // smaller would uncover the top and bottom.
    const double s = std::max((w * std::cos(theta) + h * std::sin(theta)) / w,
                              (w * std::sin(theta) + h * std::cos(theta)) / h);
    const double signedTheta = static_cast<double>(degrees) * std::numbers::pi / 180.0;
    const double c = std::cos(signedTheta), sn = std::sin(signedTheta);
    const double cx = w / 2.0, cy = h / 2.0;
    const float* table = halfToFloatTable();
    auto out = std::make_shared<HalfImage>(w, h);
    platform::parallelBands((h + 31) / 32, 0, [&](int band) {
        for (int y = band * 32; y < std::min(h, band * 32 + 32); ++y) {
            for (int x = 0; x < w; ++x) {
                // The source point under this pixel's centre: the turn and
                // scale about the centre undone.
                const double dx = (x + 0.5 - cx) / s, dy = (y + 0.5 - cy) / s;
                // As y grows downward, a source point to the right of the centre lands lower for a
                // positive angle, which is clockwise.
                const double sx = cx + c * dx + sn * dy - 0.5, sy = cy - sn * dx + c * dy - 0.5;
                // Floor rather than truncation, because sx can fall just below 0 at the border:
                // -0.3 gives ix = -1 and fx = 0.7, keeping the fraction within 0..1.
                const int ix = static_cast<int>(std::floor(sx)),
                          iy = static_cast<int>(std::floor(sy));
                const float fx = static_cast<float>(sx - ix), fy = static_cast<float>(sy - iy);
                float wx[4], wy[4];
                for (int k = 0; k < 4; ++k) {
                    // The four taps lie at ix - 1 to ix + 2. For fx = 0.25 their distances are
                    // -1.25, -0.25, 0.75 and 1.75.
                    wx[k] = mitchell(static_cast<float>(k - 1) - fx);
                    wy[k] = mitchell(static_cast<float>(k - 1) - fy);
                }
                float acc[3] = {0, 0, 0};
                for (int j = 0; j < 4; ++j) {
                    // Taps outside the picture repeat the edge pixel, so the weights still sum to
                    // 1 and borders do not darken.
                    const int yy = std::clamp(iy - 1 + j, 0, h - 1);
                    for (int i = 0; i < 4; ++i) {
                        const int xx = std::clamp(ix - 1 + i, 0, w - 1);
                        const std::uint16_t* p = image->pixel(xx, yy);
                        const float weight = wx[i] * wy[j];
                        for (int ch = 0; ch < 3; ++ch) acc[ch] += weight * table[p[ch]];
                    }
                }
                std::uint16_t* d = out->pixel(x, y);
                // The filter has negative lobes, so a hard edge can push a sum below zero. Only
                // that side is clipped; highlights above 1 survive.
                for (int ch = 0; ch < 3; ++ch) d[ch] = floatToHalf(std::max(acc[ch], 0.0f));
                // The fourth channel is not filtered: it becomes 1.0, which is 0x3C00 as a half,
                // whatever the source held.
                d[3] = 0x3C00;
            }
        }
    });
    return out;
}

HalfImageRef MGApplyCrop(const HalfImageRef& image, float left, float top, float right,
                         float bottom) {
    if (!image) return nullptr;
    if (left <= 0.0005f && top <= 0.0005f && right >= 0.9995f && bottom >= 0.9995f) return image;
    // Written as negations so that a NaN edge also returns the picture uncropped.
    if (!(right > left) || !(bottom > top)) return image;
    const std::int64_t w = image->width, h = image->height;
    if (w < 1 || h < 1) return image;
    auto edge = [](double v, std::int64_t size) {
        return static_cast<std::int64_t>(std::llround(v * size));
    };
    const std::int64_t x0 = edge(std::max<double>(left, 0), w),
                       y0 = edge(std::max<double>(top, 0), h);
    const std::int64_t x1 = edge(std::min<double>(right, 1), w),
                       y1 = edge(std::min<double>(bottom, 1), h);
    // Keeps the rectangle inside the picture and at least one pixel wide and high. At width 1000,
    // edges 0.9999 and 1 both round to 1000; L becomes 999 and R 1000.
    const std::int64_t L = std::max<std::int64_t>(std::min(x0, w - 1), 0);
    const std::int64_t T = std::max<std::int64_t>(std::min(y0, h - 1), 0);
    const std::int64_t R = std::max(std::min(x1, w), L + 1);
    const std::int64_t B = std::max(std::min(y1, h), T + 1);
    // Rounding can bring a slight crop back to the whole picture, for example a left edge of 0.001
    // at width 400.
    if (L == 0 && T == 0 && R == w && B == h) return image;
    auto out = std::make_shared<HalfImage>(static_cast<std::int32_t>(R - L),
                                           static_cast<std::int32_t>(B - T));
    for (std::int64_t y = T; y < B; ++y)
        std::copy_n(image->pixel(L, y), (R - L) * 4, out->pixel(0, y - T));
    return out;
}

bool MGDevelopGPUAvailable() {
    static std::once_flag told;
    std::call_once(told, [] {
        std::fputs("[MGDevelopGPU] no GPU device — develop stays on the CPU\n", stderr);
    });
    return false;
}

bool MGRunDevelopOnGPU() {
    return MGDevelopGPUAvailable();
}

}  // namespace cameraraw
