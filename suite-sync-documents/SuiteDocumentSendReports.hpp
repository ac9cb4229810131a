// A document sync's answers to what its engine reports about the records it
// sent: a confirmed content record lets the description follow, a confirmed
// description clears what it carried unless a newer staging superseded it,
// failures drop the staging, confirmed deletions leave the list of pending
// ones, stripped fields wait for the next start, the quota pause is
// announced once, and a change of account starts every row over. On `work`;
// the parts it uses belong to the sync and outlive it.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentOutbox.hpp"
#include "suite-sync-documents/SuiteDocumentOutgoingRecords.hpp"
#include "suite-sync-documents/SuiteDocumentStaging.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncEngine.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"
#include "suite-sync-documents/SuiteDocumentUploads.hpp"

namespace suitesyncdocuments {

class SuiteDocumentSendReports {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    // The upload fraction once the content is on the server.
    static constexpr double bytesSentFraction = 0.9;

    SuiteDocumentSendReports(SuiteDocumentStore& store, SuiteDocumentStaging& staging,
                             const SuiteDocumentOutbox& outbox,
                             const SuiteDocumentOutgoingRecords& records,
                             const SuiteDocumentFileFacts& facts, SuiteDocumentUploads& uploads,
                             std::filesystem::path thumbsDirectory, SuiteDocumentSyncHost host);

    // The document a "doc-" or "bytes-" record name stands for.
    static std::optional<platform::UUID> documentOf(const RecordID& recordID);

    void saved(const Record& record);
    void saveFailed(const RecordID& recordID, const CloudError& error);
    void deleted(const platform::UUID& docID);
    void payloadMissing(const RecordID& recordID);
    void fieldsStripped(const platform::UUID& docID);
    void quotaExceeded(const RecordID& recordID);
    // The account changed: every row starts over as never sent, rows whose
    // content only the old account had go; files stay.
    void resetLocalSyncState();

private:
    SuiteDocumentStore& store_;
    SuiteDocumentStaging& staging_;
    const SuiteDocumentOutbox& outbox_;
    const SuiteDocumentOutgoingRecords& records_;
    const SuiteDocumentFileFacts& facts_;
    SuiteDocumentUploads& uploads_;
    const std::filesystem::path thumbsDirectory_;
    const SuiteDocumentSyncHost host_;
};

}  // namespace suitesyncdocuments
