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
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

using quillmarsh::CameraRawMember;
using quillmarsh::CameraRawSettings;
using Payload = RawDevelopClipboard::Payload;

namespace {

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

void copyField(CameraRawSettings& to, const CameraRawSettings& from,
               const CameraRawMember& member) {
    std::visit([&](auto pointer) { to.*pointer = from.*pointer; }, member);
}

// Integers as stored: to the nearest, halves away from zero.
std::int64_t rounded(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// A slider stored only when it changes something.
std::optional<std::int64_t> roundedValue(const DevelopValues& values, std::size_t index) {
    if (!(std::fabs(values[index]) >= neutralTolerance)) return std::nullopt;
    return rounded(values[index]);
}

std::optional<double> storedReal(double value) {
    if (!(std::fabs(value) >= neutralTolerance)) return std::nullopt;
    return value;
}

bool isDefaultColorProfileName(const std::optional<std::string>& name) {
    return !name || name->empty() || *name == "sRGB (default)" || *name == "sRGB (predefinito)" ||
           *name == "Embedded";
}

std::optional<std::string_view> lookIdentifierForName(std::string_view name) {
    for (const BuiltInLook& look : builtInLooks)
        if (look.displayName == name) return look.identifier;
    return std::nullopt;
}

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

bool colorWheelsAreNeutral(const std::vector<double>& wheels) {
    if (wheels.size() < 16) return true;
    for (std::size_t i = 0; i < 12; ++i)
        if (std::fabs(wheels[i]) > neutralTolerance) return false;
    for (std::size_t i = 12; i < 16; ++i)
        if (std::fabs(wheels[i] - 1) > neutralTolerance) return false;
    return true;
}

bool toneCurveIsIdentity(const std::vector<float>& curve) {
    if (curve.size() < 4 || curve.size() % 2 != 0) return true;
    for (std::size_t i = 0; i + 1 < curve.size(); i += 2)
        if (!(std::fabs(curve[i + 1] - curve[i]) <= 0.002f)) return false;
    return true;
}

bool developValuesAreNeutral(const DevelopValues& values,
                             const std::optional<std::string>& profileName) {
    if (!isDefaultColorProfileName(profileName)) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if ((i >= 13 && i <= 15) || (i >= 20 && i <= 23)) continue;
        const double rest = i >= 16 && i <= 18 ? 100.0 : 0.0;
        if (std::fabs(values[i] - rest) >= neutralTolerance) return false;
    }
    return true;
}

bool isFullFrame(const quillmarsh::RawCropRect& crop) {
    return crop.left <= 0.0005f && crop.top <= 0.0005f && crop.right >= 0.9995f &&
           crop.bottom >= 0.9995f;
}

struct ClipboardSlot {
    std::mutex mutex;
    std::optional<Payload> payload;
};

ClipboardSlot& clipboard() {
    return platform::SharedInstance<ClipboardSlot>::get();
}

}  // namespace

CameraRawSettings Payload::neutralSettings() {
    CameraRawSettings settings;
    for (const quillmarsh::CameraRawField& field : quillmarsh::cameraRawFields) {
        std::visit(
            [&](auto pointer) {
                using Field = std::remove_reference_t<decltype(settings.*pointer)>;
                settings.*pointer = Field{};
            },
            field.member);
    }
    return settings;
}

Payload Payload::fromSettings(const std::optional<CameraRawSettings>& stored) {
    Payload payload;
    if (stored) payload.settings = *stored;
    CameraRawSettings& s = payload.settings;
    for (const quillmarsh::CameraRawField& field : quillmarsh::cameraRawFields) {
        if (auto text = std::get_if<std::optional<std::string> CameraRawSettings::*>(&field.member))
            if (auto& value = s.**text; value && value->empty()) value.reset();
    }
    s.sectionsBypassed = std::max<std::int64_t>(s.sectionsBypassed.value_or(0), 0);
    return payload;
}

bool Payload::lensProfileAuto() const {
    const auto& setup = settings.lensProfileSetup;
    return !setup || platform::Text::lowercased(*setup) != "custom";
}

CameraRawSettings Payload::toCameraRawSettings() const {
    const CameraRawSettings& s = settings;
    const DevelopValues v = values();
    CameraRawSettings out = neutralSettings();
    out.brightness = 50.0;
    out.clarity = out.clarity2012 = out.dehaze = out.texture = 0.0;

    out.exposure2012 = storedReal(v[0]);
    out.contrast2012 = storedReal(v[3]);
    out.shadows2012 = storedReal(v[4]);
    out.temperature = roundedValue(v, 1);
    out.tint = roundedValue(v, 2);
    out.saturation = roundedValue(v, 5);
    out.saturationSmart = roundedValue(v, 6);
    out.saturationLab = roundedValue(v, 7);
    out.vibrance = roundedValue(v, 8);
    out.density = roundedValue(v, 9);
    out.densitySmart = roundedValue(v, 10);
    out.grainAmount = roundedValue(v, 11);
    if (std::fabs(v[12]) >= neutralTolerance) {
        out.sharpness = rounded(v[12]);
        out.sharpenRadius = static_cast<double>(rounded(v[13] * 10)) / 10;
        out.sharpenDetail = rounded(v[14]);
        out.sharpenEdgeMasking = rounded(v[15]);
    }
    if (s.lensProfileEnable == true) {
        out.lensProfileEnable = true;
        if (nonEmpty(s.lensProfileName)) out.lensProfileName = s.lensProfileName;
        out.lensProfileSetup = lensProfileAuto() ? "LensDefaults" : "Custom";
        out.lensProfileDistortionScale = rounded(v[16]);
        out.lensProfileVignettingScale = rounded(v[17]);
        out.lensProfileChromaticAberrationScale = rounded(v[18]);
    } else if (s.lensProfileEnable == false) {
        out.lensProfileEnable = false;
    }
    if (std::fabs(v[19]) >= neutralTolerance) {
        out.postCropVignetteAmount = rounded(v[19]);
        out.postCropVignetteMidpoint = rounded(v[20]);
        out.postCropVignetteRoundness = rounded(v[21]);
        out.postCropVignetteFeather = rounded(v[22]);
        out.postCropVignetteHighlightContrast = rounded(v[23]);
    }

    std::optional<std::string> profileName = builtInLookName(s.mgLook);
    if (!profileName) profileName = s.cameraProfile;
    if (profileName) {
        if (auto identifier = lookIdentifierForName(*profileName))
            out.mgLook = std::string(*identifier);
        else if (!isDefaultColorProfileName(profileName))
            out.cameraProfile = profileName;
    }

    if (s.preserveHighlights == false) out.preserveHighlights = false;
    if (s.preserveColors == false) out.preserveColors = false;
    if (s.printSimulation == true) out.printSimulation = true;
    if (s.cmykSimulation == true) out.cmykSimulation = true;
    if (s.denoise == true) out.denoise = true;

    if (nonEmpty(s.lutPath)) {
        out.lutPath = s.lutPath;
        out.lutName =
            nonEmpty(s.lutName)
                ? *s.lutName
                : platform::URL::fileURL(*s.lutPath).deletingPathExtension().lastPathComponent();
    } else if (nonEmpty(s.lutName)) {
        out.lutName = s.lutName;
    }
    const bool hasLUT = out.lutPath || out.lutName;
    if (hasLUT && s.lutEnabled == false) out.lutEnabled = false;
    if (s.lutDomain.value_or(0) != 0) out.lutDomain = s.lutDomain;

    if (nonEmpty(s.ofxPlugin)) {
        out.ofxPlugin = s.ofxPlugin;
        if (nonEmpty(s.ofxParams)) out.ofxParams = s.ofxParams;
        if (s.ofxEnabled == false) out.ofxEnabled = false;
    }

    const float straighten = static_cast<float>(s.mgStraighten.value_or(0.0));
    if (std::fabs(straighten) >= 0.01f) out.mgStraighten = static_cast<double>(straighten);

    const quillmarsh::RawCropRect crop = cropRect(s);
    if (!isFullFrame(crop)) {
        out.hasCrop = true;
        out.cropLeft = crop.left;
        out.cropTop = crop.top;
        out.cropRight = crop.right;
        out.cropBottom = crop.bottom;
    }

    const auto wheels = colorWheelValues(s);
    const bool wheelsActive = wheels && !colorWheelsAreNeutral(*wheels);
    if (wheelsActive) {
        out.mgColorWheels = s.mgColorWheels;
        if (s.wheelsEnabled == false) out.wheelsEnabled = false;
    }
    const bool hslActive = hslCurveValues(s).has_value();
    if (hslActive) {
        out.mgHSLCurves = s.mgHSLCurves;
        if (s.hslEnabled == false) out.hslEnabled = false;
    }
    const auto curve = toneCurveValues(s);
    const bool curveActive = curve && !toneCurveIsIdentity(*curve);
    if (curveActive) out.mgCurve = s.mgCurve;
    if (s.sectionsBypassed.value_or(0) > 0) out.sectionsBypassed = s.sectionsBypassed;

    out.hasSettings = !developValuesAreNeutral(v, profileName) || s.printSimulation == true ||
                      s.denoise == true || s.cmykSimulation == true ||
                      s.lensProfileEnable == true || out.mgStraighten || curveActive || hasLUT ||
                      out.ofxPlugin || wheelsActive || hslActive || !isFullFrame(crop);
    return out;
}

std::optional<Payload> RawDevelopClipboard::payload() {
    std::lock_guard lock(clipboard().mutex);
    return clipboard().payload;
}

void RawDevelopClipboard::setPayload(std::optional<Payload> payload) {
    std::lock_guard lock(clipboard().mutex);
    clipboard().payload = std::move(payload);
}

void RawDevelopClipboard::clear() {
    setPayload(std::nullopt);
}

void RawDevelopClipboard::copySettings(const platform::URL& imageURL) {
    setPayload(currentPayloadFromSidecar(imageURL));
    quillmarsh::BufferedLogger::log("📋 RAW settings copied from " + imageURL.lastPathComponent());
}

Payload RawDevelopClipboard::currentPayloadFromSidecar(const platform::URL& imageURL) {
    quillmarsh::XMPSidecarManager manager;
    auto metadata = manager.metadata(imageURL);
    return Payload::fromSettings(metadata ? metadata->cameraRawSettings : std::nullopt);
}

std::string RawDevelopClipboard::undoActionName(std::string_view operation) {
    if (operation == pasteOperation) return "Paste RAW Settings";
    if (operation == "APPLY_PRESET") return "Apply Preset";
    return "Apply Develop Settings";
}

void RawDevelopClipboard::applyAsUndoTransaction(Payload payload,
                                                 std::vector<platform::URL> imageURLs,
                                                 std::string operation, std::string note) {
    if (imageURLs.empty()) return;
    if (quillmarsh::SidecarUndoHook::currentTransaction()) {
        applyToSidecars(imageURLs, payload, operation, note);
        return;
    }
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([payload = std::move(payload), imageURLs = std::move(imageURLs),
                operation = std::move(operation), note = std::move(note)] {
            applyInUndoTransaction(payload, imageURLs, operation, note);
        });
}

std::vector<std::string> RawDevelopClipboard::applyInUndoTransaction(
    const Payload& payload, const std::vector<platform::URL>& imageURLs, std::string_view operation,
    std::string_view note) {
    if (quillmarsh::SidecarUndoHook::currentTransaction())
        return applyToSidecars(imageURLs, payload, operation, note);
    return quillmarsh::SidecarUndoHook::perform(undoActionName(operation), [&] {
        return applyToSidecars(imageURLs, payload, operation, note);
    });
}

CameraRawSettings RawDevelopClipboard::mergedSettings(
    const CameraRawSettings& base, const Payload& payload,
    const std::optional<platform::URL>& imageURL) {
    const CameraRawSettings converted = payload.toCameraRawSettings();
    const DevelopValues v = payload.values();
    CameraRawSettings merged = base;
    for (const CameraRawMember& member : replacedFields) copyField(merged, converted, member);

    // A neutral payload clears sharpening and vignette that the image has,
    // and adds nothing to an image that has none.
    const bool baseHasSharpening =
        base.sharpness || base.sharpenRadius || base.sharpenDetail || base.sharpenEdgeMasking;
    if (std::fabs(v[12]) < neutralTolerance && !baseHasSharpening) {
        merged.sharpness.reset();
        merged.sharpenRadius.reset();
        merged.sharpenDetail.reset();
        merged.sharpenEdgeMasking.reset();
    } else {
        merged.sharpness = rounded(v[12]);
        merged.sharpenRadius = static_cast<double>(rounded(v[13] * 10)) / 10;
        merged.sharpenDetail = rounded(v[14]);
        merged.sharpenEdgeMasking = rounded(v[15]);
    }
    const bool baseHasVignette = base.postCropVignetteAmount || base.postCropVignetteMidpoint ||
                                 base.postCropVignetteRoundness || base.postCropVignetteFeather ||
                                 base.postCropVignetteHighlightContrast;
    if (std::fabs(v[19]) < neutralTolerance && !baseHasVignette) {
        merged.postCropVignetteAmount.reset();
        merged.postCropVignetteMidpoint.reset();
        merged.postCropVignetteRoundness.reset();
        merged.postCropVignetteFeather.reset();
        merged.postCropVignetteHighlightContrast.reset();
    } else {
        merged.postCropVignetteAmount = rounded(v[19]);
        merged.postCropVignetteMidpoint = rounded(v[20]);
        merged.postCropVignetteRoundness = rounded(v[21]);
        merged.postCropVignetteFeather = rounded(v[22]);
        merged.postCropVignetteHighlightContrast = rounded(v[23]);
    }

    // "Off" from a payload that only inherited the default says nothing about
    // a lens the catalogue does not know.
    std::optional<bool> enable = payload.settings.lensProfileEnable;
    if (enable == false && !base.lensProfileEnable &&
        !(imageURL && imageURL->isFileURL() &&
          MGLensCatalog::defaultProfileNameForFileAtPath(imageURL->path())))
        enable.reset();
    if (enable == true) {
        merged.lensProfileEnable = true;
        merged.lensProfileName = nonEmpty(payload.settings.lensProfileName)
                                     ? payload.settings.lensProfileName
                                     : std::nullopt;
        merged.lensProfileSetup = payload.lensProfileAuto() ? "LensDefaults" : "Custom";
        merged.lensProfileDistortionScale = rounded(v[16]);
        merged.lensProfileVignettingScale = rounded(v[17]);
        merged.lensProfileChromaticAberrationScale = rounded(v[18]);
    } else if (enable == false) {
        merged.lensProfileEnable = false;
        merged.lensProfileName.reset();
        merged.lensProfileSetup.reset();
        merged.lensProfileDistortionScale.reset();
        merged.lensProfileVignettingScale.reset();
        merged.lensProfileChromaticAberrationScale.reset();
    }

    if (const auto mask = payload.settings.sectionsBypassed) {
        merged.sectionsBypassed = *mask > 0 ? mask : std::nullopt;
    }
    return merged;
}

std::vector<std::string> RawDevelopClipboard::applyToSidecars(
    const std::vector<platform::URL>& imageURLs, const Payload& payload, std::string_view operation,
    std::string_view label) {
    std::vector<std::string> failures;
    quillmarsh::XMPSidecarManager manager;
    const std::string details =
        quillmarsh::XMPOperationsLogger::multiImageDetails(label, imageURLs.size());
    for (const platform::URL& imageURL : imageURLs) {
        quillmarsh::XMPMetadata metadata =
            manager.metadata(imageURL).value_or(quillmarsh::XMPMetadata{});
        const CameraRawSettings base = metadata.cameraRawSettings.value_or(CameraRawSettings{});
        metadata.cameraRawSettings = mergedSettings(base, payload, imageURL);
        if (!metadata.basic) metadata.basic = quillmarsh::BasicXMPMetadata{};
        const platform::Date now = platform::Date::now();
        metadata.basic->modifyDate = now;
        metadata.basic->metadataDate = now;

        quillmarsh::SidecarUndoHook::willWriteSidecar(imageURL);
        if (auto written = quillmarsh::XMPWriter::writeSidecar(metadata, imageURL); !written) {
            quillmarsh::BufferedLogger::log(
                fmt::format("⚠️ RAW settings apply failed for {}: {}",
                            imageURL.lastPathComponent(), written.error().description()));
            failures.push_back(imageURL.lastPathComponent() + ": " + written.error().description());
            continue;
        }
        quillmarsh::XMPSidecarManager::forgetMemo(imageURL);
        manager.invalidate(quillmarsh::XMPWriter::defaultSidecarURL(imageURL));
        quillmarsh::XMPOperationsLogger::shared().log(std::string(operation),
                                                      imageURL.lastPathComponent(), details);
    }
    quillmarsh::BufferedLogger::log(
        fmt::format("📋 RAW settings applied to {} file(s)", imageURLs.size()));
    return failures;
}

}  // namespace cameraraw
