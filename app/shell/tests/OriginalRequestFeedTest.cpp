// The inspector's feed of library sync shows the originals exchange's inbox
// and carries out Approve, Approve All and Deny through the exchange.
#include "app/originals/tests/OriginalExchangeFixture.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"

namespace quillmarsh {
namespace {

using exchangecloud::ParticipantPermission;
using librarykit::BTSchema;

// Each test gets its feed from feedOver and fills it with askForThree. The decisions are then
// checked through the feed's rows and the lines the owner's device logged, so both what the user
// sees and what the exchange did are covered.
class OriginalRequestFeedTest : public OriginalExchangeTest {
protected:
    // feedOver installs the owner's service as the process-wide instance. A fresh one takes its
    // place here, so the next test does not start with this test's device.
    void TearDown() override {
        OriginalExchangeTest::TearDown();
        platform::SharedInstance<OriginalExchangeService>::replace(
            std::make_shared<OriginalExchangeService>());
    }

    // The feed as library sync's wiring makes it, over the owner's exchange.
    std::unique_ptr<ManagerSyncActivityFeed> feedOver(ExchangeDevice& owner) {
        // The feed is built from the manager and the store alone, so the exchange it is to work on
        // has to be in place as the shared instance first.
        platform::SharedInstance<OriginalExchangeService>::replace(owner.service);
        LibrarySyncCore::Collaborators c;
        c.store = owner.store.get();
        core = std::make_shared<LibrarySyncCore>(std::move(c));
        LibrarySyncManager::Collaborators m;
        m.core = core;
        manager = std::make_unique<LibrarySyncManager>(std::move(m));
        return std::make_unique<ManagerSyncActivityFeed>(*manager, *owner.store);
    }

    // Three requests of bob's for photos of alice's shared folder.
    std::vector<ExchangeLite::AssetRow> askForThree(ExchangeDevice& owner, ExchangeDevice& bob) {
        const std::string zoneName = BTSchema::sharedFolderZoneName(platform::UUID::random());
        std::vector<ExchangeLite::AssetRow> photos;
        for (const auto* name : {"a.jpg", "b.jpg", "c.jpg"})
            photos.push_back(addPhoto(owner, name, std::string("bytes of ") + name, true, zoneName));
        // The share comes before the requests because bob writes them through his shared database,
        // into the zone this call returns.
        const auto zone = share(owner, zoneName, {{&bob, ParticipantPermission::readWrite}});
        // Grows before each use, so a.jpg is asked for 1 second ago, b.jpg 2 and c.jpg 3. Newest
        // first therefore gives a, b, c, the order the test's indexes rely on.
        double age = 0;
        for (const auto& photo : photos) {
            librarykit::BTOriginalRequestRecord request{
                photo.assetID,
                bob.deviceID,
                std::string("Bob"),
                photo.relativePath,
                platform::Date{platform::Date::now().secondsSinceReferenceDate - ++age},
                ExchangeState::pending,
                std::nullopt,
                1};
            EXPECT_TRUE(bob.sharedDB().saveRecord(request.newRecord(zone)));
        }
        // The requests were saved straight to the database, so the owner's service has to sweep
        // for them, and the loop has to run before the inbox is read.
        owner.service->sweepOpenRequests();
        time.runUntilIdle();
        return photos;
    }

    // Kept in the fixture because the manager and core must outlive feedOver, which hands the
    // manager to the feed by reference.
    std::shared_ptr<LibrarySyncCore> core;
    std::unique_ptr<LibrarySyncManager> manager;
};

TEST_P(OriginalRequestFeedTest, ShowsTheInboxAndCarriesOutTheDecisions) {
    auto& owner = device("alice");
    auto& bob = device("bob");
    auto feed = feedOver(owner);
    int changes = 0;
    auto observed = feed->observe([&] { ++changes; });
    const auto photos = askForThree(owner, bob);

    auto shown = feed->pendingOriginalRequests();
    ASSERT_EQ(shown.size(), 3u);
    // Only a lower bound: three requests may be announced together or one by one.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(shown[0].fileName, "a.jpg");  // newest first
    EXPECT_EQ(shown[0].assetID, librarykit::uppercaseUUIDString(photos[0].assetID));
    EXPECT_EQ(shown[0].requesterDeviceID, librarykit::uppercaseUUIDString(bob.deviceID));
    EXPECT_EQ(shown[0].requesterName, "Bob");
    EXPECT_EQ(shown[0].folderName, "Trip");
    EXPECT_EQ(feed->assetFile(shown[0].assetID)->path(), photos[0].rootPath + "/a.jpg");

    // Deny: the request is refused on the server and leaves the inbox.
    feed->deny(shown[1]);
    time.runUntilIdle();
    EXPECT_EQ(owner.logged("📤 originale: rifiutata b.jpg"), 1);
    // Read again after the denial, so index 1 now means c.jpg. The list is not refreshed after the
    // approval below, which leaves shown[0] as an outdated row for a.jpg.
    shown = feed->pendingOriginalRequests();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].fileName, "a.jpg");
    EXPECT_EQ(shown[1].fileName, "c.jpg");

    // Approve: that original is served.
    feed->approve(shown[0]);
    time.runUntilIdle();
    EXPECT_EQ(owner.logged("📤 originale: approvata a.jpg per Bob"), 1);
    EXPECT_EQ(owner.logged("📤 originale: a.jpg caricato"), 1);
    ASSERT_EQ(feed->pendingOriginalRequests().size(), 1u);

    // A row decided meanwhile does nothing more.
    feed->approve(shown[0]);
    feed->deny(shown[0]);
    time.runUntilIdle();
    // The count matches parts of lines, so this 1 is the first approval's line, and the repeated
    // one added none.
    EXPECT_EQ(owner.logged("approvata a.jpg"), 1);
    EXPECT_EQ(owner.logged("rifiutata a.jpg"), 0);

    // Approve All serves what the exchange holds, whatever the rows show.
    OriginalExchangeService::shared().inbox().setPending({});
    feed->approveAll();
    time.runUntilIdle();
    // The inbox was emptied just before, so c.jpg can only have come from the exchange's own open
    // requests. b.jpg stays out because it was denied.
    EXPECT_EQ(owner.logged("📤 originale: c.jpg caricato"), 1);
    EXPECT_TRUE(feed->pendingOriginalRequests().empty());
    EXPECT_EQ(owner.logged("b.jpg caricato"), 0);
}

TEST_P(OriginalRequestFeedTest, BusyMarksAreTheExchangesInUppercase) {
    auto& owner = device("alice");
    auto feed = feedOver(owner);
    const auto id = platform::UUID::random();
    owner.inbox->setBusy(id, true);
    // The inbox is keyed by UUID while the feed gives uppercase text, the same form as a row's
    // assetID, so the two can be compared directly.
    EXPECT_EQ(feed->busyAssetIDs(), std::set<std::string>{librarykit::uppercaseUUIDString(id)});
    owner.inbox->setBusy(id, false);
    EXPECT_TRUE(feed->busyAssetIDs().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, OriginalRequestFeedTest,
                         ::testing::Values(exchangecloud::testing::Backend::sqlite),
                         exchangeBackendName);

}  // namespace
}  // namespace quillmarsh
