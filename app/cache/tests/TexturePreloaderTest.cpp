/*
 * Drives the texture preloader with a fake image source and a clock moved by hand. The fixture's
 * callbacks answer the loads and collect the log lines; the tests then look at resident counts,
 * bytes and log text. A preload runs in passes that pause at intervals, so settle() steps the
 * clock over the pauses until nothing runs. Covered are the window arithmetic, the counting of a
 * pass, eviction by count, changes that arrive in the middle of a load, and shutdown while a load
 * is held up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Level = TexturePreloader::Level;

platform::URL image(const std::string& folder, int i) {
    return platform::URL::fileURL(folder + "/img" + std::to_string(i) + ".jpg");
}

// An image's position in the list equals the number in its name, which the eviction and shutdown
// tests rely on to say what is near and what has been loaded so far.
std::vector<platform::URL> images(const std::string& folder, int count) {
    std::vector<platform::URL> urls;
    for (int i = 0; i < count; ++i) urls.push_back(image(folder, i));
    return urls;
}

struct PreloaderFixture {
    platform::testing::TestTimeScope time;
    std::mutex lock;
    std::vector<std::string> lines;
    std::set<std::string> missing;  // paths without a cached level
    std::function<void(const platform::URL&)> whileLoading;
    // Every level's pixels, shared (set before a preload): 2 x 2 by default.
    int pictureWidth = 2, pictureHeight = 2;
    std::shared_ptr<const std::vector<std::uint8_t>> picture;
    // Declared last so that the fixture lets go of it first: its callbacks hold `this` and use the
    // lock, the lines and the hook above.
    std::shared_ptr<TexturePreloader> preloader;

    explicit PreloaderFixture(bool noDevice = false) {
        TexturePreloader::Collaborators c;
        c.cachedImage = [this](const platform::URL& url, Level) -> std::optional<BitmapImage> {
            // Called before the lock is taken: a hook may block, post a notification or clear the
            // cache, and a log line written on the way would lock the same non-recursive mutex
            // twice.
            if (whileLoading) whileLoading(url);
            std::lock_guard g(lock);
            if (missing.contains(url.path())) return std::nullopt;
            if (picture) return BitmapImage{pictureWidth, pictureHeight, picture};
            // 2 × 2 × 4 = 16 bytes, the figure the byte totals build on.
            return BitmapImage{2, 2, std::make_shared<const std::vector<std::uint8_t>>(16, 0)};
        };
        c.noDevice = noDevice;
        c.log = [this](std::string line) {
            std::lock_guard g(lock);
            lines.push_back(std::move(line));
        };
        preloader = std::make_shared<TexturePreloader>(std::move(c));
    }

    // Runs the passes to their end, stepping over their pauses.
    void preload(const std::vector<platform::URL>& urls, const std::string& folder) {
        preloader->preloadURLs(urls, platform::URL::fileURL(folder, true));
        settle();
    }
    void settle() {
        time.runUntilIdle();
        // The bound lets a pass that never ends show up as failed expectations instead of a
        // hanging test.
        for (int i = 0; i < 10000 && preloader->isRunning(); ++i) {
            time.advanceAndRun(TexturePreloader::pauseSeconds);
        }
    }
    bool logged(const std::string& text) {
        std::lock_guard g(lock);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    bool resident(const platform::URL& url, Level level) {
        return preloader->residentLevel(url, level).has_value();
    }
};

TEST(TexturePreloaderTest, WindowAndCeilingOfThe512Store) {
    // The ceiling grows with the number of visible images, from 450 with none to 800, where it
    // stays.
    const std::pair<std::size_t, std::size_t> ceilings[] = {
        {0, 450}, {200, 600}, {300, 800}, {1000, 800}};
    for (const auto& [visible, ceiling] : ceilings) {
        EXPECT_EQ(TexturePreloader::ceiling512(visible), ceiling) << visible;
    }
    struct Case {
        std::int64_t anchor;
        std::size_t first, last;
    };
    // The range is half-open and centred on the anchor: 500 − 225 = 275 up to 725. Near an end it
    // slides instead of shrinking, so 990 gives 550 to 1000, and anchors outside the listing act
    // like its nearest end.
    const Case windows[] = {
        {10, 0, 450}, {500, 275, 725}, {990, 550, 1000}, {5000, 550, 1000}, {-3, 0, 450}};
    for (const auto& w : windows) {
        EXPECT_EQ(TexturePreloader::window512(1000, w.anchor, 450), std::make_pair(w.first, w.last))
            << w.anchor;
    }
    EXPECT_EQ(TexturePreloader::window512(100, 50, 450),
              std::make_pair(std::size_t{0}, std::size_t{100}));
}

TEST(TexturePreloaderTest, PassesLoadCachedLevelsAndCountTheRest) {
    PreloaderFixture f;
    auto urls = images("/p/a", 25);
    f.missing.insert(urls[16].path());  // a later pass pauses before it
    f.preload(urls, "/p/a");
    EXPECT_EQ(f.preloader->residentCount(Level::tiny), 24u);
    EXPECT_EQ(f.preloader->residentCount(Level::small), 24u) << "25 images fit the 450 window";
    EXPECT_EQ(f.preloader->residentBytes(Level::tiny), 24u * 16);
    const auto shown = f.preloader->residentLevel(urls[0], Level::small);
    ASSERT_TRUE(shown && !shown->isEmpty());
    EXPECT_EQ(shown->pixels->size(), std::size_t(shown->width) * shown->height * 4);
    EXPECT_FALSE(f.preloader->residentLevel(urls[16], Level::small));
    EXPECT_TRUE(f.logged("   Success: 24, Skipped: 0, Not yet cached: 1, Failed: 0"));
    EXPECT_TRUE(f.logged("   256px Progress: 20/25"));
    EXPECT_TRUE(f.logged("   256px cache: 24 textures in RAM"));
    f.time.runUntilIdle();
    EXPECT_EQ(f.preloader->preloadedCount256.get(), 24);
    EXPECT_EQ(f.preloader->totalToPreload.get(), 25);
    EXPECT_FALSE(f.preloader->isPreloading.get());

    // Both calls come before settle(), so the second meets the first one's pass and must leave it
    // running.
    f.preloader->preloadURLs(urls, platform::URL::fileURL("/p/a", true));
    f.preloader->preloadURLs(urls, platform::URL::fileURL("/p/a", true));
    EXPECT_TRUE(f.logged("   [PRELOADER] rescan of a — pass already running, not restarting"));
    f.settle();
    EXPECT_TRUE(f.logged("   Success: 0, Skipped: 24, Not yet cached: 1, Failed: 0"))
        << "the same folder again: resident textures are skipped";

    // An empty listing still counts as a change of folder: both stores are dropped and a pass with
    // nothing to do reports zeros.
    f.preload({}, "/p/b");
    EXPECT_TRUE(f.logged("🗑️ [PRELOADER] Cache cleared (24 @ 256px + 24 @ 512px)"));
    EXPECT_TRUE(f.logged("   Success: 0, Skipped: 0, Not yet cached: 0, Failed: 0"));
    EXPECT_EQ(f.preloader->residentCount(Level::tiny), 0u);

    PreloaderFixture blind(true);
    blind.preload(images("/p/a", 3), "/p/a");
    EXPECT_EQ(blind.preloader->residentCount(Level::tiny), 0u);
    EXPECT_TRUE(blind.logged("Not yet cached: 3")) << "no texture device";
}

// The stores are bounded by their counts of textures alone.
TEST(TexturePreloaderTest, EvictsFarthestAndOtherFoldersFirstByCount) {
    PreloaderFixture f;
    // Preloaded under /p/a, the folder used next, because a change of folder would clear the store
    // and leave no strangers to evict.
    f.preload(images("/p/old", 5), "/p/a");
    auto urls = images("/p/a", 1996);
    f.preloader->noteVisibleRange(10, 0);
    f.preload(urls, "/p/a");
    // 5 + 1996 = 2001 passes the limit of 2000 just as the last image arrives, so 201 textures go
    // and no later load raises the count above 1800 again.
    EXPECT_EQ(f.preloader->residentCount(Level::tiny), 1800u) << "the 2001st texture trims to 90 %";
    EXPECT_TRUE(
        f.logged("🪟 [PRELOADER] 256px: 201 texture lontane sfrattate — 1800/2000 residenti"));
    EXPECT_FALSE(f.resident(image("/p/old", 0), Level::tiny)) << "not in the listing: farthest";
    EXPECT_TRUE(f.resident(urls[0], Level::tiny));

    // 700 levels of a 3:2 photo come to 117 MiB: all stay.
    PreloaderFixture large;
    large.pictureWidth = 256;
    large.pictureHeight = 171;
    // One buffer of 175,104 bytes answers all the loads, yet residentBytes counts it once per
    // texture.
    large.picture = std::make_shared<const std::vector<std::uint8_t>>(256 * 171 * 4, 7);
    large.preload(images("/p/a", 700), "/p/a");
    EXPECT_EQ(large.preloader->residentCount(Level::tiny), 700u);
    EXPECT_EQ(large.preloader->residentBytes(Level::tiny), 700u * 256 * 171 * 4);
}

TEST(TexturePreloaderTest, InvalidationAndClearingDuringALoadStoreNothing) {
    PreloaderFixture f;
    const auto urls = images("/p/a", 3);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(CacheInvalidated{urls[0]});
    // The notification is posted from inside the load, which then still returns a picture; that
    // late result must not be stored.
    f.whileLoading = [&](const platform::URL& url) {
        if (url == urls[1]) {
            center.post(ImageRotationChanged{urls[1]});
        }
    };
    f.preload(urls, "/p/a");
    EXPECT_TRUE(f.resident(urls[0], Level::tiny)) << "invalidated before the clock was read";
    EXPECT_FALSE(f.resident(urls[1], Level::tiny)) << "invalidated while it loaded";
    EXPECT_TRUE(f.resident(urls[2], Level::tiny));

    center.post(CacheInvalidated{urls[2]});
    // The main loop has to run before the drop can be expected.
    f.time.runUntilIdle();
    EXPECT_FALSE(f.resident(urls[2], Level::tiny)) << "dropped from both stores";
    EXPECT_FALSE(f.resident(urls[2], Level::small));

    PreloaderFixture g;
    bool cleared = false;
    g.whileLoading = [&](const platform::URL& url) {
        // The exchange is reached only for urls[1] and lets the first load alone clear the cache.
        // The pass goes on afterwards, so urls[2] is still stored.
        if (url == urls[1] && !std::exchange(cleared, true)) g.preloader->clearCache();
    };
    g.preload(urls, "/p/a");
    EXPECT_FALSE(g.resident(urls[1], Level::tiny)) << "cleared while it loaded";
    EXPECT_TRUE(g.resident(urls[2], Level::tiny));

    g.preloader->stopPreloading();
    g.time.runUntilIdle();
    EXPECT_EQ(g.preloader->residentCount(Level::tiny), 0u);
    EXPECT_FALSE(g.preloader->isPreloading.get());
}

TEST(TexturePreloaderTest, ShutdownWaitsForTheLoadInFlightAndEndsEveryPass) {
    PreloaderFixture f;
    const auto urls = images("/p/a", 30);
    std::atomic<int> loads = 0;
    std::atomic<bool> inLoad = false;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    f.whileLoading = [&](const platform::URL& url) {
        inLoad = true;
        ++loads;
        if (url == urls[3]) {
            // A promise can be set only once, so a second load of urls[3] would throw here.
            entered.set_value();
            released.wait();
        }
        inLoad = false;
    };
    f.preloader->preloadURLs(urls, platform::URL::fileURL("/p/a", true));
    entered.get_future().wait();
    // Shutdown blocks until the load ends, so it runs on another thread and leaves this one free
    // to release the load.
    auto stopped = std::async(std::launch::async, [&] { f.preloader->shutdown(); });
    // These 50 ms are real time, not the test clock's.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "returned while a load ran";
    release.set_value();
    stopped.get();
    EXPECT_FALSE(inLoad);
    // Images 0 to 3 make four loads, the last being the one held up.
    EXPECT_EQ(loads, 4) << "no image after the one in flight";
    EXPECT_FALSE(f.preloader->isRunning());

    // Neither a later preload nor a paused pass of another preloader goes on.
    f.preloader->preloadURLs(urls, platform::URL::fileURL("/p/b", true));
    f.settle();
    EXPECT_EQ(loads, 4);

    PreloaderFixture g;
    std::atomic<int> gLoads = 0;
    g.whileLoading = [&](const platform::URL&) { ++gLoads; };
    g.preloader->preloadURLs(urls, platform::URL::fileURL("/p/a", true));
    // Runs without moving the clock, so the pass stops at its first pause.
    g.time.runUntilIdle();
    ASSERT_EQ(gLoads, int(TexturePreloader::pauseEvery)) << "paused before the ninth";
    g.preloader->shutdown();
    // Moves past the moment the pause would have ended; a pass that survived shutdown would load
    // more images here.
    g.time.advanceAndRun(TexturePreloader::pauseSeconds);
    g.time.runUntilIdle();
    EXPECT_EQ(gLoads, int(TexturePreloader::pauseEvery));
}

}  // namespace
}  // namespace quillmarsh
