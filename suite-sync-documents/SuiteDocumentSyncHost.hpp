// What the parts of a document sync (enrolment, uploads, the scan, installs,
// send reports, remote deletions, the reconciliation) hand back to the sync
// that owns them: rows to send, uploads to stop, documents to take out of
// the sync, and the changes, events and log lines to announce. The sync
// fills it once; each part calls what it needs, on `work`.
#pragma once

#include <functional>
#include <string>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

struct SuiteDocumentSyncHost {
    using DocumentRow = SuiteDocumentStore::DocumentRow;

    // Stages and queues what the row's pending bits ask for.
    std::function<void(const DocumentRow& row)> send;
    // Staging and outbox copies dropped; `withdrawingSaves` also takes the
    // engine's queued saves back.
    std::function<void(const platform::UUID& docID, bool withdrawingSaves)> stopUploads;
    // Downloads the document's remote version in the background.
    std::function<void(const platform::UUID& docID)> startDownload;
    // The engine still holds a save of the document's description.
    std::function<bool(const platform::UUID& docID)> hasPendingSave;
    // Sent again as new when the file is here, else out of the sync or forgotten.
    std::function<void(const platform::UUID& docID)> resendOrForget;
    // Stored out of the sync; the file is not touched.
    std::function<void(const DocumentRow& row)> takeOutOfSync;
    std::function<void(const SuiteDocumentChange& change)> emitChange;
    std::function<void(const SuiteDocumentEvent& event)> emitEvent;
    // Prefixed with the sync's name.
    std::function<void(const std::string& message)> log;
};

}  // namespace suitesyncdocuments
