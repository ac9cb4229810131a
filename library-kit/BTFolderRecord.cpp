#include "library-kit/BTFolderRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "library-kit/RecordValues.hpp"
#include "platform/SHA256.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::FolderField;

}  // namespace

platform::UUID BTFolderRecord::folderID(const Volume& volume, std::string_view pathOnVolume) {
    while (pathOnVolume.starts_with('/')) pathOnVolume.remove_prefix(1);
    while (pathOnVolume.ends_with('/')) pathOnVolume.remove_suffix(1);
    platform::SHA256 hasher;
    hasher.update(volume.kind == Volume::Kind::removable ? std::string_view("bt.folder:volume:")
                                                         : std::string_view("bt.folder:device:"));
    hasher.update(volume.identity);
    hasher.update(":");
    hasher.update(pathOnVolume);
    const auto digest = hasher.finalize();
    platform::UUID id;
    std::copy_n(digest.begin(), 16, id.bytes.begin());
    id.bytes[6] = std::uint8_t(0x50 | (id.bytes[6] & 0x0F));
    id.bytes[8] = std::uint8_t(0x80 | (id.bytes[8] & 0x3F));
    return id;
}

std::optional<BTFolderRecord> BTFolderRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::folder) return std::nullopt;
    const auto id = BTAssetID::folderUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    BTFolderRecord value;
    value.id = *id;
    value.displayName = readString(record, Key::displayName);
    value.displayPath = readString(record, Key::displayPath);
    value.macPath = readString(record, Key::macPath);
    value.rootName = readString(record, Key::rootName);
    value.deviceID = readString(record, Key::deviceID);
    value.deviceName = readString(record, Key::deviceName);
    value.thumbnail = readAsset(record, Key::thumbnail);
    value.photoCount = readInteger(record, Key::photoCount, -1);
    value.totalBytes = readInteger(record, Key::totalBytes, -1);
    value.libraryID = readString(record, Key::libraryID);
    value.libraryName = readString(record, Key::libraryName);
    value.isFavorite = readFlag(record, Key::isFavorite);
    value.schemaVersion = readInteger(record, Key::schemaVersion, BTSchema::currentVersion);
    return value;
}

void BTFolderRecord::write(Record& record) const {
    setString(record, Key::displayName, displayName);
    setString(record, Key::displayPath, displayPath);
    setString(record, Key::macPath, macPath);
    setString(record, Key::rootName, rootName);
    setString(record, Key::deviceID, deviceID);
    setString(record, Key::deviceName, deviceName);
    setAssetCopy(record, thumbnail, Key::thumbnail);
    if (photoCount >= 0) setInteger(record, Key::photoCount, photoCount);
    if (totalBytes >= 0) setInteger(record, Key::totalBytes, totalBytes);
    if (!libraryID.empty()) setString(record, Key::libraryID, libraryID);
    if (!libraryName.empty()) setString(record, Key::libraryName, libraryName);
    if (isFavorite) setFlag(record, Key::isFavorite, *isFavorite);
    setInteger(record, Key::schemaVersion, schemaVersion);
}

platform::cloud::RecordID BTFolderRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::folderRecordName(id), zone};
}

Record BTFolderRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::folder, *this, zone);
}

bool BTFolderRecord::belongsToOtherDevice(std::string_view other) const {
    return !deviceID.empty() && deviceID != other;
}

std::vector<std::string> BTFolderRecord::displayPathComponents() const {
    return BTSchema::pathComponents(displayPath);
}

std::string BTFolderRecord::displayPathFromComponents(const std::vector<std::string>& components) {
    std::string path;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) path += BTSchema::pathSeparator;
        path += components[i];
    }
    return path;
}

bool BTZelkoLibrary::isZelkoFolder(const BTFolderRecord& folder) {
    return isZelkoFolder(folder.libraryID, folder.deviceName, folder.macPath);
}

}  // namespace librarykit
