/*
 * Maps an entry of the published gallery list to and from its cloud record, and answers whether a
 * photo was among a gallery's sources. match() turns the parallel source lists into sets,
 * formUnion merges the sets of several galleries, and covers then tests one photo against the
 * result.
 */
#include "library-kit/BTPublishedGalleryRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::PublishedGalleryField;
using platform::cloud::field;
using G = BTPublishedGalleryRecord;

// galleryID is written but not read back; read takes it from the record's name.
constexpr platform::cloud::RecordField<G> kFields[] = {
    field<&G::galleryID, codec::writeOnly<codec::text>>(Key::galleryID),
    field<&G::title, codec::text>(Key::title),
    field<&G::link, codec::text>(Key::link),
    field<&G::photoCount, codec::integer>(Key::photoCount),
    field<&G::photoRecordNames, codec::strings>(Key::photoRecordNames),
    field<&G::createdAt, codec::date>(Key::createdAt),
    field<&G::kind, codec::text>(Key::kind),
    field<&G::sizeOption, codec::text>(Key::sizeOption),
    field<&G::zoneName, codec::optionalText>(Key::zoneName),
    field<&G::linkAccess, codec::optionalText>(Key::linkAccess),
    field<&G::sourcePaths, codec::strings>(Key::sourcePaths),
    field<&G::sourceAssetIDs, codec::strings>(Key::sourceAssetIDs),
    field<&G::sourceNames, codec::strings>(Key::sourceNames),
    field<&G::publisherDeviceID, codec::text>(Key::publisherDeviceID),
    field<&G::schemaVersion, codec::integer>(Key::schemaVersion),
};

}  // namespace

void BTPublishedGalleryRecord::Match::formUnion(const Match& other) {
    paths.insert(other.paths.begin(), other.paths.end());
    assetIDs.insert(other.assetIDs.begin(), other.assetIDs.end());
    namesWithoutAssetID.insert(other.namesWithoutAssetID.begin(), other.namesWithoutAssetID.end());
}

bool BTPublishedGalleryRecord::Match::covers(std::string_view path,
                                             const std::optional<std::string>& assetID,
                                             const std::optional<std::string>& name) const {
    if (paths.contains(std::string(path))) return true;
    if (assetID && assetIDs.contains(*assetID)) return true;
    // Reached also when an asset identifier was given but not found, since the gallery may have
    // listed that photo without one. Names whose source had an identifier are not in this set, so
    // a different photo with the same file name is not matched by them.
    return name && namesWithoutAssetID.contains(*name);
}

BTPublishedGalleryRecord::Match BTPublishedGalleryRecord::match() const {
    Match match;
    match.paths.insert(sourcePaths.begin(), sourcePaths.end());
    for (std::size_t i = 0; i < sourceNames.size(); ++i) {
        // The bound check comes first because the identifier list may be shorter than the names.
        const bool hasID = i < sourceAssetIDs.size() && !sourceAssetIDs[i].empty();
        if (!hasID && !sourceNames[i].empty()) match.namesWithoutAssetID.insert(sourceNames[i]);
    }
    // A loop of its own, so identifiers beyond the last name are kept too.
    for (const auto& id : sourceAssetIDs)
        if (!id.empty()) match.assetIDs.insert(id);
    return match;
}

std::optional<BTPublishedGalleryRecord> BTPublishedGalleryRecord::read(const Record& record,
                                                                       platform::Date now) {
    if (record.recordType() != BTSchema::RecordType::publishedGallery) return std::nullopt;
    auto id = BTAssetID::galleryID(record.recordID().recordName);
    if (!id) return std::nullopt;
    BTPublishedGalleryRecord value;
    value.galleryID = std::move(*id);
    // Preset before readFields so that a stored creation time replaces it.
    value.createdAt = now;
    readFields(kFields, record, value);
    return value;
}

void BTPublishedGalleryRecord::write(Record& record) const {
    writeFields(kFields, *this, record);
}

platform::cloud::RecordID BTPublishedGalleryRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::galleryRecordName(galleryID), zone};
}

Record BTPublishedGalleryRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::publishedGallery, *this, zone);
}

}  // namespace librarykit
