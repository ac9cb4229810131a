// The develop settings of one image as stored under the camera-raw ("crs")
// namespace, with the program's own "MG" keys; the table of their property
// names and how each is read and written; the crop rectangle of the
// renderers. Plain values and constants, any thread; crop edges are 0...1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

    bool operator==(const CameraRawSettings&) const = default;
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

// How and when the packet builder writes a field. Made from the forms in
// `CameraRawWrite` and refined by the member functions.
struct CameraRawWriting {
    enum class Form : std::uint8_t {
        none,          // never written
        integer,       // decimal integer
        rounded,       // rounded to an integer, halves away from zero
        number,        // an integer when integral, else two decimals
        fixed,         // `decimals` decimals
        trueFalse,     // "True" or "False"
        oneZero,       // "1" or "0"
        text,          // the text, escaped
        nonEmptyText,  // the text, escaped; left out when empty
        literal,       // `text`, whatever the field holds
    };
    using TextMember = std::optional<std::string> CameraRawSettings::*;

    Form form = Form::none;
    int decimals = 0;
    // Written as it stands when the field is absent (nothing when empty); the
    // literal form writes it whatever the field holds.
    std::string_view text = {};
    // A legacy field: left out while this one, its 2012 form, is present.
    std::optional<double> CameraRawSettings::*unlessPresent = nullptr;
    // Left out when the value's magnitude is below this; 0: no bound.
    double minimumMagnitude = 0.0;
    // Of the crop group: written only when HasCrop or any other field of the group is set.
    bool crop = false;
    // An enabling flag: written only when false, and only when one of these texts is not empty.
    std::array<TextMember, 2> switches{};

    constexpr CameraRawWriting orWhenAbsent(std::string_view written) const {
        CameraRawWriting w = *this;
        w.text = written;
        return w;
    }
    constexpr CameraRawWriting unless(std::optional<double> CameraRawSettings::*modern) const {
        CameraRawWriting w = *this;
        w.unlessPresent = modern;
        return w;
    }
    constexpr CameraRawWriting magnitudeAtLeast(double magnitude) const {
        CameraRawWriting w = *this;
        w.minimumMagnitude = magnitude;
        return w;
    }
    constexpr CameraRawWriting nonZero() const { return magnitudeAtLeast(1.0); }
    constexpr CameraRawWriting inCropGroup() const {
        CameraRawWriting w = *this;
        w.crop = true;
        return w;
    }
    constexpr CameraRawWriting onlyFalseWith(TextMember content,
                                             TextMember otherContent = nullptr) const {
        CameraRawWriting w = *this;
        w.switches = {content, otherContent};
        return w;
    }
};

namespace CameraRawWrite {
using Form = CameraRawWriting::Form;
inline constexpr CameraRawWriting integer{Form::integer};
inline constexpr CameraRawWriting rounded{Form::rounded};
inline constexpr CameraRawWriting number{Form::number};
inline constexpr CameraRawWriting trueFalse{Form::trueFalse};
inline constexpr CameraRawWriting oneZero{Form::oneZero};
inline constexpr CameraRawWriting text{Form::text};
inline constexpr CameraRawWriting nonEmptyText{Form::nonEmptyText};
constexpr CameraRawWriting fixed(int decimals) {
    return {.form = Form::fixed, .decimals = decimals};
}
constexpr CameraRawWriting literal(std::string_view text) {
    return {.form = Form::literal, .text = text};
}
}  // namespace CameraRawWrite

struct CameraRawField {
    std::string_view property;  // local name in the crs namespace, as written
    CameraRawMember member;     // its type decides how a value text converts
    bool read;                  // the parser reads it
    bool written;               // the packet builder can write it
    CameraRawWriting writing;   // how the packet builder writes it

    constexpr CameraRawField(std::string_view property, CameraRawMember member, bool read,
                             CameraRawWriting writing = {})
        : property(property),
          member(member),
          read(read),
          written(writing.form != CameraRawWriting::Form::none),
          writing(writing) {}
};

// Every field of CameraRawSettings once, with its property name: the parser
// looks names up here, and the packet builder writes in this order.
inline constexpr auto cameraRawTable = [] {
    using namespace CameraRawWrite;
    using S = CameraRawSettings;
    constexpr bool read = true, unread = false;
    return std::to_array<CameraRawField>({
        {"Version", &S::version, read, text.orWhenAbsent("18.0")},
        {"ProcessVersion", &S::processVersion, read, text.orWhenAbsent("15.4")},
        {"Exposure2012", &S::exposure2012, read, number},
        {"Exposure", &S::exposure, read, number.unless(&S::exposure2012)},
        {"Contrast2012", &S::contrast2012, read, rounded},
        {"Contrast", &S::contrast, read, rounded.unless(&S::contrast2012)},
        {"Highlights2012", &S::highlights2012, read, rounded},
        {"Highlights", &S::highlights, read, rounded.unless(&S::highlights2012)},
        {"Shadows2012", &S::shadows2012, read, rounded},
        {"Shadows", &S::shadows, read, rounded.unless(&S::shadows2012)},
        {"Whites2012", &S::whites2012, read, rounded},
        {"Whites", &S::whites, read, rounded.unless(&S::whites2012)},
        {"Blacks2012", &S::blacks2012, read, rounded},
        {"Blacks", &S::blacks, read, rounded.unless(&S::blacks2012)},
        {"Brightness", &S::brightness, read, rounded},
        {"Texture", &S::texture, read, rounded},
        {"Temperature", &S::temperature, read, integer},
        {"Tint", &S::tint, read, integer},
        {"Saturation", &S::saturation, read, integer},
        {"Vibrance", &S::vibrance, read, integer},
        {"WhiteBalance", &S::whiteBalance, read, text.orWhenAbsent("As Shot")},
        {"Clarity2012", &S::clarity2012, read, rounded},
        {"Clarity", &S::clarity, read, rounded.unless(&S::clarity2012)},
        {"Dehaze", &S::dehaze, read, rounded},
        {"Sharpness", &S::sharpness, read, integer},
        {"SharpenRadius", &S::sharpenRadius, read, fixed(2)},
        {"SharpenDetail", &S::sharpenDetail, read, integer},
        {"SharpenEdgeMasking", &S::sharpenEdgeMasking, read, integer},
        {"LuminanceSmoothing", &S::luminanceSmoothing, read, integer},
        {"LuminanceNoiseReductionDetail", &S::luminanceNoiseReductionDetail, unread, integer},
        {"LuminanceNoiseReductionContrast", &S::luminanceNoiseReductionContrast, unread, integer},
        {"ColorNoiseReduction", &S::colorNoiseReduction, read, integer},
        {"ColorNoiseReductionDetail", &S::colorNoiseReductionDetail, unread, integer},
        {"ColorNoiseReductionSmoothness", &S::colorNoiseReductionSmoothness, unread, integer},
        {"VignetteAmount", &S::vignetteAmount, read, integer},
        {"VignetteMidpoint", &S::vignetteMidpoint, read, integer},
        {"ChromaticAberrationR", &S::chromaticAberrationR, read, integer},
        {"ChromaticAberrationB", &S::chromaticAberrationB, read, integer},
        {"LensProfileEnable", &S::lensProfileEnable, read, oneZero},
        {"LensProfileFilename", &S::lensProfileFilename, read, text},
        {"LensProfileName", &S::lensProfileName, read, text},
        {"LensProfileSetup", &S::lensProfileSetup, read, text},
        {"LensProfileDistortionScale", &S::lensProfileDistortionScale, read, integer},
        {"LensProfileVignettingScale", &S::lensProfileVignettingScale, read, integer},
        {"LensProfileChromaticAberrationScale", &S::lensProfileChromaticAberrationScale, read,
         integer},
        {"LensManualDistortionAmount", &S::lensManualDistortionAmount, read, integer},
        {"DefringePurpleAmount", &S::defringePurpleAmount, unread, integer},
        {"DefringeGreenAmount", &S::defringeGreenAmount, unread, integer},
        {"PerspectiveVertical", &S::perspectiveVertical, unread, integer},
        {"PerspectiveHorizontal", &S::perspectiveHorizontal, unread, integer},
        {"PerspectiveRotate", &S::perspectiveRotate, unread, fixed(2)},
        {"PerspectiveScale", &S::perspectiveScale, unread, integer},
        {"PerspectiveAspect", &S::perspectiveAspect, unread, integer},
        {"PerspectiveX", &S::perspectiveX, unread, integer},
        {"PerspectiveY", &S::perspectiveY, unread, integer},
        {"PerspectiveUpright", &S::perspectiveUpright, unread, text},
        {"Orientation", &S::orientation, unread},
        {"HasCrop", &S::hasCrop, read, trueFalse.inCropGroup()},
        {"CropTop", &S::cropTop, read, fixed(6).inCropGroup()},
        {"CropLeft", &S::cropLeft, read, fixed(6).inCropGroup()},
        {"CropBottom", &S::cropBottom, read, fixed(6).inCropGroup()},
        {"CropRight", &S::cropRight, read, fixed(6).inCropGroup()},
        {"CropAngle", &S::cropAngle, read, fixed(2).inCropGroup()},
        {"CropWidth", &S::cropWidth, read},
        {"CropHeight", &S::cropHeight, read},
        {"CropUnits", &S::cropUnits, read},
        {"CropConstrainToWarp", &S::cropConstrainToWarp, unread, oneZero},
        {"GrainAmount", &S::grainAmount, read, integer},
        {"GrainSize", &S::grainSize, unread, integer},
        {"GrainFrequency", &S::grainFrequency, unread, integer},
        {"PostCropVignetteAmount", &S::postCropVignetteAmount, read, integer},
        {"PostCropVignetteMidpoint", &S::postCropVignetteMidpoint, read, integer},
        {"PostCropVignetteFeather", &S::postCropVignetteFeather, read, integer},
        {"PostCropVignetteRoundness", &S::postCropVignetteRoundness, read, integer},
        {"PostCropVignetteHighlightContrast", &S::postCropVignetteHighlightContrast, read, integer},
        {"PostCropVignetteStyle", &S::postCropVignetteStyle, read, integer},
        {"ToneCurveName", &S::toneCurveName, read},
        {"ToneCurve", &S::toneCurve, read},
        {"ToneCurveRed", &S::toneCurveRed, read},
        {"ToneCurveGreen", &S::toneCurveGreen, read},
        {"ToneCurveBlue", &S::toneCurveBlue, read},
        {"ToneCurvePV2012", &S::toneCurvePV2012, read},
        {"ToneCurvePV2012Red", &S::toneCurvePV2012Red, unread},
        {"ToneCurvePV2012Green", &S::toneCurvePV2012Green, unread},
        {"ToneCurvePV2012Blue", &S::toneCurvePV2012Blue, unread},
        {"HueAdjustmentRed", &S::hueAdjustmentRed, unread, integer},
        {"HueAdjustmentOrange", &S::hueAdjustmentOrange, unread, integer},
        {"HueAdjustmentYellow", &S::hueAdjustmentYellow, unread, integer},
        {"HueAdjustmentGreen", &S::hueAdjustmentGreen, unread, integer},
        {"HueAdjustmentAqua", &S::hueAdjustmentAqua, unread, integer},
        {"HueAdjustmentBlue", &S::hueAdjustmentBlue, unread, integer},
        {"HueAdjustmentPurple", &S::hueAdjustmentPurple, unread, integer},
        {"HueAdjustmentMagenta", &S::hueAdjustmentMagenta, unread, integer},
        {"SaturationAdjustmentRed", &S::saturationAdjustmentRed, unread, integer},
        {"SaturationAdjustmentOrange", &S::saturationAdjustmentOrange, unread, integer},
        {"SaturationAdjustmentYellow", &S::saturationAdjustmentYellow, unread, integer},
        {"SaturationAdjustmentGreen", &S::saturationAdjustmentGreen, unread, integer},
        {"SaturationAdjustmentAqua", &S::saturationAdjustmentAqua, unread, integer},
        {"SaturationAdjustmentBlue", &S::saturationAdjustmentBlue, unread, integer},
        {"SaturationAdjustmentPurple", &S::saturationAdjustmentPurple, unread, integer},
        {"SaturationAdjustmentMagenta", &S::saturationAdjustmentMagenta, unread, integer},
        {"LuminanceAdjustmentRed", &S::luminanceAdjustmentRed, unread, integer},
        {"LuminanceAdjustmentOrange", &S::luminanceAdjustmentOrange, unread, integer},
        {"LuminanceAdjustmentYellow", &S::luminanceAdjustmentYellow, unread, integer},
        {"LuminanceAdjustmentGreen", &S::luminanceAdjustmentGreen, unread, integer},
        {"LuminanceAdjustmentAqua", &S::luminanceAdjustmentAqua, unread, integer},
        {"LuminanceAdjustmentBlue", &S::luminanceAdjustmentBlue, unread, integer},
        {"LuminanceAdjustmentPurple", &S::luminanceAdjustmentPurple, unread, integer},
        {"LuminanceAdjustmentMagenta", &S::luminanceAdjustmentMagenta, unread, integer},
        {"SplitToningShadowHue", &S::splitToningShadowHue, unread, integer},
        {"SplitToningShadowSaturation", &S::splitToningShadowSaturation, unread, integer},
        {"SplitToningHighlightHue", &S::splitToningHighlightHue, unread, integer},
        {"SplitToningHighlightSaturation", &S::splitToningHighlightSaturation, unread, integer},
        {"SplitToningBalance", &S::splitToningBalance, unread, integer},
        {"ColorGradeMidtoneHue", &S::colorGradeMidtoneHue, unread, integer},
        {"ColorGradeMidtoneSat", &S::colorGradeMidtoneSat, unread, integer},
        {"ColorGradeShadowLum", &S::colorGradeShadowLum, unread, integer},
        {"ColorGradeHighlightLum", &S::colorGradeHighlightLum, unread, integer},
        {"ColorGradeBlending", &S::colorGradeBlending, unread, integer},
        {"ColorGradeGlobalHue", &S::colorGradeGlobalHue, unread, integer},
        {"ColorGradeGlobalSat", &S::colorGradeGlobalSat, unread, integer},
        {"ColorGradeGlobalLum", &S::colorGradeGlobalLum, unread, integer},
        {"ShadowTint", &S::shadowTint, unread, integer},
        {"RedHue", &S::redHue, unread, integer},
        {"RedSaturation", &S::redSaturation, unread, integer},
        {"GreenHue", &S::greenHue, unread, integer},
        {"GreenSaturation", &S::greenSaturation, unread, integer},
        {"BlueHue", &S::blueHue, unread, integer},
        {"BlueSaturation", &S::blueSaturation, unread, integer},
        {"CameraProfile", &S::cameraProfile, read, text.orWhenAbsent("Embedded")},
        {"CameraProfileDigest", &S::cameraProfileDigest, unread, text},
        {"LookName", &S::lookName, read, text},
        {"LookAmount", &S::lookAmount, read, integer},
        {"LookUUID", &S::lookUUID, unread, text},
        {"AutoTone", &S::autoTone, unread, trueFalse},
        {"AutoToneDigest", &S::autoToneDigest, unread, text},
        {"AutoBrightness", &S::autoBrightness, unread, trueFalse},
        {"AutoExposure", &S::autoExposure, unread, trueFalse},
        {"AutoShadows", &S::autoShadows, unread, trueFalse},
        {"AutoContrast", &S::autoContrast, unread, trueFalse},
        {"ConvertToGrayscale", &S::convertToGrayscale, read, trueFalse.orWhenAbsent("False")},
        {"MGPreserveHighlights", &S::preserveHighlights, read, trueFalse},
        {"MGDensity", &S::density, read, integer},
        {"MGSaturationSmart", &S::saturationSmart, read, integer},
        {"MGSaturationLab", &S::saturationLab, read, integer},
        {"MGDensitySmart", &S::densitySmart, read, integer},
        {"MGContrast2", &S::contrast2, read, integer},
        {"MGContrast3", &S::contrast3, read, integer},
        {"MGContrast4", &S::contrast4, read, integer},
        {"MGPreserveColors", &S::preserveColors, read, trueFalse},
        {"MGPrintSimulation", &S::printSimulation, read, trueFalse},
        // The enabling flags are written only as "False" and only when the
        // thing they switch has content; readers take a missing flag as on.
        {"MGLUTPath", &S::lutPath, read, nonEmptyText},
        {"MGLUTName", &S::lutName, read, nonEmptyText},
        {"MGLUTDomain", &S::lutDomain, read, integer.nonZero()},
        {"MGLUTEnabled", &S::lutEnabled, read, trueFalse.onlyFalseWith(&S::lutPath, &S::lutName)},
        {"MGOFXPlugin", &S::ofxPlugin, read, nonEmptyText},
        {"MGOFXParams", &S::ofxParams, read, nonEmptyText},
        {"MGOFXEnabled", &S::ofxEnabled, read, trueFalse.onlyFalseWith(&S::ofxPlugin)},
        {"MGCurve", &S::mgCurve, read, nonEmptyText},
        {"MGStraighten", &S::mgStraighten, read, fixed(3).magnitudeAtLeast(0.01)},
        {"MGColorWheels", &S::mgColorWheels, read, nonEmptyText},
        {"MGHSLCurves", &S::mgHSLCurves, read, nonEmptyText},
        {"MGColorWheelsEnabled", &S::wheelsEnabled, read,
         trueFalse.onlyFalseWith(&S::mgColorWheels)},
        {"MGHSLEnabled", &S::hslEnabled, read, trueFalse.onlyFalseWith(&S::mgHSLCurves)},
        {"MGSectionsBypassed", &S::sectionsBypassed, read, integer.nonZero()},
        {"MGCMYKSimulation", &S::cmykSimulation, read, trueFalse},
        {"MGDenoise", &S::denoise, read, trueFalse},
        {"MGLook", &S::mgLook, read, nonEmptyText},
        {"RawFileName", &S::rawFileName, read, text},
        {"HasSettings", &S::hasSettings, read, literal("True")},
    });
}();

// The entries of `cameraRawTable` in the order CameraRawSettings declares
// its fields, for code that walks the record field by field. Put in that
// order on first use, from the members' places in a record; any thread.
class CameraRawFieldsInDeclarationOrder {
public:
    using Fields = std::array<CameraRawField, cameraRawTable.size()>;

    Fields::const_iterator begin() const { return fields().begin(); }
    Fields::const_iterator end() const { return fields().end(); }
    const CameraRawField& front() const { return fields().front(); }
    const CameraRawField& back() const { return fields().back(); }
    static constexpr std::size_t size() { return cameraRawTable.size(); }

private:
    static const Fields& fields();
};

inline constexpr CameraRawFieldsInDeclarationOrder cameraRawFields{};

}  // namespace quillmarsh
