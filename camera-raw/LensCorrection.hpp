// Lens correction: the coefficients for a file (the profile chosen by the
// user or automatically, found in the lens database and interpolated to the
// file's focal length and aperture) and the one-pass resampling that removes
// distortion, lateral chromatic aberration and vignetting from an F16
// picture. Radii are normalised to half the picture's diagonal. Any thread.
#pragma once

#include <string>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/LensDatabase.hpp"

namespace cameraraw {

struct MGLensCorrection {
    bool hasDistortion = false;
    std::int32_t distModel = 0;
    float k1 = 0, k2 = 0, k3 = 0;
    float distScale = 1;
    bool hasTCA = false;
    float tcaRv = 1, tcaRc = 0, tcaRb = 0;
    float tcaBv = 1, tcaBc = 0, tcaBb = 0;
    float tcaScale = 1;
    bool hasVignetting = false;
    float v1 = 0, v2 = 0, v3 = 0;
    float vigScale = 1;
    float radiusScale = 1;
};

struct MGLensOptions {
    bool enabled = false;
    std::string profileName;
    bool autoProfile = true;
    float distortionAmount = 1, vignettingAmount = 1, tcaAmount = 1;
};

MGLensCorrection MGLensCorrectionForFile(const std::string& path, const MGLensOptions& options,
                                         std::string* profileUsed = nullptr,
                                         std::string* displayLine = nullptr);
MGLensCorrection MGLensCorrectionForProfile(const std::string& profile, float focalLength,
                                            float fNumber, float cameraCropFactor,
                                            float distortionAmount, float vignettingAmount,
                                            float tcaAmount);
std::string MGLensDisplayLine(const MGLensExif& facts, const std::string& profile);

bool MGLensCorrectionIsIdentity(const MGLensCorrection& correction);
// The scale that keeps the corrected picture free of empty borders (>= 1).
float MGLensFillFactor(const MGLensCorrection& correction, int width, int height);
// The corrected picture, or the input when there is nothing to correct.
HalfImageRef MGLensCorrectF16(const HalfImageRef& image, const MGLensCorrection& correction);

struct MGDevelopRequest;
struct MGAdjustValues;
// The renderer's lens step: the correction for the request's file and lens
// settings, with the lens sliders of the values as amounts.
HalfImageRef applyLensCorrection(const HalfImageRef& picture, const MGDevelopRequest& request,
                                 const MGAdjustValues& values);

}  // namespace cameraraw
