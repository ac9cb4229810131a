// The document sync's answers to what its engine reports about the records
// it sent: confirmations, failures, deletions, missing payloads, stripped
// fields, the quota pause and a change of account.
#include <cmath>
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

namespace {

constexpr std::string_view pendingDeletesKey = "pendingRemoteDeletes";
constexpr std::string_view schemaDeferredKey = "schemaGateDeferred";
constexpr std::string_view heldKey = "heldRemoteDeletions";
// A confirmed modification date this close to the local one is the same.
constexpr double sameModificationDate = 0.01;

}  // namespace

std::optional<platform::UUID> SuiteDocumentSync::documentOf(const RecordID& recordID) {
    if (auto docID = SuiteDocsSchema::documentIDFromRecordName(recordID.recordName)) return docID;
    return SuiteDocsSchema::documentIDFromBytesRecordName(recordID.recordName);
}

void SuiteDocumentSync::installEngineCallbacks() {
    const std::weak_ptr<SuiteDocumentSync> weak = weak_from_this();
    // Runs the handler on `work` while the sync lives.
    const auto onWork = [weak](auto handler) {
        return [weak, handler](const auto&... arguments) {
            auto self = weak.lock();
            if (!self) return;
            self->work_.async([weak, handler, arguments...] {
                if (auto sync = weak.lock()) handler(*sync, arguments...);
            });
        };
    };
    engine_->setCallbacks({
        .onActivityChanged =
            [weak](const suitesynccore::SyncActivity& activity) {
                if (auto self = weak.lock())
                    self->emitChange(SuiteDocumentChanges::Activity{activity});
            },
        .onSaved = onWork([](SuiteDocumentSync& sync, const Record& record) {
            sync.handleSaved(record);
        }),
        .onSaveFailed = onWork([](SuiteDocumentSync& sync, const RecordID& recordID,
                                  const CloudError& error) {
            sync.handleSaveFailed(recordID, error);
        }),
        .onDeleted =
            [weak](const RecordID& recordID) {
                const auto docID = SuiteDocsSchema::documentIDFromRecordName(recordID.recordName);
                auto self = weak.lock();
                if (!docID || !self) return;
                self->work_.async([weak, docID] {
                    if (auto sync = weak.lock()) sync->handleDeleted(*docID);
                });
            },
        .onDeleteFailed =
            [weak](const RecordID& recordID, const CloudError& error) {
                if (auto self = weak.lock())
                    self->log("deletion of " + recordID.recordName + " failed for good — " +
                              error.description);
            },
        .onPayloadMissing = onWork([](SuiteDocumentSync& sync, const RecordID& recordID) {
            sync.handlePayloadMissing(recordID);
        }),
        .onFieldsStripped =
            [weak](const RecordID& recordID, const std::vector<std::string>&) {
                const auto docID = documentOf(recordID);
                auto self = weak.lock();
                if (!docID || !self) return;
                self->work_.async([weak, docID] {
                    if (auto sync = weak.lock()) sync->handleFieldsStripped(*docID);
                });
            },
        .onAccountSignedOut =
            [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->work_.async([weak] {
                    if (auto sync = weak.lock()) sync->resetLocalSyncState();
                });
            },
        .onQuotaExceeded = onWork([](SuiteDocumentSync& sync, const RecordID& recordID) {
            sync.handleQuotaExceeded(recordID);
        }),
    });
}

void SuiteDocumentSync::handleSaved(const Record& record) {
    const std::string& name = record.recordID().recordName;
    if (const auto docID = SuiteDocsSchema::documentIDFromBytesRecordName(name)) {
        const auto staged = staging_.takeBytes(*docID);
        std::string confirmed;
        if (const auto* hash = record.get<std::string>("contentHash"))
            confirmed = *hash;
        else if (staged)
            confirmed = staged->contentHash;
        outbox_.removeCopies(*docID);
        auto row = store_->row(*docID);
        if (!row || !*row) return;
        DocumentRow current = **row;
        if (current.contentHash == confirmed) {
            current.pendingMask = (current.pendingMask & ~Pending::bytes) | Pending::metadata;
            (void)store_->upsert(current);
            log("⇧ bytes of «" + current.name + "» (" + std::to_string(current.byteSize) +
                " bytes)");
            reportUploadProgress(uploadFractionBytesSent, *docID);
        }
        sendPendingParts(current);
        return;
    }

    const auto docID = SuiteDocsSchema::documentIDFromRecordName(name);
    if (!docID) return;
    const auto [sent, superseded] = staging_.takeConfirmedDocument(*docID);
    auto row = store_->row(*docID);
    if (!row || !*row) return;
    const auto saved = SDDocumentRecord::read(record);
    if (!saved) return;
    DocumentRow current = **row;
    // What this device would describe, before the confirmed facts are
    // adopted: built afterwards it would take the server's date as its own.
    const SDDocumentRecord local = makeRecord(current, false);
    current.syncedHash = current.remoteHash = saved->contentHash;
    const bool hasModifiedAt = record.get("modifiedAt") != nullptr;
    if (hasModifiedAt) current.remoteModifiedAt = saved->modifiedAt;
    if (!saved->deviceID.empty()) current.remoteDeviceID = saved->deviceID;
    if (!saved->deviceName.empty()) current.remoteDeviceName = saved->deviceName;
    if (!saved->platform.empty()) current.remotePlatform = saved->platform;
    if (const auto* path = record.get<std::string>("relativePath"); path && !path->empty()) {
        current.cloudPath = *path;
        if (*path == current.relativePath) current.pendingMask &= ~Pending::rename;
    }
    const bool matches =
        local.contentHash == saved->contentHash && (current.pendingMask & Pending::rename) == 0 &&
        (!hasModifiedAt ||
         std::abs(saved->modifiedAt.secondsSince(local.modifiedAt)) < sameModificationDate);
    if (!superseded && matches) {
        current.pendingMask &= ~Pending::metadata;
        if (sent && sent->record.thumb) current.pendingMask &= ~Pending::thumbnail;
    }
    (void)store_->upsert(current);
    log("⇧ «" + current.name + "»");
    if (current.pendingMask != 0) {
        sendPendingParts(current);
    } else {
        reportUploadProgress(1.0, *docID);
        staging_.hideUploadFraction(*docID);
    }
    emitChange(SuiteDocumentChanges::ListChanged{});
}

void SuiteDocumentSync::handleSaveFailed(const RecordID& recordID, const CloudError& error) {
    const auto docID = documentOf(recordID);
    if (!docID) return;
    staging_.discard(*docID);
    outbox_.removeCopies(*docID);
    emitChange(SuiteDocumentChanges::UploadFailed{*docID, error.description});
}

void SuiteDocumentSync::handleDeleted(const platform::UUID& docID) {
    const std::string key(pendingDeletesKey);
    auto pending = stringList(key);
    std::erase(pending, SuiteDocsSchema::idText(docID));
    setStringList(pending, key);
}

void SuiteDocumentSync::handlePayloadMissing(const RecordID& recordID) {
    const auto docID = documentOf(recordID);
    if (!docID) return;
    auto row = store_->row(*docID);
    if (row && *row && (*row)->pendingMask != 0) sendPendingParts(**row);
}

void SuiteDocumentSync::handleFieldsStripped(const platform::UUID& docID) {
    const std::string key(schemaDeferredKey);
    auto deferred = stringList(key);
    const std::string id = SuiteDocsSchema::idText(docID);
    if (std::ranges::find(deferred, id) != deferred.end()) return;
    deferred.push_back(id);
    setStringList(deferred, key);
}

void SuiteDocumentSync::handleQuotaExceeded(const RecordID& recordID) {
    if (!staging_.noteQuotaExceeded(documentOf(recordID))) return;
    log("storage full in the cloud — uploads paused until retrySending()");
    emitEvent(SuiteDocumentEvents::QuotaExceeded{});
    emitChange(SuiteDocumentChanges::ListChanged{});
}

void SuiteDocumentSync::retrySending() {
    const bool wasPaused = engine_->isQuotaPaused();
    engine_->retrySending();
    staging_.resetQuotaNotice();
    work_.async([weak = weak_from_this(), wasPaused] {
        auto self = weak.lock();
        if (!self) return;
        if (auto rows = self->store_->pendingRows())
            for (const auto& row : *rows) self->sendPendingParts(row);
        if (!wasPaused) return;
        self->log("sending resumed after the quota pause");
        self->emitEvent(SuiteDocumentEvents::SendingResumed{});
    });
}

void SuiteDocumentSync::resetLocalSyncState() {
    staging_.clear();
    if (auto rows = store_->allRows()) {
        for (DocumentRow row : *rows) {
            if (row.bytesState == SuiteDocumentStore::BytesState::local || row.referencedPath) {
                row.bytesState = SuiteDocumentStore::BytesState::local;
                row.forgetServerCopy();
                row.remoteDeviceID.clear();
                row.remoteDeviceName.clear();
                row.remotePlatform.clear();
                row.remoteModifiedAt.reset();
                row.pendingMask = row.enrolled ? fullPendingMask(row.docID) : 0;
                (void)store_->upsert(row);
            } else {
                (void)store_->deleteRow(row.docID);
                (void)platform::FileSystem::removeItem(
                    thumbsDirectory_ / (SuiteDocsSchema::idText(row.docID) + ".png"));
            }
        }
    }
    for (const std::string_view key : {heldKey, pendingDeletesKey, schemaDeferredKey})
        setStringList({}, std::string(key));
    outbox_.clear();
    log("cloud account changed — local sync state reset (files kept)");
    emitChange(SuiteDocumentChanges::ListChanged{});
}

}  // namespace suitesyncdocuments
