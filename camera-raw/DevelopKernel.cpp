#include "camera-raw/DevelopKernel.hpp"

#include <algorithm>
#include <cstring>

#include "camera-raw/HalfFloat.hpp"
#include "platform/ParallelBands.hpp"
#include "platform/Processors.hpp"

namespace cameraraw {

namespace {

inline float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
inline float smoothstep(float e0, float e1, float x) {
    if (x <= e0) return 0.0f;
    if (x >= e1) return 1.0f;
    const float u = (x - e0) / (e1 - e0);
    return u * u * (3.0f - 2.0f * u);
}
inline float mixf(float a, float b, float t) {
    return a + (b - a) * t;
}
inline Px mix(Px a, Px b, float t) {
    return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t)};
}
inline Px mixToward(float L, Px c, float t) {
    return {mixf(L, c.r, t), mixf(L, c.g, t), mixf(L, c.b, t)};
}
inline float lum(Px c) {
    return c.r * kLum.r + c.g * kLum.g + c.b * kLum.b;
}
inline Px max0(Px c) {
    return {std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)};
}
inline Px clampPx(Px c) {
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}
inline Px operator*(Px a, Px b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Px operator*(Px a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
inline Px operator+(Px a, Px b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Px operator-(Px a, Px b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline float dot(Px a, Px b) {
    return a.r * b.r + a.g * b.g + a.b * b.b;
}
template <class F>
inline Px each(Px c, F f) {
    return {f(c.r), f(c.g), f(c.b)};
}
// Per-channel pass markers: a marked channel keeps its value in gated stages.
struct Marks {
    bool r, g, b;
};
inline Px gate(Px result, Px enc, Marks pass) {
    return {pass.r ? enc.r : result.r, pass.g ? enc.g : result.g, pass.b ? enc.b : result.b};
}
// The carry rule: the stage works on 0..1 and the excess is added back.
struct Carried {
    Px x, over;
};
inline Carried carry(Px e) {
    Px x = clampPx(e);
    return {x, max0(e - x)};
}

// Reads a 1024-entry table at texel centres: linear between entries.
inline float sampleRow(const float* row, float v) {
    const float X = clamp01(v) * 1023.0f;
    const int i0 = static_cast<int>(X);
    const int i1 = std::min(i0 + 1, 1023);
    const float f = X - static_cast<float>(i0);
    return row[i0] + (row[i1] - row[i0]) * f;
}

// CIELAB steps run in double: the way back to RGB cancels large terms for
// saturated colours, which single precision would turn into visible error.
inline double labF(double t) {
    return t >= 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}
inline double labFInverse(double f) {
    const double f3 = f * f * f;
    return f3 >= 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
}

struct Lab {
    double fx, fy, fz;
};
inline Lab toLab(Px c) {
    const Px cl = max0(c);
    const double X = (0.4124564 * cl.r + 0.3575761 * cl.g + 0.1804375 * cl.b) / 0.95047;
    const double Y = 0.2126729 * cl.r + 0.7151522 * cl.g + 0.0721750 * cl.b;
    const double Z = (0.0193339 * cl.r + 0.1191920 * cl.g + 0.9503041 * cl.b) / 1.08883;
    return {labF(X), labF(Y), labF(Z)};
}
inline Px fromLabScaled(Lab lab, double s) {
    const double fx = lab.fy + (lab.fx - lab.fy) * s;
    const double fz = lab.fy + (lab.fz - lab.fy) * s;
    const double X = labFInverse(fx) * 0.95047, Y = labFInverse(lab.fy),
                 Z = labFInverse(fz) * 1.08883;
    Px c{static_cast<float>(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z),
         static_cast<float>(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z),
         static_cast<float>(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z)};
    return max0(c);
}

template <class M>
float powOf(float x, float y) {
    return M::pow(x, y);
}

template <class M>
inline Px srgbDecodeOpenPx(Px e) {
    return each(e, [](float v) { return srgbDecodeOpen<M>(v); });
}
template <class M>
inline Px srgbEncodeOpenPx(Px c) {
    return each(c, [](float v) { return srgbEncodeOpen<M>(v); });
}
template <class M>
inline Px srgbDecodePlainPx(Px e) {
    return each(e, [](float v) { return srgbDecodeOpen<M>(clamp01(v)); });
}
template <class M>
inline Px srgbEncodePlainPx(Px c) {
    return each(c, [](float v) { return clamp01(srgbEncodeOpen<M>(v)); });
}

// Stage 4: the power curve about mid-grey.
template <class M>
inline Px contrastStage(Px c, const Plan& p) {
    const float k = p.contrastK;
    auto curve = [k](float v) {
        const float x = std::max(v / 0.18f, 1e-5f);
        return 0.18f * (k == 1.0f ? x : M::pow(x, k));
    };
    const Px pc = each(c, curve);
    const float Lc = lum(max0(c));
    const Px lc = c * (curve(Lc) / std::max(Lc, 1e-6f));
    return mix(pc, lc, smoothstep(0.45f, 1.0f, Lc));
}

template <class M>
inline Px preserveHighlightsStage(Px c, float srcLum, float m, const Plan& p) {
    c = max0(c);
    const float L = lum(c);
    const float G = L / std::max(srcLum, 1e-6f);
    if (!(G > 1.0f && L > 1e-6f)) return c;
    float base = L;
    if (p.hasMask) base = std::clamp(std::max(m, 1e-5f) * G, 0.25f * L, 4.0f * L);
    const float outL =
        preserveCurve(preserveCurve(base, G, powOf<M>) * (L / std::max(base, 1e-6f)), G, powOf<M>);
    return c * (outL / L);
}

template <class M>
inline Px preserveColorsStage(Px c, Px cw, float srcLum, float m, const Plan& p) {
    const Px cc = max0(c);
    const Px G3{std::max(cc.r / std::max(cw.r, 1e-6f), 1.0f),
                std::max(cc.g / std::max(cw.g, 1e-6f), 1.0f),
                std::max(cc.b / std::max(cw.b, 1e-6f), 1.0f)};
    Px base3 = cc;
    const float L2 = lum(cc);
    if (p.hasMask && L2 > 1e-6f) {
        const float Gl = std::max(L2 / std::max(srcLum, 1e-6f), 1.0f);
        const float B = std::clamp(std::max(m, 1e-5f) * Gl, 0.25f * L2, 4.0f * L2);
        const Px scaled = cc * (B / L2);
        base3 = {std::clamp(scaled.r, 0.25f * cc.r, 4.0f * cc.r),
                 std::clamp(scaled.g, 0.25f * cc.g, 4.0f * cc.g),
                 std::clamp(scaled.b, 0.25f * cc.b, 4.0f * cc.b)};
    }
    auto curve3 = [](Px v, Px g) {
        return Px{preserveCurve(v.r, g.r, powOf<M>), preserveCurve(v.g, g.g, powOf<M>),
                  preserveCurve(v.b, g.b, powOf<M>)};
    };
    const Px inner = curve3(base3, G3);
    const Px ratio{cc.r / std::max(base3.r, 1e-6f), cc.g / std::max(base3.g, 1e-6f),
                   cc.b / std::max(base3.b, 1e-6f)};
    return curve3(inner * ratio, G3);
}

// One tap of the luma plane, transparent outside: none when more than 0.001
// of its bilinear footprint lies outside the picture.
inline bool tapValue(const DevelopSource& s, int x, int y, const DevelopSource::Tap& tap,
                     float& value) {
    const int w = s.image->width, h = s.image->height;
    const int x0 = x + tap.dx, y0 = y + tap.dy;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const float* row = s.lumaRow(y0) + x0;
        value = tap.weights[0] * row[0] + tap.weights[1] * row[1] + tap.weights[2] * row[w] +
                tap.weights[3] * row[w + 1];
        return true;
    }
    float sum = 0.0f, inside = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const int xx = x0 + (k & 1), yy = y0 + (k >> 1);
        if (xx < 0 || xx >= w || yy < 0 || yy >= h) continue;
        inside += tap.weights[k];
        sum += tap.weights[k] * s.lumaRow(yy)[xx];
    }
    if (inside < 0.999f) return false;
    value = sum;
    return true;
}

template <class M>
inline Sharp sharpenSignal(const Plan& p, const DevelopSource& s, int x, int y) {
    auto tap = [&](const DevelopSource::Tap& t, float fallback) {
        float v = 0;
        if (!tapValue(s, x, y, t, v)) return fallback;
        return M::pow(std::max(v, 0.0f), 1.0f / 2.2f);
    };
    const float ec = M::pow(std::max(s.lumaRow(y)[x], 0.0f), 1.0f / 2.2f);
    float a[8];
    float mA = 0, mB = 0;
    for (int i = 0; i < 8; ++i) {
        a[i] = tap(s.taps[i], ec);
        mA += a[i];
    }
    for (int i = 8; i < 16; ++i) mB += tap(s.taps[i], ec);
    mA /= 8.0f;
    mB /= 8.0f;
    const float dWide = ec - (0.25f * ec + 0.45f * mA + 0.30f * mB);
    const float dFine = ec - mA;
    const float dSoft = dWide / (1.0f + std::fabs(dWide) / 0.04f);
    const float d = mixf(dSoft, dWide + 0.6f * dFine, p.sharpDetail);
    float m = 1.0f;
    if (p.sharpMasking > 0.001f) {
        const float gx = a[0] - a[4], gy = a[2] - a[6];
        const float th = 0.12f * p.sharpMasking;
        m = smoothstep(0.5f * th, 1.5f * th + 0.004f, std::sqrt(gx * gx + gy * gy));
    }
    return {p.sharpAmount * m * d, ec};
}

template <class M>
inline Px applyLook(Px e, const Plan& p) {
    auto [x, over] = carry(e);
    const auto& L = p.look;
    auto row = [&](const Float3& r) { return r[0] * x.r + r[1] * x.g + r[2] * x.b; };
    x = {row(L.matrixR), row(L.matrixG), row(L.matrixB)};
    x = mixToward(lum(x), x, L.saturation);
    const float mono = x.r * L.monoWeights[0] + x.g * L.monoWeights[1] + x.b * L.monoWeights[2];
    x = mix(x, Px{mono, mono, mono}, L.mono);
    x = clampPx(x);
    x = each(x, [&](float v) {
        const float s = v * v * (3.0f - 2.0f * v);
        return L.lift + (L.gain - L.lift) * (v + L.contrast * (s - v));
    });
    const float l = clamp01(lum(x));
    const float wS = 1.0f - smoothstep(0.0f, 0.55f, l), wH = smoothstep(0.45f, 1.0f, l);
    x = x + Px{L.shadowTint[0], L.shadowTint[1], L.shadowTint[2]} * wS +
        Px{L.highlightTint[0], L.highlightTint[1], L.highlightTint[2]} * wH;
    return clampPx(x) + over;
}

struct ZoneWeights {
    float dark, shadow, light;
};
inline ZoneWeights cwWeights(float v, const Plan& p) {
    constexpr float f = 0.06f;
    const float rD = std::clamp(p.cwRange[0], 0.05f, 0.45f),
                rL = std::clamp(p.cwRange[2], 0.05f, 0.45f);
    const float wD = 1.0f - smoothstep(2 * rD - f, 2 * rD + f, v);
    const float wL = smoothstep(1 - 2 * rL - f, 1 - 2 * rL + f, v);
    return {wD, std::max(0.0f, 1.0f - wD - wL), wL};
}
inline Px cwOffset(float px, float py, float lm) {
    const float l = 0.25f * std::clamp(lm, -2.0f, 2.0f);
    const float x = std::clamp(px, -1.0f, 1.0f), y = std::clamp(py, -1.0f, 1.0f);
    return {l + 0.25f * (x * 0.0f + y * 1.0f), l + 0.25f * (x * -0.8660254037844387f + y * -0.5f),
            l + 0.25f * (x * 0.8660254037844387f + y * -0.5f)};
}

template <class M>
inline Px colorWheels(Px e, const Plan& p) {
    auto [x, over] = carry(e);
    Px o[4];
    for (int i = 0; i < 4; ++i) o[i] = cwOffset(p.cwX[i], p.cwY[i], p.cwLuma[i]);
    auto tonal = [&](float v, float oG, float oD, float oS, float oL) {
        const auto w = cwWeights(v, p);
        return std::max(v + oG + oD * w.dark + oS * w.shadow + oL * w.light, 0.0f);
    };
    const Px t{tonal(x.r, o[3].r, o[0].r, o[1].r, o[2].r),
               tonal(x.g, o[3].g, o[0].g, o[1].g, o[2].g),
               tonal(x.b, o[3].b, o[0].b, o[1].b, o[2].b)};
    const Px kGPX{0.30f, 0.59f, 0.11f};
    const float L = dot(t, kGPX);
    const auto w = cwWeights(clamp01(L), p);
    const float s = 1.0f + (std::clamp(p.cwSat[0], 0.0f, 4.0f) - 1.0f) * w.dark +
                    (std::clamp(p.cwSat[1], 0.0f, 4.0f) - 1.0f) * w.shadow +
                    (std::clamp(p.cwSat[2], 0.0f, 4.0f) - 1.0f) * w.light;
    const Px o1 = max0(mixToward(L, t, std::max(0.0f, s)));
    const float sm = std::clamp(p.cwSat[3], 0.0f, 4.0f);
    Px m = max0(mixToward(dot(o1, kGPX), o1, sm));
    const float Y0 = lum(srgbDecodeOpenPx<M>(t));
    const Px linM = srgbDecodeOpenPx<M>(m);
    const float Y1 = lum(linM);
    if (Y1 > 1e-6f) m = srgbEncodeOpenPx<M>(linM * (Y0 / Y1));
    return max0(m) + over;
}

inline float hue2rgb(float p, float q, float t) {
    const float u = t - std::floor(t);
    if (u < 1.0f / 6.0f) return p + (q - p) * 6.0f * u;
    if (u < 0.5f) return q;
    if (u < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - u) * 6.0f;
    return p;
}

inline Px hslCurves(Px e, const Plan& p) {
    auto [x, over] = carry(e);
    const float mx = std::max({x.r, x.g, x.b}), mn = std::min({x.r, x.g, x.b});
    const float l = (mx + mn) / 2.0f, d = mx - mn;
    float h = 0, s = 0;
    if (d > 1e-6f) {
        s = l > 0.5f ? d / std::max(2.0f - mx - mn, 1e-6f) : d / std::max(mx + mn, 1e-6f);
        float hue;
        if (mx == x.r)
            hue = (x.g - x.b) / d + (x.g < x.b ? 6.0f : 0.0f);
        else if (mx == x.g)
            hue = (x.b - x.r) / d + 2.0f;
        else
            hue = (x.r - x.g) / d + 4.0f;
        h = hue / 6.0f;
    }
    const float* rows = p.hsl.data();
    auto sample = [&](float v, int row) { return sampleRow(rows + row * 1024, v); };
    const float sGain = sample(h, 1) * sample(l, 3) * sample(s, 4) * 8.0f;
    const float lGain = sample(h, 2) * sample(s, 5) * 4.0f;
    const float shift = (sample(h, 0) - 0.5f) * 0.5f;
    float nh = h + shift + 1.0f;
    nh -= std::floor(nh);
    const float ns = clamp01(s * sGain), nl = clamp01(l * lGain);
    Px c;
    if (ns <= 1e-6f) {
        c = {nl, nl, nl};
    } else {
        const float q = nl < 0.5f ? nl * (1.0f + ns) : nl + ns - nl * ns;
        const float pp = 2.0f * nl - q;
        c = {hue2rgb(pp, q, nh + 1.0f / 3.0f), hue2rgb(pp, q, nh),
             hue2rgb(pp, q, nh - 1.0f / 3.0f)};
    }
    return clampPx(c) + over;
}

inline Px toneCurve(Px e, const Plan& p, Marks passCurve) {
    auto [x, over] = carry(e);
    const float* curve = p.curve.data();
    Px y{sampleRow(curve, x.r), sampleRow(curve, x.g), sampleRow(curve, x.b)};
    if (over.r > 0 || over.g > 0 || over.b > 0) {
        const float slope = (curve[1023] - sampleRow(curve, 1.0f - 1.0f / 64.0f)) * 64.0f;
        y = y + over * slope;
    }
    return gate(y, e, passCurve);
}

inline float softLight(float a, float b) {
    if (b <= 0.5f) return a - (1.0f - 2.0f * b) * a * (1.0f - a);
    const float D = a < 0.25f ? ((16.0f * a - 12.0f) * a + 4.0f) * a : std::sqrt(a);
    return a + (2.0f * b - 1.0f) * (D - a);
}

template <class M>
inline Px cmykCompose(Px e, const Plan& p) {
    const Px e1 = clampPx(e);
    const float c0 = 1 - e1.r, m0 = 1 - e1.g, y0 = 1 - e1.b;
    const float kin = std::min({c0, m0, y0});
    const auto& pr = p.print;
    const float k =
        pr.kMax * M::pow(clamp01((kin - pr.kStart) / std::max(1.0f - pr.kStart, 0.001f)),
                         std::max(pr.kGamma, 0.05f));
    auto plate = [](Px ink, float coverage) { return mix(Px{1, 1, 1}, ink, coverage); };
    Px tC = plate({0.004f, 0.620f, 0.859f}, c0), tM = plate({0.925f, 0.060f, 0.549f}, m0);
    Px tY = plate({1.000f, 0.929f, 0.004f}, 0.9f * y0), tK = plate({0.500f, 0.500f, 0.505f}, k);
    auto density = [](Px& t, float ink) {
        if (ink != 1.0f) t = each(t, [ink](float v) { return M::pow(v, ink); });
    };
    density(tC, pr.inkC);
    density(tM, pr.inkM);
    density(tY, pr.inkY);
    density(tK, pr.inkK);
    const float dbg = p.cmykDebug;
    if (dbg > 0.5f) {
        if (dbg < 1.5f) return tC;
        if (dbg < 2.5f) return tM;
        if (dbg < 3.5f) return tY;
        if (dbg < 4.5f) return tK;
        if (dbg < 5.5f) return tC * tM;
        if (dbg < 6.5f) return tC * tM * tY;
    }
    return tC * tM * tY * tK;
}

template <class M>
inline Px applyLUT(Px e, const Plan& p) {
    const int N = static_cast<int>(p.lutSize);
    Px x;
    if (p.lutDomain > 2.5f) {
        x = each(e, [](float v) {
            const float lin = M::pow(std::max(v, 0.0f), 2.2f);
            const float cct = lin < 0.0078125f ? 10.5402377416545f * lin + 0.0729055341958355f
                                               : (M::log2(std::max(lin, 1e-10f)) + 9.72f) / 17.52f;
            return clamp01(cct);
        });
    } else {
        x = clampPx(e);
        if (p.lutDomain > 1.5f) {
            x = each(x, [](float v) {
                const float lin = M::pow(v, 2.2f);
                return clamp01((685.0f + 300.0f * std::log10(std::max(lin, 1e-5f))) / 1023.0f);
            });
        } else if (p.lutDomain > 0.5f) {
            x = each(x, [](float v) { return M::pow(v, 2.2f); });
        }
    }
    const float X[3] = {x.r * (N - 1), x.g * (N - 1), x.b * (N - 1)};
    int i0[3], i1[3];
    float f[3];
    for (int c = 0; c < 3; ++c) {
        i0[c] = std::min(static_cast<int>(std::floor(X[c])), N - 1);
        i1[c] = std::min(i0[c] + 1, N - 1);
        f[c] = X[c] - static_cast<float>(i0[c]);
    }
    auto node = [&](int r, int g, int b) {
        const float* v =
            &p.lut[(static_cast<std::size_t>(g) * N * N + static_cast<std::size_t>(b) * N + r) * 3];
        return Px{v[0], v[1], v[2]};
    };
    auto corner = [&](int rb, int gb, int bb) {
        return node(rb ? i1[0] : i0[0], gb ? i1[1] : i0[1], bb ? i1[2] : i0[2]);
    };
    const float fr = f[0], fg = f[1], fb = f[2];
    const Px c000 = corner(0, 0, 0), c111 = corner(1, 1, 1);
    Px y;
    if (fr > fg) {
        if (fg > fb) {
            const Px c100 = corner(1, 0, 0), c110 = corner(1, 1, 0);
            y = c000 + (c100 - c000) * fr + (c110 - c100) * fg + (c111 - c110) * fb;
        } else if (fr > fb) {
            const Px c100 = corner(1, 0, 0), c101 = corner(1, 0, 1);
            y = c000 + (c100 - c000) * fr + (c111 - c101) * fg + (c101 - c100) * fb;
        } else {
            const Px c001 = corner(0, 0, 1), c101 = corner(1, 0, 1);
            y = c000 + (c101 - c001) * fr + (c111 - c101) * fg + (c001 - c000) * fb;
        }
    } else if (fb > fg) {
        const Px c001 = corner(0, 0, 1), c011 = corner(0, 1, 1);
        y = c000 + (c111 - c011) * fr + (c011 - c001) * fg + (c001 - c000) * fb;
    } else if (fb > fr) {
        const Px c010 = corner(0, 1, 0), c011 = corner(0, 1, 1);
        y = c000 + (c111 - c011) * fr + (c010 - c000) * fg + (c011 - c010) * fb;
    } else {
        const Px c010 = corner(0, 1, 0), c110 = corner(1, 1, 0);
        y = c000 + (c110 - c010) * fr + (c010 - c000) * fg + (c111 - c110) * fb;
    }
    if (p.lutDomain > 2.5f) return clampPx(y);
    if (p.lutDomain > 1.5f) {
        return each(y, [](float v) {
            const float lin = std::pow(10.0f, (clamp01(v) * 1023.0f - 685.0f) / 300.0f);
            return M::pow(clamp01(lin), 1.0f / 2.2f);
        });
    }
    if (p.lutDomain > 0.5f) return each(y, [](float v) { return M::pow(clamp01(v), 1.0f / 2.2f); });
    return y;
}

template <class M>
inline Px applyVignette(Px enc, const Plan& p, float px, float py) {
    const auto& F = p.vigFrame;
    const float nx = px / std::max(p.srcSize[0], 1.0f), ny = py / std::max(p.srcSize[1], 1.0f);
    const float hx = std::max((F[2] - F[0]) / 2.0f, 1e-4f),
                hy = std::max((F[3] - F[1]) / 2.0f, 1e-4f);
    const float ux = (nx - (F[0] + hx)) / hx, uy = (ny - (F[1] + hy)) / hy;
    const float fpx = std::max(p.srcSize[0] * (F[2] - F[0]), 1.0f),
                fpy = std::max(p.srcSize[1] * (F[3] - F[1]), 1.0f);
    const float big = std::max(fpx, fpy);
    const float round = clamp01(p.vigRoundness);
    const float scx = mixf(1.0f, fpx / big, round), scy = mixf(1.0f, fpy / big, round);
    const float n = mixf(2.0f, 8.0f, clamp01(-p.vigRoundness));
    const float ax = std::fabs(ux * scx), ay = std::fabs(uy * scy);
    const float d = M::pow(M::pow(ax, n) + M::pow(ay, n), 1.0f / n);
    const float dC =
        std::max(M::pow(M::pow(std::fabs(scx), n) + M::pow(std::fabs(scy), n), 1.0f / n), 1e-4f);
    const float dn = d / dC;
    const float r0 = mixf(0.25f, 1.0f, clamp01(p.vigMidpoint));
    const float hw = std::max(mixf(0.03f, 0.9f, clamp01(p.vigFeather)), 0.02f);
    const float m = smoothstep(r0 - hw, r0 + hw, dn);
    Px lin = srgbDecodeOpenPx<M>(enc);
    if (p.vigAmount < 0.0f) {
        const float lumV = std::clamp(lum(max0(lin)), 0.0f, 4.0f);
        const float keep = p.vigHighlights * smoothstep(0.35f, 1.0f, lumV);
        lin = lin * (1.0f + p.vigAmount * m * (1.0f - keep));
    } else {
        const Px lifted{std::max(lin.r, 1.0f), std::max(lin.g, 1.0f), std::max(lin.b, 1.0f)};
        lin = mix(lin, lifted, p.vigAmount * m);
    }
    return srgbEncodeOpenPx<M>(max0(lin));
}

template <class M>
Px encodedLooks(Px enc, const Plan& p, const DevelopSource& s, float px, float py, float printLayer,
                Sharp sharp) {
    const Marks pass{enc.r >= 1.0f, enc.g >= 1.0f, enc.b >= 1.0f};
    const Marks passCurve{enc.r >= 1.0001f, enc.g >= 1.0001f, enc.b >= 1.0001f};
    if (p.lookOn) enc = gate(applyLook<M>(enc, p), enc, pass);
    if (p.desatWhiteOn) {
        auto [x, over] = carry(enc);
        const Px lin = srgbDecodePlainPx<M>(x);
        const float lumL = lum(lin);
        const float W = std::max(p.desatWhiteMax, 0.001f);
        const float wDW = smoothstep(0.40f, 0.80f, lumL / W);
        const Px result =
            srgbEncodePlainPx<M>(max0(mixToward(lumL, lin, 1.0f + p.vibrance * wDW))) + over;
        enc = gate(result, enc, pass);
    }
    if (p.cwOn) enc = gate(colorWheels<M>(enc, p), enc, pass);
    if (p.hslOn) enc = gate(hslCurves(enc, p), enc, pass);
    if (p.curveOn) enc = toneCurve(enc, p, passCurve);
    if (p.sharpenOn) {
        auto [x, over] = carry(enc);
        const float gain = std::clamp(lum(x) / std::max(sharp.centre, 0.02f), 0.25f, 4.0f);
        const float add = sharp.correction * gain;
        const Px sh = max0(Px{x.r + add, x.g + add, x.b + add});
        enc = gate(sh + over, enc, pass);
    }
    if (printLayer >= 0.0f) {
        auto [x, over] = carry(enc);
        const Px blended{softLight(x.r, printLayer), softLight(x.g, printLayer),
                         softLight(x.b, printLayer)};
        enc = gate(blended + over, enc, pass);
    }
    enc = gate(clampPx(enc), enc, pass);
    if (p.cmyk) enc = cmykCompose<M>(enc, p);
    if (p.hasLUT) enc = applyLUT<M>(enc, p);
    if (p.vignetteOn) enc = applyVignette<M>(enc, p, px, py);
    if (p.grainOn) {
        const float gx = p.grainIX[0] * px + p.grainIX[1] * py + p.grainIX[2];
        const float gy = p.grainIY[0] * px + p.grainIY[1] * py + p.grainIY[2];
        const auto cellX = static_cast<std::int32_t>(std::floor(gx / 1.5f));
        const auto cellY = static_cast<std::int32_t>(std::floor(gy / 1.5f));
        const float n = grainNoise(cellX, cellY);
        const float lg = clamp01(lum(clampPx(enc)));
        const float wG = 4.0f * lg * (1.0f - lg) * 0.85f + 0.15f;
        const float add = n * p.grain * 0.22f * wG;
        enc = enc + Px{add, add, add};
    }
    (void)s;
    return enc;
}

// The highlight mask's red channel at a source position (bilinear, clamped).
inline float maskAt(const DevelopSource& s, float px, float py) {
    const int mw = s.mask->width, mh = s.mask->height;
    const float tx = px * static_cast<float>(mw) / static_cast<float>(s.image->width) - 0.5f;
    const float ty = py * static_cast<float>(mh) / static_cast<float>(s.image->height) - 0.5f;
    const float fx0 = std::floor(tx), fy0 = std::floor(ty);
    const float fx = tx - fx0, fy = ty - fy0;
    const int x0 = std::clamp(static_cast<int>(fx0), 0, mw - 1),
              x1 = std::clamp(static_cast<int>(fx0) + 1, 0, mw - 1);
    const int y0 = std::clamp(static_cast<int>(fy0), 0, mh - 1),
              y1 = std::clamp(static_cast<int>(fy0) + 1, 0, mh - 1);
    const auto& v = s.maskValues;
    const float top = mixf(v[y0 * mw + x0], v[y0 * mw + x1], fx);
    const float bottom = mixf(v[y1 * mw + x0], v[y1 * mw + x1], fx);
    return mixf(top, bottom, fy);
}

}  // namespace

template <class M>
float srgbEncodeOpen(float c) {
    c = std::max(c, 0.0f);
    return c < 0.0031308f ? 12.92f * c : 1.055f * M::pow(c, 1.0f / 2.4f) - 0.055f;
}
template <class M>
float srgbDecodeOpen(float e) {
    const float x = std::max(e, 0.0f);
    return x < 0.04045f ? x / 12.92f : M::pow((x + 0.055f) / 1.055f, 2.4f);
}

float edrShoulder(float c, float headroom) {
    const float H = std::max(headroom, 1.0f);
    const float k = 0.85f * H;
    if (c < k) return c;
    const float range = H - k;
    const float W = k + 2.0f * range;
    const float t = W - std::clamp(c, k, W);
    return H - t * t * 0.25f / range;
}

template <class M>
float srgbEncode(float c, float headroom) {
    const float cap = headroom <= 1.0f ? 1.0f : 1.055f * M::pow(headroom, 1.0f / 2.4f) - 0.055f;
    // At the shoulder's ceiling the result is the cap itself: the SDR white
    // is exactly 1.0, not the encoding of 1.0 one ulp below it.
    if (c >= std::max(headroom, 1.0f) * 1.15f) return cap;
    c = edrShoulder(std::max(c, 0.0f), headroom);
    return std::clamp(srgbEncodeOpen<M>(c), 0.0f, cap);
}

float preserveCurve(float L, float G, float (*pow)(float, float)) {
    const float g = std::max(G, 1.0f);
    const float A = 1.05f * pow(3.8f, 1.0f / (g * g));
    const float knee = 0.762f * A;
    const float range = std::max(A - knee, 0.001f);
    if (L < knee) return L;
    const float t = (L - knee) / range;
    return knee + range * t / (1.0f + t);
}

float grainNoise(std::int32_t cellX, std::int32_t cellY) {
    const float d = static_cast<float>(cellX) * 12.9898f + static_cast<float>(cellY) * 78.233f;
    const float v = std::sin(d) * 43758.5453f;
    return v - std::floor(v) - 0.5f;
}

namespace {

// The sharpening's luma of picture rows [first, end) into `out`, in row
// bands on at most `threads` workers.
void makeLumaRows(const HalfImage& image, const Plan& plan, int first, int end, float* out,
                  unsigned threads) {
    const float* table = halfToFloatTable();
    const std::size_t width = static_cast<std::size_t>(image.width);
    constexpr int bandRows = 16;
    platform::parallelBands((end - first + bandRows - 1) / bandRows, threads, [&](int band) {
        const int y0 = first + band * bandRows, y1 = std::min(end, y0 + bandRows);
        const std::size_t begin = static_cast<std::size_t>(y0) * width;
        const std::size_t stop = static_cast<std::size_t>(y1) * width;
        float* o = out + (begin - static_cast<std::size_t>(first) * width);
        for (std::size_t i = begin; i < stop; ++i) {
            const std::uint16_t* px = &image.rgba[i * 4];
            const Px c = max0(Px{table[px[0]], table[px[1]], table[px[2]]}) *
                         Px{plan.wb[0], plan.wb[1], plan.wb[2]};
            *o++ = std::max(lum(c), 0.0f);
        }
    });
}

}  // namespace

DevelopSource makeDevelopSource(const HalfImage& image, const Plan& plan, const HalfImage* mask,
                                unsigned threads, bool wholeLuma) {
    DevelopSource s;
    s.image = &image;
    const float* table = halfToFloatTable();
    if (plan.sharpenOn && wholeLuma) {
        s.luma.resize(static_cast<std::size_t>(image.width) * image.height);
        makeLumaRows(image, plan, 0, image.height, s.luma.data(), threads);
    }
    if (plan.sharpenOn) {
        // Offsets of the two rings in source pixels (the outer one twice as
        // wide and turned by 22.5 degrees).
        const float rc = plan.sharpRadius / std::max(plan.srcPerCanvas, 1e-4f);
        const float dg = 0.70710678f * rc, c1 = 1.84775907f * rc, s1 = 0.76536686f * rc;
        const float offsets[16][2] = {
            {rc, 0},  {dg, dg}, {0, rc},   {-dg, dg}, {-rc, 0},   {-dg, -dg}, {0, -rc},  {dg, -dg},
            {c1, s1}, {s1, c1}, {-s1, c1}, {-c1, s1}, {-c1, -s1}, {-s1, -c1}, {s1, -c1}, {c1, -s1}};
        for (int k = 0; k < 16; ++k) {
            const float fx0 = std::floor(offsets[k][0]), fy0 = std::floor(offsets[k][1]);
            const float fx = offsets[k][0] - fx0, fy = offsets[k][1] - fy0;
            auto& tap = s.taps[static_cast<std::size_t>(k)];
            tap.dx = static_cast<int>(fx0);
            tap.dy = static_cast<int>(fy0);
            tap.weights[0] = (1 - fx) * (1 - fy);
            tap.weights[1] = fx * (1 - fy);
            tap.weights[2] = (1 - fx) * fy;
            tap.weights[3] = fx * fy;
        }
    }
    if (mask && plan.hasMask && mask->width >= 1 && mask->height >= 1) {
        s.mask = mask;
        s.maskValues.resize(static_cast<std::size_t>(mask->width) * mask->height);
        for (std::size_t i = 0; i < s.maskValues.size(); ++i)
            s.maskValues[i] = table[mask->rgba[i * 4]];
    }
    return s;
}

template <class M>
Px developPixel(const Plan& p, const DevelopSource& s, int x, int y) {
    const float* table = halfToFloatTable();
    const std::uint16_t* src = s.image->pixel(x, y);
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    Px c = max0(Px{table[src[0]], table[src[1]], table[src[2]]});
    const Px cw = c * Px{p.wb[0], p.wb[1], p.wb[2]};
    const float srcLum = lum(cw);
    const float g = p.exposureGain;
    c = cw * g;
    if (p.shadows != 0.0f) {
        const float sw = 0.30f * std::min(g, 1.0f);
        const float ms = 1.0f - smoothstep(0.0f, sw, lum(c));
        c = max0(c * (1.0f + p.shadows * 1.10f * ms));
    }
    c = contrastStage<M>(c, p);
    if (p.saturation != 0.0f) c = mixToward(lum(c), c, 1.0f + p.saturation);
    if (p.satSmart != 0.0f) {
        const float L = lum(max0(c));
        c = mixToward(L, c, 1.0f + p.satSmart * (1.0f - smoothstep(0.70f, 0.98f, L)));
    }
    if (p.labSatOn) {
        const Lab lab = toLab(c);
        const float Ls = clamp01(static_cast<float>((116.0 * lab.fy - 16.0) / 100.0));
        c = fromLabScaled(lab, 1.0f + p.satLab * (1.0f - smoothstep(0.45f, 0.95f, Ls)));
    }
    if (p.desatGrayOn) {
        const Lab lab = toLab(c);
        const double a = 500.0 * (lab.fx - lab.fy), b = 200.0 * (lab.fy - lab.fz);
        const float wG =
            1.0f - smoothstep(12.0f, 30.0f, static_cast<float>(std::sqrt(a * a + b * b)));
        c = fromLabScaled(lab, 1.0f - p.desatGray * wG);
    }
    if (p.density != 0.0f) {
        const float L = lum(max0(c));
        c = mixToward(L, c, 1.0f + p.density * (1.0f - smoothstep(0.45f, 0.95f, L)));
    }
    if (p.densitySmart != 0.0f) {
        const float L = lum(max0(c));
        const float wDark = 1.0f - smoothstep(0.45f, 0.95f, L);
        const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
        const float chroma = clamp01((mx - mn) / std::max(mx, 1e-4f));
        const float wHead = p.densitySmart > 0.0f ? smoothstep(0.05f, 0.55f, 1.0f - chroma) : 1.0f;
        c = mixToward(L, c, 1.0f + p.densitySmart * wDark * wHead);
    }
    const bool needMask = (p.preserveHighlights || p.preserveColors) && p.hasMask && s.mask;
    const float m = needMask ? maskAt(s, px, py) : 0.0f;
    if (p.preserveHighlights) c = preserveHighlightsStage<M>(c, srcLum, m, p);
    if (p.preserveColors) c = preserveColorsStage<M>(c, cw, srcLum, m, p);
    float printLayer = -1.0f;
    if (p.printSim) {
        const float Y = lum(max0(c));
        const float fY = Y > 0.008856f ? M::cbrt(Y) : 7.787f * Y + 16.0f / 116.0f;
        const float Ls = clamp01((116.0f * fY - 16.0f) / 100.0f);
        printLayer = clamp01((Ls - p.printL0) / std::max(p.printL1 - p.printL0, 0.001f));
    }
    const Sharp sharp = p.sharpenOn ? sharpenSignal<M>(p, s, x, y) : Sharp{};
    if (p.outputLinear) {
        Px e = srgbEncodeOpenPx<M>(max0(c));
        e = encodedLooks<M>(e, p, s, px, py, printLayer, sharp);
        return max0(srgbDecodeOpenPx<M>(e));
    }
    const Px e{srgbEncode<M>(c.r, p.edrHeadroom), srgbEncode<M>(c.g, p.edrHeadroom),
               srgbEncode<M>(c.b, p.edrHeadroom)};
    return encodedLooks<M>(e, p, s, px, py, printLayer, sharp);
}

template <class M>
void developRows(const Plan& plan, const DevelopSource& source, int firstRow, int endRow,
                 std::uint16_t* out) {
    const int w = source.image->width;
    for (int y = firstRow; y < endRow; ++y) {
        std::uint16_t* row = out + static_cast<std::size_t>(y - firstRow) * w * 4;
        for (int x = 0; x < w; ++x) {
            const Px c = developPixel<M>(plan, source, x, y);
            row[x * 4] = floatToHalf(c.r);
            row[x * 4 + 1] = floatToHalf(c.g);
            row[x * 4 + 2] = floatToHalf(c.b);
            row[x * 4 + 3] = 0x3C00;
        }
    }
}

Sharp sharpenAt(const Plan& plan, const DevelopSource& source, int x, int y) {
    return sharpenSignal<ReferenceMath>(plan, source, x, y);
}

void highlightMaskRow(const DevelopSource& source, int y, float* out) {
    // maskAt over a row, the vertical half worked out once: the same sums.
    const DevelopSource& s = source;
    const int mw = s.mask->width, mh = s.mask->height;
    const float py = static_cast<float>(y) + 0.5f;
    const float ty = py * static_cast<float>(mh) / static_cast<float>(s.image->height) - 0.5f;
    const float fy0 = std::floor(ty);
    const float fy = ty - fy0;
    const int y0 = std::clamp(static_cast<int>(fy0), 0, mh - 1),
              y1 = std::clamp(static_cast<int>(fy0) + 1, 0, mh - 1);
    const float* upper = s.maskValues.data() + static_cast<std::size_t>(y0) * mw;
    const float* lower = s.maskValues.data() + static_cast<std::size_t>(y1) * mw;
    const float maskWidth = static_cast<float>(mw), imageWidth = static_cast<float>(s.image->width);
    for (int x = 0; x < s.image->width; ++x) {
        const float tx = (static_cast<float>(x) + 0.5f) * maskWidth / imageWidth - 0.5f;
        const float fx0 = std::floor(tx);
        const float fx = tx - fx0;
        const int x0 = std::clamp(static_cast<int>(fx0), 0, mw - 1),
                  x1 = std::clamp(static_cast<int>(fx0) + 1, 0, mw - 1);
        out[x] = mixf(mixf(upper[x0], upper[x1], fx), mixf(lower[x0], lower[x1], fx), fy);
    }
}

Px developLooks(Px enc, const Plan& plan, const DevelopSource& source, float px, float py,
                float printLayer, Sharp sharp) {
    return encodedLooks<ReferenceMath>(enc, plan, source, px, py, printLayer, sharp);
}

void developBand(const Plan& plan, const DevelopSource& source, int firstRow, int endRow,
                 std::span<std::uint16_t> band, unsigned threads, KernelPath path) {
    const std::size_t rowValues = static_cast<std::size_t>(source.image->width) * 4;
    constexpr int bandRows = 8;
    const int rows = endRow - firstRow;
    platform::parallelBands((rows + bandRows - 1) / bandRows, threads, [&](int b) {
        const int y0 = firstRow + b * bandRows, y1 = std::min(endRow, y0 + bandRows);
        std::uint16_t* out = band.data() + static_cast<std::size_t>(y0 - firstRow) * rowValues;
        if (path == KernelPath::vector && developRowsVector(plan, source, y0, y1, out)) return;
        developRows<ReferenceMath>(plan, source, y0, y1, out);
    });
}

DevelopStrips::DevelopStrips(const Plan& plan, const HalfImage& image, const HalfImage* mask,
                             unsigned threads, KernelPath path)
    : plan_(plan),
      source_(makeDevelopSource(image, plan, mask, threads, false)),
      threads_(threads),
      path_(path) {
    if (!plan.sharpenOn) return;
    for (const auto& t : source_.taps) {
        reachUp_ = std::max(reachUp_, -t.dy);
        reachDown_ = std::max(reachDown_, t.dy + 1);
    }
    // Strips of a few 8-row bands per worker: the workers stay busy, and the
    // luma rows of a strip stay in the cache between making and reading.
    const unsigned workers = threads ? threads : platform::usableProcessors();
    chunkRows_ = static_cast<int>(std::clamp(64u * workers, 64u, 1024u));
    const int windowRows = std::min(image.height, chunkRows_ + reachUp_ + reachDown_);
    source_.luma.resize(static_cast<std::size_t>(windowRows) * image.width);
}

void DevelopStrips::takeLumaRows(int first, int end) {
    const int h = source_.image->height;
    const std::size_t width = static_cast<std::size_t>(source_.image->width);
    const int lo = std::max(0, first - reachUp_), hi = std::min(h, end + reachDown_);
    // The window so far holds rows [lumaTop, held); rows from `lo` on stay.
    const int held = next_ == 0 ? 0 : std::min(h, first + reachDown_);
    const int kept = std::max(0, held - lo);
    if (kept > 0 && lo > source_.lumaTop) {
        float* base = source_.luma.data();
        std::memmove(base, base + static_cast<std::size_t>(lo - source_.lumaTop) * width,
                     static_cast<std::size_t>(kept) * width * sizeof(float));
    }
    source_.lumaTop = lo;
    // Rows from `held` on are below every row written so far.
    const int from = std::max(lo, held);
    if (from < hi)
        makeLumaRows(*source_.image, plan_, from, hi,
                     source_.luma.data() + static_cast<std::size_t>(from - lo) * width, threads_);
}

void DevelopStrips::develop(int firstRow, int endRow, std::span<std::uint16_t> band) {
    if (!plan_.sharpenOn) {
        developBand(plan_, source_, firstRow, endRow, band, threads_, path_);
        next_ = endRow;
        return;
    }
    const std::size_t rowValues = static_cast<std::size_t>(source_.image->width) * 4;
    for (int top = firstRow; top < endRow; top += chunkRows_) {
        const int bottom = std::min(endRow, top + chunkRows_);
        takeLumaRows(top, bottom);
        const std::size_t offset = static_cast<std::size_t>(top - firstRow) * rowValues;
        developBand(plan_, source_, top, bottom,
                    band.subspan(offset, static_cast<std::size_t>(bottom - top) * rowValues),
                    threads_, path_);
        next_ = bottom;
    }
}

void developRegion(const Plan& plan, const DevelopSource& source, std::span<std::uint16_t> out,
                   unsigned threads, KernelPath path) {
    developBand(plan, source, 0, source.image->height, out, threads, path);
}

template float srgbEncodeOpen<ReferenceMath>(float);
template float srgbDecodeOpen<ReferenceMath>(float);
template float srgbEncode<ReferenceMath>(float, float);
template Px developPixel<ReferenceMath>(const Plan&, const DevelopSource&, int, int);
template void developRows<ReferenceMath>(const Plan&, const DevelopSource&, int, int,
                                         std::uint16_t*);

}  // namespace cameraraw
