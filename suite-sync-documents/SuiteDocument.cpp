/*
 * Turns a stored document row, plus what the sync knows at that moment, into the value an
 * application sees. SuiteDocument::from copies the plain columns and derives the rest: where the
 * content is, which files to show and which device the document came from. It looks at the disk
 * for the thumbnail, so the result is a snapshot and has to be made again after a change. The
 * remaining functions sort events and word errors.
 */
#include "suite-sync-documents/SuiteDocument.hpp"

#include "platform/FileSystem.hpp"

namespace suitesyncdocuments {

using Row = SuiteDocumentStore::DocumentRow;

SuiteDocumentBytesState deriveBytesState(const Row& row, std::optional<double> downloadFraction) {
    namespace States = SuiteDocumentBytesStates;
    // A running download wins over everything the row says, even at fraction 0, because the test
    // is for presence and not for the value.
    if (downloadFraction) return States::Downloading{*downloadFraction};
    if (row.bytesState == SuiteDocumentStore::BytesState::cloudOnly) return States::CloudOnly{};
    // With synced and local hash A and remote hash B, a change is waiting. If the local content is
    // already B, nothing is left to fetch and the document counts as local, even though the synced
    // hash still says A.
    if (row.enrolled && !row.remoteHash.empty() && row.remoteHash != row.syncedHash &&
        row.remoteHash != row.contentHash)
        return States::RemoteChangeWaiting{};
    return States::Local{};
}

SuiteDocument SuiteDocument::from(const Row& row, const SuiteDocumentContext& context) {
    SuiteDocument document;
    document.id = row.docID;
    document.name = row.name;
    document.relativePath = row.relativePath;
    document.contentType = row.contentType;
    document.modifiedAt = row.modifiedAt;
    document.byteSize = row.byteSize;
    // Content that is only in the cloud leaves localURL empty, so an application is not handed a
    // path with nothing behind it.
    if (row.bytesState != SuiteDocumentStore::BytesState::cloudOnly)
        document.localURL = row.referencedPath ? std::filesystem::path(*row.referencedPath)
                                               : context.documentsDirectory / row.relativePath;
    document.bytesState = deriveBytesState(row, context.downloadFraction);
    const auto thumbnail = context.thumbsDirectory / (SuiteDocsSchema::idText(row.docID) + ".png");
    if (platform::FileSystem::exists(thumbnail)) document.thumbnailURL = thumbnail;
    document.isEnrolled = row.enrolled;
    document.hasPendingUpload = row.pendingMask != 0;
    document.lastModifiedOnDevice = row.remoteDeviceName;
    document.uploadFraction = context.uploadFraction;
    document.lastModifiedOnDeviceID = row.remoteDeviceID;
    // A text that names no known platform, the empty one included, becomes none.
    document.lastModifiedOnPlatform = suitePlatform(row.remotePlatform);
    document.originDeviceID = !row.originDeviceID.empty()   ? row.originDeviceID
                              : !row.remoteDeviceID.empty() ? row.remoteDeviceID
                                                            : context.thisDeviceID;
    // Compares after the fallbacks above: a document with neither an origin nor a remote device
    // counts as created here.
    document.createdOnThisDevice = document.originDeviceID == context.thisDeviceID;
    document.isReferenced = row.isReferenced();
    // A companion text that does not parse is treated as no companion; the document itself is
    // still returned.
    if (row.companionOf) document.companionOf = platform::UUID::parse(*row.companionOf);
    return document;
}

// Download progress is nested one level deeper than upload progress, inside a Change, so two
// variants have to be opened for it.
bool isProgress(const SuiteDocumentEvent& event) {
    if (std::holds_alternative<SuiteDocumentEvents::UploadProgress>(event)) return true;
    const auto* change = std::get_if<SuiteDocumentEvents::Change>(&event);
    return change && std::holds_alternative<SuiteDocumentChanges::DownloadProgress>(change->change);
}

std::string SuiteDocumentSyncError::description() const {
    const std::string id = SuiteDocsSchema::idText(docID);
    switch (kind) {
        case Kind::unknownDocument:
            return "unknown document " + id;
        case Kind::outsideDocumentsDirectory:
            return path.string() + " is outside the documents directory";
        case Kind::notARegularFile:
            return path.string() + " is not a regular file";
        case Kind::bytesNotFound:
            return "no bytes in iCloud for " + id;
        case Kind::hashMismatch:
            return "downloaded bytes of " + id + " do not match their hash";
        case Kind::syncUnavailable:
            return "iCloud sync is not available";
    }
    // Only a value outside the enumerators gets here.
    return {};
}

}  // namespace suitesyncdocuments
