/*
 * Takes a fetched remote version into a document's row and onto disk. Control runs from `apply`,
 * which loads the row and folds the remote facts into it, to `install`, which weighs the fetched
 * hash against the row's contentHash and syncedHash and so confirms, waits, replaces, hands over
 * to `resolveConflict`, or installs afresh. The row is passed by reference and changed in memory
 * along the way, so a step counts once `store_.upsert` has taken it. Changes are announced after
 * that upsert, so a listener that reads the store finds the new state.
 */
#include "suite-sync-documents/SuiteDocumentInstalls.hpp"

#include <cerrno>
#include <utility>

#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using Failure = SuiteDocumentFailure;

namespace {

// Looks at the path itself without following a link, so a link whose target is gone still counts
// as something in the way. A status that can't be read counts as absent.
bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Links are resolved in the part of the path that exists and the rest is folded by text, so a file
// not there yet also gets a stable path. On an error the plain absolute path serves.
fs::path resolvedStandardPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path).lexically_normal() : resolved;
}

}  // namespace

SuiteDocumentInstalls::SuiteDocumentInstalls(SuiteDocumentStore& store,
                                             const SuiteDocumentFolder& folder,
                                             const SuiteDocumentFileFacts& facts,
                                             const SuiteDocumentUnsavedChanges& unsavedChanges,
                                             std::string deviceID, std::string deviceName,
                                             SuiteDocumentSyncHost host)
    : store_(store),
      folder_(folder),
      facts_(facts),
      unsavedChanges_(unsavedChanges),
      deviceID_(std::move(deviceID)),
      deviceName_(std::move(deviceName)),
      host_(std::move(host)) {}

platform::FileResult<fs::path> SuiteDocumentInstalls::installTarget(const DocumentRow& row,
                                                                    const fs::path& url) const {
    // A referenced row writes where it points. For the others the url is cut back to a path
    // relative to the folder, by text alone, so that `place` can check its links: with the folder
    // /d, /d/a/../b.txt becomes b.txt.
    if (row.referencedPath) return url;
    const fs::path relative = url.lexically_normal().lexically_relative(folder_.directory());
    return folder_.place(relative.string());
}

SuiteDocumentOutcome<fs::path> SuiteDocumentInstalls::apply(const platform::UUID& docID,
                                                            const FetchedVersion& fetched) {
    auto read = store_.row(docID);
    if (!read) return failed(read.error());
    // The read can succeed and still hold no row, which is an error of its own and not a store
    // failure.
    if (!*read) return failed(syncError(SuiteDocumentSyncError::Kind::unknownDocument, docID));
    DocumentRow row = std::move(**read);
    // Without a document record the row keeps the remote date, device and platform it already had.
    if (fetched.document) {
        row.remoteModifiedAt = fetched.document->modifiedAt;
        row.remoteDeviceID = fetched.document->deviceID;
        row.remoteDeviceName = fetched.document->deviceName;
        row.remotePlatform = fetched.document->platform;
        // Until bytes are here the cloud's name and type are the ones to show. Once a file is
        // local its own stem names the row, as `markInstalled` sets it.
        if (row.bytesState == BytesState::cloudOnly && !row.referencedPath) {
            row.name = fetched.document->name;
            row.contentType = fetched.document->contentType;
        }
    }
    row.remoteHash = fetched.hash;
    return install(fetched, row, folder_.reachablePath(row));
}

// Brings the row in line with a file just written; the caller still has to store it. With all
// three hashes equal, the next `install` sees no local change.
void SuiteDocumentInstalls::markInstalled(DocumentRow& row, const fs::path& file,
                                          const std::string& hash) const {
    // The date is set before the file is read below, so the row records the time the file really
    // bears, even when setting it failed.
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
    // A referenced row keeps its name, and its file gets no tag. In the folder the tag lets a
    // later `install` recognise the file as this document's.
    if (!row.referencedPath) {
        row.name = file.stem().string();
        SuiteDocumentTag::write(row.docID, file);
    }
}

SuiteDocumentOutcome<fs::path> SuiteDocumentInstalls::install(const FetchedVersion& fetched,
                                                              DocumentRow& row,
                                                              const fs::path& url) {
    // The fetched version at the place, the row following it and stored.
    const auto installAt = [&](const fs::path& place) -> SuiteDocumentOutcome<fs::path> {
        auto target = installTarget(row, place);
        if (!target) return failed(target.error());
        if (auto installed = SuiteFileOps::coordinatedInstall(fetched.file, *target); !installed)
            return failed(installed.error());
        markInstalled(row, *target, fetched.hash);
        // Just the bytes bit goes. A waiting rename stays in the mask, for the caller to send.
        row.pendingMask &= ~Pending::bytes;
        if (auto saved = store_.upsert(row); !saved) return failed(saved.error());
        return *target;
    };
    // The url may come from the bookmark rather than the stored path, so the row follows the file
    // to where it was found.
    if (row.referencedPath) {
        const std::string resolved = resolvedStandardPath(url).string();
        if (*row.referencedPath != resolved) row.referencedPath = resolved;
    }
    // A row without bytes whose place holds a file takes it over as local if the row is referenced
    // or the tag names this document. The old contentHash is cleared so that the comparisons below
    // don't rest on it. A file with another tag is left to the free-name step further down.
    if (row.bytesState == BytesState::cloudOnly && itemExists(url) &&
        (row.referencedPath || SuiteDocumentTag::read(url) == row.docID)) {
        row.bytesState = BytesState::local;
        row.contentHash.clear();
        if (auto refreshed = facts_.refresh(row, url, true); !refreshed)
            return std::unexpected(refreshed.error());
    }

    // The file may have changed since the row was stored, so its facts are refreshed before any
    // hash is compared.
    if (row.bytesState == BytesState::local && itemExists(url)) {
        if (auto refreshed = facts_.refresh(row, url, false); !refreshed)
            return std::unexpected(refreshed.error());
        // Both sides hold the same content, even if each got there by its own edit: synced A,
        // local B, fetched B ends here and not as a conflict. The file is left as it is and no
        // upload is due.
        if (fetched.hash == row.contentHash) {
            row.syncedHash = fetched.hash;
            row.pendingMask &= ~Pending::bytes;
            if (auto saved = store_.upsert(row); !saved) return failed(saved.error());
            host_.emitChange(SuiteDocumentChanges::ListChanged{});
            return url;
        }
        // The row is stored but syncedHash is left alone, so a later install can still tell
        // whether the file on disk was changed here. The answered file is still the local version.
        if (unsavedChanges_.contains(row.docID)) {
            if (auto saved = store_.upsert(row); !saved) return failed(saved.error());
            host_.emitChange(SuiteDocumentChanges::RemoteChangeWaiting{row.docID});
            host_.emitChange(SuiteDocumentChanges::ListChanged{});
            return url;
        }
        // The file is as last synced, so replacing it loses no edit: synced A, local A, fetched B
        // is replaced, while synced A, local C, fetched B goes on to `resolveConflict`.
        if (row.contentHash == row.syncedHash) {
            auto target = installAt(url);
            if (!target) return target;
            host_.log("⇩ «" + row.name + "» updated from " + row.remoteDeviceName);
            host_.emitChange(SuiteDocumentChanges::RemoteVersionInstalled{row.docID, *target});
            host_.emitChange(SuiteDocumentChanges::ListChanged{});
            if (row.pendingMask != 0) host_.send(row);
            return *target;
        }
        return resolveConflict(row, fetched, url);
    }

    // A referenced place whose parent folder is gone fails here, before anything is written.
    if (row.referencedPath && !platform::FileSystem::isDirectory(url.parent_path()))
        return failed(platform::FileError::system(url.parent_path(), "install", ENOENT).error());
    fs::path destination = url;
    // What is at the place was not taken over above, so it stays and the fetched version gets a
    // free name.
    if (itemExists(destination)) {
        destination = SuiteFileOps::uniqueURL(url);
        if (row.referencedPath) {
            row.referencedPath = resolvedStandardPath(destination).string();
        } else {
            const auto inside = folder_.relativePath(destination);
            const std::string path = inside ? *inside : destination.filename().string();
            if (path != row.relativePath) {
                // cloudPath keeps the path the cloud knows while the local one differs, and one
                // already remembered is not overwritten. If a/Plan.txt is taken and the file lands
                // at a/Plan 2.txt, cloudPath becomes a/Plan.txt. A document with neither hash has
                // no cloud path to remember.
                if (!row.cloudPath && (!row.syncedHash.empty() || !row.remoteHash.empty()))
                    row.cloudPath = row.relativePath;
                row.relativePath = path;
            }
        }
    }
    auto target = installAt(destination);
    if (!target) return target;
    host_.log("⇩ bytes of «" + row.name + "» installed");
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
    return *target;
}

SuiteDocumentOutcome<fs::path> SuiteDocumentInstalls::resolveConflict(DocumentRow& row,
                                                                      const FetchedVersion& fetched,
                                                                      const fs::path& url) {
    auto target = installTarget(row, url);
    if (!target) return failed(target.error());
    // The file's own date decides, with the row's as a stand-by. A remote version without a date
    // counts as distantPast, so it loses to a later local one.
    const auto stat = SuiteFileOps::regularFileStat(*target);
    const platform::Date local = stat ? stat->second : row.modifiedAt;
    const platform::Date remote = row.remoteModifiedAt.value_or(SuiteDocsSchema::distantPast);

    // The remote version must be strictly later: local 10:00 against remote 10:05 installs the
    // remote one, while 10:00 on both sides keeps the local one.
    if (remote.secondsSince(local) > 0) {
        // The local file is moved aside first, so the install has nothing of ours to overwrite.
        const fs::path copy = SuiteFileOps::conflictCopyURL(*target, deviceName_, local);
        if (auto moved = SuiteFileOps::coordinatedMove(*target, copy); !moved)
            return failed(moved.error());
        // A failed install leaves the local version at the copy's name, its
        // row as it was stored.
        if (auto installed = SuiteFileOps::coordinatedInstall(fetched.file, *target); !installed)
            return failed(installed.error());
        // Uploads of the replaced content stop once the new file is in place; a failed install has
        // returned before this.
        host_.stopUploads(row.docID, true);
        const bool hadRename = (row.pendingMask & Pending::rename) != 0;
        markInstalled(row, *target, fetched.hash);
        // Our bytes are no longer the document's, so their bit goes, while a rename still has to
        // reach the cloud. Rename with bytes becomes rename with metadata; bytes alone becomes 0
        // and nothing is sent.
        row.pendingMask = hadRename ? (Pending::rename | Pending::metadata) : 0;
        if (auto saved = store_.upsert(row); !saved) return failed(saved.error());
        if (hadRename) host_.send(row);
        const auto copyID = enrolConflictCopy(copy, row);
        host_.log("conflict on «" + row.name + "»: " + row.remoteDeviceName +
                  "'s version is newer — ours kept as «" + copy.filename().string() + "»");
        host_.emitChange(SuiteDocumentChanges::RemoteVersionInstalled{row.docID, *target});
        host_.emitChange(
            SuiteDocumentChanges::ConflictCopyCreated{row.docID, *target, copy, copyID});
        host_.emitChange(SuiteDocumentChanges::ListChanged{});
        return *target;
    }

    const fs::path copy = SuiteFileOps::conflictCopyURL(*target, row.remoteDeviceName, remote);
    if (auto installed = SuiteFileOps::coordinatedInstall(fetched.file, copy); !installed)
        return failed(installed.error());
    if (row.remoteModifiedAt) (void)SuiteFileOps::setModificationDate(copy, *row.remoteModifiedAt);
    // The fetched version becomes the base that ours builds on. contentHash still differs from it,
    // so the row goes out as a change made by this device.
    row.syncedHash = row.remoteHash = fetched.hash;
    row.pendingMask |= Pending::metadata | Pending::bytes;
    if (auto saved = store_.upsert(row); !saved) return failed(saved.error());
    const auto copyID = enrolConflictCopy(copy, row);
    host_.log("conflict on «" + row.name + "»: our version is newer — " + row.remoteDeviceName +
              "'s kept as «" + copy.filename().string() + "»");
    host_.send(row);
    host_.emitChange(SuiteDocumentChanges::ConflictCopyCreated{row.docID, *target, copy, copyID});
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
    return *target;
}

// Makes the copy a document of its own. When it answers none the file stays on disk without a row,
// and the caller still announces the copy.
std::optional<platform::UUID> SuiteDocumentInstalls::enrolConflictCopy(
    const fs::path& copy, const DocumentRow& original) {
    const auto stat = SuiteFileOps::regularFileStat(copy);
    if (!stat) return std::nullopt;
    DocumentRow row;
    // A referenced copy's relative path is built from the original's: Notes/Plan.txt with a copy
    // named Plan 2.txt gives Notes/Plan 2.txt, and Plan.txt alone gives Plan 2.txt with no leading
    // slash.
    if (original.referencedPath) {
        const std::string folder = fs::path(original.relativePath).parent_path().string();
        row.relativePath =
            folder.empty() ? copy.filename().string() : folder + "/" + copy.filename().string();
        row.referencedPath = resolvedStandardPath(copy).string();
    } else {
        const auto inside = folder_.relativePath(copy);
        if (!inside) return std::nullopt;
        row.relativePath = *inside;
    }
    row.docID = platform::UUID::random();
    row.name = copy.stem().string();
    row.contentType = facts_.contentType(copy);
    row.bytesState = BytesState::local;
    row.modifiedAt = stat->second;
    row.byteSize = stat->first;
    row.enrolled = true;
    row.companionOf = original.companionOf;
    row.originDeviceID = deviceID_;
    if (auto refreshed = facts_.refresh(row, copy, true); !refreshed) return std::nullopt;
    row.pendingMask = Pending::metadata | Pending::bytes;
    (void)store_.upsert(row);
    // `install` takes over a file by its tag, so the copy must bear its own docID and not the
    // original's.
    if (!row.referencedPath) SuiteDocumentTag::write(row.docID, copy);
    host_.send(row);
    return row.docID;
}

}  // namespace suitesyncdocuments
