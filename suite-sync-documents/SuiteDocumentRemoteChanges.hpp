// How a document sync takes in what its engine fetched: document records
// applied to the store with their thumbnails, deletions made elsewhere
// gathered in a persistent inbox and applied (or held for the user when they
// are many) once a fetch has finished, one reconciliation with the server per
// run, and the reset when the documents' zone is removed. Only the private
// database and the sync's metadata zone count. The requirements may be called
// on any engine thread; they copy thumbnails and append to the inbox at once
// and put the rest on the sync's work queue, where the operations below run.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "suite-sync-core/SyncDownstreamApplying.hpp"
#include "suite-sync-documents/SuiteDocumentSyncing.hpp"

namespace suitesyncdocuments {

class SuiteDocumentRemoteChanges {
public:
    // At most this many deletions are always applied.
    static constexpr std::size_t alwaysAppliedDeletions = 4;

    // The sync is held weakly: once it is gone, calls do nothing.
    explicit SuiteDocumentRemoteChanges(std::weak_ptr<SuiteDocumentSyncing> sync);

    // The four downstream requirements the document sync forwards here.
    void applyFetchedRecords(const std::vector<platform::cloud::Record>& records,
                             platform::cloud::DatabaseScope scope);
    void applyFetchedDeletions(const std::vector<platform::cloud::RecordID>& recordIDs,
                               platform::cloud::DatabaseScope scope);
    void fetchFinished(platform::cloud::DatabaseScope scope);
    void zoneRemoved(const platform::cloud::RecordZoneID& zoneID,
                     platform::cloud::ZoneDeletionReason reason,
                     platform::cloud::DatabaseScope scope);

    // On the work queue.
    using FetchedDocument = std::pair<SDDocumentRecord, std::optional<std::filesystem::path>>;
    void applyFetchedDocuments(const std::vector<FetchedDocument>& documents);
    void applyFetchedDocument(const SDDocumentRecord& record,
                              const std::optional<std::filesystem::path>& thumbnail);
    void finishFetch();
    void processRemoteDeletionInbox();
    void startReconciliation();
    void resetAfterZoneRemoval(platform::cloud::ZoneDeletionReason reason);

private:
    std::shared_ptr<SuiteDocumentSyncing> sync() const { return sync_.lock(); }
    static bool isMetadataZone(const SuiteDocumentSyncing& sync,
                               const platform::cloud::RecordZoneID& zoneID);

    const std::weak_ptr<SuiteDocumentSyncing> sync_;
};

}  // namespace suitesyncdocuments
