/*
 * Checks what a sync does when it is told that a local file changed: which document it answers
 * with, which parts it marks as pending and what it announces. Most tests start from a document
 * whose row is edited to look fully synced, so that a pending bit seen later comes from the change
 * under test. A file is matched through its path or through the identity tag it carries, and the
 * tests set the two against each other with moves, copies and files outside the folder. The calls
 * go straight to processLocalChange, and the engine is not started.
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
using NoteRow = SuiteDocumentStore::DocumentRow;


// An enrolled, synced "Logo.svg" with nothing pending.
platform::UUID noteSyncedLogo(testing::SyncFrame& frame) {
    testfiles::write(frame.documents / "Logo.svg", "<svg/>");
    const auto docID = *frame.sync->enrolFile(frame.documents / "Logo.svg");
    NoteRow row = frame.storedRow(docID);
    // No engine answers here, so the row is made to look confirmed by hand: equal hashes, a cloud
    // path equal to the local one and no pending bits.
    row.syncedHash = row.remoteHash = row.contentHash;
    row.cloudPath = row.relativePath;
    row.pendingMask = 0;
    EXPECT_TRUE(frame.sync->store().upsert(row));
    // Drops what enrolment announced, so callers can count changes from zero.
    frame.takeChanges();
    return docID;
}

TEST(SuiteDocumentLocalChanges, AChangedFileIsSentAndAnUnchangedOneIsNot) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const auto docID = noteSyncedLogo(frame);

    EXPECT_EQ(sync.processLocalChange(frame.documents / "Logo.svg"), docID);
    EXPECT_EQ(frame.storedRow(docID).pendingMask, 0);
    // An unchanged file marks nothing for sending, yet the application still gets one change.
    EXPECT_EQ(frame.takeChanges().size(), 1u);

    testfiles::write(frame.documents / "Logo.svg", "<svg>edited</svg>");
    EXPECT_EQ(sync.processLocalChange(frame.documents / "Logo.svg"), docID);
    EXPECT_EQ(frame.storedRow(docID).pendingMask, Pending::metadata | Pending::bytes);

    // Not enrolled: facts stored, nothing sent, no tag.
    NoteRow row = frame.storedRow(docID);
    row.enrolled = false;
    row.pendingMask = 0;
    ASSERT_TRUE(sync.store().upsert(row));
    // With the tag gone the document can be found only by its path, and the last check can show
    // that no tag was written back.
    SuiteDocumentTag::remove(frame.documents / "Logo.svg");
    testfiles::write(frame.documents / "Logo.svg", "<svg>edited again</svg>");
    EXPECT_EQ(sync.processLocalChange(frame.documents / "Logo.svg"), docID);
    EXPECT_EQ(frame.storedRow(docID).pendingMask, 0);
    // The new text has 5 + 12 + 6 = 23 bytes, which shows that the row follows the file even
    // though nothing is sent.
    EXPECT_EQ(frame.storedRow(docID).byteSize, 23);
    EXPECT_EQ(SuiteDocumentTag::read(frame.documents / "Logo.svg"), std::nullopt);
}

TEST(SuiteDocumentLocalChanges, AMoveThatKeptTheTagIsFollowed) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const auto docID = noteSyncedLogo(frame);
    fs::create_directories(frame.documents / "Plans");
    // The tag travels with the renamed file and nothing is left at the old path, so the sync takes
    // this as a move and not as a copy.
    fs::rename(frame.documents / "Logo.svg", frame.documents / "Plans" / "Logo.svg");

    EXPECT_EQ(sync.processLocalChange(frame.documents / "Plans" / "Logo.svg"), docID);
    const NoteRow moved = frame.storedRow(docID);
    EXPECT_EQ(moved.relativePath, "Plans/Logo.svg");
    // The content is the same, so the bytes bit stays clear; only the description and the new path
    // have to go up.
    EXPECT_EQ(moved.pendingMask, Pending::metadata | Pending::rename);
    const auto changes = frame.takeChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<SuiteDocumentChanges::DocumentMoved>(changes[0]));
    EXPECT_TRUE(std::holds_alternative<SuiteDocumentChanges::ListChanged>(changes[1]));
}

// Here the original is still in place, so the same tag on a second file cannot mean a move. The
// copy gets an identity and a tag of its own if every file is synced, and no document otherwise.
// The original's row is left alone in both cases.
TEST(SuiteDocumentLocalChanges, ACopyThatKeptTheTagIsANewFile) {
    for (const bool syncAll : {true, false}) {
        testing::SyncFrame frame;
        auto& sync = frame.open();
        const auto docID = noteSyncedLogo(frame);
        sync.setSyncAll(syncAll);
        const fs::path copy = frame.documents / "Logo copy.svg";
        testfiles::write(copy, "<svg/>");
        SuiteDocumentTag::write(docID, copy);

        const auto noted = sync.processLocalChange(copy);
        EXPECT_EQ(noted.has_value(), syncAll) << "syncAll " << syncAll;
        if (noted) {
            EXPECT_NE(*noted, docID);
            EXPECT_EQ(SuiteDocumentTag::read(copy), *noted);
            EXPECT_EQ(frame.storedRow(*noted).relativePath, "Logo copy.svg");
        }
        const NoteRow original = frame.storedRow(docID);
        EXPECT_EQ(original.relativePath, "Logo.svg");
        EXPECT_EQ(original.pendingMask, 0);
    }
}

// A new file needs all three: syncing of every file switched on, a filter that accepts it, and no
// part of its relative path starting with a dot. The last two cases hide the folder and then the
// file itself.
TEST(SuiteDocumentLocalChanges, NewFilesAreEnrolledOnlyWhenEveryFileIsSynced) {
    struct NewFileCase {
        std::string relativePath;
        bool syncAll;
        bool filterAccepts;
        bool enrolled;
    };
    const std::vector<NewFileCase> cases{
        {"New.svg", true, true, true},
        {"New.svg", false, true, false},
        {"New.svg", true, false, false},
        {".hidden/New.svg", true, true, false},
        {"Folder/.New.svg", true, true, false},
    };
    for (const auto& c : cases) {
        testing::SyncFrame frame;
        auto& sync = frame.open();
        sync.setSyncAll(c.syncAll);
        const bool accepts = c.filterAccepts;
        sync.setFileFilter([accepts](const fs::path&) { return accepts; });
        testfiles::write(frame.documents / c.relativePath, "new");
        EXPECT_EQ(sync.processLocalChange(frame.documents / c.relativePath).has_value(), c.enrolled)
            << c.relativePath << " syncAll " << c.syncAll << " filter " << c.filterAccepts;
    }
}

TEST(SuiteDocumentLocalChanges, OutsideOrUnreadableFilesGiveNoDocument) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    // With every file synced, only the location can be what keeps this file out.
    sync.setSyncAll(true);
    testfiles::write(frame.root / "Elsewhere.svg", "x");
    EXPECT_EQ(sync.processLocalChange(frame.root / "Elsewhere.svg"), std::nullopt);
    auto rows = sync.store().allRows();
    ASSERT_TRUE(rows);
    // Checked before the logo is enrolled, since that adds a row.
    EXPECT_TRUE(rows->empty());

    const auto docID = noteSyncedLogo(frame);
    fs::remove(frame.documents / "Logo.svg");
    // A folder under the file's name exists but cannot be read as a file. The failure is logged,
    // and the row keeps its state instead of being marked for sending.
    fs::create_directory(frame.documents / "Logo.svg");
    EXPECT_EQ(sync.processLocalChange(frame.documents / "Logo.svg"), std::nullopt);
    EXPECT_TRUE(frame.lines().back().starts_with(
        "☁️ SuiteSync[quill]: noteLocalChange: «Logo» unreadable — "));
    EXPECT_EQ(frame.storedRow(docID).pendingMask, 0);
}

TEST(SuiteDocumentLocalChanges, AReferencedFileIsFoundByItsPath) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    const fs::path file = frame.root / "Projects" / "Poster.svg";
    testfiles::write(file, "poster");
    // This file lies outside the documents folder like the one refused above, but its row holds a
    // reference to it, so a change is matched by path.
    const auto docID = *sync.enrolReferencedFile(file, "Poster.svg", std::nullopt, std::nullopt);
    testfiles::write(file, "a new poster");
    EXPECT_EQ(sync.processLocalChange(file), docID);
    // The new text is 12 bytes long, against 6 before.
    EXPECT_EQ(frame.storedRow(docID).byteSize, 12);
    // A referenced file is left without a tag, so its path is what identifies it.
    EXPECT_EQ(SuiteDocumentTag::read(file), std::nullopt);
}

}  // namespace
}  // namespace suitesyncdocuments
