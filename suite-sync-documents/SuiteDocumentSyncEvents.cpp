// The engine's reports wired to the sync's send reports on `work`, and the
// retry after a quota pause.
#include <cmath>
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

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
            sync.sendReports_->saved(record);
        }),
        .onSaveFailed =
            onWork([](SuiteDocumentSync& sync, const RecordID& recordID, const CloudError& error) {
                sync.sendReports_->saveFailed(recordID, error);
            }),
        .onDeleted =
            [weak](const RecordID& recordID) {
                const auto docID = SuiteDocsSchema::documentIDFromRecordName(recordID.recordName);
                auto self = weak.lock();
                if (!docID || !self) return;
                self->work_.async([weak, docID] {
                    if (auto sync = weak.lock()) sync->sendReports_->deleted(*docID);
                });
            },
        .onDeleteFailed =
            [weak](const RecordID& recordID, const CloudError& error) {
                if (auto self = weak.lock())
                    self->log("deletion of " + recordID.recordName + " failed for good — " +
                              error.description);
            },
        .onPayloadMissing = onWork([](SuiteDocumentSync& sync, const RecordID& recordID) {
            sync.sendReports_->payloadMissing(recordID);
        }),
        .onFieldsStripped =
            [weak](const RecordID& recordID, const std::vector<std::string>&) {
                const auto docID = SuiteDocumentSendReports::documentOf(recordID);
                auto self = weak.lock();
                if (!docID || !self) return;
                self->work_.async([weak, docID] {
                    if (auto sync = weak.lock()) sync->sendReports_->fieldsStripped(*docID);
                });
            },
        .onAccountSignedOut =
            [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->work_.async([weak] {
                    if (auto sync = weak.lock()) sync->sendReports_->resetLocalSyncState();
                });
            },
        .onQuotaExceeded = onWork([](SuiteDocumentSync& sync, const RecordID& recordID) {
            sync.sendReports_->quotaExceeded(recordID);
        }),
    });
}

void SuiteDocumentSync::retrySending() {
    work_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->resumeAfterQuota();
    });
}

// On work, behind every storage-full report queued before it.
void SuiteDocumentSync::resumeAfterQuota() {
    const bool wasPaused = engine_->isQuotaPaused();
    engine_->retrySending();
    staging_.resetQuotaNotice();
    if (auto rows = store_->pendingRows())
        for (const auto& row : *rows) sendPendingParts(row);
    if (!wasPaused) return;
    log("sending resumed after the quota pause");
    emitEvent(SuiteDocumentEvents::SendingResumed{});
}

}  // namespace suitesyncdocuments
