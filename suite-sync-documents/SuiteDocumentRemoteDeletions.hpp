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
#include "suite-sync-documents/SuiteDocumentUnsavedChanges.hpp"

namespace suitesyncdocuments {

class SuiteDocumentRemoteDeletions {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    // What a deletion hands back to the sync.
    struct Host {
        // Staging, queued saves and outbox copies dropped.
        std::function<void(const platform::UUID& docID)> stopUploads;
        // Sent again as new when the file is here, else out of the sync or forgotten.
        std::function<void(const platform::UUID& docID)> resendOrForget;
        // Stored out of the sync; the file is not touched.
        std::function<void(const DocumentRow& row)> takeOutOfSync;
        std::function<void(const SuiteDocumentChange& change)> emitChange;
        std::function<void(const SuiteDocumentEvent& event)> emitEvent;
        std::function<void(const std::string& message)> log;
    };

    SuiteDocumentRemoteDeletions(std::shared_ptr<SuiteDocumentStore> store,
                                 const SuiteDocumentFolder& folder,
                                 const SuiteDocumentFileFacts& facts,
                                 const SuiteDocumentUnsavedChanges& unsavedChanges,
                                 std::filesystem::path thumbsDirectory, Host host);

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
    const Host host_;
    SuiteDocumentDeletionInbox inbox_;
};

}  // namespace suitesyncdocuments
