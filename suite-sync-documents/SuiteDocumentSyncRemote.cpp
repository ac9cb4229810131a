// The document sync's side of what other devices did: the records its engine
// fetched (handed to its remote-change handling through the port), the small
// downloads a new document starts, the documents the server lost, save
// conflicts, the hand-off of held deletions and the check against the server.

#include <algorithm>
#include <set>
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;

// --- the sync as its remote-change handling sees it ------------------------------

class SuiteDocumentSync::SyncingPort final : public SuiteDocumentSyncing {
public:
    // Keeps a plain reference, so the sync has to outlive its port. As a nested class it reaches
    // the sync's private members, which lets the remote-change handling work against the interface
    // alone.
    explicit SyncingPort(SuiteDocumentSync& sync) : sync_(sync) {}

    const std::string& appKey() const override { return sync_.appKey_; }
    const fs::path& documentsDirectory() const override { return sync_.folder_.directory(); }
    const fs::path& thumbsDirectory() const override { return sync_.thumbsDirectory_; }
    const fs::path& incomingDirectory() const override { return sync_.incomingDirectory_; }
    SuiteDocumentStore& store() override { return *sync_.store_; }
    const platform::DispatchQueue& work() const override { return sync_.work_; }
    bool isDirty(const platform::UUID& docID) const override {
        return sync_.unsavedChanges_.contains(docID);
    }
    void clearStaging() override { sync_.staging_.clear(); }
    bool reconciliationDue() const override { return sync_.reconciliationDue(); }
    void setReconciliationDue(bool due) override { sync_.setReconciliationDue(due); }

    void withdrawSaves(const std::vector<RecordID>& recordIDs) override {
        sync_.engine_->withdrawSaves(recordIDs);
    }
    bool hasPendingSave(const RecordID& recordID) const override {
        return sync_.engine_->hasPendingSave(recordID);
    }
    void dropQueuedChanges(const RecordZoneID& zoneID) override {
        sync_.engine_->dropQueuedChanges(zoneID);
    }
    std::shared_ptr<cloud::Container> container() const override {
        return sync_.engine_->container();
    }

    // Adding the record yields the new row, and that row goes straight to the download check, so a
    // small document starts arriving as soon as it is known.
    void applyNewRemoteDocument(const SDDocumentRecord& record) override {
        sync_.autoDownloadIfWanted(sync_.remoteRecords_->add(record));
    }
    void applyRemoteRename(DocumentRow& row, const SDDocumentRecord& record) override {
        sync_.remoteRecords_->applyRename(row, record);
    }
    void startAutoDownloadIfWanted(const DocumentRow& row) override {
        sync_.autoDownloadIfWanted(row);
    }
    void downloadRemoteVersion(const platform::UUID& docID) override {
        sync_.startBackgroundDownload(docID);
    }
    // Flattens the file error to its text, since the interface carries only strings. A successful
    // answer still tells changed (true) from unchanged (false), so callers must look at the value
    // and not just at success.
    std::expected<bool, std::string> refreshLocalFacts(DocumentRow& row, const fs::path& file,
                                                       bool force) override {
        auto changed = sync_.refreshRow(row, file, force);
        if (!changed) return std::unexpected(description(changed.error()));
        return *changed;
    }
    bool localFileExists(const DocumentRow& row) override { return sync_.localFileExists(row); }
    void sendPending(const DocumentRow& row) override { sync_.sendPendingParts(row); }
    void dropStaged(const platform::UUID& docID) override { sync_.staging_.discard(docID); }
    void resetLocalSyncState() override { sync_.sendReports_->resetLocalSyncState(); }
    void emitChange(const SuiteDocumentChange& change) override { sync_.emitChange(change); }
    void log(const std::string& message) override { sync_.log(message); }
    void setStringList(const std::vector<std::string>& list, const std::string& key) override {
        sync_.setStringList(list, key);
    }
    std::vector<std::string> stringList(const std::string& key) override {
        return sync_.stringList(key);
    }
    std::vector<platform::UUID> heldRemoteDeletions() override {
        return sync_.heldRemoteDeletions();
    }
    // This and the next two operations go to the same inbox object that launchReconciliation()
    // reads, so deletions left there by an interrupted run are found again at the next engine
    // start.
    std::vector<platform::UUID> incomingRemoteDeletions() override {
        return sync_.remoteDeletions_->inbox().incoming();
    }
    void appendIncomingRemoteDeletions(const std::vector<platform::UUID>& docIDs) override {
        sync_.remoteDeletions_->inbox().add(docIDs);
    }
    void removeIncomingRemoteDeletions(const std::vector<platform::UUID>& docIDs) override {
        sync_.remoteDeletions_->inbox().remove(docIDs);
    }
    void applyRemoteDeletion(const platform::UUID& docID) override {
        sync_.remoteDeletions_->apply(docID);
    }
    // The query runs on the calling thread with the database passed in; only its outcome moves to
    // the work queue.
    void reconcile(const std::vector<platform::UUID>& docIDs, const RecordZoneID& zoneID,
                   cloud::Database& database) override {
        sync_.checkServerForDocuments(docIDs, zoneID, database);
    }

private:
    SuiteDocumentSync& sync_;
};

std::unique_ptr<SuiteDocumentSyncing> SuiteDocumentSync::makePort(SuiteDocumentSync& sync) {
    return std::make_unique<SyncingPort>(sync);
}

// --- the downstream requirements ------------------------------------------------------

void SuiteDocumentSync::applyFetchedRecords(const std::vector<Record>& records,
                                            cloud::DatabaseScope scope) {
    remoteChanges_->applyFetchedRecords(records, scope);
}

void SuiteDocumentSync::applyFetchedDeletions(const std::vector<RecordID>& recordIDs,
                                              cloud::DatabaseScope scope) {
    remoteChanges_->applyFetchedDeletions(recordIDs, scope);
}

void SuiteDocumentSync::zoneRemoved(const RecordZoneID& zoneID, cloud::ZoneDeletionReason reason,
                                    cloud::DatabaseScope scope) {
    remoteChanges_->zoneRemoved(zoneID, reason, scope);
}

void SuiteDocumentSync::fetchFinished(cloud::DatabaseScope scope) {
    remoteChanges_->fetchFinished(scope);
}

// Answers the engine at once with drop and leaves the real work to a step on the work queue.
// Because the engine is told to drop the save, each step that still has something to send must
// queue it again through sendPendingParts().
suitesynccore::SyncConflictResolution SuiteDocumentSync::resolveConflict(
    const suitesynccore::SyncSaveConflict& conflict, cloud::DatabaseScope) {
    // The sync is locked once to reach its queue and again when the step runs. The queued block
    // holds only the weak pointer, so it does not keep the sync alive, and a sync destroyed in
    // between simply skips the step.
    const auto later = [weak = weak_from_this()](auto step) {
        if (auto self = weak.lock())
            self->work_.async([weak, step] {
                if (auto sync = weak.lock()) step(*sync);
            });
    };
    if (const auto* deleted = std::get_if<suitesynccore::RecordDeletedOnServer>(&conflict)) {
        if (const auto docID = SuiteDocumentSendReports::documentOf(deleted->recordID))
            later(
                [docID = *docID](SuiteDocumentSync& sync) { sync.resolveDeletedOnServer(docID); });
        return suitesynccore::SyncConflictResolution::drop;
    }
    const auto& server = std::get<suitesynccore::ServerRecordChanged>(conflict).serverRecord;
    // The server's record is tried as a document first and then, by its name, as a content record.
    // One that is neither gets no step and is just dropped.
    if (auto document = SDDocumentRecord::read(server)) {
        // The step carries the record without its thumbnail; adoptServerDocument() likewise passes
        // none on.
        document->thumb.reset();
        later([document = std::move(*document)](SuiteDocumentSync& sync) {
            sync.adoptServerDocument(document);
        });
    } else if (const auto docID =
                   SuiteDocsSchema::documentIDFromBytesRecordName(server.recordID().recordName)) {
        // A content record without the field reaches resolveBytesConflict() as an empty hash,
        // which has a case of its own there.
        const auto* hash = server.get<std::string>("contentHash");
        later([docID = *docID, hash = hash ? *hash : std::string()](SuiteDocumentSync& sync) {
            sync.resolveBytesConflict(docID, hash);
        });
    }
    return suitesynccore::SyncConflictResolution::drop;
}

// --- fetched records -------------------------------------------------------------------

void SuiteDocumentSync::applyFetchedDocument(const SDDocumentRecord& record,
                                             const std::optional<fs::path>& thumbnail) {
    remoteChanges_->applyFetchedDocument(record, thumbnail);
}

// Starts a download only for an enrolled row whose content is in the cloud alone and that has no
// recorded file time. Rows failing a check are left as they are, and launchReconciliation() offers
// all rows again at the next engine start.
void SuiteDocumentSync::autoDownloadIfWanted(const DocumentRow& row) {
    if (!row.enrolled || row.bytesState != BytesState::cloudOnly || row.fileModifiedAt) return;
    // The threshold itself still counts as small: with a limit of 1000 bytes, a document of 1000
    // is fetched and one of 1001 is not.
    if (row.byteSize > autoDownloadThreshold()) return;
    if (!engine_->isRunning() || !engine_->container()) return;
    startBackgroundDownload(row.docID);
}

// Decides what becomes of a document whose server copy is gone. With a local file it is sent again
// as if new, a row with a referenced path stays but leaves the sync, and any other row is removed
// together with its thumbnail.
void SuiteDocumentSync::resendOrForget(const platform::UUID& docID) {
    auto row = rowOrNone(store_->row(docID));
    if (!row) return;
    if (row->bytesState == BytesState::local && localFileExists(*row)) {
        // The server facts must go before anything is sent: a leftover synced or remote hash would
        // make the upload believe the server still holds a version. With the full mask, all parts
        // that apply to this document go up again.
        row->forgetServerCopy();
        row->enrolled = true;
        row->pendingMask = fullPendingMask(docID);
        (void)store_->upsert(*row);
        // Sent from the row in hand, which already carries the new mask and does not need to be
        // read back.
        sendPendingParts(*row);
        return;
    }
    // Also reached when the state says local but the file is missing, so a referenced document is
    // kept even though there is nothing to send.
    if (row->referencedPath) {
        takeOutOfSync(*row);
        return;
    }
    (void)store_->deleteRow(docID);
    (void)platform::FileSystem::removeItem(thumbsDirectory_ /
                                           (SuiteDocsSchema::idText(docID) + ".png"));
}

// Works on a copy, so the caller's row keeps its old sync fields and must not be written back
// afterwards.
void SuiteDocumentSync::takeOutOfSync(const DocumentRow& original) {
    DocumentRow row = original;
    row.leaveSync();
    (void)store_->upsert(row);
}

// --- save conflicts --------------------------------------------------------------------

void SuiteDocumentSync::adoptServerDocument(const SDDocumentRecord& record) {
    applyFetchedDocument(record, std::nullopt);
    // The row is read again because applying the record may have changed it. Parts still pending
    // were dropped with the failed save and would otherwise wait for another trigger.
    if (auto row = rowOrNone(store_->row(record.id)); row && row->pendingMask != 0)
        sendPendingParts(*row);
}

// Compares the server's content hash with the row's two hashes. With local content B last synced
// as A: server B means the content is already there, server A means nobody else changed it and B
// is sent again, and server C means a foreign version that has to be downloaded first.
void SuiteDocumentSync::resolveBytesConflict(const platform::UUID& docID,
                                             const std::string& serverHash) {
    auto row = rowOrNone(store_->row(docID));
    if (!row) return;
    // Tested before the empty and synced cases, because equal content needs no upload whatever was
    // synced before.
    if (serverHash == row->contentHash) {
        // The content no longer has to go up, but the document record still does, so the bytes bit
        // is swapped for the metadata bit. A mask holding only bytes therefore becomes one holding
        // only metadata.
        row->pendingMask = (row->pendingMask & ~Pending::bytes) | Pending::metadata;
        (void)store_->upsert(*row);
        outbox_.removeCopies(docID);
        sendPendingParts(*row);
        return;
    }
    // An empty hash says nothing about a foreign version, so it is treated like an unchanged
    // server and the local content is offered again.
    if (serverHash.empty() || serverHash == row->syncedHash) {
        sendPendingParts(*row);
        return;
    }
    // Stored before the download starts: while this hash differs from both the synced and the
    // local one, SuiteDocumentUploads::send() holds back the local content.
    row->remoteHash = serverHash;
    (void)store_->upsert(*row);
    staging_.discard(docID);
    startBackgroundDownload(docID);
}

// A save that failed because the record is gone revives the document only if its content was
// edited here. With content B synced as A it is sent again; with A and A the function leaves the
// row untouched.
void SuiteDocumentSync::resolveDeletedOnServer(const platform::UUID& docID) {
    auto row = rowOrNone(store_->row(docID));
    if (!row || row->bytesState != BytesState::local || row->contentHash == row->syncedHash) return;
    log("«" + row->name + "» was deleted on another device but edited here — sending it again");
    resendOrForget(docID);
}

// --- remote deletions ------------------------------------------------------------------

void SuiteDocumentSync::stopUploads(const platform::UUID& docID, bool withdrawingSaves) {
    staging_.discard(docID);
    if (withdrawingSaves) engine_->withdrawSaves({documentRecordID(docID), bytesRecordID(docID)});
    outbox_.removeCopies(docID);
}

// Returns before anything is applied. The drain runs on the work queue, where true applies the
// held deletions and false, in the function below, discards them.
void SuiteDocumentSync::applyHeldRemoteDeletions() {
    work_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->remoteDeletions_->drainHeld(true);
    });
}

void SuiteDocumentSync::discardHeldRemoteDeletions() {
    work_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->remoteDeletions_->drainHeld(false);
    });
}

// --- reconciliation --------------------------------------------------------------------

void SuiteDocumentSync::checkServerForDocuments(const std::vector<platform::UUID>& docIDs,
                                                const RecordZoneID& zoneID,
                                                cloud::Database& database) {
    // A failed query is kept apart from an empty answer. Taking the failure as a result could make
    // documents look lost, so the check ends here and no row is touched.
    auto missing = SuiteDocumentReconciliation::missingDocuments(docIDs, zoneID, database);
    if (!missing) {
        log("reconciliation skipped — " + missing.error().description);
        return;
    }
    // The number of documents asked about travels with the missing ones, so takeOutMissing() can
    // weigh the loss against the whole: 3 missing of 4 is a different matter from 3 of 400.
    work_.async([weak = weak_from_this(), missing = std::move(*missing), asked = docIDs.size()] {
        if (auto self = weak.lock()) self->reconciliation_->takeOutMissing(missing, asked);
    });
}

}  // namespace suitesyncdocuments
