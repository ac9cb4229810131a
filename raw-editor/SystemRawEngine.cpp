/*
 * Turns the path of a RAW file into a half-float raster by one of three routes and builds the text
 * line that describes the camera and the shot. Every route ends in the same size check, and a step
 * that fails gives nullopt. When develop is asked for the line, the multipliers from the decode
 * and a matrix read by opening the file again go through asShotColorTemperature, then
 * colorTemperatureOfChromaticity, and systemEngineCameraLine formats the result. Zero stands for
 * unknown all along that path, so a file without a matrix merely loses the white balance part of
 * its line.
 */
#include "raw-editor/SystemRawEngine.hpp"

#include <fmt/format.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/ImageSource.hpp"
#include "raw-bridge/CameraColorStage.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-editor/RawStagedDecoder.hpp"

namespace cameraraw {

namespace {

// The predicate takes unsigned char because std::isspace is undefined for negative values, which
// UTF-8 bytes can be where char is signed.
std::string trimmed(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

// A field that fills all 64 bytes has no terminator, so the length is bounded by the array size.
std::string field64(const char (&text)[64]) {
    return std::string(text, strnlen(text, sizeof text));
}

bool accepted(const HalfImageRef& image) {
    return image && systemRawSizeAccepted(image->width, image->height);
}

// The XYZ-to-camera matrix LibRaw knows for the file (zeros when none).
std::array<float, 9> cameraMatrixOf(const std::string& path) {
    std::array<float, 9> m{};
    libraw_data_t* raw = libraw_init(0);
    if (!raw) return m;
    // Opening only parses the metadata and leaves the pixels packed; if it fails, the matrix stays
    // zero and the handle is still closed below.
    if (libraw_open_file(raw, path.c_str()) == LIBRAW_SUCCESS) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r * 3 + c] = raw->color.cam_xyz[r][c];
        // A DNG keeps its matrices per light source: the preferred one.
        const auto empty = [&] {
            return std::all_of(m.begin(), m.end(), [](float v) { return v == 0; });
        };
        // The outer loop sets the priority of the light sources. Once the matrix is nonzero the
        // remaining entries are passed over, so a matrix found in cam_xyz wins over the DNG ones,
        // and an all-zero DNG entry lets the next candidate have its turn.
        for (int code : rawbridge::lightSourcePreference) {
            for (const auto& entry : raw->color.dng_color) {
                if (!empty() || entry.illuminant != code) continue;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) m[r * 3 + c] = entry.colormatrix[r][c];
            }
        }
    }
    libraw_close(raw);
    return m;
}

// Owns the bridge's image so that each return of develop after the decode frees it; copying is
// deleted because two owners would free it twice.
struct BridgeImage {
    RawRgbImage* image;
    explicit BridgeImage(RawRgbImage* i) : image(i) {}
    ~BridgeImage() { raw_image_free(image); }
    BridgeImage(const BridgeImage&) = delete;
    BridgeImage& operator=(const BridgeImage&) = delete;
};

class LibRawSystemEngine final : public SystemRawEngine {
public:
    std::optional<SystemRawRaster> quickPreview(const std::string& path,
                                                int maxLongEdge) const override {
        if (path.empty() || maxLongEdge < 1) return std::nullopt;
        auto thumb = platform::ImageSource::embeddedThumbnail(path, maxLongEdge);
        if (!thumb) return std::nullopt;
        HalfImageRef image =
            halfImageFromRGBA8(thumb->rgba.data(), thumb->width, thumb->height, true);
        if (!accepted(image)) return std::nullopt;
        return SystemRawRaster{image, {}};
    }

    std::optional<SystemRawRaster> develop(const std::string& path, float scale,
                                           bool wantCameraLine) const override {
        if (path.empty()) return std::nullopt;
        // A NaN scale fails both comparisons and so means full size.
        const bool reduced = scale > 0 && scale < 1;
        std::int32_t w = 0, h = 0;
        // The size is probed before decoding, so that an oversized file is refused before its
        // pixels are developed. A 20000 x 10000 file (200 million pixels) is refused at full size
        // but passes reduced, as 10000 x 5000.
        if (!raw_probe_size(path.c_str(), &w, &h)) return std::nullopt;
        const std::int64_t expectW = reduced ? w / 2 : w, expectH = reduced ? h / 2 : h;
        if (!systemRawSizeAccepted(expectW, expectH)) return std::nullopt;
        BridgeImage raw(raw_decode_rgb(path.c_str(), reduced ? 1 : 0));
        if (!raw.image) return std::nullopt;
        HalfImageRef image = MGImageFromRawRgb(raw.image);
        // The reduced decode is already half size, so only scales below 0.5 shrink it further. The
        // target edge comes from the probed full size: 6000 x 4000 at 0.25 decodes to about 3000 x
        // 2000 and is then scaled to a long edge of 1500. At 0.75 it stays at half size.
        if (image && reduced && scale < 0.5f) {
            const int edge = static_cast<int>(std::lround(std::max(w, h) * double(scale)));
            image = MGDownscaledRaster(image, std::max(edge, 1));
        }
        // Checked again on the real raster, which may be null or differ from the probed size.
        if (!accepted(image)) return std::nullopt;
        SystemRawRaster result{image, {}};
        if (wantCameraLine) {
            // This refers into the image that `raw` owns, so it must be read before `raw` goes out
            // of scope.
            const RawCaptureInfo& c = raw.image->capture;
            SystemCameraFacts facts;
            facts.make = field64(c.make);
            facts.model = field64(c.model);
            facts.fNumber = c.f_number;
            facts.exposureTime = c.exposure_time;
            facts.iso = c.iso;
            const float multipliers[3] = {c.wb_r, c.wb_g, c.wb_b};
            const std::array<float, 9> matrix = cameraMatrixOf(path);
            float m[9];
            std::copy(matrix.begin(), matrix.end(), m);
            const ColorTemperature t = asShotColorTemperature(multipliers, m);
            facts.temperature = t.kelvin;
            facts.tint = t.tint;
            result.cameraLine = systemEngineCameraLine(facts);
        }
        return result;
    }

    std::optional<SystemRawRaster> fullDecode(const std::string& path,
                                              bool wantCameraLine) const override {
        if (path.empty()) return std::nullopt;
        std::string makeModel;
        HalfImageRef image = MGImageLibraryFullDecode(path, wantCameraLine ? &makeModel : nullptr);
        if (!accepted(image)) return std::nullopt;
        return SystemRawRaster{image, makeModel};
    }
};

}  // namespace

std::shared_ptr<const SystemRawEngine> makeLibRawSystemEngine() {
    return std::make_shared<LibRawSystemEngine>();
}

std::string systemEngineMakeModelLine(const std::string& make, const std::string& model) {
    return trimmed(make + " " + model);
}

std::string systemEngineCameraLine(const SystemCameraFacts& f) {
    // A model that already begins with the make is used alone, so "Acme" and "Acme X1" give "Acme
    // X1", not "Acme Acme X1". The comparison is case-sensitive.
    std::string line = !f.make.empty() && f.model.starts_with(f.make)
                           ? trimmed(f.model)
                           : systemEngineMakeModelLine(f.make, f.model);
    // Each fact formatted into at most 63 bytes.
    const auto append = [&line](std::string piece) {
        if (piece.size() > 63) piece.resize(63);
        line += piece;
    };
    if (f.fNumber > 0) append(fmt::format(" · ƒ/{:.1f}", f.fNumber));
    if (f.exposureTime > 0) {
        // Times below half a second become a rounded reciprocal: 0.004 gives 1/250s and 0.3 gives
        // 1/3s. From 0.5 on they are plain seconds.
        append(f.exposureTime < 0.5f ? fmt::format(" · 1/{:.0f}s", 1.0f / f.exposureTime)
                                     : fmt::format(" · {:.1f}s", f.exposureTime));
    }
    if (f.iso > 0) append(fmt::format(" · ISO {:.0f}", f.iso));
    if (f.temperature > 0) append(fmt::format(" · WB {:.0f}K/{:+.0f}", f.temperature, f.tint));
    return line;
}

ColorTemperature colorTemperatureOfChromaticity(double x, double y) {
    const double d = -2 * x + 12 * y + 3;
    // The negated comparisons also reject NaN, which would pass a plain `<=` test.
    if (!(std::fabs(d) > 1e-12) || !(y > 0)) return {};
    // For example, x 0.3127 and y 0.3290 give d 6.3226, hence u about 0.1978 and v about 0.3122.
    const double u = 4 * x / d, v = 6 * y / d;  // CIE 1960
    // Planckian locus in (u, v) (Krystek), searched for the nearest point.
    const auto locus = [](double t) {
        const double pu = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                          (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
        const double pv = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                          (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
        return std::array<double, 2>{pu, pv};
    };
    // The squared distance has its minimum at the same place as the distance, so the search needs
    // no square root.
    const auto distance2 = [&](double mired) {
        const auto p = locus(1e6 / mired);
        return (u - p[0]) * (u - p[0]) + (v - p[1]) * (v - p[1]);
    };
    // Golden-section search over mireds (1000-25000 K).
    double lo = 40, hi = 1000;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    // Each pass keeps about 0.618 of the bracket, on the side of the smaller distance; 80 passes
    // shrink the initial 960 mireds to the limit of double precision.
    for (int i = 0; i < 80; ++i) {
        if (distance2(a) < distance2(b)) {
            hi = b;
        } else {
            lo = a;
        }
        a = hi - g * (hi - lo);
        b = lo + g * (hi - lo);
    }
    const double mired = (lo + hi) / 2;
    // A search that ends at either edge of the bracket means the nearest point lies at or beyond
    // the range, so the answer is unknown rather than a clamped temperature.
    if (mired <= 40.01 || mired >= 999.99) return {};
    const auto p = locus(1e6 / mired);
    // The distance takes its sign from the side of the locus: above it is positive and, after the
    // factor -3000, a negative tint. A distance of 0.001 above gives -3.
    const double duv = std::copysign(std::sqrt(distance2(mired)), v - p[1]);
    return {static_cast<float>(1e6 / mired), static_cast<float>(-3000 * duv)};
}

ColorTemperature asShotColorTemperature(const float (&mul)[3], const float (&m)[9]) {
    if (!(mul[0] > 0) || !(mul[1] > 0) || !(mul[2] > 0)) return {};
    const double det = double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                       double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
                       double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
    // The all-zero matrix that cameraMatrixOf returns for an unknown camera stops here, before the
    // division by the determinant.
    if (!(std::fabs(det) > 1e-9)) return {};
    // Camera-to-XYZ: the inverse by cofactors.
    const double inv[9] = {
        (double(m[4]) * m[8] - double(m[5]) * m[7]) / det,
        (double(m[2]) * m[7] - double(m[1]) * m[8]) / det,
        (double(m[1]) * m[5] - double(m[2]) * m[4]) / det,
        (double(m[5]) * m[6] - double(m[3]) * m[8]) / det,
        (double(m[0]) * m[8] - double(m[2]) * m[6]) / det,
        (double(m[2]) * m[3] - double(m[0]) * m[5]) / det,
        (double(m[3]) * m[7] - double(m[4]) * m[6]) / det,
        (double(m[1]) * m[6] - double(m[0]) * m[7]) / det,
        (double(m[0]) * m[4] - double(m[1]) * m[3]) / det,
    };
    // The neutral the camera saw is the inverse of its multipliers.
    const double n[3] = {mul[1] / double(mul[0]), 1.0, mul[1] / double(mul[2])};
    double xyz[3];
    for (int r = 0; r < 3; ++r)
        xyz[r] = inv[r * 3] * n[0] + inv[r * 3 + 1] * n[1] + inv[r * 3 + 2] * n[2];
    // Only the ratios of X, Y and Z are used below, so the overall scale of the matrix does not
    // matter, but their sum must be positive to divide by.
    const double sum = xyz[0] + xyz[1] + xyz[2];
    if (!(sum > 1e-12) || xyz[1] <= 0) return {};
    return colorTemperatureOfChromaticity(xyz[0] / sum, xyz[1] / sum);
}

}  // namespace cameraraw
