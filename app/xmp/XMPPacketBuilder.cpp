#include "app/xmp/XMPPacketBuilder.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::XMPPacketBuilder {

namespace {

std::string makeTemplate() {
    std::string t;
    t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    t += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, "
         "0000/00/00-00:00:00\">\n";
    t += "   <rdf:RDF xmlns:rdf=\"";
    t += rdfNamespace;
    t += "\">\n";
    t += "      <rdf:Description rdf:about=\"\"\n";
    auto declaration = [&](std::string_view prefix, std::string_view uri) {
        t += "            xmlns:";
        t += prefix;
        t += "=\"";
        t += uri;
        t += '"';
    };
    declaration("tiff", XMPNamespace::tiff);
    t += '\n';
    declaration("xmp", XMPNamespace::xmp);
    t += '\n';
    declaration("crs", XMPNamespace::cameraRaw);
    t += '\n';
    declaration("dc", XMPNamespace::dublinCore);
    t += propertiesPlaceholder;
    t += ">\n";
    t += "      </rdf:Description>\n";
    t += "   </rdf:RDF>\n";
    t += "</x:xmpmeta>";
    return t;
}

constexpr std::string_view lineSeparator = "\n                ";  // a line feed and 16 spaces

// Doubles that round or truncate into int64: [-2^63, 2^63).
std::optional<std::string> integerText(double integral) {
    if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return platform::formatInteger(static_cast<std::int64_t>(integral));
}

std::string trueFalse(bool value) {
    return value ? "True" : "False";
}

bool notEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Collects the property lines in the order they are added.
class Lines {
public:
    void add(std::string_view name, std::string_view value) {
        lines_.push_back(propertyLine(name, value));
    }
    void addIfAny(std::string_view name, const std::optional<std::string>& value) {
        if (value) add(name, *value);
    }
    void text(std::string_view name, const std::optional<std::string>& value) {
        if (value) add(name, xmlEscaped(*value));
    }
    void nonEmptyText(std::string_view name, const std::optional<std::string>& value) {
        if (notEmpty(value)) add(name, xmlEscaped(*value));
    }
    void integer(std::string_view name, const std::optional<std::int64_t>& value) {
        if (value) add(name, platform::formatInteger(*value));
    }
    void rounded(std::string_view name, const std::optional<double>& value) {
        if (value) addIfAny(name, roundedText(*value));
    }
    void number(std::string_view name, const std::optional<double>& value) {
        if (value) addIfAny(name, numberText(*value));
    }
    void fixed(std::string_view name, const std::optional<double>& value, int decimals) {
        if (value) add(name, platform::formatFixed(*value, decimals));
    }
    void boolean(std::string_view name, const std::optional<bool>& value) {
        if (value) add(name, trueFalse(*value));
    }
    void oneZero(std::string_view name, const std::optional<bool>& value) {
        if (value) add(name, *value ? "1" : "0");
    }
    // The 2012 property when its field is present, else the legacy one.
    void roundedPair(std::string_view name2012, const std::optional<double>& value2012,
                     std::string_view legacyName, const std::optional<double>& legacyValue) {
        if (value2012) {
            rounded(name2012, value2012);
        } else {
            rounded(legacyName, legacyValue);
        }
    }

    std::span<const std::string> all() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

void addCameraRaw(Lines& out, const CameraRawSettings& s) {
    out.add("crs:Version", xmlEscaped(s.version.value_or("18.0")));
    out.add("crs:ProcessVersion", xmlEscaped(s.processVersion.value_or("15.4")));
    if (s.exposure2012) {
        out.number("crs:Exposure2012", s.exposure2012);
    } else {
        out.number("crs:Exposure", s.exposure);
    }
    out.roundedPair("crs:Contrast2012", s.contrast2012, "crs:Contrast", s.contrast);
    out.roundedPair("crs:Highlights2012", s.highlights2012, "crs:Highlights", s.highlights);
    out.roundedPair("crs:Shadows2012", s.shadows2012, "crs:Shadows", s.shadows);
    out.roundedPair("crs:Whites2012", s.whites2012, "crs:Whites", s.whites);
    out.roundedPair("crs:Blacks2012", s.blacks2012, "crs:Blacks", s.blacks);
    out.rounded("crs:Brightness", s.brightness);
    out.rounded("crs:Texture", s.texture);
    out.integer("crs:Temperature", s.temperature);
    out.integer("crs:Tint", s.tint);
    out.integer("crs:Saturation", s.saturation);
    out.integer("crs:Vibrance", s.vibrance);
    out.add("crs:WhiteBalance", xmlEscaped(s.whiteBalance.value_or("As Shot")));
    out.roundedPair("crs:Clarity2012", s.clarity2012, "crs:Clarity", s.clarity);
    out.rounded("crs:Dehaze", s.dehaze);
    out.integer("crs:Sharpness", s.sharpness);
    out.fixed("crs:SharpenRadius", s.sharpenRadius, 2);
    out.integer("crs:SharpenDetail", s.sharpenDetail);
    out.integer("crs:SharpenEdgeMasking", s.sharpenEdgeMasking);
    out.integer("crs:LuminanceSmoothing", s.luminanceSmoothing);
    out.integer("crs:LuminanceNoiseReductionDetail", s.luminanceNoiseReductionDetail);
    out.integer("crs:LuminanceNoiseReductionContrast", s.luminanceNoiseReductionContrast);
    out.integer("crs:ColorNoiseReduction", s.colorNoiseReduction);
    out.integer("crs:ColorNoiseReductionDetail", s.colorNoiseReductionDetail);
    out.integer("crs:ColorNoiseReductionSmoothness", s.colorNoiseReductionSmoothness);
    out.integer("crs:VignetteAmount", s.vignetteAmount);
    out.integer("crs:VignetteMidpoint", s.vignetteMidpoint);
    out.integer("crs:ChromaticAberrationR", s.chromaticAberrationR);
    out.integer("crs:ChromaticAberrationB", s.chromaticAberrationB);
    out.oneZero("crs:LensProfileEnable", s.lensProfileEnable);
    out.text("crs:LensProfileFilename", s.lensProfileFilename);
    out.text("crs:LensProfileName", s.lensProfileName);
    out.text("crs:LensProfileSetup", s.lensProfileSetup);
    out.integer("crs:LensProfileDistortionScale", s.lensProfileDistortionScale);
    out.integer("crs:LensProfileVignettingScale", s.lensProfileVignettingScale);
    out.integer("crs:LensProfileChromaticAberrationScale", s.lensProfileChromaticAberrationScale);
    out.integer("crs:LensManualDistortionAmount", s.lensManualDistortionAmount);
    out.integer("crs:DefringePurpleAmount", s.defringePurpleAmount);
    out.integer("crs:DefringeGreenAmount", s.defringeGreenAmount);
    out.integer("crs:PerspectiveVertical", s.perspectiveVertical);
    out.integer("crs:PerspectiveHorizontal", s.perspectiveHorizontal);
    out.fixed("crs:PerspectiveRotate", s.perspectiveRotate, 2);
    out.integer("crs:PerspectiveScale", s.perspectiveScale);
    out.integer("crs:PerspectiveAspect", s.perspectiveAspect);
    out.integer("crs:PerspectiveX", s.perspectiveX);
    out.integer("crs:PerspectiveY", s.perspectiveY);
    out.text("crs:PerspectiveUpright", s.perspectiveUpright);

    bool anyCropValue = s.cropTop || s.cropLeft || s.cropBottom || s.cropRight || s.cropAngle;
    if (anyCropValue || s.hasCrop) {
        out.add("crs:HasCrop", trueFalse(s.hasCrop));
        out.fixed("crs:CropTop", s.cropTop, 6);
        out.fixed("crs:CropLeft", s.cropLeft, 6);
        out.fixed("crs:CropBottom", s.cropBottom, 6);
        out.fixed("crs:CropRight", s.cropRight, 6);
        out.fixed("crs:CropAngle", s.cropAngle, 2);
    }
    out.oneZero("crs:CropConstrainToWarp", s.cropConstrainToWarp);

    out.integer("crs:GrainAmount", s.grainAmount);
    out.integer("crs:GrainSize", s.grainSize);
    out.integer("crs:GrainFrequency", s.grainFrequency);
    out.integer("crs:PostCropVignetteAmount", s.postCropVignetteAmount);
    out.integer("crs:PostCropVignetteMidpoint", s.postCropVignetteMidpoint);
    out.integer("crs:PostCropVignetteFeather", s.postCropVignetteFeather);
    out.integer("crs:PostCropVignetteRoundness", s.postCropVignetteRoundness);
    out.integer("crs:PostCropVignetteHighlightContrast", s.postCropVignetteHighlightContrast);
    out.integer("crs:PostCropVignetteStyle", s.postCropVignetteStyle);

    out.integer("crs:HueAdjustmentRed", s.hueAdjustmentRed);
    out.integer("crs:HueAdjustmentOrange", s.hueAdjustmentOrange);
    out.integer("crs:HueAdjustmentYellow", s.hueAdjustmentYellow);
    out.integer("crs:HueAdjustmentGreen", s.hueAdjustmentGreen);
    out.integer("crs:HueAdjustmentAqua", s.hueAdjustmentAqua);
    out.integer("crs:HueAdjustmentBlue", s.hueAdjustmentBlue);
    out.integer("crs:HueAdjustmentPurple", s.hueAdjustmentPurple);
    out.integer("crs:HueAdjustmentMagenta", s.hueAdjustmentMagenta);
    out.integer("crs:SaturationAdjustmentRed", s.saturationAdjustmentRed);
    out.integer("crs:SaturationAdjustmentOrange", s.saturationAdjustmentOrange);
    out.integer("crs:SaturationAdjustmentYellow", s.saturationAdjustmentYellow);
    out.integer("crs:SaturationAdjustmentGreen", s.saturationAdjustmentGreen);
    out.integer("crs:SaturationAdjustmentAqua", s.saturationAdjustmentAqua);
    out.integer("crs:SaturationAdjustmentBlue", s.saturationAdjustmentBlue);
    out.integer("crs:SaturationAdjustmentPurple", s.saturationAdjustmentPurple);
    out.integer("crs:SaturationAdjustmentMagenta", s.saturationAdjustmentMagenta);
    out.integer("crs:LuminanceAdjustmentRed", s.luminanceAdjustmentRed);
    out.integer("crs:LuminanceAdjustmentOrange", s.luminanceAdjustmentOrange);
    out.integer("crs:LuminanceAdjustmentYellow", s.luminanceAdjustmentYellow);
    out.integer("crs:LuminanceAdjustmentGreen", s.luminanceAdjustmentGreen);
    out.integer("crs:LuminanceAdjustmentAqua", s.luminanceAdjustmentAqua);
    out.integer("crs:LuminanceAdjustmentBlue", s.luminanceAdjustmentBlue);
    out.integer("crs:LuminanceAdjustmentPurple", s.luminanceAdjustmentPurple);
    out.integer("crs:LuminanceAdjustmentMagenta", s.luminanceAdjustmentMagenta);

    out.integer("crs:SplitToningShadowHue", s.splitToningShadowHue);
    out.integer("crs:SplitToningShadowSaturation", s.splitToningShadowSaturation);
    out.integer("crs:SplitToningHighlightHue", s.splitToningHighlightHue);
    out.integer("crs:SplitToningHighlightSaturation", s.splitToningHighlightSaturation);
    out.integer("crs:SplitToningBalance", s.splitToningBalance);

    out.integer("crs:ColorGradeMidtoneHue", s.colorGradeMidtoneHue);
    out.integer("crs:ColorGradeMidtoneSat", s.colorGradeMidtoneSat);
    out.integer("crs:ColorGradeShadowLum", s.colorGradeShadowLum);
    out.integer("crs:ColorGradeHighlightLum", s.colorGradeHighlightLum);
    out.integer("crs:ColorGradeBlending", s.colorGradeBlending);
    out.integer("crs:ColorGradeGlobalHue", s.colorGradeGlobalHue);
    out.integer("crs:ColorGradeGlobalSat", s.colorGradeGlobalSat);
    out.integer("crs:ColorGradeGlobalLum", s.colorGradeGlobalLum);

    out.integer("crs:ShadowTint", s.shadowTint);
    out.integer("crs:RedHue", s.redHue);
    out.integer("crs:RedSaturation", s.redSaturation);
    out.integer("crs:GreenHue", s.greenHue);
    out.integer("crs:GreenSaturation", s.greenSaturation);
    out.integer("crs:BlueHue", s.blueHue);
    out.integer("crs:BlueSaturation", s.blueSaturation);

    out.add("crs:CameraProfile", xmlEscaped(s.cameraProfile.value_or("Embedded")));
    out.text("crs:CameraProfileDigest", s.cameraProfileDigest);
    out.text("crs:LookName", s.lookName);
    out.integer("crs:LookAmount", s.lookAmount);
    out.text("crs:LookUUID", s.lookUUID);
    out.boolean("crs:AutoTone", s.autoTone);
    out.text("crs:AutoToneDigest", s.autoToneDigest);
    out.boolean("crs:AutoBrightness", s.autoBrightness);
    out.boolean("crs:AutoExposure", s.autoExposure);
    out.boolean("crs:AutoShadows", s.autoShadows);
    out.boolean("crs:AutoContrast", s.autoContrast);
    out.add("crs:ConvertToGrayscale", trueFalse(s.convertToGrayscale.value_or(false)));

    out.boolean("crs:MGPreserveHighlights", s.preserveHighlights);
    out.integer("crs:MGDensity", s.density);
    out.integer("crs:MGSaturationSmart", s.saturationSmart);
    out.integer("crs:MGSaturationLab", s.saturationLab);
    out.integer("crs:MGDensitySmart", s.densitySmart);
    out.integer("crs:MGContrast2", s.contrast2);
    out.integer("crs:MGContrast3", s.contrast3);
    out.integer("crs:MGContrast4", s.contrast4);
    out.boolean("crs:MGPreserveColors", s.preserveColors);
    out.boolean("crs:MGPrintSimulation", s.printSimulation);

    // The enabling flags are written only as "False" and only when the thing
    // they switch has content; readers take a missing flag as enabled.
    out.nonEmptyText("crs:MGLUTPath", s.lutPath);
    out.nonEmptyText("crs:MGLUTName", s.lutName);
    if (s.lutDomain && *s.lutDomain != 0) out.integer("crs:MGLUTDomain", s.lutDomain);
    if (s.lutEnabled == false && (notEmpty(s.lutPath) || notEmpty(s.lutName))) {
        out.add("crs:MGLUTEnabled", "False");
    }
    out.nonEmptyText("crs:MGOFXPlugin", s.ofxPlugin);
    out.nonEmptyText("crs:MGOFXParams", s.ofxParams);
    if (s.ofxEnabled == false && notEmpty(s.ofxPlugin)) out.add("crs:MGOFXEnabled", "False");
    out.nonEmptyText("crs:MGCurve", s.mgCurve);
    if (s.mgStraighten && std::fabs(*s.mgStraighten) >= 0.01) {
        out.fixed("crs:MGStraighten", s.mgStraighten, 3);
    }
    out.nonEmptyText("crs:MGColorWheels", s.mgColorWheels);
    out.nonEmptyText("crs:MGHSLCurves", s.mgHSLCurves);
    if (s.wheelsEnabled == false && notEmpty(s.mgColorWheels)) {
        out.add("crs:MGColorWheelsEnabled", "False");
    }
    if (s.hslEnabled == false && notEmpty(s.mgHSLCurves)) out.add("crs:MGHSLEnabled", "False");
    if (s.sectionsBypassed && *s.sectionsBypassed != 0) {
        out.integer("crs:MGSectionsBypassed", s.sectionsBypassed);
    }
    out.boolean("crs:MGCMYKSimulation", s.cmykSimulation);
    out.boolean("crs:MGDenoise", s.denoise);
    out.nonEmptyText("crs:MGLook", s.mgLook);
    out.text("crs:RawFileName", s.rawFileName);
    out.add("crs:HasSettings", "True");
}

}  // namespace

const std::string& packetTemplate() {
    static const std::string text = makeTemplate();
    return text;
}

std::string packet(std::span<const std::string> propertyLines) {
    std::string replacement;
    for (const std::string& line : propertyLines) {
        replacement += lineSeparator;
        replacement += line;
    }
    std::string text = packetTemplate();
    for (std::size_t at = text.find(propertiesPlaceholder); at != std::string::npos;
         at = text.find(propertiesPlaceholder, at + replacement.size())) {
        text.replace(at, propertiesPlaceholder.size(), replacement);
    }
    return text;
}

std::string propertyLine(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size() + 3);
    line.append(name).append("=\"").append(value).append("\"");
    return line;
}

std::string xmlEscaped(std::string_view text) {
    return XMPSidecarMerge::escapeText(text, true);
}

std::optional<std::string> numberText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value == std::trunc(value)) return integerText(value);
    return platform::formatFixed(value, 2);
}

std::optional<std::string> roundedText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return integerText(std::round(value));
}

}  // namespace quillmarsh::XMPPacketBuilder

namespace quillmarsh {

std::string makePacket(const XMPMetadata& metadata) {
    XMPPacketBuilder::Lines out;
    if (metadata.btAssetID) {
        std::string id = platform::Text::trimWhitespace(*metadata.btAssetID);
        if (!id.empty()) {
            out.add("xmlns:bt", XMPNamespace::brambleton);
            out.add("bt:AssetID", XMPPacketBuilder::xmlEscaped(id));
        }
    }
    if (const auto& basic = metadata.basic) {
        if (basic->modifyDate) {
            std::string date = basic->modifyDate->iso8601(true);
            if (!date.empty()) out.add("xmp:ModifyDate", date);
        }
        out.integer("xmp:Rating", basic->rating);
        out.text("xmp:Label", basic->label);
    }
    if (metadata.cameraRawSettings)
        XMPPacketBuilder::addCameraRaw(out, *metadata.cameraRawSettings);
    return XMPPacketBuilder::packet(out.all());
}

}  // namespace quillmarsh
