// The application's operations on a document sync, against the recording engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/SQLiteDatabase.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using testing::SyncFrame;

// Returns the indexes of the changes of one kind in ascending order, so a test can check both how
// many there were and which came first. The result is empty if there are none.
template <class T>
std::vector<std::size_t> positionsOf(const std::vector<SuiteDocumentChange>& changes) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (std::holds_alternative<T>(changes[i])) found.push_back(i);
    return found;
}

// A frame with a started engine. Its reference hides the base's shared pointer of the same name,
// so tests write a dot where other frames need an arrow. Member initialisers run before the
// constructor body, so open() has created the engine by the time it is started. The base still
// owns the sync and keeps the reference valid.
struct OperationsFrame : SyncFrame {
    SuiteDocumentSync& sync = open();
    OperationsFrame() { engine->start(); }
    // A document enrolled and confirmed as synced.
    platform::UUID synced(const std::string& path, const std::string& text) {
        testfiles::write(documents / path, text);
        auto id = sync.enrol(documents / path);
        EXPECT_TRUE(id);
        auto row = storedRow(*id);
        // Stands in for the engine's confirmations: equal hashes and an empty mask make the
        // document count as synced.
        row.syncedHash = row.remoteHash = row.contentHash;
        row.pendingMask = 0;
        EXPECT_TRUE(sync.store().upsert(row));
        return *id;
    }
};

TEST(SuiteDocumentOperations, FilesAreBroughtIntoTheFolderUnderAFreeName) {
    OperationsFrame frame;
    testfiles::write(frame.documents / "Logo.svg", "here");
    const fs::path source = frame.root / "Desktop" / "Logo.svg";
    testfiles::write(source, "from outside");

    auto copied = frame.sync.copyIntoCloud(source);
    ASSERT_TRUE(copied);
    // The name is taken by a file that is not even enrolled, so the copy gets the number 2. The
    // move below finds both names in use and gets 3.
    EXPECT_EQ(copied->second, frame.documents / "Logo 2.svg");
    EXPECT_EQ(testfiles::read(copied->second), "from outside");
    EXPECT_EQ(testfiles::read(source), "from outside");
    EXPECT_TRUE(frame.sync.isEnrolled(copied->first));

    auto moved = frame.sync.moveIntoCloud(source);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->second, frame.documents / "Logo 3.svg");
    // Only the move removes the source; the copy above left it readable.
    EXPECT_FALSE(fs::exists(source));

    // A file already inside stays where it is.
    auto inside = frame.sync.moveIntoCloud(frame.documents / "Logo.svg");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->second, frame.documents / "Logo.svg");
    EXPECT_EQ(frame.sync.docID(frame.documents / "Logo.svg"), inside->first);
}

TEST(SuiteDocumentOperations, TakingDocumentsOutKeepsOrTrashesTheirFiles) {
    OperationsFrame frame;
    const auto kept = frame.synced("kept.txt", "k");
    const auto trashed = frame.synced("trashed.txt", "t");
    const auto cloudOnly = platform::UUID::random();
    frame.addRow("remote.txt", cloudOnly);
    auto row = frame.storedRow(cloudOnly);
    // A row without a local file, for the case where there is nothing to keep.
    row.bytesState = BytesState::cloudOnly;
    ASSERT_TRUE(frame.sync.store().upsert(row));
    frame.takeChanges();

    ASSERT_TRUE(frame.sync.unenrol(kept, true));
    EXPECT_TRUE(fs::exists(frame.documents / "kept.txt"));
    EXPECT_FALSE(frame.sync.isEnrolled(kept));
    // The document stays listed because its file is still there, but the cleared hash means it no
    // longer counts as synced.
    EXPECT_TRUE(frame.storedRow(kept).syncedHash.empty());
    EXPECT_TRUE(
        std::ranges::any_of(frame.sync.documents(), [&](const auto& d) { return d.id == kept; }));

    ASSERT_TRUE(frame.sync.deleteDocument(trashed));
    EXPECT_FALSE(fs::exists(frame.documents / "trashed.txt"));
    EXPECT_FALSE(frame.sync.store().row(trashed).value());
    const auto changes = frame.takeChanges();
    const auto trash = positionsOf<SuiteDocumentChanges::MovedToTrash>(changes);
    const auto lists = positionsOf<SuiteDocumentChanges::ListChanged>(changes);
    ASSERT_EQ(trash.size(), 1u);
    ASSERT_FALSE(lists.empty());
    // The application hears about the trash before the last list change, so it can react to the
    // file's fate before it reloads the list.
    EXPECT_LT(trash[0], lists.back());

    ASSERT_TRUE(frame.sync.unenrol(cloudOnly, true));
    // Keeping the file was asked for here as well, but a document that exists only in the cloud
    // has none, so its row goes.
    EXPECT_FALSE(frame.sync.store().row(cloudOnly).value());
    EXPECT_EQ(frame.lines().back(),
              "☁️ SuiteSync[quill]: «remote» taken out of the sync (local file kept)");

    // Each one's records are deleted in the cloud.
    EXPECT_EQ(frame.sync.stringList("pendingRemoteDeletes").size(), 3u);
    auto unknown = frame.sync.unenrol(platform::UUID::random(), false);
    // An identity without a row is an error of its own kind and not a silent success.
    ASSERT_FALSE(unknown);
    EXPECT_EQ(std::get<SuiteDocumentSyncError>(unknown.error()).kind,
              SuiteDocumentSyncError::Kind::unknownDocument);
}

TEST(SuiteDocumentOperations, AWaitedLocalChangeAnswersOnceTheApplicationHasWhatItEmitted) {
    OperationsFrame frame;
    const auto id = frame.synced("plan.txt", "plan");
    frame.takeChanges();
    testfiles::write(frame.documents / "plan.txt", "plan, edited");
    // Waits for the change to be processed and for the application's queue to deliver what it
    // emitted, and only then answers.
    EXPECT_EQ(frame.sync.noteLocalChangeReturningDocID(frame.documents / "plan.txt"), id);
    // Read without waiting for `callbacks`: the answer came after the change.
    std::vector<SuiteDocumentChange> handed;
    {
        // The handler fills this list on another queue under the same lock. Using takeChanges()
        // would wait for that queue and so hide an answer that came too early.
        std::scoped_lock lock(frame.logMutex);
        handed = frame.changes;
    }
    EXPECT_EQ(positionsOf<SuiteDocumentChanges::ListChanged>(handed).size(), 1u);

    // From the application's own queue the answer could never come.
    bool caught = false;
    // The call would wait for the very queue it is running on, so it throws instead of blocking
    // for good. The exception is caught inside the block, and sync() keeps the captured locals
    // alive until the block ends.
    frame.sync.callbacks().sync([&] {
        try {
            frame.sync.noteLocalChangeReturningDocID(frame.documents / "plan.txt");
        } catch (const std::logic_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(caught);
}

TEST(SuiteDocumentOperations, RetriesAndThumbnailsMarkWhatGoesUpAgain) {
    OperationsFrame frame;
    const auto id = frame.synced("plan.txt", "plan");
    ASSERT_TRUE(frame.sync.retryUpload(id));
    // The content is already in the cloud, so a retry marks only the description. The bytes bit
    // appears after the edit below.
    EXPECT_EQ(frame.storedRow(id).pendingMask, Pending::metadata);
    testfiles::write(frame.documents / "plan.txt", "plan, edited");
    EXPECT_EQ(frame.sync.noteLocalChangeReturningDocID(frame.documents / "plan.txt"), id);
    EXPECT_NE(frame.storedRow(id).pendingMask & Pending::bytes, 0);

    const fs::path png = frame.root / "thumb.png";
    testfiles::write(png, "png bytes");
    ASSERT_TRUE(frame.sync.setThumbnail(id, png));
    // The picture is copied into the sync's own folder under the document's identity.
    EXPECT_EQ(
        testfiles::read(frame.sync.thumbsDirectory() / (SuiteDocsSchema::idText(id) + ".png")),
        "png bytes");
    // The mask leaves out the bytes bit, which is still set from the edit above.
    EXPECT_EQ(frame.storedRow(id).pendingMask & (Pending::metadata | Pending::thumbnail),
              Pending::metadata | Pending::thumbnail);
    const auto listed = frame.sync.document(id);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->thumbnailURL);
    const auto all = frame.sync.documents();
    const auto entry = std::ranges::find_if(all, [&](const auto& d) { return d.id == id; });
    ASSERT_NE(entry, all.end());
    // The single lookup and the list must describe a document in the same way, thumbnail included.
    EXPECT_EQ(*listed, *entry);

    // A file renamed outside the application is still found by its tag.
    fs::rename(frame.documents / "plan.txt", frame.root / "renamed.txt");
    EXPECT_EQ(frame.sync.docID(frame.root / "renamed.txt"), id);
    // Finding the identity by tag does not update the row. Its recorded path no longer leads to a
    // file, so there is no local address to give.
    EXPECT_FALSE(frame.sync.localURL(id));
}

TEST(SuiteDocumentOperations, OneDocumentIsTheListsOwnEntry) {
    OperationsFrame frame;
    const auto id = frame.synced("plan.txt", "plan");
    // A row whose identity another writer stored in lower case is listed,
    // and so it is found by its identity too.
    {
        // A second connection to the same file plays the other writer; it is closed at the end of
        // the block, before the sync reads.
        auto db = platform::SQLiteDatabase::open(frame.storeFile);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("UPDATE documents SET docID = lower(docID);"));
    }
    const auto all = frame.sync.documents();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().id, id);
    const auto one = frame.sync.document(id);
    ASSERT_TRUE(one);
    // A lookup that compared the stored text exactly would miss this row although the list shows
    // it.
    EXPECT_EQ(*one, all.front());
    EXPECT_FALSE(frame.sync.document(platform::UUID::random()));
}

TEST(SuiteDocumentOperations, RetryingADocumentOutOfTheSyncLeavesTheQuotaPauseOn) {
    OperationsFrame frame;
    const auto id = frame.synced("plan.txt", "plan");
    ASSERT_TRUE(frame.sync.unenrol(id, true));
    frame.engine->quotaPaused = true;
    // The retry succeeds because the row exists, but a document out of the sync has nothing to
    // send, so the engine is not asked to resume. An unknown identity fails instead.
    EXPECT_TRUE(frame.sync.retryUpload(id));
    EXPECT_FALSE(frame.sync.retryUpload(platform::UUID::random()));
    // Gives a retry that was wrongly queued the chance to run before the count is read.
    frame.sync.work().sync([] {});
    EXPECT_EQ(frame.engine->retries, 0);

    const auto enrolled = frame.synced("enrolled.txt", "e");
    EXPECT_TRUE(frame.sync.retryUpload(enrolled));
    // For an enrolled document the engine is asked once, and that has happened by the time the
    // call returns.
    EXPECT_EQ(frame.engine->retries, 1);
}

TEST(SuiteDocumentOperations, UploadProgressIsAnnouncedOnceAndNotWhilePaused) {
    OperationsFrame frame;
    std::vector<double> fractions;
    frame.sync.setOnEvent([&](const SuiteDocumentEvent& event) {
        if (const auto* progress = std::get_if<SuiteDocumentEvents::UploadProgress>(&event))
            fractions.push_back(progress->fraction);
    });
    // No row exists for this identity; reporting progress does not need one.
    const auto id = platform::UUID::random();
    frame.sync.reportUploadProgress(0.5, id);
    frame.sync.reportUploadProgress(0.5, id);
    frame.engine->quotaPaused = true;
    frame.sync.reportUploadProgress(0.7, id);
    frame.sync.callbacks().sync([] {});
    // The repeated 0.5 is dropped because it brings nothing new, and 0.7 because the engine is
    // paused by then.
    EXPECT_EQ(fractions, std::vector<double>{0.5});
    // While the pause is on, no fraction is given, not even the 0.5 reported before it.
    EXPECT_FALSE(frame.sync.staging().uploadFraction(id));
    // The handler writes to a local that is destroyed before the frame, so it is removed while
    // that local still exists.
    frame.sync.setOnEvent({});
}

}  // namespace
}  // namespace suitesyncdocuments
