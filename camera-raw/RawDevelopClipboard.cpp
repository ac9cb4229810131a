/*
 * Holds one copied set of develop settings in memory and merges such sets into the XMP sidecars of
 * pictures. Copying turns a sidecar's settings into a payload. Applying goes through one of the
 * two undo entry points to applyToSidecars, which for each picture reads the metadata, merges the
 * payload over it and writes it back. The apply functions take their payload as an argument and do
 * not read the clipboard, so a copy made in the meantime cannot change a running paste. When an
 * undo transaction is already open, the writes go into it without starting another.
 */
#include "camera-raw/RawDevelopClipboard.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <variant>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

using quillmarsh::CameraRawMember;
using quillmarsh::CameraRawSettings;
using Payload = RawDevelopClipboard::Payload;

namespace {

// Amounts of sharpening and vignette this close to zero count as neutral in mergedSettings.
constexpr double neutralTolerance = 1e-4;

// The fields a paste sets to the payload's value, also when that is absent.
constexpr std::array<CameraRawMember, 50> replacedFields{{
    &CameraRawSettings::exposure,
    &CameraRawSettings::exposure2012,
    &CameraRawSettings::contrast,
    &CameraRawSettings::contrast2012,
    &CameraRawSettings::highlights,
    &CameraRawSettings::highlights2012,
    &CameraRawSettings::shadows,
    &CameraRawSettings::shadows2012,
    &CameraRawSettings::whites,
    &CameraRawSettings::whites2012,
    &CameraRawSettings::blacks,
    &CameraRawSettings::blacks2012,
    &CameraRawSettings::temperature,
    &CameraRawSettings::tint,
    &CameraRawSettings::saturation,
    &CameraRawSettings::vibrance,
    &CameraRawSettings::saturationSmart,
    &CameraRawSettings::saturationLab,
    &CameraRawSettings::density,
    &CameraRawSettings::densitySmart,
    &CameraRawSettings::contrast2,
    &CameraRawSettings::contrast3,
    &CameraRawSettings::contrast4,
    &CameraRawSettings::grainAmount,
    &CameraRawSettings::cameraProfile,
    &CameraRawSettings::mgLook,
    &CameraRawSettings::preserveHighlights,
    &CameraRawSettings::preserveColors,
    &CameraRawSettings::printSimulation,
    &CameraRawSettings::cmykSimulation,
    &CameraRawSettings::denoise,
    &CameraRawSettings::lutPath,
    &CameraRawSettings::lutName,
    &CameraRawSettings::lutDomain,
    &CameraRawSettings::lutEnabled,
    &CameraRawSettings::ofxPlugin,
    &CameraRawSettings::ofxParams,
    &CameraRawSettings::ofxEnabled,
    &CameraRawSettings::mgStraighten,
    &CameraRawSettings::hasCrop,
    &CameraRawSettings::cropLeft,
    &CameraRawSettings::cropTop,
    &CameraRawSettings::cropRight,
    &CameraRawSettings::cropBottom,
    &CameraRawSettings::mgColorWheels,
    &CameraRawSettings::mgHSLCurves,
    &CameraRawSettings::wheelsEnabled,
    &CameraRawSettings::hslEnabled,
    &CameraRawSettings::mgCurve,
    &CameraRawSettings::hasSettings,
}};

// The variant holds pointers to members of different types, and the generic lambda is compiled for
// each, which lets a single table list them all. Assigning the whole member also carries over an
// absent value, so a paste can remove a setting.
void copyField(CameraRawSettings& to, const CameraRawSettings& from,
               const CameraRawMember& member) {
    std::visit([&](auto pointer) { to.*pointer = from.*pointer; }, member);
}

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The process-wide clipboard. No payload means that nothing has been copied or that it was
// cleared.
struct ClipboardSlot {
    std::mutex mutex;
    std::optional<Payload> payload;
};

ClipboardSlot& clipboard() {
    return platform::SharedInstance<ClipboardSlot>::get();
}

}  // namespace

// Returns a copy made under the lock, so the caller can use it without holding anything.
std::optional<Payload> RawDevelopClipboard::payload() {
    std::lock_guard lock(clipboard().mutex);
    return clipboard().payload;
}

void RawDevelopClipboard::setPayload(std::optional<Payload> payload) {
    std::lock_guard lock(clipboard().mutex);
    clipboard().payload = std::move(payload);
}

// Leaves the locking to setPayload; taking the mutex here as well would deadlock, as it is not
// recursive.
void RawDevelopClipboard::clear() {
    setPayload(std::nullopt);
}

// Replaces the earlier content even if the picture has no settings; the payload is then what
// fromSettings makes of none.
void RawDevelopClipboard::copySettings(const platform::URL& imageURL) {
    setPayload(currentPayloadFromSidecar(imageURL));
    quillmarsh::BufferedLogger::log("📋 RAW settings copied from " + imageURL.lastPathComponent());
}

Payload RawDevelopClipboard::currentPayloadFromSidecar(const platform::URL& imageURL) {
    quillmarsh::XMPSidecarManager manager;
    auto metadata = manager.metadata(imageURL);
    return Payload::fromSettings(metadata ? metadata->cameraRawSettings : std::nullopt);
}

// Unknown operations fall back to a general name, so a new operation needs a line here only if it
// wants its own.
std::string RawDevelopClipboard::undoActionName(std::string_view operation) {
    if (operation == pasteOperation) return "Paste RAW Settings";
    if (operation == "APPLY_PRESET") return "Apply Preset";
    return "Apply Develop Settings";
}

// Returns before the work is done unless a transaction is open. Neither path reports failures to
// the caller, though applyToSidecars logs them; code that needs the list calls
// applyInUndoTransaction.
void RawDevelopClipboard::applyAsUndoTransaction(Payload payload,
                                                 std::vector<platform::URL> imageURLs,
                                                 std::string operation, std::string note) {
    if (imageURLs.empty()) return;
    // Inside a transaction the writes must happen now, on this thread: queued ones could run after
    // the caller has finished it.
    if (quillmarsh::SidecarUndoHook::currentTransaction()) {
        applyToSidecars(imageURLs, payload, operation, note);
        return;
    }
    // The arguments are moved into the closure because this function's own are gone by the time it
    // runs.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([payload = std::move(payload), imageURLs = std::move(imageURLs),
                operation = std::move(operation), note = std::move(note)] {
            applyInUndoTransaction(payload, imageURLs, operation, note);
        });
}

// Works on the calling thread and returns one text for each picture that failed. All the pictures
// share a single transaction rather than getting one each.
std::vector<std::string> RawDevelopClipboard::applyInUndoTransaction(
    const Payload& payload, const std::vector<platform::URL>& imageURLs, std::string_view operation,
    std::string_view note) {
    if (quillmarsh::SidecarUndoHook::currentTransaction())
        return applyToSidecars(imageURLs, payload, operation, note);
    return quillmarsh::SidecarUndoHook::perform(undoActionName(operation), [&] {
        return applyToSidecars(imageURLs, payload, operation, note);
    });
}

// Starts from the picture's own settings and lays the payload over them in steps: the plain
// fields, then sharpening, vignette, lens profile and bypassed sections, whose outcome also
// depends on what the picture has or on which values the payload leaves out. It writes nothing
// itself.
CameraRawSettings RawDevelopClipboard::mergedSettings(
    const CameraRawSettings& base, const Payload& payload,
    const std::optional<platform::URL>& imageURL) {
    const CameraRawSettings converted = payload.toCameraRawSettings();
    const DevelopValues v = payload.normalizedValues();
    CameraRawSettings merged = base;
    // A setting in neither this table nor the steps below keeps the picture's value, so a new
    // develop field has to be added to one of them to be pasted.
    for (const CameraRawMember& member : replacedFields) copyField(merged, converted, member);

    // A neutral payload clears sharpening and vignette that the image has,
    // and adds nothing to an image that has none.
    const bool baseHasSharpening =
        base.sharpness || base.sharpenRadius || base.sharpenDetail || base.sharpenEdgeMasking;
    // Clearing means writing the number: with v[12] at 0, a picture with sharpness 40 gets
    // sharpness 0, while one without sharpening stays without all four fields. One field present
    // in the base is enough to count as having sharpening.
    if (std::fabs(v[12]) < neutralTolerance && !baseHasSharpening) {
        merged.sharpness.reset();
        merged.sharpenRadius.reset();
        merged.sharpenDetail.reset();
        merged.sharpenEdgeMasking.reset();
    } else {
        merged.sharpness = roundedToInteger(v[12]);
        // Keeps one decimal: 1.26 becomes 12.6, rounds to 13 and is stored as 1.3.
        merged.sharpenRadius = static_cast<double>(roundedToInteger(v[13] * 10)) / 10;
        merged.sharpenDetail = roundedToInteger(v[14]);
        merged.sharpenEdgeMasking = roundedToInteger(v[15]);
    }
    const bool baseHasVignette = base.postCropVignetteAmount || base.postCropVignetteMidpoint ||
                                 base.postCropVignetteRoundness || base.postCropVignetteFeather ||
                                 base.postCropVignetteHighlightContrast;
    // The same rule as for sharpening, with the amount in v[19] deciding and any of the five
    // fields counting as a vignette.
    if (std::fabs(v[19]) < neutralTolerance && !baseHasVignette) {
        merged.postCropVignetteAmount.reset();
        merged.postCropVignetteMidpoint.reset();
        merged.postCropVignetteRoundness.reset();
        merged.postCropVignetteFeather.reset();
        merged.postCropVignetteHighlightContrast.reset();
    } else {
        merged.postCropVignetteAmount = roundedToInteger(v[19]);
        merged.postCropVignetteMidpoint = roundedToInteger(v[20]);
        merged.postCropVignetteRoundness = roundedToInteger(v[21]);
        merged.postCropVignetteFeather = roundedToInteger(v[22]);
        merged.postCropVignetteHighlightContrast = roundedToInteger(v[23]);
    }

    // "Off" from a payload that only inherited the default says nothing about
    // a lens the catalogue does not know.
    std::optional<bool> enable = payload.lensProfileEnable;
    // A missing URL, or one that is no file, cannot be looked up and counts as unknown to the
    // catalogue. If the picture already has the switch set, or the catalogue has a default profile
    // for it, "off" stands.
    if (enable == false && !base.lensProfileEnable &&
        !(imageURL && imageURL->isFileURL() &&
          MGLensCatalog::defaultProfileNameForFileAtPath(imageURL->path())))
        enable.reset();
    // An absent `enable` equals neither true nor false, so both branches are skipped and the
    // picture keeps its lens settings.
    if (enable == true) {
        merged.lensProfileEnable = true;
        // An empty name is stored as absent.
        merged.lensProfileName =
            nonEmpty(payload.lensProfileName) ? payload.lensProfileName : std::nullopt;
        merged.lensProfileSetup = payload.lensProfileAuto ? "LensDefaults" : "Custom";
        merged.lensProfileDistortionScale = roundedToInteger(v[16]);
        merged.lensProfileVignettingScale = roundedToInteger(v[17]);
        merged.lensProfileChromaticAberrationScale = roundedToInteger(v[18]);
    } else if (enable == false) {
        // Switching off also removes the name, setup and scales, so no values of the former
        // profile stay behind in the sidecar.
        merged.lensProfileEnable = false;
        merged.lensProfileName.reset();
        merged.lensProfileSetup.reset();
        merged.lensProfileDistortionScale.reset();
        merged.lensProfileVignettingScale.reset();
        merged.lensProfileChromaticAberrationScale.reset();
    }

    // There are three cases: an absent mask keeps the picture's own, 0 removes it, and a positive
    // one replaces it rather than being combined with it. A mask of 0 over 0x04 thus leaves none,
    // and 0x02 over 0x04 leaves 0x02.
    if (const auto mask = payload.sectionsBypassed) {
        merged.sectionsBypassed = *mask > 0 ? mask : std::nullopt;
    }
    return merged;
}

std::expected<void, std::string> RawDevelopClipboard::writeMergedSidecar(
    quillmarsh::XMPSidecarManager& manager, const platform::URL& imageURL, const Payload& payload) {
    // A picture without readable metadata starts from an empty record, so a paste can give it its
    // first sidecar. Otherwise the whole record is read and written back, which preserves the
    // parts that a paste does not touch.
    quillmarsh::XMPMetadata metadata =
        manager.metadata(imageURL).value_or(quillmarsh::XMPMetadata{});
    const CameraRawSettings base = metadata.cameraRawSettings.value_or(CameraRawSettings{});
    metadata.cameraRawSettings = mergedSettings(base, payload, imageURL);
    if (!metadata.basic) metadata.basic = quillmarsh::BasicXMPMetadata{};
    // Taken once so that both dates are identical.
    const platform::Date now = platform::Date::now();
    metadata.basic->modifyDate = now;
    metadata.basic->metadataDate = now;
    if (auto written = quillmarsh::XMPWriter::writeSidecar(metadata, imageURL); !written)
        return std::unexpected(written.error().description());
    // Reached only after a successful write. What was remembered of the sidecar has to go, or a
    // later read could return the settings from before the paste and merge the next one over them.
    quillmarsh::XMPSidecarManager::forgetMemo(imageURL);
    manager.invalidate(quillmarsh::XMPWriter::defaultSidecarURL(imageURL));
    return {};
}

// Handles the pictures one after another with one manager. A failure does not stop the rest or
// undo the earlier writes; it is returned as "name: reason", so an empty result means that all
// were written.
std::vector<std::string> RawDevelopClipboard::applyToSidecars(
    const std::vector<platform::URL>& imageURLs, const Payload& payload, std::string_view operation,
    std::string_view label) {
    std::vector<std::string> failures;
    quillmarsh::XMPSidecarManager manager;
    const std::string details =
        quillmarsh::XMPOperationsLogger::multiImageDetails(label, imageURLs.size());
    for (const platform::URL& imageURL : imageURLs) {
        // Has to come before the write, while the sidecar still holds the old settings that an
        // undo needs.
        quillmarsh::SidecarUndoHook::willWriteSidecar(imageURL);
        if (auto written = writeMergedSidecar(manager, imageURL, payload); !written) {
            quillmarsh::BufferedLogger::log(
                fmt::format("⚠️ RAW settings apply failed for {}: {}",
                            imageURL.lastPathComponent(), written.error()));
            failures.push_back(imageURL.lastPathComponent() + ": " + written.error());
            // Skips the operations log and the refresh, as this picture's settings were not
            // written.
            continue;
        }
        quillmarsh::XMPOperationsLogger::shared().log(std::string(operation),
                                                      imageURL.lastPathComponent(), details);
        // Follows the write so that an open editor is refreshed from the new settings, not the old
        // ones.
        RawEditorOpenFiles::refreshAfterSidecarWrite(imageURL);
    }
    quillmarsh::BufferedLogger::log(
        fmt::format("📋 RAW settings applied to {} file(s)", imageURLs.size()));
    return failures;
}

}  // namespace cameraraw
