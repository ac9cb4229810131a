// What a document sync tells its application: one document as the
// application sees it, where its content is, what happened to documents, the
// wider event stream and the errors of the sync's operations with their
// texts. Made by the document sync only; value types, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-core/SyncActivity.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

// Where a document's content is. Two downloads are equal when their
// fractions are.
namespace SuiteDocumentBytesStates {
struct Downloading {
    double fraction = 0;  // 0 to 1, as last reported
    bool operator==(const Downloading&) const = default;
};
struct Local {
    bool operator==(const Local&) const = default;
};
struct CloudOnly {
    bool operator==(const CloudOnly&) const = default;
};
// On this device and enrolled, while the cloud holds a version whose hash
// differs from both the synced and the local one.
struct RemoteChangeWaiting {
    bool operator==(const RemoteChangeWaiting&) const = default;
};
}  // namespace SuiteDocumentBytesStates

using SuiteDocumentBytesState =
    std::variant<SuiteDocumentBytesStates::Downloading, SuiteDocumentBytesStates::Local,
                 SuiteDocumentBytesStates::CloudOnly,
                 SuiteDocumentBytesStates::RemoteChangeWaiting>;

// In this order: a running download; content only in the cloud; a waiting
// remote version (enrolled, remote hash known and unlike both others); local.
SuiteDocumentBytesState deriveBytesState(const SuiteDocumentStore::DocumentRow& row,
                                         std::optional<double> downloadFraction);

// What the sync knows besides the row when it describes a document.
struct SuiteDocumentContext {
    std::filesystem::path documentsDirectory;
    std::filesystem::path thumbsDirectory;  // "<document UUID>.png" inside
    std::string thisDeviceID;
    std::optional<double> downloadFraction;  // while a download runs
    std::optional<double> uploadFraction;    // while an upload runs
};

struct SuiteDocument {
    platform::UUID id;
    std::string name;
    std::string relativePath;
    std::string contentType;
    platform::Date modifiedAt;
    std::int64_t byteSize = 0;
    // None while the content is only in the cloud; a referenced document's
    // own file; else the documents folder joined with the relative path.
    std::optional<std::filesystem::path> localURL;
    SuiteDocumentBytesState bytesState = SuiteDocumentBytesStates::Local{};
    std::optional<std::filesystem::path> thumbnailURL;  // when the file exists
    bool isEnrolled = true;
    bool hasPendingUpload = false;
    std::string lastModifiedOnDevice;  // "" when no remote version is known
    std::optional<double> uploadFraction;
    std::string lastModifiedOnDeviceID;
    std::optional<SuitePlatform> lastModifiedOnPlatform;
    // The creating device; else the last received version's; else this one.
    std::string originDeviceID;
    bool createdOnThisDevice = false;
    bool isReferenced = false;
    std::optional<platform::UUID> companionOf;

    static SuiteDocument from(const SuiteDocumentStore::DocumentRow& row,
                              const SuiteDocumentContext& context);
    bool operator==(const SuiteDocument&) const = default;
};

namespace SuiteDocumentChanges {
// The sync engine's activity changed.
struct Activity {
    suitesynccore::SyncActivity activity;
};
struct RemoteVersionInstalled {
    platform::UUID docID;
    std::filesystem::path url;
};
struct RemoteChangeWaiting {
    platform::UUID docID;
};
struct ConflictCopyCreated {
    platform::UUID docID;
    std::filesystem::path winnerURL;
    std::filesystem::path copyURL;
    std::optional<platform::UUID> copyDocID;
};
struct MovedToTrash {
    platform::UUID docID;
    std::filesystem::path trashedURL;  // the trash, or the fallback folder
};
struct DocumentMoved {
    platform::UUID docID;
    std::optional<std::filesystem::path> from;
    std::filesystem::path to;
};
struct RemoteDeletionsHeld {
    std::vector<platform::UUID> docIDs;
};
struct DownloadProgress {
    platform::UUID docID;
    double fraction = 0;
};
struct DownloadFailed {
    platform::UUID docID;
    std::string message;
};
struct UploadFailed {
    platform::UUID docID;
    std::string message;
};
struct ListChanged {};
}  // namespace SuiteDocumentChanges

using SuiteDocumentChange =
    std::variant<SuiteDocumentChanges::Activity, SuiteDocumentChanges::RemoteVersionInstalled,
                 SuiteDocumentChanges::RemoteChangeWaiting,
                 SuiteDocumentChanges::ConflictCopyCreated, SuiteDocumentChanges::MovedToTrash,
                 SuiteDocumentChanges::DocumentMoved, SuiteDocumentChanges::RemoteDeletionsHeld,
                 SuiteDocumentChanges::DownloadProgress, SuiteDocumentChanges::DownloadFailed,
                 SuiteDocumentChanges::UploadFailed, SuiteDocumentChanges::ListChanged>;

namespace SuiteDocumentEvents {
struct Change {
    SuiteDocumentChange change;
};
struct UploadProgress {
    platform::UUID docID;
    double fraction = 0;
};
struct ReferencedDocumentUnenrolled {
    platform::UUID docID;
    std::filesystem::path url;  // where the untouched file stays
};
struct QuotaExceeded {};
struct SendingResumed {};
}  // namespace SuiteDocumentEvents

using SuiteDocumentEvent =
    std::variant<SuiteDocumentEvents::Change, SuiteDocumentEvents::UploadProgress,
                 SuiteDocumentEvents::ReferencedDocumentUnenrolled,
                 SuiteDocumentEvents::QuotaExceeded, SuiteDocumentEvents::SendingResumed>;

// Upload progress, and a change that carries download progress.
bool isProgress(const SuiteDocumentEvent& event);

struct SuiteDocumentSyncError {
    enum class Kind {
        unknownDocument,
        outsideDocumentsDirectory,
        notARegularFile,
        bytesNotFound,
        hashMismatch,
        syncUnavailable
    };
    Kind kind = Kind::syncUnavailable;
    platform::UUID docID;        // unknownDocument, bytesNotFound, hashMismatch
    std::filesystem::path path;  // outsideDocumentsDirectory, notARegularFile

    std::string description() const;
};

}  // namespace suitesyncdocuments
