// The XMP namespace URIs with the prefixes the program reads and writes them
// under, the local names of the camera-raw, TIFF and own ("bt") properties, and
// qualified-name helpers. Compile-time constants and pure functions; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quillmarsh {

namespace XMPNamespace {
inline constexpr std::string_view cameraRaw = "http://ns.adobe.com/camera-raw-settings/1.0/";
inline constexpr std::string_view photoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view tiff = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view exif = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view exifAux = "http://ns.adobe.com/exif/1.0/aux/";
inline constexpr std::string_view xmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view dublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view xmpRights = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr std::string_view iptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr std::string_view pdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view xmpMM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view xmpTPg = "http://ns.adobe.com/xap/1.0/t/pg/";
inline constexpr std::string_view xmpDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
inline constexpr std::string_view mwgRegions =
    "http://www.metadataworkinggroup.com/schemas/regions/";
inline constexpr std::string_view stArea = "http://ns.adobe.com/xmp/sType/Area#";
inline constexpr std::string_view stDimensions = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
inline constexpr std::string_view microsoftPhoto = "http://ns.microsoft.com/photo/1.2/";
inline constexpr std::string_view microsoftRegionInfo =
    "http://ns.microsoft.com/photo/1.2/t/RegionInfo#";
inline constexpr std::string_view microsoftRegion = "http://ns.microsoft.com/photo/1.2/t/Region#";
inline constexpr std::string_view lightroom = "http://ns.adobe.com/lightroom/1.0/";
// The program's own namespace. Its host is a deployment setting; the path
// "/bt/1.0/" is fixed. Everything that writes or compares it reads this one.
inline constexpr std::string_view brambleton = "http://ns.mossgardener.com/bt/1.0/";
static_assert(brambleton.ends_with("/bt/1.0/"));
}  // namespace XMPNamespace

struct XMPNamespaceEntry {
    std::string_view member;  // the constant's name in XMPNamespace
    std::string_view uri;
    std::string_view prefix;  // empty: defined, but neither read nor written
};

// Every namespace the program knows, with the prefix it uses for it.
inline constexpr std::array<XMPNamespaceEntry, 21> xmpNamespaceTable{{
    {"cameraRaw", XMPNamespace::cameraRaw, "crs"},
    {"photoshop", XMPNamespace::photoshop, "photoshop"},
    {"tiff", XMPNamespace::tiff, "tiff"},
    {"exif", XMPNamespace::exif, "exif"},
    {"exifAux", XMPNamespace::exifAux, "aux"},
    {"xmp", XMPNamespace::xmp, "xmp"},
    {"dublinCore", XMPNamespace::dublinCore, "dc"},
    {"xmpRights", XMPNamespace::xmpRights, ""},
    {"iptcCore", XMPNamespace::iptcCore, "Iptc4xmpCore"},
    {"pdf", XMPNamespace::pdf, ""},
    {"xmpMM", XMPNamespace::xmpMM, "xmpMM"},
    {"xmpTPg", XMPNamespace::xmpTPg, ""},
    {"xmpDM", XMPNamespace::xmpDM, ""},
    {"mwgRegions", XMPNamespace::mwgRegions, "mwg-rs"},
    {"stArea", XMPNamespace::stArea, "stArea"},
    {"stDimensions", XMPNamespace::stDimensions, "stDim"},
    {"microsoftPhoto", XMPNamespace::microsoftPhoto, "MP"},
    {"microsoftRegionInfo", XMPNamespace::microsoftRegionInfo, "MPRI"},
    {"microsoftRegion", XMPNamespace::microsoftRegion, "MPReg"},
    {"lightroom", XMPNamespace::lightroom, "lr"},
    {"brambleton", XMPNamespace::brambleton, "bt"},
}};

// The prefix of a namespace of the table; empty for other URIs.
constexpr std::string_view xmpNamespacePrefix(std::string_view uri) {
    auto it = std::ranges::find(xmpNamespaceTable, uri, &XMPNamespaceEntry::uri);
    return it == xmpNamespaceTable.end() ? std::string_view{} : it->prefix;
}

namespace BrambletonProperty {
inline constexpr std::string_view prefix = "bt";
inline constexpr std::string_view assetID = "AssetID";
inline constexpr std::string_view qualifiedAssetID = "bt:AssetID";
}  // namespace BrambletonProperty

namespace TIFFProperty {
inline constexpr std::string_view orientation = "Orientation";
inline constexpr std::string_view qualifiedOrientation = "tiff:Orientation";
}  // namespace TIFFProperty

// Local names of the camera-raw properties, named like their CameraRawSettings
// fields. The program's own "MG" keys (but MGPreserveHighlights) and the three
// lens-profile scales have no constant here; their users spell them out.
namespace CameraRawProperty {
inline constexpr std::string_view version = "Version";
inline constexpr std::string_view processVersion = "ProcessVersion";
inline constexpr std::string_view hasSettings = "HasSettings";
inline constexpr std::string_view hasCrop = "HasCrop";
inline constexpr std::string_view exposure = "Exposure";
inline constexpr std::string_view exposure2012 = "Exposure2012";
inline constexpr std::string_view contrast = "Contrast";
inline constexpr std::string_view contrast2012 = "Contrast2012";
inline constexpr std::string_view highlights = "Highlights";
inline constexpr std::string_view highlights2012 = "Highlights2012";
inline constexpr std::string_view shadows = "Shadows";
inline constexpr std::string_view shadows2012 = "Shadows2012";
inline constexpr std::string_view whites = "Whites";
inline constexpr std::string_view whites2012 = "Whites2012";
inline constexpr std::string_view blacks = "Blacks";
inline constexpr std::string_view blacks2012 = "Blacks2012";
inline constexpr std::string_view brightness = "Brightness";
inline constexpr std::string_view clarity = "Clarity";
inline constexpr std::string_view clarity2012 = "Clarity2012";
inline constexpr std::string_view dehaze = "Dehaze";
inline constexpr std::string_view texture = "Texture";
inline constexpr std::string_view temperature = "Temperature";
inline constexpr std::string_view tint = "Tint";
inline constexpr std::string_view saturation = "Saturation";
inline constexpr std::string_view vibrance = "Vibrance";
inline constexpr std::string_view whiteBalance = "WhiteBalance";
inline constexpr std::string_view cropTop = "CropTop";
inline constexpr std::string_view cropLeft = "CropLeft";
inline constexpr std::string_view cropBottom = "CropBottom";
inline constexpr std::string_view cropRight = "CropRight";
inline constexpr std::string_view cropAngle = "CropAngle";
inline constexpr std::string_view cropWidth = "CropWidth";
inline constexpr std::string_view cropHeight = "CropHeight";
inline constexpr std::string_view cropUnits = "CropUnits";
inline constexpr std::string_view cropConstrainToWarp = "CropConstrainToWarp";
inline constexpr std::string_view toneCurveName = "ToneCurveName";
inline constexpr std::string_view toneCurve = "ToneCurve";
inline constexpr std::string_view toneCurveRed = "ToneCurveRed";
inline constexpr std::string_view toneCurveGreen = "ToneCurveGreen";
inline constexpr std::string_view toneCurveBlue = "ToneCurveBlue";
inline constexpr std::string_view toneCurvePV2012 = "ToneCurvePV2012";
inline constexpr std::string_view toneCurvePV2012Red = "ToneCurvePV2012Red";
inline constexpr std::string_view toneCurvePV2012Green = "ToneCurvePV2012Green";
inline constexpr std::string_view toneCurvePV2012Blue = "ToneCurvePV2012Blue";
inline constexpr std::string_view hueAdjustmentRed = "HueAdjustmentRed";
inline constexpr std::string_view hueAdjustmentOrange = "HueAdjustmentOrange";
inline constexpr std::string_view hueAdjustmentYellow = "HueAdjustmentYellow";
inline constexpr std::string_view hueAdjustmentGreen = "HueAdjustmentGreen";
inline constexpr std::string_view hueAdjustmentAqua = "HueAdjustmentAqua";
inline constexpr std::string_view hueAdjustmentBlue = "HueAdjustmentBlue";
inline constexpr std::string_view hueAdjustmentPurple = "HueAdjustmentPurple";
inline constexpr std::string_view hueAdjustmentMagenta = "HueAdjustmentMagenta";
inline constexpr std::string_view saturationAdjustmentRed = "SaturationAdjustmentRed";
inline constexpr std::string_view saturationAdjustmentOrange = "SaturationAdjustmentOrange";
inline constexpr std::string_view saturationAdjustmentYellow = "SaturationAdjustmentYellow";
inline constexpr std::string_view saturationAdjustmentGreen = "SaturationAdjustmentGreen";
inline constexpr std::string_view saturationAdjustmentAqua = "SaturationAdjustmentAqua";
inline constexpr std::string_view saturationAdjustmentBlue = "SaturationAdjustmentBlue";
inline constexpr std::string_view saturationAdjustmentPurple = "SaturationAdjustmentPurple";
inline constexpr std::string_view saturationAdjustmentMagenta = "SaturationAdjustmentMagenta";
inline constexpr std::string_view luminanceAdjustmentRed = "LuminanceAdjustmentRed";
inline constexpr std::string_view luminanceAdjustmentOrange = "LuminanceAdjustmentOrange";
inline constexpr std::string_view luminanceAdjustmentYellow = "LuminanceAdjustmentYellow";
inline constexpr std::string_view luminanceAdjustmentGreen = "LuminanceAdjustmentGreen";
inline constexpr std::string_view luminanceAdjustmentAqua = "LuminanceAdjustmentAqua";
inline constexpr std::string_view luminanceAdjustmentBlue = "LuminanceAdjustmentBlue";
inline constexpr std::string_view luminanceAdjustmentPurple = "LuminanceAdjustmentPurple";
inline constexpr std::string_view luminanceAdjustmentMagenta = "LuminanceAdjustmentMagenta";
inline constexpr std::string_view splitToningShadowHue = "SplitToningShadowHue";
inline constexpr std::string_view splitToningShadowSaturation = "SplitToningShadowSaturation";
inline constexpr std::string_view splitToningHighlightHue = "SplitToningHighlightHue";
inline constexpr std::string_view splitToningHighlightSaturation = "SplitToningHighlightSaturation";
inline constexpr std::string_view splitToningBalance = "SplitToningBalance";
inline constexpr std::string_view colorGradeMidtoneHue = "ColorGradeMidtoneHue";
inline constexpr std::string_view colorGradeMidtoneSat = "ColorGradeMidtoneSat";
inline constexpr std::string_view colorGradeShadowLum = "ColorGradeShadowLum";
inline constexpr std::string_view colorGradeHighlightLum = "ColorGradeHighlightLum";
inline constexpr std::string_view colorGradeBlending = "ColorGradeBlending";
inline constexpr std::string_view colorGradeGlobalHue = "ColorGradeGlobalHue";
inline constexpr std::string_view colorGradeGlobalSat = "ColorGradeGlobalSat";
inline constexpr std::string_view colorGradeGlobalLum = "ColorGradeGlobalLum";
inline constexpr std::string_view sharpness = "Sharpness";
inline constexpr std::string_view sharpenRadius = "SharpenRadius";
inline constexpr std::string_view sharpenDetail = "SharpenDetail";
inline constexpr std::string_view sharpenEdgeMasking = "SharpenEdgeMasking";
inline constexpr std::string_view luminanceSmoothing = "LuminanceSmoothing";
inline constexpr std::string_view luminanceNoiseReductionDetail = "LuminanceNoiseReductionDetail";
inline constexpr std::string_view luminanceNoiseReductionContrast =
    "LuminanceNoiseReductionContrast";
inline constexpr std::string_view colorNoiseReduction = "ColorNoiseReduction";
inline constexpr std::string_view colorNoiseReductionDetail = "ColorNoiseReductionDetail";
inline constexpr std::string_view colorNoiseReductionSmoothness = "ColorNoiseReductionSmoothness";
inline constexpr std::string_view lensProfileEnable = "LensProfileEnable";
inline constexpr std::string_view lensProfileFilename = "LensProfileFilename";
inline constexpr std::string_view lensProfileName = "LensProfileName";
inline constexpr std::string_view lensProfileSetup = "LensProfileSetup";
inline constexpr std::string_view lensManualDistortionAmount = "LensManualDistortionAmount";
inline constexpr std::string_view vignetteAmount = "VignetteAmount";
inline constexpr std::string_view vignetteMidpoint = "VignetteMidpoint";
inline constexpr std::string_view chromaticAberrationR = "ChromaticAberrationR";
inline constexpr std::string_view chromaticAberrationB = "ChromaticAberrationB";
inline constexpr std::string_view defringePurpleAmount = "DefringePurpleAmount";
inline constexpr std::string_view defringeGreenAmount = "DefringeGreenAmount";
inline constexpr std::string_view perspectiveVertical = "PerspectiveVertical";
inline constexpr std::string_view perspectiveHorizontal = "PerspectiveHorizontal";
inline constexpr std::string_view perspectiveRotate = "PerspectiveRotate";
inline constexpr std::string_view perspectiveScale = "PerspectiveScale";
inline constexpr std::string_view perspectiveAspect = "PerspectiveAspect";
inline constexpr std::string_view perspectiveX = "PerspectiveX";
inline constexpr std::string_view perspectiveY = "PerspectiveY";
inline constexpr std::string_view perspectiveUpright = "PerspectiveUpright";
inline constexpr std::string_view orientation = "Orientation";
inline constexpr std::string_view grainAmount = "GrainAmount";
inline constexpr std::string_view grainSize = "GrainSize";
inline constexpr std::string_view grainFrequency = "GrainFrequency";
inline constexpr std::string_view postCropVignetteAmount = "PostCropVignetteAmount";
inline constexpr std::string_view postCropVignetteMidpoint = "PostCropVignetteMidpoint";
inline constexpr std::string_view postCropVignetteFeather = "PostCropVignetteFeather";
inline constexpr std::string_view postCropVignetteRoundness = "PostCropVignetteRoundness";
inline constexpr std::string_view postCropVignetteStyle = "PostCropVignetteStyle";
inline constexpr std::string_view postCropVignetteHighlightContrast =
    "PostCropVignetteHighlightContrast";
inline constexpr std::string_view shadowTint = "ShadowTint";
inline constexpr std::string_view redHue = "RedHue";
inline constexpr std::string_view redSaturation = "RedSaturation";
inline constexpr std::string_view greenHue = "GreenHue";
inline constexpr std::string_view greenSaturation = "GreenSaturation";
inline constexpr std::string_view blueHue = "BlueHue";
inline constexpr std::string_view blueSaturation = "BlueSaturation";
inline constexpr std::string_view cameraProfile = "CameraProfile";
inline constexpr std::string_view cameraProfileDigest = "CameraProfileDigest";
inline constexpr std::string_view lookName = "LookName";
inline constexpr std::string_view lookAmount = "LookAmount";
inline constexpr std::string_view lookUUID = "LookUUID";
inline constexpr std::string_view convertToGrayscale = "ConvertToGrayscale";
inline constexpr std::string_view autoBrightness = "AutoBrightness";
inline constexpr std::string_view autoExposure = "AutoExposure";
inline constexpr std::string_view autoShadows = "AutoShadows";
inline constexpr std::string_view autoContrast = "AutoContrast";
inline constexpr std::string_view autoTone = "AutoTone";
inline constexpr std::string_view autoToneDigest = "AutoToneDigest";
inline constexpr std::string_view rawFileName = "RawFileName";
inline constexpr std::string_view preserveHighlights = "MGPreserveHighlights";
}  // namespace CameraRawProperty

namespace detail {
inline std::string qualified(std::string_view prefix, std::string_view localName) {
    std::string name;
    name.reserve(prefix.size() + 1 + localName.size());
    name.append(prefix).append(":").append(localName);
    return name;
}
}  // namespace detail

// "Exposure2012" -> "crs:Exposure2012", and so on for each prefix.
inline std::string crsName(std::string_view localName) {
    return detail::qualified(xmpNamespacePrefix(XMPNamespace::cameraRaw), localName);
}
inline std::string photoshopName(std::string_view localName) {
    return detail::qualified(xmpNamespacePrefix(XMPNamespace::photoshop), localName);
}
inline std::string dcName(std::string_view localName) {
    return detail::qualified(xmpNamespacePrefix(XMPNamespace::dublinCore), localName);
}
inline std::string xmpName(std::string_view localName) {
    return detail::qualified(xmpNamespacePrefix(XMPNamespace::xmp), localName);
}
inline std::string iptcName(std::string_view localName) {
    return detail::qualified(xmpNamespacePrefix(XMPNamespace::iptcCore), localName);
}

}  // namespace quillmarsh
