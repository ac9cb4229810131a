// The develop and geometry settings a cached level is rendered with: a plain
// value, copied freely and read from any thread. Every optional field absent,
// `rotation` 0 and `hasCrop` false is the state of an image without settings.
// Its JSON form keys records on disk and its fingerprint names level files,
// so both must stay byte-stable for equal states.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/xmp/CameraRawSettings.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct XMPTransformState {
    float rotation = 0;
    std::optional<float> exposure;
    std::optional<double> contrast;
    std::optional<double> highlights;
    std::optional<double> shadows;
    std::optional<double> whites;
    std::optional<double> blacks;
    std::optional<double> saturation;
    std::optional<double> vibrance;
    std::optional<double> density;
    std::optional<double> densitySmart;
    std::optional<double> saturationSmart;
    std::optional<double> saturationLab;
    std::optional<double> contrast2;
    std::optional<double> contrast3;
    std::optional<double> contrast4;
    std::optional<bool> preserveColors;
    std::optional<bool> printSimulation;
    std::optional<std::string> lutPath;
    std::optional<std::string> lutName;
    std::optional<bool> cmykSimulation;
    std::optional<std::string> mgCurve;
    std::optional<double> mgStraighten;  // degrees
    std::optional<std::string> mgColorWheels;
    std::optional<std::string> mgHSLCurves;
    std::optional<double> grain;
    std::optional<std::int64_t> sharpness;
    std::optional<double> sharpenRadius;
    std::optional<std::int64_t> sharpenDetail;
    std::optional<std::int64_t> sharpenEdgeMasking;
    std::optional<std::int64_t> lutDomain;
    std::optional<bool> lutEnabled;
    std::optional<std::string> ofxPlugin;
    std::optional<std::string> ofxParams;
    std::optional<bool> ofxEnabled;
    std::optional<bool> denoise;
    std::optional<std::string> look;
    std::optional<std::string> profile;
    std::optional<std::string> vignette;
    std::optional<std::int64_t> temperature;
    std::optional<std::int64_t> tint;
    std::optional<double> cropTop;
    std::optional<double> cropLeft;
    std::optional<double> cropBottom;
    std::optional<double> cropRight;
    bool hasCrop = false;
    std::optional<bool> preserveHighlights;
    std::optional<std::int64_t> orientation;  // EXIF 1 to 8
    std::optional<std::string> lensProfile;
    std::optional<std::string> lensScales;

    // Field by field; floating-point by value (0 equals -0, NaN equals nothing).
    bool operator==(const XMPTransformState&) const = default;

    // The state built from an image's camera-raw settings (bypassed sections
    // taken out first), its TIFF orientation and its URL (for the lens
    // catalogue). A slider at its neutral 0 is left out, so settings that set
    // nothing beyond the parser's defaults give the state of no sidecar.
    static XMPTransformState fromSettings(const std::optional<CameraRawSettings>& settings,
                                          std::optional<std::int64_t> orientation,
                                          const std::optional<platform::URL>& sourceURL);

    // -0 made 0 and non-finite values made absent (a non-finite rotation 0),
    // so that equal states encode alike and every state can be encoded.
    XMPTransformState normalized() const;

    bool hasDevelopSettings() const;
    // Whether the develop engine must render the levels.
    bool requiresDevelop() const;

    // Keys are the field names; `rotation` and `hasCrop` always, optional
    // fields when present. Sorted keys, no white space, shortest numbers
    // (32-bit fields in their float's shortest form), "/" escaped. None when a
    // value is not finite.
    std::optional<std::string> canonicalJSON() const;
    nlohmann::json toJSON() const;
    // Requires `rotation` and `hasCrop`; null or absent optional fields stay
    // absent; a value of the wrong type makes the whole state unreadable.
    static std::optional<XMPTransformState> fromJSON(const nlohmann::json& json);

    // 8 lower-case hex digits: SHA-256 of the canonical JSON, the engine tag
    // and, when `denoise` is true, the denoise tag; "00000000" when the state
    // cannot be encoded.
    std::string cacheFingerprint() const;
};

// Building blocks of fromSettings: the camera profile as "name|t2" when it
// names an installed profile, and the post-crop vignette as text.
std::optional<std::string> profileTag(const CameraRawSettings& settings);
std::optional<std::string> vignetteTag(const CameraRawSettings& settings);

}  // namespace quillmarsh
