/*
 * Turns an image's optional develop settings into the plain values the renderers take. forImage()
 * reads the settings from the image's XMP and passes them to make(), which resolves the lens
 * first, then switches off bypassed sections and converts the rest field by field. No state is
 * kept between calls.
 */
#include "camera-raw/RawDevelopInputs.hpp"

#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/RawColorProfiles.hpp"

namespace cameraraw {

namespace {

// Folds an empty text into none, so that the path, name and plug-in fields are either absent or
// hold at least one character.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace

RawDevelopInputs RawDevelopInputs::make(
    const std::optional<quillmarsh::CameraRawSettings>& settings,
    const std::optional<platform::URL>& imageURL) {
    RawDevelopInputs inputs;
    // Resolved before the check for settings, because an image without settings still gets its
    // lens fields from the file.
    const LensProfileTriple lens = lensProfileTriple(settings, imageURL);
    inputs.lensProfileEnable = lens.enable;
    inputs.lensProfileName = lens.name;
    inputs.lensProfileAuto = lens.automatic;
    if (!settings) return inputs;

    // The conversions below read this copy; a value taken from `settings` instead would bring a
    // bypassed section back.
    const quillmarsh::CameraRawSettings e = effectiveCameraRawSettings(*settings);
    inputs.values = developValues(e);
    inputs.iccPath = RawColorProfiles::iccPath(
        e.cameraProfile ? std::optional<std::string_view>(*e.cameraProfile) : std::nullopt);
    inputs.preserveHighlights = e.preserveHighlights.value_or(true);
    inputs.preserveColors = e.preserveColors.value_or(true);
    inputs.printSimulation = e.printSimulation.value_or(false);
    inputs.lutPath = nonEmpty(e.lutPath);
    inputs.lutName = nonEmpty(e.lutName);
    inputs.cmykSimulation = e.cmykSimulation.value_or(false);
    inputs.toneCurve = toneCurveValues(e);
    inputs.straighten = static_cast<float>(e.mgStraighten.value_or(0.0));
    inputs.crop = cropRect(e);
    inputs.lutDomain = e.lutDomain.value_or(0);
    inputs.colorWheels = colorWheelValues(e);
    inputs.hslCurves = hslCurveValues(e);
    inputs.lutEnabled = e.lutEnabled.value_or(true);
    inputs.wheelsEnabled = e.wheelsEnabled.value_or(true);
    inputs.hslEnabled = e.hslEnabled.value_or(true);
    inputs.ofxPlugin = nonEmpty(e.ofxPlugin);
    if (e.ofxParams && !e.ofxParams->empty()) inputs.ofxParams = ofxParamsDictionary(*e.ofxParams);
    inputs.ofxEnabled = e.ofxEnabled.value_or(true);
    inputs.denoise = e.denoise.value_or(false);
    // An identifier that names no built-in look is dropped, which leaves the look at none.
    if (builtInLookName(e.mgLook)) inputs.look = e.mgLook;
    return inputs;
}

RawDevelopInputs RawDevelopInputs::forImage(const platform::URL& imageURL) {
    quillmarsh::XMPSidecarManager manager;
    std::optional<quillmarsh::XMPMetadata> metadata = manager.metadata(imageURL);
    return make(metadata ? metadata->cameraRawSettings : std::nullopt, imageURL);
}

}  // namespace cameraraw
