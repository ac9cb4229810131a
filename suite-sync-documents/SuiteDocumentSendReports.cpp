/*
 * Turns the outcome of each sent record into changes to the stored row, the staged payloads and
 * the progress shown. A document travels as two records: once its content record is confirmed,
 * saved marks the description pending and sends the row again, and the confirmed description then
 * settles what is left. pendingMask carries the state between these calls, and saved clears a bit
 * when the server's answer shows that its part has arrived. A failed save leaves the mask alone,
 * so the work is still known.
 */
#include "suite-sync-documents/SuiteDocumentSendReports.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentMetaLists.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

namespace {

// These keys name lists of document ids kept in the store through SuiteDocumentMetaLists;
// resetLocalSyncState empties all three.
constexpr std::string_view pendingDeletesKey = "pendingRemoteDeletes";
constexpr std::string_view schemaDeferredKey = "schemaGateDeferred";
constexpr std::string_view heldKey = "heldRemoteDeletions";
// A confirmed modification date this close to the local one is the same.
constexpr double sameModificationDate = 0.01;

}  // namespace

SuiteDocumentSendReports::SuiteDocumentSendReports(
    SuiteDocumentStore& store, SuiteDocumentStaging& staging, const SuiteDocumentOutbox& outbox,
    const SuiteDocumentOutgoingRecords& records, const SuiteDocumentFileFacts& facts,
    SuiteDocumentUploads& uploads, fs::path thumbsDirectory, SuiteDocumentSyncHost host)
    : store_(store),
      staging_(staging),
      outbox_(outbox),
      records_(records),
      facts_(facts),
      uploads_(uploads),
      thumbsDirectory_(std::move(thumbsDirectory)),
      host_(std::move(host)) {}

// A name of neither kind gives no value, and the caller then has no document to act on.
std::optional<platform::UUID> SuiteDocumentSendReports::documentOf(const RecordID& recordID) {
    if (auto docID = SuiteDocsSchema::documentIDFromRecordName(recordID.recordName)) return docID;
    return SuiteDocsSchema::documentIDFromBytesRecordName(recordID.recordName);
}

void SuiteDocumentSendReports::saved(const Record& record) {
    const std::string& name = record.recordID().recordName;
    if (const auto docID = SuiteDocsSchema::documentIDFromBytesRecordName(name)) {
        // The staged content is taken even if the row is gone, so nothing stays behind for it. Its
        // hash stands in when the saved record carries none.
        const auto staged = staging_.takeBytes(*docID);
        std::string confirmed;
        if (const auto* hash = record.get<std::string>("contentHash"))
            confirmed = *hash;
        else if (staged)
            confirmed = staged->contentHash;
        outbox_.removeCopies(*docID);
        auto row = store_.row(*docID);
        if (!row || !*row) return;
        DocumentRow current = **row;
        // The file may have changed during the upload. If hash A was confirmed and the row now
        // holds B, the bytes bit stays set and the send below is for B.
        if (current.contentHash == confirmed) {
            current.pendingMask = (current.pendingMask & ~Pending::bytes) | Pending::metadata;
            (void)store_.upsert(current);
            host_.log("⇧ bytes of «" + current.name + "» (" + std::to_string(current.byteSize) +
                      " bytes)");
            uploads_.reportProgress(bytesSentFraction, *docID);
        }
        host_.send(current);
        return;
    }

    const auto docID = SuiteDocsSchema::documentIDFromRecordName(name);
    if (!docID) return;
    // The first value is empty when nothing was staged or when a newer staging replaced what went
    // out; superseded marks the second case.
    const auto [sent, superseded] = staging_.takeConfirmedDocument(*docID);
    auto row = store_.row(*docID);
    if (!row || !*row) return;
    const auto saved = SDDocumentRecord::read(record);
    if (!saved) return;
    DocumentRow current = **row;
    // What this device would describe, before the confirmed facts are
    // adopted: built afterwards it would take the server's date as its own.
    const SDDocumentRecord local = records_.record(current, false);
    // Both hashes take the server's value even if the local content has moved on; a contentHash
    // that differs from syncedHash is what shows the scan that an upload is due.
    current.syncedHash = current.remoteHash = saved->contentHash;
    // Without this field the stored remote date stays, and the comparison below leaves dates out.
    const bool hasModifiedAt = record.get("modifiedAt") != nullptr;
    if (hasModifiedAt) current.remoteModifiedAt = saved->modifiedAt;
    if (!saved->deviceID.empty()) current.remoteDeviceID = saved->deviceID;
    if (!saved->deviceName.empty()) current.remoteDeviceName = saved->deviceName;
    if (!saved->platform.empty()) current.remotePlatform = saved->platform;
    // The rename bit goes when the server holds the very path this device uses. If it holds
    // another, cloudPath records that one and a pending rename stays pending.
    if (const auto* path = record.get<std::string>("relativePath"); path && !path->empty()) {
        current.cloudPath = *path;
        if (*path == current.relativePath) current.pendingMask &= ~Pending::rename;
    }
    // Dates 0.004 seconds apart match; dates 0.02 apart do not, and the metadata bit stays set.
    const bool matches =
        local.contentHash == saved->contentHash && (current.pendingMask & Pending::rename) == 0 &&
        (!hasModifiedAt ||
         std::abs(saved->modifiedAt.secondsSince(local.modifiedAt)) < sameModificationDate);
    // While a newer staging waits, the bits stay, since its contents are not confirmed yet.
    if (!superseded && matches) {
        current.pendingMask &= ~Pending::metadata;
        // A description sent without a thumbnail proves nothing about the thumbnail, so its bit
        // stays.
        if (sent && sent->record.thumb) current.pendingMask &= ~Pending::thumbnail;
    }
    (void)store_.upsert(current);
    host_.log("⇧ «" + current.name + "»");
    // Anything still pending starts another round; progress reaches 1.0 once nothing is left.
    if (current.pendingMask != 0) {
        host_.send(current);
    } else {
        uploads_.reportProgress(1.0, *docID);
        staging_.hideUploadFraction(*docID);
    }
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
}

// Drops the staged payload and its outbox copies but not the row's pending bits, so a later send
// can build them anew.
void SuiteDocumentSendReports::saveFailed(const RecordID& recordID, const CloudError& error) {
    const auto docID = documentOf(recordID);
    if (!docID) return;
    staging_.discard(*docID);
    outbox_.removeCopies(*docID);
    host_.emitChange(SuiteDocumentChanges::UploadFailed{*docID, error.description});
}

void SuiteDocumentSendReports::deleted(const platform::UUID& docID) {
    const std::string key(pendingDeletesKey);
    auto pending = SuiteDocumentMetaLists::read(store_, key);
    std::erase(pending, SuiteDocsSchema::idText(docID));
    SuiteDocumentMetaLists::write(store_, pending, key);
}

// Answers a record that had no staged payload when it was to be filled. Sending the row again can
// supply one; a row with nothing pending is left alone, which ends the exchange.
void SuiteDocumentSendReports::payloadMissing(const RecordID& recordID) {
    const auto docID = documentOf(recordID);
    if (!docID) return;
    auto row = store_.row(*docID);
    if (row && *row && (*row)->pendingMask != 0) host_.send(**row);
}

void SuiteDocumentSendReports::fieldsStripped(const platform::UUID& docID) {
    const std::string key(schemaDeferredKey);
    auto deferred = SuiteDocumentMetaLists::read(store_, key);
    const std::string id = SuiteDocsSchema::idText(docID);
    // An id is listed once, however often its fields are stripped.
    if (std::ranges::find(deferred, id) != deferred.end()) return;
    deferred.push_back(id);
    SuiteDocumentMetaLists::write(store_, deferred, key);
}

void SuiteDocumentSendReports::quotaExceeded(const RecordID& recordID) {
    // This call also hides the document's upload fraction, so it is made for each report, while
    // the announcement follows just the first one until the notice is reset.
    if (!staging_.noteQuotaExceeded(documentOf(recordID))) return;
    host_.log("iCloud storage full — uploads paused until retrySending()");
    host_.emitEvent(SuiteDocumentEvents::QuotaExceeded{});
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
}

void SuiteDocumentSendReports::resetLocalSyncState() {
    staging_.clear();
    if (auto rows = store_.allRows()) {
        for (DocumentRow row : *rows) {
            // A referenced row is kept even when it was cloud-only, and becomes local again.
            if (row.bytesState == SuiteDocumentStore::BytesState::local || row.referencedPath) {
                row.bytesState = SuiteDocumentStore::BytesState::local;
                row.forgetServerCopy();
                row.remoteDeviceID.clear();
                row.remoteDeviceName.clear();
                row.remotePlatform.clear();
                row.remoteModifiedAt.reset();
                // An enrolled row is marked to be sent anew; a row that is not enrolled has
                // nothing pending.
                row.pendingMask = row.enrolled ? facts_.fullPendingMask(row.docID) : 0;
                (void)store_.upsert(row);
            } else {
                (void)store_.deleteRow(row.docID);
                (void)platform::FileSystem::removeItem(
                    thumbsDirectory_ / (SuiteDocsSchema::idText(row.docID) + ".png"));
            }
        }
    }
    // Ids noted under the old account would otherwise be acted on under the new one.
    for (const std::string_view key : {heldKey, pendingDeletesKey, schemaDeferredKey})
        SuiteDocumentMetaLists::write(store_, {}, std::string(key));
    outbox_.clear();
    host_.log("iCloud account changed — local sync state reset (files kept)");
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
}

}  // namespace suitesyncdocuments
