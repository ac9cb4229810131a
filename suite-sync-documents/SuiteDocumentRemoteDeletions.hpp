// The deletions other devices made, as a document sync applies them: the
// inbox they wait in, and one deletion applied to the local document (a
// document without a copy here is forgotten, a local file goes to the trash,
// a referenced one leaves the sync with its file untouched, one changed
// here stays and is sent again), and the held list applied or refused. On
// `work`; the store, folder, facts and unsaved changes belong to the sync
// that owns these deletions and outlive them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentDeletionInbox.hpp"
#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"
#include "suite-sync-documents/SuiteDocumentFolder.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"
#include "suite-sync-documents/SuiteDocumentSyncHost.hpp"
#include "suite-sync-documents/SuiteDocumentUnsavedChanges.hpp"

namespace suitesyncdocuments {

class SuiteDocumentRemoteDeletions {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    SuiteDocumentRemoteDeletions(std::shared_ptr<SuiteDocumentStore> store,
                                 const SuiteDocumentFolder& folder,
                                 const SuiteDocumentFileFacts& facts,
                                 const SuiteDocumentUnsavedChanges& unsavedChanges,
                                 std::filesystem::path thumbsDirectory, SuiteDocumentSyncHost host);

    // Any thread.
    SuiteDocumentDeletionInbox& inbox() { return inbox_; }
    void apply(const platform::UUID& docID);
    // The held deletions applied, or refused (resent or forgotten); either
    // empties the held list and announces the list.
    void drainHeld(bool applying);

private:
    const std::shared_ptr<SuiteDocumentStore> store_;
    const SuiteDocumentFolder& folder_;
    const SuiteDocumentFileFacts& facts_;
    const SuiteDocumentUnsavedChanges& unsavedChanges_;
    const std::filesystem::path thumbsDirectory_;
    const SuiteDocumentSyncHost host_;
    SuiteDocumentDeletionInbox inbox_;
};

}  // namespace suitesyncdocuments
