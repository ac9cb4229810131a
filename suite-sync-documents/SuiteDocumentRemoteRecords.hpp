// What a document sync makes of other devices' description records: a
// document it has not seen becomes a cloud-only row, or a local one when
// its place already holds its content or a file with its tag (another file
// there makes it move aside to a free name), and the server's path is taken
// in where this device's own choices allow, moving the file when nothing
// else holds the new place. A path from a record never places a file
// outside the documents folder. On `work`; the parts it uses belong to the
// sync and outlive it.
#pragma once

#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocumentEnrolment.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"

namespace suitesyncdocuments {

class SuiteDocumentRemoteRecords {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;

    SuiteDocumentRemoteRecords(SuiteDocumentStore& store, const SuiteDocumentFolder& folder,
                               const SuiteDocumentFileFacts& facts,
                               SuiteDocumentEnrolment& enrolment, SuiteDocumentSyncHost host);

    // Stores the new document's row, sends what it holds pending; answers the row.
    DocumentRow add(const SDDocumentRecord& record);
    void applyRename(DocumentRow& row, const SDDocumentRecord& record);

private:
    SuiteDocumentStore& store_;
    const SuiteDocumentFolder& folder_;
    const SuiteDocumentFileFacts& facts_;
    SuiteDocumentEnrolment& enrolment_;
    const SuiteDocumentSyncHost host_;
};

}  // namespace suitesyncdocuments
