/*
 * Checks sharing and unsharing of folders against a local sync store and a test cloud database.
 * The fixture seeds both with matching folders and photos, and its ports record the steps of an
 * operation. Tests then compare the zone on a folder's row, the zone that holds its records, and
 * the order of the gate, begin, end and badges calls. Sharing moves a folder's records to a zone
 * named from its ID and stopping moves them back, while injected cloud faults show what stays in
 * place when a move fails. Work posted to the main queue takes effect only once the test loop
 * runs, so tests drain it before checking.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/log/tests/LogCapture.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/SharedFolderPeople.hpp"
#include "app/sharing/FolderShareService.hpp"
#include "app/sharing/tests/ShareCloudFixture.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncEngineControlling.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
namespace core = BTFolderShareCore;
using librarykit::BTAssetID;
using librarykit::BTSchema;
using Lite = librarykit::BTSyncStoreLite;
using Kind = FolderShareError::Kind;

// The database, the library zone, the container and the fault injector come from the base fixture.
// The ports made here point into the fixture, so a service built from them must not outlive the
// test.
class FolderShareServiceTest : public ShareCloudFixture {
protected:
    void SetUp() override {
        ShareCloudFixture::SetUp();
        // A skip or fatal failure in the base set-up ends only that function, so without this
        // return the rest would go on with a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        store = std::make_unique<SyncStore>(platform::testing::makeScratchFolder("share-store"),
                                            Lite::Environment::development);
    }

    FolderShareServicePorts ports() {
        FolderShareServicePorts p;
        p.store = store.get();
        // The flag is read on each call, so a test can take the database away and give it back on
        // the same service. Null leads to the syncUnavailable refusal.
        p.privateDatabase = [this]() -> cloud::Database* { return noDatabase ? nullptr : &db(); };
        // Both rules match by prefix. "/m/Devices/Mac/Trip" meets this one and the next, while
        // "/m/Shared/Ann/Trip" meets only this one, which yields the two forms of the notOurs
        // error.
        p.isMirrored = [](const platform::URL& url) { return url.path().starts_with("/m/"); };
        p.isFromMyDevices = [](const platform::URL& url) { return url.path().starts_with("/m/Devices"); };
        p.checkContent = [this](const platform::URL&, const std::string& name)
            -> std::expected<void, FolderShareError> {
            // Recorded before the wait below, so a test can tell that the gate was reached while
            // it is still held.
            calls.push_back("gate " + name);
            if (gateHold) gateHold->wait();
            if (gateRefuses) return std::unexpected(FolderShareError::of(Kind::blockedBySensitiveContent));
            return {};
        };
        p.beginZoneMaintenance = [this](const std::vector<cloud::RecordZoneID>& zones) {
            // Only the number of zones is kept. A share gives "begin 3": the library zone, its
            // proxies zone and the folder's shared zone.
            calls.push_back("begin " + std::to_string(zones.size()));
        };
        p.endZoneMaintenance = [this] { calls.push_back("end"); };
        p.refreshBadges = [this] { calls.push_back("badges"); };
        p.rememberNames = [this](const cloud::ShareData& share, const std::string& zone) {
            people->learnNames(share, zone);
        };
        p.log = [this](const std::string& line) {
            std::lock_guard lock(logLock);
            log.push_back(line);
        };
        return p;
    }

    // A folder row in the library zone with `photos` photos, and its records.
    Lite::FolderRow addFolder(const std::string& displayPath, int photos, std::string zone = "") {
        // The row and the cloud record made below share this folder ID, and each photo's row and
        // record share an asset ID. The service relies on that match, because record names are
        // derived from the IDs.
        Lite::FolderRow row{platform::UUID::random(), "/p/" + displayPath, displayPath, "p", zone};
        const auto recordZone = zone.empty() ? library : core::zoneID(zone);
        if (!zone.empty()) {
            // A zone has to exist before records can be saved into it, so this comes ahead of the
            // request at the end.
            EXPECT_TRUE(core::createZone(recordZone, db()));
        }
        std::vector<cloud::Record> records;
        librarykit::BTFolderRecord folder;
        folder.id = row.folderID;
        // The display name is the last path component only: "Trip/Day" gives "Day", while the
        // display path keeps both parts.
        folder.displayName = platform::URL::fileURL(row.macPath).lastPathComponent();
        folder.displayPath = displayPath;
        folder.macPath = row.macPath;
        folder.rootName = "p";
        records.push_back(folder.makeRecord(recordZone));
        EXPECT_TRUE(store->perform([&](Lite& lite) { return lite.upsertFolder(row); }));
        for (int i = 0; i < photos; ++i) {
            librarykit::BTAssetRecord asset;
            asset.id = platform::UUID::random();
            asset.folderID = row.folderID;
            asset.fileName = "p" + std::to_string(i) + ".jpg";
            asset.relativePath = displayPath + "/" + asset.fileName;
            records.push_back(asset.newRecord(recordZone));
            Lite::AssetRow assetRow;
            assetRow.assetID = asset.id;
            assetRow.folderID = row.folderID;
            assetRow.relativePath = asset.relativePath;
            assetRow.rootPath = "/p";
            // A placeholder change tag, so that a test can see it disappear when the record moves
            // to another zone.
            assetRow.recordChangeTag = "tag";
            EXPECT_TRUE(store->upsertAsset(assetRow));
        }
        cloud::ModifyRecordsRequest request;
        request.recordsToSave = records;
        // The folder record and its photos are saved in one request, so a folder with two photos
        // sends three records.
        EXPECT_TRUE(db().modifyRecords(request));
        return row;
    }
    // A missing row or a failed read gives "?", which matches no expected zone, so the comparison
    // fails instead of dereferencing an empty value.
    std::string zoneOf(const Lite::FolderRow& row) {
        auto found = store->folder(row.folderID);
        return found && *found ? (*found)->zoneName : "?";
    }
    // Runs the loop after the call, so steps posted to the main queue are already in calls when
    // this returns. Tests that use the service directly have to run the loop themselves.
    std::expected<cloud::Record, FolderShareError> share(FolderShareService& service, const std::string& path) {
        auto result = service.share(platform::URL::fileURL(path, true), {});
        time.runUntilIdle();
        return result;
    }
    bool logged(std::string_view part) {
        return std::ranges::any_of(log, [part](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    platform::testing::TestTimeScope time;
    std::unique_ptr<SyncStore> store;
    // Uses the identity and name rules of BTSharePerson, so a test can look a cached name up with
    // the identity string it computes itself.
    std::shared_ptr<SharedFolderPeople> people =
        std::make_shared<SharedFolderPeople>(SharedFolderPeople::Ports{
            {{},
             {},
             [](const cloud::ShareParticipant& who) { return BTSharePerson::identity(who); },
             [](const cloud::ShareParticipant& who) { return BTSharePerson::displayName(who); }},
            {}});
    bool noDatabase = false, gateRefuses = false;
    // While unset the gate does not block. Once set, checkContent waits until the test fulfils the
    // promise behind it.
    std::optional<std::shared_future<void>> gateHold;
    std::vector<std::string> calls;
    std::mutex logLock;
    std::vector<std::string> log;
};

TEST_P(FolderShareServiceTest, RefusalsComeInOrderAndMostBeforeTheGate) {
    const auto trip = addFolder("Trip", 0);
    const auto shared = addFolder("Shared", 0, BTSchema::sharedFolderZoneName(platform::UUID::random()));
    const auto root = addFolder("Album", 0);
    // Only the row is marked here; no zone is created and no records move. The mark on "Album" is
    // enough to have "Album/Day" refused as lying inside an existing share.
    store->setZoneName(BTSchema::sharedFolderZoneName(root.folderID), root.folderID);
    const auto inside = addFolder("Album/Day", 0);
    FolderShareService service(ports());
    struct Case {
        std::string path;
        bool database;
        FolderShareError error;
        bool gate;
    };
    // The rows run from the earliest refusal to the latest. "/p/Trip" could otherwise be shared,
    // so in the first row the missing database is the sole reason, and only the last row gets as
    // far as the gate.
    for (const auto& c : std::vector<Case>{
             {"/p/Trip", false, FolderShareError::of(Kind::syncUnavailable), false},
             {"/m/Devices/Mac/Trip", true, FolderShareError::notOurs("Trip", true), false},
             {"/m/Shared/Ann/Trip", true, FolderShareError::notOurs("Trip", false), false},
             {"/p/Never", true, FolderShareError::notEnrolled("Never"), false},
             {"/p/Shared", true, FolderShareError::of(Kind::alreadyShared), false},
             {"/p/Album/Day", true, FolderShareError::insideExistingShare("Album"), true},
         }) {
        calls.clear();
        noDatabase = !c.database;
        auto result = share(service, c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error(), c.error) << c.path;
        EXPECT_EQ(std::ranges::count(calls, "gate " + platform::URL::fileURL(c.path).lastPathComponent()),
                  c.gate ? 1 : 0)
            << c.path;
        // These refusals come before the move, so no maintenance bracket may have been closed.
        EXPECT_EQ(std::ranges::count(calls, "end"), 0) << c.path;
    }
    gateRefuses = true;
    noDatabase = false;
    auto refused = share(service, "/p/Trip");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::blockedBySensitiveContent);
    EXPECT_EQ(zoneOf(trip), std::string(BTSchema::libraryZoneName));
    (void)shared;
    (void)inside;
}

TEST_P(FolderShareServiceTest, ShareAndStopMoveTheFolderTreeAndItsMarks) {
    const auto trip = addFolder("Trip", 2);
    const auto day = addFolder("Trip/Day", 1);
    const auto inner = addFolder("Trip/Inner", 1);
    const std::string innerZone = BTSchema::sharedFolderZoneName(inner.folderID);
    ASSERT_TRUE(core::createZone(core::zoneID(innerZone), db()));
    // The inner folder now looks as if it had been shared on its own earlier, with a zone in the
    // cloud and a mark on its row. The outer share must leave both alone.
    store->setZoneName(innerZone, inner.folderID);
    auto withEnvironment = ports();
    withEnvironment.environment = [] { return std::string("Development: from the test"); };
    FolderShareService service(std::move(withEnvironment));

    // The trailing slash is deliberate input: the path must still find the row stored as
    // "/p/Trip".
    auto made = share(service, "/p/Trip/");
    ASSERT_TRUE(made) << made.error().description();
    ASSERT_TRUE(made->share() && made->share()->url);
    EXPECT_EQ(std::ranges::count(log, "🤝 SHARE: “Trip” condivisa — " +
                                          *made->share()->url + " [Development: from the test]"),
              1)
        << "the success line ends with the environment and how it was decided";
    // The zone takes its name from the folder that was shared, so Trip and Day end up in one zone
    // named from Trip's ID.
    const std::string zone = BTSchema::sharedFolderZoneName(trip.folderID);
    EXPECT_EQ(zoneOf(trip), zone);
    EXPECT_EQ(zoneOf(day), zone);
    EXPECT_EQ(zoneOf(inner), innerZone);
    // One bracket covers the whole tree, and it opens only after the gate has passed. Comparing
    // the full list also shows that sharing does not call refreshBadges here.
    EXPECT_EQ(calls, (std::vector<std::string>{"gate Trip", "begin 3", "end"}));
    EXPECT_TRUE(logged("1 cartelle restano nella loro condivisione (Inner) — non entrano in " + zone));
    EXPECT_TRUE(logged("condivido “Trip” e 1 sottocartelle → zona " + zone));
    auto tripAssets = store->assets(trip);
    ASSERT_TRUE(tripAssets);
    for (const auto& asset : *tripAssets) {
        // The record must be found in the new zone and be gone from the library, so a copy that
        // left the original behind would fail.
        EXPECT_TRUE(db().fetchRecord({BTAssetID::assetRecordName(asset.assetID), core::zoneID(zone)}));
        EXPECT_FALSE(db().fetchRecord({BTAssetID::assetRecordName(asset.assetID), library}));
        auto row = store->asset(asset.assetID);
        ASSERT_TRUE(row && *row);
        // The old tag described the record in the library zone, so it must not be kept for the
        // record in the new one.
        EXPECT_EQ((*row)->recordChangeTag, std::nullopt);
    }
    auto state = service.state(platform::URL::fileURL("/p/Trip", true));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isShared);
    EXPECT_EQ(state->url, made->share()->url);
    EXPECT_EQ(share(service, "/p/Trip").error().kind, Kind::alreadyShared);

    calls.clear();
    // The stop is asked for on the subfolder, yet it ends the whole share: Trip and Day both
    // return to the library, and Inner keeps its own zone.
    ASSERT_TRUE(service.stopSharing(platform::URL::fileURL("/p/Trip/Day", true), {}));
    time.runUntilIdle();
    EXPECT_EQ(zoneOf(trip), std::string(BTSchema::libraryZoneName));
    EXPECT_EQ(zoneOf(day), std::string(BTSchema::libraryZoneName));
    EXPECT_EQ(zoneOf(inner), innerZone);
    EXPECT_EQ(core::zoneExists(core::zoneID(zone), db()), false);
    // The content gate does not run on the way back; stopping takes just the bracket.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin 3", "end"}));
    for (const auto& asset : *tripAssets)
        EXPECT_TRUE(db().fetchRecord({BTAssetID::assetRecordName(asset.assetID), library}));
    EXPECT_TRUE(logged("“Day” di nuovo solo nella libreria personale"));
}

// A folder's name keeps to its log lines, whatever it holds.
TEST_P(FolderShareServiceTest, AFoldersNameKeepsToItsLogLines) {
    // The name holds a line break followed by text shaped like a log line. Written out raw, it
    // would appear as an entry of its own.
    const std::string name = "Trip\n🤝 SHARE: forged";
    addFolder(name, 1);
    FolderShareService service(ports());
    ASSERT_TRUE(share(service, "/p/" + name + "/"));
    // The break is expected as two visible characters, a backslash and an n, so the name stays on
    // one line.
    EXPECT_TRUE(logged("condivido “Trip\\n🤝 SHARE: forged” e 0 sottocartelle"));
    for (const auto& line : log) EXPECT_FALSE(line.contains('\n')) << line;
}

TEST_P(FolderShareServiceTest, ALeftoverZoneWithTheOnlyCopiesIsKept) {
    const auto trip = addFolder("Trip", 1);
    const std::string zone = BTSchema::sharedFolderZoneName(trip.folderID);
    // An earlier attempt moved the photo and lost its source, but not the folder's row.
    auto assets = store->assets(trip);
    ASSERT_TRUE(assets && assets->size() == 1);
    ASSERT_TRUE(core::createZone(core::zoneID(zone), db()));
    auto moved = core::migrate({{trip.folderID, {assets->front().assetID}}}, library,
                               core::zoneID(zone), db(), false, false);
    ASSERT_TRUE(moved);
    // Two records moved: the folder's own and its one photo.
    ASSERT_EQ(moved->migrated, 2);
    // Store and cloud now disagree: the row no longer names the shared zone, but the only copies
    // of the records lie there.
    ASSERT_TRUE(store->setZoneName("", trip.folderID));
    FolderShareService service(ports());
    auto made = share(service, "/p/Trip");
    ASSERT_TRUE(made) << made.error().description();
    // The library no longer had this photo, so deleting the leftover zone at the start of the new
    // attempt would have lost it.
    EXPECT_TRUE(db().fetchRecord({BTAssetID::assetRecordName(assets->front().assetID), core::zoneID(zone)}));
    EXPECT_TRUE(logged("la tengo e riprendo"));

    // A zone whose every record is also in the library goes.
    ASSERT_TRUE(service.stopSharing(platform::URL::fileURL("/p/Trip", true), {}));
    // The stop brought the records back to the library, so this new zone is empty. Nothing in it
    // is missing from the library, and it may be dropped.
    ASSERT_TRUE(core::createZone(core::zoneID(zone), db()));
    time.runUntilIdle();
    // Cleared so that the match below can come only from this last share.
    log.clear();
    ASSERT_TRUE(share(service, "/p/Trip"));
    EXPECT_TRUE(logged("rimasta da un tentativo precedente — la butto"));
}

TEST_P(FolderShareServiceTest, ASecondOperationOnTheSameZoneIsRefusedWhileTheFirstRuns) {
    addFolder("Trip", 0);
    FolderShareService service(ports());
    std::promise<void> release;
    gateHold = release.get_future().share();
    // The first share blocks at the gate, so it needs a thread of its own. This thread must stay
    // free to make the second call and, later, to drain the main loop.
    auto first = std::async(std::launch::async, [&service] {
        return service.share(platform::URL::fileURL("/p/Trip", true), {});
    });
    while (calls.empty()) std::this_thread::yield();
    // This has to be refused before the gate. If it got there it would wait for a release that
    // comes only on the next line.
    auto second = service.share(platform::URL::fileURL("/p/Trip", true), {});
    // Released before the assertions, because a failed one returns from the test, and the
    // destructor of a future from std::async would then wait for a share still held at the gate.
    release.set_value();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, Kind::busy);
    // The first opens the bracket on the main queue and waits for it.
    while (first.wait_for(std::chrono::seconds(0)) != std::future_status::ready) time.mainLoop().drain();
    EXPECT_TRUE(first.get());
    time.runUntilIdle();
}

TEST_P(FolderShareServiceTest, AFailureAfterTheBracketOpensClosesItAndLeavesTheFolderUnshared) {
    const auto trip = addFolder("Trip", 1);
    const std::string zone = BTSchema::sharedFolderZoneName(trip.folderID);
    // The fault is tied to the shared zone and to modifyRecords, so saves to the library zone,
    // such as those of addFolder, are not affected.
    injector->add({cloud::testing::CallKind::modifyRecords, zone, std::nullopt, std::nullopt, 2, 1,
                   cloud::testing::FaultAction(cloud::testing::FaultAction::Kind::failCall)});
    FolderShareService service(ports());
    auto result = share(service, "/p/Trip");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::migrationFailed);
    // The bracket was opened before the failure, so it has to be closed exactly once on this path
    // too, or maintenance would never end.
    EXPECT_EQ(std::ranges::count(calls, "end"), 1);
    EXPECT_EQ(zoneOf(trip), std::string(BTSchema::libraryZoneName));
    EXPECT_TRUE(logged("“Trip” non condivisa — "));
}

// A photo whose copy cannot be saved keeps its folder out of the share (and,
// on the way back, in it), and the operation says it failed.
TEST_P(FolderShareServiceTest, RecordsThatFailToMoveFailTheOperationAndKeepTheFolderWhereItWas) {
    const auto trip = addFolder("Trip", 2);
    const std::string zone = BTSchema::sharedFolderZoneName(trip.folderID);
    auto assets = store->assets(trip);
    ASSERT_TRUE(assets && assets->size() == 2);
    const std::string photo = BTAssetID::assetRecordName(assets->front().assetID);
    // The fault names one photo's record in one zone and fails that item alone; the other records
    // of the request are still saved. The zone is a parameter so that the same photo can be
    // refused on the way out and on the way back.
    const auto refuseSaves = [&](const std::string& inZone) {
        injector->add({cloud::testing::CallKind::modifyRecords, inZone, photo, std::nullopt, 1, 0,
                       cloud::testing::FaultAction(cloud::testing::FaultAction::Kind::failItems,
                                                   cloud::CloudErrorCode::quotaExceeded)});
    };
    refuseSaves(zone);
    FolderShareService service(ports());
    auto result = share(service, "/p/Trip");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::migrationFailed);
    EXPECT_EQ(result.error().description(),
              "The folder couldn't be moved to its shared zone (1 of 5 records could not be "
              "copied). Nothing was lost — it is still in your personal library.");
    EXPECT_EQ(zoneOf(trip), std::string(BTSchema::libraryZoneName));
    // The copy was refused, so the original must still be in the library, and the row above must
    // still point there.
    EXPECT_TRUE(db().fetchRecord({photo, library}));
    EXPECT_TRUE(logged("“Trip” non condivisa — "));
    EXPECT_EQ(std::ranges::count(calls, "end"), 1);

    // With the fault gone the same share succeeds, which shows that the failed attempt left
    // nothing behind that blocks another.
    injector->clear();
    ASSERT_TRUE(share(service, "/p/Trip"));
    ASSERT_EQ(zoneOf(trip), zone);
    // Now saves into the library are refused, so it is the move back that fails for this photo.
    refuseSaves(std::string(BTSchema::libraryZoneName));
    auto stopped = service.stopSharing(platform::URL::fileURL("/p/Trip", true), {});
    time.runUntilIdle();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Kind::unshareFailed);
    EXPECT_EQ(stopped.error().description(),
              "The folder couldn't be moved back to your personal library (1 of 7 records could "
              "not be copied). Nothing was lost — what didn't move is still in its shared zone; "
              "choose Stop Sharing again to finish.");
    // The zone holding the only copy of the photo stays, and so does the mark.
    EXPECT_EQ(zoneOf(trip), zone);
    EXPECT_TRUE(db().fetchRecord({photo, core::zoneID(zone)}));
}

// The engines under the program's library sync manager, recorded.
class RecordingEngines final : public SyncEngineControlling {
public:
    bool hasPrivateEngine() const override { return true; }
    // Reports completion inside the call, so nobody has to wait for the main loop before the
    // engines count as started.
    void start(std::function<void()> finished) override {
        note("start");
        finished();
    }
    std::string zoneName(const platform::UUID&) const override { return std::string(BTSchema::libraryZoneName); }
    void noteFolderZone(std::string_view, const platform::UUID&) override {}
    // The queue methods record nothing, which keeps the call list down to start, stop and drop
    // entries.
    void queueFolderSave(const platform::UUID&) override {}
    void queueAssetSave(const platform::UUID&, const platform::UUID&) override {}
    void queueHistorySave(const platform::UUID&, const platform::UUID&) override {}
    void queueDelete(const platform::UUID&, const platform::UUID&) override {}
    void stop() override { note("stop"); }
    void dropPendingChanges(std::string_view zone) override { note("drop " + std::string(zone)); }
    // Each call replaces the whole table, so zones holds what was handed over last.
    void setFolderZoneNames(std::map<platform::UUID, std::string> table) override {
        std::lock_guard guard(lock);
        zones = std::move(table);
    }
    // Takes the lock itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    void note(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    std::mutex lock;
    std::vector<std::string> calls;
    std::map<platform::UUID, std::string> zones;
};

// The program's own ports: sharing pauses the library sync manager's engines
// for the three zones and starts them once at the end, hands them the folders'
// new zones, and gives the share the folder's preview as its thumbnail.
TEST_P(FolderShareServiceTest, TheProgramsPortsPauseSyncHandOverZonesAndUseThePreview) {
    const auto trip = addFolder("Trip", 1);
    const std::string zone = BTSchema::sharedFolderZoneName(trip.folderID);
    auto engines = std::make_shared<RecordingEngines>();
    LibrarySyncCore::Collaborators cc;
    cc.store = store.get();
    cc.engine = engines;
    LibrarySyncManager::Collaborators mc;
    mc.core = std::make_shared<LibrarySyncCore>(std::move(cc));
    auto manager = std::make_shared<LibrarySyncManager>(std::move(mc));
    // The standard ports below are given no manager and reach this one through the shared
    // instance, so it has to be in place before sharing starts.
    platform::SharedInstance<LibrarySyncManager>::replace(manager);
    // A wide preview: the share's thumbnail is the square it is stretched to.
    platform::ImageThumbnail preview{64, 16, std::vector<std::uint8_t>(64 * 16 * 4, 200)};
    auto previewFile = FavoriteThumbnailStore::previewFileURL(
        FavoriteThumbnailStore::defaultFolder(), FavoriteThumbnailStore::canonicalPath(platform::URL::fileURL("/p/Trip")));
    // On a path, += extends the file name itself, whereas /= would add another component.
    previewFile += ".png";
    ASSERT_TRUE(platform::FileSystem::createDirectories(previewFile.parent_path()));
    ASSERT_TRUE(platform::ImageDestination::writePNG(preview, previewFile));

    // Only the ports that touch the test's store, database, path rules, gate, badges and log are
    // replaced. Zone maintenance, the environment and the remembering of names stay the program's
    // own, as they are what this test exercises.
    auto p = FolderShareServicePorts::standard();
    const auto mine = ports();
    p.store = mine.store;
    p.privateDatabase = mine.privateDatabase;
    p.isMirrored = mine.isMirrored;
    p.isFromMyDevices = mine.isFromMyDevices;
    p.checkContent = mine.checkContent;
    p.refreshBadges = mine.refreshBadges;
    p.log = mine.log;
    FolderShareService service(std::move(p));
    auto made = share(service, "/p/Trip");
    ASSERT_TRUE(made) << made.error().description();
    time.runUntilIdle();
    // The expected text is built with the program's own environment functions, so the check holds
    // whichever environment the test runs in.
    EXPECT_TRUE(logged("” condivisa — " +
                       CloudKitEnvironment::markedName(made->share()->url.value_or("?")) + " [" +
                       std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current())) +
                       ": " + CloudKitEnvironment::detectionReason() + "]"));

    {
        std::lock_guard guard(engines->lock);
        // Inside this block the name hides the fixture's zone ID of the same name; here it is just
        // the zone's name as text.
        const std::string library(BTSchema::libraryZoneName);
        const std::vector<std::string> paused{"drop " + library, "drop " + library + "-proxies", "drop " + zone, "stop"};
        // Has to be fatal: with fewer than four calls, begin() + 4 below would run past the end.
        ASSERT_GE(engines->calls.size(), paused.size());
        // Pending changes of the three zones are dropped first and the engines stopped after that.
        // Only the first four calls are compared, as others follow when the engines start again.
        EXPECT_EQ(std::vector<std::string>(engines->calls.begin(), engines->calls.begin() + 4), paused);
        EXPECT_EQ(std::ranges::count(engines->calls, "stop"), 1);
        EXPECT_EQ(engines->zones, (std::map<platform::UUID, std::string>{{trip.folderID, zone}}));
    }
    // Back at zero, so each begin was matched by an end and sync is no longer held.
    EXPECT_EQ(manager->maintenanceDepth(), 0);
    const auto* thumbnail = made->get<cloud::Bytes>(std::string(cloud::shareThumbnailKey));
    ASSERT_TRUE(thumbnail);
    const auto written = platform::testing::makeScratchFolder("share-thumbnail") / "thumb.png";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(written, *thumbnail));
    const auto size = platform::ImageSource::pixelSize(written);
    ASSERT_TRUE(size);
    // The 64 × 16 preview fills the whole square, four times as wide and sixteen times as high.
    EXPECT_EQ(size->width, 256);
    EXPECT_EQ(size->height, 256);
    // A folder without a preview is shared without a thumbnail.
    EXPECT_FALSE(FolderShareService::shareThumbnail(platform::URL::fileURL("/p/Other", true),
                                                    FavoriteThumbnailStore::defaultFolder()));
    // A preview that does not decode gives none either, silently.
    {
        const auto previews = platform::testing::makeScratchFolder("share-previews");
        const auto other = platform::URL::fileURL("/p/Other", true);
        auto file = FavoriteThumbnailStore::previewFileURL(
            previews, FavoriteThumbnailStore::canonicalPath(other));
        file += ".png";
        ASSERT_TRUE(platform::FileSystem::writeAtomically(file, std::string("not a picture")));
        quillmarsh::testing::LogCapture capture;
        capture.start();
        EXPECT_FALSE(FolderShareService::shareThumbnail(other, previews));
        EXPECT_EQ(capture.text().find("anteprima"), std::string::npos);
    }

    // Reading the state keeps the share's names with the program's people of shared folders.
    auto participants = std::make_shared<SharedFolderParticipantService>();
    SharedFolderCloudPorts rules;
    rules.personID = [](const cloud::ShareParticipant& who) {
        return BTSharePerson::identity(who);
    };
    rules.personName = [](const cloud::ShareParticipant& who) {
        return BTSharePerson::displayName(who);
    };
    participants->setCloudPorts(rules);
    // Installed after the share was made, so names found in it later come from the state read
    // below and not from the sharing itself.
    platform::SharedInstance<SharedFolderParticipantService>::replace(participants);
    const auto& owner = made->share()->owner;
    // Without this, an owner with no name would let the comparison below pass with two empty
    // values.
    ASSERT_TRUE(BTSharePerson::displayName(owner));
    ASSERT_TRUE(service.state(platform::URL::fileURL("/p/Trip", true)));
    EXPECT_EQ(participants->people().cachedName(BTSharePerson::identity(owner), zone),
              BTSharePerson::displayName(owner));
    // The shared instances outlive this test. Left in place, the manager would reach later tests
    // with a pointer to a store that is destroyed with this fixture.
    platform::SharedInstance<SharedFolderParticipantService>::replace(
        std::make_shared<SharedFolderParticipantService>());
    platform::SharedInstance<LibrarySyncManager>::replace(nullptr);
}

TEST_P(FolderShareServiceTest, ReadingTheStateRepairsAShareOrClearsAStaleMark) {
    const auto trip = addFolder("Trip", 1);
    const std::string zone = BTSchema::sharedFolderZoneName(trip.folderID);
    FolderShareService service(ports());
    ASSERT_TRUE(share(service, "/p/Trip"));
    auto existing = core::fetchZone(core::zoneID(zone), db());
    ASSERT_TRUE(existing && *existing);
    // Only the share record goes. The zone, the photo and the mark on the row stay, and from these
    // the state read makes a new share.
    ASSERT_TRUE(core::deleteShare(**existing, db()));

    calls.clear();
    auto repaired = service.state(platform::URL::fileURL("/p/Trip", true));
    time.runUntilIdle();
    ASSERT_TRUE(repaired);
    EXPECT_TRUE(repaired->isShared);
    EXPECT_TRUE(repaired->url);
    // The repair runs no gate and opens no bracket, since no records move; it only has the badges
    // refreshed.
    EXPECT_EQ(calls, std::vector<std::string>{"badges"});

    // This time the zone itself is gone while the row still names it. Reading the state then
    // reports the folder as not shared and sets the row back to the library.
    ASSERT_TRUE(core::deleteZone(core::zoneID(zone), db()));
    calls.clear();
    auto cleared = service.state(platform::URL::fileURL("/p/Trip", true));
    time.runUntilIdle();
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->isShared);
    EXPECT_EQ(zoneOf(trip), std::string(BTSchema::libraryZoneName));
    EXPECT_EQ(calls, std::vector<std::string>{"badges"});
    // A folder without a row is an error here, not an unshared state.
    EXPECT_EQ(service.state(platform::URL::fileURL("/p/None", true)).error().kind, Kind::notEnrolled);
}

TEST_P(FolderShareServiceTest, ParticipantsChangeByTheirIDAndAFailedChangeIsLogged) {
    addFolder("Trip", 0);
    FolderShareService service(ports());
    auto made = share(service, "/p/Trip");
    ASSERT_TRUE(made);
    auto bob = container->shareParticipant(cloud::LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(bob);
    cloud::Record record = *made;
    record.share()->addParticipant(*bob);
    cloud::ModifyRecordsRequest request;
    request.recordsToSave = {record};
    // The participant is added straight through the database, since the service under test only
    // changes or removes people.
    ASSERT_TRUE(db().modifyRecords(request));
    const auto folder = platform::URL::fileURL("/p/Trip", true);
    auto current = service.folderShare(folder);
    ASSERT_TRUE(current);
    std::string bobIdentity;
    for (const auto& p : current->share()->participants) {
        // The share lists its owner too, so the owner is skipped and the one added above remains.
        if (p.role == cloud::ParticipantRole::owner) continue;
        bobIdentity = BTSharePerson::identity(p);
    }
    ASSERT_FALSE(bobIdentity.empty());
    // Reading the state keeps the people's names for the zone.
    const std::string zone = current->recordID().zoneID.zoneName;
    // Reading the share alone does not store names. Checked first, so the hit after the state read
    // can come only from that read.
    EXPECT_FALSE(people->cachedName(bobIdentity, zone));
    ASSERT_TRUE(service.state(folder));
    EXPECT_EQ(people->cachedName(bobIdentity, zone), BTSharePerson::displayName(*bob));

    ASSERT_TRUE(
        service.setPermission(cloud::ParticipantPermission::readWrite, bobIdentity, folder));
    EXPECT_TRUE(logged(" ora puo' modificare"));
    // One call is made to fail: the first removal returns an error, and the same removal repeated
    // right after it succeeds.
    injector->add({cloud::testing::CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                   cloud::testing::FaultAction(cloud::testing::FaultAction::Kind::failCall)});
    EXPECT_FALSE(service.removeParticipant(bobIdentity, folder));
    EXPECT_FALSE(logged("non riuscito"));  // the window shows the failure
    ASSERT_TRUE(service.removeParticipant(bobIdentity, folder));
    EXPECT_TRUE(logged(" non ha piu' accesso"));
    auto after = service.state(folder);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->invitees().empty());
    // For the same unknown path, folderShare answers notShared where state answers notEnrolled,
    // and it wraps the error one level deeper.
    EXPECT_EQ(service.folderShare(platform::URL::fileURL("/p/None", true)).error().error.kind, Kind::notShared);
    time.runUntilIdle();
}

// Each TEST_P above runs once with either backend, so a new test here has to hold on both.
INSTANTIATE_TEST_SUITE_P(Stores, FolderShareServiceTest,
                         ::testing::Values(platform::cloud::testing::Backend::sqlite,
                                           platform::cloud::testing::Backend::postgresql),
                         shareCloudBackendName);

}  // namespace
}  // namespace quillmarsh
