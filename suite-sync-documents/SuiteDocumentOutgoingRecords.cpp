/*
 * Builds the record sent for a row and names the fields a save must leave to the server. `record`
 * and `serverKeptFields` rest on the same two tests, `usesLocalPath` and `describesLocalChange`,
 * and must stay in step: where `record` has no true value to state, the field belongs in the kept
 * set.
 */
#include "suite-sync-documents/SuiteDocumentOutgoingRecords.hpp"

#include "platform/FileSystem.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

namespace {

// A row without local bytes states no change, whatever its hashes say.
bool describesLocalChange(const SuiteDocumentStore::DocumentRow& row) {
    return row.bytesState == SuiteDocumentStore::BytesState::local &&
           row.contentHash != row.remoteHash;
}

}  // namespace

bool SuiteDocumentOutgoingRecords::usesLocalPath(const DocumentRow& row) {
    return (row.syncedHash.empty() && row.remoteHash.empty()) ||
           (row.pendingMask & Pending::rename) != 0;
}

SDDocumentRecord SuiteDocumentOutgoingRecords::record(const DocumentRow& row,
                                                      bool includeThumbnail) const {
    SDDocumentRecord record;
    record.id = row.docID;
    if (includeThumbnail) {
        const fs::path thumbnail =
            sender_.thumbsDirectory / (SuiteDocsSchema::idText(row.docID) + ".png");
        if (platform::FileSystem::exists(thumbnail))
            record.thumb = platform::cloud::Asset(thumbnail);
    }
    if (usesLocalPath(row)) {
        record.relativePath = row.relativePath;
        record.name = row.name;
    } else {
        record.relativePath = row.cloudPath.value_or(row.relativePath);
        record.name = fs::path(record.relativePath).stem().string();
    }
    record.contentType = row.contentType;
    record.byteSize = row.byteSize;
    // Changed content is signed with this device's identity and date; otherwise the last known
    // remote author is passed on, so that a mere metadata save doesn't claim the edit.
    if (describesLocalChange(row)) {
        record.contentHash = row.contentHash;
        record.modifiedAt = row.modifiedAt;
        record.deviceID = sender_.deviceID;
        record.deviceName = sender_.deviceName;
        record.appBuild = sender_.appBuild;
        record.platform = std::string(rawValue(sender_.platform));
    } else {
        record.contentHash = row.bytesState == SuiteDocumentStore::BytesState::local
                                 ? row.contentHash
                                 : row.remoteHash;
        record.modifiedAt = row.remoteModifiedAt.value_or(row.modifiedAt);
        record.deviceID = row.remoteDeviceID;
        record.deviceName = row.remoteDeviceName;
        record.platform = row.remotePlatform;
    }
    record.appKey = sender_.appKey;
    if (!row.originDeviceID.empty()) record.originDeviceID = row.originDeviceID;
    record.companionOf = row.companionOf;
    return record;
}

std::set<std::string> SuiteDocumentOutgoingRecords::serverKeptFields(const DocumentRow& row) const {
    std::set<std::string> kept;
    if (!usesLocalPath(row)) kept.insert({"name", "relativePath"});
    // A local change fills in all the author fields, so none of them is kept.
    if (describesLocalChange(row)) return kept;
    kept.insert("appBuild");
    if (row.remoteDeviceID.empty()) kept.insert("deviceID");
    if (row.remoteDeviceName.empty()) kept.insert("deviceName");
    if (row.remotePlatform.empty()) kept.insert("platform");
    // `record` falls back to the row's own date here, which must not replace the server's.
    if (!row.remoteModifiedAt) kept.insert("modifiedAt");
    return kept;
}

}  // namespace suitesyncdocuments
