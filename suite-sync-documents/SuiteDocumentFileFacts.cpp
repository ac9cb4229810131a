#include "suite-sync-documents/SuiteDocumentFileFacts.hpp"

#include <unistd.h>

#include <cmath>
#include <utility>

#include "platform/Text.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

SuiteDocumentFileFacts::SuiteDocumentFileFacts(const SuiteDocumentFolder& folder,
                                               ContentTypeProvider contentType,
                                               fs::path thumbsDirectory, std::string deviceID)
    : folder_(folder),
      contentType_(std::move(contentType)),
      thumbsDirectory_(std::move(thumbsDirectory)),
      deviceID_(std::move(deviceID)) {}

bool SuiteDocumentFileFacts::wasEverSynced(const DocumentRow& row) {
    return !row.syncedHash.empty() || !row.remoteHash.empty();
}

SuiteDocumentFailure SuiteDocumentFileFacts::notARegularFile(const fs::path& file) {
    return SuiteDocumentSyncError{SuiteDocumentSyncError::Kind::notARegularFile, {}, file};
}

std::int64_t SuiteDocumentFileFacts::fullPendingMask(const platform::UUID& docID) const {
    const bool hasThumbnail =
        platform::FileSystem::exists(thumbsDirectory_ / (SuiteDocsSchema::idText(docID) + ".png"));
    return Pending::metadata | Pending::bytes | (hasThumbnail ? Pending::thumbnail : 0);
}

namespace {

// Paths are one path under canonical equivalence.
bool samePath(std::string_view a, std::string_view b) {
    return a == b || platform::Text::composed(a) == platform::Text::composed(b);
}

}  // namespace

void SuiteDocumentFileFacts::noteRelocation(DocumentRow& row, const std::string& previousPath) {
    if (samePath(row.relativePath, previousPath)) return;
    if (!row.cloudPath) {
        if (!wasEverSynced(row)) {
            if (row.enrolled) row.pendingMask |= Pending::metadata | Pending::rename;
            return;
        }
        row.cloudPath = previousPath;
    }
    if (!row.enrolled) return;
    if (samePath(row.relativePath, *row.cloudPath))
        row.pendingMask &= ~Pending::rename;
    else
        row.pendingMask |= Pending::metadata | Pending::rename;
}

SuiteDocumentOutcome<bool> SuiteDocumentFileFacts::read(DocumentRow& row, const fs::path& file,
                                                        bool force) const {
    const auto stat = SuiteFileOps::regularFileStat(file);
    if (!stat) return std::unexpected(notARegularFile(file));
    const auto [size, date] = *stat;
    row.name = file.stem().string();
    if (row.contentType.empty()) row.contentType = contentType_(file);
    if (!force && !row.contentHash.empty() && size == row.byteSize && row.fileModifiedAt &&
        std::abs(row.fileModifiedAt->secondsSince(date)) < unchangedDateTolerance)
        return false;
    auto hash = SuiteFileHash::sha256Hex(file);
    if (!hash) return std::unexpected(hash.error());
    const bool changed = *hash != row.contentHash;
    row.contentHash = std::move(*hash);
    row.byteSize = size;
    row.modifiedAt = date;
    row.fileModifiedAt = date;
    auto fingerprint = SuiteFingerprint::of(file);
    row.fingerprint = fingerprint ? std::move(*fingerprint) : std::string();
    return changed;
}

SuiteDocumentOutcome<bool> SuiteDocumentFileFacts::refresh(DocumentRow& row, const fs::path& file,
                                                           bool force) const {
    if (!row.referencedPath || !row.bookmark || ::access(file.c_str(), R_OK) == 0)
        return read(row, file, force);
    DocumentRow copy = row;
    auto changed = read(copy, folder_.reachablePath(row), force);
    if (changed) row = std::move(copy);
    return changed;
}

SuiteDocumentStore::DocumentRow SuiteDocumentFileFacts::newRow(const platform::UUID& docID,
                                                               const std::string& relativePath,
                                                               const fs::path& file) const {
    DocumentRow row;
    row.docID = docID;
    row.relativePath = relativePath;
    row.name = file.stem().string();
    row.contentType = contentType_(file);
    if (const auto stat = SuiteFileOps::regularFileStat(file)) {
        row.byteSize = stat->first;
        row.modifiedAt = stat->second;
    }
    row.originDeviceID = deviceID_;
    return row;
}

}  // namespace suitesyncdocuments
