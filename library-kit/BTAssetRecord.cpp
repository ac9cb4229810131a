#include "library-kit/BTAssetRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::AssetField;
using platform::cloud::field;
using platform::cloud::KeyRule;
using platform::cloud::Record;
using platform::cloud::Reference;
using A = BTAssetRecord;

// The write instructions: an unknown pixel size leaves size and capture
// date as the record holds them; clearing previews removes the absent ones;
// clearing the mask removes both its keys.
KeyRule unlessPixelSizeUnknown(const A& value) {
    return value.pixelSizeIsUnknown ? KeyRule::leave : KeyRule::write;
}
template <auto preview>
KeyRule previewRule(const A& value) {
    return !(value.*preview) && value.clearsMissingThumbs ? KeyRule::remove : KeyRule::write;
}
KeyRule maskRule(const A& value) {
    return value.clearsMask ? KeyRule::remove : KeyRule::write;
}

// A number of any stored kind read as an integer, 0 when missing or not a
// number; written only when given.
constexpr platform::cloud::FieldCodec<std::optional<std::int64_t>> integerWhenGiven{
    [](const Record& record, std::string_view key, std::optional<std::int64_t>& member) {
        member = readInteger(record, key).value_or(0);
    },
    [](Record& record, std::string_view key, const std::optional<std::int64_t>& member) {
        if (member) setInteger(record, key, *member);
    }};

// The folder reference and the search fields follow the table by hand: a
// photo without its folder is not read, and the search fields have a table
// of their own.
constexpr platform::cloud::RecordField<A> kFields[] = {
    field<&A::fileName, codec::text>(Key::fileName),
    field<&A::relativePath, codec::text>(Key::relativePath),
    field<&A::macRootPath, codec::text>(Key::macRootPath),
    field<&A::deviceID, codec::text>(Key::deviceID),
    field<&A::byteSize, codec::integer>(Key::byteSize),
    field<&A::fileModifiedAt, codec::date>(Key::fileModifiedAt),
    field<&A::contentFingerprint, codec::text>(Key::contentFingerprint),
    field<&A::pixelWidth, codec::integer, unlessPixelSizeUnknown>(Key::pixelWidth),
    field<&A::pixelHeight, codec::integer, unlessPixelSizeUnknown>(Key::pixelHeight),
    field<&A::captureDate, codec::optionalDate, unlessPixelSizeUnknown>(Key::captureDate),
    field<&A::rating, integerWhenGiven>(Key::rating),
    field<&A::label, codec::optionalText>(Key::label),
    field<&A::thumb, codec::assetCopy, previewRule<&A::thumb>>(Key::thumb),
    field<&A::thumb256, codec::assetCopy, previewRule<&A::thumb256>>(Key::thumb256),
    field<&A::thumb1024, codec::assetCopy, previewRule<&A::thumb1024>>(Key::thumb1024),
    field<&A::thumb2048, codec::assetCopy, previewRule<&A::thumb2048>>(Key::thumb2048),
    field<&A::hasProxy, codec::flag>(Key::hasProxy),
    field<&A::xmpContent, codec::text>(Key::xmpContent),
    field<&A::xmpAsset, codec::assetCopy>(Key::xmpAsset),
    field<&A::xmpModifiedAt, codec::optionalDate>(Key::xmpModifiedAt),
    field<&A::xmpWriterDevice, codec::optionalText>(Key::xmpWriterDevice),
    field<&A::maskAsset, codec::assetCopy, maskRule>(Key::maskAsset),
    field<&A::maskModifiedAt, codec::optionalDateKept, maskRule>(Key::maskModifiedAt),
    field<&A::schemaVersion, codec::integer>(Key::schemaVersion),
};

}  // namespace

std::optional<BTAssetRecord> BTAssetRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::asset) return std::nullopt;
    const auto id = BTAssetID::assetUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    const auto* folderRef = record.get<Reference>(Key::folderRef);
    if (!folderRef) return std::nullopt;
    const auto folderID = BTAssetID::folderUUID(folderRef->recordID.recordName);
    if (!folderID) return std::nullopt;

    BTAssetRecord value;
    value.id = *id;
    value.folderID = *folderID;
    readFields(kFields, record, value);
    value.search = BTAssetSearchFields::read(record);
    return value;
}

void BTAssetRecord::write(Record& record) const {
    record.set(std::string(Key::folderRef),
               Reference{{BTAssetID::folderRecordName(folderID), record.recordID().zoneID},
                         Reference::Action::none});
    writeFields(kFields, *this, record);
    if (search) search->write(record);
}

platform::cloud::RecordID BTAssetRecord::recordID(const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::assetRecordName(id), zone};
}

Record BTAssetRecord::newRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::asset, *this, zone);
}

std::vector<std::pair<int, BTAssetRecord::Asset>> BTAssetRecord::thumbnails() const {
    std::vector<std::pair<int, Asset>> present;
    const std::optional<Asset>* bySide[] = {&thumb256, &thumb, &thumb1024, &thumb2048};
    for (std::size_t i = 0; i < std::size(thumbnailSides); ++i)
        if (*bySide[i]) present.emplace_back(thumbnailSides[i], **bySide[i]);
    return present;
}

std::optional<std::pair<int, BTAssetRecord::Asset>> BTAssetRecord::largestThumbnail() const {
    auto present = thumbnails();
    if (present.empty()) return std::nullopt;
    return present.back();
}

std::optional<std::pair<int, BTAssetRecord::Asset>> BTAssetRecord::thumbnail(int atLeast) const {
    for (auto& pair : thumbnails())
        if (pair.first >= atLeast) return pair;
    return largestThumbnail();
}

bool BTAssetRecord::xmpFitsInline() const {
    return xmpContent.size() <= BTSchema::maxInlineXMPBytes;
}

std::optional<std::string> BTAssetRecord::xmpOverflowData() const {
    if (xmpFitsInline()) return std::nullopt;
    return xmpContent;
}

}  // namespace librarykit
