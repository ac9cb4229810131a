// The upload side of a document sync: a row's pending parts staged and
// queued with the engine (the content before the description, nothing while
// the engine is stopped or a remote version waits to be taken in), the
// outbox copy of its content made once per content hash, the retraction of
// a document from the cloud, and the upload fraction shown. On `work`; the
// store, engine, staging, outbox, records and folder belong to the sync
// that owns these uploads and outlive them.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentOutbox.hpp"
#include "suite-sync-documents/SuiteDocumentOutgoingRecords.hpp"
#include "suite-sync-documents/SuiteDocumentStaging.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncEngine.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"

namespace suitesyncdocuments {

class SuiteDocumentUploads {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;

    SuiteDocumentUploads(SuiteDocumentStore& store, SuiteDocumentSyncEngine& engine,
                         SuiteDocumentStaging& staging, const SuiteDocumentOutbox& outbox,
                         const SuiteDocumentOutgoingRecords& records,
                         const SuiteDocumentFolder& folder, RecordZoneID metadataZoneID,
                         RecordZoneID bytesZoneID, SuiteDocumentSyncHost host);

    // Stages and queues what the row's pending bits ask for.
    void send(const DocumentRow& row);
    // The outbox copy of the row's content; the row takes the hash of what
    // was copied. None when the copy failed (logged and announced) or the
    // server already has this content.
    std::optional<std::filesystem::path> prepareOutboxCopy(DocumentRow& row);
    // Staging and copies dropped, both records' deletions queued and
    // remembered until confirmed.
    void retract(const platform::UUID& docID);
    // Hidden while sending waits for storage; a repeated fraction is not
    // announced again.
    void reportProgress(double fraction, const platform::UUID& docID);

private:
    RecordID documentID(const platform::UUID& docID) const;
    RecordID bytesID(const platform::UUID& docID) const;

    SuiteDocumentStore& store_;
    SuiteDocumentSyncEngine& engine_;
    SuiteDocumentStaging& staging_;
    const SuiteDocumentOutbox& outbox_;
    const SuiteDocumentOutgoingRecords& records_;
    const SuiteDocumentFolder& folder_;
    const RecordZoneID metadataZoneID_;
    const RecordZoneID bytesZoneID_;
    const SuiteDocumentSyncHost host_;
};

}  // namespace suitesyncdocuments
