/*
 * Turns optional camera raw settings into the flat set of inputs a RAW develop takes. forImage
 * reads the image's metadata through a sidecar manager and hands its settings, if there are any,
 * to make, which does all the conversion. Settings that are absent become plain defaults here, so
 * the result holds a definite value for each switch.
 */
#include "app/xmp/RawDevelopInputs.hpp"

#include "app/xmp/RawColorProfiles.hpp"
#include "app/xmp/XMPSidecarManager.hpp"

namespace quillmarsh {

namespace {

// An empty string counts as not set, so a path or name stored as "" comes out as nullopt.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace

RawDevelopInputs RawDevelopInputs::make(const std::optional<CameraRawSettings>& settings,
                                        const std::optional<platform::URL>& imageURL) {
    RawDevelopInputs inputs;
    const cameraraw::LensProfileTriple lens = cameraraw::lensProfileTriple(settings, imageURL);
    inputs.lensProfileEnable = lens.enable;
    inputs.lensProfileName = lens.name;
    inputs.lensProfileAuto = lens.automatic;
    // The lens fields are filled before this return because the lens lookup accepts missing
    // settings; the other fields keep their initial values.
    if (!settings) return inputs;

    // From here on read e, not settings, so that all values come from the same effective set.
    const CameraRawSettings e = cameraraw::effectiveCameraRawSettings(*settings);
    inputs.values = cameraraw::developValues(e);
    inputs.iccPath = RawColorProfiles::iccPath(
        e.cameraProfile ? std::optional<std::string_view>(*e.cameraProfile) : std::nullopt);
    inputs.preserveHighlights = e.preserveHighlights.value_or(true);
    inputs.preserveColors = e.preserveColors.value_or(true);
    inputs.printSimulation = e.printSimulation.value_or(false);
    inputs.lutPath = nonEmpty(e.lutPath);
    inputs.lutName = nonEmpty(e.lutName);
    inputs.cmykSimulation = e.cmykSimulation.value_or(false);
    inputs.toneCurve = cameraraw::toneCurveValues(e);
    inputs.straighten = static_cast<float>(e.mgStraighten.value_or(0.0));
    inputs.crop = cameraraw::cropRect(e);
    inputs.lutDomain = e.lutDomain.value_or(0);
    inputs.colorWheels = cameraraw::colorWheelValues(e);
    inputs.hslCurves = cameraraw::hslCurveValues(e);
    inputs.lutEnabled = e.lutEnabled.value_or(true);
    inputs.wheelsEnabled = e.wheelsEnabled.value_or(true);
    inputs.hslEnabled = e.hslEnabled.value_or(true);
    inputs.ofxPlugin = nonEmpty(e.ofxPlugin);
    if (e.ofxParams && !e.ofxParams->empty())
        inputs.ofxParams = cameraraw::ofxParamsDictionary(*e.ofxParams);
    inputs.ofxEnabled = e.ofxEnabled.value_or(true);
    inputs.denoise = e.denoise.value_or(false);
    // A look is passed on only when builtInLookName recognises it; otherwise inputs.look stays as
    // initialised.
    if (cameraraw::builtInLookName(e.mgLook)) inputs.look = e.mgLook;
    return inputs;
}

RawDevelopInputs RawDevelopInputs::forImage(const platform::URL& imageURL) {
    XMPSidecarManager manager;
    std::optional<XMPMetadata> metadata = manager.metadata(imageURL);
    return make(metadata ? metadata->cameraRawSettings : std::nullopt, imageURL);
}

}  // namespace quillmarsh
