// Builds the complete text of a fresh XMP sidecar from an XMPMetadata: one
// rdf:Description whose properties are attribute lines in a fixed order with
// fixed number forms. Pure functions of their arguments, any thread; no output
// depends on the process locale.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/xmp/XMPMetadata.hpp"

namespace quillmarsh {

namespace XMPPacketBuilder {

inline constexpr std::string_view rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view propertiesPlaceholder = "%PROPERTIES%";

// The eleven template lines joined by line feeds, no line feed at the end; the
// property lines replace the placeholder that ends the description's line 8.
const std::string& packetTemplate();

// The template with the placeholder replaced: empty for no lines, otherwise
// each line on its own line indented by 16 spaces.
std::string packet(std::span<const std::string> propertyLines);

// name="value", the value as given (escape it first).
std::string propertyLine(std::string_view name, std::string_view value);

// "&", "<", ">" and the double quote as entities, in that order; apostrophes stay.
std::string xmlEscaped(std::string_view text);

// An integral value as an integer ("1", "0" for -0.0), else two decimals
// ("0.50"). None for values that are not finite or outside the int64 range.
std::optional<std::string> numberText(double value);

// Rounded to the nearest integer, halves away from zero ("13" for 12.5). None
// for values that are not finite or outside the int64 range.
std::optional<std::string> roundedText(double value);

// Every camera-raw property the builder can write, in packet order. Of each
// legacy/2012 pair one is written at a time.
// clang-format off
inline constexpr std::array<std::string_view, 157> cameraRawProperties{{
    "crs:Version", "crs:ProcessVersion",
    "crs:Exposure2012", "crs:Exposure", "crs:Contrast2012", "crs:Contrast",
    "crs:Highlights2012", "crs:Highlights", "crs:Shadows2012", "crs:Shadows",
    "crs:Whites2012", "crs:Whites", "crs:Blacks2012", "crs:Blacks",
    "crs:Brightness", "crs:Texture",
    "crs:Temperature", "crs:Tint", "crs:Saturation", "crs:Vibrance",
    "crs:WhiteBalance", "crs:Clarity2012", "crs:Clarity", "crs:Dehaze",
    "crs:Sharpness", "crs:SharpenRadius",
    "crs:SharpenDetail", "crs:SharpenEdgeMasking", "crs:LuminanceSmoothing",
    "crs:LuminanceNoiseReductionDetail", "crs:LuminanceNoiseReductionContrast",
    "crs:ColorNoiseReduction", "crs:ColorNoiseReductionDetail",
    "crs:ColorNoiseReductionSmoothness", "crs:VignetteAmount", "crs:VignetteMidpoint",
    "crs:ChromaticAberrationR", "crs:ChromaticAberrationB",
    "crs:LensProfileEnable",
    "crs:LensProfileFilename", "crs:LensProfileName", "crs:LensProfileSetup",
    "crs:LensProfileDistortionScale", "crs:LensProfileVignettingScale",
    "crs:LensProfileChromaticAberrationScale", "crs:LensManualDistortionAmount",
    "crs:DefringePurpleAmount", "crs:DefringeGreenAmount", "crs:PerspectiveVertical",
    "crs:PerspectiveHorizontal",
    "crs:PerspectiveRotate",
    "crs:PerspectiveScale", "crs:PerspectiveAspect", "crs:PerspectiveX", "crs:PerspectiveY",
    "crs:PerspectiveUpright",
    "crs:HasCrop", "crs:CropTop", "crs:CropLeft", "crs:CropBottom", "crs:CropRight",
    "crs:CropAngle", "crs:CropConstrainToWarp",
    "crs:GrainAmount", "crs:GrainSize", "crs:GrainFrequency", "crs:PostCropVignetteAmount",
    "crs:PostCropVignetteMidpoint", "crs:PostCropVignetteFeather",
    "crs:PostCropVignetteRoundness", "crs:PostCropVignetteHighlightContrast",
    "crs:PostCropVignetteStyle",
    "crs:HueAdjustmentRed", "crs:HueAdjustmentOrange", "crs:HueAdjustmentYellow",
    "crs:HueAdjustmentGreen", "crs:HueAdjustmentAqua", "crs:HueAdjustmentBlue",
    "crs:HueAdjustmentPurple", "crs:HueAdjustmentMagenta",
    "crs:SaturationAdjustmentRed", "crs:SaturationAdjustmentOrange",
    "crs:SaturationAdjustmentYellow", "crs:SaturationAdjustmentGreen",
    "crs:SaturationAdjustmentAqua", "crs:SaturationAdjustmentBlue",
    "crs:SaturationAdjustmentPurple", "crs:SaturationAdjustmentMagenta",
    "crs:LuminanceAdjustmentRed", "crs:LuminanceAdjustmentOrange",
    "crs:LuminanceAdjustmentYellow", "crs:LuminanceAdjustmentGreen",
    "crs:LuminanceAdjustmentAqua", "crs:LuminanceAdjustmentBlue",
    "crs:LuminanceAdjustmentPurple", "crs:LuminanceAdjustmentMagenta",
    "crs:SplitToningShadowHue", "crs:SplitToningShadowSaturation",
    "crs:SplitToningHighlightHue", "crs:SplitToningHighlightSaturation",
    "crs:SplitToningBalance",
    "crs:ColorGradeMidtoneHue", "crs:ColorGradeMidtoneSat", "crs:ColorGradeShadowLum",
    "crs:ColorGradeHighlightLum", "crs:ColorGradeBlending", "crs:ColorGradeGlobalHue",
    "crs:ColorGradeGlobalSat", "crs:ColorGradeGlobalLum",
    "crs:ShadowTint", "crs:RedHue", "crs:RedSaturation", "crs:GreenHue",
    "crs:GreenSaturation", "crs:BlueHue", "crs:BlueSaturation",
    "crs:CameraProfile", "crs:CameraProfileDigest", "crs:LookName", "crs:LookAmount",
    "crs:LookUUID", "crs:AutoTone", "crs:AutoToneDigest",
    "crs:AutoBrightness", "crs:AutoExposure", "crs:AutoShadows", "crs:AutoContrast",
    "crs:ConvertToGrayscale", "crs:MGPreserveHighlights",
    "crs:MGDensity", "crs:MGSaturationSmart", "crs:MGSaturationLab", "crs:MGDensitySmart",
    "crs:MGContrast2", "crs:MGContrast3", "crs:MGContrast4",
    "crs:MGPreserveColors", "crs:MGPrintSimulation",
    "crs:MGLUTPath", "crs:MGLUTName", "crs:MGLUTDomain", "crs:MGLUTEnabled",
    "crs:MGOFXPlugin", "crs:MGOFXParams", "crs:MGOFXEnabled",
    "crs:MGCurve", "crs:MGStraighten", "crs:MGColorWheels", "crs:MGHSLCurves",
    "crs:MGColorWheelsEnabled", "crs:MGHSLEnabled", "crs:MGSectionsBypassed",
    "crs:MGCMYKSimulation", "crs:MGDenoise", "crs:MGLook",
    "crs:RawFileName", "crs:HasSettings",
}};
// clang-format on

}  // namespace XMPPacketBuilder

// The whole text of a fresh sidecar: the asset identifier, xmp:ModifyDate,
// xmp:Rating and xmp:Label of the basic part, and the develop settings. Never
// fails; values are written as they are, without clamping. A non-finite value
// (or one beyond int64 in the integer forms) leaves its property out.
std::string makePacket(const XMPMetadata& metadata);

}  // namespace quillmarsh
