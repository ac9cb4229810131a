/*
 * Reconciles the stored rows with the files on disk, in passes whose order matters. Referenced
 * documents are settled first through checkReferenced, then the folder walk is compared with the
 * light scan facts, and full rows are read just for documents that differ. Rows without a file
 * wait in a list until the unowned files are known, because a vanished path and a new one may be
 * the same document. Files left unclaimed after that are taken back by tag or offered for
 * enrolment. Content changes end as bits in pendingMask, and the host sends the row.
 */
#include "suite-sync-documents/SuiteDocumentScan.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/Bookmark.hpp"
#include "platform/Text.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;

namespace {

// In seconds, as unchangedSince compares it: a date 0.0004 away from the stored one still counts
// as the same, one 0.0006 away has the file read again. Referenced files are compared with a
// tolerance of their own.
constexpr double scanDateTolerance = 0.0005;

bool unchangedSince(std::int64_t size, platform::Date date,
                    const SuiteDocumentStore::ScanFacts& row) {
    // A row without a stored date counts as changed whatever its size, so its file goes through a
    // refresh.
    return size == row.byteSize && row.fileModifiedAt &&
           std::abs(date.secondsSince(*row.fileModifiedAt)) < scanDateTolerance;
}

}  // namespace

SuiteDocumentScan::SuiteDocumentScan(SuiteDocumentStore& store, const SuiteDocumentFolder& folder,
                                     const SuiteDocumentFileFacts& facts,
                                     SuiteDocumentEnrolment& enrolment,
                                     SuiteDocumentUploads& uploads, fs::path thumbsDirectory,
                                     Settings settings, SuiteDocumentSyncHost host)
    : store_(store),
      folder_(folder),
      facts_(facts),
      enrolment_(enrolment),
      uploads_(uploads),
      thumbsDirectory_(std::move(thumbsDirectory)),
      settings_(std::move(settings)),
      host_(std::move(host)) {}

// Changes the row in place and stores it, so callers need no further upsert. The row keeps its id,
// which is how a file that comes back with its tag is matched to it.
void SuiteDocumentScan::keepOnlyInCloud(DocumentRow& row) {
    row.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    row.contentHash.clear();
    if (!row.fileModifiedAt) row.fileModifiedAt = row.modifiedAt;
    // There is no content here to upload any more; other pending bits stay.
    row.pendingMask &= ~Pending::bytes;
    // A later return compares the file's hash with remoteHash and syncedHash, so an unknown server
    // hash falls back to the last one synced.
    if (row.remoteHash.empty()) row.remoteHash = row.syncedHash;
    (void)store_.upsert(row);
}

bool SuiteDocumentScan::checkReferenced(const std::vector<DocumentRow>& rows) {
    bool anyChange = false;
    for (const DocumentRow& asRead : rows) {
        if (!asRead.referencedPath) continue;
        DocumentRow row = asRead;
        fs::path place(*row.referencedPath);
        std::error_code error;
        // The status of the link itself is asked for, so a dangling symbolic link counts as
        // present and the bookmark is not tried.
        if (!fs::exists(fs::symlink_status(place, error))) {
            std::optional<platform::ResolvedBookmark> resolved;
            if (row.bookmark)
                if (auto found = platform::Bookmark::resolve(*row.bookmark)) resolved = *found;
            const fs::path found = resolved ? fs::path(resolved->url.path()) : fs::path();
            // Rows that are already cloud-only, not enrolled or never synced stay untouched: the
            // first need no change, and the others may have no server copy to fall back on.
            if (!resolved || !fs::exists(fs::symlink_status(found, error))) {
                // Unreachable: a synced document stays in the cloud only.
                if (row.bytesState == SuiteDocumentStore::BytesState::cloudOnly || !row.enrolled ||
                    row.syncedHash.empty())
                    continue;
                keepOnlyInCloud(row);
                host_.log("«" + row.name + "» (referenced) is not reachable — still in iCloud");
                anyChange = true;
                continue;
            }
            // The canonical form lets the comparison below ignore symbolic links and dots in the
            // resolved path; when it can't be worked out, tidying the text of the path has to do.
            fs::path moved = fs::weakly_canonical(found, error);
            if (error) moved = found.lexically_normal();
            if (moved.string() != *row.referencedPath) {
                const fs::path from = place;
                row.referencedPath = moved.string();
                // A stale bookmark still resolved this time. It is replaced if a fresh one can be
                // made and kept otherwise.
                if (resolved->isStale)
                    if (auto fresh = platform::Bookmark::create(resolved->url))
                        row.bookmark = *fresh;
                host_.log("«" + row.name + "» (referenced) moved to " + moved.string());
                host_.emitChange(SuiteDocumentChanges::DocumentMoved{row.docID, from, found});
                // The move is stored before the file is read, so it is recorded even when the stat
                // below finds no regular file.
                if (row.enrolled) row.pendingMask |= Pending::metadata;
                (void)store_.upsert(row);
                anyChange = true;
            }
        }

        const fs::path file = folder_.reachablePath(row);
        const auto stat = SuiteFileOps::regularFileStat(file);
        if (!stat) continue;
        if (row.bytesState == SuiteDocumentStore::BytesState::local) {
            const bool unchanged = stat->first == row.byteSize && row.fileModifiedAt &&
                                   std::abs(stat->second.secondsSince(*row.fileModifiedAt)) <
                                       SuiteDocumentFileFacts::unchangedDateTolerance;
            if (unchanged) {
                if (row != asRead) (void)store_.upsert(row);
                continue;
            }
            const auto changed = facts_.refresh(row, file, false);
            // A file can get a new date with the same bytes; comparing with syncedHash keeps such
            // a row from being uploaded.
            if (changed && *changed && row.enrolled && row.contentHash != row.syncedHash)
                row.pendingMask |= Pending::metadata | Pending::bytes;
        } else {
            // Reachable again.
            DocumentRow returning = row;
            returning.bytesState = SuiteDocumentStore::BytesState::local;
            returning.contentHash.clear();
            // The work is done on a separate copy, so a failed read leaves the stored row
            // cloud-only.
            if (!facts_.refresh(returning, file, true)) continue;
            // If the server or the last sync already had this content, the file needs no upload
            // and syncedHash records the match.
            if (returning.contentHash == returning.remoteHash ||
                returning.contentHash == returning.syncedHash)
                returning.syncedHash = returning.contentHash;
            else if (returning.enrolled)
                returning.pendingMask |= Pending::metadata | Pending::bytes;
            row = std::move(returning);
        }
        (void)store_.upsert(row);
        // Bits left over from earlier are sent as well, not just those set above.
        if (row.pendingMask != 0) host_.send(row);
        anyChange = true;
    }
    return anyChange;
}

void SuiteDocumentScan::rescan() {
    auto stored = store_.scanFacts();
    const std::vector<SuiteDocumentStore::ScanFacts> rows =
        stored ? std::move(*stored) : std::vector<SuiteDocumentStore::ScanFacts>{};
    bool changed = false;
    // The full rows are loaded just when a light fact shows that at least one document is
    // referenced.
    if (std::ranges::any_of(rows, &SuiteDocumentStore::ScanFacts::referenced)) {
        auto referenced = store_.referencedRows();
        if (referenced) changed = checkReferenced(*referenced);
    }
    std::error_code error;
    // Without the folder the scan stops here. Judged against an empty listing, every local row
    // would count as missing and be made cloud-only or deleted.
    if (!fs::exists(folder_.directory(), error)) {
        if (changed) host_.emitChange(SuiteDocumentChanges::ListChanged{});
        return;
    }

    // byPath and newFiles hold pointers into this vector, so it must stay unchanged until the scan
    // ends.
    const std::vector<ScannedFile> listed = folder_.walk(settings_.fileFilter());
    // Paths compare under canonical equivalence: by their composed forms.
    std::unordered_map<std::string, const ScannedFile*> byPath;
    byPath.reserve(listed.size());
    for (const auto& file : listed)
        byPath.emplace(platform::Text::composed(file.relativePath), &file);
    // Cloud-only rows are left out, so a file at such a row's path counts as new and can be taken
    // back by its tag.
    std::unordered_set<std::string> localPaths;
    localPaths.reserve(rows.size());
    for (const auto& row : rows)
        if (!row.referenced && row.bytesState == BytesState::local)
            localPaths.insert(platform::Text::composed(row.relativePath));

    std::vector<DocumentRow> missing;
    for (const auto& facts : rows) {
        if (facts.referenced || facts.bytesState == BytesState::cloudOnly) continue;
        const auto found = byPath.find(platform::Text::composed(facts.relativePath));
        // An unchanged file ends here without its full row being read.
        if (found != byPath.end() &&
            unchangedSince(found->second->size, found->second->modifiedAt, facts))
            continue;
        auto read = store_.row(facts.docID);
        if (!read || !*read) continue;
        if (found == byPath.end()) {
            missing.push_back(std::move(**read));
            continue;
        }
        const ScannedFile& file = *found->second;
        DocumentRow row = std::move(**read);
        const auto refreshed = facts_.refresh(row, file.url, false);
        if (refreshed && *refreshed && row.enrolled && row.contentHash != row.syncedHash)
            row.pendingMask |= Pending::metadata | Pending::bytes;
        (void)store_.upsert(row);
        if (row.pendingMask != 0) host_.send(row);
        changed = true;
    }

    std::vector<const ScannedFile*> newFiles;
    for (const auto& file : listed)
        if (!localPaths.contains(platform::Text::composed(file.relativePath)))
            newFiles.push_back(&file);

    // Whether claimed, kept in the cloud or deleted, a missing row alters the list.
    if (!missing.empty()) changed = true;
    // Rows in name order claim moved files first.
    std::ranges::stable_sort(missing, [](const DocumentRow& a, const DocumentRow& b) {
        return SuiteDocumentStore::isBeforeByName(a.name, b.name);
    });
    for (DocumentRow row : missing) {
        // The tag identifies the document even if its content was edited while it moved, so it is
        // tried on all new files before any fingerprint.
        auto claimed = std::ranges::find_if(newFiles, [&](const ScannedFile* file) {
            return SuiteDocumentTag::read(file->url) == row.docID;
        });
        if (claimed == newFiles.end() && !row.fingerprint.empty())
            claimed = std::ranges::find_if(newFiles, [&](const ScannedFile* file) {
                // The size is compared first to spare the fingerprint: for a row of 1200 bytes, a
                // file of 1300 is dismissed without one.
                if (file->size != row.byteSize) return false;
                const auto fingerprint = SuiteFingerprint::of(file->url);
                return fingerprint && *fingerprint == row.fingerprint;
            });
        if (claimed != newFiles.end()) {
            const ScannedFile& file = **claimed;
            // The reference above points into listed, so it survives this erase. Erasing keeps
            // another missing row from claiming the same file and the last pass from enrolling it.
            newFiles.erase(claimed);
            // The old place and name are saved before the row is overwritten; noteRelocation, the
            // log and the event need them.
            const fs::path from = folder_.directory() / row.relativePath;
            const std::string previousPath = row.relativePath;
            const std::string previousName = row.name;
            row.relativePath = file.relativePath;
            // A file now at letters/May.pdf gives the name May.
            row.name = fs::path(file.relativePath).stem().string();
            if (row.enrolled) row.pendingMask |= Pending::metadata;
            SuiteDocumentFileFacts::noteRelocation(row, previousPath);
            // An edit may have come with the move, so the content is checked too; the metadata bit
            // is already set above.
            const auto refreshed = facts_.refresh(row, file.url, false);
            if (refreshed && *refreshed && row.enrolled && row.contentHash != row.syncedHash)
                row.pendingMask |= Pending::bytes;
            (void)store_.upsert(row);
            // A file matched by fingerprint gets the document's tag here, so a later move can be
            // followed even after an edit.
            SuiteDocumentTag::write(row.docID, file.url);
            host_.log("«" + previousName + "» moved to " + file.relativePath);
            host_.emitChange(SuiteDocumentChanges::DocumentMoved{row.docID, from, file.url});
            host_.send(row);
            continue;
        }
        // A document that has reached the server survives as a cloud-only row. Any other row is
        // dropped below with its thumbnail, after its upload is withdrawn if it was enrolled.
        if (row.enrolled && !row.syncedHash.empty()) {
            keepOnlyInCloud(row);
            host_.log("«" + row.name + "» is no longer on this device — still in iCloud");
            continue;
        }
        if (row.enrolled) uploads_.retract(row.docID);
        (void)store_.deleteRow(row.docID);
        (void)platform::FileSystem::removeItem(thumbsDirectory_ /
                                               (SuiteDocsSchema::idText(row.docID) + ".png"));
    }

    // Asked once, so that one scan treats all new files alike.
    const bool enrolEverything = settings_.syncAll();
    for (const ScannedFile* file : newFiles) {
        if (const auto tag = SuiteDocumentTag::read(file->url)) {
            auto tagged = store_.row(*tag);
            // The tag alone is not enough: if its document is still local or not enrolled, the
            // file is treated as a new one.
            if (tagged && *tagged && (*tagged)->bytesState == BytesState::cloudOnly &&
                (*tagged)->enrolled) {
                DocumentRow row = **tagged;
                const std::string previousPath = row.relativePath;
                row.relativePath = file->relativePath;
                // The document now lives in the folder, so the outside path and its bookmark no
                // longer apply.
                row.referencedPath.reset();
                row.bookmark.reset();
                SuiteDocumentFileFacts::noteRelocation(row, previousPath);
                row.bytesState = BytesState::local;
                row.contentHash.clear();
                (void)facts_.refresh(row, file->url, true);
                // As with a referenced file that returns, matching content is marked as synced and
                // not uploaded again.
                if (row.contentHash == row.remoteHash || row.contentHash == row.syncedHash)
                    row.syncedHash = row.contentHash;
                else
                    row.pendingMask |= Pending::metadata | Pending::bytes;
                (void)store_.upsert(row);
                host_.send(row);
                changed = true;
                continue;
            }
        }
        if (enrolEverything && enrolment_.enrolFile(file->url)) changed = true;
    }
    // One event covers the whole scan, however many rows changed.
    if (changed) host_.emitChange(SuiteDocumentChanges::ListChanged{});
}

}  // namespace suitesyncdocuments
