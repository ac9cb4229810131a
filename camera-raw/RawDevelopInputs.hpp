// The flattened develop inputs the image cache hands to the RAW renderers,
// converted from an image's develop settings (given, or read from its XMP).
// Plain values; the conversions run on any thread, forImage() reads files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

// The defaults are the inputs of an image without settings, apart from the
// lens fields, which depend on the file.
struct RawDevelopInputs {
    DevelopValues values = defaultDevelopValues;
    std::optional<std::string> iccPath;  // ICC file of the input profile; none: the default
    bool preserveHighlights = true;
    bool preserveColors = true;
    bool printSimulation = false;
    std::optional<std::string> lutPath;  // never empty
    std::optional<std::string> lutName;  // never empty
    bool cmykSimulation = false;
    std::optional<std::vector<float>> toneCurve;  // x0, y0, x1, y1 ...
    float straighten = 0.0f;                      // straighten angle
    quillmarsh::RawCropRect crop;
    std::int64_t lutDomain = 0;  // LUT input domain selector
    std::optional<std::vector<double>> colorWheels;
    std::optional<std::vector<double>> hslCurves;
    bool lutEnabled = true;
    bool wheelsEnabled = true;
    bool hslEnabled = true;
    std::optional<std::string> ofxPlugin;  // plug-in identifier; never empty
    std::optional<OFXParamDictionary> ofxParams;
    bool ofxEnabled = true;
    bool denoise = false;
    std::optional<std::string> look;  // identifier of a built-in look
    bool lensProfileEnable = false;
    std::optional<std::string> lensProfileName;
    bool lensProfileAuto = true;

    bool operator==(const RawDevelopInputs&) const = default;

    // The renderers' reading of `settings` once its bypassed sections are
    // switched off; the lens fields also consult the lens catalogue for
    // `imageURL`. Never fails.
    static RawDevelopInputs make(const std::optional<quillmarsh::CameraRawSettings>& settings,
                                 const std::optional<platform::URL>& imageURL);
    // make() of the develop settings in the image's XMP (sidecar and embedded
    // packet), none when it has no XMP or it cannot be read.
    static RawDevelopInputs forImage(const platform::URL& imageURL);
};

}  // namespace cameraraw
