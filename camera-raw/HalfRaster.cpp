/*
 * Makes half-float pictures from float buffers, shrinks them, and derives a small smoothed
 * luminance picture from them. Pictures are filled while still private to the function and then
 * returned as shared read-only references, with alpha set to 1. The larger loops run in bands of
 * whole rows, so no two bands write the same pixel. Shrinking works from taps computed once per
 * axis, and the luminance picture builds on that shrinking and on a running-sum box mean.
 */
#include "camera-raw/HalfRaster.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera-raw/HalfFloat.hpp"
#include "platform/ParallelBands.hpp"

namespace cameraraw {

namespace {

// Source pixels and their weights for one output position along an axis.
struct Span {
    int first = 0;
    // One or two weights that sum to 1, for consecutive pixels from `first` on.
    std::vector<float> weights;
};

// Bilinear taps at output pixel centres, the edges clamped.
std::vector<Span> bilinearSpans(int source, int target) {
    std::vector<Span> spans(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / target;
    for (int j = 0; j < target; ++j) {
        // Maps the centre of output pixel j to source coordinates. From 8 to 2 pixels the step is
        // 4 and j = 0 lands on 1.5, so pixels 1 and 2 count half each while 0 and 3 are not read
        // at all.
        const double x = (j + 0.5) * step - 0.5;
        const double x0 = std::floor(x);
        const float f = static_cast<float>(x - x0);
        Span& s = spans[static_cast<std::size_t>(j)];
        const int i0 = std::clamp(static_cast<int>(x0), 0, source - 1);
        const int i1 = std::clamp(static_cast<int>(x0) + 1, 0, source - 1);
        s.first = i0;
        // Both taps fall on the same pixel at an edge or when the source is one pixel long; a
        // single full weight then keeps the sum at 1. In either case first + weights.size() - 1
        // stays inside the source, so readers of a Span need no bounds check.
        if (i1 == i0) {
            s.weights = {1.0f};
        } else {
            s.weights = {1.0f - f, f};
        }
    }
    return spans;
}

}  // namespace

void MGRawRgbToHalf(const float* in, std::size_t count, std::uint16_t* out) {
    MGRgbToHalfRgba(in, count, out);
}

HalfImageRef halfImageFromLinearRGBA(const float* rgba, int width, int height) {
    if (!rgba || width < 1 || height < 1) return nullptr;
    auto image = std::make_shared<HalfImage>(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint16_t one = MGFloatToHalfNonNegative(1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            image->rgba[i * 4 + c] = MGFloatToHalfNonNegative(rgba[i * 4 + c]);
        image->rgba[i * 4 + 3] = one;
    }
    return image;
}

HalfImageRef MGImageFromRawRgb(const RawRgbImage* image) {
    if (!image || !image->pixels || image->width < 1 || image->height < 1) return nullptr;
    // Unset storage avoids clearing memory that the bands below fill completely, alpha included.
    // The source is only read and still belongs to the caller.
    auto out = std::make_shared<HalfImage>(image->width, image->height, HalfImage::unset);
    const int w = image->width, h = image->height;
    platform::parallelBands((h + 63) / 64, 0, [&](int band) {
        for (int y = band * 64; y < std::min(h, band * 64 + 64); ++y)
            MGRawRgbToHalf(image->pixels + static_cast<std::size_t>(y) * w * 3,
                           static_cast<std::size_t>(w), out->pixel(0, y));
    });
    return out;
}

HalfImageRef MGDownscaledRaster(const HalfImageRef& image, int maxLongEdge) {
    if (!image) return nullptr;
    const int w = image->width, h = image->height;
    // A picture that already fits is returned as the same shared object, not a copy; so is one
    // with an edge limit below 1.
    if (maxLongEdge >= std::max(w, h)) return image;
    if (maxLongEdge < 1 || w < 1 || h < 1) return image;
    const double s = static_cast<double>(maxLongEdge) / std::max(w, h);
    // The long edge comes out at maxLongEdge and the other follows the ratio: 6000 x 4000 at 256
    // gives 256 x 171. The floor of 1 matters for narrow strips, where 10000 x 10 would round to a
    // height of 0.
    const int nw = std::max(static_cast<int>(std::lround(s * w)), 1);
    const int nh = std::max(static_cast<int>(std::lround(s * h)), 1);
    // One bilinear draw at every reduction, without mipmaps.
    const auto xs = bilinearSpans(w, nw);
    const auto ys = bilinearSpans(h, nh);
    auto out = std::make_shared<HalfImage>(nw, nh, HalfImage::unset);
    const float* table = halfToFloatTable();
    constexpr int bandRows = 16;
    platform::parallelBands((nh + bandRows - 1) / bandRows, 0, [&](int band) {
        // Scratch rows belong to one band, so bands share nothing they write. acc is reused from
        // row to row and must be cleared for each.
        std::vector<float> row(static_cast<std::size_t>(nw) * 3),
            acc(static_cast<std::size_t>(nw) * 3);
        for (int y = band * bandRows; y < std::min(nh, (band + 1) * bandRows); ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const Span& sy = ys[static_cast<std::size_t>(y)];
            // Each source row is first resampled across into `row`, then added to `acc` with its
            // vertical weight, so an output pixel blends up to four source pixels. Sums stay in
            // float and are rounded to half once, at the end.
            for (std::size_t k = 0; k < sy.weights.size(); ++k) {
                const std::uint16_t* src = image->pixel(0, sy.first + static_cast<int>(k));
                for (int x = 0; x < nw; ++x) {
                    const Span& sx = xs[static_cast<std::size_t>(x)];
                    float r = 0, g = 0, b = 0;
                    const std::uint16_t* p = src + static_cast<std::size_t>(sx.first) * 4;
                    for (float wgt : sx.weights) {
                        r += wgt * table[p[0]];
                        g += wgt * table[p[1]];
                        b += wgt * table[p[2]];
                        p += 4;
                    }
                    row[x * 3] = r;
                    row[x * 3 + 1] = g;
                    row[x * 3 + 2] = b;
                }
                const float wy = sy.weights[k];
                for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wy * row[i];
            }
            std::uint16_t* dst = out->pixel(0, y);
            for (int x = 0; x < nw; ++x) {
                dst[x * 4] = floatToHalf(acc[x * 3]);
                dst[x * 4 + 1] = floatToHalf(acc[x * 3 + 1]);
                dst[x * 4 + 2] = floatToHalf(acc[x * 3 + 2]);
                dst[x * 4 + 3] = 0x3C00;
            }
        }
    });
    return out;
}

namespace {

// Box mean over 2r + 1 samples with the edge sample repeated, rows then
// columns, by running sums.
std::vector<float> boxMean(const std::vector<float>& in, int w, int h, int r) {
    std::vector<float> tmp(in.size()), out(in.size());
    const float n = static_cast<float>(2 * r + 1);
    // One direction of the mean; the strides let the same code walk rows (step 1) or columns (step
    // w). `from` and `to` must be different buffers, since the sum still reads sample i - r after
    // its place in the output has been written.
    auto pass = [&](const std::vector<float>& from, std::vector<float>& to, int length, int lines,
                    int stride, int lineStride) {
        for (int line = 0; line < lines; ++line) {
            const float* f = from.data() + static_cast<std::size_t>(line) * lineStride;
            float* t = to.data() + static_cast<std::size_t>(line) * lineStride;
            auto at = [&](int i) {
                return f[static_cast<std::size_t>(std::clamp(i, 0, length - 1)) * stride];
            };
            double sum = 0;
            for (int i = -r; i <= r; ++i) sum += at(i);
            for (int i = 0; i < length; ++i) {
                t[static_cast<std::size_t>(i) * stride] = static_cast<float>(sum / n);
                // Slides the window by one sample, so the cost doesn't grow with r. With r = 1 the
                // sum starts as f0 + f0 + f1, and the first step adds f2 and drops one f0.
                sum += at(i + r + 1) - at(i - r);
            }
        }
    };
    pass(in, tmp, w, h, 1, w);
    pass(tmp, out, h, w, w, 1);
    return out;
}

}  // namespace

HalfImageRef MGBuildHighlightMask(const HalfImageRef& source) {
    if (!source) return nullptr;
    // Everything below works on this copy, so the result has its size, at most 256 on the long
    // edge, and not that of the source. For a small source it is the source itself, which is why
    // the result goes into a new picture.
    auto small = MGDownscaledRaster(source, 256);
    if (!small || small->width < 1 || small->height < 1) return nullptr;
    const int w = small->width, h = small->height;
    const float* table = halfToFloatTable();
    std::vector<float> I(static_cast<std::size_t>(w) * h), II(I.size());
    for (std::size_t i = 0; i < I.size(); ++i) {
        const std::uint16_t* p = &small->rgba[i * 4];
        // Rec. 709 luminance, with negative sums raised to 0.
        I[i] =
            std::max(0.2126f * table[p[0]] + 0.7152f * table[p[1]] + 0.0722f * table[p[2]], 0.0f);
        II[i] = I[i] * I[i];
    }
    // The window radius follows the size: 16 for a long edge of 256, and never under 4.
    const int r = std::max(static_cast<int>(std::lround(std::max(w, h) / 16.0)), 4);
    const auto meanI = boxMean(I, w, h, r);
    const auto meanII = boxMean(II, w, h, r);
    std::vector<float> a(I.size()), b(I.size());
    for (std::size_t i = 0; i < I.size(); ++i) {
        // Mean of squares minus square of the mean. Rounding can push it slightly below 0 in flat
        // areas, so it is held at 0.
        const float var = std::max(meanII[i] - meanI[i] * meanI[i], 0.0f);
        // A guided filter with the picture as its own guide. In flat areas var is near 0, so a is
        // near 0 and the local mean replaces the pixel; with var = 0.09, a is 0.9 and the pixel is
        // mostly kept, so strong edges survive the smoothing.
        a[i] = var / (var + 0.01f);
        b[i] = meanI[i] * (1.0f - a[i]);
    }
    // Overlapping windows each give their own a and b for a pixel; averaging them before use
    // avoids visible steps between neighbours.
    const auto meanA = boxMean(a, w, h, r);
    const auto meanB = boxMean(b, w, h, r);
    auto mask = std::make_shared<HalfImage>(w, h);
    for (std::size_t i = 0; i < I.size(); ++i) {
        const std::uint16_t q = MGFloatToHalfNonNegative(meanA[i] * I[i] + meanB[i]);
        mask->rgba[i * 4] = mask->rgba[i * 4 + 1] = mask->rgba[i * 4 + 2] = q;
        mask->rgba[i * 4 + 3] = 0x3C00;
    }
    return mask;
}

}  // namespace cameraraw
