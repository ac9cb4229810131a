/*
 * Runs BTLibraryBrowser::refresh against a real store behind RemoteLibraryFixture and checks four
 * things: the returned folder and photo counts, the running progress, what the browser then lists,
 * and the snapshot file it leaves in the cache. The parameterised suite starts from one published
 * library of two folders and three photos, so most expected numbers derive from that baseline.
 * Tests then add zones, remove records, inject faults or edit the server's answers between
 * refreshes. Anything meant to be loaded from the snapshot has to be on disk before a browser's
 * first operation, which the last test pins down.
 */
#include <gtest/gtest.h>

#include "library-kit/BTSchema.hpp"
#include "library-kit/remote/BTLibrarySnapshot.hpp"
#include "library-kit/remote/BTRemoteLibraryFiles.hpp"
#include "library-kit/remote/tests/RemoteLibraryFixture.hpp"
#include "platform/FileSystem.hpp"

namespace librarykit {
namespace {

using namespace remotetesting;
using Code = cloud::CloudErrorCode;

const std::string kMain{BTSchema::libraryZoneName};

// Keeps the order photos() returned, so a comparison checks the sorting as well as the contents.
std::vector<std::string> refreshPhotoNames(BTLibraryBrowser& browser,
                                           const platform::UUID& folder) {
    std::vector<std::string> names;
    for (const auto& photo : browser.photos(folder)) names.push_back(photo.fileName);
    return names;
}

// A failed read gives an empty text instead of stopping the test; callers that look inside decode
// it and assert on the result.
std::string refreshSnapshotText(const fs::path& cache) {
    auto text = platform::FileSystem::readUTF8(BTRemoteLibraryFiles::snapshotPath(cache));
    return text ? *text : std::string();
}

class BTLibraryBrowserRefreshTest : public ::testing::TestWithParam<Backend> {
protected:
    // Both GTEST_SKIP and FAIL return from SetUp, so the publishing below never touches a null
    // fixture.
    void SetUp() override {
        std::string reason;
        fixture = RemoteLibraryFixture::make(GetParam(), &reason);
        if (!fixture) {
            // An unreachable PostgreSQL is skipped only on a machine that did not ask for it. With
            // QM_TEST_PG set, or CI equal to exactly "true", the same failure is an error, so a
            // build server cannot quietly lose that half of the suite. SQLite has no such excuse
            // and fails at once.
            const char* ci = std::getenv("CI");
            if (GetParam() == Backend::postgresql && std::getenv("QM_TEST_PG") == nullptr &&
                !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << reason;
            FAIL() << reason;
        }
        fixture->makeZone(kMain);
        trips = fixture->publishFolder(kMain, "Trips");
        trips2024 = fixture->publishFolder(kMain, "Trips/2024");
        // Published with 10 before 9 on purpose: publishing order, byte order and a plain
        // case-blind comparison all put "IMG 10.jpg" first. Only a comparison that reads digits as
        // numbers lists "img 9.jpg" first, as a later test expects.
        fixture->publishPhoto(kMain, trips, "IMG 10.jpg");
        fixture->publishPhoto(kMain, trips, "img 9.jpg");
        fixture->publishPhoto(kMain, trips2024, "B.jpg");
    }

    std::unique_ptr<RemoteLibraryFixture> fixture;
    // Kept as records, not just ids, so that a test can change a field and save the same record
    // again.
    BTFolderRecord trips, trips2024;
};

TEST_P(BTLibraryBrowserRefreshTest, ReadsOnlyTheLibraryAndSharedFolderZonesInListingOrder) {
    const auto sharedID = platform::UUID::random();
    const auto shared = BTSchema::sharedFolderZoneName(sharedID);
    // Every zone in this list gets a folder, so reading one zone too many would push the counts
    // past 4 and 4. The shared zone is in the list as well, which is why it ends up with two
    // folders.
    for (const std::string& zone : {std::string(BTSchema::libraryProxiesZoneName), shared,
                                    std::string("shared-not-a-uuid"), std::string("zelkolib-42")}) {
        fixture->makeZone(zone);
        fixture->publishFolder(zone, "Elsewhere " + zone);
    }
    const auto sharedFolder = fixture->publishFolder(shared, "Shared", "Shared Root");
    fixture->publishPhoto(shared, sharedFolder, "S.jpg");

    auto browser = fixture->browser();
    std::vector<std::size_t> progress;
    auto counts = browser->refresh([&](std::size_t n) { progress.push_back(n); });
    ASSERT_TRUE(counts) << counts.error().description();
    // Main: 2 folders and 3 photos; shared: 2 folders and 1 photo.
    EXPECT_EQ(*counts, (std::pair<std::size_t, std::size_t>{4, 4}));
    // The expected order is taken from the store's own zone listing, reduced to the two wanted
    // names, because the shared zone's name contains a random UUID and its position should not be
    // assumed here.
    std::vector<std::string> listed;
    auto all = fixture->publisher->privateCloudDatabase().allRecordZones();
    ASSERT_TRUE(all) << all.error().description;
    for (const auto& zone : *all)
        if (zone.zoneID.zoneName == kMain || zone.zoneID.zoneName == shared)
            listed.push_back(zone.zoneID.zoneName);
    EXPECT_EQ(fixture->zoneChangeZones(), listed);
    // Progress is a running total over all zones: 5 records from the main zone plus 3 from the
    // shared one.
    EXPECT_EQ(progress.back(), 8u);

    // Size, rating and file date are not passed to publishPhoto above, so these expectations must
    // stay in step with what the fixture writes.
    auto photo = browser->photos(sharedFolder.id).at(0);
    EXPECT_EQ(photo.zoneName, shared);
    EXPECT_EQ(photo.fileName, "S.jpg");
    EXPECT_EQ(photo.byteSize, 1234);
    EXPECT_EQ(photo.rating, 3);
    // The .9 matters: a date cut to whole seconds on its way through the store would not compare
    // equal.
    EXPECT_EQ(photo.fileModifiedAt, platform::Date::fromUnixTime(1'700'000'000.9));
    EXPECT_TRUE(photo.modifiedAt.has_value());
    auto folder = browser->folder(trips.id);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->zoneName, kMain);
    // Trips holds two photos, so this 1 is the number carried by the folder record, not a tally of
    // the photos that were read.
    EXPECT_EQ(folder->photoCount, 1);
    EXPECT_FALSE(browser->folder(platform::UUID::random()));
    EXPECT_TRUE(browser->photos(platform::UUID::random()).empty());
}

TEST_P(BTLibraryBrowserRefreshTest, ListsTheOtherDevicesLibraryAndReloadsItWithoutTheServer) {
    auto browser = fixture->browser();
    ASSERT_TRUE(browser->refresh());
    const auto libraries = browser->libraries();
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries[0].id(), "DEVICE-STUDIO|Photos");
    EXPECT_EQ(libraries[0].deviceName, "Studio Desktop");
    ASSERT_EQ(libraries[0].tree.size(), 1u);
    EXPECT_EQ(libraries[0].tree[0].children.at(0).id(), "Trips/2024");
    EXPECT_EQ(refreshPhotoNames(*browser, trips.id),
              (std::vector<std::string>{"img 9.jpg", "IMG 10.jpg"}));
    // The argument is a set of device IDs to leave out; excluding the only publishing device
    // leaves no library.
    EXPECT_TRUE(browser->libraries({"DEVICE-STUDIO"}).empty());

    // A later browser lists from the snapshot alone, then fetches only what changed.
    fixture->injector->add({CallKind::recordZoneChanges,
                            {},
                            {},
                            {},
                            1,
                            0,
                            FaultAction(FaultAction::Kind::failCall, Code::networkUnavailable)});
    // Fetching changes is set to fail at this point, so what this browser lists must come from the
    // file the first one wrote.
    auto later = fixture->browser();
    EXPECT_EQ(later->libraries(), libraries);
    EXPECT_EQ(refreshPhotoNames(*later, trips2024.id), std::vector<std::string>{"B.jpg"});
    fixture->injector->clear();
    // A library takes its device name from its most recently modified folder. Without the clock
    // step below, the two folders could tie, and a tie goes to the first in folder order, Trips,
    // which still says "Studio Desktop".
    auto renamed = trips2024;
    renamed.deviceName = "Renamed Desktop";
    fixture->backend->clock().advance(10);  // the latest folder names the device
    fixture->save(renamed.makeRecord({kMain}));
    std::vector<std::size_t> progress;
    ASSERT_TRUE(later->refresh([&](std::size_t n) { progress.push_back(n); }));
    // The single report of 1 shows that the change token was restored with the snapshot: a read
    // from the beginning would have delivered all five records.
    EXPECT_EQ(progress, std::vector<std::size_t>{1});
    EXPECT_EQ(later->libraries().at(0).deviceName, "Renamed Desktop");
}

TEST_P(BTLibraryBrowserRefreshTest, DeletionsRemoveValuesOnlyFromTheZoneTheyWereReadFrom) {
    auto browser = fixture->browser();
    ASSERT_TRUE(browser->refresh());
    const auto photo = browser->photos(trips2024.id).at(0);
    // Two deletions that must do nothing: the right record name in a zone the photo was not read
    // from, then a name in the right zone that holds no valid UUID.
    browser->applyDeletedRecord({BTAssetID::assetRecordName(photo.id), {"shared-elsewhere"}});
    browser->applyDeletedRecord({"asset-not-a-uuid", {kMain}});
    EXPECT_TRUE(browser->photo(photo.id));

    fixture->remove({BTAssetID::assetRecordName(photo.id), {kMain}});
    fixture->remove({BTAssetID::folderRecordName(trips2024.id), {kMain}});
    auto counts = browser->refresh();
    ASSERT_TRUE(counts);
    // The counts are what remains, not what was removed: Trips, and the two photos in it.
    EXPECT_EQ(*counts, (std::pair<std::size_t, std::size_t>{1, 2}));
    EXPECT_FALSE(browser->photo(photo.id));
}

// The stages share one browser and build on each other: each starts from the memory, tokens and
// file the previous one left, so reordering them changes the expected numbers.
TEST_P(BTLibraryBrowserRefreshTest, ZoneErrorsPurgeAndRereadOrSkipOrEndTheRefresh) {
    const auto shared = BTSchema::sharedFolderZoneName(platform::UUID::random());
    fixture->makeZone(shared);
    const auto sharedFolder = fixture->publishFolder(shared, "Shared");
    auto browser = fixture->browser();
    ASSERT_TRUE(browser->refresh());
    const auto saved = refreshSnapshotText(fixture->cache());

    // Expired token: the zone is read again from its beginning in the same refresh.
    fixture->remove({BTAssetID::folderRecordName(trips2024.id), {kMain}});
    fixture->injector->add({CallKind::recordZoneChanges,
                            kMain,
                            {},
                            {},
                            1,
                            1,
                            FaultAction(FaultAction::Kind::expireToken)});
    auto counts = browser->refresh();
    ASSERT_TRUE(counts) << counts.error().description();
    // Trips and Shared remain as folders. All three photos remain too, because removing the
    // Trips/2024 folder record does not remove the record of B.jpg. The missing folder also proves
    // that old values were purged before rereading.
    EXPECT_EQ(*counts, (std::pair<std::size_t, std::size_t>{2, 3}));
    EXPECT_FALSE(browser->folder(trips2024.id));
    // Two calls in the first refresh, one per zone. Three in the second: the main zone with the
    // expired token, the main zone again without it, then the shared zone.
    EXPECT_EQ(fixture->calls(CallKind::recordZoneChanges), 2u + 3u);

    // Zone not found: its values go and the next zone is read.
    fixture->injector->clear();
    fixture->injector->add({CallKind::recordZoneChanges,
                            kMain,
                            {},
                            {},
                            1,
                            1,
                            FaultAction(FaultAction::Kind::failCall, Code::zoneNotFound)});
    counts = browser->refresh();
    ASSERT_TRUE(counts);
    // Only the folder Shared is left, since every photo lived in the main zone.
    EXPECT_EQ(*counts, (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_TRUE(browser->folder(sharedFolder.id));

    // Any other error ends the refresh; memory keeps what was read, the file does not change.
    const auto beforeFailure = refreshSnapshotText(fixture->cache());
    // Guards the comparison further down: the file has been rewritten since the first refresh, so
    // an unchanged text later is not simply a file that never changes.
    EXPECT_NE(beforeFailure, saved);
    fixture->injector->clear();
    fixture->injector->add({CallKind::recordZoneChanges,
                            shared,
                            {},
                            {},
                            1,
                            1,
                            FaultAction(FaultAction::Kind::failCall, Code::serviceUnavailable)});
    auto failed = browser->refresh();
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().cloudError());
    EXPECT_EQ(failed.error().cloudError()->code, Code::serviceUnavailable);
    // The previous stage had dropped Trips, so finding it here means the main zone was read anew,
    // in this same refresh, before the shared zone failed.
    EXPECT_TRUE(browser->folder(trips.id));
    EXPECT_EQ(refreshSnapshotText(fixture->cache()), beforeFailure);

    // An expired token for a read that had none cannot be cured by reading again.
    fixture->injector->clear();
    fixture->injector->add({CallKind::recordZoneChanges,
                            {},
                            {},
                            {},
                            1,
                            0,
                            FaultAction(FaultAction::Kind::failCall, Code::changeTokenExpired)});
    // A separate cache folder gives this browser no snapshot and hence no token. Its first read
    // already starts from the beginning, so a retry would repeat the same request; the error has
    // to be returned instead.
    BTLibraryBrowser fresh(fixture->browsing, kBrowsingDevice, "Fresh", fixture->folder / "fresh");
    failed = fresh.refresh();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().cloudError()->code, Code::changeTokenExpired);
}

TEST_P(BTLibraryBrowserRefreshTest, AVanishedZoneLosesItsTokenAndValuesBeforeAnyFetch) {
    const auto shared = BTSchema::sharedFolderZoneName(platform::UUID::random());
    fixture->makeZone(shared);
    const auto sharedFolder = fixture->publishFolder(shared, "Shared");
    auto browser = fixture->browser();
    ASSERT_TRUE(browser->refresh());
    ASSERT_TRUE(browser->folder(sharedFolder.id));

    fixture->deleteZone(shared);
    fixture->deleteZone(kMain);
    auto counts = browser->refresh();
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (std::pair<std::size_t, std::size_t>{0, 0}));
    // Tokens are checked along with values because they must go together: a token that outlived
    // its values would make a later read return only newer changes and never the dropped records.
    auto snapshot = BTLibrarySnapshot::decode(refreshSnapshotText(fixture->cache()));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->tokens.empty());
    EXPECT_TRUE(snapshot->folders.empty());
}

TEST_P(BTLibraryBrowserRefreshTest, ProgressCountsDeliveredRecordsButNotErrorsAcrossBatches) {
    // The zone's changes come as two batches: three records (one of them an
    // error), then four of a type the browser does not keep.
    fixture->editor->edit = [](std::size_t answer, cloud::ZoneChanges& changes) {
        // The first answer holds the five baseline records. It is cut to three and one becomes an
        // error, so 2 are counted. Setting moreComing makes the browser ask again, which brings
        // answer 1.
        if (answer == 0) {
            ASSERT_EQ(changes.modifications.size(), 5u);
            changes.modifications.erase(changes.modifications.begin() + 3,
                                        changes.modifications.end());
            changes.modifications[1].second = cloud::fail(Code::unknownItem);
            changes.moreComing = true;
        } else if (answer == 1) {
            // Records of an unkept type still count as delivered, so the total goes from 2 to 6.
            for (int i = 0; i < 4; ++i) {
                cloud::Record other("Other", {"other-" + std::to_string(i), {kMain}});
                changes.modifications.emplace_back(other.recordID(), other);
            }
        }
    };
    auto browser = fixture->browser();
    std::vector<std::size_t> progress;
    ASSERT_TRUE(browser->refresh([&](std::size_t n) { progress.push_back(n); }));
    EXPECT_EQ(progress, (std::vector<std::size_t>{2, 6}));
}

TEST_P(BTLibraryBrowserRefreshTest, AnotherUserEmptiesTheStateAndThePreviewAndProxyCaches) {
    // The stored state belongs to a different user record name and has to be written before the
    // browser exists, or at least before its first operation reads the file.
    BTLibrarySnapshot stored;
    stored.userRecordName = "_someone-else";
    BTRemoteFolder old;
    old.id = platform::UUID::random();
    old.zoneName = kMain;
    stored.folders = {old};
    ASSERT_TRUE(BTRemoteLibraryFiles::createPrivateDirectories(fixture->cache()));
    ASSERT_TRUE(platform::FileSystem::writeAtomically(
        BTRemoteLibraryFiles::snapshotPath(fixture->cache()), stored.encode()));
    // One file in each cache subtree; originals is the control that must survive the change of
    // user.
    for (auto folder : {"previews/X", "proxies", "originals/X"}) {
        fs::create_directories(fixture->cache() / folder);
        std::ofstream(fixture->cache() / folder / "f") << "x";
    }

    auto browser = fixture->browser();
    ASSERT_TRUE(browser->refresh());
    EXPECT_FALSE(fs::exists(fixture->cache() / "previews"));
    EXPECT_FALSE(fs::exists(fixture->cache() / "proxies"));
    EXPECT_TRUE(fs::exists(fixture->cache() / "originals/X/f"));
    EXPECT_FALSE(browser->folder(old.id));
    auto snapshot = BTLibrarySnapshot::decode(refreshSnapshotText(fixture->cache()));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->userRecordName, fixture->backend->recordName("alice"));
    // Exactly the SetUp baseline, so the other user's folder was not merged into the new snapshot.
    EXPECT_EQ(snapshot->folders.size(), 2u);
    EXPECT_EQ(snapshot->photos.size(), 3u);
}

// Runs every TEST_P above once per store and puts the backend's name, not an index, into the test
// name.
INSTANTIATE_TEST_SUITE_P(Stores, BTLibraryBrowserRefreshTest,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return cloud::testing::backendName(info.param); });

}  // namespace
}  // namespace librarykit

namespace librarykit {
namespace {

using namespace remotetesting;

// Needs no server data, so it uses SQLite alone and treats a missing fixture as a failure.
TEST(BTLibraryBrowserSnapshot, ReadOnceByTheFirstOperationWithTheLaterDuplicateKept) {
    std::string reason;
    auto fixture = RemoteLibraryFixture::make(Backend::sqlite, &reason);
    ASSERT_TRUE(fixture) << reason;
    auto early = fixture->browser();
    EXPECT_TRUE(early->libraries().empty());  // no file yet: nothing, and not read again

    BTLibrarySnapshot stored;
    BTRemoteFolder first;
    first.id = platform::UUID::random();
    first.displayPath = "A";
    first.deviceName = "first";
    // The copy keeps the same id, so the stored list holds two entries for one folder that differ
    // only in device name.
    auto second = first;
    second.deviceName = "second";
    stored.folders = {first, second};
    ASSERT_TRUE(BTRemoteLibraryFiles::createPrivateDirectories(fixture->cache()));
    ASSERT_TRUE(platform::FileSystem::writeAtomically(
        BTRemoteLibraryFiles::snapshotPath(fixture->cache()), stored.encode()));
    // The file now exists, yet this browser already used up its one read and still lists nothing.
    EXPECT_TRUE(early->libraries().empty());

    auto later = fixture->browser();
    ASSERT_TRUE(later->folder(first.id));
    EXPECT_EQ(later->folder(first.id)->deviceName, "second");
    // Neither browser contacted the store: libraries() and folder() answer from the snapshot and
    // memory.
    EXPECT_EQ(fixture->injector->calls().size(), 0u);
}

}  // namespace
}  // namespace librarykit
