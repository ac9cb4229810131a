// Readers of stored develop settings shared by the renderers, the image cache
// and the editor: the 25 develop values, the crop, the section bypass, the lens
// choice, the curve and wheel texts and the built-in looks. Pure functions of
// their arguments (the lens choice also asks MGLensCatalog); any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

inline constexpr std::size_t developValueCount = kMGAdjustSliderCount;
// The develop values in the slot order of the develop slider table.
using DevelopValues = std::array<double, developValueCount>;

// What developValues() gives for settings in which every field is absent: the
// slider table's defaults.
inline constexpr DevelopValues defaultDevelopValues = [] {
    DevelopValues values{};
    for (std::size_t i = 0; i < developValueCount; ++i)
        values[i] = kMGAdjustSliders[i].defaultValue;
    return values;
}();

// Slot by slot from the settings; an absent field takes its slot's default
// (slot 0, 3 and 4 first fall back to the older-process field). Slot 24 is 0.
DevelopValues developValues(const quillmarsh::CameraRawSettings& settings);

// The stored crop when `hasCrop` holds, all four edges are present and, in
// 32-bit floats, left >= 0, top >= 0, right <= 1, bottom <= 1 and both sides
// exceed 0.001; otherwise (0, 0, 1, 1).
quillmarsh::RawCropRect cropRect(const quillmarsh::CameraRawSettings& settings);
// The validity test of cropRect; a NaN edge fails it.
bool isValidCrop(const quillmarsh::RawCropRect& crop);
// Within 0.0005 of (0, 0, 1, 1).
bool isFullFrameCrop(const quillmarsh::RawCropRect& crop);

// The settings as rendered. When `sectionsBypassed` is present, not negative
// and has any of its low eight bits set, the fields of each set section are
// made absent and the mask itself too; otherwise an unchanged copy.
quillmarsh::CameraRawSettings effectiveCameraRawSettings(
    const quillmarsh::CameraRawSettings& settings);

// Whether lens correction applies, with which profile, and whether that
// profile was chosen automatically.
struct LensProfileTriple {
    bool enable = false;
    std::optional<std::string> name;
    bool automatic = true;
    bool operator==(const LensProfileTriple&) const = default;
};

// The settings' own switch when they have one; otherwise on exactly when the
// image is a file whose lens MGLensCatalog knows, with the catalogue's
// profile unless the stored profile was chosen by hand ("Custom" setup).
LensProfileTriple lensProfileTriple(const std::optional<quillmarsh::CameraRawSettings>& settings,
                                    const std::optional<platform::URL>& imageURL);

// `mgCurve` as x0, y0, x1, y1 ... each within 0...1: "x,y" pairs joined by
// ";", or the older five y values joined by "," at x = 0, 0.25 ... 1. None
// when absent, empty, malformed or of fewer than two points.
std::optional<std::vector<float>> toneCurveValues(const quillmarsh::CameraRawSettings& settings);

// The four colour wheels by index, in every list of wheel values, the
// panel, the palette and the develop alike.
inline constexpr std::array<std::string_view, 4> colorWheelNames{"Dark", "Mid", "Light", "Global"};

// The colour wheels at rest: x, y and luma of the wheels Dark, Mid, Light and
// Global, then their saturation, then the tonal ranges of Dark, Mid and Light.
inline constexpr std::array<double, 19> neutralColorWheelValues{
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22};

// `mgColorWheels` as 19 numbers: the numbers among its comma-separated items;
// 16 to 18 are completed from neutralColorWheelValues, more than 19 cut to 19,
// fewer than 16 give none. Not clamped.
std::optional<std::vector<double>> colorWheelValues(const quillmarsh::CameraRawSettings& settings);

// `mgHSLCurves` ("i:x,y|x,y;..." with i from 0 to 5) as the six curves
// hueVsHue, hueVsSat, hueVsLum, lumVsSat, satVsSat, satVsLum, each its point
// count followed by its pairs (clamped to 0...1). None when absent, empty or
// neutral.
std::optional<std::vector<double>> hslCurveValues(const quillmarsh::CameraRawSettings& settings);

// True when no point of the first six curves of a flat HSL list lies more
// than 5e-4 away from y = 0.5. An empty list is neutral.
bool hslCurvesAreNeutral(std::span<const double> curves);

struct BuiltInLook {
    std::string_view identifier;  // as stored in `mgLook`
    std::string_view displayName;
};

inline constexpr std::array<BuiltInLook, 4> builtInLooks{{
    {"bw", "Black & White"},
    {"kodak-portra-400", "Kodak Portra 400"},
    {"kodak-kodachrome-64", "Kodak Kodachrome 64"},
    {"kodak-tri-x-400", "Kodak Tri-X 400"},
}};

// The display name of the built-in look with exactly this identifier; none for
// absent, empty or unlisted values.
std::optional<std::string> builtInLookName(std::optional<std::string_view> identifier);
// The stored `mgLook` value of a built-in look's display name; none otherwise.
std::optional<std::string> storedValueForProfileName(std::optional<std::string_view> name);
// Absent, empty, "sRGB (default)", "sRGB (predefinito)" and "Embedded".
bool isDefaultColorProfileName(const std::optional<std::string>& name);

// The integer a stored number becomes: to the nearest, halves away from zero;
// NaN gives 0 and magnitudes beyond 2^53 are held there first.
std::int64_t roundedToInteger(double value);

// The float nearest the value, held within the float range (NaN stays NaN),
// so that narrowing stays defined for any stored number.
float narrowedToFloat(double value);

// "%.4f" with a dot whatever the locale.
std::string fixedFourDecimals(double value);

// The complete pairs of a flat tone curve as "x,y" joined by ";"; none for an
// identity curve (toneCurveIsIdentity).
std::optional<std::string> toneCurveText(std::span<const float> curve);
// 19 numbers joined by ","; none for fewer than 16 entries or wheels at rest.
std::optional<std::string> colorWheelsText(std::span<const double> wheels);
// "i:x,y|x,y" per curve with points, joined by ";"; none when neutral.
std::optional<std::string> hslCurvesText(std::span<const double> curves);

// True for fewer than 4 entries or an odd count, else when every pair lies
// within 0.002 of the diagonal.
bool toneCurveIsIdentity(std::span<const float> curve);
// True for fewer than 16 entries, else when offsets and luma lie within 1e-4
// of 0 and the saturations within 1e-4 of 1.
bool colorWheelsAreNeutral(std::span<const double> wheels);

}  // namespace cameraraw
