// The families of develop settings that Paste Special can paste on their own,
// the remembered choice, and the paste itself. The table is constant; the
// choice lives in the user defaults; applying runs on a global queue.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

enum class PasteSpecialFamily {
    basic,
    detail,
    toneCurve,
    filmSimulation,
    printSimulation,
    lut,
    ofx,
    straighten,
    crop,
};

struct PasteSpecialFamilyInfo {
    PasteSpecialFamily family;
    std::string_view rawValue;  // as stored and logged
    std::string_view checkboxTitle;
    std::uint32_t bypassBits;  // the sections of `sectionsBypassed` it carries
};

constexpr std::uint32_t sectionBits(DevelopSection section) {
    return static_cast<std::uint32_t>(section);
}

// In the order of the checkboxes, of the stored list and of the log. The
// "Film simulation" box carries `printSimulation` and the "Print simulation"
// box `cmykSimulation`, as the develop panel labels them.
inline constexpr std::array<PasteSpecialFamilyInfo, 9> pasteSpecialFamilies{{
    {PasteSpecialFamily::basic, "basic",
     "Basic controls (sliders, profile, color grading, HSL curves)",
     sectionBits(DevelopSection::basic) | sectionBits(DevelopSection::output) |
         sectionBits(DevelopSection::effects) | sectionBits(DevelopSection::colorGrading)},
    {PasteSpecialFamily::detail, "detail", "Detail (sharpening)",
     sectionBits(DevelopSection::detail)},
    {PasteSpecialFamily::toneCurve, "toneCurve", "Tone curve",
     sectionBits(DevelopSection::toneCurve)},
    {PasteSpecialFamily::filmSimulation, "filmSimulation", "Film simulation",
     sectionBits(DevelopSection::film)},
    {PasteSpecialFamily::printSimulation, "printSimulation", "Print simulation",
     sectionBits(DevelopSection::film)},
    {PasteSpecialFamily::lut, "lut", "LUT (file, domain, on/off)",
     sectionBits(DevelopSection::look)},
    {PasteSpecialFamily::ofx, "ofx", "OpenFX (plugin, parameters, on/off)",
     sectionBits(DevelopSection::look)},
    {PasteSpecialFamily::straighten, "straighten", "Straighten", 0},
    {PasteSpecialFamily::crop, "crop", "Crop", 0},
}};

// The stored families under CameraRawDefaults::pasteSpecialFamilies (unknown
// texts skipped); all nine when the key is absent or holds no list of texts.
std::vector<PasteSpecialFamily> loadCheckedPasteSpecialFamilies();
void saveCheckedPasteSpecialFamilies(const std::vector<PasteSpecialFamily>& checked);

// `base` with the checked families' fields taken from `source`.
RawDevelopClipboard::Payload pasteSpecialComposite(const RawDevelopClipboard::Payload& source,
                                                   const RawDevelopClipboard::Payload& base,
                                                   const std::vector<PasteSpecialFamily>& checked);

// For each target in order: the composite of `source` over the target's
// current settings, written inside one transaction "Paste Settings" when the
// undo factory gives one; then the log line. On the calling thread.
void pasteSpecialApplyFamilies(const std::vector<platform::URL>& targets,
                               const RawDevelopClipboard::Payload& source,
                               const std::vector<PasteSpecialFamily>& checked);

}  // namespace cameraraw
