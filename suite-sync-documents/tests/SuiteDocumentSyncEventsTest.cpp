/*
 * Checks how a document sync reacts to what its engine reports: saved, failed, missing and deleted
 * records, stripped fields, a full quota and a sign-out. Each engine test enrols one small file,
 * calls a callback by hand as the engine would, lets the queues run dry and then compares the
 * stored row, the staging area, the outbox folder or the log with what it expects. The callbacks
 * hand their work to a queue, so a result read before settling could still be the old one. The
 * last test emits changes and events itself and checks which handlers and streams receive them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <variant>

#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using EventRow = SuiteDocumentStore::DocumentRow;

// A running sync whose engine reports through its callbacks; `settle` lets
// the work queue and then the application's queue run dry.
struct EventFrame : testing::SyncFrame {
    platform::UUID docID;
    EventFrame() {
        open();
        engine->start();
        testfiles::write(documents / "Logo.svg", "<svg>logo</svg>");
        // The result is dereferenced unchecked, so the file has to be written before this and the
        // enrolment has to succeed.
        docID = *sync->enrolFile(documents / "Logo.svg");
        settle();
        // Whatever enrolment announced is dropped here, so a test counts only the changes that
        // follow its own engine report.
        takeChanges();
    }
    void settle() {
        // The order matters: a block on the work queue can post to the application's queue, so
        // waiting the other way round could miss a change. Each empty block returns only after the
        // blocks queued ahead of it have run.
        sync->work().sync([] {});
        sync->callbacks().sync([] {});
    }
    EventRow row() { return storedRow(docID); }
    RecordID docRecord() {
        return {SuiteDocsSchema::documentRecordName(docID), sync->metadataZoneID()};
    }
    RecordID bytesRecord() {
        return {SuiteDocsSchema::bytesRecordName(docID), sync->bytesZoneID()};
    }
    // The server's copy of what the engine is about to send.
    Record sent(const RecordID& recordID, const std::string& type) {
        Record record(type, recordID);
        // A record is ready only while its part is staged, so a test takes this copy before it
        // confirms the save.
        EXPECT_EQ(sync->populate(record), suitesynccore::SyncRecordPopulation::ready);
        return record;
    }
    void confirmBytes() {
        // Taken before the confirmation, which clears the content out of the outbox.
        const Record saved = sent(bytesRecord(), "SDDocumentBytes");
        engine->confirmSave(bytesRecord());
        engine->callbacks().onSaved(saved);
        settle();
    }
};

TEST(SuiteDocumentEngineEvents, AConfirmedContentRecordLetsTheDescriptionFollow) {
    EventFrame frame;
    const std::string hash = frame.row().contentHash;
    frame.confirmBytes();
    EventRow row = frame.row();
    // Enrolment left metadata and bytes pending. The saved content clears only the bytes bit, and
    // the description is staged next.
    EXPECT_EQ(row.pendingMask, Pending::metadata);
    EXPECT_TRUE(fs::is_empty(frame.sync->outboxDirectory()));
    EXPECT_TRUE(frame.sync->staging().document(frame.docID));
    // With the content saved and the description still to go, the upload stands at 0.9. The
    // fraction disappears once the description is confirmed as well.
    EXPECT_EQ(frame.sync->staging().uploadFraction(frame.docID), 0.9);

    const Record saved = frame.sent(frame.docRecord(), "SDDocument");
    frame.engine->callbacks().onSaved(saved);
    frame.settle();
    row = frame.row();
    // Only the second confirmation completes the round: no bit is left, and the row now records
    // the hash, path and device that the cloud holds.
    EXPECT_EQ(row.pendingMask, 0);
    EXPECT_EQ(row.syncedHash, hash);
    EXPECT_EQ(row.remoteHash, hash);
    EXPECT_EQ(row.cloudPath, "Logo.svg");
    EXPECT_EQ(row.remoteDeviceID, frame.sync->deviceID());
    EXPECT_FALSE(frame.sync->staging().uploadFraction(frame.docID));
    EXPECT_FALSE(frame.sync->staging().document(frame.docID));
    EXPECT_EQ(frame.lines().back(), "☁️ SuiteSync[quill]: ⇧ «Logo»");
}

TEST(SuiteDocumentEngineEvents, ContentChangedDuringItsUploadIsSentAgain) {
    EventFrame frame;
    const Record saved = frame.sent(frame.bytesRecord(), "SDDocumentBytes");
    EventRow row = frame.row();
    row.contentHash = "changed while sending";
    // Only the row's hash changes, as if an edit had been noted while the older content was on its
    // way. The saved copy was filled before this and carries the old hash, so its confirmation
    // must not clear the bytes bit.
    ASSERT_TRUE(frame.sync->store().upsert(row));
    frame.engine->confirmSave(frame.bytesRecord());
    // Earlier saves are forgotten, so the comparison below sees only the one asked for because the
    // hashes differ.
    frame.engine->saves.clear();
    frame.engine->callbacks().onSaved(saved);
    frame.settle();
    EXPECT_NE(frame.row().pendingMask & Pending::bytes, 0);
    EXPECT_EQ(frame.engine->saves, std::vector<RecordID>{frame.bytesRecord()});
}

// A saved description clears the metadata bit only if it matches what the row holds now. A date
// 0.005 s off still counts as the same and one 0.02 s off does not. A description staged again
// before the answer arrives stays pending even though its date is equal.
TEST(SuiteDocumentEngineEvents, ADescriptionConfirmsOnlyWhatItCarried) {
    struct ConfirmCase {
        const char* what;
        double dateOffset;
        bool restagedBeforeConfirmation;
        bool metadataCleared;
    };
    for (const auto& c : std::vector<ConfirmCase>{{"same date", 0.0, false, true},
                                                  {"within 0.01 s", 0.005, false, true},
                                                  {"0.02 s later", 0.02, false, false},
                                                  {"superseded", 0.0, true, false}}) {
        EventFrame frame;
        frame.confirmBytes();
        Record saved = frame.sent(frame.docRecord(), "SDDocument");
        // Shifts the date in the saved copy rather than in the row, so the two differ by exactly
        // the offset of the case.
        saved.set("modifiedAt", frame.row().modifiedAt.addingSeconds(c.dateOffset));
        if (c.restagedBeforeConfirmation) frame.sync->sendPendingParts(frame.row());
        frame.engine->callbacks().onSaved(saved);
        frame.settle();
        EXPECT_EQ((frame.row().pendingMask & Pending::metadata) == 0, c.metadataCleared) << c.what;
        // The content was confirmed beforehand, so it counts as synced even where the description
        // has to be sent again.
        EXPECT_EQ(frame.row().syncedHash, frame.row().contentHash) << c.what;
    }
}

TEST(SuiteDocumentEngineEvents, FailuresDeletionsAndStrippedFields) {
    EventFrame frame;
    frame.engine->callbacks().onSaveFailed(
        frame.bytesRecord(),
        CloudError::make(platform::cloud::CloudErrorCode::invalidArguments, "bad record"));
    frame.settle();
    // A refused save drops the staged content and its outbox file but keeps both pending bits, so
    // the row still knows what has to be sent.
    EXPECT_FALSE(frame.sync->staging().bytes(frame.docID));
    EXPECT_TRUE(fs::is_empty(frame.sync->outboxDirectory()));
    EXPECT_EQ(frame.row().pendingMask, Pending::metadata | Pending::bytes);
    auto changes = frame.takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    const auto* failed = std::get_if<SuiteDocumentChanges::UploadFailed>(&changes[0]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "bad record");

    // Missing when asked for: staged again from the row.
    frame.engine->saves.clear();
    frame.engine->callbacks().onPayloadMissing(frame.bytesRecord());
    frame.settle();
    EXPECT_EQ(frame.engine->saves, std::vector<RecordID>{frame.bytesRecord()});

    frame.sync->retractDocument(frame.docID);
    const std::vector<std::string> pending{SuiteDocsSchema::idText(frame.docID)};
    // The identity stays in the list until the description record is gone too; the deletion of the
    // content record alone does not settle it.
    frame.engine->callbacks().onDeleted(frame.bytesRecord());
    frame.settle();
    EXPECT_EQ(frame.sync->stringList("pendingRemoteDeletes"), pending);
    frame.engine->callbacks().onDeleted(frame.docRecord());
    frame.settle();
    EXPECT_TRUE(frame.sync->stringList("pendingRemoteDeletes").empty());

    // The first report names a lost field and the second names none. Together they leave the
    // identity in the list once.
    frame.engine->callbacks().onFieldsStripped(frame.docRecord(), {"companionOf"});
    frame.engine->callbacks().onFieldsStripped(frame.bytesRecord(), {});
    frame.settle();
    EXPECT_EQ(frame.sync->stringList("schemaGateDeferred"), pending);
}

TEST(SuiteDocumentEngineEvents, TheQuotaPauseIsAnnouncedOncePerPause) {
    EventFrame frame;
    int announced = 0;
    frame.sync->setOnEvent([&](const SuiteDocumentEvent& event) {
        if (std::holds_alternative<SuiteDocumentEvents::QuotaExceeded>(event)) ++announced;
    });
    // The second report arrives while the pause is already on, so it adds no event, no log line
    // and no list change.
    frame.engine->callbacks().onQuotaExceeded(frame.bytesRecord());
    frame.engine->callbacks().onQuotaExceeded(frame.bytesRecord());
    frame.settle();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(
        std::ranges::count(frame.lines(),
                           "☁️ SuiteSync[" + frame.sync->appKey() +
                               "]: iCloud storage full — uploads paused until retrySending()"),
        1);
    EXPECT_EQ(std::ranges::count_if(
                  frame.takeChanges(),
                  [](const SuiteDocumentChange& change) {
                      return std::holds_alternative<SuiteDocumentChanges::ListChanged>(change);
                  }),
              1);
    EXPECT_FALSE(frame.sync->staging().uploadFraction(frame.docID));
    // Ending the pause also arms the announcement again, which is why the next report raises the
    // count to 2.
    frame.sync->retrySending();
    frame.settle();
    EXPECT_EQ(frame.engine->retries, 1);
    frame.engine->callbacks().onQuotaExceeded(frame.bytesRecord());
    frame.settle();
    EXPECT_EQ(announced, 2);
}

// The retry has to take its turn on the work queue. If it ended the pause at once, the first
// report would run after it and set the pause again, the second report would be silent, and the
// count would be 1 instead of 2.
TEST(SuiteDocumentEngineEvents, ARetryEndsThePauseAfterTheReportsQueuedBeforeIt) {
    EventFrame frame;
    int announced = 0;
    frame.sync->setOnEvent([&](const SuiteDocumentEvent& event) {
        if (std::holds_alternative<SuiteDocumentEvents::QuotaExceeded>(event)) ++announced;
    });
    std::promise<void> release;
    // Holds the work queue until the promise is kept, so the report and the retry are both waiting
    // in a known order. The shared future can be copied along with the block.
    frame.sync->work().async([held = release.get_future().share()] { held.wait(); });
    frame.engine->callbacks().onQuotaExceeded(frame.bytesRecord());
    frame.sync->retrySending();
    release.set_value();
    frame.engine->callbacks().onQuotaExceeded(frame.bytesRecord());
    frame.settle();
    EXPECT_EQ(announced, 2);
}

TEST(SuiteDocumentEngineEvents, AnAccountChangeStartsOverAndKeepsFiles) {
    EventFrame frame;
    EventRow synced = frame.row();
    // Makes the row look fully synced with a peer, so each field checked after the reset has
    // something to lose.
    synced.syncedHash = synced.remoteHash = synced.contentHash;
    synced.remoteDeviceID = "peer";
    synced.cloudPath = "Logo.svg";
    synced.pendingMask = 0;
    ASSERT_TRUE(frame.sync->store().upsert(synced));
    EventRow cloudOnly;
    cloudOnly.docID = platform::UUID::random();
    cloudOnly.relativePath = "Remote.svg";
    // This document has no local file, so nothing of it can be kept once the account is gone: its
    // row and its thumbnail both go.
    cloudOnly.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    ASSERT_TRUE(frame.sync->store().upsert(cloudOnly));
    const fs::path cloudThumb =
        frame.sync->thumbsDirectory() / (SuiteDocsSchema::idText(cloudOnly.docID) + ".png");
    testfiles::write(cloudThumb, "png");
    frame.sync->setStringList({"x"}, "heldRemoteDeletions");

    frame.engine->callbacks().onAccountSignedOut();
    frame.settle();
    const EventRow reset = frame.row();
    // Everything is pending again because a new account holds none of it, and the blank hashes
    // keep the file from passing as synced.
    EXPECT_EQ(reset.pendingMask, Pending::metadata | Pending::bytes);
    EXPECT_EQ(reset.syncedHash, "");
    EXPECT_EQ(reset.remoteDeviceID, "");
    EXPECT_FALSE(reset.cloudPath);
    auto gone = frame.sync->store().row(cloudOnly.docID);
    // The outer result says that the query worked, the inner one that it found no row.
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(fs::exists(cloudThumb));
    EXPECT_TRUE(frame.sync->stringList("heldRemoteDeletions").empty());
    EXPECT_TRUE(fs::is_empty(frame.sync->outboxDirectory()));
    EXPECT_TRUE(fs::exists(frame.documents / "Logo.svg"));
    EXPECT_FALSE(frame.sync->staging().bytes(frame.docID));
    EXPECT_EQ(
        frame.lines().back(),
        "☁️ SuiteSync[quill]: iCloud account changed — local sync state reset (files kept)");
}

}  // namespace
}  // namespace suitesyncdocuments

namespace suitesyncdocuments {
namespace {

TEST(SuiteDocumentStreams, EachStreamGetsWhatWasDeliveredWhileItWasOpen) {
    testing::SyncFrame frame;
    auto& sync = frame.open();
    std::vector<std::string> order;
    auto early = sync.changes();
    auto events = sync.events();
    std::optional<SuiteDocumentSync::ChangeStream> dropped(sync.changes());
    // Takes over from the handler that open() installed, so the frame's own list of changes stays
    // empty in this test.
    sync.setOnChange([&](const SuiteDocumentChange&) { order.push_back("onChange"); });
    sync.setOnEvent([&](const SuiteDocumentEvent& event) {
        order.push_back(std::holds_alternative<SuiteDocumentEvents::Change>(event) ? "onEvent(change)"
                                                                                  : "onEvent");
    });
    const auto id = platform::UUID::random();
    sync.emitChange(SuiteDocumentChanges::UploadFailed{id, "no"});
    sync.emitChange(SuiteDocumentChanges::ListChanged{});
    // Both changes must be delivered before the next stream opens, or that stream could receive
    // them too.
    sync.callbacks().sync([] {});
    auto late = sync.changes();
    // Closing one stream between two deliveries must not disturb the others.
    dropped.reset();
    sync.emitEvent(SuiteDocumentEvents::QuotaExceeded{});
    sync.callbacks().sync([] {});

    // Each change reaches the change handler first and then the event handler, wrapped as an
    // event. A plain event reaches only the event handler.
    EXPECT_EQ(order, (std::vector<std::string>{"onChange", "onEvent(change)", "onChange",
                                               "onEvent(change)", "onEvent"}));
    const auto first = early.tryNext();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<SuiteDocumentChanges::UploadFailed>(*first).docID, id);
    EXPECT_TRUE(std::holds_alternative<SuiteDocumentChanges::ListChanged>(early.next()));
    EXPECT_FALSE(early.tryNext());
    // Opened after both changes and never sent another, since a plain event does not go to change
    // streams. The short limit keeps the wait from blocking.
    EXPECT_FALSE(late.next(std::chrono::milliseconds(1)));
    int wrapped = 0, plain = 0;
    while (auto event = events.tryNext())
        (std::holds_alternative<SuiteDocumentEvents::Change>(*event) ? wrapped : plain)++;
    EXPECT_EQ(wrapped, 2);
    EXPECT_EQ(plain, 1);
    // The handler refers to a local that is destroyed before the frame, whose destructor still
    // runs the queues. That destructor clears the change handler itself.
    frame.sync->setOnEvent({});
}

}  // namespace
}  // namespace suitesyncdocuments
