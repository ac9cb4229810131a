#include <gtest/gtest.h>

#include <fstream>

#include "app/sharing/BTFolderShareCore.hpp"
#include "app/sharing/tests/ShareCloudFixture.hpp"
#include "app/sharing/tests/ShareRecordSeed.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Text.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
namespace core = BTFolderShareCore;
using cloud::testing::CallKind;
using cloud::testing::FaultAction;
using cloud::testing::FaultRule;
using librarykit::BTAssetID;
using librarykit::BTSchema;

// "error", "none" or the answer, for comparisons.
template <class T>
std::string shareCoreAnswer(const core::Result<std::optional<T>>& result) {
    if (!result) return "error";
    if (!*result) return "none";
    if constexpr (std::is_same_v<T, std::string>) return **result;
    else return (*result)->recordID().recordName;
}

class BTFolderShareCoreTest : public ShareCloudFixture {
protected:
    void SetUp() override {
        ShareCloudFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(core::createZone(share, db()));
    }

    BTFolderShareUnit makeFolder(int photos, bool withFolderRecord = true) {
        return seedShareFolder(db(), library, photos, "thumbnail bytes", withFolderRecord);
    }
    bool exists(const std::string& name, const cloud::RecordZoneID& zone) {
        return db().fetchRecord(cloud::RecordID{name, zone}).has_value();
    }

    const cloud::RecordZoneID share =
        core::zoneID(BTSchema::sharedFolderZoneName(*platform::UUID::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427")));
};

TEST(BTFolderShareCoreZones, ProxiesCompanions) {
    const std::string uuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    for (const auto& [zone, companion] : std::vector<std::pair<std::string, std::string>>{
             {"shared-" + uuid, "shared-" + uuid},
             {"zelkolib-abc", "zelkolib-abc"},
             {"BrambletonLibrary-proxies", "BrambletonLibrary-proxies"},
             {"BrambletonLibrary", "BrambletonLibrary-proxies"},
             {"shared-notauuid", "shared-notauuid-proxies"}}) {
        EXPECT_EQ(core::proxiesZoneID(core::zoneID(zone)).zoneName, companion) << zone;
    }
}

// A copy holds what the record's writer writes, nothing else of its source.
TEST(BTFolderShareCoreCopy, ACopyCarriesOnlyTheWritersKeys) {
    librarykit::BTFolderRecord folder;
    folder.id = *platform::UUID::parse("C0000000-0000-4000-8000-0000000000F1");
    folder.displayName = "Trip";
    folder.displayPath = "Trip";
    const cloud::RecordZoneID library{std::string(librarykit::BTSchema::libraryZoneName),
                                      std::string(cloud::currentUserDefaultName)};
    cloud::Record source = folder.makeRecord(library);
    source.set("notOfTheModel", std::string("kept by nothing"));
    const cloud::RecordZoneID share{"shared-C0000000", std::string(cloud::currentUserDefaultName)};
    const auto copy = core::copyRecord(source, cloud::RecordID{source.recordID().recordName, share},
                                       platform::testing::makeScratchFolder("share-copy"), false);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->recordID().zoneID, share);
    EXPECT_EQ(copy->get("notOfTheModel"), nullptr);
    EXPECT_EQ(librarykit::BTFolderRecord::read(*copy)->displayName, "Trip");
}

// The preview, the sidecar file, the mosaic and the large preview travel as
// staged copies; one that cannot be copied is left out with a line, the rest
// of the record arrives.
TEST(BTFolderShareCoreCopy, AssetsTravelAsStagedCopiesAndAFailedCopyIsLeftOut) {
    const auto scratch = platform::testing::makeScratchFolder("share-stage");
    std::ofstream(scratch / "thumb.jpg") << "preview";
    std::ofstream(scratch / "side.xmp") << "sidecar";
    librarykit::BTAssetRecord asset;
    asset.id = *platform::UUID::parse("C0000000-0000-4000-8000-0000000000A1");
    asset.folderID = *platform::UUID::parse("C0000000-0000-4000-8000-0000000000F1");
    asset.fileName = "p.jpg";
    asset.rating = 4;
    asset.thumb = cloud::Asset(scratch / "thumb.jpg");
    asset.thumb256 = cloud::Asset(scratch / "thumb.jpg");
    asset.xmpAsset = cloud::Asset(scratch / "side.xmp");
    const cloud::RecordZoneID library{std::string(librarykit::BTSchema::libraryZoneName),
                                      std::string(cloud::currentUserDefaultName)};
    const cloud::RecordZoneID share{"shared-C0000000", std::string(cloud::currentUserDefaultName)};
    const cloud::Record source = asset.newRecord(library);
    const cloud::RecordID target{source.recordID().recordName, share};

    const auto staging = scratch / "staging";
    std::filesystem::create_directories(staging);
    std::vector<std::string> log;
    const auto logLine = [&log](const std::string& line) { log.push_back(line); };
    auto copy = core::copyRecord(source, target, staging, false, logLine);
    ASSERT_TRUE(copy);
    auto copied = librarykit::BTAssetRecord::read(*copy);
    ASSERT_TRUE(copied && copied->thumb && copied->xmpAsset && copied->thumb256);
    EXPECT_EQ(copied->thumb->localPath(), staging / "C0000000-0000-4000-8000-0000000000A1-thumb");
    EXPECT_EQ(copied->xmpAsset->localPath(), staging / "C0000000-0000-4000-8000-0000000000A1-xmp");
    EXPECT_EQ(copied->thumb256->localPath(), scratch / "thumb.jpg") << "as fetched, not staged";
    EXPECT_TRUE(log.empty());

    // No staging folder to copy into: the photo arrives without them.
    copy = core::copyRecord(source, target, scratch / "gone", false, logLine);
    ASSERT_TRUE(copy);
    copied = librarykit::BTAssetRecord::read(*copy);
    ASSERT_TRUE(copied);
    EXPECT_FALSE(copied->thumb);
    EXPECT_FALSE(copied->xmpAsset);
    EXPECT_EQ(copied->rating, 4);
    EXPECT_TRUE(copied->thumb256);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(
        log[0].starts_with("⚠️ SHARE: allegato C0000000-0000-4000-8000-0000000000A1-thumb "
                           "non copiato — "))
        << log[0];
    EXPECT_TRUE(log[0].ends_with("; il record migra senza, si rigenera dopo")) << log[0];
}

// A server file that cannot be brought down for the network goes as fetched
// (its source is deleted after the copy); one the server no longer has, not at all.
TEST(BTFolderShareCoreCopy, AServerFileNotBroughtDownGoesAsFetched) {
    struct Unreachable : cloud::AssetSource {
        cloud::CloudErrorCode code;
        explicit Unreachable(cloud::CloudErrorCode c) : code(c) {}
        cloud::Result<platform::URL> materialize(const cloud::Asset&, cloud::Stop,
                                                 const cloud::Progress&) const override {
            return std::unexpected(cloud::CloudError::make(code));
        }
    };
    const auto staging = platform::testing::makeScratchFolder("share-stage-server");
    for (const auto code :
         {cloud::CloudErrorCode::networkFailure, cloud::CloudErrorCode::assetFileNotFound}) {
        const auto asset = cloud::Asset::server(cloud::Environment::development, "alice", {"ab", 2},
                                                std::make_shared<Unreachable>(code));
        std::vector<std::string> log;
        const auto staged = core::stageAsset(
            asset, staging, "X-proxy", [&log](const std::string& line) { log.push_back(line); });
        if (code == cloud::CloudErrorCode::assetFileNotFound) {
            EXPECT_FALSE(staged);
        } else {
            ASSERT_TRUE(staged);
            EXPECT_EQ(*staged, asset);
        }
        EXPECT_TRUE(log.empty());
    }
}

TEST_P(BTFolderShareCoreTest, MissingZonesAndSharesAreNothingButNetworkFailuresPass) {
    const auto absent = core::zoneID("shared-2b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(core::zoneExists(absent, db()), false);
    EXPECT_EQ(core::zoneExists(share, db()), true);
    EXPECT_EQ(shareCoreAnswer(core::fetchZone(absent, db())), "none");
    EXPECT_EQ(shareCoreAnswer(core::fetchZone(share, db())), "none");
    EXPECT_EQ(core::deleteZoneIfPresent(absent, db()), false);

    auto made = core::createShare(share, "Trip", std::nullopt, core::shareType, db());
    ASSERT_TRUE(made) << made.error().description();
    EXPECT_TRUE(made->share()->url);
    EXPECT_EQ(made->get(std::string(cloud::shareThumbnailKey)), nullptr);
    EXPECT_EQ(made->share()->publicPermission, cloud::ParticipantPermission::none);
    auto fetched = core::fetchZone(share, db());
    ASSERT_TRUE(fetched && *fetched);
    EXPECT_EQ((*fetched)->recordID(), made->recordID());
    ASSERT_TRUE(core::deleteShare(*made, db()));
    EXPECT_EQ(shareCoreAnswer(core::fetchZone(share, db())), "none");
    // What the call says of the record is not looked at; only a failed call is an error.
    injector->add(
        {CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
         FaultAction(FaultAction::Kind::failItems, cloud::CloudErrorCode::serverRecordChanged)});
    EXPECT_TRUE(core::deleteShare(*made, db()));
    injector->add(
        {CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
         FaultAction(FaultAction::Kind::failCall, cloud::CloudErrorCode::networkFailure)});
    EXPECT_FALSE(core::deleteShare(*made, db()));

    injector->add({CallKind::allRecordZones, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                   FaultAction(FaultAction::Kind::failCall, cloud::CloudErrorCode::networkFailure)});
    injector->add({CallKind::fetchRecords, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                   FaultAction(FaultAction::Kind::failCall, cloud::CloudErrorCode::networkFailure)});
    EXPECT_FALSE(core::zoneExists(share, db()));
    EXPECT_FALSE(core::fetchZone(share, db()));
    EXPECT_EQ(core::deleteZoneIfPresent(share, db()), false);
}

TEST_P(BTFolderShareCoreTest, PermissionAndRemovalMatchThePersonsIDAndSkipTheOwner) {
    auto made = core::createShare(share, "Trip", cloud::Bytes{1, 2, 3}, core::shareType, db());
    ASSERT_TRUE(made);
    cloud::Record record = *made;
    for (const char* mail : {"bob@example.org", "carol@example.org"}) {
        auto person = container->shareParticipant(cloud::LookupInfo{mail, std::nullopt});
        ASSERT_TRUE(person);
        person->permission = cloud::ParticipantPermission::readOnly;
        record.share()->addParticipant(*person);
    }
    {
        cloud::ModifyRecordsRequest request;
        request.recordsToSave = {record};
        ASSERT_TRUE(db().modifyRecords(request));
    }
    auto saved = core::fetchZone(share, db());
    ASSERT_TRUE(saved && *saved);
    std::map<std::string, std::string> idByMail;
    for (const auto& p : (*saved)->share()->participants)
        if (p.userIdentity.lookupInfo && p.userIdentity.lookupInfo->emailAddress)
            idByMail[*p.userIdentity.lookupInfo->emailAddress] = BTSharePerson::identity(p);
    ASSERT_FALSE(idByMail["carol@example.org"].empty());
    const std::string ownerID = BTSharePerson::identity((*saved)->share()->owner);

    EXPECT_EQ(shareCoreAnswer(core::setPermission(cloud::ParticipantPermission::readWrite, ownerID,
                                                  **saved, db())),
              "none");
    EXPECT_NE(shareCoreAnswer(core::setPermission(cloud::ParticipantPermission::readWrite,
                                                  idByMail["carol@example.org"], **saved, db())),
              "error");
    auto after = core::fetchZone(share, db());
    ASSERT_TRUE(after && *after);
    std::map<std::string, cloud::ParticipantPermission> permissions;
    for (const auto& p : (*after)->share()->participants)
        permissions[BTSharePerson::identity(p)] = p.permission;
    EXPECT_EQ(permissions[idByMail["carol@example.org"]], cloud::ParticipantPermission::readWrite);
    EXPECT_EQ(permissions[idByMail["bob@example.org"]], cloud::ParticipantPermission::readOnly);

    EXPECT_NE(shareCoreAnswer(core::removeParticipant(idByMail["bob@example.org"], **after, db())),
              "error");
    auto removed = core::fetchZone(share, db());
    ASSERT_TRUE(removed && *removed);
    for (const auto& p : (*removed)->share()->participants)
        EXPECT_NE(BTSharePerson::identity(p), idByMail["bob@example.org"]);
    EXPECT_EQ(shareCoreAnswer(core::removeParticipant("nobody", **removed, db())), "none");
}

TEST_P(BTFolderShareCoreTest, AFolderMovesIntoItsShareZoneAndBack) {
    const auto unit = makeFolder(2);
    std::vector<BTFolderShareUnit> done;
    std::vector<std::string> log;
    const auto staging = core::stagingFolder(share);
    bool stagedWhileMoving = false;
    core::MigrationCallbacks callbacks{
        [&](const std::string& line) {
            log.push_back(line);
            stagedWhileMoving = std::filesystem::exists(
                staging / (platform::Text::uppercased(unit.assetIDs[0].string()) + "-thumb"));
        },
        {},
        [&done](const BTFolderShareUnit& u) { done.push_back(u); }};
    auto out = core::migrate({unit}, library, share, db(), false, false, callbacks);
    ASSERT_TRUE(out);
    EXPECT_TRUE(stagedWhileMoving) << "the photo's preview went up from a staged copy";
    EXPECT_FALSE(std::filesystem::exists(staging)) << "the staging folder goes with the move";
    EXPECT_EQ(*out, (BTFolderShareMigrationReport{5, 5, 0}));
    EXPECT_EQ(done, std::vector<BTFolderShareUnit>{unit});
    const auto assetName = BTAssetID::assetRecordName(unit.assetIDs[0]);
    EXPECT_FALSE(exists(assetName, library));
    auto moved = db().fetchRecord(cloud::RecordID{assetName, share});
    ASSERT_TRUE(moved);
    auto asset = librarykit::BTAssetRecord::read(*moved);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->rating, 3);
    EXPECT_TRUE(asset->hasProxy);
    ASSERT_TRUE(asset->thumb);
    auto thumbFile = asset->thumb->fileURL();
    ASSERT_TRUE(thumbFile);
    std::ifstream in(thumbFile->path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "thumbnail bytes");
    const auto* folderRef = moved->get<cloud::Reference>(BTSchema::AssetField::folderRef);
    ASSERT_TRUE(folderRef);
    EXPECT_EQ(folderRef->recordID.zoneID, share);
    // Sharing leaves the large previews in the library's companion zone.
    EXPECT_TRUE(exists(BTAssetID::proxyRecordName(unit.assetIDs[0]), libraryProxies));
    EXPECT_EQ(log.back(), "🤝 SHARE: migrati 5 record su 5 (1 cartelle) da BrambletonLibrary a " +
                              share.zoneName);

    // Home again with proxies: the share zone is its own companion, and held none.
    auto back = core::migrate({unit}, share, library, db(), true, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (BTFolderShareMigrationReport{7, 5, 2}));
    auto home = db().fetchRecord(cloud::RecordID{assetName, library});
    ASSERT_TRUE(home);
    EXPECT_FALSE(librarykit::BTAssetRecord::read(*home)->hasProxy);
    EXPECT_FALSE(exists(BTAssetID::folderRecordName(unit.folderID), share));
}

// One folder's form moves its proxies too and keeps the photos' proxy flag.
TEST_P(BTFolderShareCoreTest, OneFoldersMoveTakesItsProxiesAndKeepsTheFlag) {
    const auto unit = makeFolder(2);
    std::vector<std::string> log;
    std::vector<std::pair<int, int>> progress;
    auto out = core::migrate(
        unit.folderID, unit.assetIDs, library, share, db(),
        [&log](const std::string& line) { log.push_back(line); },
        [&progress](int processed, int total) { progress.emplace_back(processed, total); });
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (BTFolderShareMigrationReport{7, 7, 0}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{7, 7}}));
    EXPECT_EQ(log.back(), "🤝 SHARE: migrati 7 record su 7 (1 cartelle) da BrambletonLibrary a " +
                              share.zoneName);
    EXPECT_FALSE(exists(BTAssetID::proxyRecordName(unit.assetIDs[0]), libraryProxies));
    EXPECT_TRUE(exists(BTAssetID::proxyRecordName(unit.assetIDs[0]), share));
    auto moved =
        db().fetchRecord(cloud::RecordID{BTAssetID::assetRecordName(unit.assetIDs[1]), share});
    ASSERT_TRUE(moved);
    EXPECT_TRUE(librarykit::BTAssetRecord::read(*moved)->hasProxy);
}

TEST_P(BTFolderShareCoreTest, ChunksOfTwentyWithProgressAndAMissingFolderRecord) {
    const auto unit = makeFolder(22);
    std::vector<int> progress;
    const std::size_t fetchesBefore = injector->callCount(CallKind::fetchRecords);
    auto out = core::migrate({unit}, library, share, db(), false, false,
                             {{}, [&progress](int processed, int) { progress.push_back(processed); }, {}});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (BTFolderShareMigrationReport{45, 45, 0}));
    EXPECT_EQ(progress, (std::vector<int>{20, 40, 45}));
    EXPECT_EQ(injector->callCount(CallKind::fetchRecords) - fetchesBefore, 3u);

    const auto bare = makeFolder(0, false);
    int unitsDone = 0;
    auto none = core::migrate({bare}, library, share, db(), false, false,
                              {{}, {}, [&unitsDone](const BTFolderShareUnit&) { ++unitsDone; }});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, (BTFolderShareMigrationReport{1, 0, 1}));
    EXPECT_EQ(unitsDone, 1);

    auto empty = core::migrate({}, library, share, db(), false, false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (BTFolderShareMigrationReport{0, 0, 0}));
}

TEST_P(BTFolderShareCoreTest, AFailedCallEndsTheMoveAndKeepsEveryRecordSomewhere) {
    struct Case {
        const char* what;
        FaultRule rule;
        bool sourcesKept;  // every source still in the library zone
    };
    const std::vector<Case> cases{
        {"second fetch", {CallKind::fetchRecords, std::string(BTSchema::libraryZoneName), std::nullopt, std::nullopt, 2, 1,
                          FaultAction(FaultAction::Kind::failCall)}, true},
        {"save lost after commit", {CallKind::modifyRecords, std::nullopt, std::nullopt, std::nullopt, 1, 1,
                                    FaultAction(FaultAction::Kind::lostAfterCommit)}, true},
        {"deletion", {CallKind::modifyRecords, std::string(BTSchema::libraryZoneName), std::nullopt, std::nullopt, 1, 1,
                      FaultAction(FaultAction::Kind::failCall)}, true},
    };
    for (const auto& c : cases) {
        const auto unit = makeFolder(12);  // 25 pairs: two chunks, one deletion batch
        injector->clear();
        injector->add(c.rule);
        int unitsDone = 0;
        auto out = core::migrate({unit}, library, share, db(), false, false,
                                 {{}, {}, [&unitsDone](const BTFolderShareUnit&) { ++unitsDone; }});
        injector->clear();
        EXPECT_FALSE(out) << c.what;
        EXPECT_EQ(unitsDone, 0) << c.what;
        for (const auto& id : unit.assetIDs) {
            const auto name = BTAssetID::assetRecordName(id);
            EXPECT_TRUE(exists(name, library) || exists(name, share)) << c.what;
            if (c.sourcesKept) {
                EXPECT_TRUE(exists(name, library)) << c.what;
            }
        }
        // Run again, the move completes over the copies already made.
        auto again = core::migrate({unit}, library, share, db(), false, false);
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ(again->migrated, 25) << c.what;
    }
}

TEST_P(BTFolderShareCoreTest, ACopyTheCloudRefusesKeepsItsSourceAndIsLogged) {
    const auto unit = makeFolder(2);
    FaultRule refuse{CallKind::modifyRecords, std::nullopt, BTAssetID::assetRecordName(unit.assetIDs[1]),
                     std::nullopt, 1, 0,
                     FaultAction(FaultAction::Kind::failItems, cloud::CloudErrorCode::serverRecordChanged)};
    injector->add(refuse);
    std::vector<std::string> log;
    int unitsDone = 0;
    auto out = core::migrate({unit}, library, share, db(), false, false,
                             {[&log](const std::string& line) { log.push_back(line); }, {},
                              [&unitsDone](const BTFolderShareUnit&) { ++unitsDone; }});
    injector->clear();
    ASSERT_TRUE(out);
    // The refused copy counts as neither migrated nor missing.
    EXPECT_EQ(*out, (BTFolderShareMigrationReport{5, 4, 0}));
    // The unit is not in the target zone alone.
    EXPECT_EQ(unitsDone, 0);
    const auto refused = BTAssetID::assetRecordName(unit.assetIDs[1]);
    EXPECT_TRUE(exists(refused, library));
    EXPECT_FALSE(exists(BTAssetID::assetRecordName(unit.assetIDs[0]), library));
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().starts_with("⚠️ SHARE: " + refused + " non copiato — ")) << log.front();
}

INSTANTIATE_TEST_SUITE_P(Stores, BTFolderShareCoreTest,
                         ::testing::Values(platform::cloud::testing::Backend::sqlite,
                                           platform::cloud::testing::Backend::postgresql),
                         shareCloudBackendName);

}  // namespace
}  // namespace quillmarsh
