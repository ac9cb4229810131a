#include "library-kit/BTAssetRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::AssetField;
using platform::cloud::Record;
using platform::cloud::Reference;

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
    value.fileName = readString(record, Key::fileName);
    value.relativePath = readString(record, Key::relativePath);
    value.macRootPath = readString(record, Key::macRootPath);
    value.deviceID = readString(record, Key::deviceID);
    value.byteSize = readInteger(record, Key::byteSize, 0);
    value.fileModifiedAt =
        readDate(record, Key::fileModifiedAt).value_or(platform::Date::fromUnixTime(0));
    value.contentFingerprint = readString(record, Key::contentFingerprint);
    value.pixelWidth = readInteger(record, Key::pixelWidth, 0);
    value.pixelHeight = readInteger(record, Key::pixelHeight, 0);
    value.captureDate = readDate(record, Key::captureDate);
    value.rating = readInteger(record, Key::rating, 0);
    value.label = readOptionalString(record, Key::label);
    value.thumb = readAsset(record, Key::thumb);
    value.thumb256 = readAsset(record, Key::thumb256);
    value.thumb1024 = readAsset(record, Key::thumb1024);
    value.thumb2048 = readAsset(record, Key::thumb2048);
    value.hasProxy = readFlag(record, Key::hasProxy).value_or(false);
    value.xmpContent = readString(record, Key::xmpContent);
    value.xmpAsset = readAsset(record, Key::xmpAsset);
    value.xmpModifiedAt = readDate(record, Key::xmpModifiedAt);
    value.xmpWriterDevice = readOptionalString(record, Key::xmpWriterDevice);
    value.maskAsset = readAsset(record, Key::maskAsset);
    value.maskModifiedAt = readDate(record, Key::maskModifiedAt);
    value.search = BTAssetSearchFields::read(record);
    value.schemaVersion = readInteger(record, Key::schemaVersion, BTSchema::currentVersion);
    return value;
}

void BTAssetRecord::write(Record& record) const {
    record.set(std::string(Key::folderRef),
               Reference{{BTAssetID::folderRecordName(folderID), record.recordID().zoneID},
                         Reference::Action::none});
    setString(record, Key::fileName, fileName);
    setString(record, Key::relativePath, relativePath);
    setString(record, Key::macRootPath, macRootPath);
    setString(record, Key::deviceID, deviceID);
    setInteger(record, Key::byteSize, byteSize);
    setDate(record, Key::fileModifiedAt, fileModifiedAt);
    setString(record, Key::contentFingerprint, contentFingerprint);
    if (!pixelSizeIsUnknown) {
        setInteger(record, Key::pixelWidth, pixelWidth);
        setInteger(record, Key::pixelHeight, pixelHeight);
        setOrRemove(record, Key::captureDate, captureDate);
    }
    setInteger(record, Key::rating, rating);
    setOrRemove(record, Key::label, label);
    const std::pair<std::string_view, const std::optional<Asset>*> previews[] = {
        {Key::thumb, &thumb},
        {Key::thumb256, &thumb256},
        {Key::thumb1024, &thumb1024},
        {Key::thumb2048, &thumb2048}};
    for (const auto& [key, asset] : previews) {
        if (*asset) {
            setAssetCopy(record, *asset, key);
        } else if (clearsMissingThumbs) {
            record.remove(std::string(key));
        }
    }
    setFlag(record, Key::hasProxy, hasProxy);
    setString(record, Key::xmpContent, xmpContent);
    setAssetCopy(record, xmpAsset, Key::xmpAsset);
    setOrRemove(record, Key::xmpModifiedAt, xmpModifiedAt);
    setOrRemove(record, Key::xmpWriterDevice, xmpWriterDevice);
    if (clearsMask) {
        record.remove(std::string(Key::maskAsset));
        record.remove(std::string(Key::maskModifiedAt));
    } else {
        setAssetCopy(record, maskAsset, Key::maskAsset);
        if (maskModifiedAt) setDate(record, Key::maskModifiedAt, *maskModifiedAt);
    }
    if (search) search->write(record);
    setInteger(record, Key::schemaVersion, schemaVersion);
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
