// The develop kernel's uniforms as a plain value (Plan): made once per develop
// from MGAdjustValues by the uniform setter, with the section bypass applied on
// a copy, the clamps, the white-balance gains, the look row, the tables read
// back to floats and the flags of the stages that run. Pure functions; any
// thread. Units as in the develop kernel: slider values / 100, exposure in
// stops, positions in source-raster pixels.
#pragma once

#include <array>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

// The CMYK separation's black generation and inks (user defaults).
struct PrintSettings {
    float kStart = 0, kGamma = 1, kMax = 1;
    float inkC = 1, inkM = 1, inkY = 1, inkK = 1;

    // From the standard user defaults, clamped.
    static PrintSettings fromUserDefaults();
};

struct Plan {
    // White balance and tone.
    Float3 wb{1, 1, 1};
    float exposure = 0, exposureGain = 1, contrast = 0, contrastK = 1, shadows = 0;
    // Saturation family.
    float saturation = 0, satSmart = 0, satLab = 0, vibrance = 0, desatWhiteMax = 1, desatGray = 0;
    float density = 0, densitySmart = 0;
    // Grain and image space.
    float grain = 0;
    // The picture position of an output pixel (px, py), in full-resolution
    // pixels: (grainIX · (px, py, 1), grainIY · (px, py, 1)); grain cells are
    // 1.5 of them wide, so the grain stays on the picture however it is shown.
    std::array<float, 3> grainIX{1, 0, 0}, grainIY{0, 1, 0};
    std::array<float, 2> srcSize{1, 1};
    float srcPerCanvas = 1;
    // Post-crop vignette.
    float vigAmount = 0, vigMidpoint = 0.5f, vigRoundness = 0, vigFeather = 0.5f, vigHighlights = 0;
    std::array<float, 4> vigFrame{0, 0, 1, 1};
    // Sharpening.
    float sharpAmount = 0, sharpRadius = 1, sharpDetail = 0.25f, sharpMasking = 0;
    // Tables, as floats: curve 1024, HSL 6 x 1024 (red channel), LUT N^3 x 3
    // in atlas order (index (g * N^2 + b * N + r) * 3).
    bool curveOn = false;
    std::vector<float> curve;
    std::array<float, 4> cwX{}, cwY{}, cwLuma{}, cwSat{1, 1, 1, 1};
    Float3 cwRange{0.12f, 0.22f, 0.22f};
    bool cwOn = false;
    bool hslOn = false;
    std::vector<float> hsl;
    // Preservation.
    bool preserveHighlights = false, preserveColors = false, hasMask = false;
    // Print and CMYK simulation.
    bool printSim = false;
    float printL0 = 0, printL1 = 1;
    bool cmyk = false;
    float cmykDebug = 0;
    PrintSettings print;
    // LUT.
    bool hasLUT = false;
    float lutSize = 1, lutDomain = 0;
    std::vector<float> lut;
    // Profile look.
    bool lookOn = false;
    MGRawLook look = MGRawLooks[0];
    // Output.
    float edrHeadroom = 1;
    bool outputLinear = false;

    // Stages decided once per develop.
    bool labSatOn = false, desatGrayOn = false, desatWhiteOn = false, sharpenOn = false;
    bool vignetteOn = false, grainOn = false;
};

// The channel gains of unit Rec. 709 luminance for temperature and tint
// (-100..100).
Float3 MGWhiteBalanceGains(float temperature, float tint);
bool MGColorWheelsAreNeutral(const MGColorWheels& wheels);

// The uniform setter: `values` read only, the bypass applied to a copy.
// preserveHighlights is forced on by the tone-curve bypass bit.
Plan resolvePlan(const MGAdjustValues& values, bool outputLinear, bool preserveHighlights,
                 bool hasMask, float edrHeadroom, const PrintSettings& print);

// The source binding of an off-screen develop at one source pixel per output
// pixel: the source size, and grain positions in pixels of the raster
// developed (the identity), so grain cells are 1.5 of its pixels.
void bindSource(Plan& plan, std::int32_t width, std::int32_t height);

// The section bypass of `values` applied to a copy (the bits cleared).
// *forcePreserve is set when the tone-curve bit forces both preservations.
MGAdjustValues applySectionBypass(const MGAdjustValues& values, bool* forcePreserve);

}  // namespace cameraraw
