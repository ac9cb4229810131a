#include "suite-sync-documents/SuiteDocumentEnrolment.hpp"

#include <utility>

#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

namespace {

std::optional<std::string> companionText(const std::optional<platform::UUID>& companion) {
    if (!companion) return std::nullopt;
    return SuiteDocsSchema::idText(*companion);
}

bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

SuiteDocumentEnrolment::SuiteDocumentEnrolment(SuiteDocumentStore& store,
                                               const SuiteDocumentFolder& folder,
                                               const SuiteDocumentFileFacts& facts,
                                               SuiteDocumentSyncHost host)
    : store_(store), folder_(folder), facts_(facts), host_(std::move(host)) {}

std::string SuiteDocumentEnrolment::uniqueRelativePath(const std::string& relativePath,
                                                       const platform::UUID& docID) {
    if (isPathFree(relativePath, docID)) return relativePath;
    const fs::path path(relativePath);
    const std::string folder = path.parent_path().string();
    const std::string base = path.stem().string();
    const std::string extension = path.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n) + extension;
        if (!folder.empty()) candidate = folder + "/" + candidate;
        if (isPathFree(candidate, docID)) return candidate;
    }
}

bool SuiteDocumentEnrolment::isPathFree(const std::string& relativePath,
                                        const platform::UUID& docID) {
    const fs::path file = folder_.directory() / relativePath;
    if (itemExists(file)) {
        const auto tag = SuiteDocumentTag::read(file);
        if (!tag || *tag != docID) return false;
    }
    const auto row = store_.row(std::string_view(relativePath));
    if (!row || !*row) return true;
    return (*row)->docID == docID;
}

SuiteDocumentOutcome<platform::UUID> SuiteDocumentEnrolment::enrolFile(const fs::path& file,
                                                                       const Companion& companion) {
    const auto relative = folder_.relativePath(file);
    if (!relative)
        return failed(SuiteDocumentSyncError{
            SuiteDocumentSyncError::Kind::outsideDocumentsDirectory, {}, file});
    const fs::path place = folder_.directory() / *relative;
    if (!SuiteFileOps::regularFileStat(place))
        return failed(SuiteDocumentFileFacts::notARegularFile(file));

    auto atPath = store_.row(std::string_view(*relative));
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
                if (auto written = store_.upsert(expected); !written)
                    return failed(written.error());
            }
            atPath = store_.row(std::string_view(*relative));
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
            if (auto written = store_.upsert(row); !written) return failed(written.error());
            host_.send(row);
            host_.emitChange(SuiteDocumentChanges::ListChanged{});
        }
        return row.docID;
    }

    platform::UUID docID = platform::UUID::random();
    const auto tag = SuiteDocumentTag::read(place);
    if (tag) {
        auto tagged = store_.row(*tag);
        if (!tagged) return failed(tagged.error());
        if (!*tagged) {
            docID = *tag;
        } else if ((*tagged)->bytesState != SuiteDocumentStore::BytesState::local ||
                   !folder_.localFileExists(**tagged)) {
            return enrolMovedHere(**tagged, *relative, place, companion);
        }
    }

    DocumentRow row = facts_.newRow(docID, *relative, place);
    if (companion && *companion) row.companionOf = SuiteDocsSchema::idText(**companion);
    if (tag == docID) row.originDeviceID.clear();
    if (auto refreshed = facts_.refresh(row, place, true); !refreshed)
        return failed(refreshed.error());
    row.pendingMask = facts_.fullPendingMask(docID);
    if (auto written = store_.upsert(row); !written) return failed(written.error());
    SuiteDocumentTag::write(docID, place);
    host_.send(row);
    host_.log("«" + row.name + "» enrolled (" + std::to_string(row.byteSize) + " bytes)");
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
    return docID;
}

SuiteDocumentOutcome<platform::UUID> SuiteDocumentEnrolment::reenrolAtPath(
    DocumentRow row, const fs::path& file, const Companion& companion) {
    if (companion) row.companionOf = companionText(*companion);
    row.enrolled = true;
    row.bytesState = SuiteDocumentStore::BytesState::local;
    if (auto refreshed = facts_.refresh(row, file, true); !refreshed)
        return failed(refreshed.error());
    if (!row.remoteHash.empty() && row.remoteHash == row.contentHash)
        row.syncedHash = row.contentHash;
    else
        row.pendingMask |= facts_.fullPendingMask(row.docID);
    if (auto written = store_.upsert(row); !written) return failed(written.error());
    SuiteDocumentTag::write(row.docID, file);
    host_.send(row);
    host_.log("«" + row.name + "» enrolled");
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
    return row.docID;
}

SuiteDocumentOutcome<platform::UUID> SuiteDocumentEnrolment::enrolMovedHere(
    DocumentRow moved, const std::string& relativePath, const fs::path& file,
    const Companion& companion) {
    const fs::path from = folder_.location(moved);
    const std::string previousPath = moved.relativePath;
    moved.relativePath = relativePath;
    moved.referencedPath.reset();
    moved.bookmark.reset();
    if (companion) moved.companionOf = companionText(*companion);
    moved.enrolled = true;
    moved.bytesState = SuiteDocumentStore::BytesState::local;
    if (auto refreshed = facts_.refresh(moved, file, true); !refreshed)
        return failed(refreshed.error());
    if (moved.contentHash != moved.syncedHash) moved.pendingMask |= Pending::bytes;
    moved.pendingMask |= Pending::metadata;
    SuiteDocumentFileFacts::noteRelocation(moved, previousPath);
    if (auto written = store_.upsert(moved); !written) return failed(written.error());
    host_.send(moved);
    host_.emitChange(SuiteDocumentChanges::DocumentMoved{moved.docID, from, file});
    return moved.docID;
}

SuiteDocumentOutcome<platform::UUID> SuiteDocumentEnrolment::enrolReferencedFile(
    const fs::path& file, std::string_view wantedRelativePath,
    const std::optional<platform::Data>& bookmark, const std::optional<platform::UUID>& companion) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) resolved = file.lexically_normal();
    if (!SuiteFileOps::regularFileStat(resolved))
        return failed(SuiteDocumentFileFacts::notARegularFile(file));
    const std::string relative =
        SuiteDocumentFolder::safeRelativePath(wantedRelativePath, resolved.filename().string());
    const auto companionOf = companionText(companion);

    auto existing = store_.rowReferencedAt(resolved.string());
    if (!existing) return failed(existing.error());
    if (!*existing) {
        DocumentRow row = facts_.newRow(platform::UUID::random(), relative, resolved);
        row.bookmark = bookmark;
        row.referencedPath = resolved.string();
        row.companionOf = companionOf;
        if (auto refreshed = facts_.refresh(row, resolved, true); !refreshed)
            return failed(refreshed.error());
        row.pendingMask = facts_.fullPendingMask(row.docID);
        if (auto written = store_.upsert(row); !written) return failed(written.error());
        host_.send(row);
        host_.log("«" + row.name + "» enrolled, referenced in place (" +
                  std::to_string(row.byteSize) + " bytes)");
        host_.emitChange(SuiteDocumentChanges::ListChanged{});
        return row.docID;
    }

    DocumentRow row = **existing;
    if (bookmark) row.bookmark = bookmark;
    bool moved = false;
    if (row.relativePath != relative) {
        const std::string previous = row.relativePath;
        row.relativePath = relative;
        SuiteDocumentFileFacts::noteRelocation(row, previous);
        moved = true;
    }
    const bool inSync = row.enrolled && row.bytesState == SuiteDocumentStore::BytesState::local;
    bool changed = moved;
    if (companionOf != row.companionOf) {
        row.companionOf = companionOf;
        changed = true;
    }
    if (inSync && !changed) {
        if (auto written = store_.upsert(row); !written) return failed(written.error());
        return row.docID;
    }
    if (inSync) {
        row.pendingMask |= Pending::metadata;
        if (auto written = store_.upsert(row); !written) return failed(written.error());
        host_.send(row);
        host_.emitChange(SuiteDocumentChanges::ListChanged{});
        return row.docID;
    }
    row.enrolled = true;
    row.bytesState = SuiteDocumentStore::BytesState::local;
    if (auto refreshed = facts_.refresh(row, resolved, true); !refreshed)
        return failed(refreshed.error());
    if (!row.remoteHash.empty() && row.remoteHash == row.contentHash) {
        row.syncedHash = row.contentHash;
        row.pendingMask |= Pending::metadata;
    } else {
        row.pendingMask |= facts_.fullPendingMask(row.docID);
    }
    if (auto written = store_.upsert(row); !written) return failed(written.error());
    host_.send(row);
    host_.log("«" + row.name + "» (referenced) enrolled again");
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
    return row.docID;
}

}  // namespace suitesyncdocuments
