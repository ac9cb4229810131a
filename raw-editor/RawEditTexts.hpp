// The texts of the RAW editor view and the rules behind what its panel colours:
// slider values, the camera line, the status line, the header preset label,
// aspect ratios, shortened labels and whether a section differs from its rest
// state. Pure functions; any thread. Widths are in points, as the measuring
// function given answers them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raw-bridge/RawBridge.h"
#include "raw-editor/RawEditState.hpp"

namespace cameraraw {

// "0" / "0.00" below 1e-4 in size, else "%+d" or "%+.*f" with the slider's decimals.
std::string sliderValueText(int slider, float value);

// Make, model, aperture, exposure, ISO and white balance of a bridge capture.
std::string cameraLineFromCapture(const RawCaptureInfo& capture);

// The status line as the preview shows it; empty hides it.
std::string statusLineText(const MGRawEditState& state);

// "Preset: " and the preset's name, or "—" without one.
std::string headerPresetLabel(const std::string& presetName);

// "3:2" for the known ratios within 0.4 %, else "%.2f:1"; empty for x <= 0.
std::string MGFormatAspectRatio(float ratio);

// A colour-profile entry as the panel shows it: its name, with "  (invalid)"
// when `bad` marks it; "sRGB" out of range.
std::string MGProfileDisplayName(const std::vector<std::string>& names,
                                 const std::vector<std::uint8_t>& bad, int index);

// The LUT domain's name ("sRGB" for unknown codes).
std::string_view lutDomainName(int domain);

using MeasureText = std::function<float(std::string_view)>;
// The text, or its longest prefix of whole UTF-8 characters with "..." that
// fits the width; "..." alone when nothing fits.
std::string ellipsizeToWidth(const std::string& text, float maxWidth, const MeasureText& measure);

// Whether section `index` differs from its rest state.
bool MGRawSectionIsModified(const MGRawEditState& state, int index);

// Whether the develop control of reset code 80-115 differs from its reset value.
bool MGRawControlIsModified(const MGRawEditState& state, int code);

// "Straighten +1.25° (line 120 px)".
std::string MGFormatStraightenStatus(double correction, double lineLength);

// The six curves of a flat HSL list: each count rounded and held to the
// whole pairs left, points clamped to 0..1.
std::vector<std::vector<std::pair<float, float>>> MGSplitHSLCurves(const std::vector<float>& list);

// Per curve its point count, then x and y of each point.
std::vector<float> MGFlattenHSLCurves(
    const std::vector<std::vector<std::pair<float, float>>>& curves);

}  // namespace cameraraw
