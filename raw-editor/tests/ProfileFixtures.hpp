// ICC profiles made for tests: RGB matrix profiles of chosen primaries and
// one gamma, as ICC bytes.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace cameraraw::testing {

inline std::vector<std::uint8_t> matrixProfileICC(const cmsCIExyYTRIPLE& primaries, double gamma) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE made = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(made, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(made, bytes.data(), &size);
    cmsCloseProfile(made);
    cmsFreeToneCurve(curve);
    return bytes;
}

}  // namespace cameraraw::testing
