// Starting and stopping a document sync, and the pass that brings folder,
// store and engine into agreement whenever its engine has started.
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"

namespace suitesyncdocuments {

using BytesState = SuiteDocumentStore::BytesState;

namespace {

constexpr std::string_view schemaDeferredKey = "schemaGateDeferred";
constexpr std::string_view pendingDeletesKey = "pendingRemoteDeletes";

// A failed store read counts as an empty list, so the start pass goes on with its remaining steps.
template <class T>
std::vector<T> valuesOrNone(SuiteDocumentStore::Result<std::vector<T>> values) {
    if (!values) return {};
    return std::move(*values);
}

}  // namespace

suitesynccore::SyncActivity SuiteDocumentSync::start() {
    // The pass below waits for the serial work queue; called from that queue, it would wait for
    // itself forever.
    requireOffWork();
    auto activity = startEngineAndReconcile();
    // Asked for only after the local pass has finished, so pending saves and deletions are already
    // queued.
    if (engine_->isRunning()) engine_->requestFetch();
    return activity;
}

suitesynccore::SyncActivity SuiteDocumentSync::startEngineAndReconcile() {
    auto activity = engine_->start();
    if (engine_->isRunning()) work_.sync([this] { launchReconciliation(); });
    return activity;
}

void SuiteDocumentSync::stop() {
    engine_->stop();
}

// A running engine needs only a rescan of the folder. A stopped one gets the full start pass,
// which includes that rescan, and changes are fetched if it then runs.
void SuiteDocumentSync::refresh() {
    requireOffWork();
    if (engine_->isRunning()) {
        work_.sync([this] { rescanDocuments(); });
        engine_->fetchChanges();
        return;
    }
    (void)startEngineAndReconcile();
    if (engine_->isRunning()) engine_->fetchChanges();
}

void SuiteDocumentSync::launchReconciliation() {
    // Marks the deferred documents before emptying the list, so the pendingRows() pass below picks
    // them up in this same run. Text that is not a UUID is skipped.
    for (const auto& text : stringList(std::string(schemaDeferredKey)))
        if (auto id = platform::UUID::parse(text))
            (void)store_->markPending(SuiteDocumentStore::Pending::metadata, *id);
    setStringList({}, std::string(schemaDeferredKey));

    std::vector<RecordID> deletions;
    // The list is not cleared here, so deletions still in it are queued again at each start. Each
    // document gives two record IDs, one per zone.
    for (const auto& text : stringList(std::string(pendingDeletesKey)))
        if (auto id = platform::UUID::parse(text)) {
            deletions.push_back(documentRecordID(*id));
            deletions.push_back(bytesRecordID(*id));
        }
    if (!deletions.empty()) engine_->enqueueDeletes(deletions);

    // Comes before the two row passes so that they see what the rescan has written to the store.
    rescanDocuments();
    for (const auto& row : valuesOrNone(store_->pendingRows())) sendPendingParts(row);
    for (const auto& row : valuesOrNone(store_->allRows())) autoDownloadIfWanted(row);

    // Held deletions are only announced; applying or discarding them is a separate call.
    if (const auto held = heldRemoteDeletions(); !held.empty())
        emitChange(SuiteDocumentChanges::RemoteDeletionsHeld{held});
    if (const auto inbox = remoteDeletions_->inbox().incoming(); !inbox.empty()) {
        log(std::to_string(inbox.size()) +
            " remote deletion(s) received earlier and not applied — applying them now");
        remoteChanges_->processRemoteDeletionInbox();
    }
    setReconciliationDue(true);
}

}  // namespace suitesyncdocuments
