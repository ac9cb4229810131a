// The upload side: staging a row's pending parts, the outbox copies of its
// content, the records as sent, and the record source the engine asks.
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using suitesynccore::SyncRecordPopulation;

namespace {

constexpr std::string_view pendingRemoteDeletesKey = "pendingRemoteDeletes";

}  // namespace

RecordID SuiteDocumentSync::documentRecordID(const platform::UUID& docID) const {
    return {SuiteDocsSchema::documentRecordName(docID), metadataZoneID_};
}

RecordID SuiteDocumentSync::bytesRecordID(const platform::UUID& docID) const {
    return {SuiteDocsSchema::bytesRecordName(docID), bytesZoneID_};
}

void SuiteDocumentSync::sendPendingParts(const DocumentRow& original) {
    DocumentRow row = original;
    for (;;) {
        if (!row.enrolled || row.pendingMask == 0 || !engine_->isRunning()) return;
        if (row.bytesState != SuiteDocumentStore::BytesState::cloudOnly ||
            (row.pendingMask & Pending::bytes) == 0)
            break;
        // Content that is not on this device cannot be sent.
        row.pendingMask &= ~Pending::bytes;
        (void)store_->upsert(row);
    }

    if (row.bytesState == SuiteDocumentStore::BytesState::local) {
        if (!row.remoteHash.empty() && row.remoteHash != row.syncedHash &&
            row.remoteHash != row.contentHash) {
            // The server holds a version this device has neither sent nor
            // taken: nothing goes up until it has been taken in.
            staging_.discard(row.docID);
            engine_->withdrawSaves({documentRecordID(row.docID), bytesRecordID(row.docID)});
            startBackgroundDownload(row.docID);
            return;
        }
        if ((row.pendingMask & Pending::bytes) != 0) {
            if (staging_.hasBytes(row.docID, row.contentHash) && engine_->hasPendingSave(bytesRecordID(row.docID))) return;
            const auto copy = prepareOutboxCopy(row);
            if (!copy) return;
            staging_.stageBytes(row.docID, SDDocumentBytesRecord{row.docID, platform::cloud::Asset(*copy),
                                                                 row.contentHash});
            engine_->enqueueSaves({bytesRecordID(row.docID)});
            reportUploadProgress(0.0, row.docID);
            return;
        }
    }

    if ((row.pendingMask & (Pending::metadata | Pending::thumbnail | Pending::rename)) == 0) return;
    StagedDocument staged{platform::UUID::random(),
                          makeRecord(row, (row.pendingMask & Pending::thumbnail) != 0),
                          serverKeptFields(row)};
    const bool hasFraction = staging_.stageDocument(row.docID, std::move(staged));
    engine_->enqueueSaves({documentRecordID(row.docID)});
    if (!hasFraction) reportUploadProgress(0.0, row.docID);
}

std::optional<fs::path> SuiteDocumentSync::prepareOutboxCopy(DocumentRow& row) {
    if (auto done = outbox_.copyOf(row.docID, row.contentHash)) return done;
    const fs::path temporary = outbox_.temporaryFile(row.docID);
    const auto fail = [&](const platform::FileError& error) -> std::optional<fs::path> {
        (void)platform::FileSystem::removeItem(temporary);
        log("«" + row.name + "» could not be prepared for upload — " + error.description());
        emitChange(SuiteDocumentChanges::UploadFailed{row.docID, error.description()});
        return std::nullopt;
    };

    if (auto copied = withReachableFile(
            row, [&](const fs::path& file) { return SuiteFileOps::cloneFile(file, temporary); });
        !copied)
        return fail(copied.error());
    auto hash = SuiteFileHash::sha256Hex(temporary);
    if (!hash) return fail(hash.error());
    if (*hash != row.contentHash) {
        // The file changed after it was last read: what was copied counts.
        row.contentHash = *hash;
        if (const auto stat = SuiteFileOps::regularFileStat(temporary)) row.byteSize = stat->first;
        if (auto fingerprint = SuiteFingerprint::of(temporary)) row.fingerprint = *fingerprint;
        row.fileModifiedAt.reset();
        if (*hash == row.syncedHash) {
            row.pendingMask &= ~Pending::bytes;
            (void)store_->upsert(row);
            (void)platform::FileSystem::removeItem(temporary);
            sendPendingParts(row);
            return std::nullopt;
        }
        (void)store_->upsert(row);
    }
    auto kept = outbox_.keep(temporary, row.docID, *hash);
    if (!kept) return fail(kept.error());
    return *kept;
}

void SuiteDocumentSync::retractDocument(const platform::UUID& docID) {
    staging_.discard(docID);
    outbox_.removeCopies(docID);
    const std::string key(pendingRemoteDeletesKey);
    auto pending = stringList(key);
    const std::string id = SuiteDocsSchema::idText(docID);
    if (std::ranges::find(pending, id) == pending.end()) {
        pending.push_back(id);
        setStringList(pending, key);
    }
    const std::vector<RecordID> both{documentRecordID(docID), bytesRecordID(docID)};
    engine_->withdrawSaves(both);
    engine_->enqueueDeletes(both);
}

void SuiteDocumentSync::reportUploadProgress(double fraction, const platform::UUID& docID) {
    // No progress is shown while sending waits for storage; a repeated
    // fraction is not announced again.
    if (engine_->isQuotaPaused()) {
        staging_.hideUploadFraction(docID);
        return;
    }
    if (!staging_.showUploadFraction(docID, fraction)) return;
    emitEvent(SuiteDocumentEvents::UploadProgress{docID, fraction});
}

std::optional<std::string> SuiteDocumentSync::recordType(const RecordID& recordID) {
    if (recordID.zoneID == metadataZoneID_ &&
        SuiteDocsSchema::documentIDFromRecordName(recordID.recordName))
        return "SDDocument";
    if (recordID.zoneID == bytesZoneID_ &&
        SuiteDocsSchema::documentIDFromBytesRecordName(recordID.recordName))
        return "SDDocumentBytes";
    return std::nullopt;
}

SyncRecordPopulation SuiteDocumentSync::populate(Record& record) {
    return staging_.populate(record);
}

}  // namespace suitesyncdocuments
