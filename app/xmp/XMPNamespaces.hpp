// The XMP namespace URIs with the prefixes the program reads and writes them
// under, the local names of the TIFF and own ("bt") properties, and qualified-
// name helpers. Compile-time constants and pure functions; any thread. The
// camera-raw names are those of `cameraRawTable` (CameraRawSettings.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "library-kit/BTSchema.hpp"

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
inline constexpr std::string_view brambleton = librarykit::BTSchema::xmpNamespaceURI;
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
