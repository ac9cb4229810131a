/*
 * Fits a server record's path into the local folder: add creates the row for a document new to
 * this device, and applyRename follows a changed server path. Both keep two paths apart,
 * relativePath for the place used here and cloudPath for the last one the server named, so a local
 * difference is not mistaken for a rename. add stores its row itself, while applyRename only
 * changes the row it is given and leaves storing to the caller.
 */
#include "suite-sync-documents/SuiteDocumentRemoteRecords.hpp"

#include <sys/stat.h>

#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;

namespace {

// The link itself is examined, so a dangling link also counts as taking the name.
bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Both paths name one readable file.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat first {
    }, second{};
    // stat follows links, and a missing path on either side gives false.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

SuiteDocumentRemoteRecords::SuiteDocumentRemoteRecords(SuiteDocumentStore& store,
                                                       const SuiteDocumentFolder& folder,
                                                       const SuiteDocumentFileFacts& facts,
                                                       SuiteDocumentEnrolment& enrolment,
                                                       SuiteDocumentSyncHost host)
    : store_(store),
      folder_(folder),
      facts_(facts),
      enrolment_(enrolment),
      host_(std::move(host)) {}

SuiteDocumentStore::DocumentRow SuiteDocumentRemoteRecords::add(const SDDocumentRecord& record) {
    const std::string path =
        SuiteDocumentFolder::safeRelativePath(record.relativePath, record.name);
    DocumentRow row;
    row.docID = record.id;
    row.relativePath = path;
    row.cloudPath = path;
    row.name = record.name;
    row.contentType = record.contentType;
    row.byteSize = record.byteSize;
    row.modifiedAt = record.modifiedAt;
    row.remoteHash = record.contentHash;
    row.bytesState = BytesState::cloudOnly;
    row.enrolled = true;
    row.remoteModifiedAt = record.modifiedAt;
    row.remoteDeviceID = record.deviceID;
    row.remoteDeviceName = record.deviceName;
    row.remotePlatform = record.platform;
    row.companionOf = record.companionOf;
    row.originDeviceID = record.originDeviceID ? *record.originDeviceID : record.deviceID;

    // A place that a link carries outside the folder is never read: the
    // document stays cloud-only there and its install is refused.
    const auto place = folder_.place(path);
    const auto other = rowOrNone(store_.row(std::string_view(path)));
    const bool exists = place && itemExists(*place);
    bool clash = other.has_value();
    // A file without a row may be this very document. Equal content is adopted as synced;
    // different content whose tag names this id is adopted as a local edit and sent; anything else
    // stays a clash.
    if (!other && exists) {
        clash = true;
        if (auto hash = SuiteFileHash::sha256Hex(*place)) {
            if (*hash == record.contentHash) {
                row.bytesState = BytesState::local;
                row.contentHash = row.syncedHash = *hash;
                (void)facts_.refresh(row, *place, false);
                SuiteDocumentTag::write(row.docID, *place);
                clash = false;
            } else if (SuiteDocumentTag::read(*place) == record.id) {
                row.bytesState = BytesState::local;
                (void)facts_.refresh(row, *place, true);
                row.pendingMask = Pending::metadata | Pending::bytes;
                clash = false;
            }
        }
    }
    // Only the local path and name give way. If notes.txt is taken, cloudPath stays notes.txt, so
    // a later record with that path equals previous in applyRename and moves nothing.
    if (clash) {
        row.relativePath = enrolment_.uniqueRelativePath(path, record.id);
        row.name = fs::path(row.relativePath).stem().string();
    }
    (void)store_.upsert(row);
    host_.log("⇩ «" + record.name + "» from " + record.deviceName + " (" +
              std::to_string(record.byteSize) + " bytes" +
              (row.bytesState == BytesState::local ? ", already here)" : ")"));
    if (row.pendingMask != 0) host_.send(row);
    return row;
}

void SuiteDocumentRemoteRecords::applyRename(DocumentRow& row, const SDDocumentRecord& record) {
    if (record.relativePath.empty()) return;
    const std::string wanted =
        SuiteDocumentFolder::safeRelativePath(record.relativePath, record.name);
    const std::string previous = row.cloudPath ? *row.cloudPath : row.relativePath;
    // Updated before the outcome is known, so a rename refused below is not tried again when the
    // next record carries the same path.
    row.cloudPath = wanted;
    if (wanted == row.relativePath) {
        if (row.bytesState == BytesState::cloudOnly && !row.referencedPath && !record.name.empty())
            row.name = record.name;
        return;
    }
    if (wanted == previous) return;
    // A rename made here and not yet sent wins over the server's.
    if ((row.pendingMask & Pending::rename) != 0) {
        host_.log("«" + row.name + "»: rename to " + wanted + " from " + record.deviceName +
                  " not applied (renamed here, ours goes up)");
        return;
    }
    // A referenced file is not moved; the marked bits put this side's path up for sending instead.
    if (row.referencedPath) {
        if (row.enrolled) row.pendingMask |= Pending::metadata | Pending::rename;
        return;
    }
    // With no file here only the row changes, to a variant of the path that is unique.
    if (row.bytesState == BytesState::cloudOnly) {
        row.relativePath = enrolment_.uniqueRelativePath(wanted, row.docID);
        row.name = fs::path(row.relativePath).stem().string();
        return;
    }
    const fs::path old = folder_.directory() / row.relativePath;
    const auto holder = rowOrNone(store_.row(std::string_view(wanted)));
    const bool free = !holder || holder->docID == row.docID;
    const auto target = folder_.place(wanted);
    if (!target) {
        host_.log("«" + row.name + "»: rename from " + record.deviceName + " failed — " +
                  target.error().description());
        return;
    }
    const bool exists = itemExists(*target);
    // A free name passes when nothing is at the target, or when the item there is the file itself:
    // on a case-insensitive volume Plan.txt and plan.txt are one inode, so a rename that changes
    // only case still works.
    if ((!exists && !free) || (exists && !(free && sameFile(old, *target)))) {
        host_.log("«" + row.name + "»: rename to " + wanted + " from " + record.deviceName +
                  " not applied (the name is taken here) — kept as " + row.relativePath);
        return;
    }
    if (auto moved = SuiteFileOps::coordinatedMove(old, *target); !moved) {
        host_.log("«" + row.name + "»: rename from " + record.deviceName + " failed — " +
                  moved.error().description());
        return;
    }
    // The row follows only after the move succeeded, so a failed move leaves it pointing at the
    // old place.
    row.relativePath = wanted;
    row.name = target->stem().string();
    host_.log("«" + old.stem().string() + "» renamed to " + wanted + " (renamed on " +
              record.deviceName + ")");
    host_.emitChange(SuiteDocumentChanges::DocumentMoved{row.docID, old, *target});
}

}  // namespace suitesyncdocuments
