// The develop payload: one complete set of develop settings as a plain value,
// the form in which settings travel between the editor, the clipboard, presets
// and the edit history. No identity, no image reference; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"

namespace cameraraw {

struct DevelopPayload {
    // The 25 slider values in the order of the develop slider table.
    std::vector<double> values{defaultDevelopValues.begin(), defaultDevelopValues.end()};
    // Absent, empty, "sRGB (default)", "sRGB (predefinito)" and "Embedded"
    // all mean the default profile.
    std::optional<std::string> profileName;
    bool preserveHighlights = true;
    bool preserveColors = true;
    bool printSimulation = false;
    bool cmykSimulation = false;
    std::optional<std::string> lutPath;
    std::optional<std::string> lutName;
    std::vector<float> toneCurve{0, 0, 1, 1};  // x0, y0, x1, y1 ... in 0...1
    float straighten = 0;                      // degrees
    quillmarsh::RawCropRect crop;              // normalised
    std::int64_t lutDomain = 0;
    bool lutEnabled = true;
    std::optional<std::string> ofxPlugin;
    std::optional<std::string> ofxParams;  // "name=v,v;..."
    bool ofxEnabled = true;
    std::vector<double> colorWheels;  // empty: at rest
    std::vector<double> hslCurves;    // empty: neutral
    bool wheelsEnabled = true;
    bool hslEnabled = true;
    bool denoise = false;
    std::optional<std::int64_t> sectionsBypassed = 0;  // bits 0-7
    std::optional<bool> lensProfileEnable;             // absent: automatic choice
    std::optional<std::string> lensProfileName;
    bool lensProfileAuto = true;

    bool operator==(const DevelopPayload&) const = default;

    // Settings to payload: every absent field takes its default.
    static DevelopPayload fromSettings(const std::optional<quillmarsh::CameraRawSettings>& stored);
    // Payload to settings, dropping what changes nothing.
    quillmarsh::CameraRawSettings toCameraRawSettings() const;
    // The payload as a sidecar gives it back: both conversions in a row.
    DevelopPayload sidecarNormalized() const;
    // The payload with numbers from outside the program made safe: non-finite
    // values take their defaults (the values at rest); finite ones stay as
    // read, outside the sliders' ranges too.
    DevelopPayload validated() const;
    // Whether storing the payload changes anything (`hasSettings`).
    bool changesSomething() const;

    // Entry `index` rounded half away from zero; none past the end or when
    // it lies within 1e-4 of 0.
    std::optional<std::int64_t> roundedValue(std::size_t index) const;
    // The values completed with the defaults or cut to 25.
    DevelopValues normalizedValues() const;

    // The JSON object under the field names; absent optionals are left out.
    nlohmann::json toJSON() const;
    // Only "values" is required. A wrong type, a missing "values" or a crop
    // object without its four keys is an error. The result is validated().
    static std::expected<DevelopPayload, std::string> fromJSON(const nlohmann::json& json);
    // Compact JSON with sorted keys, whole numbers without a fraction and "/"
    // escaped, the same bytes on every device; none when a number is not finite.
    static std::optional<std::string> canonicalJSON(const DevelopPayload& payload);
    // Whether the two would develop an image differently once stored.
    static bool differs(const DevelopPayload& a, const DevelopPayload& b);
};

// Exactly 25 values: cut, or completed with the default entries.
DevelopValues normalizedDevelopValues(const std::vector<double>& values);
// The normalised target with the sharpening entries 12-15 of the source.
DevelopValues mergedSharpeningValues(const std::vector<double>& target,
                                     const std::vector<double>& source);
// Whether the values (as given, not normalised) and the profile change
// nothing; the rows that only qualify another are not tested.
bool developValuesAreNeutral(const std::vector<double>& values,
                             const std::optional<std::string>& profileName);

}  // namespace cameraraw
