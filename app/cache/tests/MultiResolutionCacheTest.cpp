#include <gtest/gtest.h>

#include <optional>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::MultiResolutionCache;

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
