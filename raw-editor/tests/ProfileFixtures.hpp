// ICC profiles made for tests: RGB matrix profiles of chosen primaries and
// one gamma, and an RGB profile that can only be converted into, as ICC
// bytes.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "platform/tests/ColorProfileFixtures.hpp"

namespace cameraraw::testing {

inline std::vector<std::uint8_t> matrixProfileICC(const cmsCIExyYTRIPLE& primaries, double gamma) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE made = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return platform::testing::profileBytes(made);
}

// An output profile with only a PCS-to-device table: it parses, but no
// conversion out of it can be made.
inline std::vector<std::uint8_t> outputOnlyProfileICC() {
    cmsHPROFILE made = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(made, 4.3);
    cmsSetDeviceClass(made, cmsSigOutputClass);
    cmsSetColorSpace(made, cmsSigRgbData);
    cmsSetPCS(made, cmsSigXYZData);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsWriteTag(made, cmsSigBToA0Tag, pipe);
    cmsPipelineFree(pipe);
    cmsFreeToneCurve(linear);
    return platform::testing::profileBytes(made);
}

}  // namespace cameraraw::testing
