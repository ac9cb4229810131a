#include "library-kit/BTPublishedGalleryRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::PublishedGalleryField;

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
    return name && namesWithoutAssetID.contains(*name);
}

BTPublishedGalleryRecord::Match BTPublishedGalleryRecord::match() const {
    Match match;
    match.paths.insert(sourcePaths.begin(), sourcePaths.end());
    for (std::size_t i = 0; i < sourceNames.size(); ++i) {
        const bool hasID = i < sourceAssetIDs.size() && !sourceAssetIDs[i].empty();
        if (!hasID && !sourceNames[i].empty()) match.namesWithoutAssetID.insert(sourceNames[i]);
    }
    for (const auto& id : sourceAssetIDs)
        if (!id.empty()) match.assetIDs.insert(id);
    return match;
}

std::optional<BTPublishedGalleryRecord> BTPublishedGalleryRecord::read(const Record& record,
                                                                       platform::Date now) {
    if (record.recordType() != BTSchema::RecordType::publishedGallery) return std::nullopt;
    auto id = BTAssetID::galleryID(record.recordID().recordName);
    if (!id) return std::nullopt;
    return BTPublishedGalleryRecord{
        std::move(*id),
        readString(record, Key::title),
        readString(record, Key::link),
        readInteger(record, Key::photoCount, 0),
        stringList(record, Key::photoRecordNames),
        readDate(record, Key::createdAt).value_or(now),
        readString(record, Key::kind),
        readString(record, Key::sizeOption),
        readOptionalString(record, Key::zoneName),
        readOptionalString(record, Key::linkAccess),
        stringList(record, Key::sourcePaths),
        stringList(record, Key::sourceAssetIDs),
        stringList(record, Key::sourceNames),
        readString(record, Key::publisherDeviceID),
        readInteger(record, Key::schemaVersion, BTSchema::currentVersion)};
}

void BTPublishedGalleryRecord::write(Record& record) const {
    setString(record, Key::galleryID, galleryID);
    setString(record, Key::title, title);
    setString(record, Key::link, link);
    setInteger(record, Key::photoCount, photoCount);
    setStringList(record, Key::photoRecordNames, photoRecordNames);
    setDate(record, Key::createdAt, createdAt);
    setString(record, Key::kind, kind);
    setString(record, Key::sizeOption, sizeOption);
    setOrRemove(record, Key::zoneName, zoneName);
    setOrRemove(record, Key::linkAccess, linkAccess);
    setStringList(record, Key::sourcePaths, sourcePaths);
    setStringList(record, Key::sourceAssetIDs, sourceAssetIDs);
    setStringList(record, Key::sourceNames, sourceNames);
    setString(record, Key::publisherDeviceID, publisherDeviceID);
    setInteger(record, Key::schemaVersion, schemaVersion);
}

platform::cloud::RecordID BTPublishedGalleryRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::galleryRecordName(galleryID), zone};
}

Record BTPublishedGalleryRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::publishedGallery, *this, zone);
}

}  // namespace librarykit
