// Names and limits of the synced library's record model: the schema version,
// record types, the field keys of each type, zone names and the rules that tell
// one kind of zone from another, the writers' size limits and the program's XMP
// namespace. Constants and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UUID.hpp"

namespace librarykit {

struct BTSchema {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maxHistoryVersions = 20;
    static constexpr std::size_t maxHistoryJSONBytes = 409'600;
    static constexpr std::size_t maxInlineXMPBytes = 512'000;
    static constexpr std::size_t maxOCRTextBytes = 4096;
    static constexpr std::string_view pathSeparator = "/";
    static constexpr double originalPayloadLifetime = 604'800.0;  // seconds

    struct RecordType {
        static constexpr std::string_view folder = "BTFolder";
        static constexpr std::string_view asset = "BTAsset";
        static constexpr std::string_view assetProxy = "BTAssetProxy";
        static constexpr std::string_view assetHistory = "BTAssetHistory";
        static constexpr std::string_view publishedGallery = "BTPublishedGallery";
        static constexpr std::string_view originalRequest = "BTOriginalRequest";
        static constexpr std::string_view originalPayload = "BTOriginalPayload";
        static constexpr std::string_view collection = "BTCollection";
        // A published gallery and its photos.
        static constexpr std::string_view gallery = "Gallery";
        static constexpr std::string_view galleryPhoto = "Photo";
    };

    // clang-format off
#define QM_KEY(name) static constexpr std::string_view name = #name
    struct FolderField {
        QM_KEY(displayName); QM_KEY(displayPath); QM_KEY(macPath); QM_KEY(rootName);
        QM_KEY(deviceID); QM_KEY(deviceName); QM_KEY(thumbnail); QM_KEY(photoCount);
        QM_KEY(totalBytes); QM_KEY(libraryID); QM_KEY(libraryName); QM_KEY(isFavorite);
        QM_KEY(schemaVersion);
    };
    struct AssetField {
        QM_KEY(folderRef); QM_KEY(fileName); QM_KEY(relativePath); QM_KEY(macRootPath);
        QM_KEY(deviceID); QM_KEY(byteSize); QM_KEY(fileModifiedAt); QM_KEY(contentFingerprint);
        QM_KEY(pixelWidth); QM_KEY(pixelHeight); QM_KEY(captureDate); QM_KEY(rating);
        QM_KEY(label); QM_KEY(thumb); QM_KEY(thumb256); QM_KEY(thumb1024); QM_KEY(thumb2048);
        QM_KEY(hasProxy); QM_KEY(xmpContent); QM_KEY(xmpAsset); QM_KEY(xmpModifiedAt);
        QM_KEY(xmpWriterDevice); QM_KEY(maskAsset); QM_KEY(maskModifiedAt);
        // The photo's search fields.
        QM_KEY(searchTags); QM_KEY(searchTagScores); QM_KEY(ocrText); QM_KEY(faceCount);
        QM_KEY(visionVersion); QM_KEY(visionDevice); QM_KEY(peopleNames);
        QM_KEY(schemaVersion);
    };
    struct AssetProxyField {
        QM_KEY(assetID); QM_KEY(proxy); QM_KEY(proxyLongEdge); QM_KEY(proxyIsHDR);
        QM_KEY(schemaVersion);
    };
    struct AssetHistoryField {
        QM_KEY(assetID); QM_KEY(versions); QM_KEY(versionCount); QM_KEY(latestVersionAt);
        QM_KEY(schemaVersion);
    };
    struct PublishedGalleryField {
        QM_KEY(galleryID); QM_KEY(title); QM_KEY(link); QM_KEY(photoCount);
        QM_KEY(photoRecordNames); QM_KEY(createdAt); QM_KEY(kind); QM_KEY(sizeOption);
        QM_KEY(zoneName); QM_KEY(linkAccess); QM_KEY(sourcePaths); QM_KEY(sourceAssetIDs);
        QM_KEY(sourceNames); QM_KEY(publisherDeviceID); QM_KEY(schemaVersion);
    };
    struct OriginalRequestField {
        QM_KEY(assetID); QM_KEY(requesterDeviceID); QM_KEY(requesterName); QM_KEY(fileName);
        QM_KEY(requestedAt); QM_KEY(state); QM_KEY(decidedAt); QM_KEY(schemaVersion);
    };
    struct OriginalPayloadField {
        QM_KEY(assetID); QM_KEY(original); QM_KEY(fileName); QM_KEY(byteSize);
        QM_KEY(uploaderDeviceID); QM_KEY(uploadedAt); QM_KEY(schemaVersion);
    };
    struct CollectionField {
        QM_KEY(collectionID); QM_KEY(name); QM_KEY(libraryID); QM_KEY(libraryName);
        QM_KEY(deviceID); QM_KEY(deviceName); QM_KEY(parentSetPath); QM_KEY(kind);
        QM_KEY(memberAssetIDs); QM_KEY(memberCount); QM_KEY(chunkIndex); QM_KEY(chunkCount);
        QM_KEY(revision); QM_KEY(modifiedAt); QM_KEY(schemaVersion);
    };
    struct GalleryField {
        QM_KEY(title); QM_KEY(photoCount); QM_KEY(publishedAt); QM_KEY(coverThumb);
        QM_KEY(schemaVersion);
    };
    struct GalleryPhotoField {
        QM_KEY(gallery); QM_KEY(image); QM_KEY(thumb); QM_KEY(thumb256); QM_KEY(image1024);
        QM_KEY(image2048); QM_KEY(filename); QM_KEY(sortOrder); QM_KEY(width); QM_KEY(height);
        QM_KEY(byteSize); QM_KEY(schemaVersion); QM_KEY(captureDate);
    };
#undef QM_KEY
    // clang-format on

    static constexpr std::string_view libraryZoneName = "BrambletonLibrary";
    static constexpr std::string_view libraryProxiesZoneName = "BrambletonLibrary-proxies";
    static constexpr std::string_view sharedZonePrefix = "shared-";
    static constexpr std::string_view proxiesZoneSuffix = "-proxies";
    static constexpr std::string_view zelkoLibraryZonePrefix = "zelkolib-";
    // The private zone of a gallery shared by link: the prefix and the gallery's identifier.
    static constexpr std::string_view galleryZonePrefix = "BTGallery-";

    static constexpr std::string_view xmpNamespaceURI = "http://ns.mossgardener.com/bt/1.0/";
    static constexpr std::string_view xmpNamespacePrefix = "bt";
    static constexpr std::string_view xmpAssetIDProperty = "bt:AssetID";

    // The zone holding the large previews of a zone's photos: shared-folder
    // and Zelko library zones keep them beside the photos, so does a name
    // already ending "-proxies"; any other zone has a companion zone.
    static std::string proxiesZoneName(std::string_view zoneName);
    static bool isProxiesZoneName(std::string_view zoneName);
    // "shared-" and the folder's UUID in upper case.
    static std::string sharedFolderZoneName(const platform::UUID& folderID);
    // The folder of a "shared-" + UUID (either case) zone name.
    static std::optional<platform::UUID> sharedFolderID(std::string_view zoneName);
    static bool isSharedFolderZoneName(std::string_view zoneName);
    static bool isZelkoLibraryZoneName(std::string_view zoneName);

    // The non-empty pieces of a "/"-separated path, in order.
    static std::vector<std::string> pathComponents(std::string_view path);
    // The same pieces as views into `path`, put into `pieces`.
    static void pathComponentViews(std::string_view path, std::vector<std::string_view>& pieces);
};

static_assert(BTSchema::xmpNamespaceURI.ends_with("/bt/1.0/"));
static_assert(BTSchema::libraryProxiesZoneName.ends_with(BTSchema::proxiesZoneSuffix));

}  // namespace librarykit
