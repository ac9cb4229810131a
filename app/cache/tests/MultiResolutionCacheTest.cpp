#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::CacheDefaults;
using quillmarsh::CacheLevel;
using quillmarsh::MultiResolutionCache;

// The grid's level comes from the cell size as the grid reads it: clamped to
// 50...1024 points, 280 for values that are no number. Sizes beyond the range
// once asked for the large level, and texts or Booleans were read as numbers.
TEST(MultiResolutionCacheLevel, GridLevelFollowsTheClampedCellSize) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = CacheDefaults::thumbnailSize.key();
    defaults.removeObject(key);
    EXPECT_EQ(quillmarsh::gridThumbnailResolution(), CacheLevel::small);
    struct Case {
        platform::Value stored;
        CacheLevel expected;
    };
    const Case cases[] = {
        {platform::Value(100), CacheLevel::tiny},
        {platform::Value(300.0), CacheLevel::small},
        {platform::Value(800), CacheLevel::medium},
        {platform::Value(1024), CacheLevel::medium},
        {platform::Value(1025), CacheLevel::medium},
        {platform::Value(5000), CacheLevel::medium},
        {platform::Value(-5), CacheLevel::tiny},
        {platform::Value(std::nan("")), CacheLevel::small},
        {platform::Value(true), CacheLevel::small},
        {platform::Value("600"), CacheLevel::small},
    };
    for (const Case& c : cases) {
        defaults.set(key, c.stored);
        EXPECT_EQ(quillmarsh::gridThumbnailResolution(), c.expected);
    }
    defaults.removeObject(key);
}

TEST(MultiResolutionCacheSummary, CountsBothQueuesAndNamesTheItemOnlyWhileOneIsInFlight) {
    struct Case {
        std::size_t single, batch, inFlight;
        std::size_t queued, generating;
        std::string current;
    };
    for (const Case& c :
         {Case{0, 0, 0, 0, 0, ""}, Case{3, 2, 0, 5, 0, ""}, Case{1, 0, 2, 1, 2, "/p/a.jpg"}}) {
        MultiResolutionCache cache;
        {
            std::lock_guard guard(cache.workQueueLock);
            cache.workQueueCount = c.single;
            cache.batchWorkQueueCount = c.batch;
            cache.inFlight = c.inFlight;
            cache.debugCurrentItem = "/p/a.jpg";
        }
        const auto summary = cache.workQueueSummary();
        EXPECT_EQ(summary.queued, c.queued);
        EXPECT_EQ(summary.generating, c.generating);
        EXPECT_EQ(summary.currentItem, c.current);
    }
}

TEST(MultiResolutionCacheRequests, AnswersTheCachedLevelsLaterOffTheCallersStack) {
    platform::testing::TestTimeScope time;
    MultiResolutionCache cache;
    std::optional<MultiResolutionCache::LevelURLs> answer;
    cache.requestLevels(
        platform::URL::fileURL("/p/a.jpg"), {MultiResolutionCache::Resolution::small},
        MultiResolutionCache::Lane::visible, 1000, false,
        [&](MultiResolutionCache::LevelURLs levels) {
            platform::DispatchQueue::main().async([&answer, levels] { answer = levels; });
        });
    EXPECT_FALSE(answer);
    time.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->empty());  // nothing is cached yet
}

}  // namespace
