/*
 * Takes the engine's reports of fetched records, deletions, finished fetches and removed zones,
 * and turns them into changes of the store. Records are read and queued for applyFetchedDocument,
 * which compares hashes to choose between sending, waiting and downloading. Deletions only collect
 * in the inbox until finishFetch judges them together, and that same step may start the
 * reconciliation. The only state kept here is a weak pointer to the sync, so the methods lock it
 * again at each stage and stop when it is gone.
 */
#include "suite-sync-documents/SuiteDocumentRemoteChanges.hpp"

#include <algorithm>
#include <set>

#include "platform/FileSystem.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using DocumentRow = SuiteDocumentStore::DocumentRow;

namespace {

// The ids in both lists are compared as idText strings; startReconciliation leaves their documents
// out and resetAfterZoneRemoval empties the lists.
constexpr const char* heldKey = "heldRemoteDeletions";
constexpr const char* pendingDeletesKey = "pendingRemoteDeletes";

// A failed read and a missing row both come back as nullopt.
std::optional<DocumentRow> readRow(SuiteDocumentStore& store, const platform::UUID& docID) {
    auto row = store.row(docID);
    if (!row) return std::nullopt;
    return std::move(*row);
}

std::vector<DocumentRow> rowsOrNone(SuiteDocumentStore::Result<std::vector<DocumentRow>> rows) {
    if (!rows) return {};
    return std::move(*rows);
}

}  // namespace

SuiteDocumentRemoteChanges::SuiteDocumentRemoteChanges(std::weak_ptr<SuiteDocumentSyncing> sync)
    : sync_(std::move(sync)) {}

bool SuiteDocumentRemoteChanges::isMetadataZone(const SuiteDocumentSyncing& sync,
                                                const cloud::RecordZoneID& zoneID) {
    return zoneID == SuiteDocsSchema::zoneID(sync.appKey());
}

// --- the requirements ---------------------------------------------------------------

void SuiteDocumentRemoteChanges::applyFetchedRecords(const std::vector<cloud::Record>& records,
                                                     cloud::DatabaseScope scope) {
    auto sync = this->sync();
    if (!sync || scope != cloud::DatabaseScope::privateDatabase) return;
    std::vector<FetchedDocument> documents;
    for (const auto& record : records) {
        if (!isMetadataZone(*sync, record.recordID().zoneID)) continue;
        auto document = SDDocumentRecord::read(record);
        if (!document) continue;
        std::optional<fs::path> incoming;
        // The engine's asset files may go once this call returns: copy now.
        if (auto file = document->thumbnailFile()) {
            // The random part keeps two copies for one document apart while the first still waits
            // on the work queue.
            const auto copy =
                sync->incomingDirectory() /
                (SuiteDocsSchema::idText(document->id) + "-thumb-" +
                 SuiteDocsSchema::idText(platform::UUID::random()).substr(0, 8) + ".png");
            // If the copy fails, the record still goes on without a thumbnail.
            if (suitesynccore::AtomicInstall::install(*file, copy)) incoming = copy;
        }
        documents.emplace_back(std::move(*document), std::move(incoming));
    }
    if (documents.empty()) return;
    // The lock both shows that the sync still exists before this object is used and keeps it alive
    // until the batch is applied.
    sync->work().async([this, weak = sync_, documents = std::move(documents)] {
        if (auto alive = weak.lock()) applyFetchedDocuments(documents);
    });
}

void SuiteDocumentRemoteChanges::applyFetchedDeletions(
    const std::vector<cloud::RecordID>& recordIDs, cloud::DatabaseScope scope) {
    auto sync = this->sync();
    if (!sync || scope != cloud::DatabaseScope::privateDatabase) return;
    std::vector<platform::UUID> docIDs;
    for (const auto& recordID : recordIDs) {
        if (!isMetadataZone(*sync, recordID.zoneID)) continue;
        if (auto id = SuiteDocsSchema::documentIDFromRecordName(recordID.recordName))
            docIDs.push_back(*id);
    }
    if (docIDs.empty()) return;
    // Nothing is applied yet: a fetch may report deletions in several calls, and two calls of
    // three must count as six against the limit.
    sync->appendIncomingRemoteDeletions(docIDs);
}

void SuiteDocumentRemoteChanges::fetchFinished(cloud::DatabaseScope scope) {
    auto sync = this->sync();
    if (!sync || scope != cloud::DatabaseScope::privateDatabase) return;
    sync->work().async([this, weak = sync_] {
        if (auto alive = weak.lock()) finishFetch();
    });
}

void SuiteDocumentRemoteChanges::zoneRemoved(const cloud::RecordZoneID& zoneID,
                                             cloud::ZoneDeletionReason reason,
                                             cloud::DatabaseScope scope) {
    auto sync = this->sync();
    if (!sync || scope != cloud::DatabaseScope::privateDatabase || !isMetadataZone(*sync, zoneID))
        return;
    sync->work().async([this, weak = sync_, reason] {
        if (auto alive = weak.lock()) resetAfterZoneRemoval(reason);
    });
}

// --- on the work queue --------------------------------------------------------------

void SuiteDocumentRemoteChanges::applyFetchedDocuments(const std::vector<FetchedDocument>& documents) {
    auto sync = this->sync();
    if (!sync) return;
    for (const auto& [record, thumbnail] : documents) applyFetchedDocument(record, thumbnail);
    sync->emitChange(SuiteDocumentChanges::ListChanged{});
}

// Brings one server record into the store. contentHash stands for the local file, syncedHash for
// the content last agreed with the server and remoteHash for what the server holds now; the
// branches below depend on which of them match.
void SuiteDocumentRemoteChanges::applyFetchedDocument(const SDDocumentRecord& record,
                                                      const std::optional<fs::path>& thumbnail) {
    auto sync = this->sync();
    if (!sync) return;
    auto& store = sync->store();
    auto row = readRow(store, record.id);
    if (thumbnail) {
        // A thumbnail made here and not yet sent is never replaced by the server's.
        if (!row || (row->pendingMask & Pending::thumbnail) == 0)
            (void)suitesynccore::AtomicInstall::install(
                *thumbnail, sync->thumbsDirectory() / (SuiteDocsSchema::idText(record.id) + ".png"));
        (void)platform::FileSystem::removeItem(*thumbnail);
    }
    if (!row) {
        sync->applyNewRemoteDocument(record);
        return;
    }
    if (!row->enrolled) return;

    row->remoteHash = record.contentHash;
    row->remoteModifiedAt = record.modifiedAt;
    row->remoteDeviceID = record.deviceID;
    row->remoteDeviceName = record.deviceName;
    row->remotePlatform = record.platform;
    // An optional field missing from the record leaves the earlier value in place.
    if (record.originDeviceID) row->originDeviceID = *record.originDeviceID;
    if (record.companionOf) row->companionOf = record.companionOf;
    const fs::path localFile = row->referencedPath ? fs::path(*row->referencedPath)
                                                   : sync->documentsDirectory() / row->relativePath;

    // A local file that has vanished makes the row cloud-only at once, so the next branch treats
    // it as such and may download it again.
    if (row->bytesState == BytesState::local && !sync->localFileExists(*row)) {
        row->bytesState = BytesState::cloudOnly;
        row->contentHash.clear();
    }
    // With no content here there is nothing to conflict with, so the record's facts replace the
    // row's, and the row is stored before a download may start.
    if (row->bytesState == BytesState::cloudOnly) {
        sync->applyRemoteRename(*row, record);
        row->contentType = record.contentType;
        row->modifiedAt = record.modifiedAt;
        row->byteSize = record.byteSize;
        (void)store.upsert(*row);
        sync->startAutoDownloadIfWanted(*row);
        return;
    }

    // The file is looked at again before comparing, so an edit that the row does not yet show is
    // marked for sending instead of being taken for the synced content.
    auto refreshed = sync->refreshLocalFacts(*row, localFile, false);
    if (refreshed && *refreshed && row->contentHash != row->syncedHash)
        row->pendingMask |= Pending::metadata | Pending::bytes;
    // Both sides hold the same content, so the bytes need no sending. With synced A and both local
    // and server B, syncedHash becomes B, while a metadata bit stays set for sendPending.
    if (record.contentHash == row->contentHash) {
        row->syncedHash = record.contentHash;
        row->pendingMask &= ~Pending::bytes;
    }
    sync->applyRemoteRename(*row, record);
    // The server has nothing new: with synced A, server A and local B, the local version goes up.
    // An empty server hash is treated the same way.
    if (record.contentHash.empty() || record.contentHash == row->syncedHash) {
        (void)store.upsert(*row);
        if (row->pendingMask != 0) sync->sendPending(*row);
        return;
    }

    // The server holds content that is neither ours nor the last synced one.
    (void)store.upsert(*row);
    if (sync->isDirty(record.id)) {
        sync->log("«" + row->name + "»: newer version from " + record.deviceName +
                  " waits (unsaved changes here)");
        sync->emitChange(SuiteDocumentChanges::RemoteChangeWaiting{record.id});
        return;
    }
    // What is staged and the queued saves of both records go before the download, or an earlier
    // state from here could still be sent over the version being fetched.
    sync->dropStaged(record.id);
    sync->withdrawSaves(
        {cloud::RecordID{SuiteDocsSchema::documentRecordName(record.id), SuiteDocsSchema::zoneID(sync->appKey())},
         cloud::RecordID{SuiteDocsSchema::bytesRecordName(record.id),
                         SuiteDocsSchema::bytesZoneID(sync->appKey())}});
    sync->downloadRemoteVersion(record.id);
}

// Deletions are settled first, so that startReconciliation sees the ones now held and leaves them
// out.
void SuiteDocumentRemoteChanges::finishFetch() {
    auto sync = this->sync();
    if (!sync) return;
    processRemoteDeletionInbox();
    if (sync->reconciliationDue()) {
        sync->setReconciliationDue(false);
        startReconciliation();
    }
}

void SuiteDocumentRemoteChanges::processRemoteDeletionInbox() {
    auto sync = this->sync();
    if (!sync) return;
    const auto inbox = sync->incomingRemoteDeletions();
    if (inbox.empty()) return;
    auto& store = sync->store();
    std::vector<platform::UUID> deletions, dropped;
    for (const auto& id : inbox) {
        auto row = readRow(store, id);
        if (row && row->enrolled) {
            deletions.push_back(id);
        } else {
            sync->log("remote deletion of " + SuiteDocsSchema::idText(id) +
                      " — not in the sync on this device, nothing to do");
            dropped.push_back(id);
        }
    }
    if (!dropped.empty()) sync->removeIncomingRemoteDeletions(dropped);
    if (deletions.empty()) return;

    const std::size_t n = deletions.size();
    auto counted = store.enrolledCount();
    const std::int64_t enrolled = counted ? *counted : 0;
    // Four deletions are applied whatever the total; five of 10 enrolled are applied, five of 9
    // are held. An unreadable count is 0 and so holds five or more.
    if (n <= alwaysAppliedDeletions || enrolled >= 2 * static_cast<std::int64_t>(n)) {
        for (const auto& id : deletions) {
            sync->applyRemoteDeletion(id);
            // Each id leaves the inbox only after it was applied, so work cut short leaves the
            // rest for the next fetch.
            sync->removeIncomingRemoteDeletions({id});
        }
        sync->emitChange(SuiteDocumentChanges::ListChanged{});
        return;
    }
    // The set joins earlier held ids with the new ones and removes duplicates. The held list is
    // written before the inbox is cleared: an interruption in between leaves an id in both places,
    // not in neither.
    std::set<platform::UUID> held;
    for (const auto& id : sync->heldRemoteDeletions()) held.insert(id);
    held.insert(deletions.begin(), deletions.end());
    std::vector<std::string> texts;
    for (const auto& id : held) texts.push_back(SuiteDocsSchema::idText(id));
    sync->setStringList(texts, heldKey);
    sync->removeIncomingRemoteDeletions(deletions);
    sync->log(std::to_string(n) + " remote deletions out of " + std::to_string(enrolled) +
              " documents — HELD, waiting for the user");
    sync->emitChange(SuiteDocumentChanges::RemoteDeletionsHeld{{held.begin(), held.end()}});
}

void SuiteDocumentRemoteChanges::startReconciliation() {
    auto sync = this->sync();
    if (!sync) return;
    auto container = sync->container();
    if (!container) return;
    // These documents are already known to be going or gone, so their absence from the server
    // would say nothing new.
    std::set<std::string> excluded;
    for (const auto* key : {pendingDeletesKey, heldKey})
        for (auto& text : sync->stringList(key)) excluded.insert(std::move(text));
    for (const auto& id : sync->incomingRemoteDeletions()) excluded.insert(SuiteDocsSchema::idText(id));
    const auto zone = SuiteDocsSchema::zoneID(sync->appKey());
    std::vector<platform::UUID> candidates;
    auto synced = sync->store().syncedDocumentIDs();
    for (const auto& id : synced ? *synced : std::vector<platform::UUID>{}) {
        if (!excluded.empty() && excluded.contains(SuiteDocsSchema::idText(id))) continue;
        // A queued save means the record may not be on the server yet.
        if (sync->hasPendingSave(cloud::RecordID{SuiteDocsSchema::documentRecordName(id), zone}))
            continue;
        candidates.push_back(id);
    }
    if (candidates.empty()) return;
    // The server is asked from a global queue, so the work queue is not held up by the wait.
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak = sync_, container, candidates = std::move(candidates), zone] {
            if (auto strong = weak.lock())
                strong->reconcile(candidates, zone, container->privateCloudDatabase());
        });
}

// After an encrypted data reset the documents stay enrolled and are sent again; for every other
// reason they leave the sync.
void SuiteDocumentRemoteChanges::resetAfterZoneRemoval(cloud::ZoneDeletionReason reason) {
    auto sync = this->sync();
    if (!sync) return;
    // Changes queued for either zone belong to the state that was removed, so they go before
    // anything new is queued.
    sync->dropQueuedChanges(SuiteDocsSchema::zoneID(sync->appKey()));
    sync->dropQueuedChanges(SuiteDocsSchema::bytesZoneID(sync->appKey()));
    auto& store = sync->store();
    if (reason == cloud::ZoneDeletionReason::encryptedDataReset) {
        sync->log("iCloud encrypted data reset — sending the enrolled documents again");
        sync->resetLocalSyncState();
        for (const auto& row : rowsOrNone(store.pendingRows())) sync->sendPending(row);
        return;
    }
    sync->clearStaging();
    for (auto row : rowsOrNone(store.allRows())) {
        // Rows with content on this device or a referenced file survive outside the sync; a purely
        // cloud-only row has nothing left to show.
        if (row.bytesState == BytesState::local || row.referencedPath) {
            row.leaveSync();
            (void)store.upsert(row);
        } else {
            (void)store.deleteRow(row.docID);
            (void)platform::FileSystem::removeItem(
                sync->thumbsDirectory() / (SuiteDocsSchema::idText(row.docID) + ".png"));
        }
    }
    sync->setStringList({}, pendingDeletesKey);
    sync->setStringList({}, heldKey);
    sync->log("the app's iCloud data was deleted (" +
              suitesynccore::zoneDeletionReasonText(reason) +
              ") — documents kept on this device, out of the sync");
    sync->emitChange(SuiteDocumentChanges::ListChanged{});
}

}  // namespace suitesyncdocuments
