/*
 * Runs the enrolment side of a SuiteDocumentSync against real files in a test frame and compares
 * the stored rows, the tags on the files, the log lines and the announced changes. Files in the
 * documents folder go through enrolFile, which ties file and row together with a tag; files
 * elsewhere go through enrolReferencedFile, which leaves them untagged and records where they
 * live. Many tests first store a row whose pending mask is zero, so that the bits seen afterwards
 * come only from the step under test. Changes are drained by takeChanges, so a test must empty
 * them before the step whose announcements it checks.
 */
#include <gtest/gtest.h>

#include <variant>

#include "platform/Bookmark.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using EnrolRow = SuiteDocumentStore::DocumentRow;


// Reports a failure that holds some other alternative as a test failure with its description, then
// still returns a kind, so the caller's comparison runs without dereferencing null. The fallback
// syncUnavailable is not a kind these tests expect, so that comparison fails as well.
SuiteDocumentSyncError::Kind enrolErrorKind(const SuiteDocumentSync::Failure& failure) {
    const auto* error = std::get_if<SuiteDocumentSyncError>(&failure);
    EXPECT_NE(error, nullptr) << SuiteDocumentSync::description(failure);
    return error ? error->kind : SuiteDocumentSyncError::Kind::syncUnavailable;
}

TEST(SuiteDocumentEnrolment, ANewFileGetsARowItsTagAndEverythingPending) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path file = frame.documents / "Plans" / "Logo.svg";
    testfiles::write(file, "<svg/>");

    auto docID = sync.enrolFile(file);
    ASSERT_TRUE(docID) << SuiteDocumentSync::description(docID.error());
    const EnrolRow row = frame.storedRow(*docID);
    EXPECT_EQ(row.relativePath, "Plans/Logo.svg");
    EXPECT_EQ(row.name, "Logo");
    EXPECT_EQ(row.contentType, "public.svg-image");
    EXPECT_EQ(row.byteSize, 6);
    // The expected hash is computed from the file after enrolment, so this also shows that writing
    // the tag leaves the content alone.
    EXPECT_EQ(row.contentHash, *SuiteFileHash::sha256Hex(file));
    EXPECT_FALSE(row.fingerprint.empty());
    EXPECT_TRUE(row.fileModifiedAt);
    // The mask is compared as a whole: a rename bit on a brand-new document would fail here too.
    EXPECT_EQ(row.pendingMask, Pending::metadata | Pending::bytes);
    EXPECT_EQ(row.originDeviceID, sync.deviceID());
    EXPECT_TRUE(row.enrolled);
    EXPECT_EQ(SuiteDocumentTag::read(file), *docID);
    EXPECT_EQ(frame.lines().back(), "☁️ SuiteSync[quill]: «Logo» enrolled (6 bytes)");
    // Taking the changes also empties the list, which lets the check after the second enrolment
    // see only what that call announced.
    ASSERT_EQ(frame.takeChanges().size(), 1u);

    // Enrolling it again changes nothing; a new companion is a new description.
    EXPECT_EQ(sync.enrolFile(file), *docID);
    EXPECT_EQ(frame.storedRow(*docID), row);
    EXPECT_TRUE(frame.takeChanges().empty());
    const auto companion = platform::UUID::random();
    // The id stays the same while companionOf takes the companion's text form, so a later call
    // updates the existing row instead of adding another.
    EXPECT_EQ(sync.enrolFile(file, std::optional(std::optional(companion))), *docID);
    EXPECT_EQ(frame.storedRow(*docID).companionOf, SuiteDocsSchema::idText(companion));

    // With a thumbnail the whole document includes it.
    testfiles::write(sync.thumbsDirectory() / (SuiteDocsSchema::idText(*docID) + ".png"), "png");
    // The thumbnail is found by its name, the document's id text plus .png. The three bytes
    // written there are no real image, so the file's presence alone decides the mask.
    EXPECT_EQ(sync.fullPendingMask(*docID), Pending::all);
}

TEST(SuiteDocumentEnrolment, FilesOutsideTheFolderOrNotRegularAreRefused) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    testfiles::write(frame.root / "Outside" / "a.svg", "a");
    fs::create_directories(frame.documents / "Folder");
    // Gives a path that lies inside the documents folder as text but leads outside it once links
    // are resolved. A check on path prefixes alone would let Escape/a.svg through.
    fs::create_directory_symlink(frame.root / "Outside", frame.documents / "Escape");

    struct RefusedCase {
        fs::path file;
        SuiteDocumentSyncError::Kind kind;
    };
    // The first two cases point at the same file, once directly and once through the link, and
    // must give the same kind. A directory and a missing path share notARegularFile.
    for (const auto& [file, kind] : std::vector<RefusedCase>{
             {frame.root / "Outside" / "a.svg", SuiteDocumentSyncError::Kind::outsideDocumentsDirectory},
             {frame.documents / "Escape" / "a.svg", SuiteDocumentSyncError::Kind::outsideDocumentsDirectory},
             {frame.documents / "Folder", SuiteDocumentSyncError::Kind::notARegularFile},
             {frame.documents / "missing.svg", SuiteDocumentSyncError::Kind::notARegularFile}}) {
        auto enrolled = sync.enrolFile(file);
        ASSERT_FALSE(enrolled) << file;
        EXPECT_EQ(enrolErrorKind(enrolled.error()), kind) << file;
    }
    // A refusal must come before anything is stored, so after four refused files the table is
    // still empty.
    auto all = sync.store().allRows();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
}

TEST(SuiteDocumentEnrolment, TagsTellCopiesFromMovesAndAdoptUnknownIdentities) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path original = frame.documents / "Poster.svg";
    testfiles::write(original, "poster");
    const auto posterID = *sync.enrolFile(original);

    // A copy beside its original is a new document with a tag of its own.
    fs::copy_file(original, frame.documents / "Poster copy.svg");
    // The tag is written explicitly, so the copy claims the original's identity whether or not
    // copying a file carries the tag along.
    SuiteDocumentTag::write(posterID, frame.documents / "Poster copy.svg");
    const auto copyID = sync.enrolFile(frame.documents / "Poster copy.svg");
    ASSERT_TRUE(copyID);
    // Both files now bear posterID, but the original is still at its recorded path and keeps it.
    // The copy gets a new id, and its tag is overwritten to match.
    EXPECT_NE(*copyID, posterID);
    EXPECT_EQ(SuiteDocumentTag::read(frame.documents / "Poster copy.svg"), *copyID);
    EXPECT_EQ(frame.storedRow(*copyID).originDeviceID, sync.deviceID());

    // Once synced, a move that kept the tag is the same document.
    EnrolRow synced = frame.storedRow(posterID);
    // An equal synced hash and an empty mask describe a document the server already has in full.
    synced.syncedHash = synced.contentHash;
    synced.pendingMask = 0;
    ASSERT_TRUE(sync.store().upsert(synced));
    fs::create_directories(frame.documents / "Moved");
    fs::rename(original, frame.documents / "Moved" / "Poster.svg");
    // Drops the announcements of the two earlier enrolments, so the move is the only change left
    // and can be read at index 0.
    frame.takeChanges();
    EXPECT_EQ(sync.enrolFile(frame.documents / "Moved" / "Poster.svg"), posterID);
    const EnrolRow moved = frame.storedRow(posterID);
    EXPECT_EQ(moved.relativePath, "Moved/Poster.svg");
    // cloudPath holds the path the server still knows until the rename is sent. The content did
    // not change, so the bytes bit stays clear.
    EXPECT_EQ(moved.cloudPath, "Poster.svg");
    EXPECT_EQ(moved.pendingMask, Pending::metadata | Pending::rename);
    const auto changes = frame.takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    const auto* announced = std::get_if<SuiteDocumentChanges::DocumentMoved>(&changes[0]);
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->from, frame.documents / "Poster.svg");
    EXPECT_EQ(announced->to, frame.documents / "Moved" / "Poster.svg");

    // A tag that no row knows is adopted, without this device as origin.
    const auto foreign = platform::UUID::random();
    testfiles::write(frame.documents / "Arrived.svg", "arrived");
    SuiteDocumentTag::write(foreign, frame.documents / "Arrived.svg");
    EXPECT_EQ(sync.enrolFile(frame.documents / "Arrived.svg"), foreign);
    EXPECT_EQ(frame.storedRow(foreign).originDeviceID, "");
}

TEST(SuiteDocumentEnrolment, AFileAtACloudOnlyDocumentsPlace) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const std::string serverContent = "server content";
    testfiles::write(frame.root / "server.svg", serverContent);
    const std::string serverHash = *SuiteFileHash::sha256Hex(frame.root / "server.svg");

    // A document known only from the server: it has a row and a path but no local file, and its
    // remote and synced hashes agree.
    EnrolRow cloudOnly;
    cloudOnly.docID = platform::UUID::random();
    cloudOnly.relativePath = "Logo.svg";
    cloudOnly.name = "Logo";
    cloudOnly.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    cloudOnly.remoteHash = serverHash;
    cloudOnly.syncedHash = serverHash;
    ASSERT_TRUE(sync.store().upsert(cloudOnly));

    // Another file: the cloud-only document steps aside.
    testfiles::write(frame.documents / "Logo.svg", "a local drawing");
    const auto localID = sync.enrolFile(frame.documents / "Logo.svg");
    ASSERT_TRUE(localID);
    EXPECT_NE(*localID, cloudOnly.docID);
    const EnrolRow aside = frame.storedRow(cloudOnly.docID);
    // The local file keeps Logo.svg, and the cloud-only row moves to the numbered name. Its
    // cloudPath still says Logo.svg, because that is where the server has it.
    EXPECT_EQ(aside.relativePath, "Logo 2.svg");
    EXPECT_EQ(aside.cloudPath, "Logo.svg");
    EXPECT_EQ(frame.storedRow(*localID).relativePath, "Logo.svg");

    // The server's own content: the file is that document, nothing to send.
    testfiles::write(frame.documents / "Logo 2.svg", serverContent);
    // The file now sits at the path the row stepped aside to and its hash equals the synced one,
    // so the row turns local under its old id instead of a second document being made.
    EXPECT_EQ(sync.enrolFile(frame.documents / "Logo 2.svg"), cloudOnly.docID);
    const EnrolRow taken = frame.storedRow(cloudOnly.docID);
    EXPECT_EQ(taken.bytesState, SuiteDocumentStore::BytesState::local);
    EXPECT_EQ(taken.pendingMask, 0);
    EXPECT_EQ(taken.contentHash, serverHash);
}

TEST(SuiteDocumentEnrolment, ReferencedFilesStayInPlaceUnderASafePath) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path file = frame.root / "Projects" / "b.txt";
    testfiles::write(file, "text");

    // The wanted path is cleaned piece by piece: the parent step, the hidden folder and the single
    // dot are dropped, so "../.hidden/a/./b.txt" becomes "a/b.txt".
    auto docID = sync.enrolReferencedFile(file, "../.hidden/a/./b.txt", std::nullopt, std::nullopt);
    ASSERT_TRUE(docID) << SuiteDocumentSync::description(docID.error());
    EnrolRow row = frame.storedRow(*docID);
    EXPECT_EQ(row.relativePath, "a/b.txt");
    EXPECT_EQ(row.referencedPath, fs::weakly_canonical(file).string());
    EXPECT_EQ(row.pendingMask, Pending::metadata | Pending::bytes);
    // A referenced file belongs to another place and is left untouched; the row's referencedPath
    // identifies it instead of a tag.
    EXPECT_EQ(SuiteDocumentTag::read(file), std::nullopt);
    EXPECT_EQ(frame.lines().back(),
              "☁️ SuiteSync[quill]: «b» enrolled, referenced in place (4 bytes)");

    // Again, unchanged: the same document, the same row.
    EXPECT_EQ(sync.enrolReferencedFile(file, "a/b.txt", std::nullopt, std::nullopt), *docID);
    EXPECT_EQ(frame.storedRow(*docID), row);
    // A new wanted path moves it for the other devices.
    row.pendingMask = 0;
    ASSERT_TRUE(sync.store().upsert(row));
    // Nothing usable remains of "/", so the file's own name is used and the path goes from
    // "a/b.txt" to "b.txt". With the mask cleared before, the metadata and rename bits must come
    // from this call.
    EXPECT_EQ(sync.enrolReferencedFile(file, "/", std::nullopt, std::nullopt), *docID);
    EXPECT_EQ(frame.storedRow(*docID).relativePath, "b.txt");
    EXPECT_EQ(frame.storedRow(*docID).pendingMask, Pending::metadata | Pending::rename);

    auto refused = sync.enrolReferencedFile(frame.root / "Projects", "x", std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(enrolErrorKind(refused.error()), SuiteDocumentSyncError::Kind::notARegularFile);
}

TEST(SuiteDocumentEnrolment, AnUnchangedSizeAndDateAreNotReadAgain) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path file = frame.documents / "Note.txt";
    testfiles::write(file, "aaaa");
    EnrolRow row;
    // The row starts empty, so the first call has to read the file and reports that the facts
    // changed.
    ASSERT_EQ(sync.refreshFileFacts(row, file, false), true);
    const std::string firstHash = row.contentHash;

    const auto date = fs::last_write_time(file);
    testfiles::write(file, "bbbb");
    // Both texts are four bytes long, and restoring the date makes size and date match the row
    // although the content differs.
    fs::last_write_time(file, date);
    // Without force the matching size and date are trusted, so the row keeps the old hash. Passing
    // true reads the file anyway and finds the new one.
    EXPECT_EQ(sync.refreshFileFacts(row, file, false), false);
    EXPECT_EQ(row.contentHash, firstHash);
    EXPECT_EQ(sync.refreshFileFacts(row, file, true), true);
    EXPECT_NE(row.contentHash, firstHash);

    // Forcing a read does not turn a missing file into a change; the call fails with a kind.
    auto missing = sync.refreshFileFacts(row, frame.documents / "gone.txt", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(enrolErrorKind(missing.error()), SuiteDocumentSyncError::Kind::notARegularFile);
}

TEST(SuiteDocumentEnrolment, RelocationsTrackTheServersPath) {
    struct RelocationCase {
        const char* what;
        std::string syncedHash;
        std::optional<std::string> cloudPath;
        std::string newPath;
        std::int64_t pending;
        // The server path expected afterwards; nullopt means that none is recorded.
        std::optional<std::string> cloudPathAfter;
    };
    // Every case starts from the old path A.svg. A synced row moved to B.svg records A.svg as the
    // server's path, while a row that was never synced has no such path to record. When the new
    // path equals the recorded cloudPath, the rename is no longer needed and its bit goes away.
    const std::vector<RelocationCase> cases{
        {"never synced", "", std::nullopt, "B.svg", Pending::metadata | Pending::rename,
         std::nullopt},
        {"synced, first move", "h", std::nullopt, "B.svg", Pending::metadata | Pending::rename,
         "A.svg"},
        {"moved back", "h", "B.svg", "B.svg", 0, "B.svg"},
        {"never synced, moved back to the server's path", "", "B.svg", "B.svg", 0, "B.svg"},
        {"not moved", "h", std::nullopt, "A.svg", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EnrolRow row;
        row.syncedHash = c.syncedHash;
        row.cloudPath = c.cloudPath;
        row.relativePath = c.newPath;
        // An empty cloudPath never equals a path, so this applies only to the two moved-back
        // cases. They begin with the rename bit set, which makes the expected 0 prove that it was
        // cleared.
        if (c.cloudPath == c.newPath) row.pendingMask = Pending::rename;
        // The new path must already be in the row; the call receives only the old one.
        SuiteDocumentSync::noteRelocation(row, "A.svg");
        EXPECT_EQ(row.pendingMask, c.pending) << c.what;
        EXPECT_EQ(row.cloudPath, c.cloudPathAfter) << c.what;
    }
}

}  // namespace
}  // namespace suitesyncdocuments

namespace suitesyncdocuments {
namespace {

TEST(SuiteDocumentReferencedFiles, UnreachableSyncedFilesStayInTheCloudAndComeBack) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path file = frame.root / "Disk" / "Poster.svg";
    testfiles::write(file, "poster");
    auto docID = sync.enrolReferencedFile(file, "Poster.svg", std::nullopt, std::nullopt);
    ASSERT_TRUE(docID);
    EnrolRow row = frame.storedRow(*docID);
    // Marks the content as held by the server, which is what allows the row to become cloud-only
    // once the file cannot be reached.
    row.syncedHash = row.remoteHash = row.contentHash;
    row.pendingMask = 0;
    ASSERT_TRUE(sync.store().upsert(row));
    // Reads the rows afresh for every check, so each one works on what the previous check stored.
    const auto referencedRows = [&] { return *sync.store().allRows(); };

    // Unchanged: nothing to do, the file is not read.
    EXPECT_FALSE(sync.checkReferencedDocuments(referencedRows()));

    // Renaming the parent folder makes the recorded path unreachable while the file itself
    // survives for the way back.
    fs::rename(frame.root / "Disk", frame.root / "Unplugged");
    EXPECT_TRUE(sync.checkReferencedDocuments(referencedRows()));
    EnrolRow away = frame.storedRow(*docID);
    EXPECT_EQ(away.bytesState, SuiteDocumentStore::BytesState::cloudOnly);
    EXPECT_EQ(away.contentHash, "");
    EXPECT_EQ(
        frame.lines().back(),
        "☁️ SuiteSync[quill]: «Poster» (referenced) is not reachable — still in iCloud");
    // The result tells whether anything changed: the row is already cloud-only, so a second look
    // at the same absence returns false.
    EXPECT_FALSE(sync.checkReferencedDocuments(referencedRows()));

    fs::rename(frame.root / "Unplugged", frame.root / "Disk");
    EXPECT_TRUE(sync.checkReferencedDocuments(referencedRows()));
    const EnrolRow back = frame.storedRow(*docID);
    EXPECT_EQ(back.bytesState, SuiteDocumentStore::BytesState::local);
    EXPECT_EQ(back.contentHash, row.contentHash);
    // The file that came back has the synced content, so being found again queues no upload.
    EXPECT_EQ(back.pendingMask, 0);

    // Changed where it lives: a scan of the folder sends it again.
    testfiles::write(file, "a changed poster");
    // The scan covers referenced files too, although this one lies outside the documents folder.
    // The new text is 16 bytes instead of 6, so the size alone reveals the change.
    sync.rescanDocuments();
    EXPECT_EQ(frame.storedRow(*docID).pendingMask, Pending::metadata | Pending::bytes);
}

TEST(SuiteDocumentReferencedFiles, AMovedFileIsFollowedThroughItsBookmark) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    // The bookmark records the file through a link to the disk's folder.
    testfiles::write(frame.root / "Disk A" / "Poster.svg", "poster");
    // The target is relative, so it is resolved from the folder that holds the link.
    fs::create_directory_symlink("Disk A", frame.root / "Current");
    const fs::path viaLink = frame.root / "Current" / "Poster.svg";
    auto bookmark = platform::Bookmark::create(platform::URL::fileURL(viaLink.string()));
    ASSERT_TRUE(bookmark);
    auto docID = sync.enrolReferencedFile(viaLink, "Poster.svg", *bookmark, std::nullopt);
    ASSERT_TRUE(docID);
    EnrolRow row = frame.storedRow(*docID);
    // Taken before the rename, since canonical needs the path to exist. The row stores this
    // resolved path, not the one through the link.
    const fs::path before = fs::canonical(frame.root / "Disk A" / "Poster.svg");
    ASSERT_EQ(row.referencedPath, before.string());
    row.syncedHash = row.remoteHash = row.contentHash;
    row.pendingMask = 0;
    ASSERT_TRUE(sync.store().upsert(row));
    frame.takeChanges();

    fs::rename(frame.root / "Disk A", frame.root / "Disk B");
    fs::remove(frame.root / "Current");
    // The recorded path under Disk A is now gone, but the bookmarked path through Current leads to
    // the same file under Disk B.
    fs::create_directory_symlink("Disk B", frame.root / "Current");
    EXPECT_TRUE(sync.checkReferencedDocuments(*sync.store().allRows()));

    const fs::path after = fs::canonical(frame.root / "Disk B" / "Poster.svg");
    const EnrolRow moved = frame.storedRow(*docID);
    EXPECT_EQ(moved.referencedPath, after.string());
    // Only the place on this device changed; content and relative path are the same, so neither
    // bytes nor rename is pending.
    EXPECT_EQ(moved.pendingMask, Pending::metadata);
    EXPECT_EQ(moved.bookmark, *bookmark);
    EXPECT_EQ(frame.lines().back(),
              "☁️ SuiteSync[quill]: «Poster» (referenced) moved to " + after.string());
    const auto changes = frame.takeChanges();
    ASSERT_FALSE(changes.empty());
    const auto* announced = std::get_if<SuiteDocumentChanges::DocumentMoved>(&changes.front());
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->docID, *docID);
    EXPECT_EQ(announced->from, before);
    // The announcement gives the new place as the bookmark reaches it, through the link, whereas
    // the row stores the resolved path.
    EXPECT_EQ(announced->to, viaLink);
}

TEST(SuiteDocumentReferencedFiles, UnsyncedOrUnenrolledFilesThatAreGoneStayAsTheyAre) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path file = frame.root / "Disk" / "Draft.svg";
    testfiles::write(file, "draft");
    auto docID = sync.enrolReferencedFile(file, "Draft.svg", std::nullopt, std::nullopt);
    ASSERT_TRUE(docID);
    fs::remove(file);
    const EnrolRow before = frame.storedRow(*docID);
    // This draft was never synced, so the server has no copy to fall back on. The row must not
    // turn cloud-only and keeps its hash and pending bits, unlike the synced poster that went out
    // of reach.
    EXPECT_FALSE(sync.checkReferencedDocuments(*sync.store().allRows()));
    EXPECT_EQ(frame.storedRow(*docID), before);
}

}  // namespace
}  // namespace suitesyncdocuments
