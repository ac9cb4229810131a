#include "library-kit/remote/BTLibrarySnapshot.hpp"

#include <nlohmann/json.hpp>

#include "library-kit/BTAssetID.hpp"
#include "platform/Base64.hpp"

namespace librarykit {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Thrown by the readers below when a key is missing or of the wrong type; it
// never leaves decode().
struct SnapshotShapeError {};

const Json& member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw SnapshotShapeError{};
    return *it;
}

// A missing key and a null are both "no value".
const Json* optionalMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string text(const Json& value) {
    if (!value.is_string()) throw SnapshotShapeError{};
    return value.get<std::string>();
}

std::int64_t integer(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX)) throw SnapshotShapeError{};
        return std::int64_t(u);
    }
    if (!value.is_number_integer()) throw SnapshotShapeError{};
    return value.get<std::int64_t>();
}

bool flag(const Json& value) {
    if (!value.is_boolean()) throw SnapshotShapeError{};
    return value.get<bool>();
}

platform::Date date(const Json& value) {
    if (!value.is_number()) throw SnapshotShapeError{};
    return platform::Date::fromReference(value.get<double>());
}

platform::UUID uuid(const Json& value) {
    auto parsed = platform::UUID::parse(text(value));
    if (!parsed) throw SnapshotShapeError{};
    return *parsed;
}

template <class T, class Read>
std::optional<T> optionalOf(const Json& object, const char* key, Read read) {
    const Json* value = optionalMember(object, key);
    if (!value) return std::nullopt;
    return read(*value);
}

void putDate(OrderedJson& object, const char* key, const std::optional<platform::Date>& value) {
    if (value) object[key] = value->secondsSinceReferenceDate;
}

OrderedJson folderJSON(const BTRemoteFolder& folder) {
    OrderedJson o = OrderedJson::object();
    o["id"] = uppercaseUUIDString(folder.id);
    o["zoneName"] = folder.zoneName;
    o["displayName"] = folder.displayName;
    o["displayPath"] = folder.displayPath;
    o["rootName"] = folder.rootName;
    o["deviceID"] = folder.deviceID;
    o["deviceName"] = folder.deviceName;
    o["photoCount"] = folder.photoCount;
    o["totalBytes"] = folder.totalBytes;
    putDate(o, "modifiedAt", folder.modifiedAt);
    return o;
}

OrderedJson photoJSON(const BTRemotePhoto& photo) {
    OrderedJson o = OrderedJson::object();
    o["id"] = uppercaseUUIDString(photo.id);
    o["folderID"] = uppercaseUUIDString(photo.folderID);
    o["zoneName"] = photo.zoneName;
    o["fileName"] = photo.fileName;
    o["relativePath"] = photo.relativePath;
    o["deviceID"] = photo.deviceID;
    o["byteSize"] = photo.byteSize;
    o["fileModifiedAt"] = photo.fileModifiedAt.secondsSinceReferenceDate;
    o["contentFingerprint"] = photo.contentFingerprint;
    o["pixelWidth"] = photo.pixelWidth;
    o["pixelHeight"] = photo.pixelHeight;
    putDate(o, "captureDate", photo.captureDate);
    o["rating"] = photo.rating;
    if (photo.label) o["label"] = *photo.label;
    o["hasProxy"] = photo.hasProxy;
    putDate(o, "xmpModifiedAt", photo.xmpModifiedAt);
    putDate(o, "modifiedAt", photo.modifiedAt);
    return o;
}

BTRemoteFolder readFolder(const Json& o) {
    if (!o.is_object()) throw SnapshotShapeError{};
    BTRemoteFolder folder;
    folder.id = uuid(member(o, "id"));
    folder.zoneName = text(member(o, "zoneName"));
    folder.displayName = text(member(o, "displayName"));
    folder.displayPath = text(member(o, "displayPath"));
    folder.rootName = text(member(o, "rootName"));
    folder.deviceID = text(member(o, "deviceID"));
    folder.deviceName = text(member(o, "deviceName"));
    folder.photoCount = integer(member(o, "photoCount"));
    folder.totalBytes = integer(member(o, "totalBytes"));
    folder.modifiedAt = optionalOf<platform::Date>(o, "modifiedAt", date);
    return folder;
}

BTRemotePhoto readPhoto(const Json& o) {
    if (!o.is_object()) throw SnapshotShapeError{};
    BTRemotePhoto photo;
    photo.id = uuid(member(o, "id"));
    photo.folderID = uuid(member(o, "folderID"));
    photo.zoneName = text(member(o, "zoneName"));
    photo.fileName = text(member(o, "fileName"));
    photo.relativePath = text(member(o, "relativePath"));
    photo.deviceID = text(member(o, "deviceID"));
    photo.byteSize = integer(member(o, "byteSize"));
    photo.fileModifiedAt = date(member(o, "fileModifiedAt"));
    photo.contentFingerprint = text(member(o, "contentFingerprint"));
    photo.pixelWidth = integer(member(o, "pixelWidth"));
    photo.pixelHeight = integer(member(o, "pixelHeight"));
    photo.captureDate = optionalOf<platform::Date>(o, "captureDate", date);
    photo.rating = integer(member(o, "rating"));
    photo.label = optionalOf<std::string>(o, "label", text);
    photo.hasProxy = flag(member(o, "hasProxy"));
    photo.xmpModifiedAt = optionalOf<platform::Date>(o, "xmpModifiedAt", date);
    photo.modifiedAt = optionalOf<platform::Date>(o, "modifiedAt", date);
    return photo;
}

std::optional<Json> parseObject(std::string_view text) {
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

std::string BTLibrarySnapshot::encode() const {
    OrderedJson o = OrderedJson::object();
    if (userRecordName) o["userRecordName"] = *userRecordName;
    OrderedJson archived = OrderedJson::object();
    for (const auto& [zone, bytes] : tokens) archived[zone] = platform::base64::encode(bytes);
    o["tokens"] = std::move(archived);
    OrderedJson folderArray = OrderedJson::array();
    for (const auto& folder : folders) folderArray.push_back(folderJSON(folder));
    o["folders"] = std::move(folderArray);
    OrderedJson photoArray = OrderedJson::array();
    for (const auto& photo : photos) photoArray.push_back(photoJSON(photo));
    o["photos"] = std::move(photoArray);
    // Names from records may hold any bytes: replace what is not UTF-8
    // rather than fail the whole save.
    return o.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::optional<BTLibrarySnapshot> BTLibrarySnapshot::decode(std::string_view text) {
    auto parsed = parseObject(text);
    if (!parsed) return std::nullopt;
    try {
        BTLibrarySnapshot snapshot;
        snapshot.userRecordName =
            optionalOf<std::string>(*parsed, "userRecordName", librarykit::text);
        const Json& archived = member(*parsed, "tokens");
        if (!archived.is_object()) return std::nullopt;
        for (const auto& [zone, value] : archived.items()) {
            auto bytes = platform::base64::decode(librarykit::text(value));
            if (!bytes) return std::nullopt;
            snapshot.tokens[zone] = std::move(*bytes);
        }
        const Json& folderArray = member(*parsed, "folders");
        const Json& photoArray = member(*parsed, "photos");
        if (!folderArray.is_array() || !photoArray.is_array()) return std::nullopt;
        snapshot.folders.reserve(folderArray.size());
        for (const auto& folder : folderArray) snapshot.folders.push_back(readFolder(folder));
        snapshot.photos.reserve(photoArray.size());
        for (const auto& photo : photoArray) snapshot.photos.push_back(readPhoto(photo));
        return snapshot;
    } catch (const SnapshotShapeError&) {
        return std::nullopt;
    }
}

std::map<std::string, platform::cloud::Bytes> archiveChangeTokens(
    const std::map<std::string, platform::cloud::ServerChangeToken>& tokens) {
    std::map<std::string, platform::cloud::Bytes> archived;
    for (const auto& [zone, token] : tokens)
        archived.emplace(zone, platform::cloud::TokenArchive::encode(token));
    return archived;
}

std::map<std::string, platform::cloud::ServerChangeToken> unarchiveChangeTokens(
    const std::map<std::string, platform::cloud::Bytes>& archived) {
    std::map<std::string, platform::cloud::ServerChangeToken> tokens;
    for (const auto& [zone, bytes] : archived)
        if (auto token = platform::cloud::TokenArchive::decode(bytes)) tokens.emplace(zone, *token);
    return tokens;
}

std::string BTProxyMeta::encode() const {
    OrderedJson o = OrderedJson::object();
    o["longEdge"] = longEdge;
    o["isHDR"] = isHDR;
    return o.dump();
}

std::optional<BTProxyMeta> BTProxyMeta::decode(std::string_view text) {
    auto parsed = parseObject(text);
    if (!parsed) return std::nullopt;
    try {
        return BTProxyMeta{integer(member(*parsed, "longEdge")), flag(member(*parsed, "isHDR"))};
    } catch (const SnapshotShapeError&) {
        return std::nullopt;
    }
}

}  // namespace librarykit
