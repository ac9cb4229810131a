// Enrolment of files, in the documents folder or referenced where they are,
// and the check of referenced files that moved or vanished.

#include <cmath>
#include <utility>

#include "platform/Bookmark.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

namespace {

template <class T>
std::unexpected<SuiteDocumentSync::Failure> failed(T error) {
    return std::unexpected<SuiteDocumentSync::Failure>(std::move(error));
}

std::optional<std::string> companionText(const std::optional<platform::UUID>& companion) {
    if (!companion) return std::nullopt;
    return SuiteDocsSchema::idText(*companion);
}


}  // namespace

std::string SuiteDocumentSync::description(const Failure& failure) {
    return std::visit(
        [](const auto& error) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, CloudError>)
                return error.description;
            else
                return error.description();
        },
        failure);
}

SuiteDocumentSync::Outcome<platform::UUID> SuiteDocumentSync::enrolFile(const fs::path& file,
                                                                       const Companion& companion) {
    const auto relative = relativePath(file);
    if (!relative)
        return failed(SuiteDocumentSyncError{
            SuiteDocumentSyncError::Kind::outsideDocumentsDirectory, {}, file});
    const fs::path place = folder_.directory() / *relative;
    if (!SuiteFileOps::regularFileStat(place)) return failed(SuiteDocumentFileFacts::notARegularFile(file));

    auto atPath = store_->row(std::string_view(*relative));
    if (!atPath) return failed(atPath.error());
    if (*atPath && (*atPath)->bytesState == SuiteDocumentStore::BytesState::cloudOnly) {
        DocumentRow expected = **atPath;
        bool isThatDocument = SuiteDocumentTag::read(place) == expected.docID;
        if (!isThatDocument && !expected.remoteHash.empty()) {
            const auto hash = SuiteFileHash::sha256Hex(place);
            isThatDocument = hash && *hash == expected.remoteHash;
        }
        if (!isThatDocument) {
            // Another file took the place the cloud-only document expects:
            // that document moves aside, the file becomes a new one.
            const std::string aside = uniqueRelativePath(*relative, expected.docID);
            if (aside != expected.relativePath) {
                if (!expected.cloudPath && SuiteDocumentFileFacts::wasEverSynced(expected))
                    expected.cloudPath = expected.relativePath;
                expected.relativePath = aside;
                if (auto written = store_->upsert(expected); !written)
                    return failed(written.error());
            }
            atPath = store_->row(std::string_view(*relative));
            if (!atPath) return failed(atPath.error());
        }
    }

    if (*atPath) {
        DocumentRow row = **atPath;
        if (!row.enrolled || row.bytesState == SuiteDocumentStore::BytesState::cloudOnly)
            return reenrolAtPath(std::move(row), place, companion);
        if (companion && companionText(*companion) != row.companionOf) {
            row.companionOf = companionText(*companion);
            row.pendingMask |= Pending::metadata;
            if (auto written = store_->upsert(row); !written) return failed(written.error());
            sendPendingParts(row);
            emitChange(SuiteDocumentChanges::ListChanged{});
        }
        return row.docID;
    }

    platform::UUID docID = platform::UUID::random();
    const auto tag = SuiteDocumentTag::read(place);
    if (tag) {
        auto tagged = store_->row(*tag);
        if (!tagged) return failed(tagged.error());
        if (!*tagged) {
            docID = *tag;
        } else if ((*tagged)->bytesState != SuiteDocumentStore::BytesState::local ||
                   !localFileExists(**tagged)) {
            return enrolMovedHere(**tagged, *relative, place, companion);
        }
    }

    DocumentRow row = fileFacts_->newRow(docID, *relative, place);
    if (companion && *companion) row.companionOf = SuiteDocsSchema::idText(**companion);
    if (tag == docID) row.originDeviceID.clear();
    if (auto refreshed = refreshRow(row, place, true); !refreshed) return failed(refreshed.error());
    row.pendingMask = fullPendingMask(docID);
    if (auto written = store_->upsert(row); !written) return failed(written.error());
    SuiteDocumentTag::write(docID, place);
    sendPendingParts(row);
    log("«" + row.name + "» enrolled (" + std::to_string(row.byteSize) + " bytes)");
    emitChange(SuiteDocumentChanges::ListChanged{});
    return docID;
}

SuiteDocumentSync::Outcome<platform::UUID> SuiteDocumentSync::reenrolAtPath(
    DocumentRow row, const fs::path& file, const Companion& companion) {
    if (companion) row.companionOf = companionText(*companion);
    row.enrolled = true;
    row.bytesState = SuiteDocumentStore::BytesState::local;
    if (auto refreshed = refreshRow(row, file, true); !refreshed) return failed(refreshed.error());
    if (!row.remoteHash.empty() && row.remoteHash == row.contentHash)
        row.syncedHash = row.contentHash;
    else
        row.pendingMask |= fullPendingMask(row.docID);
    if (auto written = store_->upsert(row); !written) return failed(written.error());
    SuiteDocumentTag::write(row.docID, file);
    sendPendingParts(row);
    log("«" + row.name + "» enrolled");
    emitChange(SuiteDocumentChanges::ListChanged{});
    return row.docID;
}

SuiteDocumentSync::Outcome<platform::UUID> SuiteDocumentSync::enrolMovedHere(
    DocumentRow moved, const std::string& relativePath, const fs::path& file,
    const Companion& companion) {
    const fs::path from = location(moved);
    const std::string previousPath = moved.relativePath;
    moved.relativePath = relativePath;
    moved.referencedPath.reset();
    moved.bookmark.reset();
    if (companion) moved.companionOf = companionText(*companion);
    moved.enrolled = true;
    moved.bytesState = SuiteDocumentStore::BytesState::local;
    if (auto refreshed = refreshRow(moved, file, true); !refreshed)
        return failed(refreshed.error());
    if (moved.contentHash != moved.syncedHash) moved.pendingMask |= Pending::bytes;
    moved.pendingMask |= Pending::metadata;
    noteRelocation(moved, previousPath);
    if (auto written = store_->upsert(moved); !written) return failed(written.error());
    sendPendingParts(moved);
    emitChange(SuiteDocumentChanges::DocumentMoved{moved.docID, from, file});
    return moved.docID;
}

SuiteDocumentSync::Outcome<platform::UUID> SuiteDocumentSync::enrolReferencedFile(
    const fs::path& file, std::string_view wantedRelativePath,
    const std::optional<platform::Data>& bookmark, const std::optional<platform::UUID>& companion) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) resolved = file.lexically_normal();
    if (!SuiteFileOps::regularFileStat(resolved)) return failed(SuiteDocumentFileFacts::notARegularFile(file));
    const std::string relative =
        safeRelativePath(wantedRelativePath, resolved.filename().string());
    const auto companionOf = companionText(companion);

    auto existing = store_->rowReferencedAt(resolved.string());
    if (!existing) return failed(existing.error());
    if (!*existing) {
        DocumentRow row = fileFacts_->newRow(platform::UUID::random(), relative, resolved);
        row.bookmark = bookmark;
        row.referencedPath = resolved.string();
        row.companionOf = companionOf;
        if (auto refreshed = refreshRow(row, resolved, true); !refreshed)
            return failed(refreshed.error());
        row.pendingMask = fullPendingMask(row.docID);
        if (auto written = store_->upsert(row); !written) return failed(written.error());
        sendPendingParts(row);
        log("«" + row.name + "» enrolled, referenced in place (" + std::to_string(row.byteSize) +
            " bytes)");
        emitChange(SuiteDocumentChanges::ListChanged{});
        return row.docID;
    }

    DocumentRow row = **existing;
    if (bookmark) row.bookmark = bookmark;
    bool moved = false;
    if (row.relativePath != relative) {
        const std::string previous = row.relativePath;
        row.relativePath = relative;
        noteRelocation(row, previous);
        moved = true;
    }
    const bool inSync = row.enrolled && row.bytesState == SuiteDocumentStore::BytesState::local;
    bool changed = moved;
    if (companionOf != row.companionOf) {
        row.companionOf = companionOf;
        changed = true;
    }
    if (inSync && !changed) {
        if (auto written = store_->upsert(row); !written) return failed(written.error());
        return row.docID;
    }
    if (inSync) {
        row.pendingMask |= Pending::metadata;
        if (auto written = store_->upsert(row); !written) return failed(written.error());
        sendPendingParts(row);
        emitChange(SuiteDocumentChanges::ListChanged{});
        return row.docID;
    }
    row.enrolled = true;
    row.bytesState = SuiteDocumentStore::BytesState::local;
    if (auto refreshed = refreshRow(row, resolved, true); !refreshed)
        return failed(refreshed.error());
    if (!row.remoteHash.empty() && row.remoteHash == row.contentHash) {
        row.syncedHash = row.contentHash;
        row.pendingMask |= Pending::metadata;
    } else {
        row.pendingMask |= fullPendingMask(row.docID);
    }
    if (auto written = store_->upsert(row); !written) return failed(written.error());
    sendPendingParts(row);
    log("«" + row.name + "» (referenced) enrolled again");
    emitChange(SuiteDocumentChanges::ListChanged{});
    return row.docID;
}

}  // namespace suitesyncdocuments

namespace suitesyncdocuments {

void SuiteDocumentSync::keepOnlyInCloud(DocumentRow& row) {
    row.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    row.contentHash.clear();
    if (!row.fileModifiedAt) row.fileModifiedAt = row.modifiedAt;
    row.pendingMask &= ~Pending::bytes;
    if (row.remoteHash.empty()) row.remoteHash = row.syncedHash;
    (void)store_->upsert(row);
}

bool SuiteDocumentSync::checkReferencedDocuments(const std::vector<DocumentRow>& rows) {
    bool anyChange = false;
    for (const DocumentRow& asRead : rows) {
        if (!asRead.referencedPath) continue;
        DocumentRow row = asRead;
        fs::path place(*row.referencedPath);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(place, error))) {
            std::optional<platform::ResolvedBookmark> resolved;
            if (row.bookmark)
                if (auto found = platform::Bookmark::resolve(*row.bookmark)) resolved = *found;
            const fs::path found = resolved ? fs::path(resolved->url.path()) : fs::path();
            if (!resolved || !fs::exists(fs::symlink_status(found, error))) {
                // Unreachable: a synced document stays in the cloud only.
                if (row.bytesState == SuiteDocumentStore::BytesState::cloudOnly || !row.enrolled ||
                    row.syncedHash.empty())
                    continue;
                keepOnlyInCloud(row);
                log("«" + row.name + "» (referenced) is not reachable — still in the cloud");
                anyChange = true;
                continue;
            }
            fs::path moved = fs::weakly_canonical(found, error);
            if (error) moved = found.lexically_normal();
            if (moved.string() != *row.referencedPath) {
                const fs::path from = place;
                row.referencedPath = moved.string();
                if (resolved->isStale)
                    if (auto fresh = platform::Bookmark::create(resolved->url)) row.bookmark = *fresh;
                log("«" + row.name + "» (referenced) moved to " + moved.string());
                emitChange(SuiteDocumentChanges::DocumentMoved{row.docID, from, moved});
                if (row.enrolled) row.pendingMask |= Pending::metadata;
                (void)store_->upsert(row);
                anyChange = true;
            }
        }

        const fs::path file = reachablePath(row);
        const auto stat = SuiteFileOps::regularFileStat(file);
        if (!stat) continue;
        if (row.bytesState == SuiteDocumentStore::BytesState::local) {
            const bool unchanged =
                stat->first == row.byteSize && row.fileModifiedAt &&
                std::abs(stat->second.secondsSince(*row.fileModifiedAt)) < SuiteDocumentFileFacts::unchangedDateTolerance;
            if (unchanged) {
                if (row != asRead) (void)store_->upsert(row);
                continue;
            }
            const auto changed = refreshRow(row, file, false);
            if (changed && *changed && row.enrolled && row.contentHash != row.syncedHash)
                row.pendingMask |= Pending::metadata | Pending::bytes;
        } else {
            // Reachable again.
            DocumentRow returning = row;
            returning.bytesState = SuiteDocumentStore::BytesState::local;
            returning.contentHash.clear();
            if (!refreshRow(returning, file, true)) continue;
            if (returning.contentHash == returning.remoteHash ||
                returning.contentHash == returning.syncedHash)
                returning.syncedHash = returning.contentHash;
            else if (returning.enrolled)
                returning.pendingMask |= Pending::metadata | Pending::bytes;
            row = std::move(returning);
        }
        (void)store_->upsert(row);
        if (row.pendingMask != 0) sendPendingParts(row);
        anyChange = true;
    }
    return anyChange;
}

}  // namespace suitesyncdocuments
