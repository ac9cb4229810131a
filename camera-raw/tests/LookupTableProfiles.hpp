// Test fixtures: RGB profiles described only by lookup tables (no matrix and
// curves), made with LittleCMS as version 2 profiles with an XYZ connection
// space, so that LittleCMS reads them as lookup-table profiles.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/tests/ColorProfileFixtures.hpp"

namespace cameraraw::testing {

using RGB = std::array<double, 3>;

inline double srgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Linear sRGB into XYZ D50 (Bradford-adapted sRGB primaries).
inline RGB linearSRGBToXYZD50(const RGB& c) {
    return {0.4360747 * c[0] + 0.3850649 * c[1] + 0.1430804 * c[2],
            0.2225045 * c[0] + 0.7168786 * c[1] + 0.0606169 * c[2],
            0.0139322 * c[0] + 0.0971045 * c[1] + 0.7141733 * c[2]};
}

// One table: input curves (per channel: a gamma, or the sRGB curve when 0),
// then a grid of points³ sampled from `toXYZ` (the curves' output to XYZ D50).
struct LookupTable {
    cmsTagSignature tag = cmsSigAToB0Tag;
    RGB gammas{1, 1, 1};
    int points = 17;
    std::function<RGB(const RGB&)> toXYZ;
};

inline std::vector<std::uint8_t> lookupTableProfile(const std::vector<LookupTable>& tables) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigXYZData);
    for (const LookupTable& table : tables) {
        cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
        cmsToneCurve* curves[3];
        for (int c = 0; c < 3; ++c) {
            const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            curves[c] = table.gammas[c] > 0 ? cmsBuildGamma(nullptr, table.gammas[c])
                                            : cmsBuildParametricToneCurve(nullptr, 4, srgb);
        }
        cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
        for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(table.points),
                                                3, 3, nullptr);
        cmsStageSampleCLut16bit(
            grid,
            [](const cmsUInt16Number in[], cmsUInt16Number out[], void* data) -> cmsInt32Number {
                const auto& t = *static_cast<const LookupTable*>(data);
                const RGB xyz = t.toXYZ({in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0});
                // The XYZ connection space's 16-bit encoding: 1.0 is 0x8000.
                for (int i = 0; i < 3; ++i)
                    out[i] = static_cast<cmsUInt16Number>(
                        std::clamp(std::round(xyz[i] * 32768.0), 0.0, 65535.0));
                return 1;
            },
            const_cast<LookupTable*>(&table), 0);
        cmsPipelineInsertStage(a2b, cmsAT_END, grid);
        cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve* out[3] = {identity, identity, identity};
        cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, out));
        cmsFreeToneCurve(identity);
        cmsWriteTag(profile, table.tag, a2b);
        cmsPipelineFree(a2b);
    }
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return platform::testing::profileBytes(profile);
}

// sRGB in tables: the sRGB curves, then a grid of 2³ (exact, the map is linear).
inline LookupTable srgbTable(cmsTagSignature tag = cmsSigAToB0Tag) {
    return {.tag = tag, .gammas = {0, 0, 0}, .points = 2, .toXYZ = linearSRGBToXYZD50};
}

// A look no matrix and single curve can hold: channel curves of gamma 1.8,
// 2.2 and 2.6, and saturation compressed the more, the stronger it is.
inline LookupTable warmLookTable() {
    return {.gammas = {1.8, 2.2, 2.6}, .points = 9, .toXYZ = [](const RGB& c) {
                const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
                const double high = std::max({c[0], c[1], c[2]});
                const double low = std::min({c[0], c[1], c[2]});
                const double saturation = high > 0 ? (high - low) / high : 0;
                const double keep = 1 / (1 + 0.6 * saturation);
                RGB out;
                for (int i = 0; i < 3; ++i) out[i] = y + (c[i] - y) * keep;
                return linearSRGBToXYZD50(out);
            }};
}

inline void writeProfile(const std::filesystem::path& path,
                         const std::vector<LookupTable>& tables) {
    platform::testing::writeBytes(path, lookupTableProfile(tables));
}

}  // namespace cameraraw::testing
