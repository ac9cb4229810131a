// The operations an application calls on its document sync: enrolment,
// bringing files into the folder, taking documents out, notes of its own
// edits, retries, thumbnails and the listings.
#include <memory>
#include <stdexcept>
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using Failure = SuiteDocumentSync::Failure;

namespace {

SuiteDocumentSyncError unknownDocument(const platform::UUID& docID) {
    return SuiteDocumentSyncError{SuiteDocumentSyncError::Kind::unknownDocument, docID, {}};
}

}  // namespace

SuiteDocumentSync::Outcome<platform::UUID> SuiteDocumentSync::enrol(const fs::path& file,
                                                                    const Companion& companion) {
    return onWork([&] { return enrolFile(file, companion); });
}

SuiteDocumentSync::Outcome<platform::UUID> SuiteDocumentSync::enrolReferenced(
    const fs::path& file, std::string_view wantedRelativePath,
    const std::optional<platform::Data>& bookmark, const std::optional<platform::UUID>& companion) {
    return onWork([&]() -> Outcome<platform::UUID> {
        if (relativePath(file)) return enrolFile(file, Companion(companion));
        return enrolReferencedFile(file, wantedRelativePath, bookmark, companion);
    });
}

SuiteDocumentSync::Outcome<std::pair<platform::UUID, fs::path>> SuiteDocumentSync::bringIntoCloud(
    const fs::path& file, bool move) {
    return onWork([&]() -> Outcome<std::pair<platform::UUID, fs::path>> {
        if (const auto inside = relativePath(file)) {
            auto id = enrolFile(file);
            if (!id) return std::unexpected(id.error());
            return std::pair{*id, folder_.directory() / *inside};
        }
        const fs::path destination = SuiteFileOps::uniqueURL(folder_.directory() / file.filename());
        auto placed = move ? SuiteFileOps::coordinatedMove(file, destination)
                           : SuiteFileOps::coordinatedCopy(file, destination);
        if (!placed) return failed(placed.error());
        auto id = enrolFile(destination);
        if (!id) return std::unexpected(id.error());
        return std::pair{*id, destination};
    });
}

SuiteDocumentSync::Outcome<std::pair<platform::UUID, fs::path>> SuiteDocumentSync::moveIntoCloud(
    const fs::path& file) {
    return bringIntoCloud(file, true);
}

SuiteDocumentSync::Outcome<std::pair<platform::UUID, fs::path>> SuiteDocumentSync::copyIntoCloud(
    const fs::path& file) {
    return bringIntoCloud(file, false);
}

bool SuiteDocumentSync::isEnrolled(const platform::UUID& docID) {
    auto row = store_->row(docID);
    return row && *row && (*row)->enrolled;
}

SuiteDocumentSync::Outcome<void> SuiteDocumentSync::unenrol(const platform::UUID& docID,
                                                            bool keepLocalFile) {
    return onWork([&]() -> Outcome<void> {
        auto read = store_->row(docID);
        if (!read) return failed(read.error());
        if (!*read) return failed(unknownDocument(docID));
        DocumentRow row = std::move(**read);
        retractDocument(docID);
        const bool fileStays =
            keepLocalFile && (row.bytesState != BytesState::cloudOnly || row.referencedPath);
        if (fileStays) {
            DocumentRow kept = row;
            kept.leaveSync();
            if (auto saved = store_->upsert(kept); !saved) return failed(saved.error());
        } else {
            if (!keepLocalFile && row.bytesState == BytesState::local && localFileExists(row)) {
                auto trashed = trashLocalFile(row);
                if (!trashed) return failed(trashed.error());
                emitChange(SuiteDocumentChanges::MovedToTrash{docID, *trashed});
            }
            if (auto deleted = store_->deleteRow(docID); !deleted) return failed(deleted.error());
            (void)platform::FileSystem::removeItem(thumbsDirectory_ /
                                                   (SuiteDocsSchema::idText(docID) + ".png"));
        }
        log("«" + row.name + "» taken out of the sync" +
            (keepLocalFile ? " (local file kept)" : ""));
        emitChange(SuiteDocumentChanges::ListChanged{});
        return {};
    });
}

void SuiteDocumentSync::noteLocalChange(
    const fs::path& file, std::function<void(std::optional<platform::UUID>)> completion) {
    work_.async([weak = weak_from_this(), file, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        const auto docID = self->processLocalChange(file);
        if (completion) self->callbacks().async([completion, docID] { completion(docID); });
    });
}

std::optional<platform::UUID> SuiteDocumentSync::noteLocalChangeReturningDocID(
    const fs::path& file) {
    requireOffWork();
    if (callbacks().isCurrent())
        throw std::logic_error("a local change was awaited on the application's own queue");
    // The answer comes through the completion on `callbacks`, so what the step
    // emitted has reached the application first.
    struct Answer {
        platform::Semaphore done;
        std::optional<platform::UUID> docID;
    };
    auto answer = std::make_shared<Answer>();
    noteLocalChange(file, [answer](std::optional<platform::UUID> docID) {
        answer->docID = docID;
        answer->done.signal();
    });
    answer->done.wait();
    return answer->docID;
}

SuiteDocumentSync::Outcome<void> SuiteDocumentSync::retryUpload(const platform::UUID& docID) {
    return onWork([&]() -> Outcome<void> {
        auto read = store_->row(docID);
        if (!read) return failed(read.error());
        if (!*read) return failed(unknownDocument(docID));
        DocumentRow row = std::move(**read);
        if (!row.enrolled) return {};
        if (engine_->isQuotaPaused()) resumeAfterQuota();
        if (row.bytesState == BytesState::local && localFileExists(row)) {
            if (auto refreshed = refreshRow(row, location(row), true); !refreshed)
                return std::unexpected(refreshed.error());
            if (row.syncedHash.empty() || row.contentHash != row.syncedHash)
                row.pendingMask |= Pending::metadata | Pending::bytes;
        }
        if (row.pendingMask == 0) row.pendingMask = Pending::metadata;
        if (auto saved = store_->upsert(row); !saved) return failed(saved.error());
        staging_.discard(docID);
        engine_->withdrawSaves({documentRecordID(docID), bytesRecordID(docID)});
        sendPendingParts(row);
        emitChange(SuiteDocumentChanges::ListChanged{});
        return {};
    });
}

SuiteDocumentSync::Outcome<void> SuiteDocumentSync::setThumbnail(const platform::UUID& docID,
                                                                 const fs::path& png) {
    return onWork([&]() -> Outcome<void> {
        auto read = store_->row(docID);
        if (!read) return failed(read.error());
        if (!*read) return failed(unknownDocument(docID));
        const fs::path installed = thumbsDirectory_ / (SuiteDocsSchema::idText(docID) + ".png");
        if (auto copied = SuiteFileOps::coordinatedCopy(png, installed); !copied)
            return failed(copied.error());
        if (!(*read)->enrolled) return {};
        if (auto marked = store_->markPending(Pending::metadata | Pending::thumbnail, docID);
            !marked)
            return failed(marked.error());
        auto again = store_->row(docID);
        if (!again) return failed(again.error());
        if (*again) sendPendingParts(**again);
        emitChange(SuiteDocumentChanges::ListChanged{});
        return {};
    });
}

SuiteDocumentContext SuiteDocumentSync::documentContext(
    const DocumentRow& row, const std::map<platform::UUID, double>& uploads,
    const std::map<platform::UUID, double>& downloads) const {
    SuiteDocumentContext context{folder_.directory(), thumbsDirectory_, deviceID_, {}, {}};
    if (auto found = downloads.find(row.docID); found != downloads.end())
        context.downloadFraction = found->second;
    if (auto found = uploads.find(row.docID); found != uploads.end())
        context.uploadFraction = found->second;
    return context;
}

std::vector<SuiteDocument> SuiteDocumentSync::documents() {
    auto rows = store_->allRows();
    if (!rows) return {};
    const auto uploads = staging_.uploadFractions();
    const auto downloads = downloads_->fractions();
    std::vector<SuiteDocument> list;
    list.reserve(rows->size());
    for (const auto& row : *rows)
        list.push_back(SuiteDocument::from(row, documentContext(row, uploads, downloads)));
    return list;
}

std::optional<SuiteDocument> SuiteDocumentSync::document(const platform::UUID& docID) {
    // The list's own entry: whatever documents() reads, this finds.
    for (auto& entry : documents())
        if (entry.id == docID) return std::move(entry);
    return std::nullopt;
}

std::optional<fs::path> SuiteDocumentSync::localURL(const platform::UUID& docID) {
    auto row = store_->row(docID);
    if (!row || !*row || (*row)->bytesState != BytesState::local || !localFileExists(**row))
        return std::nullopt;
    return location(**row);
}

std::optional<platform::UUID> SuiteDocumentSync::docID(const fs::path& file) {
    if (const auto inside = relativePath(file)) {
        auto row = store_->row(std::string_view(*inside));
        if (row && *row) return (*row)->docID;
    }
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) resolved = fs::absolute(file).lexically_normal();
    if (auto row = store_->rowReferencedAt(resolved.string()); row && *row) return (*row)->docID;
    if (const auto tagged = SuiteDocumentTag::read(file)) {
        auto row = store_->row(*tagged);
        if (row && *row) return *tagged;
    }
    return std::nullopt;
}

}  // namespace suitesyncdocuments
