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

// In the order of the checkboxes, of the stored list and of the log.
inline constexpr std::array<PasteSpecialFamilyInfo, 9> pasteSpecialFamilies{{
    {PasteSpecialFamily::basic, "basic",
     "Basic controls (sliders, profile, color grading, HSL curves)", 0x01 | 0x20 | 0x40 | 0x80},
    {PasteSpecialFamily::detail, "detail", "Detail (sharpening)", 0x04},
    {PasteSpecialFamily::toneCurve, "toneCurve", "Tone curve", 0x02},
    {PasteSpecialFamily::filmSimulation, "filmSimulation", "Film simulation", 0x08},
    {PasteSpecialFamily::printSimulation, "printSimulation", "Print simulation", 0x08},
    {PasteSpecialFamily::lut, "lut", "LUT (file, domain, on/off)", 0x10},
    {PasteSpecialFamily::ofx, "ofx", "OpenFX (plugin, parameters, on/off)", 0x10},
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
