// The record identities of a document and the record source the engine asks.
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using suitesynccore::SyncRecordPopulation;

// The document record and the content record of one document share its UUID but differ in name
// form and zone. Saves, withdrawals and deletions must use these same pairs to meet the same
// records.
RecordID SuiteDocumentSync::documentRecordID(const platform::UUID& docID) const {
    return {SuiteDocsSchema::documentRecordName(docID), metadataZoneID_};
}

RecordID SuiteDocumentSync::bytesRecordID(const platform::UUID& docID) const {
    return {SuiteDocsSchema::bytesRecordName(docID), bytesZoneID_};
}

// Zone and name must both fit: a content record's name in the metadata zone yields no type, unless
// it also parses as a document name.
std::optional<std::string> SuiteDocumentSync::recordType(const RecordID& recordID) {
    if (recordID.zoneID == metadataZoneID_ &&
        SuiteDocsSchema::documentIDFromRecordName(recordID.recordName))
        return "SDDocument";
    if (recordID.zoneID == bytesZoneID_ &&
        SuiteDocsSchema::documentIDFromBytesRecordName(recordID.recordName))
        return "SDDocumentBytes";
    return std::nullopt;
}

// Filled from the staging area, so a record has to be staged before its save is queued.
SyncRecordPopulation SuiteDocumentSync::populate(Record& record) {
    return staging_.populate(record);
}

}  // namespace suitesyncdocuments
