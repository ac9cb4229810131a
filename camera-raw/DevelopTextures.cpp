/*
 * Samples edited curves into half-float textures and converts colour wheels to and from a flat
 * list of numbers. A tone curve goes point by point through MGEvalToneCurve, while the HSL list is
 * split into curves by MGHSLCurvesSamples, each sampled by MGSampleHSLCurve into its own row of
 * 1024. Both kinds end in greyTexture, whose red channel resolvePlan reads back. No state is kept
 * between calls.
 */
#include "camera-raw/DevelopTextures.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {

namespace {

// t runs 0..1 across the interval, whereas m0 and m1 are slopes per unit of x, hence the factor h
// on both tangents.
template <class T>
T hermite(T t, T y0, T y1, T h, T m0, T m1) {
    const T t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * y1 +
           (t3 - t2) * h * m1;
}

HalfImageRef greyTexture(int width, int height, const float* values) {
    auto image = std::make_shared<HalfImage>(width, height);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        // The clamp is also where a tone curve that overshoots its points is cut to 0..1, as its
        // evaluation has no limit of its own.
        const std::uint16_t v = MGFloatToHalfNonNegative(std::clamp(values[i], 0.0f, 1.0f));
        image->rgba[i * 4] = image->rgba[i * 4 + 1] = image->rgba[i * 4 + 2] = v;
        // 0x3C00 is 1.0 as a half float, an opaque alpha.
        image->rgba[i * 4 + 3] = 0x3C00;
    }
    return image;
}

}  // namespace

// xs has to ascend, because the search takes the first point at or beyond x. For points (0, 0),
// (0.5, 0.7), (1, 1) and x = 0.25, the tangents are 1.4 and 1 and the result is 0.375. Outside the
// points the end values are held.
float MGEvalToneCurve(const float* xs, const float* ys, int n, float x) {
    if (!xs || !ys || n < 2) return x;
    if (x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    int i = n - 2;
    for (int k = 0; k <= n - 2; ++k) {
        if (x <= xs[k + 1]) {
            i = k;
            break;
        }
    }
    // The floor on the widths keeps the divisions finite when two points share an x.
    const float h = std::max(xs[i + 1] - xs[i], 0.00001f);
    const float m0 = i > 0 ? (ys[i + 1] - ys[i - 1]) / std::max(xs[i + 1] - xs[i - 1], 0.00001f)
                           : (ys[1] - ys[0]) / h;
    const float m1 = i < n - 2 ? (ys[i + 2] - ys[i]) / std::max(xs[i + 2] - xs[i], 0.00001f)
                               : (ys[n - 1] - ys[n - 2]) / h;
    return hermite((x - xs[i]) / h, ys[i], ys[i + 1], h, m0, m1);
}

HalfImageRef MGCurveLUTImage(const float* xs, const float* ys, int count) {
    if (!xs || !ys || count < 2) return nullptr;
    std::array<float, 1024> values{};
    for (int i = 0; i < 1024; ++i)
        values[i] = MGEvalToneCurve(xs, ys, count, static_cast<float>(i) / 1023.0f);
    return greyTexture(1024, 1, values.data());
}

void MGColorWheelsFromValues(const double* values, int count, MGColorWheels& w) {
    // Resetting first means a missing or empty list yields neutral wheels.
    w = MGColorWheels{};
    if (!values || count < 1) return;
    auto value = [&](int index, float fallback) {
        // A short list is accepted: numbers past its end, like those not finite, take the neutral
        // value.
        if (index >= count || !std::isfinite(values[index])) return fallback;
        return static_cast<float>(values[index]);
    };
    for (int i = 0; i < 4; ++i) {
        w.x[i] = std::clamp(value(i, 0), -1.0f, 1.0f);
        w.y[i] = std::clamp(value(4 + i, 0), -1.0f, 1.0f);
        w.luma[i] = std::clamp(value(8 + i, 0), -2.0f, 2.0f);
        w.sat[i] = std::clamp(value(12 + i, 1), 0.0f, 4.0f);
    }
    const MGColorWheels neutral;
    for (int j = 0; j < 3; ++j)
        w.range[j] = std::clamp(value(16 + j, neutral.range[j]), 0.05f, 0.45f);
}

// values needs room for 19 floats, laid out as four x, four y, four luma, four sat and three
// range, the order MGColorWheelsFromValues reads.
void MGColorWheelsToValues(const MGColorWheels& w, float* values) {
    if (!values) return;
    for (int i = 0; i < 4; ++i) {
        values[i] = w.x[i];
        values[4 + i] = w.y[i];
        values[8 + i] = w.luma[i];
        values[12 + i] = w.sat[i];
    }
    for (int j = 0; j < 3; ++j) values[16 + j] = w.range[j];
}

// out needs room for 1024 floats and is filled even when the points are unusable.
void MGSampleHSLCurve(const double* xs, const double* ys, int count, bool periodic, float* out) {
    if (!out) return;
    std::fill(out, out + 1024, 0.5f);
    if (!xs || !ys || count <= 0) return;
    struct Point {
        double x, y;
    };
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        if (std::isfinite(xs[i]) && std::isfinite(ys[i])) {
            points.push_back({std::clamp(xs[i], 0.0, 1.0), std::clamp(ys[i], 0.0, 1.0)});
        }
    }
    if (points.empty()) return;
    // A stable sort keeps points of equal x in input order, so the thinning below retains the one
    // given first.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<Point> kept{points.front()};
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The gap is measured from the last point kept, not from the previous input point, so a
        // dense run still leaves points more than 1/512 apart.
        if (points[i].x > kept.back().x + 1.0 / 512.0) kept.push_back(points[i]);
    }
    std::vector<Point> list;
    if (periodic) {
        // Copies one period to each side give the tangents near 0 and 1 their neighbours across
        // the wrap.
        for (const auto& p : kept) list.push_back({p.x - 1.0, p.y});
        list.insert(list.end(), kept.begin(), kept.end());
        for (const auto& p : kept) list.push_back({p.x + 1.0, p.y});
    } else {
        if (kept.front().x > 0) list.push_back({0.0, kept.front().y});
        list.insert(list.end(), kept.begin(), kept.end());
        if (kept.back().x < 1) list.push_back({1.0, kept.back().y});
    }
    const std::size_t N = list.size();
    if (N < 2) {
        std::fill(out, out + 1024, static_cast<float>(list.front().y));
        return;
    }
    std::vector<double> h(N - 1), delta(N - 1), m(N);
    for (std::size_t k = 0; k + 1 < N; ++k) {
        // Points at both 0 and 1 of a periodic curve coincide once shifted, giving a width of 0;
        // the floor keeps delta finite.
        h[k] = std::max(list[k + 1].x - list[k].x, 0.000001);
        delta[k] = (list[k + 1].y - list[k].y) / h[k];
    }
    m[0] = delta[0];
    m[N - 1] = delta[N - 2];
    for (std::size_t k = 1; k + 1 < N; ++k)
        m[k] = delta[k - 1] * delta[k] <= 0 ? 0.0 : (delta[k - 1] + delta[k]) / 2;
    for (std::size_t k = 0; k + 1 < N; ++k) {
        if (std::fabs(delta[k]) < 1e-12) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / delta[k], b = m[k + 1] / delta[k];
        // Limiting the two slope ratios to a circle of radius 3 keeps the cubic monotone. With
        // delta 1 and both tangents 4, the sum is 32, tau is about 0.53 and each tangent becomes
        // about 2.12. Tangents only shrink here, so intervals already handled stay within the
        // limit.
        if (a * a + b * b > 9) {
            const double tau = 3 / std::sqrt(a * a + b * b);
            m[k] = tau * a * delta[k];
            m[k + 1] = tau * b * delta[k];
        }
    }
    for (int j = 0; j < 1024; ++j) {
        const double t = j / 1023.0;
        double v;
        if (t <= list[0].x) {
            v = list[0].y;
        } else if (t >= list[N - 1].x) {
            v = list[N - 1].y;
        } else {
            std::size_t k = N - 2;
            for (std::size_t i = 0; i + 1 < N; ++i) {
                if (t <= list[i + 1].x) {
                    k = i;
                    break;
                }
            }
            v = hermite((t - list[k].x) / h[k], list[k].y, list[k + 1].y, h[k], m[k], m[k + 1]);
        }
        out[j] = static_cast<float>(std::clamp(v, 0.0, 1.0));
    }
}

bool MGHSLCurvesSamples(std::span<const double> list, HSLSamples* samples) {
    if (!samples) return false;
    samples->fill(0.5f);
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(list.size());
    if (length <= 0) return false;
    std::ptrdiff_t p = 0;
    for (int curve = 0; curve < 6 && p < length; ++curve) {
        const double raw = list[static_cast<std::size_t>(p)];
        std::ptrdiff_t n =
            std::isfinite(raw)
                ? static_cast<std::ptrdiff_t>(std::llround(std::clamp(raw, -1e9, 1e9)))
                : 0;
        // The count is cut to the pairs that are really left, so the reads below stay inside the
        // list.
        n = std::clamp<std::ptrdiff_t>(n, 0, (length - p - 1) / 2);
        std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            xs[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(p + 1 + 2 * i)];
            ys[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(p + 2 + 2 * i)];
        }
        // The first three curves wrap; the last three are held flat to the ends.
        MGSampleHSLCurve(xs.data(), ys.data(), static_cast<int>(n), curve < 3,
                         samples->data() + curve * 1024);
        // For {2, 0.1, 0.5, 0.6, 0.8, 0} the first curve takes two pairs and p moves to 5, where
        // the second curve has none. Curves the list doesn't reach stay at 0.5.
        p += 1 + 2 * n;
    }
    return std::any_of(samples->begin(), samples->end(),
                       [](float v) { return std::fabs(v - 0.5f) > 0.0005f; });
}

HalfImageRef MGHSLCurvesLUTImage(const HSLSamples* samples) {
    if (!samples) return nullptr;
    return greyTexture(1024, 6, samples->data());
}

}  // namespace cameraraw
