#include "camera-raw/AssignedProfile.hpp"

#include <fmt/printf.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/log/FileLogger.hpp"
#include "camera-raw/CubeLUT.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {

namespace {

constexpr std::size_t blockPixels = 4096;

std::shared_ptr<void> adopt(cmsHPROFILE profile) {
    if (!profile) return nullptr;
    return std::shared_ptr<void>(profile,
                                 [](void* p) { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); });
}

using Transform = std::unique_ptr<void, void (*)(void*)>;
Transform makeTransform(cmsHPROFILE from, cmsUInt32Number inFormat, cmsHPROFILE to,
                        cmsUInt32Number outFormat, cmsUInt32Number intent, cmsUInt32Number flags) {
    return Transform(
        cmsCreateTransform(from, inFormat, to, outFormat, intent, flags | cmsFLAGS_NOCACHE),
        [](void* t) {
            if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
        });
}

// The sRGB primaries and white with a linear tone curve.
cmsHPROFILE createLinearSRGB() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};  // D65
    const cmsCIExyYTRIPLE primaries{
        {0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return profile;
}

// Offsets of the A2B0 and A2B1 tags in the file's tag table (0: absent).
std::array<std::uint32_t, 2> lutTagOffsets(const std::vector<std::uint8_t>& b) {
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
               std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    std::array<std::uint32_t, 2> offsets{0, 0};
    const std::uint32_t n = be32(128);
    if (n < 1 || n > 1024 || b.size() < 132 + 12ull * n) return offsets;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = 132 + 12ull * i;
        const std::uint32_t signature = be32(at);
        if (signature == 0x41324230) offsets[0] = be32(at + 4);  // 'A2B0'
        if (signature == 0x41324231) offsets[1] = be32(at + 4);  // 'A2B1'
    }
    return offsets;
}

float encodeSRGB(float v) {
    return srgbEncodeOpen<ReferenceMath>(v > 0.0f ? std::min(v, 1.0f) : 0.0f);
}

double largestError(const MGParametricCurve& curve, const std::vector<double>& table) {
    const double last = static_cast<double>(table.size() - 1);
    double error = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double v = MGEvalParametricCurve(curve, static_cast<double>(i) / last);
        if (!std::isfinite(v)) return INFINITY;
        error = std::max(error, std::abs(v - table[i]));
    }
    return error;
}

constexpr int maxIterations = 100;

// Fits g, a and b (and e when `freeOffset`, else e joins the power part to the
// linear part at d) to the table from entry `from` on, by damped Gauss-Newton
// steps (Levenberg-Marquardt) with numeric derivatives. False when the sum of
// squares is not finite.
bool fitPowerPart(const std::vector<double>& table, std::size_t from, bool freeOffset,
                  MGParametricCurve& curve) {
    const double last = static_cast<double>(table.size() - 1);
    const int count = freeOffset ? 4 : 3;
    using Params = std::array<double, 4>;
    const auto curveOf = [&](const Params& p) {
        MGParametricCurve c = curve;
        c.g = p[0];
        c.a = p[1];
        c.b = p[2];
        if (freeOffset) {
            c.e = p[3];
        } else {
            const double base = c.a * c.d + c.b;
            c.e = c.c * c.d + c.f - (base > 0 ? std::pow(base, c.g) : 0.0);
        }
        return c;
    };
    const auto squares = [&](const Params& p) {
        const MGParametricCurve c = curveOf(p);
        double sum = 0;
        for (std::size_t i = from; i < table.size(); ++i) {
            const double r = MGEvalParametricCurve(c, static_cast<double>(i) / last) - table[i];
            sum += r * r;
        }
        return std::isfinite(sum) ? sum : INFINITY;
    };
    Params p{curve.g, curve.a, curve.b, curve.e};
    double current = squares(p), damping = 1e-3;
    if (!std::isfinite(current)) return false;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        std::array<std::array<double, 4>, 4> normal{};
        std::array<double, 4> gradient{};
        const MGParametricCurve at = curveOf(p);
        for (std::size_t i = from; i < table.size(); ++i) {
            const double x = static_cast<double>(i) / last;
            std::array<double, 4> row{};
            for (int k = 0; k < count; ++k) {
                const double h = 1e-6 * std::max(1.0, std::abs(p[k]));
                Params up = p, down = p;
                up[k] += h;
                down[k] -= h;
                row[k] = (MGEvalParametricCurve(curveOf(up), x) -
                          MGEvalParametricCurve(curveOf(down), x)) /
                         (2 * h);
            }
            const double r = MGEvalParametricCurve(at, x) - table[i];
            for (int j = 0; j < count; ++j) {
                gradient[j] += row[j] * r;
                for (int k = 0; k < count; ++k) normal[j][k] += row[j] * row[k];
            }
        }
        bool improved = false;
        for (int attempt = 0; attempt < 20 && !improved; ++attempt) {
            // Solves (normal + damping · diag) · step = -gradient.
            std::array<std::array<double, 5>, 4> m{};
            for (int j = 0; j < count; ++j) {
                for (int k = 0; k < count; ++k) m[j][k] = normal[j][k];
                m[j][j] += damping * (normal[j][j] + 1e-12);
                m[j][4] = -gradient[j];
            }
            bool solved = true;
            for (int col = 0; col < count && solved; ++col) {
                int pivot = col;
                for (int row = col + 1; row < count; ++row)
                    if (std::abs(m[row][col]) > std::abs(m[pivot][col])) pivot = row;
                solved = std::abs(m[pivot][col]) > 1e-300;
                if (!solved) break;
                std::swap(m[col], m[pivot]);
                for (int row = 0; row < count; ++row) {
                    if (row == col) continue;
                    const double factor = m[row][col] / m[col][col];
                    for (int k = col; k < 5; ++k) m[row][k] -= factor * m[col][k];
                }
            }
            if (!solved) {
                damping *= 10;
                continue;
            }
            Params next = p;
            for (int j = 0; j < count; ++j) next[j] += m[j][4] / m[j][j];
            const double sum = squares(next);
            if (sum < current) {
                const bool settled = current - sum <= 1e-10 * current;
                p = next;
                current = sum;
                damping = std::max(damping / 10, 1e-12);
                improved = true;
                if (settled) iteration = maxIterations;
            } else {
                damping *= 10;
            }
        }
        if (!improved) break;
    }
    curve = curveOf(p);
    return std::isfinite(current);
}

constexpr std::size_t toeTries = 8;

// The parametric curve nearest the table (values 0..1 at x = i / (n - 1)),
// with its largest error: a straight line when the whole table is one, else a
// power curve, tried without a linear toe and with each toe along which the
// table keeps within half a step of a line through its first entry.
std::optional<std::pair<MGParametricCurve, double>> approximateCurve(
    const std::vector<double>& table) {
    const std::size_t n = table.size();
    const double last = static_cast<double>(n - 1), tolerance = 1.0 / (2 * last);
    std::optional<std::pair<MGParametricCurve, double>> best;
    const auto consider = [&](const MGParametricCurve& curve) {
        const double error = largestError(curve, table);
        if (std::isfinite(error) && (!best || error < best->second)) best.emplace(curve, error);
    };
    std::size_t toe = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const double slope = (table[k] - table[0]) / (static_cast<double>(k) / last);
        bool fits = true;
        for (std::size_t i = 1; i < k && fits; ++i)
            fits = std::abs(table[0] + slope * (static_cast<double>(i) / last) - table[i]) <=
                   tolerance;
        if (fits) toe = k;
    }
    if (toe == n - 1) consider({.a = table[n - 1] - table[0], .b = table[0]});
    // No toe, the longest and up to seven shorter ones spread below it (a toe
    // needs two entries, the power part three).
    std::vector<std::size_t> toes{0};
    const std::size_t longest = std::min(toe, n - 3);
    for (std::size_t j = 1; longest >= 2 && j <= toeTries; ++j)
        toes.push_back(std::max<std::size_t>(2, longest * j / toeTries));
    toes.erase(std::unique(toes.begin(), toes.end()), toes.end());
    for (const std::size_t k : toes) {
        MGParametricCurve curve;
        if (k > 0) {
            curve.d = static_cast<double>(k) / last;
            curve.f = table[0];
            curve.c = (table[k] - table[0]) / curve.d;
        }
        const std::size_t mid = (k + n) / 2;
        const double midX = static_cast<double>(mid) / last, midY = table[mid];
        curve.g = midY > 0 && midY < 1 ? std::log(midY) / std::log(midX) : 1.0;
        if (fitPowerPart(table, k, k == 0, curve)) consider(curve);
    }
    return best;
}

// The inverse of a 3 × 3 matrix; none when it is singular.
std::optional<std::array<std::array<double, 3>, 3>> inverse(
    const std::array<std::array<double, 3>, 3>& m) {
    std::array<std::array<double, 3>, 3> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * r[0][0] + m[0][1] * r[1][0] + m[0][2] * r[2][0];
    if (!(std::abs(det) > 0) || !std::isfinite(det)) return std::nullopt;
    for (auto& row : r)
        for (double& v : row) v /= det;
    return r;
}

}  // namespace

double MGEvalParametricCurve(const MGParametricCurve& curve, double x) {
    if (x < curve.d) return curve.c * x + curve.f;
    const double base = curve.a * x + curve.b;
    return (base > 0 ? std::pow(base, curve.g) : 0.0) + curve.e;
}

MGAssignedProfile MGPrepareAssignedProfile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!MGReadFileBytes(path, bytes)) return {};
    return MGPrepareAssignedProfileBytes(std::move(bytes));
}

MGAssignedProfile MGPrepareAssignedProfileBytes(std::vector<std::uint8_t> bytes) {
    MGAssignedProfile state;
    state.bytes = std::move(bytes);
    if (state.bytes.size() < 132) return state;
    state.profile = adopt(cmsOpenProfileFromMem(state.bytes.data(),
                                                static_cast<cmsUInt32Number>(state.bytes.size())));
    if (!state.profile) return state;
    auto* profile = static_cast<cmsHPROFILE>(state.profile.get());
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return state;
    state.usable = true;
    state.lutBased = !cmsIsMatrixShaper(profile);
    if (state.lutBased) {
        const auto offsets = lutTagOffsets(state.bytes);
        state.colorimetric = offsets[1] != 0 && offsets[1] != offsets[0];
    }
    if (state.colorimetric) {
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        if (auto t = makeTransform(profile, TYPE_RGB_FLT, xyz, TYPE_XYZ_FLT,
                                   INTENT_RELATIVE_COLORIMETRIC, 0)) {
            const float black[3] = {0, 0, 0};
            cmsDoTransform(t.get(), black, state.blackPoint.data(), 1);
        }
        cmsCloseProfile(xyz);
    }
    return state;
}

bool MGApplyAssignedProfile(const MGAssignedProfile& state, std::uint16_t* pixels,
                            std::size_t count) {
    if (!state.usable || !pixels || count == 0) return true;
    auto* profile = static_cast<cmsHPROFILE>(state.profile.get());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!state.lutBased) {
        auto t = makeTransform(profile, TYPE_RGBA_HALF_FLT, srgb, TYPE_RGBA_HALF_FLT,
                               INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
        cmsCloseProfile(srgb);
        if (!t) return false;
        cmsDoTransform(t.get(), pixels, pixels, static_cast<cmsUInt32Number>(count));
        for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0x3C00;
        return true;
    }
    // Lookup tables: the colorimetric table when the profile has a distinct
    // one, through XYZ D50 with its black scaled out (each component of the
    // black outside [0, white) counts as 0), else the perceptual table; into
    // linear sRGB, clamped, then encoded. LittleCMS decodes the connection
    // space exactly, so white needs no gain.
    cmsHPROFILE linear = createLinearSRGB();
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    const auto none = [] { return Transform(nullptr, [](void*) {}); };
    auto toXYZ = state.colorimetric ? makeTransform(profile, TYPE_RGBA_HALF_FLT, xyz, TYPE_XYZ_FLT,
                                                    INTENT_RELATIVE_COLORIMETRIC, 0)
                                    : none();
    auto fromXYZ = state.colorimetric ? makeTransform(xyz, TYPE_XYZ_FLT, linear, TYPE_RGB_FLT,
                                                      INTENT_RELATIVE_COLORIMETRIC, 0)
                                      : none();
    // A colorimetric table that cannot be used leaves the perceptual one.
    const bool colorimetric = state.colorimetric && toXYZ && fromXYZ;
    auto direct = colorimetric ? none()
                               : makeTransform(profile, TYPE_RGBA_HALF_FLT, linear, TYPE_RGB_FLT,
                                               INTENT_PERCEPTUAL, 0);
    const bool converts = colorimetric || direct;
    if (converts) {
        constexpr std::array<float, 3> white{0.9642f, 1.0f, 0.8249f};
        std::array<float, 3> black = state.blackPoint;
        for (int c = 0; c < 3; ++c)
            if (!(black[c] >= 0.0f && black[c] < white[c])) black[c] = 0.0f;
        std::vector<float> scratch(blockPixels * 3), rgb(blockPixels * 3);
        for (std::size_t start = 0; start < count; start += blockPixels) {
            const std::size_t n = std::min(blockPixels, count - start);
            std::uint16_t* block = pixels + start * 4;
            if (colorimetric) {
                cmsDoTransform(toXYZ.get(), block, scratch.data(), static_cast<cmsUInt32Number>(n));
                for (std::size_t i = 0; i < n; ++i)
                    for (int c = 0; c < 3; ++c) {
                        float& v = scratch[i * 3 + c];
                        v = white[c] / (white[c] - black[c]) * (v - black[c]);
                    }
                cmsDoTransform(fromXYZ.get(), scratch.data(), rgb.data(),
                               static_cast<cmsUInt32Number>(n));
            } else {
                cmsDoTransform(direct.get(), block, rgb.data(), static_cast<cmsUInt32Number>(n));
            }
            for (std::size_t i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c)
                    block[i * 4 + c] = floatToHalf(encodeSRGB(rgb[i * 3 + c]));
                block[i * 4 + 3] = 0x3C00;
            }
        }
    }
    cmsCloseProfile(xyz);
    cmsCloseProfile(linear);
    cmsCloseProfile(srgb);
    return converts;
}

std::optional<MGSampledProfile> MGSampleLookupTableProfile(const MGAssignedProfile& state) {
    if (!state.usable || !state.lutBased) return std::nullopt;
    auto* profile = static_cast<cmsHPROFILE>(state.profile.get());
    // The table the profile is read by: A2B0, else A2B1.
    const bool perceptual = cmsIsTag(profile, cmsSigAToB0Tag);
    if (!perceptual && !cmsIsTag(profile, cmsSigAToB1Tag)) return std::nullopt;
    const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    auto toXYZ = makeTransform(profile, TYPE_RGB_FLT, xyz, TYPE_XYZ_FLT, intent, 0);
    cmsCloseProfile(xyz);
    if (!toXYZ) return std::nullopt;

    MGSampledProfile sampled;
    const float primaries[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    float measured[4][3];
    cmsDoTransform(toXYZ.get(), primaries, measured, 4);
    auto& m = sampled.toXYZD50;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row][col] = measured[col][row];
    if (const auto inv = inverse(m)) {
        std::array<double, 3> scale{};
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k) scale[row] += (*inv)[row][k] * measured[3][k];
        if (std::ranges::all_of(scale, [](double s) { return s > 1e-4; }))
            for (auto& row : m)
                for (int col = 0; col < 3; ++col) row[col] *= scale[col];
    }

    constexpr int steps = 256;
    std::vector<float> greys(steps * 3), greyXYZ(steps * 3);
    for (int i = 0; i < steps; ++i)
        std::fill_n(greys.begin() + i * 3, 3, static_cast<float>(i) / (steps - 1));
    cmsDoTransform(toXYZ.get(), greys.data(), greyXYZ.data(), steps);
    const double whiteY = greyXYZ[(steps - 1) * 3 + 1];
    if (!(whiteY > 1e-6)) return std::nullopt;
    std::vector<double> table(steps);
    double highest = 0;
    for (int i = 0; i < steps; ++i) {
        highest = std::max(highest, std::clamp(greyXYZ[i * 3 + 1] / whiteY, 0.0, 1.0));
        table[i] = std::round(highest * 65535) / 65535;  // held as a 16-bit table curve
    }
    const auto fitted = approximateCurve(table);
    if (!fitted) return std::nullopt;
    sampled.curve = fitted->first;
    sampled.curveMaxError = fitted->second;
    return sampled;
}

MGAssignedProfile MGPrepareEditorProfile(const std::string& path, std::string_view logTag) {
    MGAssignedProfile state = MGPrepareAssignedProfile(path);
    if (!state.usable || !state.lutBased) return state;
    const auto sampled = MGSampleLookupTableProfile(state);
    if (!sampled) return {};
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    quillmarsh::logLine(
        std::string(logTag) + " " +
        fmt::sprintf("%s: A2B/LUT profile approximated by sampling (matrix + TRC, curve max error "
                     "%.4f) — preview only",
                     quillmarsh::logValue(name), sampled->curveMaxError));
    return state;
}

const std::vector<std::uint8_t>& MGSRGBProfileBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        if (srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
            out.resize(size);
            if (!cmsSaveProfileToMem(srgb, out.data(), &size)) out.clear();
        }
        if (srgb) cmsCloseProfile(srgb);
        return out;
    }();
    return bytes;
}

}  // namespace cameraraw
