/*
 * Holds the collection chunks and derives from them the collections that the rest of the program
 * sees. Each changing operation loads the mirror first, then alters the pieces under the lock
 * while noting the collections it touched, and has those reassembled. After releasing the lock it
 * saves if something relevant changed, and the save also queues the change notice. An incomplete
 * set of new pieces does not displace the last complete state. Readers get copies, so they need no
 * lock afterwards.
 */
#include "app/siblings/ZelkoCollectionStore.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/siblings/SiblingsLog.hpp"
#include "app/sync/SyncStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/JSONString.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {
namespace {

using nlohmann::json;

// A missing member and one of the wrong type give the same empty result, so decodePiece needs a
// single test for both.
std::optional<std::string> text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The JSON parser stores 3.0 as a floating-point number, so it is refused here; only 3 is
// accepted.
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
    // A missing ID and one that does not parse both leave `parsed` empty and fail the check below.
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
    // All members are checked before one is dereferenced. The comparison with end() must come
    // before is_array() or is_number(), since the end iterator may not be read. `kind` must be
    // present although its text is not used.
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
    // Integers are accepted too: appendPiece writes 12.0 as "12", which parses back as an integer.
    piece.modifiedAt = platform::Date::fromReference(modifiedAt->get<double>());
    piece.schemaVersion = *schemaVersion;
    return piece;
}

// The mirror's two members, both required; one bad piece fails the file.
struct DecodedMirror {
    std::map<std::string, BTCollectionRecord> pieces;
    std::vector<std::vector<BTCollectionRecord>> complete;
};

// Decodes into a separate result, so a bad piece at the very end still leaves the store untouched
// instead of half filled.
std::optional<DecodedMirror> decodeMirror(const json& mirror) {
    if (!mirror.is_object()) return std::nullopt;
    auto pieces = mirror.find("pieces");
    auto complete = mirror.find("complete");
    if (pieces == mirror.end() || !pieces->is_object() || complete == mirror.end() ||
        !complete->is_array())
        return std::nullopt;
    DecodedMirror result;
    for (const auto& [key, stored] : pieces->items()) {
        auto piece = decodePiece(stored);
        if (!piece) return std::nullopt;
        result.pieces.emplace(key, std::move(*piece));
    }
    for (const auto& element : *complete) {
        if (!element.is_array()) return std::nullopt;
        std::vector<BTCollectionRecord> list;
        for (const auto& stored : element) {
            auto piece = decodePiece(stored);
            if (!piece) return std::nullopt;
            list.push_back(std::move(*piece));
        }
        result.complete.push_back(std::move(list));
    }
    return result;
}

// A JSON string; text that is not UTF-8 gets the replacement character
// where a byte does not fit, so the mirror always parses again.
void appendString(std::string& out, std::string_view text) {
    if (!platform::Text::isValidUTF8(text)) {
        // The `replace` handler matters: by default dump() throws on invalid UTF-8.
        out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    platform::appendJSONString(out, text);
}

// Ends with a comma in every case; appendPiece turns the last one into the closing brace. `name`
// is written without escaping, so it must be a plain literal.
void appendMember(std::string& out, std::string_view name, std::string_view text) {
    out += '"';
    out += name;
    out += "\":";
    appendString(out, text);
    out += ',';
}

// Numbers go out without quotes, because `integer` refuses a string when the mirror is read back.
void appendMember(std::string& out, std::string_view name, std::int64_t number) {
    out += '"';
    out += name;
    out += "\":";
    out += std::to_string(number);
    out += ',';
}

// One stored piece, its members in the mirror's order, written directly:
// a JSON document per piece would cost more than the file write.
void appendPiece(std::string& out, const BTCollectionRecord& piece) {
    out += '{';
    appendMember(out, "collectionID", uppercaseUUIDString(piece.collectionID));
    appendMember(out, "chunkIndex", piece.chunkIndex);
    appendMember(out, "chunkCount", piece.chunkCount);
    appendMember(out, "name", piece.name);
    appendMember(out, "libraryID", piece.libraryID);
    appendMember(out, "libraryName", piece.libraryName);
    appendMember(out, "deviceID", piece.deviceID);
    appendMember(out, "deviceName", piece.deviceName);
    appendMember(out, "parentSetPath", piece.parentSetPath);
    // Written as a constant, but it cannot be left out: decodePiece rejects a piece without it,
    // and with that the whole file.
    appendMember(out, "kind", "regular");
    out += "\"memberAssetIDs\":[";
    for (std::size_t i = 0; i < piece.memberAssetIDs.size(); ++i) {
        if (i) out += ',';
        appendString(out, piece.memberAssetIDs[i]);
    }
    out += "],";
    appendMember(out, "memberCount", piece.memberCount);
    appendMember(out, "revision", piece.revision);
    // The shortest form of a double takes at most 24 characters, so the conversion fits. That form
    // reads back to exactly the same value, which the date comparisons in ingest and reconcile
    // rely on after a restart.
    char number[32];
    // JSON has no NaN or infinity; one such date would make the whole mirror unreadable at the
    // next launch.
    const double seconds = std::isfinite(piece.modifiedAt.secondsSinceReferenceDate)
                               ? piece.modifiedAt.secondsSinceReferenceDate
                               : 0.0;
    const auto written = std::to_chars(number, number + sizeof number, seconds);
    out += "\"modifiedAt\":";
    out.append(number, written.ptr);
    out += ',';
    appendMember(out, "schemaVersion", piece.schemaVersion);
    // Replaces the comma left by the last member: `"schemaVersion":1,` becomes
    // `"schemaVersion":1}`. The last thing written before this must therefore be an appendMember
    // call.
    out.back() = '}';
}

}  // namespace

// Nothing is read here. `center` must outlive the store and the notices it has queued, since
// save() passes on a bare pointer to it.
ZelkoCollectionStore::ZelkoCollectionStore(std::filesystem::path mirrorFile,
                                           platform::NotificationCenter& center)
    : mirrorFile_(std::move(mirrorFile)), center_(center) {}

ZelkoCollectionStore& ZelkoCollectionStore::shared() {
    return platform::SharedInstance<ZelkoCollectionStore>::get();
}

std::shared_ptr<ZelkoCollectionStore> ZelkoCollectionStore::makeSharedInstance() {
    return std::make_shared<ZelkoCollectionStore>(
        std::filesystem::path(SyncStore::syncFolderURL().path()) / mirrorFileName);
}

// The zone is part of the key, so equal record names in two zones stay two pieces.
// ZelkoCollectionSync::applyDeleted builds the same string from a record ID; a change to the
// format has to be made in both places, or deletions no longer find their pieces.
std::string ZelkoCollectionStore::pieceKey(std::string_view zoneName,
                                           const BTCollectionRecord& piece) {
    return std::string(zoneName) + "|" + piece.recordName();
}

// Must be called without lock_ held: the loading step takes that lock itself, and std::mutex is
// not recursive.
void ZelkoCollectionStore::loadIfNeeded() {
    // Every caller waits here until the file has been read, so no operation
    // sees (or saves) the store before the mirror's pieces are in it.
    std::call_once(loadOnce_, [this] {
        auto bytes = platform::FileSystem::readFile(mirrorFile_);
        // Returning normally marks the load as done, so a missing or malformed file is not tried
        // again by this store.
        if (!bytes) return;
        // The final `false` turns off exceptions: a syntax error gives a discarded value, tested
        // on the next line.
        auto mirror = json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (mirror.is_discarded()) return;
        auto decoded = decodeMirror(mirror);
        if (!decoded) return;
        std::lock_guard guard(lock_);
        restore(decoded->pieces, decoded->complete);
    });
}

// The complete states are assembled again from their stored pieces, because the mirror does not
// hold the assembled form. receivedAt_ stays empty for restored pieces, which lets reconcile drop
// those the query no longer returns.
void ZelkoCollectionStore::restore(const std::map<std::string, BTCollectionRecord>& storedPieces,
                                   const std::vector<std::vector<BTCollectionRecord>>& complete) {
    for (const auto& [key, piece] : storedPieces) pieces_.try_emplace(key, piece);
    for (const auto& list : complete) {
        auto assembled = BTCollectionRecord::assemble(list);
        if (assembled.empty()) continue;
        // Copied out first, since the assembled collection is moved away in the next statement.
        const platform::UUID id = assembled.front().collectionID;
        // If two lists yield the same ID, the first one wins, and its pieces are recorded only
        // when the insertion succeeded. This keeps both maps describing the same state.
        if (assembled_.try_emplace(id, std::move(assembled.front())).second)
            completePieces_[id] = list;
    }
}

// Brings the derived state in line with pieces_ for the touched collections and returns how many
// changed, removals included. If A has lost all its pieces, B is still incomplete and C is
// complete for the first time, A is erased, B keeps what it had and the result is 2.
int ZelkoCollectionStore::reassemble(const std::set<platform::UUID>& touched) {
    if (touched.empty()) return 0;
    // One pass over pieces_ gathers the pieces of all touched collections, as the map is ordered
    // by key and not by collection.
    std::map<platform::UUID, std::vector<BTCollectionRecord>> gathered;
    for (const auto& [key, piece] : pieces_)
        if (touched.contains(piece.collectionID)) gathered[piece.collectionID].push_back(piece);
    int changed = 0;
    for (const platform::UUID& id : touched) {
        auto found = gathered.find(id);
        if (found == gathered.end()) {
            completePieces_.erase(id);
            // Counts only if there was a complete state to lose; pieces that never made up a
            // collection vanish uncounted.
            changed += assembled_.erase(id) > 0 ? 1 : 0;
            continue;
        }
        auto assembled = BTCollectionRecord::assemble(found->second);
        if (assembled.empty()) continue;  // the last complete state stays
        auto current = assembled_.find(id);
        // An equal result is no change: it is not counted, so it causes no save or notice by
        // itself.
        if (current != assembled_.end() && current->second == assembled.front()) continue;
        std::vector<BTCollectionRecord> complete;
        // pieces_ can hold chunks of several revisions at once; only those of the assembled
        // revision belong to the complete state. This must run before the assembled value is moved
        // below.
        for (auto& piece : found->second)
            if (piece.revision == assembled.front().revision) complete.push_back(std::move(piece));
        completePieces_[id] = std::move(complete);
        assembled_.insert_or_assign(id, std::move(assembled.front()));
        ++changed;
    }
    return changed;
}

// A piece replaces the stored one unless it is identical or older. With 200 stored, a piece dated
// 150 is ignored, while a different one also dated 200 is taken.
int ZelkoCollectionStore::ingest(const std::vector<ZonePiece>& incoming) {
    loadIfNeeded();
    const platform::Date now = platform::Date::now();
    int changed = 0;
    {
        std::lock_guard guard(lock_);
        std::set<platform::UUID> touched;
        for (const auto& [zone, piece] : incoming) {
            const std::string key = pieceKey(zone, piece);
            // Noted before the test below, so a piece that is already known also counts as just
            // received and survives a reconcile that started earlier.
            receivedAt_[key] = now;
            auto stored = pieces_.find(key);
            if (stored != pieces_.end() &&
                (stored->second == piece || stored->second.modifiedAt > piece.modifiedAt))
                continue;
            pieces_.insert_or_assign(key, piece);
            touched.insert(piece.collectionID);
        }
        changed = reassemble(touched);
    }
    // Called after the lock is released, because save() takes lock_ itself. Pieces that complete
    // nothing yet reach the file with a later save.
    if (changed > 0) save();
    return changed;
}

// `queried` must be the full result of the query: a key missing from it is taken as deleted,
// unless the piece arrived while the query ran.
ZelkoCollectionStore::ReconcileCounts ZelkoCollectionStore::reconcile(
    const std::vector<ZonePiece>& queried, platform::Date startedAt) {
    loadIfNeeded();
    // Holds pointers into `queried`, which outlives this call. If a key occurs twice, the later
    // modification date wins.
    std::map<std::string, const BTCollectionRecord*> byKey;
    for (const auto& [zone, piece] : queried) {
        auto [it, inserted] = byKey.try_emplace(pieceKey(zone, piece), &piece);
        if (!inserted && piece.modifiedAt > it->second->modifiedAt) it->second = &piece;
    }
    const platform::Date now = platform::Date::now();
    ReconcileCounts counts;
    {
        std::lock_guard guard(lock_);
        std::set<platform::UUID> touched;
        for (const auto& [key, piece] : byKey) {
            auto stored = pieces_.find(key);
            if (stored != pieces_.end() &&
                (stored->second == *piece || stored->second.modifiedAt > piece->modifiedAt))
                continue;
            pieces_.insert_or_assign(key, *piece);
            receivedAt_[key] = now;
            touched.insert(piece->collectionID);
        }
        for (auto it = pieces_.begin(); it != pieces_.end();) {
            if (byKey.contains(it->first)) {
                ++it;
                continue;
            }
            auto received = receivedAt_.find(it->first);
            // With a start at 100, a piece received at 105 stays, because a fetch may have
            // delivered it after its zone was read. One received at 95 goes.
            if (received != receivedAt_.end() && !(received->second < startedAt)) {
                ++it;
                continue;
            }
            // Read before the erase below, which destroys the piece.
            touched.insert(it->second.collectionID);
            if (received != receivedAt_.end()) receivedAt_.erase(received);
            it = pieces_.erase(it);
        }
        // reassemble gives one total for updates and removals, so the IDs from before are needed
        // to separate them. If A disappears, B is updated and C is new, the total is 3, removed is
        // 1 and newOrUpdated is 2.
        std::set<platform::UUID> before;
        for (const auto& [id, collection] : assembled_) before.insert(id);
        const int changed = reassemble(touched);
        for (const auto& id : before) counts.removed += assembled_.contains(id) ? 0 : 1;
        counts.newOrUpdated = changed - counts.removed;
    }
    if (counts.newOrUpdated + counts.removed >= 1) save();
    return counts;
}

// Unknown and repeated keys are skipped, so the count covers only pieces really erased. A
// collection vanishes with its last piece; as long as one is left, an assembled state remains.
ZelkoCollectionStore::RemovalCounts ZelkoCollectionStore::removePieces(
    const std::vector<std::string>& keys) {
    loadIfNeeded();
    RemovalCounts counts;
    {
        std::lock_guard guard(lock_);
        std::set<platform::UUID> touched;
        for (const std::string& key : keys) {
            auto stored = pieces_.find(key);
            if (stored == pieces_.end()) continue;
            touched.insert(stored->second.collectionID);
            pieces_.erase(stored);
            receivedAt_.erase(key);
            ++counts.removedPieces;
        }
        const auto before = assembled_.size();
        reassemble(touched);
        counts.vanishedCollections = int(before - assembled_.size());
    }
    // Saves even if no collection changed, unlike ingest, so that the erased pieces leave the file
    // too.
    if (counts.removedPieces > 0) save();
    return counts;
}

void ZelkoCollectionStore::save() {
    // Held from building the text until the file is written. Otherwise a thread with an older text
    // could write last and undo a newer save.
    std::lock_guard saving(saveLock_);
    std::string mirror = "{\"pieces\":{";
    {
        std::lock_guard guard(lock_);
        bool first = true;
        for (const auto& [key, piece] : pieces_) {
            if (!first) mirror += ',';
            first = false;
            appendString(mirror, key);
            mirror += ':';
            appendPiece(mirror, piece);
        }
        mirror += "},\"complete\":[";
        first = true;
        for (const auto& [id, list] : completePieces_) {
            if (!first) mirror += ',';
            first = false;
            mirror += '[';
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (i) mirror += ',';
                appendPiece(mirror, list[i]);
            }
            mirror += ']';
        }
        mirror += "]}";
    }
    auto written = platform::FileSystem::createDirectories(mirrorFile_.parent_path());
    // Skipped when the folder could not be made; `written` then still holds that first error for
    // the log.
    if (written) written = platform::FileSystem::writeAtomically(mirrorFile_, mirror);
    if (!written)
        SiblingsLog::write("🗂 Zelko collezioni: salvataggio di " +
                           mirrorFile_.filename().string() + " fallito — " +
                           written.error().description());
    // Posted even after a failed write, since the state in memory has changed all the same.
    platform::DispatchQueue::main().async(
        [center = &center_] { center->post(ZelkoCollectionsChanged{}); });
}

std::vector<BTCollectionRecord::Assembled> ZelkoCollectionStore::assembledCollections() {
    loadIfNeeded();
    std::lock_guard guard(lock_);
    std::vector<BTCollectionRecord::Assembled> result;
    for (const auto& [id, collection] : assembled_) result.push_back(collection);
    return result;
}

std::vector<BTCollectionRecord::Assembled> ZelkoCollectionStore::collections(
    std::string_view deviceID, const std::set<std::string>& libraryIDs) {
    std::vector<BTCollectionRecord::Assembled> result;
    for (auto& collection : assembledCollections()) {
        // An empty stored ID matches nothing, even if `deviceID` is empty as well.
        const bool byDevice = !collection.deviceID.empty() && collection.deviceID == deviceID;
        const bool byLibrary = !collection.libraryID.empty() && !libraryIDs.empty() &&
                               libraryIDs.contains(collection.libraryID);
        // Moves out of the copy made by assembledCollections, so the store's own state is not
        // affected.
        if (byDevice || byLibrary) result.push_back(std::move(collection));
    }
    return result;
}

std::map<std::string, BTCollectionRecord> ZelkoCollectionStore::piecesForTesting() {
    loadIfNeeded();
    std::lock_guard guard(lock_);
    return pieces_;
}

}  // namespace quillmarsh
