// The colour stage of developed pixels on whole vectors, compiled for every
// instruction set the SIMD library knows and chosen at run time. Every lane
// takes the same operations in the same order as one pixel would (no fused
// multiply-adds: this file is compiled without contraction), so the result
// does not depend on the instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raw-bridge/CameraColorVector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include "raw-bridge/CameraColorStage.hpp"

HWY_BEFORE_NAMESPACE();
namespace rawbridge {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;

// x * scale held in 0..64; NaN, infinities and negatives 0.
HWY_INLINE V clampScaled(V x, V scale) {
    const D d;
    const V y = x * scale;
    const auto usable = hn::And(hn::Abs(y) <= hn::Set(d, FLT_MAX), hn::Not(y < hn::Zero(d)));
    return hn::IfThenElseZero(usable, hn::Min(y, hn::Set(d, 64.0f)));
}

HWY_INLINE V clamp01(V x) {
    const D d;
    return hn::Min(hn::Max(x, hn::Zero(d)), hn::Set(d, 1.0f));
}

HWY_INLINE V smooth(V t) {
    const D d;
    return t * t * (hn::Set(d, 3.0f) - hn::Set(d, 2.0f) * t);
}

// One vector of pixels: sensor scale and clamp, highlight rebuild, white
// balance, matrix, gamut clip toward the brightest channel.
HWY_INLINE void developVector(V& r, V& g, V& b, const CameraColorTransform& t, V scale) {
    const D d;
    r = clampScaled(r, scale);
    g = clampScaled(g, scale);
    b = clampScaled(b, scale);
    const V v = hn::Max(r, hn::Max(g, b));
    const V gain0 = hn::Set(d, t.gains[0]), gain1 = hn::Set(d, t.gains[1]),
            gain2 = hn::Set(d, t.gains[2]);
    V R = r * gain0, G = g * gain1, B = b * gain2;
    const V knee = hn::Set(d, 0.74625f);
    const auto bright = v > knee;
    if (!hn::AllFalse(d, bright)) {
        // Below the knee the weight is 0 and the channels come out unchanged.
        const V a = clamp01((v - knee) / hn::Set(d, 0.24875f));
        const V m = hn::Max(R, hn::Max(G, B));
        const V offset = hn::Set(d, 0.06f);
        const V dd = hn::IfThenElse(m > hn::Set(d, 0.000001f), hn::Min(R, hn::Min(G, B)) / m - offset,
                                    hn::Neg(offset));
        const V bw = clamp01(dd / hn::Set(d, 0.24f));
        const V w = hn::IfThenElseZero(bright, smooth(a) * smooth(bw));
        const V cap = hn::Set(d, 0.995f);
        const V h = hn::Max(hn::Max(hn::Min(R, gain0 * cap), hn::Min(G, gain1 * cap)),
                            hn::Max(hn::Min(B, gain2 * cap), hn::Zero(d)));
        R = R + (hn::Max(h, R) - R) * w;
        G = G + (hn::Max(h, G) - G) * w;
        B = B + (hn::Max(h, B) - B) * w;
    }
    const auto& M = t.matrix;
    V x = hn::Set(d, M[0]) * R + hn::Set(d, M[1]) * G + hn::Set(d, M[2]) * B;
    V y = hn::Set(d, M[3]) * R + hn::Set(d, M[4]) * G + hn::Set(d, M[5]) * B;
    V z = hn::Set(d, M[6]) * R + hn::Set(d, M[7]) * G + hn::Set(d, M[8]) * B;
    const auto outside = hn::Min(x, hn::Min(y, z)) < hn::Zero(d);
    if (!hn::AllFalse(d, outside)) {
        const V J = hn::Max(x, hn::Max(y, z));
        V k = hn::Set(d, 1.0f);
        for (V X : {x, y, z}) k = hn::IfThenElse(X < hn::Zero(d), hn::Min(k, J / (J - X)), k);
        k = clamp01(k);
        const auto dark = J <= hn::Zero(d);
        auto pull = [&](V X) {
            const V pulled = hn::IfThenZeroElse(dark, hn::Max(J + (X - J) * k, hn::Zero(d)));
            return hn::IfThenElse(outside, pulled, X);
        };
        x = pull(x);
        y = pull(y);
        z = pull(z);
    }
    r = x;
    g = y;
    b = z;
}

}  // namespace

void DevelopPixels(const float* in, float* out, std::size_t count, const CameraColorTransform& t,
                   float scale) {
    const D d;
    const std::size_t N = hn::Lanes(d);
    const V s = hn::Set(d, scale);
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        V r, g, b;
        hn::LoadInterleaved3(d, in + i * 3, r, g, b);
        developVector(r, g, b, t, s);
        hn::StoreInterleaved3(r, g, b, d, out + i * 3);
    }
    if (i == count) return;
    // The last pixels through a padded vector of their own.
    HWY_ALIGN float tail[3 * HWY_MAX_BYTES / sizeof(float)] = {};
    const std::size_t left = count - i;
    std::copy(in + i * 3, in + count * 3, tail);
    V r, g, b;
    hn::LoadInterleaved3(d, tail, r, g, b);
    developVector(r, g, b, t, s);
    hn::StoreInterleaved3(r, g, b, d, tail);
    std::copy(tail, tail + left * 3, out + i * 3);
}

}  // namespace HWY_NAMESPACE
}  // namespace rawbridge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace rawbridge {

HWY_EXPORT(DevelopPixels);

void developPixels(const float* in, float* out, std::size_t count,
                   const CameraColorTransform& transform, float scale) {
    HWY_DYNAMIC_DISPATCH(DevelopPixels)(in, out, count, transform, scale);
}

}  // namespace rawbridge
#endif
