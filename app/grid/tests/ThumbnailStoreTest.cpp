#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/ThumbnailStore.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

BitmapImage solid(int w, int h, std::uint8_t value = 200) {
    auto pixels =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4, value);
    return {w, h, pixels};
}

ThumbnailStore::Delivery delivery(const platform::URL& url, int px,
                                  std::optional<BitmapImage> image, bool final = true) {
    ThumbnailStore::Delivery d;
    d.url = url;
    d.pixelSize = px;
    d.image = std::move(image);
    d.transform = "x";
    d.isCurrentState = true;
    d.isFinal = final;
    return d;
}

ThumbnailStore::Limits limits(std::size_t entries, std::size_t kept, std::size_t bytes) {
    ThumbnailStore::Limits l;
    l.maxEntries = entries;
    l.keptEntries = kept;
    l.maxBytes = bytes;
    l.decodeSlots = 2;
    return l;
}

class ThumbnailStoreTest : public ::testing::Test {
protected:
    void deliver(const MGGridItem& item, int px, std::optional<BitmapImage> image,
                 bool final = true) {
        store->setThumbnail(delivery(item.url, px, std::move(image), final));
    }
    int pictureSize(const MGGridItem& item, int desired) {
        return store->imageFor(item, desired, false).pixelSize;
    }

    platform::testing::TestTimeScope time;
    std::vector<std::pair<std::string, std::int64_t>> requests;
    std::unique_ptr<ThumbnailStore> store = std::make_unique<ThumbnailStore>(
        [this](const MGGridItem& item, std::int64_t px) {
            requests.emplace_back(item.url.path(), px);
        },
        [] {}, limits(30, 24, std::size_t{1} << 30));
    MGGridItem item = testing::image("a.jpg");
};

TEST_F(ThumbnailStoreTest, FallbackPrefersTheLargestBelowElseTheSmallestAbove) {
    deliver(item, 256, solid(256, 128));
    deliver(item, 2048, solid(64, 64));
    time.runUntilIdle();
    EXPECT_EQ(pictureSize(item, 1024), 256);
    EXPECT_EQ(pictureSize(item, 2048), 2048);
    deliver(item, 512, solid(32, 32));
    time.runUntilIdle();
    EXPECT_EQ(pictureSize(item, 1024), 512);
    const MGGridItem other = testing::image("b.jpg");
    deliver(other, 2048, solid(8, 8));
    time.runUntilIdle();
    EXPECT_EQ(pictureSize(other, 256), 2048);
}

// The preparer sees each converted picture before the store installs it, and
// nothing for an answer without one.
TEST_F(ThumbnailStoreTest, ThePreparerSeesEachPictureBeforeItIsInstalled) {
    std::mutex lock;
    std::vector<std::string> events;
    GridTextureRef prepared;
    store->setPreparer([&](const GridTextureRef& picture) {
        std::lock_guard guard(lock);
        events.push_back("prepared");
        prepared = picture;
    });
    store->setInstallObserver([&](const std::string& key, bool) {
        std::lock_guard guard(lock);
        events.push_back("installed " + key);
    });
    deliver(item, 256, solid(64, 48));
    deliver(testing::image("b.jpg"), 256, std::nullopt);
    time.runUntilIdle();
    // The empty answer needs no conversion and may be installed first.
    std::erase(events, "installed " + ThumbnailStore::key(testing::image("b.jpg").url, 256));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "prepared", "installed " + ThumbnailStore::key(item.url, 256)}));
    EXPECT_EQ(store->imageFor(item, 256, false).image, prepared);
}

// A key drawn every frame and never answered is asked for once per 30 s; any
// answer without a picture stores an empty entry that asks no more until the
// file is invalidated.
TEST_F(ThumbnailStoreTest, RequestsAreThrottledAndAnAnswerWithoutPictureBlocksThem) {
    for (int frame = 0; frame < 5; ++frame) store->imageFor(item, 512, true);
    EXPECT_EQ(requests.size(), 1u);
    time.advanceAndRun(29.9);
    store->imageFor(item, 512, true);
    EXPECT_EQ(requests.size(), 1u);
    time.advanceAndRun(0.1);
    store->imageFor(item, 512, true);
    EXPECT_EQ(requests.size(), 2u);

    deliver(item, 512, std::nullopt);
    time.runUntilIdle();
    for (double wait : {2.5, 30.0, 60.0}) {
        time.advanceAndRun(wait);
        store->imageFor(item, 512, true);
        EXPECT_EQ(requests.size(), 2u) << wait;
    }
    ASSERT_TRUE(store->entry("/p/a.jpg#512"));
    EXPECT_TRUE(store->entry("/p/a.jpg#512")->failed);
    store->invalidate(item.url);
    store->imageFor(item, 512, true);
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(ThumbnailStoreTest, InvalidationKeepsPicturesStaleAndDropsQueuedUploads) {
    deliver(item, 256, solid(16, 16));
    deliver(item, 1024, solid(16, 16));
    deliver(item, 512, std::nullopt);
    time.runUntilIdle();
    ASSERT_TRUE(store->entry("/p/a.jpg#512"));
    deliver(item, 512, solid(16, 16));
    time.mainLoop().drain();  // converted, maybe queued
    store->invalidate(item.url);
    time.runUntilIdle();
    EXPECT_TRUE(store->entry("/p/a.jpg#256")->stale);
    EXPECT_TRUE(store->entry("/p/a.jpg#1024")->stale);
    const MGThumb* mid = store->entry("/p/a.jpg#512");
    EXPECT_TRUE(!mid || mid->stale);  // never shown as fresh after the invalidation
    requests.clear();
    EXPECT_TRUE(store->imageFor(item, 256, true).image);
    EXPECT_EQ(requests.size(), 1u);  // drawn and asked for again
}

// A file whose name continues another's after a "#" is a file of its own.
TEST_F(ThumbnailStoreTest, AFileNamedLikeAnothersKeyKeepsItsPictureAndItsTurn) {
    const MGGridItem b = testing::image("b.jpg");
    const MGGridItem other = testing::image("b.jpg#1.jpg");
    deliver(b, 256, solid(8, 8));
    deliver(other, 256, solid(8, 8));
    time.mainLoop().drain();  // converted, maybe queued
    store->invalidate(b.url);
    time.runUntilIdle();
    const MGThumb* kept = store->entry("/p/b.jpg#1.jpg#256");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->image);
    EXPECT_FALSE(kept->stale);

    // The turned picture of one leaves the other's stale picture in place.
    store->invalidate(other.url);
    store->noteRotation(b.url, 1);
    for (int step = 0; step < 3; ++step) time.advanceAndRun(0.32);
    ThumbnailStore::Delivery turned = delivery(b.url, 256, solid(8, 8));
    turned.transform = "turned";
    store->setThumbnail(turned);
    time.runUntilIdle();
    EXPECT_FALSE(store->hasPendingRotation(b.url.path()));
    kept = store->entry("/p/b.jpg#1.jpg#256");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->image);  // shown stale until its own picture comes
}

// Conversions finish in any order: the latest delivery wins, and a quick
// preview never replaces the final picture.
TEST_F(ThumbnailStoreTest, QuickPreviewsNeverReplaceFinalPictures) {
    deliver(item, 512, solid(40, 40), true);
    deliver(item, 512, solid(20, 20), false);
    time.runUntilIdle();
    ASSERT_TRUE(store->entry("/p/a.jpg#512"));
    EXPECT_TRUE(store->entry("/p/a.jpg#512")->isFinal);
    EXPECT_EQ(store->entry("/p/a.jpg#512")->image->width(), 40);
    store->invalidate(item.url);
    deliver(item, 512, solid(20, 20), false);  // stale final: a preview may stand in
    time.runUntilIdle();
    EXPECT_FALSE(store->entry("/p/a.jpg#512")->isFinal);
}

// A later final answer without a picture replaces the resident one: the cell
// then says it cannot be read.
TEST_F(ThumbnailStoreTest, ALaterAnswerWithoutPictureReplacesTheResidentPicture) {
    deliver(item, 512, solid(40, 40));
    time.runUntilIdle();
    ASSERT_TRUE(store->entry("/p/a.jpg#512")->image);
    deliver(item, 512, std::nullopt);
    time.runUntilIdle();
    ASSERT_TRUE(store->entry("/p/a.jpg#512"));
    EXPECT_TRUE(store->entry("/p/a.jpg#512")->failed);
    EXPECT_FALSE(store->entry("/p/a.jpg#512")->image);
}

TEST_F(ThumbnailStoreTest, EvictionKeepsTheMostRecentlyUsedAndTheByteCap) {
    for (int i = 0; i < 31; ++i) {  // one at a time: installs in this order
        deliver(testing::image("f" + std::to_string(i) + ".jpg"), 256, solid(4, 4));
        time.runUntilIdle();
    }
    EXPECT_EQ(store->entryCount(), 24u);
    EXPECT_FALSE(store->entry("/p/f0.jpg#256"));
    EXPECT_TRUE(store->entry("/p/f30.jpg#256"));

    ThumbnailStore capped([](const MGGridItem&, std::int64_t) {}, [] {},
                          limits(3000, 2400, 3 * 4096 * 2));
    for (int i = 0; i < 5; ++i)
        capped.setThumbnail(
            delivery(platform::URL::fileURL("/q/" + std::to_string(i)), 256, solid(32, 32)));
    time.runUntilIdle();
    EXPECT_LE(capped.byteCount(), std::size_t{3 * 4096 * 2});
    EXPECT_GE(capped.entryCount(), 1u);
}

TEST_F(ThumbnailStoreTest, FlushesArePacedWhileTheUserInteracts) {
    for (int i = 0; i < 20; ++i)
        deliver(testing::image("g" + std::to_string(i) + ".jpg"), 256, solid(4, 4));
    store->noteInteraction();
    time.runUntilIdle();
    EXPECT_LE(store->entryCount(), 4u);  // one batch of four, the next a frame later
    EXPECT_GT(store->queuedUploads(), 0u);
    time.advanceAndRun(0.2);
    EXPECT_EQ(store->queuedUploads(), 0u);
    EXPECT_EQ(store->entryCount(), 20u);
}

TEST(GridTexture, MipChainHalvesDownToOnePixel) {
    const auto texture = GridTexture::make(solid(512, 256, 255), true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->levelCount(), 10u);
    EXPECT_EQ(texture->levelFor(100).width, 128);
    EXPECT_EQ(texture->levelFor(5000).width, 512);
    EXPECT_FALSE(GridTexture::make(BitmapImage{}, true));
}

// The grid asks for the level the cache's scheduler prepares for the same
// cell size: device pixels rounded to whole pixels, then the covering level.
TEST(ThumbnailStoreSizes, DesiredSizeIsTheCacheLevelCoveringTheCell) {
    struct Case {
        double points, scale;
        int pixels;
    };
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = CacheDefaults::thumbnailSize.key();
    for (const Case& c : {Case{256, 1, 256},
                          {257, 1, 512},
                          {280, 2, 1024},
                          {1024, 2, 2048},
                          {50, 1, 256},
                          {128.2, 2, 256},
                          {128.25, 2, 512},
                          {256.4, 1, 256}}) {
        EXPECT_EQ(ThumbnailStore::desiredPixelSize(c.points, c.scale), c.pixels) << c.points;
        if (c.points < 50 || c.points > 1024) continue;  // the stored size is clamped
        defaults.set(key, c.points);
        setGridBackingScale(c.scale);
        EXPECT_EQ(pixelSize(gridThumbnailResolution()), c.pixels) << c.points;
    }
    defaults.removeObject(key);
    setGridBackingScale(1);
}

// The shown picture turns a quarter per step and stays turned until a picture
// with the new orientation arrives, which is then drawn upright.
TEST_F(ThumbnailStoreTest, QuarterTurnsAnimateUntilTheTurnedPictureArrives) {
    deliver(item, 256, solid(8, 8));  // transform "x"
    time.runUntilIdle();
    const auto angle = [&] { return store->pendingTurns(item, store->imageFor(item, 256, false)); };
    store->noteRotation(item.url, 1);
    time.advanceAndRun(0.14);
    EXPECT_GT(angle(), 0.5);
    EXPECT_LT(angle(), 1.0);
    time.advanceAndRun(0.2);
    EXPECT_DOUBLE_EQ(angle(), 1.0);  // kept until the new picture arrives
    ThumbnailStore::Delivery turned = delivery(item.url, 256, solid(8, 8));
    turned.transform = "turned";
    store->setThumbnail(turned);
    time.runUntilIdle();
    EXPECT_DOUBLE_EQ(angle(), 0.0);
    EXPECT_FALSE(store->hasPendingRotation(item.url.path()));

    struct Case {
        std::vector<std::int64_t> notes;
        double angle;  // once every step played
        bool pending;
    };
    const Case cases[] = {
        {{1, 1, 1}, 3, true},
        {{1, 1, 1, 1}, 0, false},  // a whole turn: as it began
        {{1, -1}, 0, false},
        {{-1}, -1, true},
    };
    for (const Case& c : cases) {
        const MGGridItem other = testing::image("turn" + std::to_string(c.notes.size()) + ".jpg");
        deliver(other, 256, solid(8, 8));
        time.runUntilIdle();
        for (std::int64_t note : c.notes) store->noteRotation(other.url, note);
        for (int step = 0; step < 5; ++step) time.advanceAndRun(0.32);
        EXPECT_EQ(store->hasPendingRotation(other.url.path()), c.pending) << c.notes.size();
        EXPECT_DOUBLE_EQ(store->pendingTurns(other, store->imageFor(other, 256, false)), c.angle);
    }

    bool reduce = true;
    store->setReduceMotion([&] { return reduce; });
    const MGGridItem still = testing::image("still.jpg");
    deliver(still, 256, solid(8, 8));
    time.runUntilIdle();
    store->noteRotation(still.url, 1);
    EXPECT_DOUBLE_EQ(store->pendingTurns(still, store->imageFor(still, 256, false)), 1.0);
}

// Forgetting every picture mid-turn stops the turns' timer; later turns
// start it again, play and end.
TEST_F(ThumbnailStoreTest, TurnsPlayAgainAfterEverythingWasForgotten) {
    deliver(item, 256, solid(8, 8));
    time.runUntilIdle();
    store->noteRotation(item.url, 1);
    time.advanceAndRun(0.1);
    store->invalidateAll();
    EXPECT_FALSE(store->hasPendingRotation(item.url.path()));
    deliver(item, 256, solid(8, 8));
    time.runUntilIdle();
    for (int turn = 0; turn < 4; ++turn) store->noteRotation(item.url, 1);
    for (int step = 0; step < 5; ++step) time.advanceAndRun(0.32);
    EXPECT_FALSE(store->hasPendingRotation(item.url.path()));
}

}  // namespace
}  // namespace quillmarsh
