/*
 * Checks how fetched records, remote deletions, finished fetches and removed zones turn into row
 * changes and into calls on a document sync. The sync is a fake over a real SQLite store; it notes
 * most operations as short texts such as "download:plain.txt" instead of carrying them out. A test
 * hands one event to the class under test, lets the queued work run until idle, then reads the
 * rows, the thumbnail files and the noted calls. Taking the calls also empties the list, so a
 * check covers what happened since the last take. Tests that need several fresh starts call
 * SetUp() again inside their loop.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"
#include "suite-sync-documents/SuiteDocumentRemoteChanges.hpp"

namespace suitesyncdocuments {
namespace {

namespace cloud = platform::cloud;
namespace remotefs = std::filesystem;
using RemoteRow = SuiteDocumentStore::DocumentRow;
using RemotePending = SuiteDocumentStore::Pending;

// A document sync's fields over a real store, its operations recorded.
class FakeSuiteDocumentSync final : public SuiteDocumentSyncing {
public:
    // Lays out the folders under the test's scratch folder and creates them at once, because the
    // tests list the incoming folder with is_empty(), which throws for a folder that does not
    // exist.
    explicit FakeSuiteDocumentSync(const remotefs::path& folder)
        : documents_(folder / "Documents"),
          thumbs_(folder / "SuiteSync-ka" / "thumbs"),
          incoming_(folder / "SuiteSync-ka" / "incoming"),
          work_("suitesync.documents.ka") {
        auto opened = SuiteDocumentStore::open(folder / "store.sqlite", "suitesync.store.ka");
        EXPECT_TRUE(opened);
        store_ = std::move(*opened);
        remotefs::create_directories(documents_);
        remotefs::create_directories(thumbs_);
        remotefs::create_directories(incoming_);
    }

    const std::string& appKey() const override { return appKey_; }
    const remotefs::path& documentsDirectory() const override { return documents_; }
    const remotefs::path& thumbsDirectory() const override { return thumbs_; }
    const remotefs::path& incomingDirectory() const override { return incoming_; }
    SuiteDocumentStore& store() override { return *store_; }
    const platform::DispatchQueue& work() const override { return work_; }
    bool isDirty(const platform::UUID& id) const override { return dirty.contains(id); }
    void clearStaging() override { note("clearStaging"); }
    bool reconciliationDue() const override { return due; }
    void setReconciliationDue(bool value) override { due = value; }

    void withdrawSaves(const std::vector<cloud::RecordID>& ids) override {
        std::string names;
        for (const auto& id : ids) {
            if (!names.empty()) names += ',';
            // Keeps the record name up to its first hyphen, so withdrawing a document's two
            // records is noted as "withdraw:doc,bytes" without the random identifier. A name
            // without a hyphen is kept whole, since find() then gives npos.
            names.append(id.recordName, 0, id.recordName.find('-'));
        }
        note("withdraw:" + names);
    }
    bool hasPendingSave(const cloud::RecordID& id) const override {
        // Looks at the record name alone; the zone plays no part in the answer.
        return pendingSaves.contains(id.recordName);
    }
    void dropQueuedChanges(const cloud::RecordZoneID& zone) override {
        note("dropQueued:" + zone.zoneName);
    }
    std::shared_ptr<cloud::Container> container() const override { return container_; }

    void applyNewRemoteDocument(const SDDocumentRecord& record) override {
        note("new:" + record.name);
    }
    void applyRemoteRename(RemoteRow& row, const SDDocumentRecord&) override {
        note("rename:" + row.name);
    }
    void startAutoDownloadIfWanted(const RemoteRow& row) override { note("autoDownload:" + row.name); }
    void downloadRemoteVersion(const platform::UUID& id) override { note("download:" + nameOf(id)); }
    std::expected<bool, std::string> refreshLocalFacts(RemoteRow&, const remotefs::path& file,
                                                       bool) override {
        // Leaves the row as it is. The answer comes from localFactsChanged, so a test decides
        // whether the file counts as changed.
        note("refresh:" + file.filename().string());
        return localFactsChanged;
    }
    bool localFileExists(const RemoteRow& row) override {
        // A referenced path wins over the documents folder, because a referenced document lives
        // outside that folder.
        return remotefs::exists(row.referencedPath ? remotefs::path(*row.referencedPath)
                                                   : documents_ / row.relativePath);
    }
    void sendPending(const RemoteRow& row) override {
        // Notes the mask of the row as it was passed in, so a check sees which parts were still to
        // be sent at that moment: "send:same.txt:1" means metadata alone.
        note("send:" + row.name + ":" + std::to_string(row.pendingMask));
    }
    void dropStaged(const platform::UUID& id) override { note("dropStaged:" + nameOf(id)); }
    void resetLocalSyncState() override {
        note("resetLocal");
        // As the sync does: enrolled local rows keep a full send pending.
        auto rows = store_->allRows();
        ASSERT_TRUE(rows);
        for (auto row : *rows) {
            // A cloud-only row has no bytes here to send again, so it is removed. Deleting inside
            // the loop is fine because allRows() gave a separate list.
            if (row.bytesState == SuiteDocumentStore::BytesState::cloudOnly) {
                (void)store_->deleteRow(row.docID);
                continue;
            }
            // 3 is metadata and bytes (1 | 2); the thumbnail bit, 4, is not set. The tests see
            // this value again in "send:local.txt:3". A row outside the sync gets 0.
            row.pendingMask = row.enrolled ? 3 : 0;
            (void)store_->upsert(row);
        }
    }
    void emitChange(const SuiteDocumentChange& change) override {
        // Three kinds of change are noted, and a change of another kind leaves no trace in the
        // calls.
        if (std::holds_alternative<SuiteDocumentChanges::ListChanged>(change)) note("listChanged");
        if (auto* waiting = std::get_if<SuiteDocumentChanges::RemoteChangeWaiting>(&change))
            note("waiting:" + nameOf(waiting->docID));
        if (auto* held = std::get_if<SuiteDocumentChanges::RemoteDeletionsHeld>(&change))
            note("held:" + std::to_string(held->docIDs.size()));
    }
    void log(const std::string& message) override {
        std::lock_guard guard(mutex_);
        // Log lines are kept apart from the calls, so the exact comparisons of calls do not depend
        // on the log's wording.
        lines.push_back(message);
    }
    void setStringList(const std::vector<std::string>& list, const std::string& key) override {
        // An empty list removes the key rather than storing "[]"; stringList() reads a missing key
        // as an empty list, so the round trip holds.
        store_->setMetaString(list.empty() ? std::nullopt
                                           : std::optional<std::string>(nlohmann::json(list).dump()),
                              key);
    }
    std::vector<std::string> stringList(const std::string& key) override {
        auto text = store_->metaString(key);
        if (!text) return {};
        // Parsing without exceptions gives a discarded value for damaged text. That is not an
        // array, so the next line answers an empty list; entries that are not strings are skipped
        // later.
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (!parsed.is_array()) return {};
        std::vector<std::string> out;
        for (const auto& item : parsed)
            if (item.is_string()) out.push_back(item.get<std::string>());
        return out;
    }
    std::vector<platform::UUID> heldRemoteDeletions() override { return uuids(heldKey); }
    std::vector<platform::UUID> incomingRemoteDeletions() override {
        // uuids() and stringList() take no lock themselves, so the caller holds inboxLock_ around
        // them. It is not recursive: taking it again further down would block.
        std::lock_guard guard(inboxLock_);
        return uuids(inboxKey);
    }
    void appendIncomingRemoteDeletions(const std::vector<platform::UUID>& ids) override {
        // Held over the whole read, change and write. Two threads that each read the old list and
        // wrote their own would otherwise lose one of the additions.
        std::lock_guard guard(inboxLock_);
        auto list = stringList(inboxKey);
        for (const auto& id : ids)
            if (std::ranges::find(list, SuiteDocsSchema::idText(id)) == list.end())
                list.push_back(SuiteDocsSchema::idText(id));
        setStringList(list, inboxKey);
    }
    void removeIncomingRemoteDeletions(const std::vector<platform::UUID>& ids) override {
        // Nothing to remove, so the stored list is not read and rewritten.
        if (ids.empty()) return;
        std::lock_guard guard(inboxLock_);
        auto list = stringList(inboxKey);
        for (const auto& id : ids) std::erase(list, SuiteDocsSchema::idText(id));
        setStringList(list, inboxKey);
    }
    void applyRemoteDeletion(const platform::UUID& id) override { note("delete:" + nameOf(id)); }
    void reconcile(const std::vector<platform::UUID>& ids, const cloud::RecordZoneID& zone,
                   cloud::Database&) override {
        std::string names;
        for (const auto& id : ids) {
            if (!names.empty()) names += ',';
            names += nameOf(id);
        }
        // Notes the zone and the names in the order given, and deletes nothing. The order
        // therefore matters when a test expects more than one name.
        note("reconcile:" + zone.zoneName + ":" + names);
    }

    // A row of a document in the documents folder, its file written when local.
    RemoteRow addRow(const std::string& name, bool enrolled = true, const std::string& hash = "h-local",
                     bool fileThere = true) {
        RemoteRow row;
        row.docID = platform::UUID::random();
        row.name = name;
        row.relativePath = name;
        // Both hashes start equal, so the row looks fully synced. Tests make it differ by changing
        // one hash, or pass an empty one for a document that was not synced yet.
        row.contentHash = hash;
        row.syncedHash = hash;
        row.enrolled = enrolled;
        // Without the file, the row still claims to be local; this is how a test sets up a
        // document whose file has vanished.
        if (fileThere) testfiles::write(documents_ / name, "content of " + name);
        EXPECT_TRUE(store_->upsert(row));
        std::lock_guard guard(mutex_);
        // Lets nameOf() show the readable name in the calls. A document that did not come through
        // here appears by its identifier text.
        names_[row.docID] = name;
        return row;
    }
    // Both value() calls throw when the read fails or no such row exists, which fails the test at
    // this point.
    RemoteRow rowOf(const platform::UUID& id) { return store_->row(id).value().value(); }
    std::vector<std::string> take() {
        std::lock_guard guard(mutex_);
        // Hands over the calls and leaves an empty list, so a step that is not checked still needs
        // a take() before the next exact comparison.
        return std::exchange(calls, {});
    }
    std::vector<std::string> takeLines() {
        std::lock_guard guard(mutex_);
        return std::exchange(lines, {});
    }

    static constexpr const char* inboxKey = "incomingRemoteDeletions";
    // The same key is written out as a literal in the reconcile test, so the two must stay equal.
    static constexpr const char* heldKey = "heldRemoteDeletions";
    std::set<platform::UUID> dirty;
    // Record names, such as documentRecordName() makes, not document identifiers.
    std::set<std::string> pendingSaves;
    bool due = false;
    bool localFactsChanged = false;
    std::shared_ptr<cloud::Container> container_;

private:
    void note(const std::string& call) {
        std::lock_guard guard(mutex_);
        calls.push_back(call);
    }
    std::string nameOf(const platform::UUID& id) {
        // Takes the same mutex as note(). The callers build the text first and then call note(),
        // so this lock is already released when note() takes it; calling nameOf() while holding it
        // would block.
        std::lock_guard guard(mutex_);
        auto it = names_.find(id);
        return it == names_.end() ? SuiteDocsSchema::idText(id) : it->second;
    }
    std::vector<platform::UUID> uuids(const std::string& key) {
        std::vector<platform::UUID> out;
        // Entries that do not parse as an identifier are dropped, so the result can be shorter
        // than the stored list.
        for (const auto& text : stringList(key))
            if (auto id = platform::UUID::parse(text)) out.push_back(*id);
        return out;
    }

    const std::string appKey_ = "ka";
    const remotefs::path documents_, thumbs_, incoming_;
    const platform::DispatchQueue work_;
    std::unique_ptr<SuiteDocumentStore> store_;
    // inboxLock_ covers the stored inbox list; mutex_ covers the calls, the log lines and the
    // names. No method of the fake takes one while holding the other, so their order cannot
    // matter.
    std::mutex inboxLock_, mutex_;
    std::vector<std::string> calls, lines;
    std::map<platform::UUID, std::string> names_;
};

// Holds a fresh sync and the class under test for each run. The helpers drive an event and wait
// for its queued work, so that a test can read the results straight after the call.
class SuiteDocumentRemoteChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Also called by tests in the middle of a loop. The new folder brings an empty store,
        // which the deletion shares and the row counts depend on.
        folder = platform::testing::makeScratchFolder("remote");
        sync = std::make_shared<FakeSuiteDocumentSync>(folder);
        changes = std::make_unique<SuiteDocumentRemoteChanges>(sync);
    }
    // The server's record of a document, with a thumbnail when one is given.
    cloud::Record remoteRecord(const platform::UUID& id, const std::string& name,
                               const std::string& hash, const std::string& thumb = {},
                               const std::string& zone = "SuiteDocs-ka") {
        SDDocumentRecord document;
        document.id = id;
        document.name = name;
        document.relativePath = name;
        document.contentType = "public.data";
        document.byteSize = 77;
        document.contentHash = hash;
        // The byte size, the device name and the origin device come back in later checks, as 77,
        // "Laptop" and "FIRST"; changing them here breaks those.
        document.modifiedAt = platform::Date::fromReference(500);
        document.deviceID = "REMOTE";
        document.deviceName = "Laptop";
        document.platform = "ios";
        document.originDeviceID = "FIRST";
        // An empty text means a record without a thumbnail. Otherwise the text itself becomes the
        // content of the .png file, which is enough because the tests compare contents and decode
        // no image.
        if (!thumb.empty()) {
            const auto file = folder / "assets" / (name + ".png");
            testfiles::write(file, thumb);
            document.thumb = cloud::Asset(file);
        }
        // The zone is built from its name instead of zoneID(), so that a test can put a document
        // record into the content zone and see it passed over.
        cloud::Record record(std::string(SuiteDocsSchema::RecordType::document),
                             cloud::RecordID{SuiteDocsSchema::documentRecordName(id),
                                             cloud::RecordZoneID{zone, std::string(cloud::currentUserDefaultName)}});
        document.write(record);
        return record;
    }
    void apply(const std::vector<cloud::Record>& records,
               cloud::DatabaseScope scope = cloud::DatabaseScope::privateDatabase) {
        changes->applyFetchedRecords(records, scope);
        // The checks read the rows and calls right after this returns, so work that was put on a
        // queue has to run first.
        time.runUntilIdle();
    }
    void deleteRemotely(const std::vector<platform::UUID>& ids) {
        std::vector<cloud::RecordID> recordIDs;
        for (const auto& id : ids)
            recordIDs.push_back(cloud::RecordID{SuiteDocsSchema::documentRecordName(id), SuiteDocsSchema::zoneID("ka")});
        // Gives the whole list as one batch and then finishes the fetch. The batch is judged
        // together: five identifiers lead to one "held:5", not to five separate decisions.
        changes->applyFetchedDeletions(recordIDs, cloud::DatabaseScope::privateDatabase);
        changes->fetchFinished(cloud::DatabaseScope::privateDatabase);
        time.runUntilIdle();
    }
    remotefs::path thumbOf(const platform::UUID& id) const {
        // Must follow the name under which thumbnails are installed, the identifier text with
        // ".png"; the tests read, write and look for the files here.
        return sync->thumbsDirectory() / (SuiteDocsSchema::idText(id) + ".png");
    }

    // Declared first and so destroyed last, after the sync and the class under test that run
    // within this scope.
    platform::testing::TestTimeScope time;
    remotefs::path folder;
    std::shared_ptr<FakeSuiteDocumentSync> sync;
    std::unique_ptr<SuiteDocumentRemoteChanges> changes;
};

TEST_F(SuiteDocumentRemoteChangesTest, FetchedRecordsReachTheRowsAndThumbnailsByTheDocumentsState) {
    // Other scopes and the content zone change nothing.
    const auto stranger = platform::UUID::random();
    // The same document comes first in the shared scope and then in the content zone. It has no
    // row, so if either were accepted, a "new:" call would show it.
    apply({remoteRecord(stranger, "x", "h")}, cloud::DatabaseScope::sharedDatabase);
    apply({remoteRecord(stranger, "x", "h", "t", "SuiteDocs-ka-bytes")});
    EXPECT_TRUE(sync->take().empty());

    // A new document goes to the sync; the thumbnail is installed first.
    apply({remoteRecord(stranger, "fresh.txt", "h", "server thumb")});
    EXPECT_EQ(sync->take(), (std::vector<std::string>{"new:fresh.txt", "listChanged"}));
    EXPECT_EQ(testfiles::read(thumbOf(stranger)), "server thumb");
    // The incoming copy of the thumbnail must not stay behind once the file is installed.
    EXPECT_TRUE(remotefs::is_empty(sync->incomingDirectory()));

    // A document outside the sync only gets its thumbnail.
    const auto outside = sync->addRow("outside.txt", false);
    apply({remoteRecord(outside.docID, "outside.txt", "h-other", "thumb 2")});
    // The record carries another hash and device, yet the whole row compares equal: a document
    // that is not enrolled takes no facts from the server.
    EXPECT_EQ(sync->rowOf(outside.docID), outside);
    EXPECT_EQ(testfiles::read(thumbOf(outside.docID)), "thumb 2");

    // A thumbnail made here and not yet sent stays; the incoming copy goes.
    auto own = sync->addRow("own.txt");
    // This bit is what protects the file "mine". The hash in the record equals the local one, so
    // the thumbnail is the one thing in dispute.
    own.pendingMask = RemotePending::thumbnail;
    ASSERT_TRUE(sync->store().upsert(own));
    testfiles::write(thumbOf(own.docID), "mine");
    apply({remoteRecord(own.docID, "own.txt", "h-local", "theirs")});
    EXPECT_EQ(testfiles::read(thumbOf(own.docID)), "mine");
    EXPECT_TRUE(remotefs::is_empty(sync->incomingDirectory()));
    // Drops the calls of the last two steps, because the next check compares the complete list.
    sync->take();

    // The server's hash is this device's: synced, no download, pending sent.
    auto same = sync->addRow("same.txt", true, "h-new");
    // Makes the last synced version older than the file, as if the upload had reached the server
    // but its confirmation had not been stored.
    same.syncedHash = "h-old";
    same.pendingMask = RemotePending::bytes | RemotePending::metadata;
    ASSERT_TRUE(sync->store().upsert(same));
    apply({remoteRecord(same.docID, "same.txt", "h-new")});
    auto sameRow = sync->rowOf(same.docID);
    EXPECT_EQ(sameRow.syncedHash, "h-new");
    // The server already has these bytes, so their bit goes and 3 becomes 1. The metadata is still
    // unsent, which is why the calls below contain "send:same.txt:1".
    EXPECT_EQ(sameRow.pendingMask, RemotePending::metadata);
    EXPECT_EQ(sameRow.remoteHash, "h-new");
    EXPECT_EQ(sameRow.remoteDeviceName, "Laptop");
    EXPECT_EQ(sameRow.originDeviceID, "FIRST");
    EXPECT_EQ(sync->take(), (std::vector<std::string>{"refresh:same.txt", "rename:same.txt",
                                                      "send:same.txt:1", "listChanged"}));

    // Another version: waits while the file has unsaved changes, else is downloaded.
    const auto edited = sync->addRow("edited.txt");
    // Both documents get the same remote hash; the unsaved changes noted here are the one
    // difference that decides between waiting and downloading.
    sync->dirty.insert(edited.docID);
    const auto plain = sync->addRow("plain.txt");
    apply({remoteRecord(edited.docID, "edited.txt", "h-remote"), remoteRecord(plain.docID, "plain.txt", "h-remote")});
    auto calls = sync->take();
    EXPECT_NE(std::ranges::find(calls, "waiting:edited.txt"), calls.end());
    EXPECT_EQ(std::ranges::find(calls, "download:edited.txt"), calls.end());
    const std::vector<std::string> plainOrder{"dropStaged:plain.txt", "withdraw:doc,bytes", "download:plain.txt"};
    // Gives the position of a call, or the size of the list when it is missing. The loop below
    // therefore proves presence by asking for a position below the size.
    auto at = [&](const std::string& c) { return std::ranges::find(calls, c) - calls.begin(); };
    for (const auto& call : plainOrder) EXPECT_LT(at(call), static_cast<long>(calls.size())) << call;
    // The staged copy goes before the queued saves are withdrawn. The place of the download is not
    // checked.
    EXPECT_LT(at(plainOrder[0]), at(plainOrder[1]));
    auto lines = sync->takeLines();
    EXPECT_NE(std::ranges::find(lines, "«edited.txt»: newer version from Laptop waits (unsaved changes here)"),
              lines.end());

    // A local document whose file vanished turns cloud-only with no hash.
    const auto vanished = sync->addRow("gone.txt", true, "h-local", false);
    apply({remoteRecord(vanished.docID, "gone.txt", "h-remote")});
    auto goneRow = sync->rowOf(vanished.docID);
    EXPECT_EQ(goneRow.bytesState, SuiteDocumentStore::BytesState::cloudOnly);
    // With no file there are no local bytes for a hash to describe. An old hash left here would
    // claim a version this device no longer has; the size comes from the record instead.
    EXPECT_EQ(goneRow.contentHash, "");
    EXPECT_EQ(goneRow.byteSize, 77);
    // No "download:" appears: whether to fetch the bytes is left to the sync's automatic download.
    EXPECT_EQ(sync->take(), (std::vector<std::string>{"rename:gone.txt", "autoDownload:gone.txt", "listChanged"}));
}

// The cases fix both limits of the hold. Four of four is the full set but too few to hold; five of
// nine is more than half and is held; five of ten is exactly half and goes through.
TEST_F(SuiteDocumentRemoteChangesTest, DeletionsAreAppliedOrHeldByTheirShareOfTheEnrolledDocuments) {
    struct HoldCase {
        std::size_t deletions, enrolled;
        bool held;
    };
    for (const auto& c : std::vector<HoldCase>{{4, 4, false}, {5, 9, true}, {5, 10, false}}) {
        // Each case needs its own store, since the share is counted against the enrolled rows and
        // those of the case before would add to them.
        SetUp();
        std::vector<platform::UUID> ids;
        for (std::size_t i = 0; i < c.enrolled; ++i)
            ids.push_back(sync->addRow(fmt::format("d{}.txt", i)).docID);
        // Shrinks the list to the first identifiers; the other rows stay enrolled and make up the
        // rest of the share.
        ids.resize(c.deletions);
        deleteRemotely(ids);
        auto calls = sync->take();
        const auto deleted = std::ranges::count_if(calls, [](auto& s) { return s.starts_with("delete:"); });
        EXPECT_EQ(deleted, c.held ? 0 : static_cast<long>(c.deletions)) << c.deletions << "/" << c.enrolled;
        EXPECT_EQ(std::ranges::count(calls, "held:" + std::to_string(c.deletions)), c.held ? 1 : 0);
        // A batch that is applied announces the list once, however many documents it had. A held
        // batch leaves the list as it was and announces nothing.
        EXPECT_EQ(std::ranges::count(calls, "listChanged"), c.held ? 0 : 1);
        EXPECT_EQ(sync->heldRemoteDeletions().size(), c.held ? c.deletions : 0u);
        // Empty in both outcomes: applied deletions are done with, and held ones have moved to
        // their own list.
        EXPECT_TRUE(sync->incomingRemoteDeletions().empty());
    }

    // Held deletions accumulate; the event names them all.
    SetUp();
    std::vector<platform::UUID> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(sync->addRow(fmt::format("e{}.txt", i)).docID);
    deleteRemotely({ids.begin(), ids.begin() + 5});
    // Overlaps the first batch by one document, index 4, so 5 + 5 gives 9 different ones. A list
    // that kept repeats would have 10, and an event for the new batch alone would say "held:5"
    // twice.
    deleteRemotely({ids.begin() + 4, ids.end()});
    auto calls = sync->take();
    EXPECT_EQ(std::ranges::count(calls, "held:5"), 1);
    EXPECT_EQ(std::ranges::count(calls, "held:9"), 1);
    EXPECT_EQ(sync->heldRemoteDeletions().size(), 9u);
    auto lines = sync->takeLines();
    EXPECT_NE(std::ranges::find(lines, "5 remote deletions out of 9 documents — HELD, waiting for the user"),
              lines.end());

    // Documents without an enrolled row leave the inbox with a line and no change.
    const auto outside = sync->addRow("outside.txt", false);
    const auto unknown = platform::UUID::random();
    // Neither document counts as enrolled, so there is nothing to delete or to hold. An empty
    // take() shows that the nine held documents are not announced again either.
    deleteRemotely({outside.docID, unknown});
    EXPECT_TRUE(sync->take().empty());
    lines = sync->takeLines();
    EXPECT_NE(std::ranges::find(lines, "remote deletion of " + SuiteDocsSchema::idText(unknown) +
                                           " — not in the sync on this device, nothing to do"),
              lines.end());
    EXPECT_TRUE(sync->incomingRemoteDeletions().empty());

    // Other scopes and the content zone never reach the inbox.
    changes->applyFetchedDeletions({cloud::RecordID{SuiteDocsSchema::documentRecordName(ids[0]), SuiteDocsSchema::bytesZoneID("ka")}},
                                   cloud::DatabaseScope::privateDatabase);
    changes->applyFetchedDeletions({cloud::RecordID{SuiteDocsSchema::documentRecordName(ids[0]), SuiteDocsSchema::zoneID("ka")}},
                                   cloud::DatabaseScope::sharedDatabase);
    EXPECT_TRUE(sync->incomingRemoteDeletions().empty());
}

// Five rows are set up and one of them may be asked about. The others drop out for one reason
// each: unsent metadata, a save still queued in the engine, a deletion already held, and an empty
// synced hash.
TEST_F(SuiteDocumentRemoteChangesTest, TheFirstFinishedFetchOfARunReconcilesTheSyncedDocuments) {
    // The backend takes its time from the test clock that is current while `time` is alive, so the
    // cast expects a TestClock there.
    auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite,
                                                      std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer()));
    ASSERT_TRUE(made);
    // reconcile() takes a database by reference, so this test needs a real container. The other
    // tests leave container_ null.
    sync->container_ = (*made)->container("alice");
    const auto synced = sync->addRow("synced.txt");
    auto unsent = sync->addRow("unsent.txt");
    unsent.pendingMask = RemotePending::metadata;
    ASSERT_TRUE(sync->store().upsert(unsent));
    const auto queued = sync->addRow("queued.txt");
    sync->pendingSaves.insert(SuiteDocsSchema::documentRecordName(queued.docID));
    const auto held = sync->addRow("held.txt");
    sync->setStringList({SuiteDocsSchema::idText(held.docID)}, "heldRemoteDeletions");
    sync->addRow("never.txt", true, "");  // not synced yet: empty synced hash

    sync->due = true;
    changes->fetchFinished(cloud::DatabaseScope::privateDatabase);
    time.runUntilIdle();
    // The second finish must do nothing, because the first one cleared the flag. The single
    // "reconcile:" entry below covers both calls.
    changes->fetchFinished(cloud::DatabaseScope::privateDatabase);
    time.runUntilIdle();
    EXPECT_EQ(sync->take(), std::vector<std::string>{"reconcile:SuiteDocs-ka:synced.txt"});
    EXPECT_FALSE(sync->due);
    (void)synced;
}

// Each reason starts from the same two rows, one local and one cloud-only. After a reset of the
// encrypted data the sync goes on and sends the local document again; after a purge the document
// stays on the device but leaves the sync.
TEST_F(SuiteDocumentRemoteChangesTest, ARemovedZoneResetsTheSyncOneOfTwoWays) {
    for (const auto reason : {cloud::ZoneDeletionReason::encryptedDataReset, cloud::ZoneDeletionReason::purged}) {
        SetUp();
        auto local = sync->addRow("local.txt");
        // The tag and the archived fields are filled so that the purge branch can show them being
        // cleared; empty ones would pass without proof.
        local.changeTag = "tag";
        local.systemFields = platform::Data{1, 2};
        ASSERT_TRUE(sync->store().upsert(local));
        auto cloudOnly = sync->addRow("cloud.txt", true, "h", false);
        cloudOnly.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
        ASSERT_TRUE(sync->store().upsert(cloudOnly));
        testfiles::write(thumbOf(cloudOnly.docID), "t");
        // The entry needs no valid identifier, as the purge check merely asks whether the list is
        // empty afterwards.
        sync->setStringList({"A"}, "pendingRemoteDeletes");

        // The content zone and other scopes are passed over.
        changes->zoneRemoved(SuiteDocsSchema::bytesZoneID("ka"), reason, cloud::DatabaseScope::privateDatabase);
        changes->zoneRemoved(SuiteDocsSchema::zoneID("ka"), reason, cloud::DatabaseScope::sharedDatabase);
        time.runUntilIdle();
        EXPECT_TRUE(sync->take().empty());

        changes->zoneRemoved(SuiteDocsSchema::zoneID("ka"), reason, cloud::DatabaseScope::privateDatabase);
        time.runUntilIdle();
        auto calls = sync->take();
        // Guards the two indexed reads and the `begin() + 2` ranges below.
        ASSERT_GE(calls.size(), 2u);
        // Queued changes of both zones are dropped before anything else. Had the reset come first,
        // the new sends could have been dropped with the old ones.
        EXPECT_EQ(calls[0], "dropQueued:SuiteDocs-ka");
        EXPECT_EQ(calls[1], "dropQueued:SuiteDocs-ka-bytes");
        auto rows = *sync->store().allRows();
        if (reason == cloud::ZoneDeletionReason::encryptedDataReset) {
            // The cloud-only row is gone and the local one is sent with mask 3; both effects come
            // from the fake's resetLocalSyncState().
            EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
                      (std::vector<std::string>{"resetLocal", "send:local.txt:3"}));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_TRUE(rows[0].enrolled);
        } else {
            // "resetLocal" is not among these calls, so the row changes checked below were made by
            // the class under test and not by the fake.
            EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
                      (std::vector<std::string>{"clearStaging", "listChanged"}));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].name, "local.txt");
            EXPECT_FALSE(rows[0].enrolled);
            EXPECT_EQ(rows[0].pendingMask, 0);
            EXPECT_EQ(rows[0].syncedHash, "");
            EXPECT_EQ(rows[0].changeTag, std::nullopt);
            EXPECT_EQ(rows[0].systemFields, std::nullopt);
            // The cloud-only row was removed, and its thumbnail must go with it.
            EXPECT_FALSE(remotefs::exists(thumbOf(cloudOnly.docID)));
            EXPECT_TRUE(sync->stringList("pendingRemoteDeletes").empty());
            auto lines = sync->takeLines();
            EXPECT_NE(std::ranges::find(lines, "the app's iCloud data was deleted (purged) — documents kept "
                                               "on this device, out of the sync"),
                      lines.end());
        }
    }
}

}  // namespace
}  // namespace suitesyncdocuments
