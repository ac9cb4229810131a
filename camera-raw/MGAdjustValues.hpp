// The develop values handed to the develop kernel: the 25-row slider table
// (kMGAdjustSliders), the profile looks (MGRawLooks), the colour wheels and
// MGAdjustValues itself. Constants and plain values; any thread. Slider values
// are in the panel's units (exposure in stops, most others -100..100).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

struct MGAdjustSlider {
    std::string_view name;
    float minValue;
    float maxValue;
    float defaultValue;
    std::int32_t decimals;
};

inline constexpr std::size_t kMGAdjustSliderCount = 25;

inline constexpr std::array<MGAdjustSlider, kMGAdjustSliderCount> kMGAdjustSliders{{
    {"Exposure", -5, 5, 0, 2},          {"Temperature", -100, 100, 0, 0},
    {"Tint", -100, 100, 0, 0},          {"Contrast", -100, 100, 0, 0},
    {"Shadows", -100, 100, 0, 0},       {"Saturation", -100, 0, 0, 0},
    {"Smart sat.", -100, 100, 0, 0},    {"Lab sat.", -100, 100, 0, 0},
    {"Desat white", -100, 0, 0, 0},     {"Density", -100, 100, 0, 0},
    {"Smart density", -100, 100, 0, 0}, {"Grain", 0, 100, 0, 0},
    {"Amount", 0, 150, 0, 0},           {"Radius", 0.5f, 3, 1, 1},
    {"Detail", 0, 100, 25, 0},          {"Masking", 0, 100, 0, 0},
    {"Distortion", 0, 200, 100, 0},     {"Vignetting", 0, 200, 100, 0},
    {"Chrom. aberr.", 0, 200, 100, 0},  {"Amount", -100, 100, 0, 0},
    {"Midpoint", 0, 100, 50, 0},        {"Roundness", -100, 100, 0, 0},
    {"Feather", 0, 100, 50, 0},         {"Highlights", 0, 100, 0, 0},
    {"Desat gray", 0, 100, 0, 0},
}};

// Slider rows by meaning.
enum MGSlider : std::size_t {
    sliderExposure = 0,
    sliderTemperature,
    sliderTint,
    sliderContrast,
    sliderShadows,
    sliderSaturation,
    sliderSmartSaturation,
    sliderLabSaturation,
    sliderDesatWhite,
    sliderDensity,
    sliderSmartDensity,
    sliderGrain,
    sliderSharpenAmount,
    sliderSharpenRadius,
    sliderSharpenDetail,
    sliderSharpenMasking,
    sliderLensDistortion,
    sliderLensVignetting,
    sliderLensChromatic,
    sliderVignetteAmount,
    sliderVignetteMidpoint,
    sliderVignetteRoundness,
    sliderVignetteFeather,
    sliderVignetteHighlights,
    sliderDesatGray,
};

using Float3 = std::array<float, 3>;

struct MGRawLook {
    std::string_view name;
    Float3 matrixR, matrixG, matrixB;
    float saturation;
    float mono;
    Float3 monoWeights;
    float contrast, lift, gain;
    Float3 shadowTint, highlightTint;
    float grain;
};

inline constexpr std::array<MGRawLook, 5> MGRawLooks{{
    {"", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 0, {0, 0, 0}, 0, 0, 1, {0, 0, 0}, {0, 0, 0}, 0},
    {"bw",
     {1, 0, 0},
     {0, 1, 0},
     {0, 0, 1},
     1,
     1,
     {0.299f, 0.587f, 0.114f},
     0.10f,
     0,
     1,
     {0, 0, 0},
     {0, 0, 0},
     0},
    {"kodak-portra-400",
     {0.97f, 0.05f, -0.02f},
     {0.02f, 0.96f, 0.02f},
     {-0.02f, 0.04f, 0.98f},
     0.85f,
     0,
     {0, 0, 0},
     -0.10f,
     0.035f,
     0.975f,
     {-0.006f, 0.008f, 0.004f},
     {0.018f, 0.008f, -0.014f},
     0},
    {"kodak-kodachrome-64",
     {1.07f, -0.05f, -0.02f},
     {-0.02f, 1.03f, -0.01f},
     {-0.03f, 0.06f, 0.97f},
     1.22f,
     0,
     {0, 0, 0},
     0.22f,
     0,
     1,
     {-0.006f, 0, 0.008f},
     {0.010f, 0.004f, -0.008f},
     0},
    {"kodak-tri-x-400",
     {1, 0, 0},
     {0, 1, 0},
     {0, 0, 1},
     1,
     1,
     {0.24f, 0.56f, 0.20f},
     0.35f,
     0,
     1,
     {0, 0, 0},
     {0.008f, 0.004f, -0.004f},
     0.18f},
}};

// The row of a look identifier among rows 1 to 4 (exact bytes), else 0.
std::int32_t MGLookRow(std::optional<std::string_view> identifier);
// The row for a `look` value: rows 1 to 4 as they are, anything else 0.
const MGRawLook& MGLookForValue(std::int32_t look);

// Four wheels in the order Dark, Mid, Light, Global; ranges of Dark, Mid
// and Light.
struct MGColorWheels {
    std::array<float, 4> x{0, 0, 0, 0};
    std::array<float, 4> y{0, 0, 0, 0};
    std::array<float, 4> luma{0, 0, 0, 0};
    std::array<float, 4> sat{1, 1, 1, 1};
    std::array<float, 3> range{0.12f, 0.22f, 0.22f};
    bool operator==(const MGColorWheels&) const = default;
};

// Bits of `sectionsBypassed` (stored settings and MGAdjustValues): each
// switches off one develop-panel section.
enum class DevelopSection : unsigned {
    basic = 1u << 0,
    toneCurve = 1u << 1,
    detail = 1u << 2,
    film = 1u << 3,
    look = 1u << 4,
    output = 1u << 5,
    effects = 1u << 6,
    colorGrading = 1u << 7,
};

constexpr bool bypasses(std::uint32_t bits, DevelopSection section) {
    return (bits & static_cast<unsigned>(section)) != 0;
}

struct MGAdjustValues {
    std::array<float, kMGAdjustSliderCount> adjust{};
    bool preserveColors = false;
    bool printSimulation = false;
    float printL0 = 0;
    float printL1 = 1;
    float desatWhiteMax = 1;
    float sharpenScale = 1;
    HalfImageRef curveLUT;  // 1024 x 1
    bool curveOn = false;
    MGColorWheels wheels;
    HalfImageRef hslLUT;  // 1024 x 6
    bool hslOn = false;
    bool cmykSimulation = false;
    std::int32_t cmykDebug = 0;
    HalfImageRef lutImage;
    std::int32_t lutSize = 0;
    std::int32_t lutDomain = 0;
    std::int32_t look = 0;
    std::array<float, 4> vigFrame{0, 0, 1, 1};
    std::uint32_t sectionsBypassed = 0;
};

// The slider defaults of the table, as T.
template <class T>
constexpr std::array<T, kMGAdjustSliderCount> sliderDefaults() {
    std::array<T, kMGAdjustSliderCount> values{};
    for (std::size_t i = 0; i < kMGAdjustSliderCount; ++i)
        values[i] = kMGAdjustSliders[i].defaultValue;
    return values;
}

inline constexpr std::array<float, kMGAdjustSliderCount> kMGAdjustDefaults =
    sliderDefaults<float>();

}  // namespace cameraraw
