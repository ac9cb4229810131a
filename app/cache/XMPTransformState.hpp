// The develop and geometry settings a cached level is rendered with: a plain
// value, copied freely and read from any thread. Every optional field absent,
// `rotation` 0 and `hasCrop` false is the state of an image without settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

}  // namespace quillmarsh
