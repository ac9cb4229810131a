// The controller as the engines' delegate: the record batches it builds from
// the staging table, the engines' events and fetched changes, and what it
// does with the outcome of every send.
#include <algorithm>
#include <iterator>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/SchemaFieldGate.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
namespace events = platform::cloud::events;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using Lite = librarykit::BTSyncStoreLite;
using Kind = SyncEngineActivity::Kind;
using ChangeKind = cloud::PendingRecordZoneChange::Kind;
using cloud::CloudErrorCode;

namespace {

// Zone and record names and the server's texts: each line stays one.
void eventsLog(const std::string& line) {
    BufferedLogger::log(logValue(line));
}

// The bytes an asset uploads, read as its record is built: a server asset's
// known size, a local file's size, 0 for a file that cannot be read.
std::uint64_t assetBytes(const cloud::Asset& asset) {
    if (const auto content = asset.content()) return content->size;
    const auto info = platform::FileSystem::stat(asset.localPath());
    return info ? info->size : 0;
}

// The same value serves to add a save to an engine's pending changes and to take it out again.
cloud::PendingRecordZoneChange eventsSave(const cloud::RecordID& id) {
    return {ChangeKind::saveRecord, id};
}

// The switch names each reason without a default; the return after it covers a value outside the
// list.
std::string eventsReasonText(cloud::ZoneDeletionReason reason) {
    switch (reason) {
        case cloud::ZoneDeletionReason::deleted: return "deleted";
        case cloud::ZoneDeletionReason::purged: return "purged";
        case cloud::ZoneDeletionReason::encryptedDataReset: return "encryptedDataReset";
    }
    return "deleted";
}

}  // namespace

// The text has a second use: isTransient reads it. The five class names hold no space and the
// fallback does, so a new name must keep to that.
std::string SyncEngineController::transientClassName(CloudErrorCode code) {
    switch (code) {
        case CloudErrorCode::networkUnavailable: return "networkUnavailable";
        case CloudErrorCode::networkFailure: return "networkFailure";
        case CloudErrorCode::serviceUnavailable: return "serviceUnavailable";
        case CloudErrorCode::requestRateLimited: return "requestRateLimited";
        case CloudErrorCode::zoneBusy: return "zoneBusy";
        default: return "CloudError " + std::to_string(static_cast<int>(code));
    }
}

// Tests the name instead of listing the codes again: zoneBusy gives "zoneBusy", no space, so true;
// an unlisted code gives "CloudError " and its number, so false.
bool SyncEngineController::isTransient(CloudErrorCode code) {
    return transientClassName(code).find(' ') == std::string::npos;
}

// History names are left out, so rememberSystemFields and forgetSystemFields pass over them, in
// line with baseRecord, which uses no saved base for a history.
bool SyncEngineController::isOwnRecordName(std::string_view name) {
    return BTAssetID::assetUUID(name) || BTAssetID::proxyUUID(name) ||
           BTAssetID::folderUUID(name);
}

// MARK: Record batches

std::optional<cloud::RecordZoneChangeBatch> SyncEngineController::nextRecordZoneChangeBatch(
    const cloud::SendChangesContext& context, SyncEngine& engine) {
    // Sorts the pending changes in this send's scope into previews to be saved and everything
    // else. A preview's deletion counts as regular, since it carries no large file, and goes with
    // any send.
    std::vector<cloud::PendingRecordZoneChange> regular, proxies;
    for (const auto& change : engine.state().pendingRecordZoneChanges()) {
        if (!context.options.scope.contains(change)) continue;
        const bool proxy = change.kind == ChangeKind::saveRecord &&
                           BTAssetID::proxyUUID(change.recordID.recordName).has_value();
        (proxy ? proxies : regular).push_back(change);
    }
    if (regular.empty() && proxies.empty()) return std::nullopt;
    if (!proxies.empty()) {
        // An explicit send takes up to three previews per batch and skips those recordToSend has
        // already noted for this send. If the first three stay pending after a transient error,
        // the next batch passes over them and takes the next three, so the send comes to an end
        // instead of offering the same ones again.
        if (context.reason == cloud::SyncReason::manual) {
            std::set<RecordID> offered;
            {
                // Copied, so that the loop below runs without the lock.
                std::lock_guard guard(lock_);
                if (const auto found = proxiesOffered_.find(&engine); found != proxiesOffered_.end())
                    offered = found->second;
            }
            std::size_t taken = 0;
            for (const auto& change : proxies) {
                if (taken == proxiesPerBatch) break;
                if (offered.contains(change.recordID)) continue;
                regular.push_back(change);
                ++taken;
            }
        } else {
            // Large previews leave only through explicit sends.
            std::vector<RecordZoneID> zones;
            // Collects each zone once, in the order first met; the explicit send is then limited
            // to these zones.
            for (const auto& change : proxies)
                if (std::ranges::find(zones, change.recordID.zoneID) == zones.end())
                    zones.push_back(change.recordID.zoneID);
            // Only schedules the send and returns, so this batch goes on with the regular changes
            // alone. The count is for the log line.
            sendProxiesExplicitly(engine, std::move(zones), proxies.size());
        }
    }
    // Reached when just previews are pending and the send is automatic, or when all of them were
    // already offered in this explicit send.
    if (regular.empty()) return std::nullopt;
    // The batch holds the controller weakly and so does not keep it alive; once the controller is
    // gone, each record it asks for is skipped.
    std::weak_ptr<SyncEngineController> weak = weak_from_this();
    return cloud::RecordZoneChangeBatch::make(
        regular, [weak, &engine](const RecordID& id) -> std::optional<Record> {
            const auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->recordToSend(id, engine);
        });
}

std::optional<cloud::Record> SyncEngineController::recordToSend(const RecordID& recordID,
                                                                SyncEngine& engine) {
    // The record's name decides its kind, and the staging table supplies the values at this
    // moment, so a record carries what is staged when the batch is built, not what was staged when
    // the save was queued.
    const auto& name = recordID.recordName;
    // Noted before the staging table is looked at, so a preview counts as offered in this send
    // whatever becomes of it. The set is emptied when the engine announces the start or the end of
    // a send.
    if (BTAssetID::proxyUUID(name)) {
        std::lock_guard guard(lock_);
        proxiesOffered_[&engine].insert(recordID);
    }
    // Nothing is staged for this save, so it leaves the engine's queue as well; merely returning
    // no record would leave it pending.
    const auto drop = [&] {
        engine.state().remove(std::vector{eventsSave(recordID)});
        return std::nullopt;
    };
    if (const auto folderID = BTAssetID::folderUUID(name)) {
        const auto staged = staging_->folder(*folderID);
        if (!staged) return drop();
        auto record = baseRecord(recordID, BTSchema::RecordType::folder);
        // The staged values are written through the gate, which can leave out fields the server's
        // schema was found to lack. handleFailedSave teaches it those fields.
        SchemaFieldGate::apply(record, [&](Record& r) { staged->write(r); });
        std::string line = "☁️ ⇧ BTFolder «" + staged->displayName + "»";
        // A mosaic that is missing or cannot be read counts 0 bytes and is not mentioned in the
        // line.
        if (const auto bytes = staged->thumbnail ? assetBytes(*staged->thumbnail) : 0; bytes >= 1)
            line += " + mosaico " + sizeText(bytes);
        if (staged->isFavorite.value_or(false)) line += " · preferito";
        eventsLog(std::move(line));
        return record;
    }
    if (const auto assetID = BTAssetID::assetUUID(name)) {
        const auto staged = staging_->asset(*assetID);
        // A photo without staged values differs from the other kinds: besides dropping the save,
        // it tells the payloadMissing callback. The callback is copied under handlersLock_ and
        // called after the lock is released, so it may call back into the controller.
        if (!staged) {
            drop();
            std::function<void(const UUID&)> missing;
            {
                std::lock_guard guard(handlersLock_);
                missing = callbacks_.payloadMissing;
            }
            if (missing) missing(*assetID);
            return std::nullopt;
        }
        {
            std::lock_guard guard(lock_);
            // Keeps the very entry this record is built from. recordSaved uses it to tell whether
            // another value was staged while this one was on its way. A later build for the same
            // photo replaces it.
            sentAssets_[*assetID] = staged;
        }
        auto record = baseRecord(recordID, BTSchema::RecordType::asset);
        const auto leftOut = SchemaFieldGate::apply(record, [&](Record& r) { staged->write(r); });
        // The photo goes up without the fields the gate held back, and the gate is told which
        // photo that was, under the gate's own lock.
        if (!leftOut.empty()) {
            std::lock_guard gate(SchemaFieldGate::lock());
            SchemaFieldGate::deferAsset(*assetID);
        }
        std::string line = "☁️ ⇧ BTAsset " + staged->fileName + " — metadati";
        const auto tiers = staged->thumbnails();
        if (!tiers.empty()) {
            std::uint64_t bytes = 0;
            // A tier whose file cannot be read adds 0, so the logged total can be lower than the
            // number of tiers suggests.
            for (const auto& [_, tier] : tiers) bytes += assetBytes(tier);
            line += " + piramide ×" + std::to_string(tiers.size()) + " (" + sizeText(bytes) + ")";
        }
        eventsLog(std::move(line));
        return record;
    }
    if (const auto assetID = BTAssetID::proxyUUID(name)) {
        const auto staged = staging_->proxy(*assetID);
        if (!staged) return drop();
        auto record = baseRecord(recordID, BTSchema::RecordType::assetProxy);
        SchemaFieldGate::apply(record, [&](Record& r) { staged->write(r); });
        eventsLog("☁️ ⇧ BTAssetProxy " + librarykit::shortUUIDName(*assetID) +
                  "… — anteprima neutra " +
                  sizeText(staged->proxy ? assetBytes(*staged->proxy) : 0));
        return record;
    }
    // Histories are written straight to the record, without the schema gate, and leave no log
    // line.
    if (const auto assetID = BTAssetID::historyUUID(name)) {
        const auto staged = staging_->history(*assetID);
        if (!staged) return drop();
        auto record = baseRecord(recordID, BTSchema::RecordType::assetHistory);
        staged->write(record);
        return record;
    }
    // A name of none of the four kinds has no source of values, so its save is dropped too.
    return drop();
}

cloud::Record SyncEngineController::baseRecord(const RecordID& recordID,
                                               std::string_view recordType) {
    // Looks for the newest known version first: the server record of a conflict, then the saved
    // system fields, then nothing. Only the lookup holds the lock; the bytes are copied and
    // decoded after it is released.
    std::optional<Lite::Bytes> saved;
    {
        std::lock_guard guard(lock_);
        if (const auto found = conflictBases_.find(recordID); found != conflictBases_.end())
            return found->second;
        if (recordType != BTSchema::RecordType::assetHistory)
            if (const auto found = savedBases_.find(recordID); found != savedBases_.end())
                saved = found->second;
    }
    // Bytes that do not decode, or that belong to another ID or type, count as no base, and the
    // save starts from a new record.
    if (saved)
        if (auto decoded = Record::decodeSystemFields(*saved);
            decoded && decoded->recordID() == recordID && decoded->recordType() == recordType)
            return std::move(*decoded);
    return Record(std::string(recordType), recordID);
}

void SyncEngineController::sendProxiesExplicitly(SyncEngine& engine,
                                                 std::vector<RecordZoneID> zones,
                                                 std::size_t count) {
    {
        // One explicit preview send per engine at a time. A call made while one is scheduled or
        // running returns here, and the zones it brought are not added to the waiting send;
        // previews still pending are found again by a later automatic batch.
        std::lock_guard guard(lock_);
        if (!explicitProxySendInFlight_.insert(&engine).second) return;
    }
    eventsLog("☁️ Sync: " + std::to_string(count) +
              " BTAssetProxy fuori dall'invio automatico — li mando con un invio esplicito, " +
              std::to_string(proxiesPerBatch) + " per lotto");
    // The engine is held weakly during the delay, so a stop can let it go. The raw pointer is a
    // key and is not dereferenced: the in-flight mark has to be erased even when the engine no
    // longer exists.
    const auto held = strong(engine);
    std::weak_ptr<SyncEngine> weakEngine = held;
    const SyncEngine* identity = &engine;
    platform::DispatchQueue::global(platform::QoS::utility)
        .asyncAfter(explicitProxySendDelay, [weak = weak_from_this(), weakEngine, identity,
                                             zones = std::move(zones)] {
            const auto self = weak.lock();
            if (!self) return;
            const auto engine = weakEngine.lock();
            bool current;
            {
                // A stop or restart may have replaced the engine during the delay, and a dropped
                // engine must not send. The lock covers the check alone: the send below leads to
                // delegate calls that take lock_ themselves, and the mutex is not recursive.
                std::lock_guard guard(self->lock_);
                current = engine && self->isCurrentEngine(*engine);
            }
            if (current) {
                // Limited to the zones collected earlier. Its batches come back through
                // nextRecordZoneChangeBatch as a manual send, which is the branch that lets
                // previews through.
                auto sent = engine->sendChanges({cloud::ZoneScope::zoneIDs(zones)});
                if (!sent)
                    eventsLog("☁️ Sync: invio esplicito dei proxy fallito — " +
                              sent.error().description);
            }
            // Erased after the send, whether it ran, failed or was skipped; a mark left behind
            // would block every later explicit preview send for this engine.
            std::lock_guard guard(self->lock_);
            self->explicitProxySendInFlight_.erase(identity);
        });
}

// MARK: Events

void SyncEngineController::handleEvent(const cloud::SyncEvent& event, SyncEngine& engine) {
    // Both engines share this delegate, so the scope tells which one is speaking. An event type
    // without a branch below is ignored.
    const auto scope = engine.scope();
    const bool shared = scope == cloud::DatabaseScope::sharedDatabase;
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, events::StateUpdate>) {
                // Each engine has its own key, so neither overwrites the other's saved state.
                saveEngineState(e.stateSerialization, shared ? sharedEngineStateKey : engineStateKey);
            } else if constexpr (std::is_same_v<T, events::AccountChange>) {
                handleAccountChange(e);
            } else if constexpr (std::is_same_v<T, events::FetchedDatabaseChanges>) {
                handleZoneDeletions(e.deletions, engine);
            } else if constexpr (std::is_same_v<T, events::FetchedRecordZoneChanges>) {
                std::vector<RecordID> deleted;
                deleted.reserve(e.deletions.size());
                for (const auto& d : e.deletions) deleted.push_back(d.recordID);
                applyFetchedChanges(e.modifications, deleted, scope);
            } else if constexpr (std::is_same_v<T, events::SentDatabaseChanges>) {
                // A failed creation is only logged here; a missing zone is created again from
                // handleFailedSave, when a record is refused for it.
                for (const auto& [zone, error] : e.failedZoneSaves)
                    eventsLog("☁️ Sync: creazione zona fallita (" + zone.zoneID.zoneName + ") — " +
                              error.description);
            } else if constexpr (std::is_same_v<T, events::SentRecordZoneChanges>) {
                handleSentRecordZoneChanges(e, engine);
            } else if constexpr (std::is_same_v<T, events::WillFetchChanges>) {
                report(Activity::of(Kind::fetching));
            } else if constexpr (std::is_same_v<T, events::DidFetchChanges>) {
                std::optional<platform::Date> last;
                {
                    // The date is copied under the lock and reported after it is released, because
                    // report calls out of the controller.
                    std::lock_guard guard(lock_);
                    lastSyncDate_ = platform::Date::now();
                    last = lastSyncDate_;
                }
                report(Activity::idle(last));
            } else if constexpr (std::is_same_v<T, events::WillSendChanges>) {
                {
                    // A new send starts with no preview marked as offered, so those a former send
                    // left pending get another chance.
                    std::lock_guard guard(lock_);
                    lastSendEventAt_ = platform::Date::now();
                    proxiesOffered_.erase(&engine);
                }
                report(Activity::sending(pendingSaveCount()));
            } else if constexpr (std::is_same_v<T, events::DidSendChanges>) {
                std::optional<platform::Date> last;
                {
                    std::lock_guard guard(lock_);
                    lastSyncDate_ = platform::Date::now();
                    lastSendEventAt_ = *lastSyncDate_;
                    // Cleared at the end as well, so the set does not outlast the send it
                    // describes.
                    proxiesOffered_.erase(&engine);
                    last = lastSyncDate_;
                }
                report(Activity::idle(last));
            }
        },
        event);
}

void SyncEngineController::handleZoneDeletions(
    const std::vector<cloud::ZoneDeletion>& deletions, SyncEngine& engine) {
    // Copied once for the whole list and called without the lock.
    std::function<void(const RecordZoneID&)> removed;
    {
        std::lock_guard guard(handlersLock_);
        removed = hooks_.sharedZoneRemoved;
    }
    for (const auto& deletion : deletions) {
        eventsLog("☁️ Sync: zona rimossa " + deletion.zoneID.zoneName + " (" +
                  eventsReasonText(deletion.reason) + ")");
        // The two databases part here. A zone gone from the private one means lost uploads, which
        // forgetZoneUploads sorts out by name; the hook hears of shared zones alone, and not of
        // excluded ones.
        if (engine.scope() != cloud::DatabaseScope::sharedDatabase) {
            forgetZoneUploads(deletion.zoneID);
            continue;
        }
        if (XMPSyncApplier::isExcludedZone(deletion.zoneID)) continue;
        if (removed) removed(deletion.zoneID);
    }
}

void SyncEngineController::forgetZoneUploads(const RecordZoneID& zone) {
    // Every row stays verified otherwise, and the re-verification, which
    // checks unverified rows only, would never bring the photos back.
    if (zone.ownerName != cloud::currentUserDefaultName) return;
    // Works out whose rows to reset and which part of them. The library zone resets records only;
    // a shared-folder zone resets records and previews; a name ending in the previews suffix is
    // cut to its base zone and resets previews only. Any other name is ignored.
    const auto& name = zone.zoneName;
    std::string base = name;
    bool records = true, previews = BTSchema::isSharedFolderZoneName(name);
    if (name != BTSchema::libraryZoneName && !previews) {
        if (!name.ends_with(BTSchema::proxiesZoneSuffix)) return;
        base = name.substr(0, name.size() - BTSchema::proxiesZoneSuffix.size());
        if (base != BTSchema::libraryZoneName && !BTSchema::isSharedFolderZoneName(base)) return;
        records = false;
        previews = true;
    }
    store_.performAsync([base, records, previews](Lite& lite) -> SyncStore::Result<void> {
        if (auto done = lite.forgetZoneUploads(base, records, previews); !done)
            return syncstore_detail::fromLite(std::move(done));
        // The verification marker is cleared when photo records were lost, and only once the rows
        // have been reset; if the reset fails, the marker stays too. Losing previews alone leaves
        // it in place.
        if (!records) return {};
        return syncstore_detail::fromLite(lite.setMetaValue(std::nullopt, uploadVerificationKey));
    });
}

void SyncEngineController::logFetchedChanges(const std::vector<Record>& records,
                                             const std::vector<RecordID>& deletions,
                                             cloud::DatabaseScope scope) const {
    if (records.empty() && deletions.empty()) return;
    // Counts by zone, then by type. Three records of type X and one of Y in zone A, with two of X
    // in zone B, read "A: X×3 Y×1; B: X×2", both levels in name order because the maps are sorted.
    std::map<std::string, std::map<std::string, int>> tally;
    for (const auto& record : records) ++tally[record.recordID().zoneID.zoneName][record.recordType()];
    std::string line = std::string("☁️ Sync ↓ motore ") +
                       (scope == cloud::DatabaseScope::sharedDatabase ? "condiviso" : "privato") +
                       ": " + std::to_string(records.size()) + " record";
    if (!tally.empty()) {
        line += " — ";
        bool firstZone = true;
        for (const auto& [zone, types] : tally) {
            if (!firstZone) line += "; ";
            firstZone = false;
            line += zone + ": ";
            bool firstType = true;
            for (const auto& [type, count] : types) {
                if (!firstType) line += " ";
                firstType = false;
                line += type + "×" + std::to_string(count);
            }
        }
    }
    if (!deletions.empty()) line += " · " + std::to_string(deletions.size()) + " cancellazioni";
    eventsLog(std::move(line));
}

void SyncEngineController::applyFetchedChanges(const std::vector<Record>& received,
                                               const std::vector<RecordID>& receivedDeletions,
                                               cloud::DatabaseScope scope) {
    // Logged before the filter, so the counts include records that are excluded below.
    logFetchedChanges(received, receivedDeletions, scope);
    // The page itself unless some record is excluded: no copy of ten thousand
    // records on a first sync.
    std::vector<Record> kept;
    const bool anyExcluded = std::ranges::any_of(received, XMPSyncApplier::isExcluded);
    if (anyExcluded)
        for (const auto& record : received)
            if (!XMPSyncApplier::isExcluded(record)) kept.push_back(record);
    const auto& records = anyExcluded ? kept : received;
    std::vector<RecordID> deletions;
    for (const auto& id : receivedDeletions)
        if (!XMPSyncApplier::isExcludedZone(id.zoneID)) deletions.push_back(id);
    if (records.empty() && deletions.empty()) return;

    // Versions are tracked for the private database only; a page from the shared one goes straight
    // to the downstream. The tracking comes first, so that a save built while the downstream works
    // already finds the fetched version.
    if (scope == cloud::DatabaseScope::privateDatabase) {
        rememberSystemFields(records);
        {
            std::lock_guard guard(lock_);
            // Replaces conflict bases that exist and adds none. Without this, the next save would
            // be built on a version the server has already moved past and would be refused again.
            for (const auto& record : records)
                if (const auto found = conflictBases_.find(record.recordID());
                    found != conflictBases_.end())
                    found->second = record;
        }
        forgetSystemFields(deletions);
        // Every photo record's tag, in record order, one store call each; a
        // photo this computer lacks gets a verified row holding only the tag.
        for (const auto& record : records)
            if (const auto assetID = BTAssetID::assetUUID(record.recordID().recordName))
                queueStoreWrite(ChangeTag{record.recordChangeTag(), *assetID});
    }

    // The weak pointer is locked into an owner for the length of the two calls below, which run
    // without handlersLock_.
    std::shared_ptr<SyncDownstreamApplying> downstream;
    {
        std::lock_guard guard(handlersLock_);
        downstream = downstream_.lock();
    }
    if (!downstream) {
        eventsLog("☁️ Sync: ricevuti " + std::to_string(records.size()) + " record e " +
                  std::to_string(deletions.size()) +
                  " cancellazioni (nessun applicatore installato — BT-MAC-016)");
        return;
    }
    // Modifications go first, through the first-sync gate; deletions go straight to the
    // downstream.
    bootstrap_->admit(records, scope, *downstream);
    downstream->applyDeletions(deletions, scope);
}

void SyncEngineController::rememberSystemFields(const std::vector<Record>& records) {
    // The two vectors run in parallel: rows[i] was encoded from *rowRecords[i]. The pointers lead
    // into the caller's vector and are used only within this call.
    SystemFieldRows rows;
    std::vector<const Record*> rowRecords;
    rows.reserve(records.size());
    rowRecords.reserve(records.size());
    for (const auto& record : records) {
        const auto& id = record.recordID();
        if (!isOwnRecordName(id.recordName)) continue;
        rows.push_back({Lite::RecordKey{id.zoneID.zoneName, id.zoneID.ownerName, id.recordName},
                        record.encodeSystemFields()});
        rowRecords.push_back(&record);
    }
    if (rows.empty()) return;
    {
        std::lock_guard guard(lock_);
        // Only bases already held are refreshed; other records get their fields in the store
        // alone. Checking for an empty map first spares a large page its lookups.
        if (!savedBases_.empty())
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (const auto found = savedBases_.find(rowRecords[i]->recordID());
                    found != savedBases_.end())
                    found->second = *rows[i].second;
    }
    // Handed over last, because the step above still reads the rows that are moved here.
    if (!rows.empty()) queueStoreWrite(std::move(rows));
}

void SyncEngineController::forgetSystemFields(const std::vector<RecordID>& recordIDs) {
    // A row without bytes stands for fields to be forgotten. It travels the same queue as the rows
    // of rememberSystemFields, so for one record the later of the two has the last word.
    SystemFieldRows rows;
    {
        std::lock_guard guard(lock_);
        for (const auto& id : recordIDs) {
            if (!isOwnRecordName(id.recordName)) continue;
            savedBases_.erase(id);
            rows.push_back({Lite::RecordKey{id.zoneID.zoneName, id.zoneID.ownerName, id.recordName},
                            std::nullopt});
        }
    }
    if (!rows.empty()) queueStoreWrite(std::move(rows));
}

void SyncEngineController::queueStoreWrite(StoreWrite write) {
    // The job holds this shared state and its batch, not the controller, so writes still waiting
    // can be carried out after the controller is gone.
    const auto writes = storeWrites_;
    auto batch = std::make_shared<StoreWrites::Batch>();
    {
        std::lock_guard guard(writes->lock);
        // Joining must not change the order seen by other store jobs. If the last batch is job 41
        // and someone else has queued 42, the numbers differ and the write gets a job of its own;
        // in batch 41 it would run before 42.
        if (const auto& last = writes->last;
            last && !last->started && writes->lastJob == store_.lastQueuedJob()) {
            last->writes.push_back(std::move(write));
            return;
        }
        batch->writes.push_back(std::move(write));
        writes->last = batch;
        // The lock is released before performAsync, so for a moment the batch is published without
        // its number. A write arriving then opens its own batch.
        writes->lastJob = 0;  // joined by nothing until its number is known
    }
    const auto job = store_.performAsync([writes, batch](Lite& lite) -> SyncStore::Result<void> {
        std::vector<StoreWrite> taken;
        {
            // Marking the batch as started and taking its writes form one step. A write either got
            // in before and is taken, or sees the mark and opens a new batch; between two separate
            // steps it could be added to a batch nobody reads again.
            std::lock_guard guard(writes->lock);
            batch->started = true;
            taken = std::exchange(batch->writes, {});
        }
        // Each write fails alone, as a job of its own would. The rows go in
        // one call, in order: they touch no table the other writes touch.
        SystemFieldRows rows;
        // Tags and engine states are written one by one in order, while the rows are gathered for
        // a single call after the loop.
        for (auto& write : taken) {
            if (auto* some = std::get_if<SystemFieldRows>(&write)) {
                rows.insert(rows.end(), std::make_move_iterator(some->begin()),
                            std::make_move_iterator(some->end()));
                continue;
            }
            const auto done = std::visit(
                [&](const auto& w) -> Lite::Result<void> {
                    using W = std::decay_t<decltype(w)>;
                    // Rows were set aside above and do not get here; the last branch is there
                    // because the visitor must accept every alternative.
                    if constexpr (std::is_same_v<W, ChangeTag>)
                        return lite.setRecordChangeTag(w.tag, w.assetID);
                    else if constexpr (std::is_same_v<W, EngineState>)
                        return lite.setMetaValue(w.bytes, w.key);
                    else
                        return {};
                },
                write);
            // A failed write is logged and the loop goes on, which is why the job itself reports
            // success at its end.
            if (!done) SyncStore::logFailedJob(done.error().description());
        }
        if (!rows.empty())
            if (auto done = lite.saveServerSystemFields(rows, false); !done)
                SyncStore::logFailedJob(done.error().description());
        return {};
    });
    std::lock_guard guard(writes->lock);
    // Another thread may have put a newer batch in place since, and its number must not be
    // overwritten with this one. If the job has already started, the number does no harm, as the
    // started mark rules out joining.
    if (writes->last == batch) writes->lastJob = job;
}

// MARK: Sent changes

void SyncEngineController::handleSentRecordZoneChanges(const events::SentRecordZoneChanges& sent,
                                                       SyncEngine& engine) {
    // Comes before recordSaved, so that the saved version's fields are queued for the store before
    // recordSaved can queue another save of the same photo.
    rememberSystemFields(sent.savedRecords);
    {
        std::lock_guard guard(lock_);
        lastSendEventAt_ = platform::Date::now();
    }
    for (const auto& record : sent.savedRecords) recordSaved(record);
    {
        std::lock_guard guard(lock_);
        // A deleted record has no version left to build on; its conflict base goes here and its
        // saved fields just below.
        for (const auto& id : sent.deletedRecordIDs) conflictBases_.erase(id);
    }
    forgetSystemFields(sent.deletedRecordIDs);

    TransientTally tally;
    int putBack = 0;
    // True means the save was put back. These are counted so that one resend serves them all
    // instead of one per record.
    for (const auto& [record, error] : sent.failedRecordSaves)
        if (handleFailedSave(record, error, engine, tally)) ++putBack;
    if (putBack > 0) requeueAndResend(putBack, engine);

    int transient = 0;
    std::vector<std::pair<std::string, int>> classes;
    // Five networkFailure and two zoneBusy make 7 in total and the list "networkFailure ×5,
    // zoneBusy ×2". The sort is stable, so classes with equal counts stay in name order.
    for (const auto& [name, count] : tally.countsByClass) {
        transient += count;
        classes.emplace_back(name, count);
    }
    if (transient > 0) {
        std::ranges::stable_sort(classes, [](const auto& a, const auto& b) {
            return a.second > b.second;
        });
        std::string list;
        for (const auto& [name, count] : classes)
            list += (list.empty() ? "" : ", ") + name + " ×" + std::to_string(count);
        // Uses the longest wait asked for by any record of this send; without such a request an
        // earlier date is left as it is.
        if (tally.retryAfter > 0) {
            std::lock_guard guard(lock_);
            retryNotBefore_ = platform::Date::now().addingSeconds(tally.retryAfter);
        }
        std::string line = "☁️ Sync: " + std::to_string(transient) +
                           " record non salvati per un errore TRANSITORIO (" + list + ")";
        if (tally.retryAfter > 0)
            line += " — il server chiede di riprovare fra " +
                    std::to_string(static_cast<long long>(tally.retryAfter)) + " s";
        // The evicted ones are part of the transient total, not an addition to it.
        if (tally.evicted == 0)
            line += "; restano nella coda del motore";
        else
            line += "; " + std::to_string(tally.evicted) + " al " +
                    std::to_string(transientAttemptLimit) +
                    "° tentativo escono dal motore e liberano i loro slot (restano pendenti, li "
                    "riprende la pompa)";
        eventsLog(std::move(line));
    }
    // Nothing is requeued or reported for a failed deletion beyond this line.
    for (const auto& [id, error] : sent.failedRecordDeletes)
        eventsLog("☁️ Sync: cancellazione fallita (" + id.recordName + ") — " + error.description);
}

void SyncEngineController::recordSaved(const Record& record) {
    const auto& id = record.recordID();
    {
        // The record is settled, so the bases it was built from are out of date and its count of
        // transient failures starts again from zero.
        std::lock_guard guard(lock_);
        conflictBases_.erase(id);
        savedBases_.erase(id);
        transientAttempts_.erase(id);
    }
    Callbacks callbacks;
    {
        std::lock_guard guard(handlersLock_);
        callbacks = callbacks_;
    }
    const auto& name = id.recordName;
    if (const auto assetID = BTAssetID::assetUUID(name)) {
        SyncStagingTable::Entry<librarykit::BTAssetRecord> sent;
        {
            // Takes the entry out of the map under the lock; the staging table is called after it
            // is released.
            std::lock_guard guard(lock_);
            if (const auto found = sentAssets_.find(*assetID); found != sentAssets_.end()) {
                sent = std::move(found->second);
                sentAssets_.erase(found);
            }
        }
        // Given the value that went up, the removal can leave a newer one in place. With no
        // remembered value there is nothing to compare, and the photo's entry is removed outright.
        if (sent)
            staging_->removeAsset(*assetID, sent);
        else
            staging_->removeAsset(*assetID);
        // A value staged while this one was on its way goes next, and its own
        // result settles the photo.
        if (sent && staging_->asset(*assetID)) {
            queueSave(id.zoneID, name, true);
            return;
        }
        if (callbacks.assetSaved) callbacks.assetSaved(*assetID, record.recordChangeTag());
    } else if (const auto proxyID = BTAssetID::proxyUUID(name)) {
        staging_->removeProxy(*proxyID);
        if (callbacks.proxySaved) callbacks.proxySaved(*proxyID);
    } else if (const auto historyID = BTAssetID::historyUUID(name)) {
        // A saved history has no callback; it just leaves the staging table.
        staging_->removeHistory(*historyID);
    } else if (const auto folderID = BTAssetID::folderUUID(name)) {
        // Noted from the record the server saved, not from the staging table, and only when that
        // record carries the flag.
        if (const auto favorite = record.boolean("isFavorite")) {
            std::lock_guard flags(FavoriteSyncEnrollment::favoriteFlagsLock());
            FavoriteSyncEnrollment::noteFavoriteFlagSent(*favorite, *folderID);
        }
        staging_->removeFolder(*folderID);
        if (callbacks.folderSaved) callbacks.folderSaved(*folderID);
    }
}

void SyncEngineController::failureCallbacks(const RecordID& recordID,
                                            const CloudError& error) const {
    // Only photos and previews have a failure callback; for a folder or a history this does
    // nothing.
    Callbacks callbacks;
    {
        std::lock_guard guard(handlersLock_);
        callbacks = callbacks_;
    }
    if (const auto assetID = BTAssetID::assetUUID(recordID.recordName)) {
        if (callbacks.assetSaveFailed) callbacks.assetSaveFailed(*assetID, error);
    } else if (const auto proxyID = BTAssetID::proxyUUID(recordID.recordName)) {
        if (callbacks.proxySaveFailed) callbacks.proxySaveFailed(*proxyID, error);
    }
}

bool SyncEngineController::handleFailedSave(const Record& record, const CloudError& error,
                                            SyncEngine& engine, TransientTally& tally) {
    // Decides the fate of one refused save. True: it is back in the queue and the caller schedules
    // a resend. False: it was either left with the engine as it is (quota, early transient
    // failures) or taken out with its failure callback.
    const auto& id = record.recordID();
    const auto putBack = [&] { engine.state().add(std::vector{eventsSave(id)}); };
    const auto takeOut = [&] { engine.state().remove(std::vector{eventsSave(id)}); };
    switch (error.code) {
        case CloudErrorCode::quotaExceeded:
            eventsLog("☁️ Sync: spazio nel cloud esaurito — invio sospeso");
            // The queue is not touched: no record is at fault, and the activity text tells the
            // user.
            report(Activity::failed(std::string(quotaText)));
            return false;
        case CloudErrorCode::zoneNotFound:
        case CloudErrorCode::userDeletedZone: {
            eventsLog("☁️ Sync: zona assente — la ricreo e riprovo");
            const auto zone = id.zoneID;
            {
                // The creation mark must go first, or ensureZone would take the zone for already
                // queued. The saved bases of the zone go too, in memory and in the store: they
                // describe versions of records that vanished with it.
                std::lock_guard guard(lock_);
                zoneCreationsQueued_.erase(zone);
                std::erase_if(savedBases_, [&](const auto& entry) { return entry.first.zoneID == zone; });
            }
            store_.performAsync([zone](Lite& lite) {
                return syncstore_detail::fromLite(
                    lite.deleteServerSystemFields(zone.zoneName, zone.ownerName));
            });
            // The zone is queued before the save that needs it.
            ensureZone(zone, engine);
            putBack();
            return true;
        }
        case CloudErrorCode::serverRecordChanged:
            if (error.serverRecord) {
                const Record server = *error.serverRecord;
                {
                    std::lock_guard guard(lock_);
                    // At 256 entries the whole map is emptied before this one is added. A record
                    // that loses its base this way falls back to its saved fields or a new record;
                    // a further conflict would bring the server's version again.
                    if (conflictBases_.size() >= conflictBaseLimit) conflictBases_.clear();
                    conflictBases_.insert_or_assign(server.recordID(), server);
                }
                rememberSystemFields({server});
                std::shared_ptr<SyncDownstreamApplying> downstream;
                {
                    std::lock_guard guard(handlersLock_);
                    downstream = downstream_.lock();
                }
                // The downstream gets the server's version before the save is put back. The next
                // build then starts from that same version and writes the staged values over it.
                if (downstream) downstream->applyModifications({server}, engine.scope());
                putBack();
                return true;
            }
            // Without the server's record there is nothing to build the next attempt on, so the
            // save is given up and its stored fields are forgotten.
            forgetSystemFields({id});
            takeOut();
            failureCallbacks(id, error);
            return false;
        default:
            break;
    }
    // A change tag shows that the record was built on a version the server once had. With its
    // bases forgotten, the next build has no tag and creates the record anew. Should that one also
    // come back as unknownItem, it misses this branch and ends as an ordinary failure, so the two
    // cannot alternate forever.
    if (error.code == CloudErrorCode::unknownItem && record.recordChangeTag()) {
        eventsLog("☁️ Sync: " + id.recordName + " non e' piu' lassu' — lo ricreo");
        {
            std::lock_guard guard(lock_);
            conflictBases_.erase(id);
        }
        forgetSystemFields({id});
        putBack();
        return true;
    }
    if (isTransient(error.code)) {
        ++tally.countsByClass[transientClassName(error.code)];
        // Keeps the longest wait; an error without one counts as 0. Waits of 3, none and 10
        // seconds give 10.
        tally.retryAfter = std::max(tally.retryAfter, error.retryAfterSeconds.value_or(0.0));
        int attempts;
        {
            std::lock_guard guard(lock_);
            // Counts across sends: the first and second failure leave the save with the engine,
            // the third goes on below. Folders and histories stay queued however high their count.
            attempts = ++transientAttempts_[id];
        }
        if (attempts < transientAttemptLimit) return false;
        const auto& name = id.recordName;
        if (!BTAssetID::assetUUID(name) && !BTAssetID::proxyUUID(name)) return false;
        {
            std::lock_guard guard(lock_);
            // A photo queued again later gets its three attempts afresh.
            transientAttempts_.erase(id);
        }
        // Taken out before the callback runs: if the callback queues the same save again, a
        // removal after it would cancel that new save.
        takeOut();
        ++tally.evicted;
        failureCallbacks(id, error);
        return false;
    }
    // A field the gate learns here is left out of the next build; one it
    // knew already is an ordinary failure.
    const auto learnt =
        SchemaFieldGate::learn(SchemaFieldGate::missingFields(SchemaFieldGate::errorText(error)));
    // Put back only if the gate can strip fields from this record type; otherwise the same record
    // would be refused again.
    if (!learnt.empty() && SchemaFieldGate::strippableRecordTypes().contains(record.recordType())) {
        putBack();
        return true;
    }
    eventsLog("☁️ Sync: save fallita (" + id.recordName + ") — " + error.description);
    // Here too the removal comes before the callback.
    takeOut();
    failureCallbacks(id, error);
    return false;
}

void SyncEngineController::requeueAndResend(int count, SyncEngine& engine) {
    eventsLog("☁️ Sync: " + std::to_string(count) +
              " record rimessi in coda (conflitto, zona o schema) — rilancio l'invio");
    // Held weakly, so the waiting resend does not keep a dropped engine alive.
    std::weak_ptr<SyncEngine> weakEngine = strong(engine);
    platform::DispatchQueue::global(platform::QoS::utility)
        .asyncAfter(resendDelay, [weak = weak_from_this(), weakEngine] {
            const auto self = weak.lock();
            const auto engine = weakEngine.lock();
            if (!self || !engine) return;
            {
                std::lock_guard guard(self->lock_);
                // An engine replaced during the delay must not send. The guard ends before the
                // send, whose delegate calls need lock_.
                if (!self->isCurrentEngine(*engine)) return;
            }
            // Names no zones, unlike the explicit preview send. If saves are refused once more,
            // their outcome comes back through handleSentRecordZoneChanges, which can schedule the
            // next resend; if the call itself fails, it is logged and not repeated from here.
            auto sent = engine->sendChanges({});
            if (!sent)
                eventsLog("☁️ Sync: rinvio dopo il conflitto fallito — " + sent.error().description);
        });
}

}  // namespace quillmarsh
