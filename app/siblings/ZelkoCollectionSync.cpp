/*
 * Feeds the store from iCloud along two paths. The start-up path runs once on the queue, waits
 * until thumbnail work is quiet, reads every relevant zone and hands the full result to reconcile.
 * The other path takes records and deletions from a fetch and passes them to ingest and
 * removePieces. Both may overlap, so the start-up path notes its starting time, by which the store
 * recognises pieces that arrived meanwhile. Outcomes go to the log, not to the caller.
 */
#include "app/siblings/ZelkoCollectionSync.hpp"

#include <set>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/siblings/SiblingsLog.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "platform/Text.hpp"
#include "platform/cloud/Container.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;

void logFailure(const cloud::CloudError& error) {
    for (auto& line : ZelkoCollectionSync::failureLines(error)) SiblingsLog::write(std::move(line));
}
constexpr std::string_view zelkoPrefix = "🗂 Zelko collezioni: ";

// One zone's records of the collection type, page after page.
cloud::Result<void> queryZone(cloud::Database& database, const cloud::RecordZoneID& zoneID,
                              std::vector<ZelkoCollectionStore::ZonePiece>& into) {
    cloud::QueryRequest request;
    request.queryOrCursor = cloud::Query{std::string(librarykit::BTSchema::RecordType::collection),
                                         cloud::Predicate::always()};
    request.zoneID = zoneID;
    // The first request carries the query and each later one the cursor of the page before; a page
    // without a cursor is the last.
    while (true) {
        auto page = database.query(request);
        if (!page) return std::unexpected(page.error());
        // Records that cannot be read as a chunk are left out without failing the query.
        for (const cloud::Record& record : page->records)
            if (auto piece = BTCollectionRecord::read(record))
                into.emplace_back(record.recordID().zoneID.zoneName, std::move(*piece));
        if (!page->cursor) return {};
        request.queryOrCursor = *page->cursor;
    }
}

}  // namespace

ZelkoCollectionSync::ZelkoCollectionSync(ZelkoCollectionStore& store,
                                         platform::Entitlements entitlements, Services services,
                                         platform::DispatchQueue queue)
    : store_(store),
      entitlements_(std::move(entitlements)),
      services_(std::move(services)),
      queue_(std::move(queue)) {}

ZelkoCollectionSync& ZelkoCollectionSync::shared() {
    return platform::SharedInstance<ZelkoCollectionSync>::get();
}

std::shared_ptr<ZelkoCollectionSync> ZelkoCollectionSync::makeSharedInstance() {
    Services services;
    services.privateDatabase = cloud::programPrivateDatabase;
    services.pipelineIsQuiet = &ZelkoCollectionSync::thumbnailWorkIsQuiet;
    return std::make_shared<ZelkoCollectionSync>(
        ZelkoCollectionStore::shared(), platform::Entitlements::process(), std::move(services));
}

// Both must be idle: an opening folder or a queued priority image is enough to hold the query
// back.
bool ZelkoCollectionSync::thumbnailWorkIsQuiet() {
    return !ThumbnailScheduler::shared().isOpeningFolder() &&
           !MultiResolutionCache::shared().isPriorityImageQueued();
}

// Can be called again: the query is queued only once. A call that stops for lack of the
// entitlement or the database does not set started_, so a later one can still succeed. The queued
// work uses this object and the database by pointer, so both must live until it is done.
void ZelkoCollectionSync::start() {
    if (!entitlements_.includesContainer(platform::Entitlements::programContainer)) return;
    cloud::Database* database = services_.privateDatabase ? services_.privateDatabase() : nullptr;
    if (!database) return;
    {
        std::lock_guard guard(lock_);
        if (started_) return;
        started_ = true;
    }
    queue_.async([this, database] { waitThenRun(database); });
}

void ZelkoCollectionSync::waitThenRun(cloud::Database* database) {
    if (services_.pipelineIsQuiet && !services_.pipelineIsQuiet()) {
        // Queues a new check instead of sleeping, so other work on the queue can run in between.
        // Without a pipelineIsQuiet service there is no waiting at all.
        queue_.asyncAfter(1.0, [this, database] { waitThenRun(database); });
        return;
    }
    runStartupQuery(*database);
}

// The user's own library zone comes first and is included even if the server does not list it. The
// search in `zones` keeps it from being added again and read twice.
cloud::Result<std::vector<cloud::RecordZoneID>> ZelkoCollectionSync::zonesToQuery(
    cloud::Database& database) {
    std::vector<cloud::RecordZoneID> zones{
        cloud::RecordZoneID{std::string(librarykit::BTSchema::libraryZoneName),
                            std::string(cloud::currentUserDefaultName)}};
    auto all = database.allRecordZones();
    if (!all) return std::unexpected(all.error());
    for (const cloud::RecordZone& zone : *all)
        if (librarykit::BTZelkoLibrary::libraryID(zone.zoneID.zoneName) &&
            std::ranges::find(zones, zone.zoneID) == zones.end())
            zones.push_back(zone.zoneID);
    return zones;
}

void ZelkoCollectionSync::runStartupQuery(cloud::Database& database) {
    // Must be taken before the first request. Taken later, a piece that a fetch delivered during
    // the query could seem older than the query and be dropped by reconcile.
    const platform::Date startedAt = platform::Date::now();
    std::vector<ZelkoCollectionStore::ZonePiece> collected;
    auto zones = zonesToQuery(database);
    if (!zones) return logFailure(zones.error());
    int zonesRead = 0;
    for (const cloud::RecordZoneID& zone : *zones) {
        auto read = queryZone(database, zone, collected);
        if (read) {
            ++zonesRead;
            continue;
        }
        // A zone that does not exist holds no pieces, so the query goes on and does not count it
        // as read.
        if (read.error().code == cloud::CloudErrorCode::zoneNotFound) continue;
        // Any other error stops before reconcile: pieces of unread zones would be missing from the
        // list and be dropped as deleted.
        return logFailure(read.error());
    }
    const auto counts = store_.reconcile(collected, startedAt);
    std::vector<BTCollectionRecord> pieces;
    for (const auto& [zone, piece] : collected) pieces.push_back(piece);
    // Assembled only for the log line. It counts what the query itself returned, while the store
    // may also keep older complete states.
    const auto complete = BTCollectionRecord::assemble(pieces);
    std::set<std::string> libraries;
    // Libraries are told apart by name, or by device if the name is empty.
    for (const auto& collection : complete)
        libraries.insert(collection.libraryName.empty() ? collection.deviceID
                                                        : collection.libraryName);
    SiblingsLog::write(std::string(zelkoPrefix) + std::to_string(collected.size()) + " pezzi (" +
                       std::to_string(complete.size()) + " collezioni complete, " +
                       std::to_string(libraries.size()) +
                       " librerie) letti da iCloud all'avvio in " + std::to_string(zonesRead) +
                       " zona/e — " + std::to_string(counts.newOrUpdated) + " nuove/aggiornate, " +
                       std::to_string(counts.removed) + " tolte");
}

// Returns one line for an unknown item, which is reported as nothing there yet and not as a
// failure. Other errors give a general line, followed by at most one hint.
std::vector<std::string> ZelkoCollectionSync::failureLines(const cloud::CloudError& error) {
    const std::string type(librarykit::BTSchema::RecordType::collection);
    // Lowercased once, so the phrases searched for below must be in lower case as well.
    const std::string probe =
        platform::Text::lowercased(error.userInfoText() + " " + error.description);
    if (error.code == cloud::CloudErrorCode::unknownItem)
        return {std::string(zelkoPrefix) + "nessuna su iCloud (" + std::to_string(error.number()) +
                ")"};
    std::vector<std::string> lines{std::string(zelkoPrefix) + "lettura all'avvio fallita — " +
                                   error.description +
                                   " [lo specchio locale resta com'era; il fetch del motore "
                                   "continua]"};
    // Text such as "Field 'recordName' is not marked queryable" matches here, giving two lines:
    // the general failure and the index hint.
    if (probe.find("queryable") != std::string::npos ||
        probe.find("not marked") != std::string::npos) {
        lines.push_back(std::string(zelkoPrefix) + "sembra l'INDICE mancante — su " + type +
                        " il campo recordName non e' QUERYABLE in questo ambiente "
                        "(`cloudctl schema deploy` installa lo schema con recordName "
                        "QUERYABLE e lo copia in Production).");
    } else if (probe.find("did not find record type") != std::string::npos ||
               probe.find("unknown record type") != std::string::npos) {
        lines.push_back(std::string(zelkoPrefix) + "il tipo " + type +
                        " non esiste ancora in questo ambiente — nasce alla prima scrittura "
                        "di Zelko (Development) o va promosso con `cloudctl schema deploy` "
                        "(Production).");
    }
    return lines;
}

// Passes the readable chunks to the store in one call, so that several chunks of a collection are
// assembled together and cause one save at most.
void ZelkoCollectionSync::applyFetched(const std::vector<cloud::Record>& records) {
    std::vector<ZelkoCollectionStore::ZonePiece> pairs;
    for (const cloud::Record& record : records)
        if (auto piece = BTCollectionRecord::read(record))
            pairs.emplace_back(record.recordID().zoneID.zoneName, std::move(*piece));
    if (pairs.empty()) return;
    const int changed = store_.ingest(pairs);
    std::set<platform::UUID> ids;
    // A set, so three chunks of one collection count as one.
    for (const auto& [zone, piece] : pairs) ids.insert(piece.collectionID);
    if (changed == 0) {
        SiblingsLog::write(std::string(zelkoPrefix) + std::to_string(pairs.size()) +
                           " pezzo/i di " + std::to_string(ids.size()) +
                           " collezione/i dal fetch — in attesa dei pezzi mancanti o gia' noti");
        return;
    }
    std::map<platform::UUID, BTCollectionRecord::Assembled> byID;
    // Read again after ingest, since that returns only a number.
    for (auto& collection : store_.assembledCollections())
        byID.emplace(collection.collectionID, std::move(collection));
    std::vector<const BTCollectionRecord::Assembled*> listed;
    // A collection that is still incomplete has no entry and is passed over. The pointers lead
    // into `byID`, which must not change from here on.
    for (const auto& id : ids)
        if (auto it = byID.find(id); it != byID.end()) listed.push_back(&it->second);
    std::string names;
    // At most four names are written: with six collections, four appear, followed by " …".
    for (std::size_t i = 0; i < listed.size() && i < 4; ++i)
        names += (i ? ", " : "") + std::string("«") + listed[i]->name + "» (" +
                 std::to_string(listed[i]->memberAssetIDs.size()) + ")";
    if (listed.size() >= 5) names += " …";
    SiblingsLog::write(std::string(zelkoPrefix) + std::to_string(changed) +
                       " aggiornata/e dal fetch (" + std::to_string(pairs.size()) + " pezzi) — " +
                       names);
}

// A deletion brings only an ID, so the record name has to show whether it was a chunk. The key
// must equal what ZelkoCollectionStore::pieceKey made when the piece was stored.
void ZelkoCollectionSync::applyDeleted(const std::vector<cloud::RecordID>& recordIDs) {
    std::vector<std::string> keys;
    for (const cloud::RecordID& id : recordIDs)
        if (librarykit::BTAssetID::collectionChunk(id.recordName))
            keys.push_back(id.zoneID.zoneName + "|" + id.recordName);
    if (keys.empty()) return;
    const auto counts = store_.removePieces(keys);
    // Deletions of pieces the store did not hold leave no log line.
    if (counts.removedPieces == 0) return;
    std::string line = std::string(zelkoPrefix) + std::to_string(counts.removedPieces) +
                       " pezzo/i tolto/i da Zelko";
    if (counts.vanishedCollections >= 1)
        line += ", " + std::to_string(counts.vanishedCollections) + " collezione/i sparita/e";
    SiblingsLog::write(std::move(line));
}

}  // namespace quillmarsh
