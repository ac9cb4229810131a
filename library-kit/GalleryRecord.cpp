#include "library-kit/GalleryRecord.hpp"

#include <fstream>
#include <iterator>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

using platform::cloud::Asset;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;
using platform::cloud::Reference;
using GalleryKey = BTSchema::GalleryField;
using PhotoKey = BTSchema::GalleryPhotoField;

}  // namespace

std::string GalleryRecord::recordTitle(std::string_view title) {
    auto trimmed = platform::Text::trimWhitespace(title);
    if (trimmed.empty())
        trimmed = platform::L10n::text("publish.gallery.untitled", "Untitled gallery");
    return platform::Text::graphemePrefix(trimmed, maxTitleCharacters);
}

std::string GalleryRecord::zoneName(std::string_view galleryID) {
    return std::string(BTSchema::galleryZonePrefix) + std::string(galleryID);
}

std::optional<std::string> GalleryRecord::galleryIDOfZone(std::string_view zoneName) {
    if (!zoneName.starts_with(BTSchema::galleryZonePrefix) ||
        zoneName.size() == BTSchema::galleryZonePrefix.size())
        return std::nullopt;
    return std::string(zoneName.substr(BTSchema::galleryZonePrefix.size()));
}

std::optional<GalleryRecord> GalleryRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::gallery) return std::nullopt;
    return GalleryRecord{record.recordID().recordName,
                         readString(record, GalleryKey::title),
                         readInteger(record, GalleryKey::photoCount, 0),
                         readDate(record, GalleryKey::publishedAt).value_or(platform::Date{}),
                         readAsset(record, GalleryKey::coverThumb),
                         readInteger(record, GalleryKey::schemaVersion, BTSchema::currentVersion)};
}

void GalleryRecord::write(Record& record) const {
    setString(record, GalleryKey::title, title);
    setInteger(record, GalleryKey::photoCount, photoCount);
    setDate(record, GalleryKey::publishedAt, publishedAt);
    setAssetCopy(record, coverThumb, GalleryKey::coverThumb);
    setInteger(record, GalleryKey::schemaVersion, schemaVersion);
}

RecordID GalleryRecord::recordID(const RecordZoneID& zone) const { return {galleryID, zone}; }

Record GalleryRecord::makeRecord(const RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::gallery, *this, zone);
}

Record GalleryRecord::makeShare(const RecordZoneID& zone, const std::string& recordTitle,
                                const std::optional<std::filesystem::path>& thumbnail,
                                bool anyoneWithLink) {
    auto share = Record::makeZoneWideShare(zone);
    share.set(std::string(platform::cloud::shareTitleKey), recordTitle);
    if (thumbnail) {
        std::ifstream in(*thumbnail, std::ios::binary);
        if (in) {
            platform::cloud::Bytes bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
            if (!in.bad())
                share.set(std::string(platform::cloud::shareThumbnailKey), std::move(bytes));
        }
    }
    share.share()->publicPermission = anyoneWithLink
                                          ? platform::cloud::ParticipantPermission::readOnly
                                          : platform::cloud::ParticipantPermission::none;
    return share;
}

std::optional<GalleryPhotoRecord> GalleryPhotoRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::galleryPhoto) return std::nullopt;
    const auto* gallery = record.get<Reference>(PhotoKey::gallery);
    if (!gallery || gallery->recordID.recordName.empty()) return std::nullopt;
    return GalleryPhotoRecord{record.recordID().recordName,
                              gallery->recordID.recordName,
                              readAsset(record, PhotoKey::image),
                              readAsset(record, PhotoKey::thumb),
                              readAsset(record, PhotoKey::thumb256),
                              readAsset(record, PhotoKey::image1024),
                              readAsset(record, PhotoKey::image2048),
                              readString(record, PhotoKey::filename),
                              readInteger(record, PhotoKey::sortOrder, 0),
                              readInteger(record, PhotoKey::width, 0),
                              readInteger(record, PhotoKey::height, 0),
                              readInteger(record, PhotoKey::byteSize, 0),
                              readInteger(record, PhotoKey::schemaVersion, BTSchema::currentVersion),
                              readDate(record, PhotoKey::captureDate)};
}

void GalleryPhotoRecord::write(Record& record) const {
    record.set(std::string(PhotoKey::gallery),
               Reference{RecordID{galleryID, record.recordID().zoneID},
                         Reference::Action::deleteSelf});
    setAssetCopy(record, image, PhotoKey::image);
    setAssetCopy(record, thumb, PhotoKey::thumb);
    setAssetCopy(record, thumb256, PhotoKey::thumb256);
    setAssetCopy(record, image1024, PhotoKey::image1024);
    setAssetCopy(record, image2048, PhotoKey::image2048);
    setString(record, PhotoKey::filename, filename);
    setInteger(record, PhotoKey::sortOrder, sortOrder);
    setInteger(record, PhotoKey::width, width);
    setInteger(record, PhotoKey::height, height);
    setInteger(record, PhotoKey::byteSize, byteSize);
    setInteger(record, PhotoKey::schemaVersion, schemaVersion);
    if (captureDate) setDate(record, PhotoKey::captureDate, *captureDate);
}

RecordID GalleryPhotoRecord::recordID(const RecordZoneID& zone) const { return {recordName, zone}; }

Record GalleryPhotoRecord::makeRecord(const RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::galleryPhoto, *this, zone);
}

GalleryRecordSet buildGalleryRecords(const std::string& galleryID, const RecordZoneID& zone,
                                     std::string_view title,
                                     const std::vector<ExportedGalleryPhoto>& exported,
                                     platform::Date now) {
    GalleryRecord gallery{galleryID,
                          GalleryRecord::recordTitle(title),
                          static_cast<std::int64_t>(exported.size()),
                          now,
                          exported.empty() ? std::nullopt : exported.front().photo.thumb,
                          BTSchema::currentVersion};
    GalleryRecordSet set{gallery.makeRecord(zone), {}, {}};
    std::int64_t position = 0;
    for (const auto& [selectionIndex, given] : exported) {
        auto photo = given;
        photo.recordName = uppercaseUUIDString(platform::UUID::random());
        photo.galleryID = galleryID;
        photo.sortOrder = position++;
        photo.schemaVersion = BTSchema::currentVersion;
        set.selectionIndexes.emplace_back(photo.recordName, selectionIndex);
        set.photos.push_back(photo.makeRecord(zone));
    }
    return set;
}

}  // namespace librarykit
