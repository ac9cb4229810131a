/*
 * Checks how the parts a row owes become uploads: the content is staged and queued first, the
 * description after it, and the engine later fetches what is staged through populate. enrolFile
 * begins this chain, sendPendingParts carries it on from the row's pending bits, and
 * retractDocument takes both parts back. The outbox folder, the staging area and the engine's
 * lists of saves and deletions have to agree, so the tests compare them with one another. The last
 * test covers the file clone on its own.
 */
#include <gtest/gtest.h>

#include <variant>

#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"
#include "suite-sync-documents/tests/SuiteDocumentSyncFrame.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;
using UploadRow = SuiteDocumentStore::DocumentRow;
using suitesynccore::SyncRecordPopulation;

// A running sync with one enrolled file "Logo.svg".
struct UploadFrame : testing::SyncFrame {
    // The engine has to run before a file is enrolled, because a stopped engine is asked for
    // nothing and no content would be staged. Logo.svg is only written here; the tests that need
    // its row call enrolFile themselves.
    UploadFrame() {
        open();
        engine->start();
        testfiles::write(documents / "Logo.svg", "<svg>logo</svg>");
    }
    UploadRow row(const platform::UUID& docID) { return storedRow(docID); }
    // A document is two records in two zones, both named after its ID: the description here and
    // the content in the next method.
    RecordID docRecord(const platform::UUID& docID) {
        return {SuiteDocsSchema::documentRecordName(docID), sync->metadataZoneID()};
    }
    RecordID bytesRecord(const platform::UUID& docID) {
        return {SuiteDocsSchema::bytesRecordName(docID), sync->bytesZoneID()};
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::vector<std::string> outbox() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sync->outboxDirectory()))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
};

TEST(SuiteDocumentUploads, ContentGoesFirstOncePerHashThenTheDescription) {
    UploadFrame frame;
    const auto docID = platform::UUID::random();
    // Thumbnails are found by the text of the document ID. The ID must therefore be known before
    // the enrolment, which is why the test picks it and writes it as a tag.
    testfiles::write(frame.sync->thumbsDirectory() / (SuiteDocsSchema::idText(docID) + ".png"), "p");
    testfiles::write(frame.documents / "Poster.svg", "poster");
    // The enrolment adopts the tag's identity so that the thumbnail counts.
    SuiteDocumentTag::write(docID, frame.documents / "Poster.svg");
    ASSERT_EQ(frame.sync->enrolFile(frame.documents / "Poster.svg"), docID);

    UploadRow row = frame.row(docID);
    EXPECT_EQ(row.pendingMask, Pending::all);
    // The row owes every part, yet only the content is queued. A description sent first would tell
    // of content that the server does not have.
    EXPECT_EQ(frame.engine->saves, std::vector<RecordID>{frame.bytesRecord(docID)});
    const auto bytes = frame.sync->staging().bytes(docID);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->contentHash, row.contentHash);
    // The copy's name joins ID and hash, so a request for the same version leads to the same copy,
    // while an edit would get another name.
    const std::string copyName = SuiteDocsSchema::idText(docID) + "-" + row.contentHash;
    EXPECT_EQ(frame.outbox(), std::vector<std::string>{copyName});
    EXPECT_EQ(testfiles::read(frame.sync->outboxDirectory() / copyName), "poster");
    EXPECT_FALSE(frame.sync->staging().document(docID));
    // Zero means that an upload is under way with nothing sent yet; without an upload the fraction
    // is empty.
    EXPECT_EQ(frame.sync->staging().uploadFraction(docID), 0.0);

    // Asked again while that save is pending: nothing new.
    frame.sync->sendPendingParts(row);
    EXPECT_EQ(frame.engine->saves.size(), 1u);

    // Once the content is confirmed, the description follows with its thumbnail.
    frame.engine->confirmSave(frame.bytesRecord(docID));
    // Only this local row is changed, to stand for confirmed content: the bytes bit is off, the
    // other two are still owed. sendPendingParts goes by the row it is given.
    row.pendingMask = Pending::metadata | Pending::thumbnail;
    frame.sync->sendPendingParts(row);
    const auto staged = frame.sync->staging().document(docID);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->record.thumb);
    EXPECT_EQ(staged->record.relativePath, "Poster.svg");
    EXPECT_EQ(staged->record.deviceID, frame.sync->deviceID());
    EXPECT_EQ(staged->record.platform, "linux");
    EXPECT_TRUE(staged->serverKeptFields.empty());
    EXPECT_EQ(frame.engine->saves.back(), frame.docRecord(docID));
}

TEST(SuiteDocumentUploads, WhatCannotOrNeedNotBeSent) {
    UploadFrame frame;
    auto docID = frame.sync->enrolFile(frame.documents / "Logo.svg");
    ASSERT_TRUE(docID);
    // Forgets the save queued by the enrolment, so that the empty lists below speak for the steps
    // under test.
    frame.engine->saves.clear();

    // Content only in the cloud: its bit goes, nothing is staged.
    UploadRow cloudOnly = frame.row(*docID);
    // A new ID and path make this a second row and leave the one of Logo.svg as it is.
    cloudOnly.docID = platform::UUID::random();
    cloudOnly.relativePath = "Elsewhere.svg";
    cloudOnly.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    cloudOnly.pendingMask = Pending::bytes;
    ASSERT_TRUE(frame.sync->store().upsert(cloudOnly));
    frame.sync->sendPendingParts(cloudOnly);
    // The bit is cleared in the store too. There are no local bytes to send, so it would otherwise
    // stay owed for good.
    EXPECT_EQ(frame.row(cloudOnly.docID).pendingMask, 0);
    EXPECT_TRUE(frame.engine->saves.empty());

    // A remote version waits: nothing goes up and both saves are withdrawn.
    UploadRow waiting = frame.row(*docID);
    // A remoteHash that differs from syncedHash marks a server version not yet taken in, and an
    // upload now would go over it. Both saves are withdrawn, the content staged by the enrolment
    // included.
    waiting.syncedHash = "old";
    waiting.remoteHash = "newer";
    frame.sync->sendPendingParts(waiting);
    EXPECT_TRUE(frame.engine->saves.empty());
    EXPECT_FALSE(frame.sync->staging().bytes(*docID));
    EXPECT_EQ(frame.engine->withdrawn,
              (std::vector<RecordID>{frame.docRecord(*docID), frame.bytesRecord(*docID)}));

    // A stopped engine is asked nothing.
    frame.engine->stop();
    frame.sync->sendPendingParts(frame.row(*docID));
    EXPECT_TRUE(frame.engine->saves.empty());
}

TEST(SuiteDocumentUploads, AFileBackAtTheSyncedContentSendsOnlyItsDescription) {
    UploadFrame frame;
    // The engine is stopped during the enrolment so that no copy reaches the outbox before the row
    // is arranged.
    frame.engine->stop();
    auto docID = frame.sync->enrolFile(frame.documents / "Logo.svg");
    ASSERT_TRUE(docID);
    frame.engine->start();
    UploadRow row = frame.row(*docID);
    // The row claims an edit, with a contentHash unlike syncedHash and the bytes bit set, while
    // the file on disk still holds the synced content. Only hashing the file again brings this to
    // light.
    row.syncedHash = row.contentHash;
    row.contentHash = "what the file held a moment ago";
    row.pendingMask = Pending::bytes;
    ASSERT_TRUE(frame.sync->store().upsert(row));

    frame.sync->sendPendingParts(row);
    EXPECT_TRUE(frame.outbox().empty());
    EXPECT_FALSE(frame.sync->staging().bytes(*docID));
    const UploadRow after = frame.row(*docID);
    EXPECT_EQ(after.pendingMask & Pending::bytes, 0);
    EXPECT_EQ(after.contentHash, after.syncedHash);
    // With no stored date, a later rescan has nothing to match the file's date against.
    EXPECT_FALSE(after.fileModifiedAt);
}

TEST(SuiteDocumentUploads, AnUnreadableFileIsAnnouncedAndNothingIsStaged) {
    UploadFrame frame;
    auto docID = frame.sync->enrolFile(frame.documents / "Logo.svg");
    ASSERT_TRUE(docID);
    frame.takeChanges();
    UploadRow row = frame.row(*docID);
    // The enrolment has already put a copy in the outbox, so the list is compared with this one
    // and not with an empty one.
    const auto copiesBefore = frame.outbox();
    // Without a hash the row no longer points to the copy made at enrolment, so the file itself
    // has to be read, and it is gone.
    row.contentHash = "";
    fs::remove(frame.documents / "Logo.svg");
    EXPECT_EQ(frame.sync->prepareOutboxCopy(row), std::nullopt);
    // No temporary copy stays behind.
    EXPECT_EQ(frame.outbox(), copiesBefore);
    const auto changes = frame.takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SuiteDocumentChanges::UploadFailed>(changes[0]));
    EXPECT_TRUE(frame.lines().back().find("«Logo» could not be prepared for upload — ") !=
                std::string::npos);
}

// serverKeptFields names the fields that a save must leave as the server has them, and makeRecord
// fills in the values. They are tested on the same rows because a value this device does not know
// has to be listed as kept.
TEST(SuiteDocumentUploads, RecordsKeepWhatTheServerKnowsBetter) {
    UploadFrame frame;
    struct KeptCase {
        const char* what;
        UploadRow row;
        std::set<std::string> kept;
        std::string relativePath;
        std::string name;
    };
    UploadRow fresh;
    fresh.relativePath = "Plans/Logo.svg";
    fresh.name = "Logo";
    fresh.contentHash = "h1";

    // The content is in step with the server and came from the peer, so the record repeats the
    // peer's details. Its path comes from cloudPath, and its name from that path: Old/Logo old.svg
    // gives Logo old.
    UploadRow synced = fresh;
    synced.syncedHash = synced.remoteHash = "h1";
    synced.remoteDeviceID = "peer";
    synced.remoteDeviceName = "Peer";
    synced.remotePlatform = "ios";
    synced.remoteModifiedAt = platform::Date{1000};
    synced.cloudPath = "Old/Logo old.svg";

    // A pending rename makes the local path the newer one, so name and relativePath leave the kept
    // set. appBuild stays, as the content is still the peer's.
    UploadRow moving = synced;
    moving.pendingMask = Pending::rename;

    // The content came from the server, but the row does not say from which device, so all the
    // author fields are kept. The record carries the remote hash h0, not the h1 left over from
    // fresh.
    UploadRow cloudOnly = fresh;
    cloudOnly.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
    cloudOnly.remoteHash = cloudOnly.syncedHash = "h0";

    const std::vector<KeptCase> cases{
        {"never synced", fresh, {}, "Plans/Logo.svg", "Logo"},
        {"synced, known authors", synced, {"appBuild", "name", "relativePath"},
         "Old/Logo old.svg", "Logo old"},
        {"move pending", moving, {"appBuild"}, "Plans/Logo.svg", "Logo"},
        {"cloud-only, unknown authors", cloudOnly,
         {"appBuild", "deviceID", "deviceName", "modifiedAt", "name", "platform", "relativePath"},
         "Plans/Logo.svg", "Logo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame.sync->serverKeptFields(c.row), c.kept) << c.what;
        const auto record = frame.sync->makeRecord(c.row, false);
        EXPECT_EQ(record.relativePath, c.relativePath) << c.what;
        EXPECT_EQ(record.name, c.name) << c.what;
        EXPECT_EQ(record.appKey, "quill") << c.what;
    }
    const auto peerRecord = frame.sync->makeRecord(synced, false);
    EXPECT_EQ(peerRecord.deviceID, "peer");
    // The row has no build for the peer, so the field is blank here and listed as kept, which
    // stops the blank from replacing the server's value.
    EXPECT_EQ(peerRecord.appBuild, "");
    EXPECT_EQ(peerRecord.modifiedAt, platform::Date{1000});
    EXPECT_EQ(frame.sync->makeRecord(cloudOnly, false).contentHash, "h0");
}

TEST(SuiteDocumentUploads, TheEngineGetsOnlyWhatIsStaged) {
    UploadFrame frame;
    auto docID = frame.sync->enrolFile(frame.documents / "Logo.svg");
    ASSERT_TRUE(docID);
    const std::string id = SuiteDocsSchema::idText(*docID);

    // The prefix and the zone have to agree, and the rest of the name must be a UUID. A doc name
    // in the content zone therefore has no type.
    for (const auto& [recordID, type] :
         std::vector<std::pair<RecordID, std::optional<std::string>>>{
             {frame.docRecord(*docID), "SDDocument"},
             {frame.bytesRecord(*docID), "SDDocumentBytes"},
             {{"doc-" + id, frame.sync->bytesZoneID()}, std::nullopt},
             {{"doc-not-a-uuid", frame.sync->metadataZoneID()}, std::nullopt},
             {{"other-" + id, frame.sync->metadataZoneID()}, std::nullopt}})
        EXPECT_EQ(frame.sync->recordType(recordID), type) << recordID.recordName;

    Record bytes("SDDocumentBytes", frame.bytesRecord(*docID));
    ASSERT_EQ(frame.sync->populate(bytes), SyncRecordPopulation::ready);
    EXPECT_TRUE(bytes.get<platform::cloud::Asset>("content"));
    Record missing("SDDocument", frame.docRecord(*docID));
    // The description is still waiting behind the content, so the document is known but its
    // payload is not there yet. A name that yields no document ID gives nothingToSend instead.
    EXPECT_EQ(frame.sync->populate(missing), SyncRecordPopulation::payloadMissing);
    Record strange("SDDocument", {"doc-not-a-uuid", frame.sync->metadataZoneID()});
    EXPECT_EQ(frame.sync->populate(strange), SyncRecordPopulation::nothingToSend);

    // A description that leaves the server's name and path alone.
    UploadRow row = frame.row(*docID);
    // Synced content from a named peer with no move pending: appBuild, name and relativePath are
    // the fields left to the server.
    row.syncedHash = row.remoteHash = row.contentHash;
    row.cloudPath = "Server name.svg";
    row.remoteDeviceID = "peer";
    row.remoteDeviceName = "Peer";
    row.remotePlatform = "ios";
    row.remoteModifiedAt = platform::Date{5};
    row.pendingMask = Pending::metadata;
    frame.sync->sendPendingParts(row);
    const auto staged = frame.sync->staging().document(*docID);
    ASSERT_TRUE(staged);
    // This record already holds server values, and populate may write only the fields that are not
    // kept. So deviceID is filled in, name and appBuild stay, and relativePath, which was absent,
    // stays absent instead of taking the staged value.
    Record server("SDDocument", frame.docRecord(*docID));
    server.set("name", std::string("Kept by the server"));
    server.set("appBuild", std::string("77"));
    ASSERT_EQ(frame.sync->populate(server), SyncRecordPopulation::ready);
    EXPECT_EQ(*server.get<std::string>("name"), "Kept by the server");
    EXPECT_EQ(*server.get<std::string>("appBuild"), "77");
    EXPECT_EQ(server.get<std::string>("relativePath"), nullptr);
    EXPECT_EQ(*server.get<std::string>("deviceID"), "peer");
    // The token records which staged version was handed out.
    EXPECT_EQ(frame.sync->staging().handedOutToken(*docID), staged->token);

    // Once retracted, nothing is left to hand out.
    frame.sync->retractDocument(*docID);
    Record after("SDDocument", frame.docRecord(*docID));
    EXPECT_EQ(frame.sync->populate(after), SyncRecordPopulation::payloadMissing);
}

// Retracting twice must leave the ID in the stored list once.
TEST(SuiteDocumentUploads, RetractionQueuesBothDeletionsAndRemembersThem) {
    UploadFrame frame;
    auto docID = frame.sync->enrolFile(frame.documents / "Logo.svg");
    ASSERT_TRUE(docID);
    ASSERT_FALSE(frame.outbox().empty());
    frame.sync->retractDocument(*docID);
    frame.sync->retractDocument(*docID);
    EXPECT_TRUE(frame.outbox().empty());
    EXPECT_FALSE(frame.sync->staging().bytes(*docID));
    EXPECT_FALSE(frame.sync->staging().uploadFraction(*docID));
    EXPECT_EQ(frame.sync->stringList("pendingRemoteDeletes"),
              std::vector<std::string>{SuiteDocsSchema::idText(*docID)});
    const std::vector<RecordID> both{frame.docRecord(*docID), frame.bytesRecord(*docID)};
    // Only the first two entries are compared, description before content, as the second call may
    // queue the deletions again.
    EXPECT_EQ(std::vector<RecordID>(frame.engine->deletes.begin(), frame.engine->deletes.begin() + 2),
              both);
    // A content save left in the queue could put the record back after its deletion.
    EXPECT_FALSE(frame.engine->hasPendingSave(frame.bytesRecord(*docID)));
}

// A clone fails when the target exists, even if its content is the same, and a failure must not
// leave a partial or empty target behind.
TEST(SuiteFileOps, ClonesNeverReplaceAndLeaveNothingOnFailure) {
    const auto folder = platform::testing::makeScratchFolder("clone");
    // At 300'000 bytes the file is long enough for a copy that stops after a small first block to
    // show.
    testfiles::write(folder / "from", std::string(300'000, 'q'));
    ASSERT_TRUE(SuiteFileOps::cloneFile(folder / "from", folder / "to"));
    EXPECT_EQ(testfiles::read(folder / "to"), std::string(300'000, 'q'));
    EXPECT_FALSE(SuiteFileOps::cloneFile(folder / "from", folder / "to"));
    EXPECT_FALSE(SuiteFileOps::cloneFile(folder / "missing", folder / "never"));
    EXPECT_FALSE(fs::exists(folder / "never"));
}

}  // namespace
}  // namespace suitesyncdocuments
