/*
 * Checks when a listing may be answered from memory and when it must be read again. The reader's
 * store is wrapped in one that counts transactions, and a single service is kept for the whole
 * test, so that successive requests share what that service remembers. Rows are then changed
 * through a second path, the cloud's own store or alice's container, which leaves the counter
 * alone. A change that moves the zone's stamp must show in the next listing, and one that leaves
 * the stamp alone must not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "cloud-web/GalleryWebService.hpp"
#include "cloud-web/tests/PublishedGalleryFixture.hpp"
#include "library-kit/BTSchema.hpp"

namespace cloudweb {
namespace {

using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;
using platform::cloud::server::Store;
using testing::PublishedGalleries;

// The reader's store, counting the read transactions begun on it.
struct CountingStore : Store {
    explicit CountingStore(std::shared_ptr<Store> inner) : inner(std::move(inner)) {}
    platform::cloud::Result<std::unique_ptr<platform::cloud::server::Transaction>> begin(
        bool write) override {
        // The count goes up before the inner call, so a transaction that fails to begin is counted
        // too, and so is a write.
        ++begun;
        return inner->begin(write);
    }
    platform::cloud::Result<platform::cloud::AssetContent> importBlobFile(
        Environment environment, std::int64_t ownerID, const std::filesystem::path& source,
        std::int64_t uploaderID, double now) override {
        // Blob calls are passed on uncounted: only begin moves the counter.
        return inner->importBlobFile(environment, ownerID, source, uploaderID, now);
    }
    platform::cloud::Result<void> readBlob(Environment environment, std::int64_t ownerID,
                                           const std::string& sha256, const BlobSink& sink,
                                           BlobRange range) override {
        return inner->readBlob(environment, ownerID, sha256, sink, range);
    }
    std::shared_ptr<Store> inner;
    // It is never reset, so a test takes its value before a request and compares the difference.
    std::atomic<int> begun{0};
};

class GalleryWebServiceListingTest
    : public ::testing::TestWithParam<platform::cloud::testing::Backend> {
protected:
    void SetUp() override {
        // False has two meanings, told apart below: a failure already recorded fails the test, and
        // none recorded means there is no server to test on.
        if (galleries.SetUp(GetParam())) {
            store = std::make_shared<CountingStore>(galleries.readerStore);
            // The service can be made only once the reader's store exists, hence the optional. The
            // store is also kept in the fixture so that tests can read its counter.
            service.emplace(PublicGalleryReader(store));
            return;
        }
        if (HasFailure()) FAIL() << "the galleries could not be published";
        GTEST_SKIP() << "no PostgreSQL test server";
    }

    WebResponse listing(const char* galleryID = PublishedGalleries::publicID) const {
        return service->handle({"GET", "/gallery/api", {{"g", galleryID}}, {}, {}});
    }
    nlohmann::json listed(const char* galleryID = PublishedGalleries::publicID) const {
        const WebResponse response = listing(galleryID);
        // EXPECT is used because ASSERT returns without a value and so needs a void function.
        EXPECT_EQ(response.status, 200) << response.body;
        // With exceptions turned off, a body that is not JSON gives a discarded value here instead
        // of a throw.
        return nlohmann::json::parse(response.body, nullptr, false);
    }
    // Changes a public record's row straight in the store, as the server
    // would (its zone's change stamp moved) or behind its back (`moveStamp`
    // false): the row marked deleted.
    void removeRow(const std::string& recordName, bool moveStamp,
                   std::vector<platform::cloud::server::IndexEntry> index = {},
                   std::vector<std::string> targets = {}) const {
        // This transaction is begun on the cloud's store, not on the counting one, so the change
        // does not add to begun.
        auto t = galleries.cloud->store().begin(true);
        ASSERT_TRUE(t);
        auto zone = (*t)->zone(Environment::production, 0, "_defaultZone");
        ASSERT_TRUE(zone && *zone);
        auto found = (*t)->record((*zone)->zonePK, recordName);
        ASSERT_TRUE(found && *found);
        // Working on a copy of the stored row keeps its other fields as they were. The index
        // entries and targets are not part of the row and are handed to putRecord beside it.
        platform::cloud::server::RecordRow row = **found;
        row.deleted = true;
        if (moveStamp) {
            // The number is taken in the same transaction as the row, so both are committed
            // together. A number of 42 gives the change tag x.42.
            auto seq = (*t)->nextSeq((*zone)->zonePK);
            ASSERT_TRUE(seq);
            row.seq = *seq;
            row.changeTag = "x." + std::to_string(*seq);
        }
        ASSERT_TRUE((*t)->putRecord(row, index, targets, {}));
        ASSERT_TRUE((*t)->commit());
    }
    platform::cloud::Database& web() {
        if (!alice) alice = galleries.cloud->container("alice", Environment::production);
        return alice->publicCloudDatabase();
    }

    PublishedGalleries galleries;
    std::shared_ptr<CountingStore> store;
    std::optional<GalleryWebService> service;
    std::shared_ptr<platform::cloud::Container> alice;
};

TEST_P(GalleryWebServiceListingTest, WhileTheZoneIsUnchangedTheListingIsAnsweredFromMemory) {
    const WebResponse first = listing();
    ASSERT_EQ(first.status, 200);
    const int begun = store->begun;
    // A row changed behind the server's back leaves the zone's stamp alone.
    removeRow(PublishedGalleries::photoNames[2], false,
              {{"gallery", std::string("r:") + PublishedGalleries::publicID}},
              {PublishedGalleries::publicID});
    const WebResponse again = listing();
    // Photo 2 is already marked deleted in the store, so a fresh read could not give the same
    // three photos. Comparing inside EXPECT_TRUE keeps both bodies out of a failure message.
    EXPECT_TRUE(again.body == first.body) << "the listing as it was first made";
    EXPECT_EQ(again.headers, first.headers);
    EXPECT_EQ(store->begun - begun, 1) << "only the zone's stamp is read";
    // Each gallery has its own listing.
    EXPECT_EQ(listed(PublishedGalleries::otherPublicID)["title"], "Other");
    EXPECT_EQ(listed()["title"], PublishedGalleries::title);
    // Any record saved to the zone moves its stamp: the listing is read afresh.
    removeRow(PublishedGalleries::otherPhotoName, true,
              {{"gallery", std::string("r:") + PublishedGalleries::otherPublicID}},
              {PublishedGalleries::otherPublicID});
    // The row just moved belongs to the other gallery, yet this listing now shows the earlier
    // hidden deletion as well: three photos less photo 2 leaves two.
    EXPECT_EQ(listed()["photos"].size(), 2u);
}

// The gallery's own record is saved before its photos and is not touched
// when one of them changes: the listing follows every record of its zone.
TEST_P(GalleryWebServiceListingTest, AListingFollowsEachPhotoAndGalleryChange) {
    // This first request gives the service something to remember; without it the later ones could
    // not be stale.
    ASSERT_EQ(listed()["photos"].size(), 3u);
    const RecordZoneID zone{};
    galleries.save(
        web(),
        galleries.photo("A0000000-0000-4000-8000-000000000004", PublishedGalleries::publicID, 3)
            .makeRecord(zone));
    auto json = listed();
    ASSERT_EQ(json["photos"].size(), 4u);
    EXPECT_EQ(json["photos"][3]["id"], "A0000000-0000-4000-8000-000000000004");

    ASSERT_TRUE(web().deleteRecord(RecordID{PublishedGalleries::photoNames[0], zone}));
    json = listed();
    ASSERT_EQ(json["photos"].size(), 3u);
    // With photo 0 gone, photo 1 moves up to index 0.
    EXPECT_EQ(json["photos"][0]["id"], PublishedGalleries::photoNames[1]);

    auto gallery = web().fetchRecord(RecordID{PublishedGalleries::publicID, zone});
    ASSERT_TRUE(gallery) << gallery.error().description;
    gallery->set(std::string(librarykit::BTSchema::GalleryField::title), std::string("Renamed"));
    ASSERT_TRUE(web().saveRecord(*gallery));
    EXPECT_EQ(listed()["title"], "Renamed");

    // A withdrawn gallery is gone at once.
    removeRow(PublishedGalleries::publicID, true);
    // The plain response is used because listed expects status 200.
    EXPECT_EQ(listing().status, 404);
}

INSTANTIATE_TEST_SUITE_P(Stores, GalleryWebServiceListingTest,
                         ::testing::Values(platform::cloud::testing::Backend::sqlite,
                                           platform::cloud::testing::Backend::postgresql),
                         [](const auto& info) {
                             return platform::cloud::testing::backendName(info.param);
                         });

}  // namespace
}  // namespace cloudweb
