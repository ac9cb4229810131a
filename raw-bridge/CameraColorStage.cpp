/*
 * Derives the transform from camera RGB to linear sRGB and applies it to decoded images in bands
 * of rows. The derivation picks one colour matrix, brings it to D65, chains it with the sRGB
 * primaries, scales the rows so that white stays neutral and inverts the result. Conversion hands
 * ranges of pixels to threads that run developPixels; grey, four-channel and transform-less images
 * take a plain scale and clamp instead. No state is kept between calls, so one transform can serve
 * many images.
 */
#include "raw-bridge/CameraColorStage.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace rawbridge {

namespace {

// Linear sRGB to XYZ. Each row sums to a component of the D65 white (0.95047, 1, 1.08883), the
// same white the table below gives for code 21.
constexpr Matrix3 srgbToXYZ{0.4124564f, 0.3575761f, 0.1804375f,  //
                            0.2126729f, 0.7151522f, 0.0721750f,  //
                            0.0193339f, 0.1191920f, 0.9503041f};

using Matrix3d = std::array<double, 9>;

// Row-order product a * b, so applied to a column vector b acts first. The sums rely on r starting
// at zero.
Matrix3d multiply(const Matrix3d& a, const Matrix3d& b) {
    Matrix3d r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

// The inverse by the adjugate; none when the determinant is not usable.
template <typename T>
std::optional<std::array<T, 9>> inverse(const std::array<T, 9>& m, T minimumDeterminant) {
    T a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    T det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::fabs(det) < minimumDeterminant) return std::nullopt;
    std::array<T, 9> r{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                       (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                       (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    // A determinant just above the minimum can still overflow an entry in the division, so the
    // entries are checked as well.
    for (T v : r)
        if (!std::isfinite(v)) return std::nullopt;
    return r;
}

constexpr Matrix3d bradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                            0.0367, 0.0389, -0.0685, 1.0296};

float clampScaled(float x, float scale) {
    // With scale 2, an input of 0.4 gives 0.8, 40 is held at 64, and -1 or NaN gives 0. Infinity
    // also gives 0, not 64, because the finite test comes first.
    float y = x * scale;
    if (!std::isfinite(y) || y < 0.0f) return 0.0f;
    return y > 64.0f ? 64.0f : y;
}

bool isRGBPattern(const std::string& name) {
    bool r = false, g = false, b = false;
    for (char c : name) {
        if (c == 'R')
            r = true;
        else if (c == 'G')
            g = true;
        else if (c == 'B')
            b = true;
        else
            return false;
    }
    // All three letters must occur and no others: "RGGB" passes, while "RGBE", "RGG" and an empty
    // name fail.
    return r && g && b;
}

}  // namespace

std::optional<std::array<double, 3>> lightSourceWhite(int code) {
    // CIE white points (Y = 1); daylight (1) and flash (4) are taken as D55.
    struct White {
        int code;
        std::array<double, 3> xyz;
    };
    static constexpr White whites[] = {
        {17, {1.09850, 1.0, 0.35585}}, {18, {0.99072, 1.0, 0.85223}}, {19, {0.98074, 1.0, 1.18232}},
        {20, {0.95682, 1.0, 0.92149}}, {1, {0.95682, 1.0, 0.92149}},  {4, {0.95682, 1.0, 0.92149}},
        {21, {0.95047, 1.0, 1.08883}}, {22, {0.94972, 1.0, 1.22638}}, {23, {0.96422, 1.0, 0.82521}},
    };
    for (const auto& w : whites)
        if (w.code == code) return w.xyz;
    return std::nullopt;
}

Matrix3 bradfordToD65(const Matrix3& xyzToCamera, int code) {
    auto source = lightSourceWhite(code);
    // A code without a known white leaves the matrix as it is, and 21 is D65 already.
    if (!source || code == 21) return xyzToCamera;
    const auto d65 = *lightSourceWhite(21);
    auto bradfordInverse = *inverse(bradford, 1e-12);
    // Cone responses of the two whites; the matrix takes D65 XYZ to the XYZ
    // the camera matrix was measured under.
    std::array<double, 3> coneSource{}, coneD65{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            coneSource[i] += bradford[i * 3 + k] * (*source)[k];
            coneD65[i] += bradford[i * 3 + k] * d65[k];
        }
    }
    Matrix3d scale{};
    // Index i * 4 walks the diagonal (0, 4, 8). The ratio is source over D65 because the
    // adaptation acts on D65 XYZ before the camera matrix does, so the D65 white lands on the
    // source white.
    for (int i = 0; i < 3; ++i) scale[i * 4] = coneSource[i] / coneD65[i];
    Matrix3d d65ToSource = multiply(bradfordInverse, multiply(scale, bradford));
    Matrix3d camera{};
    for (int i = 0; i < 9; ++i) camera[i] = xyzToCamera[i];
    Matrix3d adapted = multiply(camera, d65ToSource);
    Matrix3 result{};
    for (int i = 0; i < 9; ++i) result[i] = static_cast<float>(adapted[i]);
    return result;
}

std::optional<CameraColorTransform> cameraColorTransform(const ColorInputs& inputs) {
    std::array<float, 3> gains = inputs.asShot;
    // Only a NaN in the first gain means that no balance was recorded. A NaN in another gain, or
    // one not above 0.000001, makes the derivation fail.
    if (std::isnan(gains[0])) gains = {1.0f, 1.0f, 1.0f};
    for (float g : gains)
        if (!std::isfinite(g) || !(g > 0.000001f)) return std::nullopt;

    Matrix3 camera{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The first preferred light source present wins: with 17 and 18 both given, 17 is used. With
    // none present the identity stays in place.
    for (int code : lightSourcePreference) {
        auto found = inputs.matrices.find(code);
        if (found == inputs.matrices.end()) continue;
        // A matrix of the wrong size ends the derivation instead of falling through to the next
        // light source; it also guards the copy into nine floats.
        if (found->second.size() != 9) return std::nullopt;
        Matrix3 values{};
        std::copy(found->second.begin(), found->second.end(), values.begin());
        camera = code == 21 ? values : bradfordToD65(values, code);
        break;
    }

    // Linear sRGB to camera RGB: sRGB to XYZ first, then the camera matrix.
    Matrix3 p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) p[i * 3 + j] += camera[i * 3 + k] * srgbToXYZ[k * 3 + j];
    for (int i = 0; i < 3; ++i) {
        float sum = p[i * 3] + p[i * 3 + 1] + p[i * 3 + 2];
        // Rows are scaled to sum 1, so sRGB white (1, 1, 1) maps to equal camera values and the
        // inverse returns balanced white to white. A row 0.4, 0.8, 0.4 becomes 0.25, 0.5, 0.25. A
        // row summing to 0 becomes all zeros, which the inverse then rejects for its zero
        // determinant.
        for (int j = 0; j < 3; ++j) p[i * 3 + j] = sum == 0.0f ? 0.0f : p[i * 3 + j] / sum;
    }
    for (float v : p)
        if (!std::isfinite(v)) return std::nullopt;
    auto inverted = inverse(p, 1e-9f);
    if (!inverted) return std::nullopt;

    // A mosaic image needs an RGB pattern and three colour planes; without a pattern the data must
    // already have three components.
    if (inputs.patternName) {
        if (!isRGBPattern(*inputs.patternName) || inputs.colorPlanes != 3) return std::nullopt;
    } else if (inputs.components != 3) {
        return std::nullopt;
    }
    return CameraColorTransform{*inverted, gains};
}

void developPixel(const float* in, float* out, const CameraColorTransform& t, float scale) {
    // Goes through the same code as the bands, so a single pixel matches the same pixel of a whole
    // image.
    developPixels(in, out, 1, t, scale);
}

unsigned colorBandWorkers() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

std::size_t colorBandRows(std::size_t height, unsigned threads) {
    // Rounds up so that no rows are left over. 100 rows on 8 threads would be 13 each, raised to
    // 32, which makes bands of 32, 32, 32 and 4 rows.
    std::size_t n = std::clamp(threads, 1u, 16u);
    return std::max<std::size_t>((height + n - 1) / n, 32);
}

namespace {

// Develops `pixels` pixels of a w x h three-channel image from `in` to `out`
// (which may be `in`) in parallel bands; false when a worker thread cannot
// be started.
bool developBands(const float* in, float* out, std::size_t pixels, std::size_t w, std::size_t h,
                  const CameraColorTransform& transform, float scale) {
    // Counted in pixels. It is 0 only for a zero width, and then there are no pixels and the loop
    // below does not run.
    const std::size_t band = colorBandRows(h, colorBandWorkers()) * w;
    std::vector<std::jthread> workers;
    try {
        for (std::size_t start = 0; start < pixels; start += band) {
            std::size_t end = std::min(start + band, pixels);
            // The range is captured by value because both variables change or end with each turn
            // of the loop. The rest may be captured by reference, since the jthreads join when
            // workers is destroyed, before the parameters go away.
            workers.emplace_back([&, start, end] {
                developPixels(in + start * 3, out + start * 3, end - start, transform, scale);
            });
        }
    } catch (const std::system_error&) {
        // Bands already started still finish before the return, so after a false the output may be
        // partly written.
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<float>> convertDevelopedImage(
    const DevelopedImage& image, float scale,
    const std::optional<CameraColorTransform>& transform) {
    const std::size_t w = static_cast<std::size_t>(std::max(image.width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(image.height, 0));
    const std::size_t channels = static_cast<std::size_t>(image.channels);
    std::vector<float> out(w * h * 3, 0.0f);
    // A buffer shorter than the dimensions promise converts only its whole pixels, and the rest of
    // the output stays 0. Zero channels count as no pixels.
    const std::size_t pixels = std::min(w * h, channels ? image.pixels.size() / channels : 0);
    const float* in = image.pixels.data();
    if (channels == 1 || channels == 4 || (channels == 3 && !transform)) {
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                // Grey is repeated into all three channels, and the fourth of four channels is
                // dropped.
                out[i * 3 + c] = clampScaled(in[i * channels + (channels == 1 ? 0 : c)], scale);
            }
        }
        return out;
    }
    // Other channel counts give a black image of the full size, not a failure.
    if (channels != 3) return out;
    if (!developBands(in, out.data(), pixels, w, h, *transform, scale)) return std::nullopt;
    return out;
}

bool convertDevelopedImageInPlace(DevelopedImage& image, float scale,
                                  const std::optional<CameraColorTransform>& transform) {
    const std::size_t w = static_cast<std::size_t>(std::max(image.width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(image.height, 0));
    // Working in place needs exactly three floats per pixel, because the bands read and write all
    // w * h pixels of the buffer. Anything else is converted into a new buffer, which replaces the
    // old one only on success.
    if (image.channels != 3 || !transform || image.pixels.size() != w * h * 3) {
        auto converted = convertDevelopedImage(image, scale, transform);
        if (!converted) return false;
        image.pixels = std::move(*converted);
        image.channels = 3;
        return true;
    }
    return developBands(image.pixels.data(), image.pixels.data(), w * h, w, h, *transform, scale);
}

}  // namespace rawbridge
