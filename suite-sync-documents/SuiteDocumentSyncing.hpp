// What the handling of remote changes needs of a document sync: its folders,
// store and work queue, the slice of its sync engine it uses, and the sync's
// own operations on rows, files, lists and changes. The document sync
// implements it; tests fake it. Every operation takes the locks it needs
// itself; none is held when it returns.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentSyncing {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    virtual ~SuiteDocumentSyncing() = default;

    // --- fields
    virtual const std::string& appKey() const = 0;
    virtual const std::filesystem::path& documentsDirectory() const = 0;
    virtual const std::filesystem::path& thumbsDirectory() const = 0;
    virtual const std::filesystem::path& incomingDirectory() const = 0;
    virtual SuiteDocumentStore& store() = 0;
    // The sync's serial queue.
    virtual const platform::DispatchQueue& work() const = 0;
    // The file has unsaved changes in the application.
    virtual bool isDirty(const platform::UUID& docID) const = 0;
    // Empties the staged documents, the handed-out identifiers and the
    // staged content records.
    virtual void clearStaging() = 0;
    virtual bool reconciliationDue() const = 0;
    virtual void setReconciliationDue(bool due) = 0;

    // --- its sync engine
    virtual void withdrawSaves(const std::vector<platform::cloud::RecordID>& recordIDs) = 0;
    virtual bool hasPendingSave(const platform::cloud::RecordID& recordID) const = 0;
    virtual void dropQueuedChanges(const platform::cloud::RecordZoneID& zoneID) = 0;
    // The engine's container; none without one.
    virtual std::shared_ptr<platform::cloud::Container> container() const = 0;

    // --- the sync's operations
    virtual void applyNewRemoteDocument(const SDDocumentRecord& record) = 0;
    virtual void applyRemoteRename(DocumentRow& row, const SDDocumentRecord& record) = 0;
    virtual void startAutoDownloadIfWanted(const DocumentRow& row) = 0;
    // Starts the download in the background; it reports its own failures.
    virtual void downloadRemoteVersion(const platform::UUID& docID) = 0;
    // Whether the local facts changed; the file's error text when unreadable.
    virtual std::expected<bool, std::string> refreshLocalFacts(
        DocumentRow& row, const std::filesystem::path& localFile, bool force) = 0;
    virtual bool localFileExists(const DocumentRow& row) = 0;
    virtual void sendPending(const DocumentRow& row) = 0;
    virtual void dropStaged(const platform::UUID& docID) = 0;
    virtual void resetLocalSyncState() = 0;
    virtual void emitChange(const SuiteDocumentChange& change) = 0;
    // Prefixed with the sync's name.
    virtual void log(const std::string& message) = 0;
    virtual void setStringList(const std::vector<std::string>& list, const std::string& key) = 0;
    virtual std::vector<std::string> stringList(const std::string& key) = 0;
    virtual std::vector<platform::UUID> heldRemoteDeletions() = 0;
    // The inbox of remote deletions; each call is atomic against the others.
    virtual std::vector<platform::UUID> incomingRemoteDeletions() = 0;
    virtual void appendIncomingRemoteDeletions(const std::vector<platform::UUID>& docIDs) = 0;
    virtual void removeIncomingRemoteDeletions(const std::vector<platform::UUID>& docIDs) = 0;
    virtual void applyRemoteDeletion(const platform::UUID& docID) = 0;
    virtual void reconcile(const std::vector<platform::UUID>& docIDs,
                           const platform::cloud::RecordZoneID& zoneID,
                           platform::cloud::Database& database) = 0;
};

}  // namespace suitesyncdocuments
