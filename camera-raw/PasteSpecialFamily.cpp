/*
 * Pastes a chosen subset of develop settings, grouped in families, from one payload onto many
 * pictures. A table ties each family to stored fields; the composite starts from the target's own
 * settings and overwrites the fields of the checked families, so the rest stays as the target had
 * it. The same family list also drives the saved check marks, the bypass bits and the log line,
 * which therefore follow the list's order and not the caller's.
 */
#include "camera-raw/PasteSpecialFamily.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "camera-raw/CameraRawDefaults.hpp"
#include "platform/UserDefaults.hpp"

namespace cameraraw {

using quillmarsh::CameraRawMember;
using quillmarsh::CameraRawSettings;
using Payload = RawDevelopClipboard::Payload;

namespace {

// One row of the table below: a field, and the family whose check mark copies it. Two families do
// not match their field's name: filmSimulation copies the printSimulation field, and
// printSimulation copies cmykSimulation. The table's length is written out, so a new row needs a
// new count; too many rows do not compile, but a count that is too high leaves empty rows without
// a warning.
struct FamilyField {
    PasteSpecialFamily family;
    CameraRawMember member;
};

// The stored fields behind each family's payload fields. The basic family's
// sliders are every develop value but the four of sharpening.
constexpr std::array<FamilyField, 51> familyFields{{
    {PasteSpecialFamily::basic, &CameraRawSettings::exposure},
    {PasteSpecialFamily::basic, &CameraRawSettings::exposure2012},
    {PasteSpecialFamily::basic, &CameraRawSettings::contrast},
    {PasteSpecialFamily::basic, &CameraRawSettings::contrast2012},
    {PasteSpecialFamily::basic, &CameraRawSettings::shadows},
    {PasteSpecialFamily::basic, &CameraRawSettings::shadows2012},
    {PasteSpecialFamily::basic, &CameraRawSettings::temperature},
    {PasteSpecialFamily::basic, &CameraRawSettings::tint},
    {PasteSpecialFamily::basic, &CameraRawSettings::saturation},
    {PasteSpecialFamily::basic, &CameraRawSettings::saturationSmart},
    {PasteSpecialFamily::basic, &CameraRawSettings::saturationLab},
    {PasteSpecialFamily::basic, &CameraRawSettings::vibrance},
    {PasteSpecialFamily::basic, &CameraRawSettings::density},
    {PasteSpecialFamily::basic, &CameraRawSettings::densitySmart},
    {PasteSpecialFamily::basic, &CameraRawSettings::grainAmount},
    {PasteSpecialFamily::basic, &CameraRawSettings::lensProfileDistortionScale},
    {PasteSpecialFamily::basic, &CameraRawSettings::lensProfileVignettingScale},
    {PasteSpecialFamily::basic, &CameraRawSettings::lensProfileChromaticAberrationScale},
    {PasteSpecialFamily::basic, &CameraRawSettings::postCropVignetteAmount},
    {PasteSpecialFamily::basic, &CameraRawSettings::postCropVignetteMidpoint},
    {PasteSpecialFamily::basic, &CameraRawSettings::postCropVignetteRoundness},
    {PasteSpecialFamily::basic, &CameraRawSettings::postCropVignetteFeather},
    {PasteSpecialFamily::basic, &CameraRawSettings::postCropVignetteHighlightContrast},
    {PasteSpecialFamily::basic, &CameraRawSettings::cameraProfile},
    {PasteSpecialFamily::basic, &CameraRawSettings::mgLook},
    {PasteSpecialFamily::basic, &CameraRawSettings::preserveHighlights},
    {PasteSpecialFamily::basic, &CameraRawSettings::preserveColors},
    {PasteSpecialFamily::basic, &CameraRawSettings::mgColorWheels},
    {PasteSpecialFamily::basic, &CameraRawSettings::mgHSLCurves},
    {PasteSpecialFamily::basic, &CameraRawSettings::wheelsEnabled},
    {PasteSpecialFamily::basic, &CameraRawSettings::hslEnabled},
    {PasteSpecialFamily::basic, &CameraRawSettings::denoise},
    {PasteSpecialFamily::basic, &CameraRawSettings::lensProfileEnable},
    {PasteSpecialFamily::basic, &CameraRawSettings::lensProfileName},
    {PasteSpecialFamily::basic, &CameraRawSettings::lensProfileSetup},
    {PasteSpecialFamily::detail, &CameraRawSettings::sharpness},
    {PasteSpecialFamily::detail, &CameraRawSettings::sharpenRadius},
    {PasteSpecialFamily::detail, &CameraRawSettings::sharpenDetail},
    {PasteSpecialFamily::detail, &CameraRawSettings::sharpenEdgeMasking},
    {PasteSpecialFamily::toneCurve, &CameraRawSettings::mgCurve},
    {PasteSpecialFamily::filmSimulation, &CameraRawSettings::printSimulation},
    {PasteSpecialFamily::printSimulation, &CameraRawSettings::cmykSimulation},
    {PasteSpecialFamily::lut, &CameraRawSettings::lutPath},
    {PasteSpecialFamily::lut, &CameraRawSettings::lutName},
    {PasteSpecialFamily::lut, &CameraRawSettings::lutDomain},
    {PasteSpecialFamily::lut, &CameraRawSettings::lutEnabled},
    {PasteSpecialFamily::ofx, &CameraRawSettings::ofxPlugin},
    {PasteSpecialFamily::ofx, &CameraRawSettings::ofxParams},
    {PasteSpecialFamily::ofx, &CameraRawSettings::ofxEnabled},
    {PasteSpecialFamily::straighten, &CameraRawSettings::mgStraighten},
    {PasteSpecialFamily::crop, &CameraRawSettings::hasCrop},
}};

// The crop edges go with `hasCrop`.
constexpr std::array<CameraRawMember, 4> cropEdges{
    {&CameraRawSettings::cropLeft, &CameraRawSettings::cropTop, &CameraRawSettings::cropRight,
     &CameraRawSettings::cropBottom}};

// A linear search, enough for a handful of families; duplicates in the list do no harm.
bool contains(const std::vector<PasteSpecialFamily>& families, PasteSpecialFamily family) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

void copyField(CameraRawSettings& to, const CameraRawSettings& from,
               const CameraRawMember& member) {
    // The variant holds member pointers of different types, and the generic lambda is compiled for
    // each, so the assignment stays typed. It is a plain overwrite: a value that is unset in the
    // source becomes unset in the target too.
    std::visit([&](auto pointer) { to.*pointer = from.*pointer; }, member);
}

}  // namespace

// Separates "nothing usable stored" from "nothing checked". A missing value, one that is not a
// list, or a list with any non-text element checks all families; a stored empty list checks none,
// since all_of is true for it. Stored names that match no family are ignored.
std::vector<PasteSpecialFamily> loadCheckedPasteSpecialFamilies() {
    std::vector<PasteSpecialFamily> checked;
    const auto stored =
        platform::UserDefaults::standard().object(CameraRawDefaults::pasteSpecialFamilies.key());
    const platform::ValueArray* list = stored ? stored->get<platform::ValueArray>() : nullptr;
    const bool allTexts =
        list && std::all_of(list->begin(), list->end(),
                            [](const platform::Value& v) { return v.is<std::string>(); });
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies) {
        // list is dereferenced only when allTexts is true, which implies that it is not null.
        const bool wanted =
            !allTexts || std::any_of(list->begin(), list->end(), [&](const platform::Value& v) {
                return *v.get<std::string>() == info.rawValue;
            });
        if (wanted) checked.push_back(info.family);
    }
    return checked;
}

// Stores raw names in the order of the family table, each at most once, whatever the order or
// duplicates in checked. An empty selection is written as an empty list, which loads back as none
// checked.
void saveCheckedPasteSpecialFamilies(const std::vector<PasteSpecialFamily>& checked) {
    platform::ValueArray list;
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies)
        if (contains(checked, info.family)) list.emplace_back(std::string(info.rawValue));
    platform::UserDefaults::standard().set(CameraRawDefaults::pasteSpecialFamilies.key(),
                                           std::move(list));
}

Payload pasteSpecialComposite(const Payload& source, const Payload& base,
                              const std::vector<PasteSpecialFamily>& checked) {
    // Starting from a copy of base keeps fields that belong to no family, along with those of
    // unchecked ones.
    Payload result = base;
    for (const FamilyField& field : familyFields)
        if (contains(checked, field.family))
            copyField(result.settings, source.settings, field.member);
    // The table lists only hasCrop for this family. The edges have to travel with it, or the
    // target would combine the source's crop switch with its own old rectangle.
    if (contains(checked, PasteSpecialFamily::crop))
        for (const CameraRawMember& edge : cropEdges)
            copyField(result.settings, source.settings, edge);

    // When the source has no bypass mask, the target keeps its own unchanged, even for checked
    // families.
    if (const auto sourceMask = source.settings.sectionsBypassed) {
        std::int64_t mask = 0;
        for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies)
            if (contains(checked, info.family)) mask |= info.bypassBits;
        const std::int64_t baseBits = base.settings.sectionsBypassed.value_or(0);
        // Takes the checked families' bits from the source and the others from the base. With
        // source 0110, mask 0011 and base 1001, the parts are 0010 and 1000, giving 1010. A base
        // without a mask counts as 0.
        result.settings.sectionsBypassed = (*sourceMask & mask) | (baseBits & ~mask);
    }
    return result;
}

void pasteSpecialApplyFamilies(const std::vector<platform::URL>& targets, const Payload& source,
                               const std::vector<PasteSpecialFamily>& checked) {
    auto applyEach = [&] {
        for (const platform::URL& target : targets) {
            // Merged separately for each target against its current sidecar, because the unchecked
            // families differ from picture to picture; one shared composite would spread the first
            // target's settings to the others.
            const Payload merged = pasteSpecialComposite(
                source, RawDevelopClipboard::currentPayloadFromSidecar(target), checked);
            RawDevelopClipboard::applyAsUndoTransaction(merged, {target}, "APPLY_DEVELOP", "");
        }
    };
    // The whole loop runs inside a single perform() call, which puts the changes to all targets
    // under the one name "Paste Settings".
    quillmarsh::SidecarUndoHook::perform("Paste Settings", applyEach);

    std::string names;
    // Built from the family table, so the log names the families in a fixed order.
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies) {
        if (!contains(checked, info.family)) continue;
        if (!names.empty()) names += ", ";
        names += info.rawValue;
    }
    quillmarsh::BufferedLogger::log(
        fmt::format("📋 Paste Special: [{}] → {} file(s)", names, targets.size()));
}

}  // namespace cameraraw
