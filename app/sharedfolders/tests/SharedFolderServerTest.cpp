#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "app/sharedfolders/SharedFolderActivity.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/sharing/BTSharePerson.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using librarykit::BTSchema;
using quillmarsh::SharedFolderParticipantService;

const platform::UUID serverTop = *platform::UUID::parse("A7000000-0000-4000-8000-000000000001");
const platform::UUID serverDay = *platform::UUID::parse("A7000000-0000-4000-8000-000000000002");

// Alice shares the zone of her folder "Trip" (with "Trip/Day 1" and two
// photos) with bob on one SQLite cloud store; bob's service, whose calls pass
// a fault injector, mirrors it into a private data folder.
// On both stores; PostgreSQL cases skip without a test server unless CI is "true".
class SharedFolderServerTest : public quillmarsh::sharedfolderstesting::SharedFolderCatalogFixtureOf<
                                   ::testing::TestWithParam<cloud::testing::Backend>> {
protected:
    void SetUp() override {
        SharedFolderCatalogFixtureOf::SetUp();
        auto made = cloud::testing::BackendFixture::make(GetParam());
        if (!made) {
            if (cloud::testing::BackendFixture::maySkipUnreachable(GetParam()))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        cloudStore = std::move(*made);
        alice = cloudStore->container("alice");
        bob = cloudStore->container("bob", cloud::Environment::development, [this](auto inner) {
            injector = std::make_shared<cloud::testing::FaultInjectingTransport>(inner, &cloudStore->clock());
            return injector;
        });
        zone = cloud::RecordZoneID{BTSchema::sharedFolderZoneName(serverTop), std::string(cloud::currentUserDefaultName)};
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
        ASSERT_TRUE(mine().modifyRecordZones(zones));
        ASSERT_TRUE(mine().saveRecord(folder(serverTop, "Trip", "Trip")));
        ASSERT_TRUE(mine().saveRecord(folder(serverDay, "Day 1", "Trip/Day 1")));
        for (int i = 1; i <= 2; ++i) ASSERT_TRUE(mine().saveRecord(photo(i)));
        auto bobsAddress = alice->shareParticipant(cloud::LookupInfo{"bob@example.org", std::nullopt});
        ASSERT_TRUE(bobsAddress);
        cloud::Record share = cloud::Record::makeZoneWideShare(zone);
        share.share()->addParticipant(*bobsAddress);
        auto saved = mine().saveRecord(share);
        ASSERT_TRUE(saved) << saved.error().description;
        auto metadata = bob->shareMetadata(*saved->share()->url);
        ASSERT_TRUE(metadata);
        ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1)));
        theirZone = cloud::RecordZoneID{zone.zoneName, cloudStore->recordName("alice")};

        service.emplace();
        service->setCloudPorts(ports());
        useQuietPorts();
    }
    void TearDown() override {
        time.runUntilIdle();
        service.reset();
        SharedFolderCatalogFixtureOf::TearDown();
    }

    quillmarsh::SharedFolderCloudPorts ports() {
        quillmarsh::SharedFolderCloudPorts p;
        p.container = [this] { return bob; };
        p.isSyncEnabled = [] { return true; };
        p.personID = [](const cloud::ShareParticipant& who) { return quillmarsh::BTSharePerson::identity(who); };
        p.personName = [](const cloud::ShareParticipant& who) { return quillmarsh::BTSharePerson::displayName(who); };
        return p;
    }
    void useQuietPorts() { quillmarsh::sharedfolderstesting::useQuietPorts(*service); }

    // A later process over this catalogue.
    void restartWith(const quillmarsh::SharedFolderCatalogFile& file) {
        time.runUntilIdle();
        service.reset();
        writeCatalog(file);
        service.emplace();
        service->setCloudPorts(ports());
        useQuietPorts();
        load(*service);
    }

    cloud::Database& mine() { return alice->privateCloudDatabase(); }
    cloud::Record folder(const platform::UUID& id, const std::string& name, const std::string& path) {
        librarykit::BTFolderRecord record;
        record.id = id;
        record.displayName = name;
        record.displayPath = path;
        record.rootName = "Photos";
        return record.makeRecord(zone);
    }
    cloud::Record photo(int n) {
        librarykit::BTAssetRecord record;
        record.id = *platform::UUID::parse("A7100000-0000-4000-8000-00000000000" + std::to_string(n));
        record.folderID = serverDay;
        record.fileName = "IMG_000" + std::to_string(n) + ".jpg";
        record.byteSize = 1000;
        const fs::path thumb = base / ("thumb" + std::to_string(n) + ".jpg");
        std::ofstream(thumb) << "thumbnail " << n;
        record.thumb = cloud::Asset(thumb);
        return record.newRecord(zone);
    }
    // Sets bob's permission in alice's share.
    void allowBob(cloud::ParticipantPermission permission) {
        auto share = mine().fetchRecord(cloud::RecordID{std::string(cloud::zoneWideShareRecordName), zone});
        ASSERT_TRUE(share);
        for (auto& p : share->share()->participants) p.permission = permission;
        ASSERT_TRUE(mine().saveRecord(*share));
    }
    std::string discover() {
        capture();
        service->startDiscovery();
        time.runUntilIdle();
        return logged();
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // A sidecar text with these attributes (an empty one is left out).
    static std::string editPacket(const std::string& modifyDate, const std::string& rating,
                                  const std::string& label = "") {
        std::string attributes;
        if (!modifyDate.empty()) attributes += " xmp:ModifyDate=\"" + modifyDate + "\"";
        if (!rating.empty()) attributes += " xmp:Rating=\"" + rating + "\"";
        if (!label.empty()) attributes += " xmp:Label=\"" + label + "\"";
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
               "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"" +
               attributes + "/></rdf:RDF></x:xmpmeta>";
    }
    // Bob edits the first photo's sidecar and notes it.
    std::string edit(const std::string& text) {
        std::ofstream(shared / "Trip/Day 1/IMG_0001.xmp", std::ios::trunc) << text;
        capture();
        service->sidecarDidChange(platform::URL::fileURL((shared / "Trip/Day 1/IMG_0001.xmp").string()));
        time.runUntilIdle();
        return logged();
    }
    cloud::Record aliceRecord() {
        auto record = mine().fetchRecord(cloud::RecordID{"asset-" + firstPhoto, zone});
        EXPECT_TRUE(record) << record.error().description;
        return *record;
    }
    std::string aliceText() {
        const auto record = aliceRecord();
        const auto* text = record.get<std::string>("xmpContent");
        return text ? *text : std::string();
    }
    std::size_t saves() { return injector->callCount(CallKind::modifyRecords); }
    const std::string firstPhoto = "A7100000-0000-4000-8000-000000000001";

    platform::testing::TestTimeScope time;
    std::unique_ptr<cloud::testing::BackendFixture> cloudStore;
    std::shared_ptr<cloud::Container> alice, bob;
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    cloud::RecordZoneID zone, theirZone;
    std::optional<SharedFolderParticipantService> service;
};

TEST_P(SharedFolderServerTest, AnAcceptedShareIsReadOnceAndFollowsItsOwnersPermission) {
    allowBob(cloud::ParticipantPermission::readWrite);
    // The zone is read at user-initiated priority.
    std::mutex readLock;
    std::vector<platform::QoS> readAt;
    FaultAction note(FaultAction::Kind::run);
    note.hook = [&] {
        std::lock_guard guard(readLock);
        readAt.push_back(platform::DispatchQueue::currentQoS());
    };
    injector->add(
        {CallKind::recordZoneChanges, std::nullopt, std::nullopt, std::nullopt, 1, 0, note});
    capture();
    service->acceptedInvitation(theirZone, std::string("Alice Tester"));
    time.runUntilIdle();
    EXPECT_EQ(readAt, std::vector{platform::QoS::userInitiated});
    std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: 1 zone condivise con noi nel database condiviso"), std::string::npos) << out;
    EXPECT_EQ(count(out, "🤝 Condivise: rileggo " + zone.zoneName + " da capo — invito appena accettato"), 1u);
    EXPECT_EQ(count(out, "rileggo "), 1u) << out;
    EXPECT_NE(out.find("🤝 Condivise: " + zone.zoneName +
                       " — dal server 2 cartelle, 2 foto (2 con miniatura), 0 proxy, 0 history"),
              std::string::npos)
        << out;
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.ownerName, cloudStore->recordName("alice"));
        EXPECT_EQ(entry.ownerDisplayName, "Alice Tester");
        // The folders arrived after discovery read the share: their
        // permission waits for the next listing, read-only until then.
        EXPECT_FALSE(entry.permissionKnown);
        EXPECT_FALSE(entry.canEdit);
        EXPECT_FALSE(entry.shareRecordName);
    }
    EXPECT_TRUE(fs::exists(shared / "Trip/Day 1/IMG_0001.jpg"));
    EXPECT_TRUE(quillmarsh::XMPWriteGuard::isReadOnly(platform::URL::fileURL((shared / "Trip/Day 1/IMG_0001.xmp").string())));

    // The next discovery learns bob may write.
    out = discover();
    EXPECT_EQ(count(out, "rileggo "), 0u);
    // The share names its owner to those who accepted it.
    EXPECT_NE(out.find("🤝 Condivise: “Trip” — da Alice Tester — permesso lettura e scrittura"),
              std::string::npos)
        << out;
    for (const auto& entry : service->snapshot()) {
        EXPECT_TRUE(entry.canEdit);
        EXPECT_TRUE(entry.permissionKnown);
        EXPECT_EQ(entry.shareRecordName, std::string(cloud::zoneWideShareRecordName));
    }
    EXPECT_EQ(service->snapshot()[0].ownerDisplayName, "Alice Tester");
    const auto saved = quillmarsh::SharedFolderCatalogFile::decode(*platform::FileSystem::readUTF8(shared / "index.json"));
    ASSERT_TRUE(saved);
    for (const auto& entry : saved->folders) EXPECT_TRUE(entry.canEdit);
    EXPECT_FALSE(quillmarsh::XMPWriteGuard::isReadOnly(platform::URL::fileURL((shared / "Trip/Day 1/IMG_0001.xmp").string())));

    // Alice takes the permission back; bob's write would be refused.
    allowBob(cloud::ParticipantPermission::readOnly);
    out = discover();
    EXPECT_NE(out.find("🤝 Condivise: “Trip” — da Alice Tester — permesso SOLA LETTURA"),
              std::string::npos)
        << out;
    for (const auto& entry : service->snapshot()) EXPECT_FALSE(entry.canEdit);
    EXPECT_TRUE(quillmarsh::XMPWriteGuard::isReadOnly(
        platform::URL::fileURL((shared / "Trip/Day 1/IMG_0001.xmp").string())));

    // Nothing changed: no line per folder.
    out = discover();
    EXPECT_EQ(out.find("permesso"), std::string::npos);

    // The people of the share, learnt by discovery: bob by his name.
    auto& people = service->people();
    EXPECT_EQ(people.displayName(cloudStore->recordName("bob"), zone.zoneName), "Bob Tester");
    EXPECT_EQ(people.displayName(cloudStore->recordName("bob"), "BrambletonLibrary"), "Someone");
}

TEST_P(SharedFolderServerTest, AnAcceptedZoneIsReadAlthoughTheZoneListingFailed) {
    injector->add({CallKind::allRecordZones, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                   FaultAction(FaultAction::Kind::failCall)});
    capture();
    service->acceptedInvitation(theirZone, std::string("Alice Tester"));
    time.runUntilIdle();
    const std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: elenco zone non leggibile — "), std::string::npos) << out;
    EXPECT_NE(
        out.find("🤝 Condivise: rileggo " + zone.zoneName + " da capo — invito appena accettato"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find(" — dal server 2 cartelle, 2 foto"), std::string::npos) << out;
    EXPECT_EQ(service->snapshot().size(), 2u);
}

TEST_P(SharedFolderServerTest, AFailedZoneReadIsNotTriedAgainInTheSameProcess) {
    injector->add({CallKind::recordZoneChanges, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                   FaultAction(FaultAction::Kind::failCall)});
    std::string out = discover();
    EXPECT_NE(out.find("🤝 Condivise: rileggo " + zone.zoneName + " da capo — zona mai vista in catalogo"),
              std::string::npos);
    EXPECT_NE(out.find("⚠️ Condivise: " + zone.zoneName + " non riletta — "), std::string::npos) << out;
    EXPECT_TRUE(service->snapshot().empty());
    // The zone stays among those read since launch: a later discovery leaves it.
    out = discover();
    EXPECT_EQ(count(out, "rileggo "), 0u) << out;
    EXPECT_TRUE(service->snapshot().empty());
}

TEST_P(SharedFolderServerTest, AZoneWithFoldersButNoPreviewIsReadAgainOnce) {
    (void)discover();
    ASSERT_EQ(service->snapshot().size(), 2u);
    // A later process knows the folders but none of their previews.
    quillmarsh::SharedFolderCatalogFile file;
    file.folders = service->snapshot();
    for (auto& entry : file.folders)
        for (auto& [key, asset] : entry.assets) asset.proxyDownloaded = false;
    restartWith(file);
    const std::string out = discover();
    EXPECT_NE(out.find("🤝 Condivise: rileggo " + zone.zoneName +
                       " da capo — 2 cartelle in catalogo, nessuna foto materializzata"),
              std::string::npos)
        << out;
    EXPECT_EQ(count(discover(), "rileggo "), 0u);
}

TEST_P(SharedFolderServerTest, LeavingDeletesTheShareRecordThenTheLocalCopy) {
    (void)discover();
    (void)discover();
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 2u);
    using Kind = SharedFolderParticipantService::LeaveShareError::Kind;

    auto device = entries[0];
    device.folderID = platform::UUID::random();
    EXPECT_EQ(service->leaveShare(device).error().kind, Kind::notShared);
    injector->add({CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                   FaultAction(FaultAction::Kind::failCall)});
    const auto refused = service->leaveShare(entries[1]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::cloud);
    ASSERT_TRUE(refused.error().cloud);
    EXPECT_EQ(refused.error().cloud->code, cloud::CloudErrorCode::networkFailure);
    time.runUntilIdle();
    EXPECT_TRUE(fs::exists(shared / "Trip"));

    capture();
    ASSERT_TRUE(service->leaveShare(entries[1]));
    time.runUntilIdle();
    const std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: uscito da “" + entries[1].displayName + "”"), std::string::npos);
    EXPECT_NE(out.find("🤝 Condivise: “Trip” non e' piu' condivisa con noi — copia locale rimossa (2 cartelle)"),
              std::string::npos);
    EXPECT_TRUE(service->snapshot().empty());
    EXPECT_FALSE(fs::exists(shared / "Trip"));
    auto share = mine().fetchRecord(cloud::RecordID{std::string(cloud::zoneWideShareRecordName), zone});
    ASSERT_TRUE(share);
    EXPECT_EQ(share->share()->participants[0].acceptanceStatus, cloud::ParticipantAcceptance::removed);

    service->setCloudPorts({});
    EXPECT_EQ(service->leaveShare(entries[0]).error().kind, Kind::syncUnavailable);
}

TEST_P(SharedFolderServerTest, AnUnknownNameIsFetchedOncePerZoneThroughTheMirroredOwner) {
    (void)discover();
    auto& people = service->people();
    people.forgetZone(zone.zoneName);
    const std::string bobsID = cloudStore->recordName("bob");
    // The first fetch waits until the questions below were asked.
    platform::Semaphore asked;
    FaultAction wait(FaultAction::Kind::run);
    wait.hook = [asked]() mutable { (void)asked.wait(); };
    injector->add({CallKind::fetchRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1, wait});
    const auto before = injector->callCount(CallKind::fetchRecords);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(people.displayName(bobsID, zone.zoneName), "Someone");
    asked.signal();
    time.runUntilIdle();
    // One resolution: the private database (not bob's zone), then the shared one.
    EXPECT_EQ(injector->callCount(CallKind::fetchRecords) - before, 2u);
    EXPECT_EQ(people.displayName(bobsID, zone.zoneName), "Bob Tester");
    people.resolveOwnIdentity();
    time.runUntilIdle();
    EXPECT_EQ(people.ownRecordName(), bobsID);
}

TEST_P(SharedFolderServerTest, AnEditReachesTheOwnersRecordOnceAndANewerOwnerTextWins) {
    allowBob(cloud::ParticipantPermission::readWrite);
    (void)discover();
    (void)discover();
    ASSERT_TRUE(service->snapshot()[0].canEdit);
    const std::string mineText = editPacket("2026-01-02T10:00:00Z", " 4 ", "Red");
    std::string out = edit(mineText);
    const std::string digest = librarykit::BTXMPDocument::digest(mineText);
    EXPECT_NE(out.find("🤝 Condivise: edit XMP di A7100000 mandato all'owner (digest " + digest.substr(0, 12) + ")"),
              std::string::npos)
        << out;
    auto record = aliceRecord();
    EXPECT_EQ(aliceText(), mineText);
    EXPECT_EQ(*record.get<std::int64_t>("rating"), 4);
    EXPECT_EQ(*record.get<std::string>("label"), "Red");
    EXPECT_EQ(*record.get<std::string>("xmpWriterDevice"), "BOBS-DEVICE");
    EXPECT_EQ(record.lastModifiedUserRecordID()->recordName, cloudStore->recordName("bob"));
    for (const auto& entry : service->snapshot()) {
        if (entry.assets.contains(firstPhoto)) {
            EXPECT_EQ(entry.assets.at(firstPhoto).xmpDigest, digest);
        }
    }

    // The same text again costs no server call.
    const auto before = saves();
    const auto fetches = injector->callCount(CallKind::fetchRecords);
    (void)edit(mineText);
    EXPECT_EQ(saves(), before);
    EXPECT_EQ(injector->callCount(CallKind::fetchRecords), fetches);

    // Ratings out of range are clamped, one that is no number leaves the
    // field, and a missing label clears it.
    struct Case {
        std::string rating;
        std::int64_t stored;
    };
    const std::vector<Case> ratings = {{"7", 5}, {"-1", 0}, {"x", 0}};
    int minute = 1;
    for (const auto& c : ratings) {
        (void)edit(editPacket("2026-01-02T10:0" + std::to_string(minute++) + ":00Z", c.rating));
        record = aliceRecord();
        EXPECT_EQ(*record.get<std::int64_t>("rating"), c.stored) << c.rating;
        EXPECT_FALSE(record.get("label")) << c.rating;
    }

    // Alice wrote a newer text: bob's older edit goes aside, hers is installed.
    const std::string hers = editPacket("2026-03-01T09:00:00Z", "1");
    record.set("xmpContent", hers);
    ASSERT_TRUE(mine().saveRecord(record));
    const std::string older = editPacket("2026-02-01T09:00:00Z", "3");
    out = edit(older);
    EXPECT_NE(out.find("🤝 Condivise: A7100000 — la versione dell'owner e' piu' recente, tengo la sua e metto da parte la mia"),
              std::string::npos)
        << out;
    EXPECT_EQ(aliceText(), hers);
    EXPECT_EQ(*platform::FileSystem::readUTF8(shared / "Trip/Day 1/IMG_0001.xmp"), hers);
    int copies = 0;
    for (const auto& item : fs::directory_iterator(shared / "Trip/Day 1"))
        if (item.path().filename().string().starts_with("IMG_0001.xmp.conflict-")) {
            ++copies;
            EXPECT_EQ(*platform::FileSystem::readUTF8(item.path()), older);
        }
    EXPECT_EQ(copies, 1);
}

// An edit that did not go up stays in its sidecar: neither a start nor the
// clock sends it, the next change noted does.
TEST_P(SharedFolderServerTest, AnEditLeftUnsentWaitsForTheNextChangeNoted) {
    allowBob(cloud::ParticipantPermission::readWrite);
    (void)discover();
    (void)discover();
    const std::string before = aliceText();

    // Written while nothing noted it (a quit), then a start.
    std::ofstream(shared / "Trip/Day 1/IMG_0001.xmp") << editPacket("2026-01-05T10:00:00Z", "2");
    quillmarsh::SharedFolderCatalogFile file;
    file.folders = service->snapshot();
    restartWith(file);
    auto sent = saves();
    service->start();
    time.runUntilIdle();
    EXPECT_EQ(saves(), sent);
    EXPECT_EQ(aliceText(), before);

    // A failed upload is not tried again.
    injector->add({CallKind::fetchRecords, std::nullopt, "asset-" + firstPhoto, std::nullopt, 1, 1,
                   FaultAction(FaultAction::Kind::failCall)});
    const std::string failedText = editPacket("2026-01-06T10:00:00Z", "4");
    const std::string out = edit(failedText);
    EXPECT_NE(out.find("edit di A7100000 non mandato — "), std::string::npos) << out;
    sent = saves();
    time.advanceAndRun(3600);
    EXPECT_EQ(saves(), sent);
    EXPECT_EQ(aliceText(), before);

    // A change noted while the photo's upload runs is not sent after it.
    const std::string first = editPacket("2026-01-07T10:00:00Z", "1");
    const std::string second = editPacket("2026-01-07T10:05:00Z", "3");
    FaultAction meanwhile(FaultAction::Kind::run);
    meanwhile.hook = [&] {
        std::ofstream(shared / "Trip/Day 1/IMG_0001.xmp", std::ios::trunc) << second;
        service->sidecarDidChange(
            platform::URL::fileURL((shared / "Trip/Day 1/IMG_0001.xmp").string()));
    };
    injector->add(
        {CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1, meanwhile});
    (void)edit(first);
    injector->clear();
    EXPECT_EQ(aliceText(), first);
    EXPECT_EQ(*platform::FileSystem::readUTF8(shared / "Trip/Day 1/IMG_0001.xmp"), second);

    // Noted once more, it goes.
    capture();
    service->sidecarDidChange(
        platform::URL::fileURL((shared / "Trip/Day 1/IMG_0001.jpg").string()));
    time.runUntilIdle();
    (void)logged();
    EXPECT_EQ(aliceText(), second);
}

// The record changed between bob's fetch and his save: whichever text is
// newer, the server's is installed and bob's kept beside the photo, and
// nothing is saved again.
TEST_P(SharedFolderServerTest, ARecordChangedDuringTheUploadGivesItsTextAndKeepsTheUsersAside) {
    allowBob(cloud::ParticipantPermission::readWrite);
    (void)discover();
    (void)discover();
    struct Case {
        std::string theirs, mine;
    };
    const std::vector<Case> cases = {
        {editPacket("2026-05-01T00:00:00Z", "2"), editPacket("2026-04-01T00:00:00Z", "5")},
        {editPacket("2026-06-01T00:00:00Z", "2"), editPacket("2026-07-01T00:00:00Z", "5")},
    };
    for (const auto& c : cases) {
        for (const auto& item : fs::directory_iterator(shared / "Trip/Day 1"))
            if (item.path().filename().string().starts_with("IMG_0001.xmp.conflict-"))
                fs::remove(item.path());
        // Alice saves between bob's fetch and his save.
        FaultAction race(FaultAction::Kind::run);
        race.hook = [this, theirs = c.theirs] {
            auto record = aliceRecord();
            record.set("xmpContent", theirs);
            ASSERT_TRUE(mine().saveRecord(record));
        };
        injector->add({CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1, race});
        const auto before = saves();
        const std::string out = edit(c.mine);
        EXPECT_NE(out.find("🤝 Condivise: A7100000 — record cambiato sotto, riprovo"), std::string::npos) << out;
        EXPECT_EQ(saves() - before, 1u);
        EXPECT_EQ(aliceText(), c.theirs);
        EXPECT_EQ(*platform::FileSystem::readUTF8(shared / "Trip/Day 1/IMG_0001.xmp"), c.theirs);
        int copies = 0;
        for (const auto& item : fs::directory_iterator(shared / "Trip/Day 1"))
            if (item.path().filename().string().starts_with("IMG_0001.xmp.conflict-")) {
                ++copies;
                EXPECT_EQ(*platform::FileSystem::readUTF8(item.path()), c.mine);
            }
        EXPECT_EQ(copies, 1);
        for (const auto& entry : service->snapshot())
            if (entry.assets.contains(firstPhoto)) {
                EXPECT_EQ(entry.assets.at(firstPhoto).xmpDigest,
                          librarykit::BTXMPDocument::digest(c.theirs));
            }
        injector->clear();
    }
}

TEST_P(SharedFolderServerTest, AReadOnlyShareIsNeverWrittenAndARefusalRereadsThePermission) {
    (void)discover();
    (void)discover();
    ASSERT_FALSE(service->snapshot()[0].canEdit);
    const auto before = saves();
    std::string out = edit(editPacket("2026-01-02T10:00:00Z", "2"));
    EXPECT_NE(out.find("🤝 Condivise: “IMG_0001.jpg” e' cambiato ma la condivisione e' in SOLA LETTURA — "),
              std::string::npos)
        << out;
    EXPECT_EQ(saves(), before);
    auto events = quillmarsh::SharedFolderActivity::shared().events.get();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, quillmarsh::SharedFolderActivity::Kind::refused);
    EXPECT_EQ(events.front().fileName, "IMG_0001.jpg");

    // The catalogue still thinks bob may write; the server knows better.
    allowBob(cloud::ParticipantPermission::readWrite);
    (void)discover();
    ASSERT_TRUE(service->snapshot()[0].canEdit);
    allowBob(cloud::ParticipantPermission::readOnly);
    out = edit(editPacket("2026-01-03T10:00:00Z", "3"));
    EXPECT_NE(out.find("🤝 Condivise: A7100000 — iCloud ha rifiutato la scrittura (permesso di sola lettura). Rileggo i permessi."),
              std::string::npos)
        << out;
    EXPECT_FALSE(service->snapshot()[0].canEdit);
    EXPECT_TRUE(aliceText().empty());
}

TEST_P(SharedFolderServerTest, AHistoryJoinsTheOwnersRecordWithoutDroppingTheirVersions) {
    allowBob(cloud::ParticipantPermission::readWrite);
    (void)discover();
    (void)discover();
    const auto photoID = *platform::UUID::parse(firstPhoto);
    const librarykit::BTHistoryVersion alices{platform::Date::fromUnixTime(1.7e9), std::string("alice"), "{\"a\":1}"};
    ASSERT_TRUE(mine().saveRecord(librarykit::BTAssetHistoryRecord::make(photoID, {alices}).makeRecord(zone)));
    std::vector<librarykit::BTHistoryVersion> bobs{{platform::Date::fromUnixTime(1.8e9), std::string("bob"), "{\"b\":2}"}};
    quillmarsh::SharedFolderParticipantService::EditPorts edits;
    edits.deviceUUID = [] { return std::optional<std::string>("BOBS-DEVICE"); };
    edits.historyVersions = [&bobs](const platform::UUID&) { return bobs; };
    service->setEditPorts(edits);
    capture();
    service->historyDidChange(photoID);
    time.runUntilIdle();
    EXPECT_NE(logged().find("🤝 Condivise: history di A7100000 mandata all'owner (1 versioni)"), std::string::npos);
    const auto stored = mine().fetchRecord(cloud::RecordID{"history-" + firstPhoto, zone});
    ASSERT_TRUE(stored);
    const auto read = librarykit::BTAssetHistoryRecord::read(*stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->versions.size(), 2u);
    // Nothing new: nothing saved.
    const auto before = saves();
    service->historyDidChange(photoID);
    time.runUntilIdle();
    EXPECT_EQ(saves(), before);
}

// Bob's other computer uploaded a folder of two photos (one with a preview)
// to his own library zone; the catalogue knows the folder but no photo.
class SharedFolderDeviceRereadTest : public SharedFolderServerTest {
protected:
    void SetUp() override {
        SharedFolderServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto& own = bob->privateCloudDatabase();
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {cloud::RecordZone{library, std::nullopt},
                                   cloud::RecordZone{libraryProxies, std::nullopt}};
        ASSERT_TRUE(own.modifyRecordZones(zones));
        quillmarsh::SharedFolderCatalogFile file;
        for (const auto& [id, name] : {std::pair{laptopFolder, "Laptop photos"}, std::pair{laptopOther, "Scans"}}) {
            librarykit::BTFolderRecord record;
            record.id = id;
            record.displayName = name;
            record.displayPath = name;
            record.rootName = "Pictures";
            record.deviceID = "OTHER-DEVICE";
            ASSERT_TRUE(own.saveRecord(record.makeRecord(library)));
            auto e = entry(id.string(), name, true);
            e.deviceID = "OTHER-DEVICE";
            e.deviceName = "Laptop";
            e.zoneName = library.zoneName;
            e.ownerName = library.ownerName;
            e.declaredPhotoCount = 2;
            file.folders.push_back(e);
        }
        for (int n = 1; n <= 2; ++n) {
            auto record = photo(n);
            librarykit::BTAssetRecord value = *librarykit::BTAssetRecord::read(record);
            value.folderID = laptopFolder;
            value.deviceID = "OTHER-DEVICE";
            ASSERT_TRUE(own.saveRecord(value.newRecord(library)));
        }
        librarykit::BTAssetProxyRecord proxy;
        proxy.assetID = *platform::UUID::parse(firstPhoto);
        std::ofstream(base / "proxy.jpg") << "large preview";
        proxy.proxy = cloud::Asset(base / "proxy.jpg");
        proxy.longEdge = 2048;
        ASSERT_TRUE(own.saveRecord(proxy.newRecord(libraryProxies)));
        restartWith(file);
    }
    std::string reread(const platform::UUID& folder) {
        capture();
        service->refetchDeviceFolder(folder, "cartella aperta", platform::QoS::userInitiated);
        time.runUntilIdle();
        return logged();
    }
    std::size_t photosOf(const platform::UUID& folder) {
        for (const auto& e : service->snapshot())
            if (e.folderID == folder) return e.assets.size();
        return 0;
    }

    const cloud::RecordZoneID library{std::string(BTSchema::libraryZoneName), std::string(cloud::currentUserDefaultName)};
    const cloud::RecordZoneID libraryProxies{std::string(BTSchema::libraryProxiesZoneName),
                                             std::string(cloud::currentUserDefaultName)};
    const platform::UUID laptopFolder = *platform::UUID::parse("A7200000-0000-4000-8000-000000000001");
    const platform::UUID laptopOther = *platform::UUID::parse("A7200000-0000-4000-8000-000000000002");
};

TEST_P(SharedFolderDeviceRereadTest, AFolderIsReadOnceByItsPhotosQueryAndAgainAfterAFailure) {
    injector->add({CallKind::fetchRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                   FaultAction(FaultAction::Kind::failCall)});
    std::string out = reread(laptopFolder);
    EXPECT_NE(out.find("⚠️ Dal dispositivo: «Laptop photos» non riletta — "), std::string::npos) << out;
    EXPECT_EQ(photosOf(laptopFolder), 0u);

    out = reread(laptopFolder);
    EXPECT_NE(out.find("📱 Dal dispositivo: rileggo «Laptop photos» (Laptop) dal server — cartella aperta"),
              std::string::npos);
    EXPECT_NE(out.find("📱 Dal dispositivo: «Laptop photos» — dal server 2 foto (2 con miniatura), 1 proxy in "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("via elenco"), std::string::npos);
    EXPECT_EQ(photosOf(laptopFolder), 2u);
    EXPECT_TRUE(reread(laptopFolder).empty());

    // A folder the server has no photo of still has its record applied.
    out = reread(laptopOther);
    EXPECT_NE(out.find(" — lassu' non c'e' nessuna foto di questa cartella: Laptop non le ha (ancora) caricate"),
              std::string::npos)
        << out;
}

TEST_P(SharedFolderDeviceRereadTest, ARefusedQueryTurnsEveryLaterReadToOneZoneListing) {
    injector->add({CallKind::query, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                   FaultAction(FaultAction::Kind::failCall, cloud::CloudErrorCode::invalidArguments)});
    std::string out = reread(laptopFolder);
    EXPECT_NE(out.find("📱 Dal dispositivo: query BTAsset per folderRef rifiutata ("), std::string::npos) << out;
    EXPECT_NE(out.find("📱 Dal dispositivo: elenco di " + library.zoneName + " — 2 foto in 1 cartelle, "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" proxy in "), std::string::npos);
    EXPECT_NE(out.find(" ms (via elenco della zona)"), std::string::npos);
    EXPECT_EQ(photosOf(laptopFolder), 2u);
    const auto queries = injector->callCount(CallKind::query);
    out = reread(laptopOther);
    EXPECT_EQ(injector->callCount(CallKind::query), queries);
    EXPECT_EQ(out.find("elenco di "), std::string::npos) << out;
    EXPECT_NE(out.find("(via elenco della zona)"), std::string::npos);
}

// The other computer shares "Laptop photos": its records move into a share
// zone of the user's own, whose copies the server holds before the library
// zone's deletions, which the sync engine hands over first.
TEST_P(SharedFolderDeviceRereadTest, AFolderTheOtherComputerSharesStaysWithItsPhotos) {
    reread(laptopFolder);
    ASSERT_EQ(photosOf(laptopFolder), 2u);
    auto& own = bob->privateCloudDatabase();
    const cloud::RecordZoneID shareZone{BTSchema::sharedFolderZoneName(laptopFolder),
                                        std::string(cloud::currentUserDefaultName)};
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{shareZone, std::nullopt}};
    ASSERT_TRUE(own.modifyRecordZones(zones));
    std::vector<cloud::RecordID> deleted{
        {librarykit::BTAssetID::folderRecordName(laptopFolder), library}};
    for (int n = 1; n <= 2; ++n)
        deleted.push_back(
            {"asset-A7100000-0000-4000-8000-00000000000" + std::to_string(n), library});
    std::vector<cloud::Record> copies;
    for (const auto& id : deleted) {
        const auto source = own.fetchRecord(id);
        ASSERT_TRUE(source) << id.recordName;
        if (const auto folder = librarykit::BTFolderRecord::read(*source))
            copies.push_back(folder->makeRecord(shareZone));
        else
            copies.push_back(librarykit::BTAssetRecord::read(*source)->newRecord(shareZone));
        ASSERT_TRUE(own.saveRecord(copies.back()));
        ASSERT_TRUE(own.deleteRecord(id));
    }

    capture();
    service->applyDeletions(deleted);
    time.runUntilIdle();
    const std::string out = logged();
    EXPECT_NE(out.find("📱 Dal dispositivo: 3 record non cancellati"), std::string::npos) << out;
    EXPECT_EQ(photosOf(laptopFolder), 2u);
    EXPECT_FALSE(service->sidebarFolders(true).empty());
    for (const auto& e : service->snapshot())
        if (e.folderID == laptopFolder) {
            EXPECT_EQ(e.zoneName, shareZone.zoneName);
            EXPECT_TRUE(e.isDeviceFolder());
        }
    // The sync engine's copies of the share zone are the device folder's too.
    EXPECT_EQ(service->recordIDsForDeviceFolders(copies, {}).size(), copies.size());
    EXPECT_EQ(service->makeIncomingBatch(copies, {}).zoneNames.size(), 0u);

    // A folder removed for good goes.
    const cloud::RecordID scans{librarykit::BTAssetID::folderRecordName(laptopOther), library};
    ASSERT_TRUE(own.deleteRecord(scans));
    service->applyDeletions({scans});
    time.runUntilIdle();
    EXPECT_TRUE(std::ranges::none_of(service->snapshot(),
                                     [&](const auto& e) { return e.folderID == laptopOther; }));
    EXPECT_EQ(photosOf(laptopFolder), 2u);
}

TEST_P(SharedFolderDeviceRereadTest, TheStartPassWaitsForTheOpenFolderAndStopsWithSync) {
    std::atomic<bool> busy = true, syncOn = true;
    service->setBrowsingBusy([&] { return busy.load(); });
    auto p = ports();
    p.isSyncEnabled = [&] { return syncOn.load(); };
    service->setCloudPorts(p);
    capture();
    service->refetchIncompleteDeviceFolders();
    time.runUntilIdle();
    time.advanceAndRun(3.0);
    std::string out = logged();
    EXPECT_NE(out.find("📱 Dal dispositivo: 2 cartelle senza foto (o con meno di quelle dichiarate) — le rileggo dal "
                       "server, una alla volta dietro la cartella aperta: «Laptop photos», «Scans»"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("rileggo «"), std::string::npos);
    busy = false;
    capture();
    time.advanceAndRun(1.0);
    time.runUntilIdle();
    out = logged();
    EXPECT_NE(out.find("rileggo «Laptop photos» (Laptop) dal server — avvio"), std::string::npos) << out;
    EXPECT_NE(out.find("rileggo «Scans» (Laptop) dal server — avvio"), std::string::npos);
    EXPECT_EQ(photosOf(laptopFolder), 2u);

    // Sync switched off while the pass waits: it ends before its next folder.
    quillmarsh::SharedFolderCatalogFile file;
    file.folders = {entry("a7300000-0000-4000-8000-000000000001", "One", true),
                    entry("a7300000-0000-4000-8000-000000000002", "Two", true)};
    restartWith(file);
    service->setCloudPorts(p);
    busy = true;
    service->setBrowsingBusy([&] { return busy.load(); });
    capture();
    service->refetchIncompleteDeviceFolders();
    time.runUntilIdle();
    syncOn = false;
    busy = false;
    time.advanceAndRun(1.0);
    time.runUntilIdle();
    EXPECT_EQ(logged().find("rileggo «"), std::string::npos);

    // A service that goes while the pass waits does not wait for its timer.
    busy = true;
    syncOn = true;
    service->refetchIncompleteDeviceFolders();
    time.runUntilIdle();
    service.reset();
    time.advanceAndRun(1.0);
}

std::string sharedFolderStoreName(const ::testing::TestParamInfo<cloud::testing::Backend>& info) {
    return cloud::testing::backendName(info.param);
}
INSTANTIATE_TEST_SUITE_P(Stores, SharedFolderServerTest,
                         ::testing::Values(cloud::testing::Backend::sqlite, cloud::testing::Backend::postgresql),
                         sharedFolderStoreName);
INSTANTIATE_TEST_SUITE_P(Stores, SharedFolderDeviceRereadTest,
                         ::testing::Values(cloud::testing::Backend::sqlite, cloud::testing::Backend::postgresql),
                         sharedFolderStoreName);

}  // namespace
