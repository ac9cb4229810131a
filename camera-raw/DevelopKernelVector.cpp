// The develop kernel's vector path: the scene-linear stages, the transfer
// function and the sharpening measure on whole vectors of a row, compiled for
// every instruction set the SIMD library knows and chosen at run time. The
// display-referred looks, when any runs besides sharpening, take the scalar
// reference on the vector results. pow of a fixed exponent reads a PowTable;
// elsewhere (and beyond a table) it is 2^(y log2 x) with x = 0 guarded, both
// by polynomials accurate to single precision.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each instruction set, so it must name this very
// file. Everything between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is therefore compiled
// several times, each in its own HWY_NAMESPACE.
#define HWY_TARGET_INCLUDE "camera-raw/DevelopKernelVector.cpp"
#include <hwy/aligned_allocator.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopKernelTables.hpp"
#include "camera-raw/HalfFloat.hpp"

HWY_BEFORE_NAMESPACE();
namespace cameraraw {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;

struct VPx {
    V r, g, b;
};

HWY_INLINE V splat(float v) {
    return hn::Set(D(), v);
}
HWY_INLINE V clamp01(V v) {
    return hn::Min(hn::Max(v, hn::Zero(D())), splat(1.0f));
}
HWY_INLINE V max0(V v) {
    return hn::Max(v, hn::Zero(D()));
}
HWY_INLINE VPx max0(VPx c) {
    return {max0(c.r), max0(c.g), max0(c.b)};
}
HWY_INLINE V lum(VPx c) {
    return hn::MulAdd(c.r, splat(kLum.r), hn::MulAdd(c.g, splat(kLum.g), c.b * splat(kLum.b)));
}
HWY_INLINE V mixf(V a, V b, V t) {
    return hn::MulAdd(b - a, t, a);
}
HWY_INLINE VPx mixToward(V L, VPx c, V t) {
    return {mixf(L, c.r, t), mixf(L, c.g, t), mixf(L, c.b, t)};
}
HWY_INLINE VPx scale(VPx c, V s) {
    return {c.r * s, c.g * s, c.b * s};
}
// Needs e1 different from e0, since the width is inverted once as a scalar.
HWY_INLINE V smoothstep(float e0, float e1, V x) {
    const V u = clamp01((x - splat(e0)) * splat(1.0f / (e1 - e0)));
    return u * u * (splat(3.0f) - splat(2.0f) * u);
}
// log2 of positive normal x: the exponent, and a polynomial of the mantissa
// reduced to [0.75, 1.5) (error 5e-8).
HWY_INLINE V log2Pos(V x) {
    const D d;
    const hn::RebindToSigned<D> di;
    const auto bits = hn::BitCast(di, x);
    // For x = 6 the exponent is 2 and the mantissa 1.5, so the mantissa is halved to 0.75 and the
    // exponent raised to 3; f is -0.25 and the sum is 3 - 0.415 = 2.585. Keeping f around 0 also
    // makes powers of two come out exact.
    auto e = hn::ShiftRight<23>(bits) - hn::Set(di, 127);
    V m = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x3F800000)));
    const auto high = m >= splat(1.5f);
    m = hn::IfThenElse(high, m * splat(0.5f), m);
    e = hn::IfThenElse(hn::RebindMask(di, high), e + hn::Set(di, 1), e);
    const V f = m - splat(1.0f);
    V p = splat(-0.08797812356641668f);
    p = hn::MulAdd(p, f, splat(0.1985985477337541f));
    p = hn::MulAdd(p, f, splat(-0.25170971407605797f));
    p = hn::MulAdd(p, f, splat(0.29113641806681745f));
    p = hn::MulAdd(p, f, splat(-0.36030906024682063f));
    p = hn::MulAdd(p, f, splat(0.4807878741041183f));
    p = hn::MulAdd(p, f, splat(-0.7213507755430718f));
    p = hn::MulAdd(p, f, splat(1.442696112257462f));
    return hn::MulAdd(f, p, hn::ConvertTo(d, e));
}
// 2^z: the integer part into the exponent, a polynomial for the rest
// (relative error 2e-9), exactly 1 at z = 0 so that white stays white.
HWY_INLINE V exp2Of(V z) {
    const D d;
    const hn::RebindToSigned<D> di;
    // The clamp keeps n + 127 within 1 to 253, so the shifted integer is the exponent of a normal
    // float and cannot spill into the sign bit.
    z = hn::Min(hn::Max(z, splat(-126.0f)), splat(126.0f));
    const V n = hn::Round(z);
    const V g = z - n;
    V q = splat(0.00015370705823513652f);
    q = hn::MulAdd(q, g, splat(0.001339984829290271f));
    q = hn::MulAdd(q, g, splat(0.00961837324781315f));
    q = hn::MulAdd(q, g, splat(0.05550329035146079f));
    q = hn::MulAdd(q, g, splat(0.24022648462309146f));
    q = hn::MulAdd(q, g, splat(0.6931472055771062f));
    q = hn::MulAdd(q, g, splat(1.0f));
    const V scale = hn::BitCast(d, hn::ShiftLeft<23>(hn::ConvertTo(di, n) + hn::Set(di, 127)));
    return q * scale;
}
// x^y for x >= 0; 0 at x = 0.
HWY_INLINE V powPos(V x, V y) {
    // log2Pos takes only normal numbers, so zero and tiny lanes are lifted to 1e-30 first; the
    // select then returns 0 for lanes that were not positive, NaN included.
    const V safe = hn::Max(x, splat(1e-30f));
    return hn::IfThenElseZero(x > hn::Zero(D()), exp2Of(y * log2Pos(safe)));
}
HWY_INLINE V powPos(V x, float y) {
    return powPos(x, splat(y));
}

// x^y from a PowTable of y: the point at or below x, times the second-order
// Taylor step to x (the fraction from a refined approximate reciprocal); lanes
// beyond the table take powPos, x <= 0 gives 0.
struct Pow {
    const float* table;
    float y;
};
// The table must belong to pow.y and must not be null, because the gather reads it for every lane,
// whatever the lane holds.
HWY_INLINE V powOf(V x, Pow pow) {
    const D d;
    const hn::RebindToSigned<D> di;
    const auto bits = hn::BitCast(di, x);
    const auto i =
        hn::ShiftRight<PowTable::kFractionBits>(bits) - hn::Set(di, PowTable::kFirstIndex);
    const auto inside =
        hn::RebindMask(d, hn::And(i > hn::Set(di, -1), hn::Set(di, PowTable::kPoints) > i));
    // The index is clamped for lanes outside the table too, so that the gather stays within its
    // kPoints values; what those lanes fetch is replaced or zeroed further down.
    const auto at = hn::Min(hn::Max(i, hn::Zero(di)), hn::Set(di, PowTable::kPoints - 1));
    const V a = hn::GatherIndex(d, pow.table, at);
    const V x0 = hn::BitCast(d, hn::And(bits, hn::Set(di, ~((1 << PowTable::kFractionBits) - 1))));
    V r0 = hn::ApproximateReciprocal(x0);
    r0 = r0 * hn::NegMulAdd(x0, r0, splat(2.0f));  // one Newton step
    const V u = (x - x0) * r0;
    V r = a * hn::MulAdd(u, hn::MulAdd(u, splat(0.5f * pow.y * (pow.y - 1.0f)), splat(pow.y)),
                         splat(1.0f));
    const auto positive = x > hn::Zero(d);
    // powPos is worked out only if some positive lane lies beyond the table. Lanes at or below
    // zero don't count, as the last select zeroes them anyway.
    if (!hn::AllTrue(d, hn::Or(inside, hn::Not(positive))))
        r = hn::IfThenElse(inside, r, powPos(x, pow.y));
    return hn::IfThenElseZero(positive, r);
}

// The tables of one develop.
struct Pows {
    Pow encode, decode, gamma, contrast;
};

// Both branches are computed for every lane and one is selected. There is no upper limit here: c =
// 1 gives 1.055 - 0.055 = 1, and larger values go on rising.
HWY_INLINE V srgbEncodeOpen(V c, const Pows& t) {
    c = max0(c);
    const V curve = hn::MulAdd(splat(1.055f), powOf(c, t.encode), splat(-0.055f));
    return hn::IfThenElse(c < splat(0.0031308f), c * splat(12.92f), curve);
}

HWY_INLINE V edrShoulder(V c, float headroom) {
    const float H = std::max(headroom, 1.0f);
    // For H = 1 the knee k is 0.85, range 0.15 and W 1.15. At c = k, t is 0.3 and the shoulder 1 -
    // 0.09 * 0.25 / 0.15 = 0.85 with slope 1, so it joins the straight part smoothly; from c = W
    // on it stays at H.
    const float k = 0.85f * H, range = H - k, W = k + 2.0f * range;
    const V t = splat(W) - hn::Min(hn::Max(c, splat(k)), splat(W));
    const V shoulder = splat(H) - t * t * splat(0.25f / range);
    return hn::IfThenElse(c < splat(k), c, shoulder);
}

HWY_INLINE V srgbEncode(V c, float headroom, float cap, const Pows& t) {
    // 1.15 * H is where edrShoulder becomes flat. From there on the lane takes cap itself rather
    // than a rounded result, so that with cap = 1 a clipped channel is exactly 1 and passes the er
    // >= one test in DevelopRowsVector.
    const V top = splat(std::max(headroom, 1.0f) * 1.15f);
    const V e = hn::Min(hn::Max(srgbEncodeOpen(edrShoulder(max0(c), headroom), t), hn::Zero(D())),
                        splat(cap));
    return hn::IfThenElse(c >= top, splat(cap), e);
}

HWY_INLINE V contrastCurve(V v, float k, const Pows& t) {
    // The curve pivots on 0.18, which maps to itself for any k. The floor of 1e-5 keeps black off
    // zero and above the table's first point. With k = 1 no contrast table exists, so powOf must
    // not be called.
    const V x = hn::Max(v * splat(1.0f / 0.18f), splat(1e-5f));
    return splat(0.18f) * (k == 1.0f ? x : powOf(x, t.contrast));
}

// The scene-linear stages 1-10 of the reference, for the plans the vector
// path takes.
HWY_INLINE VPx sceneLinear(VPx c, const Plan& p, VPx& cw, const Pows& pows) {
    c = max0(c);
    cw = {c.r * splat(p.wb[0]), c.g * splat(p.wb[1]), c.b * splat(p.wb[2])};
    const float g = p.exposureGain;
    c = scale(cw, splat(g));
    if (p.shadows != 0.0f) {
        // Below unit gain the limit shrinks with the exposure, so the same scene tones count as
        // shadows; above it the limit stays at 0.30. With shadows = 0.5 a pixel near black is
        // multiplied by 1.55, one at the limit by 1.
        const float sw = 0.30f * std::min(g, 1.0f);
        const V ms = splat(1.0f) - smoothstep(0.0f, sw, lum(c));
        c = max0(scale(c, hn::MulAdd(splat(p.shadows * 1.10f), ms, splat(1.0f))));
    }
    {
        const float k = p.contrastK;
        const VPx pc{contrastCurve(c.r, k, pows), contrastCurve(c.g, k, pows),
                     contrastCurve(c.b, k, pows)};
        const V Lc = lum(max0(c));
        // Below 0.45 the luma-preserving curve has no weight.
        if (hn::AllTrue(D(), Lc <= splat(0.45f))) {
            c = pc;
        } else {
            // Scaling all three channels by one ratio keeps their proportions, which the
            // per-channel curve does not. The blend moves from the per-channel result at luma 0.45
            // to this one at luma 1.
            const VPx lc = scale(c, contrastCurve(Lc, k, pows) / hn::Max(Lc, splat(1e-6f)));
            const V t = smoothstep(0.45f, 1.0f, Lc);
            c = {mixf(pc.r, lc.r, t), mixf(pc.g, lc.g, t), mixf(pc.b, lc.b, t)};
        }
    }
    // A factor above 1 can push a channel below zero, which is why the stages that follow take
    // their luma from max0(c).
    if (p.saturation != 0.0f) c = mixToward(lum(c), c, splat(1.0f + p.saturation));
    // The change fades out between luma 0.70 and 0.98, so the brightest tones keep the saturation
    // they had.
    if (p.satSmart != 0.0f) {
        const V L = lum(max0(c));
        c = mixToward(
            L, c,
            hn::MulAdd(splat(p.satSmart), splat(1.0f) - smoothstep(0.70f, 0.98f, L), splat(1.0f)));
    }
    if (p.density != 0.0f) {
        const V L = lum(max0(c));
        c = mixToward(
            L, c,
            hn::MulAdd(splat(p.density), splat(1.0f) - smoothstep(0.45f, 0.95f, L), splat(1.0f)));
    }
    if (p.densitySmart != 0.0f) {
        const V L = lum(max0(c));
        const V wDark = splat(1.0f) - smoothstep(0.45f, 0.95f, L);
        const V mx = hn::Max(hn::Max(c.r, c.g), c.b), mn = hn::Min(hn::Min(c.r, c.g), c.b);
        const V chroma = clamp01((mx - mn) / hn::Max(mx, splat(1e-4f)));
        // A positive setting spares colours that are already strong: chroma 0.95 or more gets
        // nothing, 0.7 gets half and 0.45 or less the full amount. A negative one applies whatever
        // the chroma.
        const V wHead =
            p.densitySmart > 0.0f ? smoothstep(0.05f, 0.55f, splat(1.0f) - chroma) : splat(1.0f);
        c = mixToward(L, c, hn::MulAdd(splat(p.densitySmart) * wDark, wHead, splat(1.0f)));
    }
    return c;
}

// The preservation shoulder's asymptote for a gain G: 1.05 * 3.8^(1/g^2).
HWY_INLINE V shoulderTop(V G) {
    const V g = hn::Max(G, splat(1.0f));
    return splat(1.05f) * exp2Of(splat(1.9259994185f) / (g * g));
}
// Identity up to the knee, then a curve that leaves with slope 1 and approaches A without reaching
// it. For A = 1.466 the knee is 1.117, and L = 2 comes out near 1.367. The division can hit 1 + t
// = 0 only below the knee, where the select discards it.
HWY_INLINE V preserveCurve(V L, V A) {
    const V knee = splat(0.762f) * A;
    const V range = hn::Max(A - knee, splat(0.001f));
    const V t = (L - knee) / range;
    return hn::IfThenElse(L < knee, L, knee + range * t / (splat(1.0f) + t));
}

// Compresses luma and scales the three channels alike, so their proportions survive. Only lanes
// the develop brightened (G above 1) are touched; the others keep k = 1, which also discards the
// division by a zero L.
HWY_INLINE VPx preserveHighlights(VPx c, V srcLum, V m, const Plan& p) {
    c = max0(c);
    const V L = lum(c);
    const V G = L / hn::Max(srcLum, splat(1e-6f));
    const auto active = hn::And(G > splat(1.0f), L > splat(1e-6f));
    if (hn::AllFalse(D(), active)) return c;
    V base = L;
    // The mask, brought to the developed brightness by G, stands in for the pixel's own luma. The
    // bounds keep it within a factor of four of L.
    if (p.hasMask)
        base = hn::Min(hn::Max(hn::Max(m, splat(1e-5f)) * G, splat(0.25f) * L), splat(4.0f) * L);
    // The first curve compresses the base and L / base puts the pixel's local contrast back on
    // top. That can rise above A again, hence the second curve. Without a mask the base is L and
    // the curve simply runs twice.
    const V A = shoulderTop(G);
    const V outL = preserveCurve(preserveCurve(base, A) * (L / hn::Max(base, splat(1e-6f))), A);
    const V k = hn::IfThenElse(active, outL / L, splat(1.0f));
    return scale(c, k);
}

// Works like preserveHighlights but gives each channel its own gain and ceiling, so channel
// proportions may change. No lane is exempt by its gain: a channel that was not brightened gets
// the ceiling 3.99 and is altered only above its knee, about 3.04.
HWY_INLINE VPx preserveColors(VPx c, VPx cw, V srcLum, V m, const Plan& p) {
    const VPx cc = max0(c);
    const V eps = splat(1e-6f), one = splat(1.0f);
    const V Ar = shoulderTop(cc.r / hn::Max(cw.r, eps));
    const V Ag = shoulderTop(cc.g / hn::Max(cw.g, eps));
    const V Ab = shoulderTop(cc.b / hn::Max(cw.b, eps));
    VPx base = cc;
    if (p.hasMask) {
        const V L2 = lum(cc);
        const V Gl = hn::Max(L2 / hn::Max(srcLum, eps), one);
        const V B =
            hn::Min(hn::Max(hn::Max(m, splat(1e-5f)) * Gl, splat(0.25f) * L2), splat(4.0f) * L2);
        // L2 may be zero here; the lit mask below drops the result for such lanes and leaves their
        // base at the channel's own value.
        const V k = B / L2;
        auto bounded = [](V scaled, V v) {
            return hn::Min(hn::Max(scaled, splat(0.25f) * v), splat(4.0f) * v);
        };
        const auto lit = L2 > eps;
        base = {hn::IfThenElse(lit, bounded(cc.r * k, cc.r), cc.r),
                hn::IfThenElse(lit, bounded(cc.g * k, cc.g), cc.g),
                hn::IfThenElse(lit, bounded(cc.b * k, cc.b), cc.b)};
    }
    auto channel = [&](V v, V b, V A) {
        return preserveCurve(preserveCurve(b, A) * (v / hn::Max(b, eps)), A);
    };
    return {channel(cc.r, base.r, Ar), channel(cc.g, base.g, Ag), channel(cc.b, base.b, Ab)};
}

HWY_INLINE V srgbDecodeOpen(V e, const Pows& t) {
    const V x = max0(e);
    const V curve = powOf((x + splat(0.055f)) * splat(1.0f / 1.055f), t.decode);
    return hn::IfThenElse(x < splat(0.04045f), x * splat(1.0f / 12.92f), curve);
}

// The sharpening measure of the lanes at (x.., y), every tap inside.
HWY_INLINE void sharpenInterior(const Plan& p, const DevelopSource& s, int x, int y, V& correction,
                                V& centre, const Pows& pows) {
    const D d;
    const std::size_t w = static_cast<std::size_t>(s.image->width);
    const V ec = powOf(hn::LoadU(d, s.lumaRow(y) + x), pows.gamma);
    V a[8];
    V mA = hn::Zero(d), mB = hn::Zero(d);
    for (int i = 0; i < 16; ++i) {
        const auto& t = s.taps[static_cast<std::size_t>(i)];
        const float* row = s.lumaRow(y + t.dy) + x + t.dx;
        V v = hn::LoadU(d, row) * splat(t.weights[0]);
        v = hn::MulAdd(hn::LoadU(d, row + 1), splat(t.weights[1]), v);
        v = hn::MulAdd(hn::LoadU(d, row + w), splat(t.weights[2]), v);
        v = hn::MulAdd(hn::LoadU(d, row + w + 1), splat(t.weights[3]), v);
        // The samples are interpolated first and then raised to the gamma power; the centre gets
        // the same power, so the differences below compare like with like.
        const V e = powOf(v, pows.gamma);
        if (i < 8) {
            a[i] = e;
            mA = mA + e;
        } else {
            mB = mB + e;
        }
    }
    mA = mA * splat(1.0f / 8.0f);
    mB = mB * splat(1.0f / 8.0f);
    // The weights 0.25, 0.45 and 0.30 add up to 1, so a flat area gives a difference of zero and
    // is not sharpened.
    const V dWide =
        ec - hn::MulAdd(splat(0.25f), ec, hn::MulAdd(splat(0.45f), mA, splat(0.30f) * mB));
    const V dFine = ec - mA;
    // Limits the difference smoothly to below 0.04 either way: 0.04 becomes 0.02. sharpDetail then
    // blends from this limited form to the unlimited one with extra fine detail.
    const V dSoft = dWide / hn::MulAdd(hn::Abs(dWide), splat(1.0f / 0.04f), splat(1.0f));
    const V dd = mixf(dSoft, hn::MulAdd(splat(0.6f), dFine, dWide), splat(p.sharpDetail));
    V m = splat(1.0f);
    if (p.sharpMasking > 0.001f) {
        // The gradient is taken between inner taps four places apart, so it depends on the order
        // of s.taps. With sharpMasking = 0.5, th is 0.06 and sharpening fades in between gradients
        // of 0.03 and 0.094.
        const V gx = a[0] - a[4], gy = a[2] - a[6];
        const float th = 0.12f * p.sharpMasking;
        const V len = hn::Sqrt(hn::MulAdd(gx, gx, gy * gy));
        m = smoothstep(0.5f * th, 1.5f * th + 0.004f, len);
    }
    correction = splat(p.sharpAmount) * m * dd;
    centre = ec;
}

// Lanes whose bilinear taps all lie inside the raster.
struct TapReach {
    int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
};
// The extra 1 on the maxima covers the second sample of each bilinear pair. Starting from zero
// keeps the centre pixel itself within the reach.
TapReach tapReach(const DevelopSource& s) {
    TapReach r;
    for (const auto& t : s.taps) {
        r.minDx = std::min(r.minDx, t.dx);
        r.maxDx = std::max(r.maxDx, t.dx + 1);
        r.minDy = std::min(r.minDy, t.dy);
        r.maxDy = std::max(r.maxDy, t.dy + 1);
    }
    return r;
}

bool takesPlan(const Plan& p) {
    return !p.labSatOn && !p.desatGrayOn && !p.printSim;
}

// Looks the vector path does itself: sharpening and the final clamp.
bool looksInVector(const Plan& p) {
    return !p.lookOn && !p.desatWhiteOn && !p.cwOn && !p.hslOn && !p.curveOn && !p.cmyk &&
           !p.hasLUT && !p.vignetteOn && !p.grainOn;
}

}  // namespace

// Each row is unpacked into float planes, developed a vector at a time and encoded, then either
// finished in vectors or handed pixel by pixel to developLooks. Every return of false comes before
// the first write to out, so the caller can still run the reference on the same rows.
bool DevelopRowsVector(const Plan& p, const DevelopSource& s, int firstRow, int endRow,
                       std::uint16_t* out) {
    if (!takesPlan(p)) return false;
    const D d;
    const int N = static_cast<int>(hn::Lanes(d));
    const int w = s.image->width, h = s.image->height;
    // The width rounded up to whole vectors: w = 10 with N = 8 gives 16. Buffers have this length,
    // so the last vector can be loaded and stored in full.
    const int padded = (w + N - 1) / N * N;
    // The encoded value of the headroom, the highest that srgbEncode returns: 1 for a headroom up
    // to 1, about 1.353 for 2.
    const float cap =
        p.edrHeadroom <= 1.0f ? 1.0f : 1.055f * std::pow(p.edrHeadroom, 1.0f / 2.4f) - 0.055f;
    const bool vectorLooks = looksInVector(p);
    const TapReach reach = p.sharpenOn ? tapReach(s) : TapReach{};
    // These shared pointers must outlive the row loop, as Pows holds only raw pointers into their
    // values. The gamma and contrast tables stay null when the plan has no use for them.
    const auto encodeTable = powTable(1.0f / 2.4f), decodeTable = powTable(2.4f);
    const auto gammaTable = p.sharpenOn ? powTable(1.0f / 2.2f) : nullptr;
    const auto contrastTable = p.contrastK != 1.0f ? powTable(p.contrastK) : nullptr;
    auto pow = [](const std::shared_ptr<const PowTable>& t) {
        return t ? Pow{t->values.data(), t->y} : Pow{nullptr, 1.0f};
    };
    const Pows pows{pow(encodeTable), pow(decodeTable), pow(gammaTable), pow(contrastTable)};

    auto buffer = [&] { return hwy::AllocateAligned<float>(static_cast<std::size_t>(padded)); };
    auto inR = buffer(), inG = buffer(), inB = buffer();
    auto encR = buffer(), encG = buffer(), encB = buffer();
    auto corr = buffer(), cent = buffer(), maskRow = buffer();
    const bool needMask = (p.preserveHighlights || p.preserveColors) && p.hasMask && s.mask;
    const hn::Rebind<hwy::float16_t, D> dh;
    auto halves = hwy::AllocateAligned<hwy::float16_t>(static_cast<std::size_t>(padded) * 3);
    auto sources = hwy::AllocateAligned<hwy::float16_t>(static_cast<std::size_t>(padded) * 3);
    if (!sources || !inR || !inG || !inB || !encR || !encG || !encB || !corr || !cent || !maskRow ||
        !halves)
        return false;
    std::uint16_t* planes = reinterpret_cast<std::uint16_t*>(sources.get());
    // The lanes past the row's end are never written afterwards, so this one fill keeps them at
    // zero for every row.
    std::fill(planes, planes + padded * 3, 0);
    std::fill(corr.get(), corr.get() + padded, 0.0f);
    std::fill(cent.get(), cent.get() + padded, 0.0f);
    std::fill(maskRow.get(), maskRow.get() + padded, 0.0f);

    // Whole vectors of a row are read and written interleaved; the last,
    // partial one goes through the zero-padded planes.
    const hn::Rebind<std::uint16_t, D> du;
    const int whole = w / N * N;
    // 0x3C00 is 1.0 as a half float; the source's alpha is loaded but not carried over.
    const auto opaque = hn::Set(du, std::uint16_t{0x3C00});
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint16_t* src = s.image->pixel(0, y);
        // The whole row is unpacked before any of its output is stored, so these reads stay
        // correct when out lies over the picture's own row.
        for (int x = 0; x < whole; x += N) {
            hn::Vec<decltype(du)> r, g, b, a;
            hn::LoadInterleaved4(du, src + static_cast<std::size_t>(x) * 4, r, g, b, a);
            hn::Store(hn::PromoteTo(d, hn::BitCast(dh, r)), d, inR.get() + x);
            hn::Store(hn::PromoteTo(d, hn::BitCast(dh, g)), d, inG.get() + x);
            hn::Store(hn::PromoteTo(d, hn::BitCast(dh, b)), d, inB.get() + x);
        }
        if (whole < w) {
            for (int x = whole; x < w; ++x) {
                planes[x] = src[x * 4];
                planes[padded + x] = src[x * 4 + 1];
                planes[2 * padded + x] = src[x * 4 + 2];
            }
            const int x = whole;
            hn::Store(hn::PromoteTo(d, hn::Load(dh, sources.get() + x)), d, inR.get() + x);
            hn::Store(hn::PromoteTo(d, hn::Load(dh, sources.get() + padded + x)), d, inG.get() + x);
            hn::Store(hn::PromoteTo(d, hn::Load(dh, sources.get() + 2 * padded + x)), d,
                      inB.get() + x);
        }
        std::uint16_t* row = out + static_cast<std::size_t>(y - firstRow) * w * 4;
        if (needMask) highlightMaskRow(s, y, maskRow.get());
        const bool rowInside = y + reach.minDy >= 0 && y + reach.maxDy < h;
        for (int x = 0; x < padded; x += N) {
            VPx cw;
            VPx c = sceneLinear({hn::Load(d, inR.get() + x), hn::Load(d, inG.get() + x),
                                 hn::Load(d, inB.get() + x)},
                                p, cw, pows);
            if (p.preserveHighlights || p.preserveColors) {
                const V srcLum = lum(cw);
                const V m = needMask ? hn::Load(d, maskRow.get() + x) : hn::Zero(d);
                if (p.preserveHighlights) c = preserveHighlights(c, srcLum, m, p);
                if (p.preserveColors) c = preserveColors(c, cw, srcLum, m, p);
            }
            V er, eg, eb;
            // Linear output is encoded without shoulder or cap, because the looks work on encoded
            // values; it is decoded again after them.
            if (p.outputLinear) {
                er = srgbEncodeOpen(max0(c.r), pows);
                eg = srgbEncodeOpen(max0(c.g), pows);
                eb = srgbEncodeOpen(max0(c.b), pows);
            } else {
                er = srgbEncode(c.r, p.edrHeadroom, cap, pows);
                eg = srgbEncode(c.g, p.edrHeadroom, cap, pows);
                eb = srgbEncode(c.b, p.edrHeadroom, cap, pows);
            }
            V correction = hn::Zero(d), centre = hn::Zero(d);
            if (p.sharpenOn) {
                // With N = 8, w = 100 and taps reaching from -3 to 3, the vectors from x = 8 to x
                // = 88 qualify. The others go through sharpenAt one pixel at a time, up to the
                // row's end.
                if (rowInside && x + reach.minDx >= 0 && x + N - 1 + reach.maxDx < w) {
                    sharpenInterior(p, s, x, y, correction, centre, pows);
                } else {
                    for (int i = 0; i < N && x + i < w; ++i) {
                        const Sharp one = sharpenAt(p, s, x + i, y);
                        corr[x + i] = one.correction;
                        cent[x + i] = one.centre;
                    }
                    correction = hn::Load(d, corr.get() + x);
                    centre = hn::Load(d, cent.get() + x);
                }
            }
            if (vectorLooks) {
                const V one = splat(1.0f);
                // Taken before sharpening: a channel already at 1 or above skips both sharpening
                // and clamp, which preserves extended highlights, while one below 1 cannot be
                // sharpened past 1.
                const auto passR = er >= one, passG = eg >= one, passB = eb >= one;
                if (p.sharpenOn) {
                    const V xr = clamp01(er), xg = clamp01(eg), xb = clamp01(eb);
                    // Scales a correction measured on the source to the developed brightness. An
                    // encoded luma of 0.6 over a centre of 0.3 gives a gain of 2, so a correction
                    // of 0.01 adds 0.02 to each channel.
                    const V gain = hn::Min(
                        hn::Max(lum({xr, xg, xb}) / hn::Max(centre, splat(0.02f)), splat(0.25f)),
                        splat(4.0f));
                    const V add = correction * gain;
                    er = hn::IfThenElse(passR, er, max0(xr + add) + max0(er - xr));
                    eg = hn::IfThenElse(passG, eg, max0(xg + add) + max0(eg - xg));
                    eb = hn::IfThenElse(passB, eb, max0(xb + add) + max0(eb - xb));
                }
                er = hn::IfThenElse(passR, er, clamp01(er));
                eg = hn::IfThenElse(passG, eg, clamp01(eg));
                eb = hn::IfThenElse(passB, eb, clamp01(eb));
                if (p.outputLinear) {
                    er = max0(srgbDecodeOpen(er, pows));
                    eg = max0(srgbDecodeOpen(eg, pows));
                    eb = max0(srgbDecodeOpen(eb, pows));
                }
                if (x < whole) {
                    hn::StoreInterleaved4(hn::BitCast(du, hn::DemoteTo(dh, er)),
                                          hn::BitCast(du, hn::DemoteTo(dh, eg)),
                                          hn::BitCast(du, hn::DemoteTo(dh, eb)), opaque, du,
                                          row + static_cast<std::size_t>(x) * 4);
                    continue;
                }
                // An interleaved store of the last, partial vector would run past the row's end,
                // so it is parked in planes and only the pixels below w are copied out.
                hn::Store(hn::DemoteTo(dh, er), dh, halves.get() + x);
                hn::Store(hn::DemoteTo(dh, eg), dh, halves.get() + padded + x);
                hn::Store(hn::DemoteTo(dh, eb), dh, halves.get() + 2 * padded + x);
            } else {
                hn::Store(er, d, encR.get() + x);
                hn::Store(eg, d, encG.get() + x);
                hn::Store(eb, d, encB.get() + x);
                hn::Store(correction, d, corr.get() + x);
                hn::Store(centre, d, cent.get() + x);
            }
        }
        if (vectorLooks) {
            const std::uint16_t* bits = reinterpret_cast<const std::uint16_t*>(halves.get());
            for (int x = whole; x < w; ++x) {
                row[x * 4] = bits[x];
                row[x * 4 + 1] = bits[padded + x];
                row[x * 4 + 2] = bits[2 * padded + x];
                row[x * 4 + 3] = 0x3C00;
            }
            continue;
        }
        const float py = static_cast<float>(y) + 0.5f;
        for (int x = 0; x < w; ++x) {
            // Positions are pixel centres, hence the added 0.5. No print layer is worked out on
            // this path, as takesPlan turns away plans with printSim.
            Px e = developLooks({encR[x], encG[x], encB[x]}, p, s, static_cast<float>(x) + 0.5f, py,
                                -1.0f, Sharp{corr[x], cent[x]});
            if (p.outputLinear) {
                // The qualified name picks the scalar template; the unqualified one would find
                // this namespace's vector version.
                e = {std::max(cameraraw::srgbDecodeOpen<ReferenceMath>(e.r), 0.0f),
                     std::max(cameraraw::srgbDecodeOpen<ReferenceMath>(e.g), 0.0f),
                     std::max(cameraraw::srgbDecodeOpen<ReferenceMath>(e.b), 0.0f)};
            }
            row[x * 4] = floatToHalf(e.r);
            row[x * 4 + 1] = floatToHalf(e.g);
            row[x * 4 + 2] = floatToHalf(e.b);
            row[x * 4 + 3] = 0x3C00;
        }
    }
    return true;
}

// Full vectors first, then the remainder through a zero-filled buffer, so nothing is read or
// written beyond n. With n = 10 and N = 8, two values take the second way.
void PowTableValues(const PowTable& table, const float* in, float* out, std::size_t n) {
    const D d;
    const std::size_t N = hn::Lanes(d);
    const Pow pow{table.values.data(), table.y};
    std::size_t i = 0;
    for (; i + N <= n; i += N) hn::StoreU(powOf(hn::LoadU(d, in + i), pow), d, out + i);
    if (i == n) return;
    auto rest = hwy::AllocateAligned<float>(N);
    std::fill(rest.get(), rest.get() + N, 0.0f);
    std::copy(in + i, in + n, rest.get());
    hn::Store(powOf(hn::Load(d, rest.get()), pow), d, rest.get());
    std::copy(rest.get(), rest.get() + (n - i), out + i);
}

}  // namespace HWY_NAMESPACE
}  // namespace cameraraw
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace cameraraw {

// Collects the compiled variants of each function so that HWY_DYNAMIC_DISPATCH can pick one for
// the running processor. The HWY_ONCE block is compiled a single time, which keeps the public
// functions from being defined twice.
HWY_EXPORT(DevelopRowsVector);
HWY_EXPORT(PowTableValues);

// Converts as many values as the shorter span holds.
void powTableValues(const PowTable& table, std::span<const float> in, std::span<float> out) {
    HWY_DYNAMIC_DISPATCH(PowTableValues)
    (table, in.data(), out.data(), std::min(in.size(), out.size()));
}

bool developRowsVector(const Plan& plan, const DevelopSource& source, int firstRow, int endRow,
                       std::uint16_t* out) {
    return HWY_DYNAMIC_DISPATCH(DevelopRowsVector)(plan, source, firstRow, endRow, out);
}

}  // namespace cameraraw
#endif
