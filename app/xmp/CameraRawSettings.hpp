// The develop settings of one image as stored under the camera-raw ("crs")
// namespace, with the program's own "MG" keys, and the crop rectangle of the
// renderers. Plain values, copied freely on any thread; crop edges are 0...1.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/xmp/XMPNamespaces.hpp"

namespace quillmarsh {

// One point of a tone curve: input x, output y.
struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CurvePoint&) const = default;
};

// An absent field was not in the packet. A new record holds the defaults
// below. "Develop slot N" names the develop value (0...24) a field feeds.
struct CameraRawSettings {
    std::optional<std::string> version;         // version text of the settings
    std::optional<std::string> processVersion;  // process version text
    bool hasSettings = false;  // the record carries develop settings; always written as true
    bool hasCrop = false;      // the crop edges apply
    // exposure, older process; develop slot 0 when `exposure2012` is absent
    std::optional<double> exposure;
    std::optional<double> exposure2012 = 0.0;  // exposure; develop slot 0
    // contrast, older process; develop slot 3 when `contrast2012` is absent
    std::optional<double> contrast = 0.0;
    std::optional<double> contrast2012 = 0.0;    // contrast; develop slot 3
    std::optional<double> highlights = 0.0;      // highlights, older process
    std::optional<double> highlights2012 = 0.0;  // highlights
    // shadows, older process; develop slot 4 when `shadows2012` is absent
    std::optional<double> shadows = 0.0;
    std::optional<double> shadows2012 = 0.0;      // shadows; develop slot 4
    std::optional<double> whites = 0.0;           // whites, older process
    std::optional<double> whites2012 = 0.0;       // whites
    std::optional<double> blacks = 0.0;           // blacks, older process
    std::optional<double> blacks2012 = 0.0;       // blacks
    std::optional<double> brightness = 50.0;      // brightness
    std::optional<double> clarity = 0.0;          // clarity, older process
    std::optional<double> clarity2012 = 0.0;      // clarity
    std::optional<double> dehaze = 0.0;           // dehaze
    std::optional<double> texture = 0.0;          // texture
    std::optional<std::int64_t> temperature;      // white-balance temperature; develop slot 1
    std::optional<std::int64_t> tint;             // white-balance tint; develop slot 2
    std::optional<std::int64_t> saturation;       // saturation; develop slot 5
    std::optional<std::int64_t> vibrance;         // vibrance; develop slot 8
    std::optional<std::int64_t> saturationSmart;  // own: second saturation control; develop slot 6
    std::optional<std::int64_t> saturationLab;    // own: third saturation control; develop slot 7
    std::optional<std::int64_t> density;          // own: density; develop slot 9
    std::optional<std::int64_t> densitySmart;     // own: second density control; develop slot 10
    std::optional<std::int64_t> contrast2;        // own: further contrast value
    std::optional<std::int64_t> contrast3;        // own: further contrast value
    std::optional<std::int64_t> contrast4;        // own: further contrast value
    std::optional<std::string> whiteBalance;      // white-balance mode as text
    std::optional<double> cropTop;     // top crop edge, fraction of the image height (0 to 1)
    std::optional<double> cropLeft;    // left crop edge, fraction of the image width (0 to 1)
    std::optional<double> cropBottom;  // bottom crop edge, fraction of the image height (0 to 1)
    std::optional<double> cropRight;   // right crop edge, fraction of the image width (0 to 1)
    std::optional<double> cropAngle;   // crop angle
    std::optional<double> cropWidth;   // crop width
    std::optional<double> cropHeight;  // crop height
    std::optional<std::int64_t> cropUnits;     // unit of `cropWidth` and `cropHeight`
    std::optional<bool> cropConstrainToWarp;   // constrain the crop to the warped image
    std::optional<std::string> toneCurveName;  // name of the tone curve
    // tone curve, older process: points (input, output)
    std::optional<std::vector<CurvePoint>> toneCurve;
    std::optional<std::vector<CurvePoint>> toneCurveRed;     // red tone curve, older process
    std::optional<std::vector<CurvePoint>> toneCurveGreen;   // green tone curve, older process
    std::optional<std::vector<CurvePoint>> toneCurveBlue;    // blue tone curve, older process
    std::optional<std::vector<CurvePoint>> toneCurvePV2012;  // tone curve: points (input, output)
    std::optional<std::vector<CurvePoint>> toneCurvePV2012Red;    // red tone curve
    std::optional<std::vector<CurvePoint>> toneCurvePV2012Green;  // green tone curve
    std::optional<std::vector<CurvePoint>> toneCurvePV2012Blue;   // blue tone curve
    std::optional<std::int64_t> hueAdjustmentRed;                 // hue of the red band
    std::optional<std::int64_t> hueAdjustmentOrange;              // hue of the orange band
    std::optional<std::int64_t> hueAdjustmentYellow;              // hue of the yellow band
    std::optional<std::int64_t> hueAdjustmentGreen;               // hue of the green band
    std::optional<std::int64_t> hueAdjustmentAqua;                // hue of the aqua band
    std::optional<std::int64_t> hueAdjustmentBlue;                // hue of the blue band
    std::optional<std::int64_t> hueAdjustmentPurple;              // hue of the purple band
    std::optional<std::int64_t> hueAdjustmentMagenta;             // hue of the magenta band
    std::optional<std::int64_t> saturationAdjustmentRed;          // saturation of the red band
    std::optional<std::int64_t> saturationAdjustmentOrange;       // saturation of the orange band
    std::optional<std::int64_t> saturationAdjustmentYellow;       // saturation of the yellow band
    std::optional<std::int64_t> saturationAdjustmentGreen;        // saturation of the green band
    std::optional<std::int64_t> saturationAdjustmentAqua;         // saturation of the aqua band
    std::optional<std::int64_t> saturationAdjustmentBlue;         // saturation of the blue band
    std::optional<std::int64_t> saturationAdjustmentPurple;       // saturation of the purple band
    std::optional<std::int64_t> saturationAdjustmentMagenta;      // saturation of the magenta band
    std::optional<std::int64_t> luminanceAdjustmentRed;           // luminance of the red band
    std::optional<std::int64_t> luminanceAdjustmentOrange;        // luminance of the orange band
    std::optional<std::int64_t> luminanceAdjustmentYellow;        // luminance of the yellow band
    std::optional<std::int64_t> luminanceAdjustmentGreen;         // luminance of the green band
    std::optional<std::int64_t> luminanceAdjustmentAqua;          // luminance of the aqua band
    std::optional<std::int64_t> luminanceAdjustmentBlue;          // luminance of the blue band
    std::optional<std::int64_t> luminanceAdjustmentPurple;        // luminance of the purple band
    std::optional<std::int64_t> luminanceAdjustmentMagenta;       // luminance of the magenta band
    std::optional<std::int64_t> splitToningShadowHue;             // split toning: shadow hue
    std::optional<std::int64_t> splitToningShadowSaturation;      // split toning: shadow saturation
    std::optional<std::int64_t> splitToningHighlightHue;          // split toning: highlight hue
    // split toning: highlight saturation
    std::optional<std::int64_t> splitToningHighlightSaturation;
    std::optional<std::int64_t> splitToningBalance;      // split toning: balance
    std::optional<std::int64_t> colorGradeMidtoneHue;    // colour grading: midtone hue
    std::optional<std::int64_t> colorGradeMidtoneSat;    // colour grading: midtone saturation
    std::optional<std::int64_t> colorGradeShadowLum;     // colour grading: shadow luminance
    std::optional<std::int64_t> colorGradeHighlightLum;  // colour grading: highlight luminance
    std::optional<std::int64_t> colorGradeBlending;      // colour grading: blending
    std::optional<std::int64_t> colorGradeGlobalHue;     // colour grading: global hue
    std::optional<std::int64_t> colorGradeGlobalSat;     // colour grading: global saturation
    std::optional<std::int64_t> colorGradeGlobalLum;     // colour grading: global luminance
    std::optional<std::int64_t> sharpness;               // sharpening amount; develop slot 12
    std::optional<double> sharpenRadius;  // sharpening radius; develop slot 13 (1 when absent)
    // sharpening detail; develop slot 14 (25 when absent)
    std::optional<std::int64_t> sharpenDetail;
    std::optional<std::int64_t> sharpenEdgeMasking;  // sharpening edge masking; develop slot 15
    std::optional<std::int64_t> luminanceSmoothing;  // luminance noise reduction
    std::optional<std::int64_t> luminanceNoiseReductionDetail;  // luminance noise reduction detail
    // luminance noise reduction contrast
    std::optional<std::int64_t> luminanceNoiseReductionContrast;
    std::optional<std::int64_t> colorNoiseReduction;            // colour noise reduction
    std::optional<std::int64_t> colorNoiseReductionDetail;      // colour noise reduction detail
    std::optional<std::int64_t> colorNoiseReductionSmoothness;  // colour noise reduction smoothness
    std::optional<bool> lensProfileEnable;                      // lens correction on or off
    std::optional<std::string> lensProfileFilename;             // file name of the lens profile
    std::optional<std::string> lensProfileName;                 // name of the lens profile
    // how the lens profile was chosen; "Custom" (any letter case) is a manual choice
    std::optional<std::string> lensProfileSetup;
    // lens distortion correction amount; develop slot 16 (100 when absent)
    std::optional<std::int64_t> lensProfileDistortionScale;
    // lens vignetting correction amount; develop slot 17 (100 when absent)
    std::optional<std::int64_t> lensProfileVignettingScale;
    // lens chromatic aberration correction amount; develop slot 18 (100 when absent)
    std::optional<std::int64_t> lensProfileChromaticAberrationScale;
    std::optional<std::int64_t> lensManualDistortionAmount;  // manual distortion
    std::optional<std::int64_t> vignetteAmount;              // lens vignette amount
    std::optional<std::int64_t> vignetteMidpoint;            // lens vignette midpoint
    std::optional<std::int64_t> chromaticAberrationR;        // red/cyan chromatic aberration
    std::optional<std::int64_t> chromaticAberrationB;        // blue/yellow chromatic aberration
    std::optional<std::int64_t> defringePurpleAmount;        // purple fringe removal
    std::optional<std::int64_t> defringeGreenAmount;         // green fringe removal
    std::optional<std::int64_t> perspectiveVertical;         // perspective: vertical
    std::optional<std::int64_t> perspectiveHorizontal;       // perspective: horizontal
    std::optional<double> perspectiveRotate;                 // perspective: rotation
    std::optional<std::int64_t> perspectiveScale;            // perspective: scale
    std::optional<std::int64_t> perspectiveAspect;           // perspective: aspect
    std::optional<std::int64_t> perspectiveX;                // perspective: horizontal offset
    std::optional<std::int64_t> perspectiveY;                // perspective: vertical offset
    std::optional<std::string> perspectiveUpright;           // upright mode as text
    // orientation within the settings; neither read nor written
    std::optional<std::int64_t> orientation;
    std::optional<std::int64_t> grainAmount;     // grain amount; develop slot 11
    std::optional<std::int64_t> grainSize;       // grain size
    std::optional<std::int64_t> grainFrequency;  // grain roughness
    // post-crop vignette amount; develop slot 19
    std::optional<std::int64_t> postCropVignetteAmount;
    // post-crop vignette midpoint; develop slot 20 (50 when absent)
    std::optional<std::int64_t> postCropVignetteMidpoint;
    // post-crop vignette feather; develop slot 22 (50 when absent)
    std::optional<std::int64_t> postCropVignetteFeather;
    // post-crop vignette roundness; develop slot 21
    std::optional<std::int64_t> postCropVignetteRoundness;
    std::optional<std::int64_t> postCropVignetteStyle;  // post-crop vignette style
    // post-crop vignette highlight contrast; develop slot 23
    std::optional<std::int64_t> postCropVignetteHighlightContrast;
    std::optional<std::int64_t> shadowTint;          // camera calibration: shadow tint
    std::optional<std::int64_t> redHue;              // camera calibration: red primary hue
    std::optional<std::int64_t> redSaturation;       // camera calibration: red primary saturation
    std::optional<std::int64_t> greenHue;            // camera calibration: green primary hue
    std::optional<std::int64_t> greenSaturation;     // camera calibration: green primary saturation
    std::optional<std::int64_t> blueHue;             // camera calibration: blue primary hue
    std::optional<std::int64_t> blueSaturation;      // camera calibration: blue primary saturation
    std::optional<std::string> cameraProfile;        // name of the input colour profile
    std::optional<std::string> cameraProfileDigest;  // digest of the camera profile
    std::optional<std::string> lookName;             // name of a look of another editor
    std::optional<std::int64_t> lookAmount;          // amount of that look
    std::optional<std::string> lookUUID;             // identifier of that look
    std::optional<bool> convertToGrayscale;          // render in grey scale
    std::optional<bool> autoBrightness;              // automatic brightness
    std::optional<bool> autoExposure;                // automatic exposure
    std::optional<bool> autoShadows;                 // automatic shadows
    std::optional<bool> autoContrast;                // automatic contrast
    std::optional<bool> autoTone;                    // automatic tone
    std::optional<std::string> autoToneDigest;       // digest of the automatic tone values
    std::optional<std::string> rawFileName;  // file name of the RAW file the settings belong to
    std::optional<bool> preserveHighlights;  // own: preserve highlights (absent means on)
    std::optional<bool> preserveColors;      // own: preserve colours (absent means on)
    std::optional<bool> printSimulation;     // own: print simulation (absent means off)
    std::optional<std::string> mgLook;       // own: identifier of a built-in look
    std::optional<std::string> lutPath;      // own: file path of the LUT
    std::optional<std::string> lutName;      // own: display name of the LUT
    std::optional<std::int64_t> lutDomain;   // own: LUT input domain selector (absent means 0)
    std::optional<bool> lutEnabled;          // own: LUT on (absent means on)
    std::optional<bool> wheelsEnabled;       // own: colour wheels on (absent means on)
    std::optional<bool> hslEnabled;          // own: HSL curves on (absent means on)
    // own: bit set of develop-panel sections switched off
    std::optional<std::int64_t> sectionsBypassed;
    std::optional<std::string> ofxPlugin;      // own: identifier of the OpenFX plug-in
    std::optional<std::string> ofxParams;      // own: the OpenFX parameters as text
    std::optional<bool> ofxEnabled;            // own: OpenFX effect on (absent means on)
    std::optional<std::string> mgCurve;        // own: the editor tone curve as text
    std::optional<double> mgStraighten;        // own: straighten angle
    std::optional<std::string> mgColorWheels;  // own: the four colour wheels as text
    std::optional<std::string> mgHSLCurves;    // own: the HSL curves as text
    std::optional<bool> cmykSimulation;        // own: CMYK simulation (absent means off)
    std::optional<bool> denoise;               // own: denoise (absent means off)
};

// The edges of a crop as fractions of the image's width and height, from its
// left and top edge. The full image is (0, 0, 1, 1).
struct RawCropRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;

    bool operator==(const RawCropRect&) const = default;

    // {"left": …, "top": …, "right": …, "bottom": …}
    nlohmann::json toJSON() const;
    // All four keys must be there and hold numbers; anything else gives none.
    static std::optional<RawCropRect> fromJSON(const nlohmann::json& json);
};

using CameraRawMember =
    std::variant<std::optional<std::string> CameraRawSettings::*, bool CameraRawSettings::*,
                 std::optional<bool> CameraRawSettings::*,
                 std::optional<double> CameraRawSettings::*,
                 std::optional<std::int64_t> CameraRawSettings::*,
                 std::optional<std::vector<CurvePoint>> CameraRawSettings::*>;

struct CameraRawField {
    std::string_view property;  // local name in the crs namespace, as written
    CameraRawMember member;     // its type decides how a value text converts
    bool read;                  // the parser reads it
    bool written;               // the packet builder can write it
};

// Every field of CameraRawSettings, in declaration order.
inline constexpr std::array<CameraRawField, 170> cameraRawFields{{
    {CameraRawProperty::version, &CameraRawSettings::version, true, true},
    {CameraRawProperty::processVersion, &CameraRawSettings::processVersion, true, true},
    {CameraRawProperty::hasSettings, &CameraRawSettings::hasSettings, true, true},
    {CameraRawProperty::hasCrop, &CameraRawSettings::hasCrop, true, true},
    {CameraRawProperty::exposure, &CameraRawSettings::exposure, true, true},
    {CameraRawProperty::exposure2012, &CameraRawSettings::exposure2012, true, true},
    {CameraRawProperty::contrast, &CameraRawSettings::contrast, true, true},
    {CameraRawProperty::contrast2012, &CameraRawSettings::contrast2012, true, true},
    {CameraRawProperty::highlights, &CameraRawSettings::highlights, true, true},
    {CameraRawProperty::highlights2012, &CameraRawSettings::highlights2012, true, true},
    {CameraRawProperty::shadows, &CameraRawSettings::shadows, true, true},
    {CameraRawProperty::shadows2012, &CameraRawSettings::shadows2012, true, true},
    {CameraRawProperty::whites, &CameraRawSettings::whites, true, true},
    {CameraRawProperty::whites2012, &CameraRawSettings::whites2012, true, true},
    {CameraRawProperty::blacks, &CameraRawSettings::blacks, true, true},
    {CameraRawProperty::blacks2012, &CameraRawSettings::blacks2012, true, true},
    {CameraRawProperty::brightness, &CameraRawSettings::brightness, true, true},
    {CameraRawProperty::clarity, &CameraRawSettings::clarity, true, true},
    {CameraRawProperty::clarity2012, &CameraRawSettings::clarity2012, true, true},
    {CameraRawProperty::dehaze, &CameraRawSettings::dehaze, true, true},
    {CameraRawProperty::texture, &CameraRawSettings::texture, true, true},
    {CameraRawProperty::temperature, &CameraRawSettings::temperature, true, true},
    {CameraRawProperty::tint, &CameraRawSettings::tint, true, true},
    {CameraRawProperty::saturation, &CameraRawSettings::saturation, true, true},
    {CameraRawProperty::vibrance, &CameraRawSettings::vibrance, true, true},
    {"MGSaturationSmart", &CameraRawSettings::saturationSmart, true, true},
    {"MGSaturationLab", &CameraRawSettings::saturationLab, true, true},
    {"MGDensity", &CameraRawSettings::density, true, true},
    {"MGDensitySmart", &CameraRawSettings::densitySmart, true, true},
    {"MGContrast2", &CameraRawSettings::contrast2, true, true},
    {"MGContrast3", &CameraRawSettings::contrast3, true, true},
    {"MGContrast4", &CameraRawSettings::contrast4, true, true},
    {CameraRawProperty::whiteBalance, &CameraRawSettings::whiteBalance, true, true},
    {CameraRawProperty::cropTop, &CameraRawSettings::cropTop, true, true},
    {CameraRawProperty::cropLeft, &CameraRawSettings::cropLeft, true, true},
    {CameraRawProperty::cropBottom, &CameraRawSettings::cropBottom, true, true},
    {CameraRawProperty::cropRight, &CameraRawSettings::cropRight, true, true},
    {CameraRawProperty::cropAngle, &CameraRawSettings::cropAngle, true, true},
    {CameraRawProperty::cropWidth, &CameraRawSettings::cropWidth, true, false},
    {CameraRawProperty::cropHeight, &CameraRawSettings::cropHeight, true, false},
    {CameraRawProperty::cropUnits, &CameraRawSettings::cropUnits, true, false},
    {CameraRawProperty::cropConstrainToWarp, &CameraRawSettings::cropConstrainToWarp, false, true},
    {CameraRawProperty::toneCurveName, &CameraRawSettings::toneCurveName, true, false},
    {CameraRawProperty::toneCurve, &CameraRawSettings::toneCurve, true, false},
    {CameraRawProperty::toneCurveRed, &CameraRawSettings::toneCurveRed, true, false},
    {CameraRawProperty::toneCurveGreen, &CameraRawSettings::toneCurveGreen, true, false},
    {CameraRawProperty::toneCurveBlue, &CameraRawSettings::toneCurveBlue, true, false},
    {CameraRawProperty::toneCurvePV2012, &CameraRawSettings::toneCurvePV2012, true, false},
    {CameraRawProperty::toneCurvePV2012Red, &CameraRawSettings::toneCurvePV2012Red, false, false},
    {CameraRawProperty::toneCurvePV2012Green, &CameraRawSettings::toneCurvePV2012Green, false,
     false},
    {CameraRawProperty::toneCurvePV2012Blue, &CameraRawSettings::toneCurvePV2012Blue, false, false},
    {CameraRawProperty::hueAdjustmentRed, &CameraRawSettings::hueAdjustmentRed, false, true},
    {CameraRawProperty::hueAdjustmentOrange, &CameraRawSettings::hueAdjustmentOrange, false, true},
    {CameraRawProperty::hueAdjustmentYellow, &CameraRawSettings::hueAdjustmentYellow, false, true},
    {CameraRawProperty::hueAdjustmentGreen, &CameraRawSettings::hueAdjustmentGreen, false, true},
    {CameraRawProperty::hueAdjustmentAqua, &CameraRawSettings::hueAdjustmentAqua, false, true},
    {CameraRawProperty::hueAdjustmentBlue, &CameraRawSettings::hueAdjustmentBlue, false, true},
    {CameraRawProperty::hueAdjustmentPurple, &CameraRawSettings::hueAdjustmentPurple, false, true},
    {CameraRawProperty::hueAdjustmentMagenta, &CameraRawSettings::hueAdjustmentMagenta, false,
     true},
    {CameraRawProperty::saturationAdjustmentRed, &CameraRawSettings::saturationAdjustmentRed, false,
     true},
    {CameraRawProperty::saturationAdjustmentOrange, &CameraRawSettings::saturationAdjustmentOrange,
     false, true},
    {CameraRawProperty::saturationAdjustmentYellow, &CameraRawSettings::saturationAdjustmentYellow,
     false, true},
    {CameraRawProperty::saturationAdjustmentGreen, &CameraRawSettings::saturationAdjustmentGreen,
     false, true},
    {CameraRawProperty::saturationAdjustmentAqua, &CameraRawSettings::saturationAdjustmentAqua,
     false, true},
    {CameraRawProperty::saturationAdjustmentBlue, &CameraRawSettings::saturationAdjustmentBlue,
     false, true},
    {CameraRawProperty::saturationAdjustmentPurple, &CameraRawSettings::saturationAdjustmentPurple,
     false, true},
    {CameraRawProperty::saturationAdjustmentMagenta,
     &CameraRawSettings::saturationAdjustmentMagenta, false, true},
    {CameraRawProperty::luminanceAdjustmentRed, &CameraRawSettings::luminanceAdjustmentRed, false,
     true},
    {CameraRawProperty::luminanceAdjustmentOrange, &CameraRawSettings::luminanceAdjustmentOrange,
     false, true},
    {CameraRawProperty::luminanceAdjustmentYellow, &CameraRawSettings::luminanceAdjustmentYellow,
     false, true},
    {CameraRawProperty::luminanceAdjustmentGreen, &CameraRawSettings::luminanceAdjustmentGreen,
     false, true},
    {CameraRawProperty::luminanceAdjustmentAqua, &CameraRawSettings::luminanceAdjustmentAqua, false,
     true},
    {CameraRawProperty::luminanceAdjustmentBlue, &CameraRawSettings::luminanceAdjustmentBlue, false,
     true},
    {CameraRawProperty::luminanceAdjustmentPurple, &CameraRawSettings::luminanceAdjustmentPurple,
     false, true},
    {CameraRawProperty::luminanceAdjustmentMagenta, &CameraRawSettings::luminanceAdjustmentMagenta,
     false, true},
    {CameraRawProperty::splitToningShadowHue, &CameraRawSettings::splitToningShadowHue, false,
     true},
    {CameraRawProperty::splitToningShadowSaturation,
     &CameraRawSettings::splitToningShadowSaturation, false, true},
    {CameraRawProperty::splitToningHighlightHue, &CameraRawSettings::splitToningHighlightHue, false,
     true},
    {CameraRawProperty::splitToningHighlightSaturation,
     &CameraRawSettings::splitToningHighlightSaturation, false, true},
    {CameraRawProperty::splitToningBalance, &CameraRawSettings::splitToningBalance, false, true},
    {CameraRawProperty::colorGradeMidtoneHue, &CameraRawSettings::colorGradeMidtoneHue, false,
     true},
    {CameraRawProperty::colorGradeMidtoneSat, &CameraRawSettings::colorGradeMidtoneSat, false,
     true},
    {CameraRawProperty::colorGradeShadowLum, &CameraRawSettings::colorGradeShadowLum, false, true},
    {CameraRawProperty::colorGradeHighlightLum, &CameraRawSettings::colorGradeHighlightLum, false,
     true},
    {CameraRawProperty::colorGradeBlending, &CameraRawSettings::colorGradeBlending, false, true},
    {CameraRawProperty::colorGradeGlobalHue, &CameraRawSettings::colorGradeGlobalHue, false, true},
    {CameraRawProperty::colorGradeGlobalSat, &CameraRawSettings::colorGradeGlobalSat, false, true},
    {CameraRawProperty::colorGradeGlobalLum, &CameraRawSettings::colorGradeGlobalLum, false, true},
    {CameraRawProperty::sharpness, &CameraRawSettings::sharpness, true, true},
    {CameraRawProperty::sharpenRadius, &CameraRawSettings::sharpenRadius, true, true},
    {CameraRawProperty::sharpenDetail, &CameraRawSettings::sharpenDetail, true, true},
    {CameraRawProperty::sharpenEdgeMasking, &CameraRawSettings::sharpenEdgeMasking, true, true},
    {CameraRawProperty::luminanceSmoothing, &CameraRawSettings::luminanceSmoothing, true, true},
    {CameraRawProperty::luminanceNoiseReductionDetail,
     &CameraRawSettings::luminanceNoiseReductionDetail, false, true},
    {CameraRawProperty::luminanceNoiseReductionContrast,
     &CameraRawSettings::luminanceNoiseReductionContrast, false, true},
    {CameraRawProperty::colorNoiseReduction, &CameraRawSettings::colorNoiseReduction, true, true},
    {CameraRawProperty::colorNoiseReductionDetail, &CameraRawSettings::colorNoiseReductionDetail,
     false, true},
    {CameraRawProperty::colorNoiseReductionSmoothness,
     &CameraRawSettings::colorNoiseReductionSmoothness, false, true},
    {CameraRawProperty::lensProfileEnable, &CameraRawSettings::lensProfileEnable, true, true},
    {CameraRawProperty::lensProfileFilename, &CameraRawSettings::lensProfileFilename, true, true},
    {CameraRawProperty::lensProfileName, &CameraRawSettings::lensProfileName, true, true},
    {CameraRawProperty::lensProfileSetup, &CameraRawSettings::lensProfileSetup, true, true},
    {"LensProfileDistortionScale", &CameraRawSettings::lensProfileDistortionScale, true, true},
    {"LensProfileVignettingScale", &CameraRawSettings::lensProfileVignettingScale, true, true},
    {"LensProfileChromaticAberrationScale", &CameraRawSettings::lensProfileChromaticAberrationScale,
     true, true},
    {CameraRawProperty::lensManualDistortionAmount, &CameraRawSettings::lensManualDistortionAmount,
     true, true},
    {CameraRawProperty::vignetteAmount, &CameraRawSettings::vignetteAmount, true, true},
    {CameraRawProperty::vignetteMidpoint, &CameraRawSettings::vignetteMidpoint, true, true},
    {CameraRawProperty::chromaticAberrationR, &CameraRawSettings::chromaticAberrationR, true, true},
    {CameraRawProperty::chromaticAberrationB, &CameraRawSettings::chromaticAberrationB, true, true},
    {CameraRawProperty::defringePurpleAmount, &CameraRawSettings::defringePurpleAmount, false,
     true},
    {CameraRawProperty::defringeGreenAmount, &CameraRawSettings::defringeGreenAmount, false, true},
    {CameraRawProperty::perspectiveVertical, &CameraRawSettings::perspectiveVertical, false, true},
    {CameraRawProperty::perspectiveHorizontal, &CameraRawSettings::perspectiveHorizontal, false,
     true},
    {CameraRawProperty::perspectiveRotate, &CameraRawSettings::perspectiveRotate, false, true},
    {CameraRawProperty::perspectiveScale, &CameraRawSettings::perspectiveScale, false, true},
    {CameraRawProperty::perspectiveAspect, &CameraRawSettings::perspectiveAspect, false, true},
    {CameraRawProperty::perspectiveX, &CameraRawSettings::perspectiveX, false, true},
    {CameraRawProperty::perspectiveY, &CameraRawSettings::perspectiveY, false, true},
    {CameraRawProperty::perspectiveUpright, &CameraRawSettings::perspectiveUpright, false, true},
    {CameraRawProperty::orientation, &CameraRawSettings::orientation, false, false},
    {CameraRawProperty::grainAmount, &CameraRawSettings::grainAmount, true, true},
    {CameraRawProperty::grainSize, &CameraRawSettings::grainSize, false, true},
    {CameraRawProperty::grainFrequency, &CameraRawSettings::grainFrequency, false, true},
    {CameraRawProperty::postCropVignetteAmount, &CameraRawSettings::postCropVignetteAmount, true,
     true},
    {CameraRawProperty::postCropVignetteMidpoint, &CameraRawSettings::postCropVignetteMidpoint,
     true, true},
    {CameraRawProperty::postCropVignetteFeather, &CameraRawSettings::postCropVignetteFeather, true,
     true},
    {CameraRawProperty::postCropVignetteRoundness, &CameraRawSettings::postCropVignetteRoundness,
     true, true},
    {CameraRawProperty::postCropVignetteStyle, &CameraRawSettings::postCropVignetteStyle, true,
     true},
    {CameraRawProperty::postCropVignetteHighlightContrast,
     &CameraRawSettings::postCropVignetteHighlightContrast, true, true},
    {CameraRawProperty::shadowTint, &CameraRawSettings::shadowTint, false, true},
    {CameraRawProperty::redHue, &CameraRawSettings::redHue, false, true},
    {CameraRawProperty::redSaturation, &CameraRawSettings::redSaturation, false, true},
    {CameraRawProperty::greenHue, &CameraRawSettings::greenHue, false, true},
    {CameraRawProperty::greenSaturation, &CameraRawSettings::greenSaturation, false, true},
    {CameraRawProperty::blueHue, &CameraRawSettings::blueHue, false, true},
    {CameraRawProperty::blueSaturation, &CameraRawSettings::blueSaturation, false, true},
    {CameraRawProperty::cameraProfile, &CameraRawSettings::cameraProfile, true, true},
    {CameraRawProperty::cameraProfileDigest, &CameraRawSettings::cameraProfileDigest, false, true},
    {CameraRawProperty::lookName, &CameraRawSettings::lookName, true, true},
    {CameraRawProperty::lookAmount, &CameraRawSettings::lookAmount, true, true},
    {CameraRawProperty::lookUUID, &CameraRawSettings::lookUUID, false, true},
    {CameraRawProperty::convertToGrayscale, &CameraRawSettings::convertToGrayscale, true, true},
    {CameraRawProperty::autoBrightness, &CameraRawSettings::autoBrightness, false, true},
    {CameraRawProperty::autoExposure, &CameraRawSettings::autoExposure, false, true},
    {CameraRawProperty::autoShadows, &CameraRawSettings::autoShadows, false, true},
    {CameraRawProperty::autoContrast, &CameraRawSettings::autoContrast, false, true},
    {CameraRawProperty::autoTone, &CameraRawSettings::autoTone, false, true},
    {CameraRawProperty::autoToneDigest, &CameraRawSettings::autoToneDigest, false, true},
    {CameraRawProperty::rawFileName, &CameraRawSettings::rawFileName, true, true},
    {CameraRawProperty::preserveHighlights, &CameraRawSettings::preserveHighlights, true, true},
    {"MGPreserveColors", &CameraRawSettings::preserveColors, true, true},
    {"MGPrintSimulation", &CameraRawSettings::printSimulation, true, true},
    {"MGLook", &CameraRawSettings::mgLook, true, true},
    {"MGLUTPath", &CameraRawSettings::lutPath, true, true},
    {"MGLUTName", &CameraRawSettings::lutName, true, true},
    {"MGLUTDomain", &CameraRawSettings::lutDomain, true, true},
    {"MGLUTEnabled", &CameraRawSettings::lutEnabled, true, true},
    {"MGColorWheelsEnabled", &CameraRawSettings::wheelsEnabled, true, true},
    {"MGHSLEnabled", &CameraRawSettings::hslEnabled, true, true},
    {"MGSectionsBypassed", &CameraRawSettings::sectionsBypassed, true, true},
    {"MGOFXPlugin", &CameraRawSettings::ofxPlugin, true, true},
    {"MGOFXParams", &CameraRawSettings::ofxParams, true, true},
    {"MGOFXEnabled", &CameraRawSettings::ofxEnabled, true, true},
    {"MGCurve", &CameraRawSettings::mgCurve, true, true},
    {"MGStraighten", &CameraRawSettings::mgStraighten, true, true},
    {"MGColorWheels", &CameraRawSettings::mgColorWheels, true, true},
    {"MGHSLCurves", &CameraRawSettings::mgHSLCurves, true, true},
    {"MGCMYKSimulation", &CameraRawSettings::cmykSimulation, true, true},
    {"MGDenoise", &CameraRawSettings::denoise, true, true},
}};

}  // namespace quillmarsh
