// The document sync's downloads: the step each shared run performs (the row
// read, the version fetched, then installed on `work`), background downloads
// and their failures, cancellation, and the fetch of a version that waited
// for unsaved changes to end.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using Failure = SuiteDocumentSync::Failure;

namespace {

// True when the cloud names a version that matches neither the last synced hash nor the local
// content. With remote "B", synced "A" and content "A" it is true. If the content is already "B"
// it is false, even while synced still says "A", because a fetch would bring the same bytes. An
// empty remote hash means there is nothing to wait for.
bool waitsForRemoteVersion(const SuiteDocumentStore::DocumentRow& row) {
    return !row.remoteHash.empty() && row.remoteHash != row.syncedHash &&
           row.remoteHash != row.contentHash;
}

}  // namespace

// --- the shared run --------------------------------------------------------------------

SuiteDocumentDownloads::Perform SuiteDocumentSync::downloadStep(const platform::UUID& docID) {
    // The step holds a strong reference, so the sync object outlives a run that is still in
    // progress.
    return [self = shared_from_this(), docID](std::stop_token stop) {
        auto result = self->performDownload(docID, stop);
        // performDownload has left `work_` by the time it returns, so entering it again here does
        // not nest.
        if (!result && isCancellation(result.error()))
            self->work_.sync([&] { self->noteDownloadCancelled(docID); });
        return result;
    };
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::download(const platform::UUID& docID) {
    // The run enters `work_` synchronously. A caller that waited for it while occupying `work_`
    // would keep it from ever finishing.
    requireOffWork();
    return downloads_->download(docID, downloadStep(docID));
}

void SuiteDocumentSync::downloadInBackground(const platform::UUID& docID) {
    auto result = download(docID);
    // A cancellation is not reported as a failure, since the step has already logged it and
    // announced the list change.
    if (result || isCancellation(result.error())) return;
    const std::string message = description(result.error());
    log("download of " + SuiteDocsSchema::idText(docID) + " failed — " + message);
    emitChange(SuiteDocumentChanges::DownloadFailed{docID, message});
}

void SuiteDocumentSync::startBackgroundDownload(const platform::UUID& docID) {
    downloads_->inBackground(
        [self = shared_from_this(), docID] { self->downloadInBackground(docID); });
}

void SuiteDocumentSync::cancelDownload(const platform::UUID& docID) {
    downloads_->cancel(docID);
}

void SuiteDocumentSync::fetchWaitingVersion(const platform::UUID& docID) {
    auto row = store_->row(docID);
    if (!row || !*row) return;
    // Rows that are cloud-only stay as they are; this path only replaces bytes that are already
    // local.
    if ((*row)->enrolled && (*row)->bytesState == BytesState::local && waitsForRemoteVersion(**row))
        startBackgroundDownload(docID);
}

void SuiteDocumentSync::waitForDownloads() {
    requireOffWork();
    downloads_->waitUntilIdle();
}

std::optional<double> SuiteDocumentSync::downloadFraction(const platform::UUID& docID) const {
    return downloads_->fraction(docID);
}

void SuiteDocumentSync::setHasUnsavedChanges(const platform::UUID& docID, bool unsaved) {
    if (!unsavedChanges_.set(docID, unsaved)) return;
    // The weak pointer lets a queued check lapse when the sync object is gone, and the row is read
    // on `work_` like the other store reads here.
    work_.async([weak = weak_from_this(), docID] {
        if (auto self = weak.lock()) self->fetchWaitingVersion(docID);
    });
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::performDownload(const platform::UUID& docID,
                                                                        std::stop_token stop) {
    const auto row = work_.syncResult([&] { return store_->row(docID); });
    // A store error and a missing row both end as unknownDocument.
    if (!row || !*row)
        return failed(syncError(SuiteDocumentSyncError::Kind::unknownDocument, docID));
    // A current local row returns its location at once, but only if the file exists. If the file
    // has vanished, the code falls through and fetches it again.
    if ((*row)->bytesState == BytesState::local && !waitsForRemoteVersion(**row)) {
        const bool present = work_.syncResult([&] { return localFileExists(**row); });
        if (present) return location(**row);
    }
    if (!engine_->container())
        return failed(syncError(SuiteDocumentSyncError::Kind::syncUnavailable, docID));
    if (stop.stop_requested()) return failed(cancellation());
    // The fraction is stored before the event goes out, so a listener that calls downloadFraction
    // finds the value just announced.
    downloads_->setFraction(docID, 0.0);
    emitChange(SuiteDocumentChanges::DownloadProgress{docID, 0.0});
    emitChange(SuiteDocumentChanges::ListChanged{});

    auto fetched = fetchRemoteVersion(docID, stop);
    if (!fetched) return std::unexpected(fetched.error());
    // A fetch can succeed although a stop arrived meanwhile, so its file is removed here. This is
    // the last look at the token: once apply begins, the install is not interrupted by it.
    if (stop.stop_requested()) {
        (void)platform::FileSystem::removeItem(fetched->file);
        return failed(cancellation());
    }
    auto installed = work_.syncResult([&] { return installs_->apply(docID, *fetched); });
    (void)platform::FileSystem::removeItem(fetched->file);
    // Only a successful install reports 1.0. The fetched file is removed either way, and a failed
    // removal does not change the result.
    if (installed) emitChange(SuiteDocumentChanges::DownloadProgress{docID, 1.0});
    return installed;
}

void SuiteDocumentSync::noteDownloadCancelled(const platform::UUID& docID) {
    auto row = store_->row(docID);
    // Only a cloud-only row without a file date takes over modifiedAt. An existing date is kept,
    // so a second cancellation writes nothing.
    if (row && *row && (*row)->bytesState == BytesState::cloudOnly && !(*row)->fileModifiedAt) {
        (*row)->fileModifiedAt = (*row)->modifiedAt;
        (void)store_->upsert(**row);
    }
    log("download of " + SuiteDocsSchema::idText(docID) + " cancelled");
    emitChange(SuiteDocumentChanges::ListChanged{});
}

// --- fetching a version ----------------------------------------------------------------

SuiteDocumentSync::Outcome<SuiteDocumentSync::FetchedVersion> SuiteDocumentSync::fetchRemoteVersion(
    const platform::UUID& docID, std::stop_token stop) {
    // The container is asked for again because it may have gone since performDownload checked it.
    // The local pointer keeps it alive throughout the fetch.
    const auto container = engine_->container();
    if (!container) return failed(syncError(SuiteDocumentSyncError::Kind::syncUnavailable, docID));
    return versionFetch_->fetch(*container, docID, stop, [&](double fraction) {
        downloads_->setFraction(docID, fraction);
        emitChange(SuiteDocumentChanges::DownloadProgress{docID, fraction});
    });
}

}  // namespace suitesyncdocuments
