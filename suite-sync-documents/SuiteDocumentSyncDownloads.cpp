// The document sync's downloads: one shared run per document, the fetch of
// both records with the content checked against its hash, and the install of
// a fetched version by the three hashes, with conflict copies when both sides
// changed.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using Failure = SuiteDocumentSync::Failure;

namespace {

std::unexpected<Failure> failed(Failure failure) {
    return std::unexpected(std::move(failure));
}

SuiteDocumentSyncError syncError(SuiteDocumentSyncError::Kind kind, const platform::UUID& docID) {
    return SuiteDocumentSyncError{kind, docID, {}};
}

bool isCancellation(const Failure& failure) {
    const auto* error = std::get_if<SuiteDocumentSyncError>(&failure);
    return error && error->kind == SuiteDocumentSyncError::Kind::cancelled;
}

bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

fs::path resolvedStandardPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path).lexically_normal() : resolved;
}

bool waitsForRemoteVersion(const SuiteDocumentStore::DocumentRow& row) {
    return !row.remoteHash.empty() && row.remoteHash != row.syncedHash &&
           row.remoteHash != row.contentHash;
}

}  // namespace

// --- the shared run --------------------------------------------------------------------

SuiteDocumentDownloads::Perform SuiteDocumentSync::downloadStep(const platform::UUID& docID) {
    return [self = shared_from_this(), docID](std::stop_token stop) {
        auto result = self->performDownload(docID, stop);
        if (!result && isCancellation(result.error()))
            self->work_.sync([&] { self->noteDownloadCancelled(docID); });
        return result;
    };
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::download(const platform::UUID& docID) {
    requireOffWork();
    return downloads_->download(docID, downloadStep(docID));
}

void SuiteDocumentSync::downloadInBackground(const platform::UUID& docID) {
    auto result = download(docID);
    if (result || isCancellation(result.error())) return;
    const std::string message = description(result.error());
    log("download of " + SuiteDocsSchema::idText(docID) + " failed — " + message);
    emitChange(SuiteDocumentChanges::DownloadFailed{docID, message});
}

void SuiteDocumentSync::startBackgroundDownload(const platform::UUID& docID) {
    downloads_->inBackground(
        [self = shared_from_this(), docID] { self->downloadInBackground(docID); });
}

void SuiteDocumentSync::cancelDownload(const platform::UUID& docID) {
    downloads_->cancel(docID);
}

void SuiteDocumentSync::fetchWaitingVersion(const platform::UUID& docID) {
    auto row = store_->row(docID);
    if (!row || !*row) return;
    if ((*row)->enrolled && (*row)->bytesState == BytesState::local && waitsForRemoteVersion(**row))
        startBackgroundDownload(docID);
}

void SuiteDocumentSync::waitForDownloads() {
    requireOffWork();
    downloads_->waitUntilIdle();
}

std::optional<double> SuiteDocumentSync::downloadFraction(const platform::UUID& docID) const {
    return downloads_->fraction(docID);
}

void SuiteDocumentSync::setHasUnsavedChanges(const platform::UUID& docID, bool unsaved) {
    if (!unsavedChanges_.set(docID, unsaved)) return;
    work_.async([weak = weak_from_this(), docID] {
        if (auto self = weak.lock()) self->fetchWaitingVersion(docID);
    });
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::performDownload(const platform::UUID& docID,
                                                                        std::stop_token stop) {
    const auto row = work_.syncResult([&] { return store_->row(docID); });
    if (!row || !*row)
        return failed(syncError(SuiteDocumentSyncError::Kind::unknownDocument, docID));
    if ((*row)->bytesState == BytesState::local && !waitsForRemoteVersion(**row)) {
        const bool present = work_.syncResult([&] { return localFileExists(**row); });
        if (present) return location(**row);
    }
    if (!engine_->container())
        return failed(syncError(SuiteDocumentSyncError::Kind::syncUnavailable, docID));
    if (stop.stop_requested())
        return failed(syncError(SuiteDocumentSyncError::Kind::cancelled, docID));
    downloads_->setFraction(docID, 0.0);
    emitChange(SuiteDocumentChanges::DownloadProgress{docID, 0.0});
    emitChange(SuiteDocumentChanges::ListChanged{});

    auto fetched = fetchRemoteVersion(docID, stop);
    if (!fetched) return std::unexpected(fetched.error());
    if (stop.stop_requested()) {
        (void)platform::FileSystem::removeItem(fetched->file);
        return failed(syncError(SuiteDocumentSyncError::Kind::cancelled, docID));
    }
    auto installed = work_.syncResult([&] { return applyFetchedVersion(docID, *fetched); });
    (void)platform::FileSystem::removeItem(fetched->file);
    if (installed) emitChange(SuiteDocumentChanges::DownloadProgress{docID, 1.0});
    return installed;
}

void SuiteDocumentSync::noteDownloadCancelled(const platform::UUID& docID) {
    auto row = store_->row(docID);
    if (row && *row && (*row)->bytesState == BytesState::cloudOnly && !(*row)->fileModifiedAt) {
        (*row)->fileModifiedAt = (*row)->modifiedAt;
        (void)store_->upsert(**row);
    }
    log("download of " + SuiteDocsSchema::idText(docID) + " cancelled");
    emitChange(SuiteDocumentChanges::ListChanged{});
}

// --- fetching a version ----------------------------------------------------------------

SuiteDocumentSync::Outcome<SuiteDocumentSync::FetchedVersion> SuiteDocumentSync::fetchRemoteVersion(
    const platform::UUID& docID, std::stop_token stop) {
    const auto container = engine_->container();
    if (!container) return failed(syncError(SuiteDocumentSyncError::Kind::syncUnavailable, docID));
    return versionFetch_->fetch(*container, docID, stop, [&](double fraction) {
        downloads_->setFraction(docID, fraction);
        emitChange(SuiteDocumentChanges::DownloadProgress{docID, fraction});
    });
}

// --- installing a version --------------------------------------------------------------

platform::FileResult<fs::path> SuiteDocumentSync::installTarget(const DocumentRow& row,
                                                                const fs::path& url) const {
    if (row.referencedPath) return url;
    const fs::path relative = url.lexically_normal().lexically_relative(folder_.directory());
    return placeInDocuments(relative.string());
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::applyFetchedVersion(
    const platform::UUID& docID, const FetchedVersion& fetched) {
    auto read = store_->row(docID);
    if (!read) return failed(read.error());
    if (!*read) return failed(syncError(SuiteDocumentSyncError::Kind::unknownDocument, docID));
    DocumentRow row = std::move(**read);
    if (fetched.document) {
        row.remoteModifiedAt = fetched.document->modifiedAt;
        row.remoteDeviceID = fetched.document->deviceID;
        row.remoteDeviceName = fetched.document->deviceName;
        row.remotePlatform = fetched.document->platform;
        if (row.bytesState == BytesState::cloudOnly && !row.referencedPath) {
            row.name = fetched.document->name;
            row.contentType = fetched.document->contentType;
        }
    }
    row.remoteHash = fetched.hash;
    return withReachableFile(
        row, [&](const fs::path& url) { return installFetchedVersion(fetched, row, url); });
}

void SuiteDocumentSync::markInstalled(DocumentRow& row, const fs::path& file,
                                      const std::string& hash) const {
    if (row.remoteModifiedAt) (void)SuiteFileOps::setModificationDate(file, *row.remoteModifiedAt);
    row.bytesState = BytesState::local;
    row.contentHash = row.syncedHash = row.remoteHash = hash;
    if (const auto stat = SuiteFileOps::regularFileStat(file)) {
        row.byteSize = stat->first;
        row.modifiedAt = stat->second;
        row.fileModifiedAt = stat->second;
    }
    auto fingerprint = SuiteFingerprint::of(file);
    row.fingerprint = fingerprint ? std::move(*fingerprint) : std::string();
    if (!row.referencedPath) {
        row.name = file.stem().string();
        SuiteDocumentTag::write(row.docID, file);
    }
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::installFetchedVersion(
    const FetchedVersion& fetched, DocumentRow& row, const fs::path& url) {
    // The fetched version at the place, the row following it and stored.
    const auto installAt = [&](const fs::path& place) -> Outcome<fs::path> {
        auto target = installTarget(row, place);
        if (!target) return failed(target.error());
        if (auto installed = SuiteFileOps::coordinatedInstall(fetched.file, *target); !installed)
            return failed(installed.error());
        markInstalled(row, *target, fetched.hash);
        row.pendingMask &= ~Pending::bytes;
        if (auto saved = store_->upsert(row); !saved) return failed(saved.error());
        return *target;
    };
    if (row.referencedPath) {
        const std::string resolved = resolvedStandardPath(url).string();
        if (*row.referencedPath != resolved) row.referencedPath = resolved;
    }
    if (row.bytesState == BytesState::cloudOnly && itemExists(url) &&
        (row.referencedPath || SuiteDocumentTag::read(url) == row.docID)) {
        row.bytesState = BytesState::local;
        row.contentHash.clear();
        if (auto refreshed = refreshRow(row, url, true); !refreshed)
            return std::unexpected(refreshed.error());
    }

    if (row.bytesState == BytesState::local && itemExists(url)) {
        if (auto refreshed = refreshRow(row, url, false); !refreshed)
            return std::unexpected(refreshed.error());
        if (fetched.hash == row.contentHash) {
            row.syncedHash = fetched.hash;
            row.pendingMask &= ~Pending::bytes;
            if (auto saved = store_->upsert(row); !saved) return failed(saved.error());
            emitChange(SuiteDocumentChanges::ListChanged{});
            return url;
        }
        if (unsavedChanges_.contains(row.docID)) {
            if (auto saved = store_->upsert(row); !saved) return failed(saved.error());
            emitChange(SuiteDocumentChanges::RemoteChangeWaiting{row.docID});
            emitChange(SuiteDocumentChanges::ListChanged{});
            return url;
        }
        if (row.contentHash == row.syncedHash) {
            auto target = installAt(url);
            if (!target) return target;
            log("⇩ «" + row.name + "» updated from " + row.remoteDeviceName);
            emitChange(SuiteDocumentChanges::RemoteVersionInstalled{row.docID, *target});
            emitChange(SuiteDocumentChanges::ListChanged{});
            if (row.pendingMask != 0) sendPendingParts(row);
            return *target;
        }
        return resolveVersionConflict(row, fetched, url);
    }

    if (row.referencedPath && !platform::FileSystem::isDirectory(url.parent_path()))
        return failed(platform::FileError::system(url.parent_path(), "install", ENOENT).error());
    fs::path destination = url;
    if (itemExists(destination)) {
        destination = SuiteFileOps::uniqueURL(url);
        if (row.referencedPath) {
            row.referencedPath = resolvedStandardPath(destination).string();
        } else {
            const auto inside = relativePath(destination);
            const std::string path = inside ? *inside : destination.filename().string();
            if (path != row.relativePath) {
                if (!row.cloudPath && (!row.syncedHash.empty() || !row.remoteHash.empty()))
                    row.cloudPath = row.relativePath;
                row.relativePath = path;
            }
        }
    }
    auto target = installAt(destination);
    if (!target) return target;
    log("⇩ bytes of «" + row.name + "» installed");
    emitChange(SuiteDocumentChanges::ListChanged{});
    return *target;
}

SuiteDocumentSync::Outcome<fs::path> SuiteDocumentSync::resolveVersionConflict(
    DocumentRow& row, const FetchedVersion& fetched, const fs::path& url) {
    auto target = installTarget(row, url);
    if (!target) return failed(target.error());
    const auto stat = SuiteFileOps::regularFileStat(*target);
    const platform::Date local = stat ? stat->second : row.modifiedAt;
    const platform::Date remote = row.remoteModifiedAt.value_or(SuiteDocsSchema::distantPast);

    if (remote.secondsSince(local) > 0) {
        const fs::path copy = SuiteFileOps::conflictCopyURL(*target, deviceName_, local);
        if (auto moved = SuiteFileOps::coordinatedMove(*target, copy); !moved)
            return failed(moved.error());
        if (auto installed = SuiteFileOps::coordinatedInstall(fetched.file, *target); !installed) {
            // The local version goes back to its place rather than stay an
            // unenrolled copy beside an empty one.
            (void)SuiteFileOps::coordinatedMove(copy, *target);
            return failed(installed.error());
        }
        stopUploads(row.docID, true);
        const bool hadRename = (row.pendingMask & Pending::rename) != 0;
        markInstalled(row, *target, fetched.hash);
        row.pendingMask = hadRename ? (Pending::rename | Pending::metadata) : 0;
        if (auto saved = store_->upsert(row); !saved) return failed(saved.error());
        if (hadRename) sendPendingParts(row);
        const auto copyID = enrolConflictCopy(copy, row);
        log("conflict on «" + row.name + "»: " + row.remoteDeviceName +
            "'s version is newer — ours kept as «" + copy.filename().string() + "»");
        emitChange(SuiteDocumentChanges::RemoteVersionInstalled{row.docID, *target});
        emitChange(SuiteDocumentChanges::ConflictCopyCreated{row.docID, *target, copy, copyID});
        emitChange(SuiteDocumentChanges::ListChanged{});
        return *target;
    }

    const fs::path copy = SuiteFileOps::conflictCopyURL(*target, row.remoteDeviceName, remote);
    if (auto installed = SuiteFileOps::coordinatedInstall(fetched.file, copy); !installed)
        return failed(installed.error());
    if (row.remoteModifiedAt) (void)SuiteFileOps::setModificationDate(copy, *row.remoteModifiedAt);
    row.syncedHash = row.remoteHash = fetched.hash;
    row.pendingMask |= Pending::metadata | Pending::bytes;
    if (auto saved = store_->upsert(row); !saved) return failed(saved.error());
    const auto copyID = enrolConflictCopy(copy, row);
    log("conflict on «" + row.name + "»: our version is newer — " + row.remoteDeviceName +
        "'s kept as «" + copy.filename().string() + "»");
    sendPendingParts(row);
    emitChange(SuiteDocumentChanges::ConflictCopyCreated{row.docID, *target, copy, copyID});
    emitChange(SuiteDocumentChanges::ListChanged{});
    return *target;
}

std::optional<platform::UUID> SuiteDocumentSync::enrolConflictCopy(const fs::path& copy,
                                                                   const DocumentRow& original) {
    const auto stat = SuiteFileOps::regularFileStat(copy);
    if (!stat) return std::nullopt;
    DocumentRow row;
    if (original.referencedPath) {
        const std::string folder = fs::path(original.relativePath).parent_path().string();
        row.relativePath =
            folder.empty() ? copy.filename().string() : folder + "/" + copy.filename().string();
        row.referencedPath = resolvedStandardPath(copy).string();
    } else {
        const auto inside = relativePath(copy);
        if (!inside) return std::nullopt;
        row.relativePath = *inside;
    }
    row.docID = platform::UUID::random();
    row.name = copy.stem().string();
    row.contentType = fileFacts_->contentType(copy);
    row.bytesState = BytesState::local;
    row.modifiedAt = stat->second;
    row.byteSize = stat->first;
    row.enrolled = true;
    row.companionOf = original.companionOf;
    row.originDeviceID = deviceID_;
    if (auto refreshed = refreshRow(row, copy, true); !refreshed) return std::nullopt;
    row.pendingMask = Pending::metadata | Pending::bytes;
    (void)store_->upsert(row);
    if (!row.referencedPath) SuiteDocumentTag::write(row.docID, copy);
    sendPendingParts(row);
    return row.docID;
}

}  // namespace suitesyncdocuments
