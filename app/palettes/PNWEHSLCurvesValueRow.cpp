#include "app/palettes/PNWEHSLCurvesValueRow.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Numbers.hpp"

namespace quillmarsh {

namespace hslvalues {

namespace {

struct ModeTexts {
    std::string_view input;
    std::string_view output;
};

constexpr std::array<ModeTexts, 6> modeTexts{{
    {"Input Hue", "Hue Rotate"},
    {"Input Hue", "Saturation"},
    {"Input Hue", "Lum Gain"},
    {"Input Lum", "Saturation"},
    {"Input Sat", "Output Sat"},
    {"Input Sat", "Lum"},
}};

double fold(double r) {
    return r < 0 ? r + 1 : r;
}

std::optional<double> enteredNumber(std::string_view text) {
    std::string s(text);
    std::ranges::replace(s, ',', '.');
    return platform::parseDouble(s);
}

}  // namespace

std::string_view inputLabel(PNWEHSLCurveMode mode) {
    return modeTexts[static_cast<std::size_t>(mode)].input;
}

std::string_view outputLabel(PNWEHSLCurveMode mode) {
    return modeTexts[static_cast<std::size_t>(mode)].output;
}

std::span<const PNWEHSLSwatch> swatches(PNWEHSLCurveMode mode) {
    if (modeInfo(mode).isHueInput) return hslHueSwatches;
    if (mode == PNWEHSLCurveMode::lumVsSat) return hslLuminanceSwatches;
    return {};
}

std::optional<PNWEHSLCurvePoint> selectedPoint(const PNWEHSLCurvesVM& vm) {
    const auto index = vm.selected();
    const auto& curve = vm.currentCurve();
    if (!index || *index < 0 || *index >= static_cast<int>(curve.size())) return std::nullopt;
    return curve[static_cast<std::size_t>(*index)];
}

std::string inputText(const PNWEHSLCurvesVM& vm) {
    const auto point = selectedPoint(vm);
    if (!point) return {};
    const bool hue = modeInfo(vm.mode()).isHueInput;
    return platform::formatFixed(hue ? point->x * 360 : point->x, 2);
}

std::string outputText(const PNWEHSLCurvesVM& vm) {
    const auto point = selectedPoint(vm);
    if (!point) return {};
    const bool rotate = vm.mode() == PNWEHSLCurveMode::hueVsHue;
    return platform::formatFixed(rotate ? (point->y - 0.5) * 180 : point->y * 2, 2);
}

void commitInput(PNWEHSLCurvesVM& vm, std::string_view text) {
    const auto point = selectedPoint(vm);
    const auto v = enteredNumber(text);
    if (!point || !v) return;
    const double x = modeInfo(vm.mode()).isHueInput ? fold(std::fmod(*v / 360, 1.0)) : fold(*v);
    vm.movePoint(*vm.selected(), x, point->y);
    vm.finishGesture();
}

void commitOutput(PNWEHSLCurvesVM& vm, std::string_view text) {
    const auto point = selectedPoint(vm);
    const auto v = enteredNumber(text);
    if (!point || !v) return;
    const double y = vm.mode() == PNWEHSLCurveMode::hueVsHue ? *v / 180 + 0.5 : *v * 0.5;
    vm.movePoint(*vm.selected(), point->x, y);
    vm.finishGesture();
}

void addSwatchPoint(PNWEHSLCurvesVM& vm, double position) {
    vm.setSelected(vm.addPoint(position, 0.5));
    vm.finishGesture();
}

void deleteSelected(PNWEHSLCurvesVM& vm) {
    if (const auto index = vm.selected()) vm.deletePoint(*index);
    vm.finishGesture();
}

}  // namespace hslvalues

}  // namespace quillmarsh
