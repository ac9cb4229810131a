// What the program knows from one image's XMP: develop settings and the
// Photoshop, IPTC, Dublin Core and basic parts, plus where it was read from.
// Plain values: copy to hand on, read on any thread. Ratings are stars.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

// An absent field means the packet did not say; an empty text or list is not
// the same. `format` is never filled by a reader.
struct BasicXMPMetadata {
    std::optional<platform::Date> createDate;    // xmp:CreateDate
    std::optional<platform::Date> modifyDate;    // xmp:ModifyDate
    std::optional<platform::Date> metadataDate;  // xmp:MetadataDate
    std::optional<std::string> creatorTool;      // xmp:CreatorTool
    std::optional<std::string> format;           // media type
    std::optional<std::int64_t> rating;          // xmp:Rating, as read: no range check
    std::optional<std::string> label;            // xmp:Label, a colour label name

    bool operator==(const BasicXMPMetadata&) const = default;
};

// `format` is never filled by a reader.
struct DublinCoreMetadata {
    std::optional<std::string> title;                 // first item of a language alternative
    std::optional<std::string> description;           // first item of a language alternative
    std::optional<std::vector<std::string>> subject;  // keywords, in document order
    std::optional<std::string> creator;               // several creators joined with ", "
    std::optional<std::string> rights;
    std::optional<std::string> format;
};

// Properties of the Iptc4xmpCore namespace; `byline` and `category` are never
// filled by a reader.
struct IPTCMetadata {
    std::optional<std::vector<std::string>> keywords;  // Keywords, in document order
    std::optional<std::string> headline;               // Headline
    std::optional<std::string> caption;                // Caption
    std::optional<std::string> byline;
    std::optional<std::string> copyright;  // CopyrightNotice
    std::optional<std::string> location;   // Location (sub-location)
    std::optional<std::string> city;       // City
    std::optional<std::string> state;      // State (or province)
    std::optional<std::string> country;    // Country
    std::optional<std::string> category;
};

// Properties of the photoshop namespace; `history` and `textLayers` are never
// filled by a reader.
struct PhotoshopMetadata {
    std::optional<std::string> colorMode;           // ColorMode, as recorded
    std::optional<std::string> iccProfile;          // ICCProfile: embedded profile's name
    std::optional<std::string> documentID;          // DocumentID
    std::optional<std::string> originalDocumentID;  // OriginalDocumentID
    std::optional<std::vector<std::string>> history;
    std::optional<std::vector<std::string>> textLayers;
    std::optional<std::string> credit;  // Credit
    std::optional<std::string> source;  // Source
};

enum class XMPSource {
    none,        // not read from a file, or the caller did not say
    embedded,    // the packet embedded in the image file
    sidecar,     // a ".xmp" sidecar (also combined with embedded XMP)
    acrSidecar,  // a ".acr" sidecar
};

// A part is absent when the packet held nothing of its namespace. A parsed
// record with any property has `cameraRawSettings` present (at least the
// defaults); whether the packet said it carries develop settings is
// `cameraRawSettings->hasSettings`.
struct XMPMetadata {
    std::optional<CameraRawSettings> cameraRawSettings;
    std::optional<PhotoshopMetadata> photoshop;
    std::optional<IPTCMetadata> iptc;
    std::optional<DublinCoreMetadata> dublinCore;
    std::optional<BasicXMPMetadata> basic;
    XMPSource source = XMPSource::none;
    std::optional<std::string> rawXML;           // the whole packet text it was parsed from
    std::optional<platform::Date> metadataDate;  // xmp:MetadataDate, also in `basic`
    std::optional<std::string> btAssetID;        // bt:AssetID, trimmed, never empty
    std::optional<int> tiffOrientation;          // tiff:Orientation, EXIF 1...8
};

}  // namespace quillmarsh
