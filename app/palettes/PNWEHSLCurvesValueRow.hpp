// The value row of the HSL-curves palette: the selected point shown in the
// mode's own units (hue in degrees, hue rotation in degrees, gains 0...2),
// entered numbers turned back into the point, and the swatches that add a
// point at a hue or a luminance. Each entry is one step: edit, then commit.
// Main thread only.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/palettes/PNWEHSLCurvesVM.hpp"

namespace quillmarsh {

struct PNWEHSLSwatch {
    double position;
    double red, green, blue;  // sRGB 0...1
    std::string_view help;
};

inline constexpr std::array<PNWEHSLSwatch, 6> hslHueSwatches{{
    {0.0, 1, 0, 0, "Add a point at this hue"},
    {1.0 / 6, 1, 1, 0, "Add a point at this hue"},
    {1.0 / 3, 0, 1, 0, "Add a point at this hue"},
    {0.5, 0, 1, 1, "Add a point at this hue"},
    {2.0 / 3, 0, 0, 1, "Add a point at this hue"},
    {5.0 / 6, 0.85, 0.2, 0.85, "Add a point at this hue"},
}};
inline constexpr std::array<PNWEHSLSwatch, 2> hslLuminanceSwatches{{
    {0.02, 0, 0, 0, "Add a point at black"},
    {0.98, 1, 1, 1, "Add a point at white"},
}};

namespace hslvalues {

std::string_view inputLabel(PNWEHSLCurveMode mode);
std::string_view outputLabel(PNWEHSLCurveMode mode);
std::span<const PNWEHSLSwatch> swatches(PNWEHSLCurveMode mode);

// The selected point, when the selection lies inside the current curve.
std::optional<PNWEHSLCurvePoint> selectedPoint(const PNWEHSLCurvesVM& vm);
// "%.2f" texts of the selected point; empty without one.
std::string inputText(const PNWEHSLCurvesVM& vm);
std::string outputText(const PNWEHSLCurvesVM& vm);

// An entered number ("," taken as "."; the whole text a number, no leading
// space) moves the selected point and commits; anything else changes nothing.
void commitInput(PNWEHSLCurvesVM& vm, std::string_view text);
void commitOutput(PNWEHSLCurvesVM& vm, std::string_view text);
void addSwatchPoint(PNWEHSLCurvesVM& vm, double position);
void deleteSelected(PNWEHSLCurvesVM& vm);

}  // namespace hslvalues

}  // namespace quillmarsh
