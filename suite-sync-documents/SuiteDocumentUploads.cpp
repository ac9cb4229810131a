/*
 * Turns a row's pending parts into staged records and queued engine saves. Content goes first,
 * through a private outbox copy, and the document record follows in a later call once the bytes
 * bit is gone. A newer server version stops both and starts a download instead. Retracting a
 * document reverses the path: staged data and copies go, and deletions of both records are queued.
 */
#include "suite-sync-documents/SuiteDocumentUploads.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentMetaLists.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

SuiteDocumentUploads::SuiteDocumentUploads(
    SuiteDocumentStore& store, SuiteDocumentSyncEngine& engine, SuiteDocumentStaging& staging,
    const SuiteDocumentOutbox& outbox, const SuiteDocumentOutgoingRecords& records,
    const SuiteDocumentFolder& folder, RecordZoneID metadataZoneID, RecordZoneID bytesZoneID,
    SuiteDocumentSyncHost host)
    : store_(store),
      engine_(engine),
      staging_(staging),
      outbox_(outbox),
      records_(records),
      folder_(folder),
      metadataZoneID_(std::move(metadataZoneID)),
      bytesZoneID_(std::move(bytesZoneID)),
      host_(std::move(host)) {}

RecordID SuiteDocumentUploads::documentID(const platform::UUID& docID) const {
    return {SuiteDocsSchema::documentRecordName(docID), metadataZoneID_};
}

RecordID SuiteDocumentUploads::bytesID(const platform::UUID& docID) const {
    return {SuiteDocsSchema::bytesRecordName(docID), bytesZoneID_};
}

// Safe to call repeatedly with the same row: content already staged and queued is not prepared
// again. Works on a copy, so changes made here reach the store but not the caller's row.
void SuiteDocumentUploads::send(const DocumentRow& original) {
    DocumentRow row = original;
    // Runs at most twice. A cloud-only row loses its bytes bit and is checked again, so a mask
    // that held nothing else is now 0 and ends the call.
    for (;;) {
        if (!row.enrolled || row.pendingMask == 0 || !engine_.isRunning()) return;
        if (row.bytesState != SuiteDocumentStore::BytesState::cloudOnly ||
            (row.pendingMask & Pending::bytes) == 0)
            break;
        // Content that is not on this device cannot be sent.
        row.pendingMask &= ~Pending::bytes;
        (void)store_.upsert(row);
    }

    if (row.bytesState == SuiteDocumentStore::BytesState::local) {
        // Synced A, local B and remote C stops here; remote B passes, since the server already has
        // this very content.
        if (!row.remoteHash.empty() && row.remoteHash != row.syncedHash &&
            row.remoteHash != row.contentHash) {
            // The server holds a version this device has neither sent nor
            // taken: nothing goes up until it has been taken in.
            staging_.discard(row.docID);
            engine_.withdrawSaves({documentID(row.docID), bytesID(row.docID)});
            host_.startDownload(row.docID);
            return;
        }
        if ((row.pendingMask & Pending::bytes) != 0) {
            // Both are needed: staged content without a queued save would never be asked for, and
            // a queued save with another hash would send old content.
            if (staging_.hasBytes(row.docID, row.contentHash) &&
                engine_.hasPendingSave(bytesID(row.docID)))
                return;
            // May change the row's hash to that of the copied file, so the record below must be
            // built from the row afterwards. No copy means the failure was reported or the sending
            // was already finished inside.
            const auto copy = prepareOutboxCopy(row);
            if (!copy) return;
            staging_.stageBytes(
                row.docID,
                SDDocumentBytesRecord{row.docID, platform::cloud::Asset(*copy), row.contentHash});
            engine_.enqueueSaves({bytesID(row.docID)});
            reportProgress(0.0, row.docID);
            return;
        }
    }

    if ((row.pendingMask & (Pending::metadata | Pending::thumbnail | Pending::rename)) == 0) return;
    // Each staging gets a fresh random identifier, and the thumbnail is included only when its bit
    // is pending.
    SuiteDocumentStaging::StagedDocument staged{
        platform::UUID::random(), records_.record(row, (row.pendingMask & Pending::thumbnail) != 0),
        records_.serverKeptFields(row)};
    const bool hasFraction = staging_.stageDocument(row.docID, std::move(staged));
    engine_.enqueueSaves({documentID(row.docID)});
    if (!hasFraction) reportProgress(0.0, row.docID);
}

// Clones the file to a temporary place and hashes the clone, so the hash describes exactly the
// bytes to be sent even if the file is edited meanwhile.
std::optional<fs::path> SuiteDocumentUploads::prepareOutboxCopy(DocumentRow& row) {
    if (auto done = outbox_.copyOf(row.docID, row.contentHash)) return done;
    const fs::path temporary = outbox_.temporaryFile(row.docID);
    // Removes the temporary file and reports the failure. The pending bits stay set, so a later
    // send can try again.
    const auto fail = [&](const platform::FileError& error) -> std::optional<fs::path> {
        (void)platform::FileSystem::removeItem(temporary);
        host_.log("«" + row.name + "» could not be prepared for upload — " + error.description());
        host_.emitChange(SuiteDocumentChanges::UploadFailed{row.docID, error.description()});
        return std::nullopt;
    };

    if (auto copied = SuiteFileOps::cloneFile(folder_.reachablePath(row), temporary); !copied)
        return fail(copied.error());
    auto hash = SuiteFileHash::sha256Hex(temporary);
    if (!hash) return fail(hash.error());
    if (*hash != row.contentHash) {
        // The file changed after it was last read: what was copied counts.
        row.contentHash = *hash;
        if (const auto stat = SuiteFileOps::regularFileStat(temporary)) row.byteSize = stat->first;
        if (auto fingerprint = SuiteFingerprint::of(temporary)) row.fingerprint = *fingerprint;
        // The recorded time belongs to the earlier reading of the file, not to the content just
        // copied.
        row.fileModifiedAt.reset();
        // The file is back at the synced content: with A synced and B recorded, the copy now
        // hashes to A. No content needs to go up, so send() runs again for the other parts, and
        // the empty result stops the outer call.
        if (*hash == row.syncedHash) {
            row.pendingMask &= ~Pending::bytes;
            (void)store_.upsert(row);
            (void)platform::FileSystem::removeItem(temporary);
            send(row);
            return std::nullopt;
        }
        (void)store_.upsert(row);
    }
    auto kept = outbox_.keep(temporary, row.docID, *hash);
    if (!kept) return fail(kept.error());
    return *kept;
}

// The identifier is written to the stored list before the engine is asked, so a start pass can
// queue the deletions again if this run ends early. It is listed once however often this is
// called.
void SuiteDocumentUploads::retract(const platform::UUID& docID) {
    staging_.discard(docID);
    outbox_.removeCopies(docID);
    const std::string key = "pendingRemoteDeletes";
    auto pending = SuiteDocumentMetaLists::read(store_, key);
    const std::string id = SuiteDocsSchema::idText(docID);
    if (std::ranges::find(pending, id) == pending.end()) {
        pending.push_back(id);
        SuiteDocumentMetaLists::write(store_, pending, key);
    }
    const std::vector<RecordID> both{documentID(docID), bytesID(docID)};
    // Withdrawn first, so no queued save competes with the deletions.
    engine_.withdrawSaves(both);
    engine_.enqueueDeletes(both);
}

void SuiteDocumentUploads::reportProgress(double fraction, const platform::UUID& docID) {
    // No progress is shown while sending waits for storage; a repeated
    // fraction is not announced again.
    if (engine_.isQuotaPaused()) {
        staging_.hideUploadFraction(docID);
        return;
    }
    if (!staging_.showUploadFraction(docID, fraction)) return;
    host_.emitEvent(SuiteDocumentEvents::UploadProgress{docID, fraction});
}

}  // namespace suitesyncdocuments
