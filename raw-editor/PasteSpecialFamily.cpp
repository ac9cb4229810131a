/*
 * Remembers which families of develop settings are ticked and pastes just those from a copied
 * payload onto other images. Loading, saving, building the bypass mask and logging all walk the
 * constant table, so their order is the table's, whatever the order of the caller's vector. The
 * composite touches neither files nor defaults. The apply step feeds it each target's current
 * sidecar settings and writes the result back within one undo hook.
 */
#include "raw-editor/PasteSpecialFamily.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "camera-raw/CameraRawDefaults.hpp"
#include "platform/UserDefaults.hpp"

namespace cameraraw {

using Payload = RawDevelopClipboard::Payload;

namespace {

bool contains(const std::vector<PasteSpecialFamily>& families, PasteSpecialFamily family) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

}  // namespace

std::vector<PasteSpecialFamily> loadCheckedPasteSpecialFamilies() {
    std::vector<PasteSpecialFamily> checked;
    const auto stored =
        platform::UserDefaults::standard().object(CameraRawDefaults::pasteSpecialFamilies.key());
    const platform::ValueArray* list = stored ? stored->get<platform::ValueArray>() : nullptr;
    // An empty stored list passes all_of, so a saved choice of no families loads as none ticked. A
    // missing key, a value of another type or a list with one non-text element gives false, and
    // then every family counts as ticked.
    const bool allTexts =
        list && std::all_of(list->begin(), list->end(),
                            [](const platform::Value& v) { return v.is<std::string>(); });
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies) {
        // The short circuit guards the pointer: `list` is read only when allTexts holds, which
        // implies it is not null and every element is a string.
        const bool wanted =
            !allTexts || std::any_of(list->begin(), list->end(), [&](const platform::Value& v) {
                return *v.get<std::string>() == info.rawValue;
            });
        if (wanted) checked.push_back(info.family);
    }
    return checked;
}

void saveCheckedPasteSpecialFamilies(const std::vector<PasteSpecialFamily>& checked) {
    platform::ValueArray list;
    // Walking the table, not `checked`, writes each family at most once even if the caller passes
    // duplicates.
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies)
        if (contains(checked, info.family)) list.emplace_back(std::string(info.rawValue));
    platform::UserDefaults::standard().set(CameraRawDefaults::pasteSpecialFamilies.key(),
                                           std::move(list));
}

Payload pasteSpecialComposite(const Payload& source, const Payload& base,
                              const std::vector<PasteSpecialFamily>& checked) {
    using F = PasteSpecialFamily;
    auto has = [&](F family) { return contains(checked, family); };
    Payload r = base;
    // Basic and detail share the one values list, so each side is picked separately and then
    // merged. With only detail ticked, the call gets the base's values first and the source's
    // second; with neither ticked, both are the base's.
    const DevelopValues values = mergedSharpeningValues(
        has(F::basic) ? source.values : base.values, has(F::detail) ? source.values : base.values);
    r.values.assign(values.begin(), values.end());
    // Basic also carries the denoise and lens profile fields, which its checkbox title doesn't
    // mention.
    if (has(F::basic)) {
        r.profileName = source.profileName;
        r.preserveHighlights = source.preserveHighlights;
        r.preserveColors = source.preserveColors;
        r.colorWheels = source.colorWheels;
        r.hslCurves = source.hslCurves;
        r.wheelsEnabled = source.wheelsEnabled;
        r.hslEnabled = source.hslEnabled;
        r.denoise = source.denoise;
        r.lensProfileEnable = source.lensProfileEnable;
        r.lensProfileName = source.lensProfileName;
        r.lensProfileAuto = source.lensProfileAuto;
    }
    if (has(F::toneCurve)) r.toneCurve = source.toneCurve;
    if (has(F::filmSimulation)) r.printSimulation = source.printSimulation;
    if (has(F::printSimulation)) r.cmykSimulation = source.cmykSimulation;
    if (has(F::lut)) {
        r.lutPath = source.lutPath;
        r.lutName = source.lutName;
        r.lutDomain = source.lutDomain;
        r.lutEnabled = source.lutEnabled;
    }
    if (has(F::ofx)) {
        r.ofxPlugin = source.ofxPlugin;
        r.ofxParams = source.ofxParams;
        r.ofxEnabled = source.ofxEnabled;
    }
    if (has(F::straighten)) r.straighten = source.straighten;
    if (has(F::crop)) r.crop = source.crop;

    // Bypass bits follow their families: ticked ones come from the source, the others stay the
    // base's. With source 0110, mask 0010 and base 1001 the result is 0010 | 1001 = 1011. Film and
    // print simulation share a bit, as do LUT and OpenFX, so ticking either one carries it. If the
    // source has no bits at all, the base's value stays, set or not.
    if (source.sectionsBypassed) {
        std::int64_t mask = 0;
        for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies)
            if (has(info.family)) mask |= info.bypassBits;
        const std::int64_t baseBits = base.sectionsBypassed.value_or(0);
        r.sectionsBypassed = (*source.sectionsBypassed & mask) | (baseBits & ~mask);
    }
    return r;
}

void pasteSpecialApplyFamilies(const std::vector<platform::URL>& targets, const Payload& source,
                               const std::vector<PasteSpecialFamily>& checked) {
    auto applyEach = [&] {
        // The base differs from target to target, so each one gets its own composite and its own
        // write with a single-element list.
        for (const platform::URL& target : targets) {
            const Payload merged = pasteSpecialComposite(
                source, RawDevelopClipboard::currentPayloadFromSidecar(target), checked);
            RawDevelopClipboard::applyAsUndoTransaction(merged, {target}, "APPLY_DEVELOP", "");
        }
    };
    quillmarsh::SidecarUndoHook::perform("Paste Settings", applyEach);

    std::string names;
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies) {
        if (!contains(checked, info.family)) continue;
        if (!names.empty()) names += ", ";
        names += info.rawValue;
    }
    quillmarsh::BufferedLogger::log(
        fmt::format("📋 Paste Special: [{}] → {} file(s)", names, targets.size()));
}

}  // namespace cameraraw
