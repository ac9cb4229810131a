#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/filecommands/BrowserActions.hpp"
#include "app/publishing/SharedGalleryService.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/sharing/BTSharePerson.hpp"
#include "app/sharing/FolderShareService.hpp"
#include "app/sharing/ShareInvitationHandler.hpp"
#include "app/sharing/SharingTexts.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/OpenRequestHandler.hpp"
#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "app/sync/tests/SyncTestSupport.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using librarykit::BTSchema;
using Lite = librarykit::BTSyncStoreLite;
using namespace quillmarsh;

// Alice shares her synced folder "Trip" through the sharing service; bob
// opens the link, the invitation handler accepts it and hands it to his
// participant service, which mirrors the folder. Bob rates a photo with the
// program's rating action; the edit goes up to alice's record, and her
// library sync's applier writes it into her own sidecar. When she stops
// sharing, bob's copy is removed.
class SharedFolderRoundTripTest
    : public sharedfolderstesting::SharedFolderCatalogFixtureOf<::testing::TestWithParam<cloud::testing::Backend>> {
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
        bob = cloudStore->container("bob");
        ASSERT_TRUE(BTFolderShareCore::createZone(library, aliceDB()));
        ASSERT_TRUE(BTFolderShareCore::createZone(BTFolderShareCore::proxiesZoneID(library), aliceDB()));
        aliceStore = std::make_unique<SyncStore>(platform::testing::makeScratchFolder("alice-store"),
                                                 Lite::Environment::development);
        seedAlicesFolder();
    }
    void TearDown() override {
        time.runUntilIdle();
        service.reset();
        SharedFolderCatalogFixtureOf::TearDown();
    }

    cloud::Database& aliceDB() { return alice->privateCloudDatabase(); }

    // "Trip" on alice's disk, in her sync store and in her library zone, as
    // her library sync left it: two photos with previews, no sidecars.
    void seedAlicesFolder() {
        tripFolder = base / "alice" / "Trip";
        fs::create_directories(tripFolder);
        Lite::FolderRow row{tripFolderID, tripFolder.string(), "Trip", "alice", ""};
        ASSERT_TRUE(aliceStore->perform([&](Lite& lite) { return lite.upsertFolder(row); }));
        std::vector<cloud::Record> records;
        librarykit::BTFolderRecord folder;
        folder.id = row.folderID;
        folder.displayName = "Trip";
        folder.displayPath = "Trip";
        folder.macPath = row.macPath;
        folder.rootName = "alice";
        records.push_back(folder.makeRecord(library));
        for (const std::string name : {"IMG_0001.jpg", "IMG_0002.jpg"}) {
            const auto photoRow = synctest::addPhoto(*aliceStore, tripFolder, name, "pixels of " + name, row.folderID);
            librarykit::BTAssetRecord asset;
            asset.id = photoRow.assetID;
            asset.folderID = row.folderID;
            asset.fileName = name;
            asset.relativePath = name;
            asset.macRootPath = tripFolder.string();
            asset.contentFingerprint = photoRow.fingerprint;
            const fs::path thumb = base / ("thumb-" + name);
            std::ofstream(thumb) << "preview of " << name;
            asset.thumb = cloud::Asset(thumb);
            records.push_back(asset.newRecord(library));
            photoIDs.push_back(photoRow.assetID);
        }
        cloud::ModifyRecordsRequest save;
        save.recordsToSave = records;
        ASSERT_TRUE(aliceDB().modifyRecords(save));
    }

    FolderShareServicePorts alicesPorts() {
        FolderShareServicePorts p;
        p.store = aliceStore.get();
        p.privateDatabase = [this]() -> cloud::Database* { return &aliceDB(); };
        p.isMirrored = [](const platform::URL&) { return false; };
        p.isFromMyDevices = [](const platform::URL&) { return false; };
        p.checkContent = [](const platform::URL&, const std::string&) -> std::expected<void, FolderShareError> {
            return {};
        };
        p.beginZoneMaintenance = [](const std::vector<cloud::RecordZoneID>&) {};
        p.endZoneMaintenance = [] {};
        p.refreshSharedZoneFolders = [] {};
        p.refreshBadges = [] {};
        p.log = [](const std::string&) {};
        return p;
    }

    // Bob's participant service with the program's cloud ports over his
    // container; the intake keeps away from the program's cache and store.
    void startBob() {
        service.emplace();
        auto ports = SharedFolderCloudPorts::live();
        ports.container = [this] { return bob; };
        ports.isSyncEnabled = [] { return true; };
        ports.personID = [](const cloud::ShareParticipant& p) { return BTSharePerson::identity(p); };
        ports.personName = [](const cloud::ShareParticipant& p) { return BTSharePerson::displayName(p); };
        service->setCloudPorts(std::move(ports));
        sharedfolderstesting::useQuietPorts(*service);
        SharedFolderParticipantService::Hooks hooks;
        hooks.handOverSurfacedTrees = [this](const std::vector<TreeToSurface>& trees) {
            for (const auto& tree : trees) surfaced.push_back(tree.name);
        };
        service->setHooks(std::move(hooks));
        service->start();
        time.runUntilIdle();
    }

    // What the shell hands an opened link to, with bob's container and service.
    ShareInvitationServices bobsInvitationServices() {
        auto s = ShareInvitationServices::standard();
        s.log = [this](const std::string& line) { invitationLog.push_back(line); };
        s.accept = [this](const cloud::CKShareMetadata& metadata) { return gallery->accept(metadata); };
        s.acceptedInvitation = [this](const cloud::RecordZoneID& zone,
                                      const std::optional<std::string>& owner) {
            service->acceptedInvitation(zone, owner);
        };
        s.noteShareAccepted = [this] { service->startDiscovery(); };
        return s;
    }

    // The rating alice's record of the photo carries; none without one.
    std::optional<std::int64_t> aliceRecordRating(const platform::UUID& id, const cloud::RecordZoneID& zone) {
        auto record = aliceDB().fetchRecord(cloud::RecordID{"asset-" + platform::Text::uppercased(id.string()), zone});
        EXPECT_TRUE(record) << record.error().description;
        if (!record) return std::nullopt;
        const auto* rating = record->get<std::int64_t>("rating");
        return rating ? std::optional(*rating) : std::nullopt;
    }

    std::optional<std::string> shareTripWithBob(FolderShareService& sharing);

    platform::testing::TestTimeScope time;
    cloud::RecordZoneID shareZone;
    std::unique_ptr<cloud::testing::BackendFixture> cloudStore;
    std::shared_ptr<cloud::Container> alice, bob;
    const cloud::RecordZoneID library = BTFolderShareCore::zoneID(BTSchema::libraryZoneName);
    std::unique_ptr<SyncStore> aliceStore;
    fs::path tripFolder;
    const platform::UUID tripFolderID = platform::UUID::random();
    std::vector<platform::UUID> photoIDs;
    std::optional<SharedFolderParticipantService> service;
    std::unique_ptr<SharedGalleryService> gallery;
    std::vector<std::string> invitationLog, surfaced;
};

// Alice shares "Trip" and invites bob with write permission, as the sharing
// dialog does; the share's link, none when that failed.
std::optional<std::string> SharedFolderRoundTripTest::shareTripWithBob(FolderShareService& sharing) {
    auto shared = sharing.share(platform::URL::fileURL(tripFolder.string(), true), {});
    time.runUntilIdle();
    EXPECT_TRUE(shared) << shared.error().description();
    if (!shared) return std::nullopt;
    shareZone = shared->recordID().zoneID;
    EXPECT_EQ(shareZone.zoneName, BTSchema::sharedFolderZoneName(tripFolderID));
    auto bobsAddress = alice->shareParticipant(cloud::LookupInfo{"bob@example.org", std::nullopt});
    EXPECT_TRUE(bobsAddress);
    if (!bobsAddress) return std::nullopt;
    bobsAddress->permission = cloud::ParticipantPermission::readWrite;
    cloud::Record share = *shared;
    share.share()->addParticipant(*bobsAddress);
    auto invited = aliceDB().saveRecord(share);
    EXPECT_TRUE(invited) << invited.error().description;
    if (!invited || !invited->share()->url) return std::nullopt;
    gallery = std::make_unique<SharedGalleryService>(
        [this]() -> cloud::Result<std::shared_ptr<cloud::Container>> { return bob; },
        platform::testing::makeScratchFolder("bob-galleries"));
    return invited->share()->url;
}

TEST_P(SharedFolderRoundTripTest, BobsRatingOfAlicesSharedPhotoReachesHerSidecar) {
    FolderShareService sharing(alicesPorts());
    const auto link = shareTripWithBob(sharing);
    ASSERT_TRUE(link);

    // Bob opens the link.
    startBob();
    auto metadata = bob->shareMetadata(*link);
    ASSERT_TRUE(metadata) << metadata.error().description;
    acceptFolderShare(cloud::flatShareMetadata(*metadata), bobsInvitationServices());
    time.runUntilIdle();
    // The listing after the folder arrived reads his permission.
    service->startDiscovery();
    time.runUntilIdle();

    // He sees the folder and its two photos, and may edit them.
    const fs::path mirrored = this->shared / "Trip";
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].zoneName, shareZone.zoneName);
    EXPECT_TRUE(entries[0].canEdit);
    EXPECT_EQ(surfaced, std::vector<std::string>{"Trip"});
    const auto presentations = service->presentations(platform::URL::fileURL(mirrored.string(), true));
    ASSERT_EQ(presentations.size(), 2u);
    EXPECT_EQ(*platform::FileSystem::readUTF8(mirrored / "IMG_0001.jpg"), "preview of IMG_0001.jpg");
    EXPECT_EQ(*platform::FileSystem::readUTF8(mirrored / "IMG_0002.jpg"), "preview of IMG_0002.jpg");

    // He rates the first photo 4; the file monitor's report reaches the service.
    const auto bobsPhoto = platform::URL::fileURL((mirrored / "IMG_0001.jpg").string());
    XMPRatingService ratings;
    ASSERT_TRUE(setRating(4, {bobsPhoto}, ratings));
    service->sidecarDidChange(bobsPhoto);
    time.runUntilIdle();
    EXPECT_EQ(aliceRecordRating(photoIDs[0], shareZone), 4);
    EXPECT_EQ(aliceRecordRating(photoIDs[1], shareZone).value_or(0), 0);

    // Alice's library sync fetches her share zone and applies what changed.
    std::vector<cloud::Record> changed;
    cloud::FetchRecordZoneChangesCallbacks fetch;
    fetch.recordWasChanged = [&](const cloud::RecordID&, const cloud::Result<cloud::Record>& record) {
        if (record) changed.push_back(*record);
    };
    ASSERT_TRUE(aliceDB().fetchRecordZoneChanges({{shareZone, cloud::ZoneConfiguration{}}}, fetch));
    auto applier = XMPSyncApplier::make(*aliceStore, XMPSyncApplier::Services{});
    applier->applyModifications(changed, cloud::DatabaseScope::privateDatabase);
    applier->work().sync([] {});
    time.runUntilIdle();
    EXPECT_EQ(ratings.rating(platform::URL::fileURL((tripFolder / "IMG_0001.jpg").string())), 4);
    EXPECT_EQ(ratings.rating(platform::URL::fileURL((tripFolder / "IMG_0002.jpg").string())), 0);

    // Alice stops sharing. Bob's shared database reports the zone deleted, his
    // sync controller hands that to the participant service, and his copy goes.
    auto& bobsShared = bob->sharedCloudDatabase();
    const auto beforeStop = bobsShared.fetchDatabaseChanges(std::nullopt);
    ASSERT_TRUE(beforeStop) << beforeStop.error().description;
    ASSERT_TRUE(sharing.stopSharing(platform::URL::fileURL(tripFolder.string(), true), {}));
    const auto afterStop = bobsShared.fetchDatabaseChanges(beforeStop->token);
    ASSERT_TRUE(afterStop) << afterStop.error().description;
    ASSERT_EQ(afterStop->deletions.size(), 1u) << afterStop->modifications.size() << " modified";
    EXPECT_EQ(afterStop->deletions[0].zoneID.zoneName, shareZone.zoneName);
    for (const auto& deletion : afterStop->deletions) service->zoneGone(deletion.zoneID);
    time.runUntilIdle();
    EXPECT_TRUE(service->snapshot().empty());
    EXPECT_FALSE(fs::exists(mirrored));
    // Her own photos and her rating stay where they are.
    EXPECT_TRUE(fs::exists(tripFolder / "IMG_0001.jpg"));
    EXPECT_EQ(ratings.rating(platform::URL::fileURL((tripFolder / "IMG_0001.jpg").string())), 4);
}

// The windows and browser of an open request, recorded.
struct OpenRequestRecorder final : OpenRequestBrowser, OpenRequestWindows {
    std::vector<platform::URL> favoriteURLs() const override { return {}; }
    void addFavorite(const platform::URL&) override {}
    void clearSearch() override {}
    void clearCatalogTypeSelection() override {}
    void navigateTo(const platform::URL& folder) override { navigated.push_back(folder); }
    void reveal(const platform::URL&) override {}
    void closeAllButFirstVisibleWindow() override {}
    void activateFirstWindow() override { ++activations; }
    void tellRefusal(const std::string& headline, const std::string& detail) override {
        refusals.push_back(headline + ": " + detail);
    }
    std::vector<platform::URL> navigated;
    std::vector<std::string> refusals;
    int activations = 0;
};

// Bob's copy of the program is handed alice's link (its command line, a
// second start or a drop all reach the open-request handler): the launch's
// wiring asks his container what the link opens, the delegate accepts it, and
// the shared folder appears with its photos.
TEST_P(SharedFolderRoundTripTest, BobJoinsByOpeningTheShareLinkHandedToTheProgram) {
    FolderShareService sharing(alicesPorts());
    const auto link = shareTripWithBob(sharing);
    ASSERT_TRUE(link);
    startBob();
    // The delegate's acceptance reaches the program's shared services: bob's.
    auto none = [](auto*) {};
    platform::SharedInstance<SharedGalleryService>::replace(
        std::shared_ptr<SharedGalleryService>(gallery.get(), none));
    platform::SharedInstance<SharedFolderParticipantService>::replace(
        std::shared_ptr<SharedFolderParticipantService>(&*service, none));

    OpenRequestRecorder windows;
    OpenRequestHandler handler(windows, windows);
    AppDelegate delegate;
    auto ports = ShareLinkPorts::standard();
    ports.container = [this] { return bob; };
    acceptShareLinks(handler, windows, delegate, ports);

    // A second start hands the link over as it stands.
    const auto items = openRequestHandoverItems(std::vector<std::string>{*link}, "/");
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, std::vector<std::string>{*link});
    const auto result = handler.openArguments(*items, "/");
    EXPECT_EQ(result.outcome, OpenRequestOutcome::openedShareLink);
    EXPECT_EQ(windows.activations, 1);
    time.runUntilIdle();
    EXPECT_TRUE(windows.refusals.empty()) << windows.refusals.front();
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].zoneName, shareZone.zoneName);
    const fs::path mirrored = this->shared / "Trip";
    EXPECT_EQ(service->presentations(platform::URL::fileURL(mirrored.string(), true)).size(), 2u);
    EXPECT_EQ(*platform::FileSystem::readUTF8(mirrored / "IMG_0002.jpg"), "preview of IMG_0002.jpg");

    // A link the server does not know opens nothing and says so.
    const std::string unknown = link->substr(0, link->rfind('/') + 1) + std::string(22, 'A');
    EXPECT_EQ(handler.openArguments(std::vector<std::string>{unknown}, "/").outcome,
              OpenRequestOutcome::openedShareLink);
    time.runUntilIdle();
    ASSERT_EQ(windows.refusals.size(), 1u);
    EXPECT_NE(windows.refusals[0].find("The share link can't be opened"), std::string::npos);
    EXPECT_EQ(service->snapshot().size(), 1u);
    // An Italian session is told in Italian.
    SharingTexts::registerTranslations();
    platform::L10n::setLanguage("it");
    handler.openArguments(std::vector<std::string>{unknown}, "/");
    time.runUntilIdle();
    platform::L10n::setLanguage("en");
    ASSERT_EQ(windows.refusals.size(), 2u);
    EXPECT_EQ(windows.refusals[1],
              "Non è possibile aprire il link di condivisione: Il link è sconosciuto, appartiene a "
              "un altro cloud o non è stato condiviso con il tuo account.");
    platform::SharedInstance<SharedGalleryService>::replace(nullptr);
    platform::SharedInstance<SharedFolderParticipantService>::replace(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedFolderRoundTripTest,
                         ::testing::Values(cloud::testing::Backend::sqlite, cloud::testing::Backend::postgresql),
                         [](const auto& info) { return cloud::testing::backendName(info.param); });

}  // namespace
