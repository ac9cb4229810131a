/*
 * Checks the sync pane's text helpers and its model without a real sync service. The text tests
 * call pure functions and compare strings. The model tests give SyncActivityModel a fake feed and
 * a thumbnail loader, drive it with tick or refreshOnAppear, and call runUntilIdle so that the
 * answers land before anything is read. The fake counts the reads, so the tests can check how
 * often the model asks as well as what it shows. The installed feed and the L10n language are
 * shared by the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>

#include "app/inspector/InspectorTexts.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/inspector/tests/SyncRecordingFeed.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Adds to the recording feed what the model polls: a storage estimate, thumbnail counts and a
// queue of pending assets. Each read bumps a counter that the tests compare with the number of
// ticks.
class SyncFakeFeed : public testing::SyncRecordingFeed {
public:
    SyncFakeFeed() { current = {SyncActivityStatus::Kind::uploading, ""}; }
    // Answers before it returns, so the model's callback runs inside the call that asked.
    void estimateStorage(std::function<void(SyncStorageEstimate)> done) override {
        ++estimates;
        done({100, 50});
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailCounts() const override {
        ++counts;
        return std::pair<std::int64_t, std::int64_t>(3, 10);
    }
    // Returns at most limit rows from the front of the queue. nullopt stands for a failed read,
    // which is different from an empty vector, the answer for an empty queue.
    std::optional<std::vector<SyncPendingAsset>> pendingAssets(std::size_t limit) const override {
        std::lock_guard guard(mutex);
        // Counted before the failure check, so a failed read counts as a read too.
        ++pendingReads;
        if (failPending) return std::nullopt;
        // The smaller of limit and size keeps the end iterator inside the vector: with 600 rows
        // and a limit of 500 it copies 500, with one row it copies one.
        std::vector<SyncPendingAsset> rows(pending.begin(),
                                           pending.begin() + long(std::min(limit, pending.size())));
        return rows;
    }
    mutable std::atomic<int> counts = 0;
    mutable int pendingReads = 0;
    // Set only while no read is under way: before the model is made, or after runUntilIdle.
    bool failPending = false;
    int estimates = 0;
    // Guards pending and pendingReads during a read. A test that edits the queue once a model is
    // running takes it as well.
    mutable std::mutex mutex;
    std::vector<SyncPendingAsset> pending;
};

TEST(SyncActivityTexts, PartsStatusBytesAndListLengths) {
    // In the mask, 2 is the thumb, and 5 is 1 + 4, the metadata and the preview, so 7 names all
    // three. Bit 8 on its own adds no word.
    EXPECT_EQ(syncPendingParts(5), "metadata+preview");
    EXPECT_EQ(syncPendingParts(8), "");
    EXPECT_EQ(syncPendingParts(7), "metadata+thumb+preview");
    // Only the last component of the relative path is kept as the name.
    EXPECT_EQ(syncPendingEntry({"/lib", "2024/a.jpg", 2}), (SyncPendingEntry{"a.jpg", "thumb"}));
    using Kind = SyncActivityStatus::Kind;
    EXPECT_EQ(syncStatusLine({Kind::uploading, ""}, 500),
              (SyncStatusLine{SyncDot::orange, "Uploading \u00B7 500 photos"}));
    EXPECT_EQ(syncStatusLine({Kind::error, "quota"}, 0),
              (SyncStatusLine{SyncDot::red, "Error: quota"}));
    EXPECT_EQ(syncStatusLine({Kind::idle, ""}, 0), (SyncStatusLine{SyncDot::green, "Idle"}));
    // The second figure less the first, never below 0: 100 - 200 gives 0, and 250 - 100 gives 150.
    EXPECT_EQ(syncBytesToUpload({200, 100}), 0);
    EXPECT_EQ(syncBytesToUpload({100, 250}), 150);
    // One entry is left out of the list, the next 150 are listed and the rest are only counted.
    // For 500 entries that is 499 after the first, 150 listed and 499 - 150 = 349 more.
    const struct {
        std::size_t entries;
        SyncPendingListShown shown;
    } lists[] = {{1, {0, 0}}, {2, {1, 0}}, {151, {150, 0}}, {152, {150, 1}}, {500, {150, 349}}};
    for (const auto& c : lists) EXPECT_EQ(syncPendingListShown(c.entries), c.shown) << c.entries;
    SyncOriginalRequest request;
    // A name of spaces alone counts as no name and gives the fallback. Otherwise whitespace is
    // trimmed at both ends, a newline included.
    request.requesterName = "   ";
    EXPECT_EQ(syncRequesterName(request), "un partecipante");
    request.requesterName = " Ada\n";
    EXPECT_EQ(syncRequesterName(request), "Ada");
    EXPECT_EQ(syncPendingRequestsText(1), "1 pending request");
    EXPECT_EQ(syncPendingRequestsText(2), "2 pending requests");
}

TEST(SyncActivityTexts, AnItalianSessionNamesTheStatusInItalian) {
    platform::L10n::resetForTesting();
    InspectorTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    using Kind = SyncActivityStatus::Kind;
    // The texts are built while Italian is in force and compared after the reset, so the language
    // does not leak into later tests. The scanning line leaves out its path, while the error line
    // keeps its detail.
    const std::vector<std::string> shown{syncStatusLine({Kind::scanning, "/photos"}, 0).text,
                                         syncStatusLine({Kind::uploading, ""}, 500).text,
                                         syncStatusLine({Kind::error, "quota"}, 0).text,
                                         syncStatusLine({Kind::idle, ""}, 0).text};
    platform::L10n::resetForTesting();
    EXPECT_EQ(shown, (std::vector<std::string>{"Scansione", "Caricamento \u00B7 500 foto",
                                               "Errore: quota", "Inattivo"}));
}

TEST(SyncActivityModel, PhotoStateOnlyForTheURLLookedUp) {
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<SyncFakeFeed>();
    // The loader drops its callback, so no thumbnail ever arrives in this test.
    auto model = SyncActivityModel::make(feed, [](const platform::URL&, auto) {});
    const auto a = platform::URL::fileURL("/photos/2024/a.jpg");
    const auto b = platform::URL::fileURL("/photos/2024/b.jpg");
    const auto c = platform::URL::fileURL("/nowhere/c.jpg");
    model->tick(a);
    time.runUntilIdle();
    EXPECT_EQ(model->photoStateURL(), a);
    EXPECT_EQ(model->photoState(), (SyncPhotoState{true, true, false}));  // mask 8: metadata queued
    model->tick(b);  // matched by name in its folder
    time.runUntilIdle();
    EXPECT_EQ(model->photoStateURL(), b);
    EXPECT_EQ(model->photoState(), (SyncPhotoState{true, false, false}));
    // The feed has no answer for /nowhere. That still gives a state, with every flag false, rather
    // than none.
    model->tick(c);
    time.runUntilIdle();
    EXPECT_EQ(model->photoState(), (SyncPhotoState{false, false, false}));
    // With no image selected the state is cleared within tick itself, so no runUntilIdle is needed
    // before the check.
    model->tick(std::nullopt);
    EXPECT_FALSE(model->photoState());
    // Root and relative path joined, /photos/2024/a.jpg, equal the URL's path. Mask 4 sets the
    // third flag, where mask 8 above set the second.
    EXPECT_EQ(syncPhotoState(a, {{"/photos", "2024/a.jpg", 4}}),
              (SyncPhotoState{true, false, true}));
}

// Answers land in the order their lookups finish: selecting A, then B
// before A's lookup ended, leaves A's late answer naming A.
TEST(SyncActivityModel, ALatePhotoAnswerNamesItsOwnImage) {
    platform::testing::TestTimeScope time;
    // Holds back the lookup for A's folder until the latch opens; other folders are answered at
    // once. This needs lookups that can overlap, since A's would otherwise block B's for good.
    struct SlowFeed : SyncFakeFeed {
        std::optional<std::vector<SyncPendingAsset>> folderAssets(
            const std::string& folder) const override {
            if (folder == "/photos/2024") answered.wait();  // A waits for B's answer
            return SyncFakeFeed::folderAssets(folder);
        }
        mutable std::latch answered{1};
    };
    auto feed = std::make_shared<SlowFeed>();
    auto model = SyncActivityModel::make(feed, [](const platform::URL&, auto) {});
    const auto a = platform::URL::fileURL("/photos/2024/a.jpg");
    const auto b = platform::URL::fileURL("/other/b.jpg");
    bool bShown = false;
    model->onChange = [&] {
        // The flag lets the latch be counted down once only. It starts at 1, and counting a
        // std::latch below zero is undefined.
        if (!bShown && model->photoStateURL() == b) {
            bShown = true;
            feed->answered.count_down();
        }
    };
    model->tick(a);
    // No runUntilIdle between the two ticks, so A's lookup is still open when B is selected.
    model->tick(b);
    time.runUntilIdle();
    EXPECT_TRUE(bShown);
    EXPECT_EQ(model->photoStateURL(), a);
    EXPECT_EQ(model->photoState(), (SyncPhotoState{true, true, false}));
}

TEST(SyncActivityModel, QueueHeadThumbnailAndEveryTickRecounts) {
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<SyncFakeFeed>();
    for (int i = 0; i < 600; ++i)
        feed->pending.push_back({"/lib", "a/" + std::to_string(i) + ".jpg", 5});
    // Keeps each thumbnail callback, so the test decides when an answer comes, in what order, and
    // whether it holds an image.
    std::vector<std::function<void(std::optional<BitmapImage>)>> requests;
    auto model = SyncActivityModel::make(
        feed, [&](const platform::URL&, auto done) { requests.push_back(std::move(done)); });
    model->refreshOnAppear();
    time.runUntilIdle();
    // 600 rows are queued, but the count and the list stop at 500.
    EXPECT_EQ(model->pendingPhotoCount(), 500);
    EXPECT_EQ(model->pendingList().size(), 500u);
    EXPECT_EQ(model->pendingHead()->path(), "/lib/a/0.jpg");
    EXPECT_EQ(model->sentCounts(), (std::pair<std::int64_t, std::int64_t>(3, 10)));
    EXPECT_EQ(feed->estimates, 1);
    // Stops the test here on a mismatch, because the callbacks are taken from this vector further
    // down.
    ASSERT_EQ(requests.size(), 1u);

    model->tick();  // the head stays, no thumbnail yet: asked again
    time.runUntilIdle();
    EXPECT_EQ(requests.size(), 2u);
    BitmapImage image;
    image.width = image.height = 4;
    requests.back()(image);
    time.runUntilIdle();
    ASSERT_TRUE(model->pendingThumb());
    for (int i = 0; i < 4; ++i) {
        model->tick();
        time.runUntilIdle();
    }
    EXPECT_EQ(requests.size(), 2u);  // shown: not asked again
    // One estimate came from refreshOnAppear and one from the fifth tick: the single tick above
    // plus four in the loop. The reads below are 1 + 5 = 6.
    EXPECT_EQ(feed->estimates, 2);   // the fifth tick
    EXPECT_EQ(feed->counts, 6);      // every tick reads every row
    EXPECT_EQ(feed->pendingReads, 6);
    {
        // The lock is held in a block of its own and released before the tick, whose read takes
        // the same mutex.
        std::lock_guard guard(feed->mutex);
        feed->pending.erase(feed->pending.begin());
    }
    model->tick();
    time.runUntilIdle();
    EXPECT_EQ(feed->counts, 7);
    EXPECT_EQ(feed->pendingReads, 7);
    EXPECT_EQ(model->pendingHead()->path(), "/lib/a/1.jpg");
    EXPECT_TRUE(model->pendingThumb());  // the old one stays until the new arrives
    ASSERT_EQ(requests.size(), 3u);
    requests[1](image);  // an answer for the old head changes nothing
    // A failed load for the new head leaves the old picture in place; only an empty queue takes it
    // away, as checked below.
    requests.back()(std::nullopt);
    time.runUntilIdle();
    EXPECT_TRUE(model->pendingThumb());
    {
        std::lock_guard guard(feed->mutex);
        feed->pending.clear();
    }
    model->tick();
    time.runUntilIdle();
    EXPECT_FALSE(model->pendingHead());
    EXPECT_FALSE(model->pendingThumb());
}

TEST(SyncActivityModel, AFailedPendingReadIsTriedAgainOnTheNextTick) {
    platform::testing::TestTimeScope time;
    auto feed = std::make_shared<SyncFakeFeed>();
    feed->pending.push_back({"/lib", "a.jpg", 5});
    feed->failPending = true;
    auto model = SyncActivityModel::make(feed, [](const platform::URL&, auto) {});
    model->refreshOnAppear();
    time.runUntilIdle();
    EXPECT_EQ(model->pendingPhotoCount(), 0);
    feed->failPending = false;
    model->tick();
    time.runUntilIdle();
    // One failed read and one good one.
    EXPECT_EQ(feed->pendingReads, 2);
    EXPECT_EQ(feed->counts, 2);
    EXPECT_EQ(model->pendingPhotoCount(), 1);
    model->tick();  // every tick reads again
    time.runUntilIdle();
    EXPECT_EQ(feed->pendingReads, 3);
    EXPECT_EQ(model->pendingPhotoCount(), 1);
    EXPECT_EQ(model->pendingHead()->path(), "/lib/a.jpg");
}

// A pane made at launch, before library sync installed its feed (the tab
// shown at the last quit), follows the feed once it is there; and a pane
// made later shows the session's last change set.
TEST(SyncActivityModel, APaneMadeBeforeLibrarySyncFollowsItsFeedAndTheSessionsDeltas) {
    platform::testing::TestTimeScope time;
    // Starts with no feed installed, whatever ran before in this process. The model still has a
    // feed to refer to, and it reports disabled.
    SyncActivityFeed::install(nullptr);
    auto early =
        SyncActivityModel::make(SyncActivityFeed::installed(), [](const platform::URL&, auto) {});
    int changes = 0;
    early->onChange = [&] { ++changes; };
    EXPECT_EQ(early->feed().status().kind, SyncActivityStatus::Kind::disabled);

    auto feed = std::make_shared<SyncFakeFeed>();
    feed->current = {SyncActivityStatus::Kind::idle, ""};
    SyncActivityFeed::install(feed);
    time.runUntilIdle();
    EXPECT_EQ(&early->feed(), feed.get());
    EXPECT_EQ(early->feed().status().kind, SyncActivityStatus::Kind::idle);
    EXPECT_GT(changes, 0);
    // Nobody called tick or refreshOnAppear on this model, so following the new feed also reads
    // its counts.
    EXPECT_EQ(early->sentCounts(), (std::pair<std::int64_t, std::int64_t>(3, 10)));

    platform::NotificationCenter::defaultCenter().post(SyncDeltaApplied{"Trips", "\u2193 xmp2"});
    time.runUntilIdle();
    auto later =
        SyncActivityModel::make(SyncActivityFeed::installed(), [](const platform::URL&, auto) {});
    // Checked straight after make, with no runUntilIdle: the change set was posted before this
    // model existed and is there from the start.
    ASSERT_TRUE(later->lastDelta());
    EXPECT_EQ(later->lastDelta()->folder, "Trips");
    EXPECT_EQ(later->lastDelta()->summary, "\u2193 xmp2");
    // A model of a feed of its own follows nothing else.
    auto own = std::make_shared<SyncFakeFeed>();
    auto fixed = SyncActivityModel::make(own, [](const platform::URL&, auto) {});
    SyncActivityFeed::install(std::make_shared<SyncFakeFeed>());
    time.runUntilIdle();
    EXPECT_EQ(&fixed->feed(), own.get());
    // Takes the feed out again, so that later tests do not find it installed.
    SyncActivityFeed::install(nullptr);
}

}  // namespace
}  // namespace quillmarsh
