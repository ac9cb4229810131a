// The values the browser passes around for a folder's contents: BrowserItem (a
// folder or an image file), ImageFile (what is known of one image without
// decoding it) and XMPMetadataBox (its parsed XMP, shared between copies), plus
// the rule of which files are browsable and the display names of file types.
// Plain values, copied freely between threads; every function here may be
// called from any thread. Sizes are bytes; pixel sizes are pixels as doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/xmp/XMPMetadata.hpp"
#include "platform/Date.hpp"
#include "platform/FileTypes.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

// An image's parsed XMP, created filled and never written afterwards, so it
// may be shared between threads without a lock. The record itself may be
// shared too (the sidecar reader's memo hands out its own).
struct XMPMetadataBox {
    explicit XMPMetadataBox(std::shared_ptr<const XMPMetadata> shared)
        : record(std::move(shared)), value(*record) {}

    const std::shared_ptr<const XMPMetadata> record;  // never null
    const XMPMetadata& value;

    static std::shared_ptr<const XMPMetadataBox> make(XMPMetadata metadata) {
        return share(std::make_shared<const XMPMetadata>(std::move(metadata)));
    }
    // A box over `shared` without a copy; none when it is null.
    static std::shared_ptr<const XMPMetadataBox> share(std::shared_ptr<const XMPMetadata> shared) {
        if (!shared) return nullptr;
        return std::make_shared<const XMPMetadataBox>(std::move(shared));
    }
};

struct PixelSize {
    double width = 0;
    double height = 0;

    bool operator==(const PixelSize&) const = default;
};

// Identified by `id`; no equality of its own. Copies share one box.
// Listings above this many items are shown without per-item file-system work.
inline constexpr std::size_t detailedListingLimit = 5000;

struct ImageFile {
    std::string id;  // the plain file-system path of `url`
    platform::URL url;
    platform::UUID folderID;  // the favourite folder listed under, else a random one
    platform::Date modificationDate;
    std::optional<std::int64_t> byteSize;  // absent when the file system gave no size
    bool hasXMPSidecar = false;
    bool hasMask = false;
    bool isRemotePlaceholder = false;
    std::shared_ptr<const XMPMetadataBox> xmpBox;
    std::optional<PixelSize> cachedSize;

    // `cachedSize` when known; otherwise the width and height in the file's
    // header (nothing is decoded or stored back); none when the file cannot
    // be read or its header gives no pixel size.
    std::optional<PixelSize> pixelSize() const;
};

// One entry of the grid; identified by id(), no equality of its own.
struct BrowserItem {
    struct Folder {
        platform::URL url;
    };

    std::variant<Folder, ImageFile> value;

    static BrowserItem folder(platform::URL url) { return BrowserItem{Folder{std::move(url)}}; }
    static BrowserItem image(ImageFile file) { return BrowserItem{std::move(file)}; }

    bool isFolder() const { return std::holds_alternative<Folder>(value); }
    const Folder* asFolder() const { return std::get_if<Folder>(&value); }
    const ImageFile* asImage() const { return std::get_if<ImageFile>(&value); }

    // "folder-" + the folder's path, or "image-" + ImageFile::id.
    std::string id() const;
};

// Whether the browser shows the file: never a mask companion ("….mask.png");
// camera RAW, x3f and vector-document extensions always; otherwise when the
// extension's type conforms to one of `allowedTypes`. Memoised per distinct
// set of allowed types and extension.
bool isBrowsableImageFile(const platform::URL& url, std::span<const std::string_view> allowedTypes);
// The same test against FileTypes::imageTypeIdentifiers, memoised by extension.
bool isBrowsableImageFile(const platform::URL& url);
// The same for a file's name (its last path component).
bool isBrowsableImageFileName(std::string_view fileName);

// The file-type name the facets, filters, sort keys and catalogue counts group
// by ("JPEG image" for jpg, jpeg and jpe; "Other" for an empty extension).
std::string fileTypeDisplayName(std::string_view extension);

// The name of a mask companion's file for an image: its name without the
// last extension plus ".mask.png" (IMG_0001.CR3 -> IMG_0001.mask.png).
std::string maskCompanionName(std::string_view imageFileName);

}  // namespace quillmarsh
