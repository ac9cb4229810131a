/*
 * Runs PublishedGallerySync against a SQLite-backed test cloud and a store kept in a scratch
 * folder, then checks both ends: the entries the store lists and the records the server holds. The
 * static record() and entry() turn a store entry into a cloud record and back, so a test can plant
 * records made from entries and compare what returns. Sync work is queued, so a test makes a
 * change, calls time.runUntilIdle() and only then looks at the result. The last test needs no
 * cloud and checks the conversions on plain values.
 */
#include <gtest/gtest.h>

#include "app/publishing/PublishedGallerySync.hpp"
#include "app/publishing/tests/GalleryListFixtures.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace cloud = platform::cloud;
using quillmarsh::PublishedGalleryEntry;
using quillmarsh::PublishedGalleryKind;
using quillmarsh::PublishedGalleryStore;
using quillmarsh::PublishedGallerySync;
using GalleryRecord = librarykit::BTPublishedGalleryRecord;

// Path, file name and photo record name all derive from the id, so two calls with the same
// arguments give entries that can be compared whole. For "W" they are /p/W.jpg, W.jpg and photo-W.
PublishedGalleryEntry syncedEntry(const std::string& id,
                                  PublishedGalleryKind kind = PublishedGalleryKind::publicWeb) {
    auto entry = quillmarsh::testing::galleryListEntry(id, kind, {"/p/" + id + ".jpg"}, {""},
                                                       {id + ".jpg"});
    entry.photoRecordNames = {"photo-" + id};
    return entry;
}

std::vector<std::string> syncedIDs(const PublishedGalleryStore& store) {
    return quillmarsh::testing::galleryListIDs(store);
}

class PublishedGallerySyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast gives null if the shared clock is not a TestClock. The time member is
        // constructed before SetUp runs, so its clock is in place by now.
        auto made = cloud::testing::BackendFixture::make(
            cloud::testing::Backend::sqlite,
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer()));
        ASSERT_TRUE(made);
        fixture = std::move(*made);
        container = fixture->container("alice");
    }
    cloud::Database& database() { return container->privateCloudDatabase(); }
    // The entitled table lists the program's container and the other table is empty, which is the
    // whole difference between the two syncs. The services capture this fixture, so a sync must
    // not outlive it; the tests hold theirs in locals.
    std::unique_ptr<PublishedGallerySync> makeSync(bool entitled = true) {
        PublishedGallerySync::Services services;
        services.privateDatabase = [this] { return &database(); };
        services.deviceID = [] { return std::string("DEVICE-1"); };
        platform::Entitlements entitlements(
            entitled ? platform::Entitlements::Table{{std::string(platform::Entitlements::containerIdentifiersKey),
                                                       std::vector<std::string>{std::string(
                                                           platform::Entitlements::programContainer)}}}
                     : platform::Entitlements::Table{});
        return std::make_unique<PublishedGallerySync>(store, std::move(entitlements), services,
                                                      platform::DispatchQueue("PublishedGallerySyncTest"));
    }
    // The zone is saved first because the records are placed in it. A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void saveRecords(const std::vector<GalleryRecord>& galleries) {
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave.push_back({PublishedGallerySync::libraryZone(), {}});
        ASSERT_TRUE(database().modifyRecordZones(zones));
        cloud::ModifyRecordsRequest request;
        for (const auto& gallery : galleries)
            request.recordsToSave.push_back(gallery.makeRecord(PublishedGallerySync::libraryZone()));
        ASSERT_TRUE(database().modifyRecords(request));
    }
    // An unsuccessful fetch gives nullopt whatever its error, so a record that is absent and a
    // zone that does not exist look the same to the caller.
    std::optional<GalleryRecord> serverGallery(const std::string& id) {
        auto found = database().fetchRecord({librarykit::BTAssetID::galleryRecordName(id),
                                             PublishedGallerySync::libraryZone()});
        if (!found) return std::nullopt;
        return GalleryRecord::read(*found, platform::Date::now());
    }

    // Declared first, so it is constructed before the members below and destroyed after them.
    platform::testing::TestTimeScope time;
    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<cloud::Container> container;
    PublishedGalleryStore store{platform::testing::makeScratchFolder("gallery-sync") /
                                "published-galleries.json"};
};

TEST_F(PublishedGallerySyncTest, StartsOnceWithTheContainerAndReadsTheRecords) {
    // Three server records from another device: A is complete, B has no link and is passed over, C
    // has no kind and is still read.
    auto good = PublishedGallerySync::record(syncedEntry("A"), "OTHER");
    auto noLink = PublishedGallerySync::record(syncedEntry("B"), "OTHER");
    noLink.link = "";
    auto noKind = PublishedGallerySync::record(syncedEntry("C"), "OTHER");
    noKind.kind = "";
    saveRecords({good, noLink, noKind});
    store.entries.set({syncedEntry("LOCAL")});

    // Without the container entitlement, start() leaves the sync unstarted and the store as it
    // was, although records are waiting on the server.
    auto unentitled = makeSync(false);
    unentitled->start();
    time.runUntilIdle();
    EXPECT_FALSE(unentitled->isStarted());
    EXPECT_EQ(syncedIDs(store), std::vector<std::string>{"LOCAL"});

    auto sync = makeSync();
    sync->start();
    // The second start() must change nothing: the list below holds C and A once each.
    sync->start();
    time.runUntilIdle();
    EXPECT_TRUE(sync->isStarted());
    // New galleries go to the front; the local one is neither sent nor removed.
    EXPECT_EQ(syncedIDs(store), (std::vector<std::string>{"C", "A", "LOCAL"}));
    // Entry 0 is C, whose empty kind was read as publicWeb.
    EXPECT_EQ(store.entries.get()[0].kind, PublishedGalleryKind::publicWeb);
    EXPECT_FALSE(serverGallery("LOCAL"));
}

TEST_F(PublishedGallerySyncTest, MirrorsWebGalleriesAndRemovalsOfEveryKind) {
    auto sync = makeSync();
    sync->start();  // no library zone yet: nothing read
    time.runUntilIdle();
    EXPECT_TRUE(store.entries.get().empty());

    // The share S stays off the server and the web gallery W is sent, though both enter the store
    // in the same way.
    store.upsert(syncedEntry("S", PublishedGalleryKind::iCloudShare));
    store.upsert(syncedEntry("W"));
    time.runUntilIdle();
    EXPECT_FALSE(serverGallery("S"));
    const auto saved = serverGallery("W");
    ASSERT_TRUE(saved);  // the zone was made on the way
    EXPECT_EQ(saved->publisherDeviceID, "DEVICE-1");
    // The whole entry survives the trip through the record, photo record names included.
    EXPECT_EQ(PublishedGallerySync::entry(*saved), syncedEntry("W"));

    store.remove("S", PublishedGalleryStore::RemovalReason::unpublishedFromList);  // not on the server
    // Forgetting a web gallery locally deletes its server record too, not only unpublishing it.
    store.remove("W", PublishedGalleryStore::RemovalReason::forgottenLocally);
    time.runUntilIdle();
    EXPECT_FALSE(serverGallery("W"));
}

// The sync is never started here: fetched and deleted records are handed to it directly, so only
// the merging is exercised.
TEST_F(PublishedGallerySyncTest, OtherDevicesChangesMergeAndRemove) {
    auto sync = makeSync();
    auto local = syncedEntry("G");
    store.entries.set({local, syncedEntry("K")});
    auto fetched = PublishedGallerySync::record(syncedEntry("G"), "OTHER");
    fetched.title = "Renamed elsewhere";
    // A record without source paths must not wipe the local ones. The merge takes the new title
    // and keeps the paths this device knows.
    fetched.sourcePaths.clear();
    fetched.sourceNames.clear();
    cloud::Record unrelated("BTAsset", {"asset-1", PublishedGallerySync::libraryZone()});
    sync->applyFetchedRecords({unrelated, fetched.makeRecord(PublishedGallerySync::libraryZone())});
    time.runUntilIdle();
    EXPECT_EQ(store.entries.get()[0].title, "Renamed elsewhere");
    EXPECT_EQ(store.entries.get()[0].sourcePaths, local.sourcePaths);

    const auto zone = PublishedGallerySync::libraryZone();
    // Neither name removes anything: "gallery-" has the prefix but no id after it, and "asset-G"
    // ends in a listed id but has another prefix.
    sync->applyDeletedRecordIDs({{"gallery-", zone}, {"asset-G", zone}});
    time.runUntilIdle();
    EXPECT_EQ(syncedIDs(store), (std::vector<std::string>{"G", "K"}));
    sync->applyDeletedRecordIDs({{"gallery-G", zone}});
    time.runUntilIdle();
    EXPECT_EQ(syncedIDs(store), std::vector<std::string>{"K"});
}

TEST(PublishedGallerySyncValues, RecordTextsAndMissingIndexes) {
    GalleryRecord record = PublishedGallerySync::record(syncedEntry("X"), "D");
    // Texts that match no known value fall back instead of failing: size "Original" reads as web,
    // an empty kind as publicWeb. Access has no such default, so "everyone" leaves it unset.
    const struct {
        const char* size;
        const char* kind;
        std::optional<std::string> access;
        quillmarsh::PublishSizeOption sizeOption;
        PublishedGalleryKind galleryKind;
        std::optional<quillmarsh::PublishLinkAccess> linkAccess;
    } cases[] = {
        {"fullRes", "webLink", "invitedOnly", quillmarsh::PublishSizeOption::fullRes,
         PublishedGalleryKind::webLink, quillmarsh::PublishLinkAccess::invitedOnly},
        {"", "", std::nullopt, quillmarsh::PublishSizeOption::web, PublishedGalleryKind::publicWeb,
         std::nullopt},
        {"Original", "iCloudShare", "everyone", quillmarsh::PublishSizeOption::web,
         PublishedGalleryKind::iCloudShare, std::nullopt},
    };
    for (const auto& c : cases) {
        record.sizeOption = c.size;
        record.kind = c.kind;
        record.linkAccess = c.access;
        const auto entry = PublishedGallerySync::entry(record);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->sizeOption, c.sizeOption) << c.size;
        EXPECT_EQ(entry->kind, c.galleryKind) << c.kind;
        EXPECT_EQ(entry->linkAccess, c.linkAccess);
    }
    // The count is taken as the record gives it, within the range of an int.
    for (const auto& [field, count] : std::vector<std::pair<std::int64_t, int>>{
             {-3, -3}, {7, 7}, {std::int64_t(INT32_MAX) + 1, INT32_MAX}}) {
        // A count one above INT32_MAX, 2147483648, is held at 2147483647, while -3 passes through
        // unchanged. The result is dereferenced directly because the record still has a valid
        // link.
        record.photoCount = field;
        EXPECT_EQ(PublishedGallerySync::entry(record)->photoCount, count) << field;
    }
    // A link that cannot be parsed makes the whole record unusable. This comes last because the
    // loops above need entry() to succeed on the same record.
    record.link = "not an address";
    EXPECT_FALSE(PublishedGallerySync::entry(record));

    // The error meant to be recognised has both the invalidArguments code and the server's "not
    // marked queryable" text; a plain network failure must not be taken for it.
    auto index = cloud::CloudError::make(cloud::CloudErrorCode::invalidArguments,
                                         "Field 'recordName' is not marked queryable");
    EXPECT_TRUE(PublishedGallerySync::isMissingIndexError(index));
    EXPECT_FALSE(PublishedGallerySync::isMissingIndexError(
        cloud::CloudError::make(cloud::CloudErrorCode::networkFailure)));
}

}  // namespace
