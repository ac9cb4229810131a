/*
 * Exercises the folder scan of a document sync on real files: which files it lists, and how a
 * rescan turns edits, moves, losses and new files into changes of the stored rows. The tests after
 * the listing one enrol files, change the folder without telling the sync, then call
 * rescanDocuments and compare rows, pending bits and tags. scanMarkSynced settles a row
 * beforehand, so that bits found afterwards come from the rescan alone, and takeChanges empties
 * the list of announced changes at the same point.
 */
#include <gtest/gtest.h>

#include <variant>

#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using ScanRow = SuiteDocumentStore::DocumentRow;

// Marks a document as synced with nothing pending.
void scanMarkSynced(testing::SyncFrame& frame, const platform::UUID& docID) {
    // Equal hashes in all three fields say that the file, the last agreed version and the server's
    // version hold the same content, and cloudPath equal to relativePath says that no move is
    // owed. Enrolment leaves bits set in pendingMask; unless they are cleared, a test cannot tell
    // what the rescan added.
    ScanRow row = frame.storedRow(docID);
    row.syncedHash = row.remoteHash = row.contentHash;
    row.cloudPath = row.relativePath;
    row.pendingMask = 0;
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper only; the
    // calling test runs on with the row unsettled.
    ASSERT_TRUE(frame.sync->store().upsert(row));
}

// Of everything made below only a.svg and Plans/b.svg may be listed. Dot files, the content of dot
// folders and of the .rtfd package, links to folders or files and whatever the filter refuses all
// drop out.
TEST(SuiteDocumentScan, TheListingKeepsToTheFoldersOwnFiles) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    // Each file holds a single byte, which the size check in the loop relies on.
    for (const char* file : {"a.svg", "Plans/b.svg", ".hidden.svg", ".Trash/c.svg",
                             "Book.rtfd/TXT.rtf", "Plans/skip.tmp"})
        testfiles::write(frame.documents / file, "x");
    testfiles::write(frame.root / "Outside" / "d.svg", "x");
    fs::create_directory_symlink(frame.root / "Outside", frame.documents / "LinkedFolder");
    fs::create_symlink(frame.root / "Outside" / "d.svg", frame.documents / "linked.svg");
    // Links to files inside are not followed either: not to a hidden file, into a
    // package, nor to a file listed anyway.
    fs::create_symlink(frame.documents / ".Trash/c.svg", frame.documents / "trashed.svg");
    fs::create_symlink(frame.documents / "Book.rtfd/TXT.rtf", frame.documents / "Plans/text.rtf");
    fs::create_symlink("a.svg", frame.documents / "again.svg");
    // The filter returns true for a file to keep, so Plans/skip.tmp drops out though it is an
    // ordinary file.
    sync.setFileFilter([](const fs::path& file) { return file.extension() != ".tmp"; });

    std::vector<std::string> paths;
    for (const auto& file : sync.scanDocumentsDirectory()) {
        paths.push_back(file.relativePath);
        EXPECT_EQ(file.url, frame.documents / file.relativePath);
        EXPECT_EQ(file.size, 1);
    }
    // Directory iteration promises no order. Sorting goes by byte value, where a capital P comes
    // before a small a, so Plans/b.svg is first.
    std::ranges::sort(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"Plans/b.svg", "a.svg"}));
}

// Same.svg is rewritten from aaaa to bbbb with its length and date unchanged, and its row keeps
// the old hash, which shows that the rescan did not read it. Edited.svg grows from 4 to 13 bytes
// and is noticed.
TEST(SuiteDocumentScan, UnchangedFilesAreNotReadAndChangedOnesAreSent) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    testfiles::write(frame.documents / "Same.svg", "aaaa");
    testfiles::write(frame.documents / "Edited.svg", "aaaa");
    const auto same = *sync.enrolFile(frame.documents / "Same.svg");
    const auto edited = *sync.enrolFile(frame.documents / "Edited.svg");
    scanMarkSynced(frame, same);
    scanMarkSynced(frame, edited);

    // The date is taken before the rewrite and put back after it. Otherwise the write would give
    // the file a new date, and the rescan would have a reason to read it.
    const auto date = fs::last_write_time(frame.documents / "Same.svg");
    testfiles::write(frame.documents / "Same.svg", "bbbb");
    fs::last_write_time(frame.documents / "Same.svg", date);
    testfiles::write(frame.documents / "Edited.svg", "a longer edit");
    sync.rescanDocuments();
    EXPECT_EQ(frame.storedRow(same).pendingMask, 0);
    EXPECT_EQ(frame.storedRow(same).contentHash, frame.storedRow(same).syncedHash);
    // The description carries the content hash as well, so an edit owes the server both parts. The
    // rename bit stays clear because the path is the same.
    EXPECT_EQ(frame.storedRow(edited).pendingMask, Pending::metadata | Pending::bytes);
}

// A rename keeps the tag on the file, so Tagged.svg leads straight back to its row. The new
// Plain.svg has no tag and is matched by its fingerprint, after which the rescan writes the tag
// onto it.
TEST(SuiteDocumentScan, MovesAreFoundByTagThenByFingerprint) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    testfiles::write(frame.documents / "Tagged.svg", "tagged content");
    testfiles::write(frame.documents / "Plain.svg", "plain content");
    const auto tagged = *sync.enrolFile(frame.documents / "Tagged.svg");
    const auto plain = *sync.enrolFile(frame.documents / "Plain.svg");
    scanMarkSynced(frame, tagged);
    scanMarkSynced(frame, plain);
    // Drops what has been announced so far, so that the two moves counted at the end come from the
    // rescan.
    frame.takeChanges();

    fs::create_directories(frame.documents / "Moved");
    fs::rename(frame.documents / "Tagged.svg", frame.documents / "Moved" / "Renamed.svg");
    // A tool that rewrote the file lost its tag; size and first bytes match.
    testfiles::write(frame.documents / "Moved" / "Plain.svg", "plain content");
    // The old file has to go, because a twin beside a file that is still in place is a copy with
    // an identity of its own, not a move.
    fs::remove(frame.documents / "Plain.svg");
    sync.rescanDocuments();

    const ScanRow taggedRow = frame.storedRow(tagged);
    EXPECT_EQ(taggedRow.relativePath, "Moved/Renamed.svg");
    EXPECT_EQ(taggedRow.name, "Renamed");
    // A move owes the server the description and the new path but no content, since the bytes are
    // unchanged.
    EXPECT_EQ(taggedRow.pendingMask, Pending::metadata | Pending::rename);
    EXPECT_EQ(frame.storedRow(plain).relativePath, "Moved/Plain.svg");
    EXPECT_EQ(SuiteDocumentTag::read(frame.documents / "Moved" / "Plain.svg"), plain);
    auto all = sync.store().allRows();
    ASSERT_TRUE(all);
    // Rows are updated in place: a move neither adds a row nor drops one.
    EXPECT_EQ(all->size(), 2u);
    const auto changes = frame.takeChanges();
    EXPECT_EQ(std::ranges::count_if(changes, [](const SuiteDocumentChange& change) {
                  return std::holds_alternative<SuiteDocumentChanges::DocumentMoved>(change);
              }),
              2);
}

// A path stored composed and listed decomposed (a folder copied through
// another system) is the same document's file: nothing moves or vanishes,
// and a look-up by either form finds the row.
TEST(SuiteDocumentScan, PathsInEitherNormalFormAreOnePath) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    // In UTF-8 the accented letter takes two bytes composed and three decomposed, so comparing the
    // names byte by byte would make two paths of them.
    const std::string composedName = "Caf\xC3\xA9.svg";     // é as one character
    const std::string decomposedName = "Cafe\xCC\x81.svg";  // e and a combining acute
    testfiles::write(frame.documents / composedName, "menu");
    const auto id = *sync.enrolFile(frame.documents / composedName);
    scanMarkSynced(frame, id);
    // The spelling of the name must be the only difference the rescan can see, so the date is
    // carried over.
    const auto date = fs::last_write_time(frame.documents / composedName);
    fs::rename(frame.documents / composedName, frame.documents / decomposedName);
    fs::last_write_time(frame.documents / decomposedName, date);
    frame.takeChanges();

    sync.rescanDocuments();
    const ScanRow row = frame.storedRow(id);
    EXPECT_EQ(row.bytesState, SuiteDocumentStore::BytesState::local);
    EXPECT_EQ(row.pendingMask, 0);
    auto all = sync.store().allRows();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 1u);
    EXPECT_TRUE(frame.takeChanges().empty());
    for (const auto& path : {composedName, decomposedName}) {
        auto found = sync.store().row(std::string_view(path));
        ASSERT_TRUE(found && *found) << path;
        EXPECT_EQ((*found)->docID, id);
    }
}

// The fate of a vanished file depends on whether its content was synced. Synced.svg keeps its row
// and becomes cloud-only with an empty contentHash; Fresh.svg loses its row, and its ID is queued
// for deletion on the server.
TEST(SuiteDocumentScan, VanishedFilesStayInTheCloudOrAreForgottenAndReturnByTag) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    frame.engine->start();
    testfiles::write(frame.documents / "Synced.svg", "synced");
    testfiles::write(frame.documents / "Fresh.svg", "fresh");
    const auto synced = *sync.enrolFile(frame.documents / "Synced.svg");
    const auto fresh = *sync.enrolFile(frame.documents / "Fresh.svg");
    scanMarkSynced(frame, synced);
    const std::string syncedHash = frame.storedRow(synced).contentHash;
    // Moved out of the documents folder instead of deleted, so that the file still carries its tag
    // when it returns below.
    fs::rename(frame.documents / "Synced.svg", frame.root / "Synced.svg");
    fs::remove(frame.documents / "Fresh.svg");

    sync.rescanDocuments();
    const ScanRow away = frame.storedRow(synced);
    EXPECT_EQ(away.bytesState, SuiteDocumentStore::BytesState::cloudOnly);
    EXPECT_EQ(away.contentHash, "");
    EXPECT_EQ(
        frame.lines().back(),
        "☁️ SuiteSync[quill]: «Synced» is no longer on this device — still in iCloud");
    // The look-up has two layers: the outer result fails on a store error, the inner one is empty
    // when there is no row. Only both checks together prove that the row is gone.
    auto gone = sync.store().row(fresh);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_EQ(sync.stringList("pendingRemoteDeletes"),
              std::vector<std::string>{SuiteDocsSchema::idText(fresh)});

    // The file comes back elsewhere in the folder with its tag.
    fs::rename(frame.root / "Synced.svg", frame.documents / "Back.svg");
    sync.rescanDocuments();
    const ScanRow back = frame.storedRow(synced);
    EXPECT_EQ(back.bytesState, SuiteDocumentStore::BytesState::local);
    EXPECT_EQ(back.relativePath, "Back.svg");
    EXPECT_EQ(back.contentHash, syncedHash);
    // The content matches the synced hash again, so no upload is owed. The mask leaves the other
    // bits out of the check, since the file came back under a new path.
    EXPECT_EQ(back.pendingMask & Pending::bytes, 0);
}

TEST(SuiteDocumentScan, SwitchingOnSyncAllEnrolsNewFilesButNotCopiesOfNothing) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    testfiles::write(frame.documents / "Original.svg", "original");
    const auto original = *sync.enrolFile(frame.documents / "Original.svg");
    // The copy matches a known row in size and bytes, but the original is still in place, so it
    // must not be taken for a move.
    fs::copy_file(frame.documents / "Original.svg", frame.documents / "Original copy.svg");
    testfiles::write(frame.documents / "Notes/New.svg", "new");
    sync.rescanDocuments();
    auto rows = sync.store().allRows();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);

    sync.setSyncAll(true);
    // An empty synchronous step waits for the enrolment that the switch put on the work queue;
    // without it the rows could be read too early. The count then goes from 1 to 3, for the copy
    // and New.svg.
    sync.work().sync([] {});
    rows = sync.store().allRows();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 3u);
    // The string_view selects the look-up by path; the other overload goes by document ID.
    const auto copy = sync.store().row(std::string_view("Original copy.svg"));
    ASSERT_TRUE(copy && *copy);
    EXPECT_NE((*copy)->docID, original);
}

}  // namespace
}  // namespace suitesyncdocuments
