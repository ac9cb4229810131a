/*
 * Turns the painters' record and raw capture data into display text, and decides which sections
 * and controls count as modified. The modified rules share one tolerance for sliders, so tiny
 * float residue does not mark a control. The two HSL functions convert between the flat number
 * list and six separate curves. Nothing here keeps state between calls.
 */
#include "raw-editor/RawEditTexts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "camera-raw/DevelopPlan.hpp"
#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {

std::string sliderValueText(int slider, float v) {
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount)) return {};
    const int decimals = kMGAdjustSliders[static_cast<std::size_t>(slider)].decimals;
    // Values this close to zero are handled first because the signed formats below would give them
    // a sign: -0.00005 with two decimals reads "0.00", not "-0.00".
    if (std::fabs(v) < 1e-4f) return decimals == 0 ? "0" : fmt::format("{:.{}f}", 0.0, decimals);
    // Halves round away from zero, so 12.5 reads "+13".
    if (decimals == 0) return fmt::format("{:+d}", static_cast<long>(std::lround(v)));
    return fmt::format("{:+.{}f}", v, decimals);
}

std::string cameraLineFromCapture(const RawCaptureInfo& c) {
    // The length is bounded by the array size, so a name that fills its array without a
    // terminating zero is not read past its end.
    auto field = [](const char* text, std::size_t size) {
        return std::string(text, strnlen(text, size));
    };
    std::string line = field(c.make, sizeof c.make) + " " + field(c.model, sizeof c.model);
    if (c.f_number > 0) line += fmt::format(" · ƒ/{:.1f}", c.f_number);
    if (c.exposure_time > 0) {
        // Half a second and longer is written in seconds, shorter times as a fraction: 0.5 gives
        // "0.5s" and 0.004 gives "1/250s".
        line += c.exposure_time >= 0.5f ? fmt::format(" · {:.1f}s", c.exposure_time)
                                        : fmt::format(" · 1/{:.0f}s", 1.0 / c.exposure_time);
    }
    if (c.iso > 0) line += fmt::format(" · ISO {:.0f}", c.iso);
    // Gains are shown relative to green, so 2.0, 1.0 and 1.5 for red, green and blue read "WB
    // 2.00/1.50". The green test prevents a division by zero, and red and blue both at exactly 1
    // leave the entry out.
    if (c.wb_g > 0 && (c.wb_r != 1 || c.wb_b != 1))
        line += fmt::format(" · WB {:.2f}/{:.2f}", c.wb_r / c.wb_g, c.wb_b / c.wb_g);
    return line;
}

// Later assignments override earlier ones, so the order sets the priority: saving beats rotating,
// which beats the crop hint, which beats the stored status. The image facts appear only when none
// of these gave any text.
std::string statusLineText(const MGRawEditState& s) {
    constexpr std::string_view dot = "   •   ";
    std::string text = s.status;
    if (s.cropMode && !s.saving) text = "Crop — drag the rect, Return applies, Esc cancels";
    if (s.cropMode && s.cropRotating && !s.saving)
        text = fmt::format("Rotate {:.1f}°", s.cropRotationTotalDeg);
    // A negative progress, such as the record's initial -1, shows as 0 %; 0.456 shows as 46 %.
    if (s.saving)
        text = fmt::format("Saving… {}%",
                           static_cast<int>(std::lround(std::max(s.saveProgress, 0.0f) * 100)));
    if (text.empty() && s.imageWidth > 0) {
        const int w = s.haveFullRaster ? s.fullRasterW : s.imageWidth;
        const int h = s.haveFullRaster ? s.fullRasterH : s.imageHeight;
        text = fmt::format("{} × {}", w, h);
        if (!s.cameraLine.empty()) text += std::string(dot) + s.cameraLine;
        if (!s.probePixel.empty()) text += std::string(dot) + s.probePixel;
        if (s.deepColorActive)
            text += std::string(dot) + (s.edrActive ? "10-bit P3 HDR" : "10-bit P3");
    }
    // The note goes in front of the other text, and is held back while saving or cropping.
    if (!s.previewNote.empty() && !s.saving && !s.cropMode)
        text = text.empty() ? s.previewNote : s.previewNote + std::string(dot) + text;
    return text;
}

std::string headerPresetLabel(const std::string& presetName) {
    return "Preset: " + (presetName.empty() ? std::string("—") : presetName);
}

std::string MGFormatAspectRatio(float x) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // ratios.
    if (!(x > 0)) return {};
    static constexpr std::array<std::pair<int, int>, 17> ratios{{{1, 1},
                                                                 {3, 2},
                                                                 {2, 3},
                                                                 {4, 3},
                                                                 {3, 4},
                                                                 {16, 9},
                                                                 {9, 16},
                                                                 {5, 4},
                                                                 {4, 5},
                                                                 {7, 5},
                                                                 {5, 7},
                                                                 {65, 24},
                                                                 {24, 65},
                                                                 {16, 10},
                                                                 {10, 16},
                                                                 {3, 1},
                                                                 {1, 3}}};
    for (auto [a, b] : ratios) {
        const float r = static_cast<float>(a) / static_cast<float>(b);
        // The tolerance scales with the ratio: 3:2 accepts roughly 1.494 to 1.506. No two entries'
        // ranges overlap, so the table order does not affect the answer. A ratio of 1.85 matches
        // none and reads "1.85:1".
        if (std::fabs(x - r) <= 0.004f * r) return fmt::format("{}:{}", a, b);
    }
    return fmt::format("{:.2f}:1", x);
}

std::string MGProfileDisplayName(const std::vector<std::string>& names,
                                 const std::vector<std::uint8_t>& bad, int index) {
    if (index < 0 || index >= static_cast<int>(names.size())) return "sRGB";
    const auto i = static_cast<std::size_t>(index);
    // The flag list may be shorter than the name list; a profile without a flag counts as valid.
    return i < bad.size() && bad[i] != 0 ? names[i] + "  (invalid)" : names[i];
}

std::string_view lutDomainName(int domain) {
    static constexpr std::array<std::string_view, 4> names{"sRGB", "Linear", "Log", "ACEScct"};
    return domain >= 0 && domain < 4 ? names[static_cast<std::size_t>(domain)] : names[0];
}

std::string ellipsizeToWidth(const std::string& text, float maxWidth, const MeasureText& measure) {
    if (text.empty() || measure(text) <= maxWidth) return text;
    std::string cut = text;
    // Each round drops one character and measures the rest together with the dots, so the first
    // candidate that fits is the longest one. UTF-8 continuation bytes have 10 as their top bits;
    // cutting only the last byte of "é" would leave a broken character.
    while (!cut.empty()) {
        // Drop one whole character: its continuation bytes, then its lead byte.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
        if (!cut.empty()) cut.pop_back();
        // Stops here with nothing left, so the bare dots are returned unmeasured and may be wider
        // than maxWidth.
        if (cut.empty()) break;
        const std::string candidate = cut + "...";
        if (measure(candidate) <= maxWidth) return candidate;
    }
    return "...";
}

namespace {

// The slider index is not checked, so callers must pass a valid one. The comparison is with the
// slider's own default, which need not be zero.
bool changed(const MGRawEditState& s, int slider) {
    const auto i = static_cast<std::size_t>(slider);
    return std::fabs(s.adjust[i] - kMGAdjustSliders[i].defaultValue) >= 1e-4f;
}

// Both ends of the range are included.
bool anyChanged(const MGRawEditState& s, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (changed(s, i)) return true;
    return false;
}

}  // namespace

// The numbers passed to changed and anyChanged are positions in kMGAdjustSliders. Sliders 0 to 24
// each belong to exactly one case, so reordering that table means revising these ranges too.
bool MGRawSectionIsModified(const MGRawEditState& s, int index) {
    switch (index) {
        case 0:
            return anyChanged(s, 0, 10) || changed(s, 24);
        case 1:
            // Both preserve switches rest in the on position, so turning one off is the change.
            return s.curveOn || !s.preserveHighlights || !s.preserveColors;
        case 2:
            return anyChanged(s, 12, 15) || s.denoise;
        case 3:
            return changed(s, 11) || s.printSimulation || s.cmykSimulation;
        case 4:
            return !s.presetName.empty() || !s.lutName.empty() || !s.ofxIdentifier.empty();
        case 5:
            return s.profileIndex > 0 || s.profileAssigned;
        case 6:
            return s.wheels.x[3] != 0 || s.wheels.y[3] != 0;
        case 7:
            return s.hslOn;
        case 8:
            // The lens switch is compared with its default for this image, so a profile that is on
            // by default does not mark the section.
            return anyChanged(s, 16, 18) || s.lensProfileEnable != s.lensProfileDefault ||
                   !s.lensAuto;
        case 9:
            return anyChanged(s, 19, 23);
        case 10:
            return !MGColorWheelsAreNeutral(s.wheels);
        case 11:
            // Reads the crop rectangle being dragged, so the mark can follow a drag before the
            // crop is applied. Preset 2 is the rest value, as in a fresh record.
            return s.dragCropL > 0.0005f || s.dragCropT > 0.0005f || s.dragCropR < 0.9995f ||
                   s.dragCropB < 0.9995f || s.cropPreset != 2;
        default:
            return false;
    }
}

bool MGRawControlIsModified(const MGRawEditState& s, int code) {
    namespace B = MGRawButton;
    // Slider reset codes form a range that maps straight to slider indexes; the switch handles the
    // remaining codes.
    if (B::sliderResets.contains(code)) return changed(s, B::sliderResets.index(code));
    switch (code) {
        case B::gradingReset:
            // Switching grading off counts here even with neutral wheels, whereas the section rule
            // looks at the wheels alone.
            return !s.wheelsEnabled || !MGColorWheelsAreNeutral(s.wheels);
        case B::hslReset:
            return !s.hslEnabled || s.hslOn || !s.hslPoints.empty();
        case B::preserveHighlightsReset:
            return !s.preserveHighlights;
        case B::preserveColorsReset:
            return !s.preserveColors;
        case B::filmSimulationReset:
            return s.printSimulation;
        case B::printSimulationReset:
            return s.cmykSimulation;
        case B::denoiseReset:
            return s.denoise;
        case B::globalGradeReset:
            return s.wheels.x[3] != 0 || s.wheels.y[3] != 0;
        case B::lensEnableReset:
            return s.lensProfileEnable != s.lensProfileDefault;
        case B::lensProfileReset:
            return !s.lensAuto;
        case B::cropReset:
            return MGRawSectionIsModified(s, sectionCrop);
        default:
            return false;
    }
}

// The result has six curves even for an empty or short list; the ones not reached stay empty.
std::vector<std::vector<std::pair<float, float>>> MGSplitHSLCurves(const std::vector<float>& list) {
    std::vector<std::vector<std::pair<float, float>>> curves(6);
    std::size_t i = 0;
    for (auto& curve : curves) {
        if (i >= list.size()) break;
        const float n = std::round(list[i++]);
        // A count is held to the pairs really present: in the list 3, 0.1, 0.2, 0.5 the count asks
        // for three points, but only one whole pair follows, so one is read. Negative, NaN and
        // infinite counts give an empty curve.
        const std::size_t count = std::isfinite(n) && n > 0
                                      ? std::min(static_cast<std::size_t>(n), (list.size() - i) / 2)
                                      : 0;
        for (std::size_t k = 0; k < count; ++k, i += 2)
            curve.emplace_back(std::clamp(list[i], 0.0f, 1.0f),
                               std::clamp(list[i + 1], 0.0f, 1.0f));
    }
    return curves;
}

std::vector<float> MGFlattenHSLCurves(
    const std::vector<std::vector<std::pair<float, float>>>& curves) {
    std::vector<float> flat;
    // Writes six counts whatever the input holds: missing curves become 0 and curves past the
    // sixth are dropped. A first curve of (0, 0.5) and (1, 0.5) alone gives 2, 0, 0.5, 1, 0.5 and
    // then five zeros.
    for (std::size_t mode = 0; mode < 6; ++mode) {
        const auto* points = mode < curves.size() ? &curves[mode] : nullptr;
        flat.push_back(points ? static_cast<float>(points->size()) : 0.0f);
        if (!points) continue;
        for (auto [x, y] : *points) {
            flat.push_back(x);
            flat.push_back(y);
        }
    }
    return flat;
}

std::string MGFormatStraightenStatus(double correction, double lineLength) {
    return fmt::format("Straighten {:+.2f}° (line {:.0f} px)", correction, lineLength);
}

}  // namespace cameraraw
