// A document sync taking in other devices' changes: records fetched from a
// SQLite cloud store that a second device of the same user wrote, against the
// recording engine so that every order of events can be forced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/SHA256.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"
#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteFaultRules.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using cloud::testing::BackendFixture;
using cloud::testing::FaultInjectingTransport;
using Pending = SuiteDocumentStore::Pending;
using BytesState = SuiteDocumentStore::BytesState;
using DocumentRow = SuiteDocumentStore::DocumentRow;
using testing::SyncFrame;

// Rows and records hold digests as hex text, so the tests compare this result with their fields as
// plain strings.
std::string hashOf(const std::string& text) {
    return platform::SHA256::hexDigest(text);
}

// Gives positions rather than the changes themselves, so a test can count one kind, fetch a change
// by index, or compare when two kinds happened. For an install followed by a conflict copy, asking
// for the copy gives {1}; asking for a kind that did not occur gives an empty list.
template <class T>
std::vector<std::size_t> indexesOf(const std::vector<SuiteDocumentChange>& changes) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (std::holds_alternative<T>(changes[i])) found.push_back(i);
    return found;
}

// Matches part of a line, so ids, names and other text around the phrase need not be spelled out.
// One hit anywhere in the list is enough; the check says nothing about how often or when the line
// was logged.
bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::ranges::any_of(
        lines, [&](const auto& line) { return line.find(part) != std::string::npos; });
}

// Joins two containers of one user over a single backend. Tests write through `other` as the
// second device, then hand the record to the sync themselves with `apply`, so nothing arrives at a
// moment the test did not choose. `here` is the side under test, and its transport can record
// calls and inject faults.
class SuiteDocumentSyncRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast gives null unless the shared clock is a TestClock. The `time` member exists by
        // now, since members are constructed before SetUp runs.
        auto made = BackendFixture::make(
            cloud::testing::Backend::sqlite,
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer()));
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        other = fixture->container("alice");
        // Only this device's transport is wrapped. What `other` publishes or deletes therefore
        // never appears in `injector->calls()` and never meets a fault rule, which keeps the call
        // counts in the tests exact.
        here = fixture->container("alice", cloud::Environment::development, [this](auto inner) {
            injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
            return injector;
        });
        sync = &frame.open();
        frame.engine->cloudContainer = here;
        frame.engine->start();
        // The other device creates both zones up front, because `publish` and the deletions in the
        // tests address records inside them.
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {cloud::RecordZone{sync->metadataZoneID(), std::nullopt},
                                   cloud::RecordZone{sync->bytesZoneID(), std::nullopt}};
        ASSERT_TRUE(other->privateCloudDatabase().modifyRecordZones(zones));
    }
    void TearDown() override {
        // `sync` is still null when an ASSERT ended SetUp early. Otherwise downloads that are
        // still running must finish here, before the members they use are destroyed.
        if (sync) sync->waitForDownloads();
    }

    // Another device's version of a document: its description and content records.
    SDDocumentRecord publish(const platform::UUID& id, const std::string& path,
                             const std::string& content, platform::Date modifiedAt,
                             std::optional<std::string> announcedHash = std::nullopt) {
        // The source file lies outside the documents folder, under the id as its name, so it
        // cannot be taken for a local document. Publishing the same id again overwrites it.
        const fs::path file = frame.root / "elsewhere" / SuiteDocsSchema::idText(id);
        testfiles::write(file, content);
        SDDocumentRecord document;
        document.id = id;
        document.relativePath = path;
        document.name = fs::path(path).stem().string();
        document.byteSize = static_cast<std::int64_t>(content.size());
        document.contentHash = hashOf(content);
        document.modifiedAt = modifiedAt;
        document.deviceID = "LAPTOP-ID";
        document.deviceName = "Laptop";
        document.appKey = sync->appKey();
        document.platform = "linux";
        cloud::Record record(
            std::string(SuiteDocsSchema::RecordType::document),
            RecordID{SuiteDocsSchema::documentRecordName(id), sync->metadataZoneID()});
        document.write(record);
        // `announcedHash` changes only the content record; the description keeps the true hash of
        // the content. A test can thus make the two records disagree.
        SDDocumentBytesRecord bytes{id, cloud::Asset(file),
                                    announcedHash.value_or(document.contentHash)};
        cloud::Record bytesRecord(
            std::string(SuiteDocsSchema::RecordType::bytes),
            RecordID{SuiteDocsSchema::bytesRecordName(id), sync->bytesZoneID()});
        bytes.write(bytesRecord);
        cloud::ModifyRecordsRequest request;
        request.recordsToSave = {record, bytesRecord};
        // `allKeys` saves without comparing versions, so publishing over a record that already
        // exists replaces it instead of failing as a conflict.
        request.savePolicy = cloud::SavePolicy::allKeys;
        // EXPECT is needed here, since gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(other->privateCloudDatabase().modifyRecords(request));
        // The caller gets the description as a plain value. It can change a field and pass it to
        // `apply` again, as the rename test does, without saving anything to the server.
        return document;
    }

    // The fetched record applied on the work queue, as the engine hands it over.
    void apply(const SDDocumentRecord& record) {
        // The order of the three steps matters. Applying the record may start a download, the wait
        // lets that download end, and the empty job then returns only after work the download had
        // already queued. Checking the row without the last step could see the state before the
        // install was recorded.
        sync->onWork([&] { sync->applyFetchedDocument(record); });
        sync->waitForDownloads();
        sync->work().sync([] {});
    }

    // A synced local document whose file holds `content`.
    DocumentRow syncedLocal(const platform::UUID& id, const std::string& path,
                            const std::string& content) {
        // Enrolment makes a new document with an id of its own and parts waiting to be sent. The
        // rest of this method turns that row into one that looks as if a sync had already
        // completed under the id the test chose.
        testfiles::write(frame.documents / path, content);
        auto enrolled = sync->onWork([&] { return sync->enrolFile(frame.documents / path); });
        EXPECT_TRUE(enrolled);
        // The enrolled row is deleted before the changed one is stored. Changing the id alone
        // would leave two rows for the same path.
        auto row = frame.storedRow(*enrolled);
        (void)sync->store().deleteRow(row.docID);
        row.docID = id;
        // Equal hashes for the file, the last synced version and the server mean that neither side
        // has changed since. A test creates a local edit by writing the file afterwards, and a
        // remote one by publishing other content.
        row.syncedHash = row.remoteHash = row.contentHash;
        row.pendingMask = 0;
        row.remoteDeviceName = "Laptop";
        EXPECT_TRUE(sync->store().upsert(row));
        // The tag on the file has to name the same id as the row, so it is written again after the
        // id was replaced.
        SuiteDocumentTag::write(id, frame.documents / path);
        return row;
    }

    // Lists the folder where fetched content waits before it is installed. Tests use it to see
    // whether a download left a copy behind.
    std::vector<fs::path> incoming() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(sync->incomingDirectory()))
            files.push_back(entry.path());
        return files;
    }

    // Declaration order is part of the setup, because members are destroyed in reverse. `frame`,
    // which gives out `sync`, goes before the injector, the containers and the fixture, and the
    // time scope outlives them all.
    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<cloud::Container> other, here;
    std::shared_ptr<FaultInjectingTransport> injector;
    SyncFrame frame;
    // Points at the object that `frame.open()` returned by reference; the fixture does not delete
    // it.
    SuiteDocumentSync* sync = nullptr;
    const platform::Date noon = platform::Date::fromUnixTime(1'700'000'000);
};

TEST_F(SuiteDocumentSyncRemoteTest, ANewSmallDocumentIsDownloadedAndTaggedInPlace) {
    const auto id = platform::UUID::random();
    // The eight bytes are within the threshold that applies when a test sets none, so applying the
    // record is enough to bring the file in.
    const auto record = publish(id, "Notes/plan.txt", "the plan", noon);
    apply(record);

    const auto row = frame.storedRow(id);
    EXPECT_EQ(row.bytesState, BytesState::local);
    EXPECT_EQ(testfiles::read(frame.documents / "Notes/plan.txt"), "the plan");
    EXPECT_EQ(row.contentHash, hashOf("the plan"));
    EXPECT_EQ(row.syncedHash, row.contentHash);
    EXPECT_EQ(row.cloudPath, "Notes/plan.txt");
    EXPECT_EQ(SuiteDocumentTag::read(frame.documents / "Notes/plan.txt"), id);
    EXPECT_TRUE(incoming().empty());
    EXPECT_TRUE(hasLine(frame.lines(), "⇩ bytes of «plan» installed"));

    // Asking again answers the local file without a fetch.
    const auto fetchesBefore = injector->calls().size();
    auto again = sync->download(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, frame.documents / "Notes/plan.txt");
    EXPECT_EQ(injector->calls().size(), fetchesBefore);
}

TEST_F(SuiteDocumentSyncRemoteTest, ManyDocumentsArrivingAtOnceAreAllDownloaded) {
    // More downloads than the global queues have threads at first.
    std::vector<SDDocumentRecord> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(publish(platform::UUID::random(), "many/" + std::to_string(i) + ".txt",
                                  "bytes " + std::to_string(i), noon));
    // All forty records are applied in one job on the work queue, so their downloads overlap.
    // Calling `apply` for each would wait for every download before the next one started.
    sync->onWork([&] {
        for (const auto& record : records) sync->applyFetchedDocument(record);
    });
    sync->waitForDownloads();
    for (const auto& record : records)
        EXPECT_EQ(frame.storedRow(record.id).bytesState, BytesState::local) << record.relativePath;
}

TEST_F(SuiteDocumentSyncRemoteTest, LargeDocumentsStayInTheCloudUntilAsked) {
    // Four bytes allowed against five in the document: "12345" is just over the limit, so only its
    // row is created. The explicit `download` below fetches it despite the threshold.
    sync->setAutoDownloadThreshold(4);
    const auto id = platform::UUID::random();
    apply(publish(id, "big.txt", "12345", noon));
    EXPECT_EQ(frame.storedRow(id).bytesState, BytesState::cloudOnly);
    EXPECT_FALSE(fs::exists(frame.documents / "big.txt"));

    auto downloaded = sync->download(id);
    ASSERT_TRUE(downloaded) << SuiteDocumentSync::description(downloaded.error());
    EXPECT_EQ(testfiles::read(*downloaded), "12345");

    auto unknown = sync->download(platform::UUID::random());
    ASSERT_FALSE(unknown);
    // `std::get` throws if the error holds another alternative, so this line also checks that the
    // sync's own error came back rather than one from the cloud.
    EXPECT_EQ(std::get<SuiteDocumentSyncError>(unknown.error()).kind,
              SuiteDocumentSyncError::Kind::unknownDocument);
}

TEST_F(SuiteDocumentSyncRemoteTest, AVersionIsTakenInByTheThreeHashes) {
    const auto later = platform::Date::fromUnixTime(1'800'000'000);
    struct Case {
        const char* name;
        bool editedHere;
        bool dirty;
        bool sameContent;
        std::string expectedFile;
        std::int64_t expectedPending;
    };
    // The hashes compared are those of the file, the last synced version and the remote version.
    // In the first case file and synced are both "base", so "remote" replaces the file. In the
    // second all three are equal, so there is nothing to install. In the third the file is also as
    // synced, but the unsaved mark holds the replacement back.
    const std::vector<Case> cases{
        {"unchanged here", false, false, false, "remote", 0},
        {"same content", false, false, true, "remote", 0},
        {"unsaved edits", false, true, false, "base", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = platform::UUID::random();
        const std::string path = std::string(c.name) + ".txt";
        syncedLocal(id, path, c.sameContent ? "remote" : "base");
        if (c.dirty) sync->setHasUnsavedChanges(id, true);
        // Discards the changes that the setup caused, so that the list read after `apply` holds
        // only what the remote version brought about.
        frame.takeChanges();
        apply(publish(id, path, "remote", later));

        EXPECT_EQ(testfiles::read(frame.documents / path), c.expectedFile);
        const auto row = frame.storedRow(id);
        EXPECT_EQ(row.pendingMask, c.expectedPending);
        const auto changes = frame.takeChanges();
        if (c.dirty) {
            EXPECT_FALSE(indexesOf<SuiteDocumentChanges::RemoteChangeWaiting>(changes).empty());
            // Once the edits end, the waiting version is fetched; both sides
            // changed? No: the file is as synced, so it is replaced.
            sync->setHasUnsavedChanges(id, false);
            // The first empty job lets the work queued by clearing the mark run, so the download
            // has started before the wait. The second lets the result of that download be
            // recorded. Waiting for downloads first could find none and return too early.
            sync->work().sync([] {});
            sync->waitForDownloads();
            sync->work().sync([] {});
            EXPECT_EQ(testfiles::read(frame.documents / path), "remote");
        } else {
            EXPECT_EQ(row.syncedHash, hashOf("remote"));
            // Equal content is recorded as synced without announcing an install, since the file
            // was not replaced.
            EXPECT_EQ(indexesOf<SuiteDocumentChanges::RemoteVersionInstalled>(changes).size(),
                      c.sameContent ? 0u : 1u);
        }
    }
}

TEST_F(SuiteDocumentSyncRemoteTest, WhenBothSidesChangedTheLaterStaysAndTheOtherBecomesACopy) {
    for (const bool remoteIsLater : {true, false}) {
        SCOPED_TRACE(remoteIsLater ? "remote later" : "local later");
        const auto id = platform::UUID::random();
        const std::string path = remoteIsLater ? "remote-wins.txt" : "local-wins.txt";
        syncedLocal(id, path, "base");
        testfiles::write(frame.documents / path, "edited here");
        // The remote date is derived from the time the file really has on disk, 60 seconds to
        // either side. Which version is later then depends only on the loop variable and not on
        // when the test runs.
        const auto localDate = SuiteFileOps::regularFileStat(frame.documents / path)->second;
        const auto remoteDate = platform::Date::fromReference(localDate.secondsSinceReferenceDate +
                                                              (remoteIsLater ? 60 : -60));
        frame.takeChanges();
        apply(publish(id, path, "edited there", remoteDate));

        const auto changes = frame.takeChanges();
        const auto copies = indexesOf<SuiteDocumentChanges::ConflictCopyCreated>(changes);
        ASSERT_EQ(copies.size(), 1u);
        const auto& created =
            std::get<SuiteDocumentChanges::ConflictCopyCreated>(changes[copies[0]]);
        EXPECT_EQ(testfiles::read(frame.documents / path),
                  remoteIsLater ? "edited there" : "edited here");
        // The losing text survives in the copy. With the remote version later, the document's path
        // holds "edited there" and the copy "edited here"; with the local version later it is the
        // reverse.
        EXPECT_EQ(testfiles::read(created.copyURL), remoteIsLater ? "edited here" : "edited there");
        // The copy is named after the device whose text it holds: Desk for this one, Laptop for
        // the publisher.
        EXPECT_NE(created.copyURL.filename().string().find(remoteIsLater ? "(conflict Desk "
                                                                         : "(conflict Laptop "),
                  std::string::npos);
        // The copy is a document of its own with a new id, and both of its parts are waiting to be
        // sent so that the other devices get it too.
        ASSERT_TRUE(created.copyDocID);
        EXPECT_EQ(frame.storedRow(*created.copyDocID).pendingMask,
                  Pending::metadata | Pending::bytes);
        const auto row = frame.storedRow(id);
        if (remoteIsLater) {
            EXPECT_EQ(row.pendingMask, 0);
            EXPECT_EQ(row.contentHash, hashOf("edited there"));
            const auto installed = indexesOf<SuiteDocumentChanges::RemoteVersionInstalled>(changes);
            ASSERT_EQ(installed.size(), 1u);
            // The install must be announced before the copy, and listeners receive the two in that
            // order.
            EXPECT_LT(installed[0], copies[0]);
        } else {
            // The local version won, so its description and content still have to go up. The mask
            // is reduced to these two bits because this test makes no claim about the others.
            EXPECT_EQ(row.pendingMask & (Pending::metadata | Pending::bytes),
                      Pending::metadata | Pending::bytes);
            // The refused remote version counts as the synced one, although the file holds other
            // text. Compared with it, the file is now an ordinary local edit and no longer a
            // change on both sides.
            EXPECT_EQ(row.syncedHash, hashOf("edited there"));
            EXPECT_EQ(row.contentHash, hashOf("edited here"));
        }
    }
}

TEST_F(SuiteDocumentSyncRemoteTest, AFailedInstallAfterTheLocalFileMovedAsideLeavesItAsTheCopy) {
    const auto id = platform::UUID::random();
    auto row = syncedLocal(id, "draft.txt", "base");
    testfiles::write(frame.documents / "draft.txt", "edited here");
    // A remote date far in the future makes the remote version the later one. The install then has
    // to move the local file aside before it puts the fetched one in place, which is the point
    // where this test makes it fail.
    row.remoteModifiedAt = platform::Date::fromUnixTime(4'000'000'000);
    row.pendingMask = Pending::metadata;
    ASSERT_TRUE(sync->store().upsert(row));
    // Sending the pending description puts it into staging, so the end of the test can check that
    // the failed install did not discard it.
    sync->onWork([&] { sync->sendPendingParts(frame.storedRow(id)); });
    ASSERT_TRUE(sync->staging().document(id));
    // The fetched file is gone before it can be installed.
    const SuiteDocumentSync::FetchedVersion fetched{std::nullopt, frame.root / "vanished",
                                                    hashOf("other")};
    // The install gets its own copy of the row. Changes it makes there before failing must not
    // reach the store, which is compared with `row` below.
    auto outcome = sync->onWork([&] {
        auto current = frame.storedRow(id);
        return sync->installFetchedVersion(fetched, current, frame.documents / "draft.txt");
    });
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(fs::exists(frame.documents / "draft.txt"));
    std::vector<fs::path> files;
    // Directories are skipped, so the one file counted here is the user's text under its conflict
    // name.
    for (const auto& entry : fs::directory_iterator(frame.documents))
        if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].filename().string().find("(conflict Desk "), std::string::npos);
    EXPECT_EQ(testfiles::read(files[0]), "edited here");
    // The whole stored row is compared, not single fields, so that a partly recorded install would
    // show.
    EXPECT_TRUE(frame.storedRow(id) == row);
    EXPECT_TRUE(sync->staging().document(id));
}

TEST_F(SuiteDocumentSyncRemoteTest, AFailedFetchRemovesItsCopyOnlyWhenItsContentIsRefused) {
    // With a threshold of zero `apply` only creates the row. Each download is then requested
    // explicitly, and its outcome can be examined.
    sync->setAutoDownloadThreshold(0);
    const auto mismatched = platform::UUID::random();
    // The description carries the hash of "real bytes" and the content record that of "announced
    // bytes". The fetched file matches the first, so the refusal comes from the content record's
    // own hash.
    apply(publish(mismatched, "bad.txt", "real bytes", noon, hashOf("announced bytes")));
    auto outcome = sync->download(mismatched);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(std::get<SuiteDocumentSyncError>(outcome.error()).kind,
              SuiteDocumentSyncError::Kind::hashMismatch);
    EXPECT_TRUE(incoming().empty());
    EXPECT_FALSE(fs::exists(frame.documents / "bad.txt"));

    // The content record is gone from the server.
    const auto gone = platform::UUID::random();
    apply(publish(gone, "gone.txt", "bytes", noon));
    // Only the content record is deleted. The row is still known here, so the failure is
    // `bytesNotFound` and not `unknownDocument`.
    ASSERT_TRUE(other->privateCloudDatabase().deleteRecord(
        RecordID{SuiteDocsSchema::bytesRecordName(gone), sync->bytesZoneID()}));
    outcome = sync->download(gone);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(std::get<SuiteDocumentSyncError>(outcome.error()).kind,
              SuiteDocumentSyncError::Kind::bytesNotFound);

    // A request that fails after the content was copied keeps the copy in
    // the incoming folder.
    injector->add(testing::faultRule(cloud::testing::CallKind::fetchRecords,
                                     cloud::testing::FaultAction::Kind::lostAfterCommit));
    const auto lost = platform::UUID::random();
    apply(publish(lost, "lost.txt", "bytes", noon));
    outcome = sync->download(lost);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(incoming().size(), 1u);
    EXPECT_FALSE(fs::exists(frame.documents / "lost.txt"));
    // The kept copy is removed by hand, so the folder is empty again for the rest of the test.
    for (const auto& left : incoming()) fs::remove(left);

    // A background download reports its failure.
    frame.takeChanges();
    // This document's content record still announces the wrong hash, so the download fails without
    // needing a fault rule. Nobody waits for its outcome, so a change has to report it.
    sync->startBackgroundDownload(mismatched);
    sync->waitForDownloads();
    EXPECT_EQ(indexesOf<SuiteDocumentChanges::DownloadFailed>(frame.takeChanges()).size(), 1u);
}

TEST_F(SuiteDocumentSyncRemoteTest, ACancelledDownloadEndsQuietlyAndIsNotRetriedOnItsOwn) {
    sync->setAutoDownloadThreshold(0);
    const auto id = platform::UUID::random();
    apply(publish(id, "slow.txt", "slow bytes", noon));
    // The text "bytes-" limits the rule to requests for content records. A matching request is
    // held, which keeps the download unfinished until it is cancelled.
    injector->add(testing::faultRule(cloud::testing::CallKind::fetchRecords,
                                     cloud::testing::FaultAction::Kind::hold, "bytes-"));
    frame.takeChanges();
    // `download` blocks until it has an outcome, so it runs on another thread while this one
    // cancels it.
    auto waiting = std::async(std::launch::async, [&] { return sync->download(id); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The cancellation must meet a request that is already held, so the loop waits until the
    // transport shows a call taken by the rule. The deadline keeps the loop from running forever
    // if no such call comes.
    while (std::ranges::none_of(injector->calls(),
                                [](const auto& call) { return call.failedByPlan; }) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    sync->cancelDownload(id);
    const auto outcome = waiting.get();
    ASSERT_FALSE(outcome);
    // The cloud's cancellation, not one of the sync's own errors.
    EXPECT_EQ(std::get<cloud::CloudError>(outcome.error()).code,
              cloud::CloudErrorCode::operationCancelled);
    const auto row = frame.storedRow(id);
    EXPECT_EQ(row.fileModifiedAt, row.modifiedAt);
    EXPECT_TRUE(
        hasLine(frame.lines(), "download of " + SuiteDocsSchema::idText(id) + " cancelled"));
    // A cancellation is something the user asked for, so it is logged but not announced as a
    // failed download.
    EXPECT_TRUE(indexesOf<SuiteDocumentChanges::DownloadFailed>(frame.takeChanges()).empty());
    EXPECT_TRUE(incoming().empty());
    EXPECT_FALSE(sync->downloadFraction(id));
}

TEST_F(SuiteDocumentSyncRemoteTest, RecordPathsNeverPlaceAFileOutsideTheDocumentsFolder) {
    const fs::path outside = frame.root / "outside";
    fs::create_directories(outside);
    // The link lies inside the documents folder and its path contains no "..", so cleaning up the
    // text of a path cannot reveal that it leads outside.
    fs::create_directory_symlink(outside, frame.documents / "link");
    struct Case {
        std::string path;
        std::string expected;  // "" when the install is refused
    };
    // Parts that would climb or start at the root are dropped, not resolved: "../escape.txt"
    // becomes "escape.txt", and the ".." in the third path goes while the folder before it stays.
    // The control character is kept. That literal is split because "\x01b" would be read as a
    // single hex escape that swallows the "b".
    const std::vector<Case> cases{
        {"../escape.txt", "escape.txt"},
        {"/etc/abs.txt", "etc/abs.txt"},
        {"a\x01"
         "b/../ctl.txt",
         "a\x01"
         "b/ctl.txt"},
        {"link/through.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto id = platform::UUID::random();
        // The content includes the path, so reading it back shows that the right document was
        // installed.
        apply(publish(id, c.path, "bytes of " + c.path, noon));
        const auto row = frame.storedRow(id);
        EXPECT_EQ(row.relativePath.find(".."), std::string::npos);
        if (c.expected.empty()) {
            // The row of the refused document remains, without local bytes, and asking for it
            // explicitly is refused as well.
            EXPECT_EQ(row.bytesState, BytesState::cloudOnly);
            EXPECT_FALSE(sync->download(id));
        } else {
            EXPECT_EQ(row.relativePath, c.expected);
            EXPECT_EQ(testfiles::read(frame.documents / c.expected), "bytes of " + c.path);
        }
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(frame.root / "escape.txt"));
}

TEST_F(SuiteDocumentSyncRemoteTest, RenamesMoveTheFileUnlessThisDeviceDecidedOtherwise) {
    const auto id = platform::UUID::random();
    syncedLocal(id, "old.txt", "text");
    // The text equals the local file's, so the path is the only difference and the file has to be
    // moved, not fetched and replaced.
    auto renamed = publish(id, "Sub/new.txt", "text", noon);
    apply(renamed);
    EXPECT_EQ(frame.storedRow(id).relativePath, "Sub/new.txt");
    EXPECT_EQ(testfiles::read(frame.documents / "Sub/new.txt"), "text");
    EXPECT_FALSE(fs::exists(frame.documents / "old.txt"));

    // A name taken here keeps the document where it is.
    testfiles::write(frame.documents / "taken.txt", "someone else");
    // From here on only the description in memory changes. The server keeps "Sub/new.txt", which
    // does not matter because `apply` passes the record directly.
    renamed.relativePath = "taken.txt";
    apply(renamed);
    EXPECT_EQ(frame.storedRow(id).relativePath, "Sub/new.txt");
    EXPECT_TRUE(hasLine(frame.lines(), "not applied (the name is taken here)"));

    // A folder that a link carries outside the documents folder is refused.
    const fs::path outside = frame.root / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, frame.documents / "link");
    renamed.relativePath = "link/new.txt";
    apply(renamed);
    EXPECT_EQ(frame.storedRow(id).relativePath, "Sub/new.txt");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(hasLine(frame.lines(), "rename from Laptop failed"));

    // A rename made here and not yet sent wins.
    auto row = frame.storedRow(id);
    row.pendingMask |= Pending::rename;
    ASSERT_TRUE(sync->store().upsert(row));
    renamed.relativePath = "third.txt";
    apply(renamed);
    EXPECT_EQ(frame.storedRow(id).relativePath, "Sub/new.txt");
    EXPECT_TRUE(hasLine(frame.lines(), "not applied (renamed here, ours goes up)"));
}

TEST_F(SuiteDocumentSyncRemoteTest, RemoteDeletionsTrashKeepOrReleaseTheFile) {
    const auto plain = platform::UUID::random(), edited = platform::UUID::random();
    syncedLocal(plain, "plain.txt", "plain");
    syncedLocal(edited, "edited.txt", "base");
    // Writing after `syncedLocal` leaves the row's synced hash at "base", so this file counts as
    // edited here when the deletion arrives.
    testfiles::write(frame.documents / "edited.txt", "changed here");
    const fs::path outsideFile = frame.root / "ref" / "kept.txt";
    testfiles::write(outsideFile, "referenced");
    auto referenced = sync->onWork([&] {
        return sync->enrolReferencedFile(outsideFile, "kept.txt", std::nullopt, std::nullopt);
    });
    ASSERT_TRUE(referenced);
    // `syncedLocal` only handles files in the documents folder, so the referenced file's row is
    // given its synced state by hand.
    auto referencedRow = frame.storedRow(*referenced);
    referencedRow.syncedHash = referencedRow.contentHash;
    referencedRow.pendingMask = 0;
    ASSERT_TRUE(sync->store().upsert(referencedRow));

    for (const auto& id : {plain, edited, *referenced})
        sync->onWork([&] { sync->applyRemoteDeletion(id); });

    EXPECT_FALSE(fs::exists(frame.documents / "plain.txt"));
    // `value()` unwraps the result of the store's query and throws if the query failed; what is
    // then tested is whether a row was found.
    EXPECT_FALSE(sync->store().row(plain).value());
    EXPECT_EQ(testfiles::read(frame.documents / "edited.txt"), "changed here");
    const auto resent = frame.storedRow(edited);
    EXPECT_TRUE(resent.enrolled);
    // An empty synced hash means that no version on the server is known any more, so the edited
    // document goes up again as new, content included.
    EXPECT_TRUE(resent.syncedHash.empty());
    EXPECT_NE(resent.pendingMask & Pending::bytes, 0);
    EXPECT_EQ(testfiles::read(outsideFile), "referenced");
    // The row of the referenced file stays but is no longer enrolled, unlike that of the trashed
    // document, which is deleted.
    EXPECT_FALSE(frame.storedRow(*referenced).enrolled);
    EXPECT_TRUE(hasLine(frame.lines(), "moved to the trash"));
    EXPECT_TRUE(hasLine(frame.lines(), "kept and sent again"));
    EXPECT_TRUE(hasLine(
        frame.lines(), "(referenced) deleted on another device — out of the sync, file untouched"));
}

TEST_F(SuiteDocumentSyncRemoteTest, TheServerCheckReleasesOnlyAFewMissingDocuments) {
    // Four synced documents of which the server has one; then the same with
    // five of nine missing.
    std::vector<platform::UUID> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(platform::UUID::random());
        syncedLocal(ids.back(), "kept" + std::to_string(i) + ".txt", "k");
    }
    publish(ids[0], "kept0.txt", "k", noon);
    // Three of the four documents are missing on the server and are released, though their files
    // stay. Below, five of nine are missing, which is a smaller share but a larger number, and
    // nothing is released. The limit is therefore not simply a share of the documents.
    sync->checkServerForDocuments(ids, sync->metadataZoneID(), here->privateCloudDatabase());
    sync->work().sync([] {});
    EXPECT_TRUE(frame.storedRow(ids[0]).enrolled);
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(frame.storedRow(ids[i]).enrolled);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(fs::exists(frame.documents / ("kept" + std::to_string(i) + ".txt")));

    std::vector<platform::UUID> more;
    for (int i = 0; i < 9; ++i) {
        more.push_back(platform::UUID::random());
        syncedLocal(more.back(), "m" + std::to_string(i) + ".txt", "m");
        if (i >= 5) publish(more.back(), "m" + std::to_string(i) + ".txt", "m", noon);
    }
    // The first group's rows are removed so that they play no part in the second check.
    for (const auto& id : ids) (void)sync->store().deleteRow(id);
    sync->checkServerForDocuments(more, sync->metadataZoneID(), here->privateCloudDatabase());
    sync->work().sync([] {});
    for (const auto& id : more) EXPECT_TRUE(frame.storedRow(id).enrolled);
    EXPECT_TRUE(hasLine(frame.lines(), "too many to be deletions, nothing changed"));

    // 201 documents take two requests; a failure in the second changes nothing.
    std::vector<platform::UUID> many(201);
    std::ranges::generate(many, [] { return platform::UUID::random(); });
    injector->add(testing::faultRule(cloud::testing::CallKind::fetchRecords,
                                     cloud::testing::FaultAction::Kind::failCall, std::nullopt, 2));
    const auto before = injector->calls().size();
    sync->checkServerForDocuments(many, sync->metadataZoneID(), here->privateCloudDatabase());
    const auto calls = injector->calls();
    // Must be an ASSERT, because the lines after it index the two new calls.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].recordIDs.size(), 200u);
    EXPECT_EQ(calls[before + 1].recordIDs.size(), 1u);
    EXPECT_TRUE(hasLine(frame.lines(), "reconciliation skipped — "));
}

TEST_F(SuiteDocumentSyncRemoteTest, SaveConflictsAreSettledFromWhatTheServerHolds) {
    const auto id = platform::UUID::random();
    auto row = syncedLocal(id, "both.txt", "base");
    testfiles::write(frame.documents / "both.txt", "same edit");
    row = frame.storedRow(id);
    // Refreshing records the hash of "same edit" while the synced hash stays that of "base". The
    // pending mask is assigned afterwards, so it is exactly content and rename whatever the
    // refresh had set.
    sync->onWork([&] { (void)sync->refreshRow(row, frame.documents / "both.txt", true); });
    row.pendingMask = Pending::bytes | Pending::rename;
    ASSERT_TRUE(sync->store().upsert(row));

    // Another device uploaded the same bytes.
    sync->onWork([&] { sync->resolveBytesConflict(id, hashOf("same edit")); });
    // With the same bytes on the server the content bit is cleared and the description is marked
    // for sending instead. The rename bit has nothing to do with this conflict and must survive:
    // content and rename become description and rename.
    EXPECT_EQ(frame.storedRow(id).pendingMask, Pending::metadata | Pending::rename);

    // Deleted there, edited here: sent again as new.
    sync->onWork([&] { sync->resolveDeletedOnServer(id); });
    EXPECT_TRUE(frame.storedRow(id).syncedHash.empty());
    EXPECT_TRUE(
        hasLine(frame.lines(), "was deleted on another device but edited here — sending it again"));

    // Every conflict answers drop.
    const auto answer =
        sync->resolveConflict(suitesynccore::RecordDeletedOnServer{RecordID{
                                  SuiteDocsSchema::bytesRecordName(id), sync->bytesZoneID()}},
                              cloud::DatabaseScope::privateDatabase);
    // The engine is told to give up its own change. What still has to be sent is recorded in the
    // row's pending mask, as the two steps above show.
    EXPECT_EQ(answer, suitesynccore::SyncConflictResolution::drop);
}

TEST_F(SuiteDocumentSyncRemoteTest, TheLaunchPassRepairsWhatAnEarlierRunLeft) {
    const auto deferred = platform::UUID::random(), retired = platform::UUID::random();
    syncedLocal(deferred, "deferred.txt", "d");
    const auto held = platform::UUID::random();
    // The entry that is not an id must not stop the pass: the valid one beside it is still marked
    // for sending, and the list ends up empty.
    sync->setStringList({SuiteDocsSchema::idText(deferred), "not a uuid"}, "schemaGateDeferred");
    sync->setStringList({SuiteDocsSchema::idText(retired)}, "pendingRemoteDeletes");
    sync->setStringList({SuiteDocsSchema::idText(held)}, "heldRemoteDeletions");
    frame.takeChanges();

    sync->start();
    EXPECT_NE(frame.storedRow(deferred).pendingMask & Pending::metadata, 0);
    EXPECT_TRUE(sync->stringList("schemaGateDeferred").empty());
    const auto& deletes = frame.engine->deletes;
    // Retiring a document takes two deletions, one in each zone, since its description and its
    // content are separate records.
    EXPECT_NE(std::ranges::find(deletes, RecordID{SuiteDocsSchema::documentRecordName(retired),
                                                  sync->metadataZoneID()}),
              deletes.end());
    EXPECT_NE(std::ranges::find(deletes, RecordID{SuiteDocsSchema::bytesRecordName(retired),
                                                  sync->bytesZoneID()}),
              deletes.end());
    // Handing the deletions to the engine does not clear the list; the id is still there after the
    // start.
    EXPECT_EQ(sync->stringList("pendingRemoteDeletes").size(), 1u);
    EXPECT_EQ(indexesOf<SuiteDocumentChanges::RemoteDeletionsHeld>(frame.takeChanges()).size(), 1u);
    EXPECT_TRUE(sync->reconciliationDue());
    EXPECT_EQ(frame.engine->fetchRequests, 1);

    // Stopped and without an account, a refresh neither scans nor fetches;
    // the next start runs the pass again.
    sync->stop();
    frame.engine->startsRunning = false;
    sync->refresh();
    EXPECT_EQ(frame.engine->fetches, 0);
    frame.engine->startsRunning = true;
    sync->start();
    // The held deletions are still stored, so the second pass reports them again.
    EXPECT_EQ(indexesOf<SuiteDocumentChanges::RemoteDeletionsHeld>(frame.takeChanges()).size(), 1u);
    sync->refresh();
    EXPECT_EQ(frame.engine->fetches, 1);
}

TEST_F(SuiteDocumentSyncRemoteTest, StartAnswersTheActivityOfTheEnginesStart) {
    namespace activity = suitesynccore::activity;
    // An idle state with an unusual date is easy to recognise, so equality shows that the engine's
    // answer is passed on unchanged.
    const suitesynccore::SyncActivity lastSynced = activity::Idle{platform::Date{1000.0}};
    frame.engine->startActivity = lastSynced;
    EXPECT_EQ(sync->start(), lastSynced);
    EXPECT_TRUE(sync->reconciliationDue());
    EXPECT_EQ(frame.engine->fetchRequests, 1);

    // Without an account: the engine's answer, no pass and no fetch.
    sync->stop();
    // The first start set this flag. It is cleared by hand so that a pass run by the second start
    // would be seen to set it again.
    sync->setReconciliationDue(false);
    frame.engine->startsRunning = false;
    EXPECT_EQ(sync->start(), suitesynccore::SyncActivity{activity::WaitingForAccount{}});
    EXPECT_FALSE(sync->reconciliationDue());
    EXPECT_EQ(frame.engine->fetchRequests, 1);
}

}  // namespace
}  // namespace suitesyncdocuments
