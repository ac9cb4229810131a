/*
 * Maps a synced folder between its value and its cloud record, and derives the folder's stable
 * identifier. One field table drives both reading and writing, while the identifier travels in the
 * record's name rather than in a field. Three codecs made here skip the write for values that
 * count as not given, so a partly filled folder can be written over a fuller record.
 */
#include "library-kit/BTFolderRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "library-kit/RecordValues.hpp"
#include "platform/SHA256.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::FolderField;
using platform::cloud::field;
using platform::cloud::FieldCodec;
using platform::cloud::RecordField;

// What is "not given" (a count below 0, an empty text, no flag) leaves the key.
constexpr FieldCodec<std::int64_t> countIfGiven{
    codec::integer.read, [](Record& record, std::string_view key, const std::int64_t& count) {
        // 0 is a given count and is stored; a negative one such as the default -1 is skipped.
        if (count >= 0) setInteger(record, key, count);
    }};
constexpr FieldCodec<std::string> textIfGiven{
    codec::text.read, [](Record& record, std::string_view key, const std::string& text) {
        if (!text.empty()) setString(record, key, text);
    }};
constexpr FieldCodec<std::optional<bool>> flagIfGiven{
    [](const Record& record, std::string_view key, std::optional<bool>& flag) {
        if (auto stored = readFlag(record, key)) flag = stored;
    },
    [](Record& record, std::string_view key, const std::optional<bool>& flag) {
        // A given false is stored too; only an absent flag is skipped.
        if (flag) setFlag(record, key, *flag);
    }};

using F = BTFolderRecord;
// read and write both walk this table, so a field added to the struct is synced only once it has a
// row here.
constexpr RecordField<F> kFields[] = {
    field<&F::displayName, codec::text>(Key::displayName),
    field<&F::displayPath, codec::text>(Key::displayPath),
    field<&F::macPath, codec::text>(Key::macPath),
    field<&F::rootName, codec::text>(Key::rootName),
    field<&F::deviceID, codec::text>(Key::deviceID),
    field<&F::deviceName, codec::text>(Key::deviceName),
    field<&F::thumbnail, codec::assetCopy>(Key::thumbnail),
    field<&F::photoCount, countIfGiven>(Key::photoCount),
    field<&F::totalBytes, countIfGiven>(Key::totalBytes),
    field<&F::libraryID, textIfGiven>(Key::libraryID),
    field<&F::libraryName, textIfGiven>(Key::libraryName),
    field<&F::isFavorite, flagIfGiven>(Key::isFavorite),
    field<&F::schemaVersion, codec::integer>(Key::schemaVersion),
};

}  // namespace

// Hashes a prefix for the kind, the identity and the trimmed path, then keeps 16 bytes of the
// digest. "/Photos/2024/" and "Photos/2024" give one identifier; letter case and inner slashes
// still count. Changing any hashed text would give existing folders new identifiers.
platform::UUID BTFolderRecord::folderID(const Volume& volume, std::string_view pathOnVolume) {
    while (pathOnVolume.starts_with('/')) pathOnVolume.remove_prefix(1);
    while (pathOnVolume.ends_with('/')) pathOnVolume.remove_suffix(1);
    platform::SHA256 hasher;
    // Separate prefixes keep a device and a volume apart even if their identity texts were equal.
    hasher.update(volume.kind == Volume::Kind::removable ? std::string_view("bt.folder:volume:")
                                                         : std::string_view("bt.folder:device:"));
    hasher.update(volume.identity);
    hasher.update(":");
    hasher.update(pathOnVolume);
    const auto digest = hasher.finalize();
    platform::UUID id;
    std::copy_n(digest.begin(), 16, id.bytes.begin());
    // Puts version 5 in the high four bits and keeps the low four: 0xAB becomes 0x5B.
    id.bytes[6] = std::uint8_t(0x50 | (id.bytes[6] & 0x0F));
    // Sets the top two bits to binary 10, the standard UUID variant: 0xFF becomes 0xBF.
    id.bytes[8] = std::uint8_t(0x80 | (id.bytes[8] & 0x3F));
    return id;
}

std::optional<BTFolderRecord> BTFolderRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::folder) return std::nullopt;
    const auto id = BTAssetID::folderUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    BTFolderRecord value;
    value.id = *id;
    readFields(kFields, record, value);
    return value;
}

void BTFolderRecord::write(Record& record) const {
    writeFields(kFields, *this, record);
}

platform::cloud::RecordID BTFolderRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::folderRecordName(id), zone};
}

Record BTFolderRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::folder, *this, zone);
}

// An empty deviceID gives false, so a folder of unknown origin is not taken for another device's.
bool BTFolderRecord::belongsToOtherDevice(std::string_view other) const {
    return !deviceID.empty() && deviceID != other;
}

std::vector<std::string> BTFolderRecord::displayPathComponents() const {
    return BTSchema::pathComponents(displayPath);
}

// Undoes displayPathComponents for non-empty pieces without "/". An empty piece is lost on the way
// back: "A", "", "B" join to "A//B", which splits into "A" and "B".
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
