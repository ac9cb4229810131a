/*
 * Downloads the remote version of one document and returns a local copy of its content with the
 * metadata and the hash. A single request asks for the metadata record and the bytes record; its
 * callbacks put what arrives into a shared box, and the code after the request decides the outcome
 * from that box. Missing or failing content ends the fetch with an error, while metadata that
 * fails or cannot be read only leaves the document empty.
 */
#include "suite-sync-documents/SuiteDocumentVersionFetch.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using cloud::Record;
using cloud::RecordID;
using Failure = SuiteDocumentFailure;

namespace {

// One key list serves both records: "content" is read from the bytes record and most others from
// the metadata. Keys left out here, such as "thumb" or "originDeviceID", are not asked for, so
// those optional fields come back empty in the fetched document.
const std::vector<std::string>& versionKeys() {
    static const std::vector<std::string> keys{
        "name",     "relativePath", "contentType", "byteSize", "contentHash", "modifiedAt",
        "deviceID", "deviceName",   "appBuild",    "appKey",   "platform",    "content"};
    return keys;
}

}  // namespace

SuiteDocumentVersionFetch::SuiteDocumentVersionFetch(SuiteDocumentStore& store,
                                                     cloud::RecordZoneID metadataZoneID,
                                                     cloud::RecordZoneID bytesZoneID,
                                                     fs::path incomingDirectory)
    : store_(store),
      metadataZoneID_(std::move(metadataZoneID)),
      bytesZoneID_(std::move(bytesZoneID)),
      incomingDirectory_(std::move(incomingDirectory)) {}

SuiteDocumentOutcome<SuiteDocumentVersionFetch::FetchedVersion> SuiteDocumentVersionFetch::fetch(
    cloud::Container& container, const platform::UUID& docID, std::stop_token stop,
    const Progress& progress) const {
    const RecordID documentID{SuiteDocsSchema::documentRecordName(docID), metadataZoneID_};
    const RecordID bytesID{SuiteDocsSchema::bytesRecordName(docID), bytesZoneID_};

    // Filled by the record callback and read after the request; the mutex guards every field.
    struct Box {
        std::mutex mutex;
        std::optional<SDDocumentRecord> document;
        std::optional<fs::path> file;
        std::string hash;
        std::optional<Failure> error;
    } box;
    // Takes no lock itself: its callers below already hold the box's mutex, which is not
    // recursive.
    const auto discard = [&] {
        if (box.file) (void)platform::FileSystem::removeItem(*box.file);
    };

    cloud::FetchRecordsRequest request;
    request.recordIDs = {documentID, bytesID};
    request.desiredKeys = versionKeys();
    // Only the content's progress is passed on, and nothing more once a stop is asked for. The
    // caller must supply a callable, since invoking an empty std::function throws.
    request.perRecordProgress = [&](const RecordID& recordID, double fraction) {
        if (recordID != bytesID || stop.stop_requested()) return;
        progress(fraction);
    };
    request.perRecord = [&](const RecordID& recordID, const cloud::Result<Record>& result) {
        const bool isBytes = recordID == bytesID;
        if (!result) {
            // Losing the metadata record is tolerated: the box's document stays empty and the
            // content alone can still make a version.
            if (!isBytes) return;
            std::scoped_lock lock(box.mutex);
            if (result.error().code == cloud::CloudErrorCode::unknownItem)
                box.error = syncError(SuiteDocumentSyncError::Kind::bytesNotFound, docID);
            else
                box.error = result.error();
            return;
        }
        // Done for both records before the content is looked at, so the system fields are kept
        // even when the fetch fails later.
        store_.storeSystemFields(*result);
        if (!isBytes) {
            auto document = SDDocumentRecord::read(*result);
            std::scoped_lock lock(box.mutex);
            box.document = std::move(document);
            return;
        }
        const auto bytes = SDDocumentBytesRecord::read(*result);
        std::optional<platform::URL> source;
        std::optional<Failure> failure;
        if (bytes && bytes->content) {
            // A cancelled download becomes the sync's own cancellation, and a missing asset file
            // falls through to bytesNotFound below. Other errors are passed on as they are.
            auto url = bytes->content->materialize(stop);
            if (url)
                source = *url;
            else if (url.error().code == cloud::CloudErrorCode::operationCancelled)
                failure = cancellation();
            else if (url.error().code != cloud::CloudErrorCode::assetFileNotFound)
                failure = url.error();
        }
        if (!source && !failure)
            failure = syncError(SuiteDocumentSyncError::Kind::bytesNotFound, docID);
        if (failure) {
            std::scoped_lock lock(box.mutex);
            box.error = std::move(failure);
            return;
        }
        // The random part, eight characters of a fresh id, keeps repeated fetches of one document
        // apart. cloneFile refuses an existing name, so a clash would be an error and not an
        // overwrite.
        const fs::path copy =
            incomingDirectory_ / (SuiteDocsSchema::idText(docID) + "-" +
                                  SuiteDocsSchema::idText(platform::UUID::random()).substr(0, 8));
        auto cloned = SuiteFileOps::cloneFile(fs::path(source->path()), copy);
        // Locked only after the clone, so a long copy does not hold the mutex.
        std::scoped_lock lock(box.mutex);
        if (!cloned) {
            box.error = cloned.error();
            return;
        }
        box.file = copy;
        // Reading through bytes is valid here, because a source exists only when the record was
        // read and had content.
        box.hash = bytes->contentHash;
    };

    if (stop.stop_requested()) return failed(cancellation());
    auto outcome = container.privateCloudDatabase().fetchRecords(request, stop);
    std::scoped_lock lock(box.mutex);
    // A partial failure goes on to the checks below, since the callback has already sorted the
    // per-record errors: a failed metadata record may still end in success, a failed bytes record
    // has set the box's error.
    if (!outcome && outcome.error().code != cloud::CloudErrorCode::partialFailure) {
        // A copy the record's callback made stays in the incoming folder.
        if (outcome.error().code == cloud::CloudErrorCode::operationCancelled)
            return failed(cancellation());
        return failed(outcome.error());
    }
    // Catches a stop that arrived after the request had already finished.
    if (stop.stop_requested()) {
        discard();
        return failed(cancellation());
    }
    if (box.error) {
        discard();
        return failed(*box.error);
    }
    if (!box.file) return failed(syncError(SuiteDocumentSyncError::Kind::bytesNotFound, docID));
    auto hash = SuiteFileHash::sha256Hex(*box.file);
    if (!hash) return failed(hash.error());  // the copy stays
    // A record that announced no hash skips the comparison; the hash computed from the file is
    // returned either way.
    if (!box.hash.empty() && box.hash != *hash) {
        discard();
        return failed(syncError(SuiteDocumentSyncError::Kind::hashMismatch, docID));
    }
    return FetchedVersion{std::move(box.document), *box.file, std::move(*hash)};
}

}  // namespace suitesyncdocuments
