#include "app/siblings/ZelkoCollectionStore.hpp"

#include <nlohmann/json.hpp>
#include <optional>

#include "app/sync/SyncStore.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {
namespace {

using nlohmann::json;

std::optional<std::string> text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integer(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Every member is required; a piece that lacks one fails the whole file.
std::optional<BTCollectionRecord> decodePiece(const json& object) {
    if (!object.is_object()) return std::nullopt;
    BTCollectionRecord piece;
    auto id = text(object, "collectionID");
    auto parsed = id ? platform::UUID::parse(*id) : std::nullopt;
    auto chunkIndex = integer(object, "chunkIndex");
    auto chunkCount = integer(object, "chunkCount");
    auto name = text(object, "name");
    auto libraryID = text(object, "libraryID");
    auto libraryName = text(object, "libraryName");
    auto deviceID = text(object, "deviceID");
    auto deviceName = text(object, "deviceName");
    auto parentSetPath = text(object, "parentSetPath");
    auto kind = text(object, "kind");
    auto memberCount = integer(object, "memberCount");
    auto revision = text(object, "revision");
    auto schemaVersion = integer(object, "schemaVersion");
    auto members = object.find("memberAssetIDs");
    auto modifiedAt = object.find("modifiedAt");
    if (!parsed || !chunkIndex || !chunkCount || !name || !libraryID || !libraryName || !deviceID ||
        !deviceName || !parentSetPath || !kind || !memberCount || !revision || !schemaVersion ||
        members == object.end() || !members->is_array() || modifiedAt == object.end() ||
        !modifiedAt->is_number()) {
        return std::nullopt;
    }
    piece.collectionID = *parsed;
    piece.chunkIndex = *chunkIndex;
    piece.chunkCount = *chunkCount;
    piece.name = *name;
    piece.libraryID = *libraryID;
    piece.libraryName = *libraryName;
    piece.deviceID = *deviceID;
    piece.deviceName = *deviceName;
    piece.parentSetPath = *parentSetPath;
    piece.kind = BTCollectionRecord::Kind::regular;  // every stored kind reads as regular
    for (const auto& member : *members) {
        if (!member.is_string()) return std::nullopt;
        piece.memberAssetIDs.push_back(member.get<std::string>());
    }
    piece.memberCount = *memberCount;
    piece.revision = *revision;
    piece.modifiedAt = platform::Date::fromReference(modifiedAt->get<double>());
    piece.schemaVersion = *schemaVersion;
    return piece;
}

// The "complete" member of the mirror: one array of pieces per collection.
std::optional<std::vector<std::vector<BTCollectionRecord>>> decodeComplete(const json& mirror) {
    if (!mirror.is_object() || !mirror.contains("pieces") || !mirror["pieces"].is_object()) {
        return std::nullopt;
    }
    auto complete = mirror.find("complete");
    if (complete == mirror.end() || !complete->is_array()) return std::nullopt;
    std::vector<std::vector<BTCollectionRecord>> result;
    for (const auto& element : *complete) {
        if (!element.is_array()) return std::nullopt;
        std::vector<BTCollectionRecord> pieces;
        for (const auto& stored : element) {
            auto piece = decodePiece(stored);
            if (!piece) return std::nullopt;
            pieces.push_back(std::move(*piece));
        }
        result.push_back(std::move(pieces));
    }
    return result;
}

}  // namespace

ZelkoCollectionStore::ZelkoCollectionStore(std::filesystem::path mirrorFile)
    : mirrorFile_(std::move(mirrorFile)) {}

ZelkoCollectionStore& ZelkoCollectionStore::shared() {
    return platform::SharedInstance<ZelkoCollectionStore>::get();
}

std::shared_ptr<ZelkoCollectionStore> ZelkoCollectionStore::makeSharedInstance() {
    return std::make_shared<ZelkoCollectionStore>(
        std::filesystem::path(SyncStore::syncFolderURL().path()) / mirrorFileName);
}

void ZelkoCollectionStore::loadIfNeeded() {
    {
        std::lock_guard guard(lock_);
        if (didLoad_) return;
        didLoad_ = true;
    }
    auto bytes = platform::FileSystem::readFile(mirrorFile_);
    if (!bytes) return;
    auto mirror = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (mirror.is_discarded()) return;
    auto complete = decodeComplete(mirror);
    if (!complete) return;
    std::lock_guard guard(lock_);
    for (const auto& pieces : *complete) {
        auto assembled = BTCollectionRecord::assemble(pieces);
        if (assembled.empty()) continue;
        assembled_.try_emplace(assembled.front().collectionID, std::move(assembled.front()));
    }
}

std::vector<BTCollectionRecord::Assembled> ZelkoCollectionStore::assembledCollections() {
    loadIfNeeded();
    std::lock_guard guard(lock_);
    std::vector<BTCollectionRecord::Assembled> result;
    for (const auto& [id, collection] : assembled_) result.push_back(collection);
    return result;
}

std::vector<BTCollectionRecord::Assembled> ZelkoCollectionStore::collections(
    std::string_view libraryKey, const std::set<std::string>& libraryIDs) {
    loadIfNeeded();
    std::lock_guard guard(lock_);
    std::vector<BTCollectionRecord::Assembled> result;
    for (const auto& [id, collection] : assembled_) {
        const bool byDevice = !collection.deviceID.empty() && collection.deviceID == libraryKey;
        const bool byLibrary = !collection.libraryID.empty() && !libraryIDs.empty() &&
                               libraryIDs.contains(collection.libraryID);
        if (byDevice || byLibrary) result.push_back(collection);
    }
    return result;
}

}  // namespace quillmarsh
