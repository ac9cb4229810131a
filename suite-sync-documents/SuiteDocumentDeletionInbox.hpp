// The remote deletions a document sync received and has not applied yet:
// the inbox, which engine threads fill while `work` empties it, and the
// list held for the user's answer. Both live in the store's meta table so
// that a restart loses none. Its lock makes every change of the inbox one
// read and one write that no other change interleaves.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentDeletionInbox {
public:
    explicit SuiteDocumentDeletionInbox(std::shared_ptr<SuiteDocumentStore> store);
    SuiteDocumentDeletionInbox(const SuiteDocumentDeletionInbox&) = delete;
    SuiteDocumentDeletionInbox& operator=(const SuiteDocumentDeletionInbox&) = delete;

    // Any thread.
    std::vector<platform::UUID> incoming();
    // Identifiers already there are not added again.
    void add(const std::vector<platform::UUID>& docIDs);
    void remove(const std::vector<platform::UUID>& docIDs);
    std::vector<platform::UUID> held();
    // Empties the held list; answers what it held.
    std::vector<platform::UUID> takeHeld();

private:
    const std::shared_ptr<SuiteDocumentStore> store_;
    std::mutex lock_;
};

}  // namespace suitesyncdocuments
