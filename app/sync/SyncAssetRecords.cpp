/*
 * Turns one store row into the record that goes up. make() first decides whether the photo still
 * counts as present, then adds header facts, XMP, mask, previews and search fields in turn. Disk
 * access that callers may want to replace comes in through ports_; readImageFacts and
 * indexedSearchFields have the signatures two of those ports ask for. An unreadable header or
 * sidecar leaves its fields at their defaults instead of failing the record.
 */
#include "app/sync/SyncAssetRecords.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/search/SearchVision.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using Pending = librarykit::BTSyncStoreLite::Pending;

namespace {

// The whole text has to be a number: "4" gives 4 and "-1" gives -1, while "4.5", " 4", "+4" and a
// value beyond 64 bits give none.
std::optional<std::int64_t> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc{} || at != end) return std::nullopt;
    return value;
}

std::string fileName(const std::string& relativePath) {
    return fs::path(relativePath).filename().string();
}

}  // namespace

SyncAssetRecords::ImageFacts SyncAssetRecords::readImageFacts(const fs::path& file) {
    ImageFacts facts;
    const auto properties = platform::ImageSource::propertyDictionary(file);
    // Without a readable header the sizes stay 0 and the capture date stays absent.
    if (!properties) return facts;
    const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = properties->find(key);
        return found == properties->end() ? std::nullopt : found->second.integer();
    };
    platform::ImageSourceProperties header;
    header.pixelWidth = integer("PixelWidth");
    header.pixelHeight = integer("PixelHeight");
    header.orientation = integer("Orientation");
    // A header of 6000 x 4000 with EXIF orientation 6, a quarter turn, describes a photo 4000 wide
    // and 6000 high.
    std::tie(facts.pixelWidth, facts.pixelHeight) =
        orientedPixelSize(header, platform::URL::fileURL(file.string()));
    facts.captureDate = captureDate(*properties);
    return facts;
}

std::optional<librarykit::BTAssetSearchFields> SyncAssetRecords::indexedSearchFields(
    const std::string& path, const std::string& host) {
    return SearchVision::searchFields(path, host);
}

std::optional<fs::path> SyncAssetRecords::xmpSidecar(const fs::path& file) const {
    auto sidecar = ports_.sidecar(file);
    if (!sidecar) return std::nullopt;
    auto extension = sidecar->extension().string();
    // Lowered so that "IMG_1.XMP" counts too. The unsigned char parameter matters: tolower is
    // undefined for negative values other than EOF.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
    if (extension != ".xmp") return std::nullopt;
    return sidecar;
}

std::optional<librarykit::BTAssetRecord> SyncAssetRecords::make(
    const Lite::AssetRow& row, const std::map<int, fs::path>& thumbTiers,
    std::optional<bool> hasProxy) const {
    using Asset = librarykit::BTAssetRecord::Asset;
    const auto file = fs::path(row.rootPath) / row.relativePath;
    const bool unplugged = ports_.isOnUnpluggedVolume(file.string());
    std::error_code error;
    const bool exists = fs::exists(file, error);
    // A missing file means a deleted photo only if its volume is there. On an unplugged one the
    // record is still made, without header facts and with pixelSizeIsUnknown set below.
    if (!exists && !unplugged) return std::nullopt;
    const auto image = exists ? ports_.imageFacts(file) : ImageFacts{};
    const auto name = fileName(row.relativePath);

    librarykit::BTAssetRecord record;
    record.id = row.assetID;
    record.folderID = row.folderID;
    record.fileName = file.filename().string();
    record.relativePath = row.relativePath;
    record.macRootPath = row.rootPath;
    const auto device = ports_.deviceID();
    record.deviceID = device.value_or("");
    record.byteSize = row.byteSize;
    record.fileModifiedAt = row.fileModifiedAt;
    record.contentFingerprint = row.fingerprint;
    record.pixelWidth = image.pixelWidth;
    record.pixelHeight = image.pixelHeight;
    record.captureDate = image.captureDate;

    if (const auto sidecar = xmpSidecar(file)) {
        if (const auto packet = librarykit::BTXMPDocument::readPacket(*sidecar)) {
            // Rating and label are read before the size is looked at, so a packet too large to
            // travel inline still delivers both.
            record.rating = decimal(librarykit::BTXMPDocument::attribute("xmp:Rating", *packet));
            record.label = librarykit::BTXMPDocument::attribute("xmp:Label", *packet);
            const auto bytes = packet->size();
            // A packet of exactly maxInlineXMPBytes still goes inline; one byte more and it goes
            // as a staged copy.
            if (bytes <= librarykit::BTSchema::maxInlineXMPBytes) {
                record.xmpContent = *packet;
            } else if (const auto copy = ports_.stageCopy(*sidecar, "xmp", row.assetID)) {
                record.xmpAsset = Asset(*copy);
                BufferedLogger::log("☁️ Sync: sidecar di " + name +
                                    " oltre il limite inline (" + std::to_string(bytes) +
                                    " byte) — va in xmpAsset");
            } else {
                BufferedLogger::log("☁️ Sync: sidecar di " + name +
                                    " oltre il limite inline (" + std::to_string(bytes) +
                                    " byte) e non copiabile in staging — mando il resto");
            }
        }
    }
    record.xmpModifiedAt = row.xmpModifiedAt;
    record.xmpWriterDevice = device;

    // Without the pending bit neither maskAsset nor clearsMask is touched. With it, a mask file
    // that no longer exists goes up as a removal.
    if (row.pendingMask & Pending::mask) {
        // stem() drops the last extension, so "a/IMG_1.jpg" has its mask at "a/IMG_1.mask.png".
        const auto mask = file.parent_path() / (file.stem().string() + ".mask.png");
        const auto facts = fileSizeAndModificationDate(mask);
        const auto copy = facts ? ports_.stageCopy(mask, "mask", row.assetID) : std::nullopt;
        if (copy) {
            record.maskAsset = Asset(*copy);
            record.maskModifiedAt = facts->modifiedAt;
        } else {
            record.clearsMask = true;
        }
    }

    const auto tier = [&](int edge) -> std::optional<Asset> {
        const auto found = thumbTiers.find(edge);
        if (found == thumbTiers.end()) return std::nullopt;
        return Asset(found->second);
    };
    record.thumb = tier(512);
    record.thumb256 = tier(256);
    record.thumb1024 = tier(1024);
    record.thumb2048 = tier(2048);
    // True when at least one preview is staged and the row notes no uploaded tier. With an empty
    // map it stays false, so a pass without previews asks for no clearing.
    record.clearsMissingThumbs = !thumbTiers.empty() && row.thumbTiersUploaded == 0;
    record.pixelSizeIsUnknown = !exists;
    // The caller's word wins, even when it is false; without one, a row that has a
    // proxyUploadedForMtime counts as having a proxy.
    record.hasProxy = hasProxy.value_or(row.proxyUploadedForMtime.has_value());
    record.search = ports_.searchFields(file.string(), LibraryScanner::systemHostName());
    return record;
}

}  // namespace quillmarsh
