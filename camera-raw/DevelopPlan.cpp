/*
 * Turns slider values, table images and section bypass bits into a Plan of plain floats and stage
 * flags for the develop kernel. resolvePlan works on the copy returned by applySectionBypass, so a
 * bypassed section arrives as its neutral values and needs no special case further on. It then
 * scales and clamps, keeps the LUT and HSL tables only if their dimensions fit, and derives the
 * stage flags last, from the finished amounts. bindSource fills in the source size and grain
 * mapping, which resolvePlan leaves at their defaults.
 */
#include "camera-raw/DevelopPlan.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/CameraRawDefaults.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "platform/UserDefaults.hpp"

namespace cameraraw {

namespace {

// Red channel of every texel of an RGBA half image, row-major.
std::vector<float> redChannel(const HalfImage& image) {
    // The cast comes before the multiplication, so the product is formed in size_t and not in a
    // narrower int.
    std::vector<float> out(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = MGHalfToFloat(image.rgba[i * 4]);
    return out;
}

// A row number indexes both v.adjust and kMGAdjustSliders, so the two have to keep the same order.
void resetRows(MGAdjustValues& v, std::initializer_list<std::size_t> rows) {
    for (std::size_t r : rows) v.adjust[r] = kMGAdjustSliders[r].defaultValue;
}

}  // namespace

PrintSettings PrintSettings::fromUserDefaults() {
    auto& d = platform::UserDefaults::standard();
    auto read = [&](const platform::DefaultsKey<double>& key) {
        return static_cast<float>(d.value(key));
    };
    // Aggregate initialisation goes by position, so this order has to follow the members of
    // PrintSettings.
    return {read(CameraRawDefaults::cmykBlackStart), read(CameraRawDefaults::cmykBlackGamma),
            read(CameraRawDefaults::cmykBlackMax),   read(CameraRawDefaults::cmykInkCyan),
            read(CameraRawDefaults::cmykInkMagenta), read(CameraRawDefaults::cmykInkYellow),
            read(CameraRawDefaults::cmykInkBlack)};
}

Float3 MGWhiteBalanceGains(float temperature, float tint) {
    const float t = temperature / 100.0f, n = tint / 100.0f;
    // The floor of 0.05 keeps each gain, and with them the divisor Y, above zero for values far
    // outside -100..100.
    const float r = std::max(1.0f + 0.35f * t + 0.08f * n, 0.05f);
    const float g = std::max(1.0f - 0.25f * n, 0.05f);
    const float b = std::max(1.0f - 0.35f * t + 0.08f * n, 0.05f);
    const float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return {r / Y, g / Y, b / Y};
}

// The range member isn't tested: wheels that differ only there count as neutral and leave cwOn
// false.
bool MGColorWheelsAreNeutral(const MGColorWheels& w) {
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(w.x[i]) > 1e-4f || std::fabs(w.y[i]) > 1e-4f ||
            std::fabs(w.luma[i]) > 1e-4f || std::fabs(w.sat[i] - 1.0f) > 1e-4f) {
            return false;
        }
    }
    return true;
}

// forcePreserve may be null and is only ever raised, so the caller has to start it at false.
MGAdjustValues applySectionBypass(const MGAdjustValues& values, bool* forcePreserve) {
    MGAdjustValues v = values;
    const std::uint32_t bits = v.sectionsBypassed & 0xFF;
    if (bypasses(bits, DevelopSection::basic)) {
        resetRows(v, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 24});
        v.desatWhiteMax = 1;
    }
    if (bypasses(bits, DevelopSection::colorGrading)) v.wheels = MGColorWheels{};
    if (bypasses(bits, DevelopSection::toneCurve)) {
        v.curveLUT.reset();
        v.curveOn = false;
        v.preserveColors = true;
        if (forcePreserve) *forcePreserve = true;
    }
    if (bypasses(bits, DevelopSection::detail)) resetRows(v, {12, 13, 14, 15});
    // Only the grain slider goes to 0 here; resolvePlan still adds the grain of the look, which
    // the output bit controls.
    if (bypasses(bits, DevelopSection::film)) {
        v.adjust[sliderGrain] = 0;
        v.printSimulation = false;
        v.printL0 = 0;
        v.printL1 = 1;
        v.cmykSimulation = false;
        v.cmykDebug = 0;
    }
    if (bypasses(bits, DevelopSection::look)) {
        v.lutImage.reset();
        v.lutSize = 0;
        v.lutDomain = 0;
    }
    if (bypasses(bits, DevelopSection::output)) v.look = 0;
    if (bypasses(bits, DevelopSection::effects)) resetRows(v, {19, 20, 21, 22, 23});
    // With the bits cleared, applying the bypass to the result again changes nothing.
    v.sectionsBypassed = 0;
    return v;
}

Plan resolvePlan(const MGAdjustValues& values, bool outputLinear, bool preserveHighlights,
                 bool hasMask, float edrHeadroom, const PrintSettings& print) {
    bool forced = false;
    const MGAdjustValues v = applySectionBypass(values, &forced);
    if (forced) preserveHighlights = true;
    const auto& a = v.adjust;
    Plan p;
    p.wb = MGWhiteBalanceGains(a[sliderTemperature], a[sliderTint]);
    p.exposure = a[sliderExposure];
    // Exposure 1 gives a gain of 2. Contrast works the same way after its division: slider 100
    // gives contrastK 2, and -100 gives 0.5.
    p.exposureGain = std::exp2(p.exposure);
    p.contrast = a[sliderContrast] / 100.0f;
    p.contrastK = std::exp2(p.contrast);
    p.shadows = a[sliderShadows] / 100.0f;
    p.saturation = a[sliderSaturation] / 100.0f;
    p.satSmart = a[sliderSmartSaturation] / 100.0f;
    p.satLab = a[sliderLabSaturation] / 100.0f;
    p.vibrance = a[sliderDesatWhite] / 100.0f;
    // An anchor outside 0.001..1 becomes 1, the same value that stands for an anchor not measured.
    p.desatWhiteMax = v.desatWhiteMax > 0.001f && v.desatWhiteMax < 1.0f ? v.desatWhiteMax : 1.0f;
    p.desatGray = a[sliderDesatGray] / 100.0f;
    p.density = a[sliderDensity] / 100.0f;
    p.densitySmart = a[sliderSmartDensity] / 100.0f;

    const bool lookOn = v.look >= 1 && v.look <= 4;
    p.lookOn = lookOn;
    p.look = MGLookForValue(v.look);
    p.grain = std::min(a[sliderGrain] / 100.0f + p.look.grain, 1.0f);

    p.curveOn = v.curveOn && v.curveLUT && v.curveLUT->width >= 1;
    if (p.curveOn) p.curve = redChannel(*v.curveLUT);
    p.cwX = v.wheels.x;
    p.cwY = v.wheels.y;
    p.cwLuma = v.wheels.luma;
    p.cwSat = v.wheels.sat;
    p.cwRange = v.wheels.range;
    p.cwOn = !MGColorWheelsAreNeutral(v.wheels);
    // The size must match exactly what MGHSLCurvesLUTImage makes; an image of another size
    // switches the stage off.
    p.hslOn = v.hslOn && v.hslLUT && v.hslLUT->width == 1024 && v.hslLUT->height == 6;
    if (p.hslOn) p.hsl = redChannel(*v.hslLUT);

    p.sharpAmount =
        a[sliderSharpenAmount] > 0.001f ? std::min(a[sliderSharpenAmount], 150.0f) / 100.0f : 0.0f;
    p.sharpRadius =
        std::clamp(v.sharpenScale, 0.01f, 1.0f) * std::clamp(a[sliderSharpenRadius], 0.5f, 3.0f);
    p.sharpDetail = std::clamp(a[sliderSharpenDetail] / 100.0f, 0.0f, 1.0f);
    p.sharpMasking = std::clamp(a[sliderSharpenMasking] / 100.0f, 0.0f, 1.0f);

    // The dead band of 0.05 slider units equals the 0.0005 that vignetteOn tests after the
    // division by 100.
    p.vigAmount = std::fabs(a[sliderVignetteAmount]) <= 0.05f
                      ? 0.0f
                      : std::clamp(a[sliderVignetteAmount], -100.0f, 100.0f) / 100.0f;
    p.vigMidpoint = std::clamp(a[sliderVignetteMidpoint] / 100.0f, 0.0f, 1.0f);
    p.vigFeather = std::clamp(a[sliderVignetteFeather] / 100.0f, 0.0f, 1.0f);
    p.vigHighlights = std::clamp(a[sliderVignetteHighlights] / 100.0f, 0.0f, 1.0f);
    p.vigRoundness = std::clamp(a[sliderVignetteRoundness] / 100.0f, -1.0f, 1.0f);
    const auto& f = v.vigFrame;
    // The frame is left, top, right, bottom as fractions. One that is thinner than 0.01 or leaves
    // 0..1 by more than 0.001 is replaced by the whole picture.
    const bool frameOK = f[2] - f[0] > 0.01f && f[3] - f[1] > 0.01f && f[0] >= -0.001f &&
                         f[1] >= -0.001f && f[2] <= 1.001f && f[3] <= 1.001f;
    p.vigFrame = frameOK ? f : std::array<float, 4>{0, 0, 1, 1};

    p.preserveColors = v.preserveColors;
    p.printSim = v.printSimulation;
    p.cmyk = v.cmykSimulation;
    p.printL0 = v.printL0;
    p.printL1 = v.printL1;
    p.cmykDebug = static_cast<float>(v.cmykDebug);
    p.print = print;

    const int n = v.lutSize;
    // The atlas holds n tiles of n x n side by side: for n = 33 it is 1089 x 33 texels, which
    // become 107811 floats once alpha is dropped.
    p.hasLUT = v.lutImage && n > 1 && v.lutImage->width == n * n && v.lutImage->height == n;
    p.lutSize = p.hasLUT ? static_cast<float>(n) : 1.0f;
    p.lutDomain = static_cast<float>(v.lutDomain);
    if (p.hasLUT) {
        const auto& img = *v.lutImage;
        p.lut.resize(img.rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < img.rgba.size() / 4; ++i)
            for (int c = 0; c < 3; ++c) p.lut[i * 3 + c] = MGHalfToFloat(img.rgba[i * 4 + c]);
    }

    p.edrHeadroom = edrHeadroom;
    p.outputLinear = outputLinear;
    p.preserveHighlights = preserveHighlights;
    p.hasMask = hasMask;

    // These thresholds apply to the scaled values, so 0.001 is a tenth of a slider unit.
    p.labSatOn = std::fabs(p.satLab) > 0.001f;
    p.desatGrayOn = p.desatGray > 0.001f;
    p.desatWhiteOn = p.vibrance < -0.001f;
    p.sharpenOn = p.sharpAmount > 0;
    p.vignetteOn = p.vigAmount < -0.0005f || p.vigAmount > 0.0005f;
    p.grainOn = p.grain > 0.001f;
    return p;
}

void bindSource(Plan& plan, std::int32_t width, std::int32_t height) {
    // Sizes below 1 are raised to 1, so the stored size can be divided by.
    plan.srcSize = {static_cast<float>(std::max(width, 1)),
                    static_cast<float>(std::max(height, 1))};
    plan.srcPerCanvas = 1;
    plan.grainIX = {1, 0, 0};
    plan.grainIY = {0, 1, 0};
}

}  // namespace cameraraw
