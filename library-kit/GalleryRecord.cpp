/*
 * Converts galleries and their photos to and from cloud records, and builds the whole set of
 * records for one publish. Two field tables drive both reading and writing, while the record names
 * and a photo's gallery reference are handled by hand around them. buildGalleryRecords fills in
 * the values first and then calls makeRecord, because a record is made from what the value holds
 * at that moment. The share for a gallery's zone is made separately and takes a title that is
 * already prepared.
 */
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
using platform::cloud::field;
using platform::cloud::RecordField;
using G = GalleryRecord;
using P = GalleryPhotoRecord;

// One table serves read and write, so a field added here goes both ways and a field left out is
// neither stored nor restored. galleryID is absent because it travels as the record's name.
constexpr RecordField<G> kGalleryFields[] = {
    field<&G::title, codec::text>(GalleryKey::title),
    field<&G::photoCount, codec::integer>(GalleryKey::photoCount),
    field<&G::publishedAt, codec::date>(GalleryKey::publishedAt),
    field<&G::coverThumb, codec::assetCopy>(GalleryKey::coverThumb),
    field<&G::schemaVersion, codec::integer>(GalleryKey::schemaVersion),
};

// The gallery reference comes first, by hand: a photo without it is not read.
constexpr RecordField<P> kPhotoFields[] = {
    field<&P::image, codec::assetCopy>(PhotoKey::image),
    field<&P::thumb, codec::assetCopy>(PhotoKey::thumb),
    field<&P::thumb256, codec::assetCopy>(PhotoKey::thumb256),
    field<&P::image1024, codec::assetCopy>(PhotoKey::image1024),
    field<&P::image2048, codec::assetCopy>(PhotoKey::image2048),
    field<&P::filename, codec::text>(PhotoKey::filename),
    field<&P::sortOrder, codec::integer>(PhotoKey::sortOrder),
    field<&P::width, codec::integer>(PhotoKey::width),
    field<&P::height, codec::integer>(PhotoKey::height),
    field<&P::byteSize, codec::integer>(PhotoKey::byteSize),
    field<&P::schemaVersion, codec::integer>(PhotoKey::schemaVersion),
    field<&P::captureDate, codec::optionalDateKept>(PhotoKey::captureDate),
};

}  // namespace

std::string GalleryRecord::recordTitle(std::string_view title) {
    auto trimmed = platform::Text::trimWhitespace(title);
    // Trimming comes before this test, so a title of spaces alone also gets the fallback. The cut
    // comes last and so limits the localised text too.
    if (trimmed.empty())
        trimmed = platform::L10n::text("publish.gallery.untitled", "Untitled gallery");
    return platform::Text::graphemePrefix(trimmed, maxTitleCharacters);
}

std::string GalleryRecord::zoneName(std::string_view galleryID) {
    return std::string(BTSchema::galleryZonePrefix) + std::string(galleryID);
}

std::optional<std::string> GalleryRecord::galleryIDOfZone(std::string_view zoneName) {
    // A name that is the bare prefix holds no identifier and is refused, so a result is never an
    // empty string.
    if (!zoneName.starts_with(BTSchema::galleryZonePrefix) ||
        zoneName.size() == BTSchema::galleryZonePrefix.size())
        return std::nullopt;
    return std::string(zoneName.substr(BTSchema::galleryZonePrefix.size()));
}

std::optional<GalleryRecord> GalleryRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::gallery) return std::nullopt;
    GalleryRecord value;
    value.galleryID = record.recordID().recordName;
    readFields(kGalleryFields, record, value);
    return value;
}

void GalleryRecord::write(Record& record) const {
    writeFields(kGalleryFields, *this, record);
}

RecordID GalleryRecord::recordID(const RecordZoneID& zone) const {
    return {galleryID, zone};
}

Record GalleryRecord::makeRecord(const RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::gallery, *this, zone);
}

Record GalleryRecord::makeShare(const RecordZoneID& zone, const std::string& recordTitle,
                                const std::optional<std::filesystem::path>& thumbnail,
                                bool anyoneWithLink) {
    auto share = Record::makeZoneWideShare(zone);
    share.set(std::string(platform::cloud::shareTitleKey), recordTitle);
    // The thumbnail is optional: when the file can't be opened, the share is still made, just
    // without that key.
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
    // An empty name in the reference is treated like a missing one, so a photo that is read always
    // has a non-empty galleryID.
    if (!gallery || gallery->recordID.recordName.empty()) return std::nullopt;
    GalleryPhotoRecord value;
    value.recordName = record.recordID().recordName;
    value.galleryID = gallery->recordID.recordName;
    readFields(kPhotoFields, record, value);
    return value;
}

void GalleryPhotoRecord::write(Record& record) const {
    // The reference takes its zone from the record being written, which keeps photo and gallery in
    // the same zone. deleteSelf is what makes a photo go when its gallery is deleted. galleryID
    // must be set before this call, since read refuses a reference with an empty name.
    record.set(
        std::string(PhotoKey::gallery),
        Reference{RecordID{galleryID, record.recordID().zoneID}, Reference::Action::deleteSelf});
    writeFields(kPhotoFields, *this, record);
}

RecordID GalleryPhotoRecord::recordID(const RecordZoneID& zone) const {
    return {recordName, zone};
}

Record GalleryPhotoRecord::makeRecord(const RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::galleryPhoto, *this, zone);
}

GalleryRecordSet buildGalleryRecords(const std::string& galleryID, const RecordZoneID& zone,
                                     std::string_view title,
                                     const std::vector<ExportedGalleryPhoto>& exported,
                                     platform::Date now) {
    // The values are matched to the members by position, so this list must follow the order of
    // declaration in GalleryRecord. The test for an empty list guards front(), which may not be
    // called on an empty vector.
    GalleryRecord gallery{galleryID,
                          GalleryRecord::recordTitle(title),
                          static_cast<std::int64_t>(exported.size()),
                          now,
                          exported.empty() ? std::nullopt : exported.front().photo.thumb,
                          BTSchema::currentVersion};
    GalleryRecordSet set{gallery.makeRecord(zone), {}, {}};
    std::int64_t position = 0;
    for (const auto& [selectionIndex, given] : exported) {
        // The copy leaves the caller's photo untouched, and any name, gallery, place or version it
        // carried is overwritten. Photos from selection positions 0, 2 and 5 get sortOrder 0, 1
        // and 2, while selectionIndexes keeps 0, 2 and 5 beside the new names. Entry n of photos
        // and entry n of selectionIndexes belong to the same photo.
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
