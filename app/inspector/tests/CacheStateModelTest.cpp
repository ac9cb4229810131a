/*
 * Checks the cache tab's texts and the model that feeds them. The first two tests call the pure
 * text functions with fixed inputs, in English and then in Italian. The other two give
 * CacheStateModel a fake gatherer, which runs away from the main thread; its answers reach the
 * model only while the test loop runs. They pin when a gather starts, what the model shows before
 * the answer, and which answer wins when the image changes in between.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>

#include "app/inspector/CacheStateModel.hpp"
#include "app/inspector/InspectorTexts.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using CacheInfo = MultiResolutionCache::CacheEntryInfo;

TEST(CacheStateModel, QueueLineAndLevelRows) {
    EXPECT_EQ(cacheQueueLine(0, 0, ""), "");
    // A path with nothing queued still gives a line; only no path and nothing queued gives none.
    // The two counts are added: 3 and 250 read as 253.
    EXPECT_EQ(cacheQueueLine(0, 0, "/p/a.jpg"), "queue 0");
    EXPECT_EQ(cacheQueueLine(3, 0, ""), "queue 3");
    EXPECT_EQ(cacheQueueLine(3, 250, "/p/a.jpg"), "queue 253");

    auto bytes = [](std::int64_t n) { return std::to_string(n) + " B"; };
    const auto at = platform::Date::parse("HH:mm:ss", "14:03:59", platform::TimeZone::utc);
    EXPECT_EQ(cacheLevelRow(CacheInfo{CacheLevel::tiny, false, 0, std::nullopt}, bytes),
              (CacheLevelRow{"256 px", false, "", "", "not generated"}));
    // The size text comes from the formatter passed in, and the time is cut to minutes, not
    // rounded: 14:03:59 shows as 14:03.
    EXPECT_EQ(
        cacheLevelRow(CacheInfo{CacheLevel::large, true, 5120, at}, bytes, platform::TimeZone::utc),
        (CacheLevelRow{"2048 px", true, "5120 B", "14:03", ""}));
    // Valid but unreadable attributes: no time.
    EXPECT_EQ(cacheLevelRow(CacheInfo{CacheLevel::medium, true, 0, std::nullopt}, bytes),
              (CacheLevelRow{"1024 px", true, "0 B", "", ""}));
}

TEST(CacheStateModel, AnItalianSessionCountsTheQueueAndNamesTheLevelsInItalian) {
    // The language is process-wide state, so both texts are taken first and the reset comes before
    // the checks; otherwise later tests would run in Italian.
    platform::L10n::resetForTesting();
    InspectorTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    const std::string queue = cacheQueueLine(3, 250, "");
    const std::string missing =
        cacheLevelRow(CacheInfo{CacheLevel::tiny, false, 0, std::nullopt}, [](std::int64_t) {
            return std::string();
        }).missing;
    platform::L10n::resetForTesting();
    EXPECT_EQ(queue, "coda 253");
    EXPECT_EQ(missing, "non generato");
}

// A snapshot with one ungenerated entry for each cache level. Queue and walk paths get different
// prefixes, so a test can tell which list a path came from.
CacheStateSnapshot cacheStateSnapshot(std::size_t queued, std::size_t upcoming) {
    CacheStateSnapshot snapshot;
    for (CacheLevel level : allCacheLevels) snapshot.entries.push_back({level, false, 0, {}});
    snapshot.queued = queued;
    for (std::size_t i = 0; i < queued; ++i)
        snapshot.queuedPaths.push_back("/q/" + std::to_string(i));
    for (std::size_t i = 0; i < upcoming; ++i)
        snapshot.upcomingPaths.push_back("/walk/" + std::to_string(i));
    snapshot.walkBacklog = upcoming;
    return snapshot;
}

TEST(CacheStateModel, GathersOffTheMainQueueOnEveryTick) {
    platform::testing::TestTimeScope time;
    std::atomic<int> gathers = 0;
    auto model = CacheStateModel::make([&](const platform::URL&) {
        ++gathers;
        auto snapshot = cacheStateSnapshot(2, 200);
        snapshot.summaryCurrent = snapshot.detailCurrent = "/p/now.jpg";
        return snapshot;
    });
    model->setURL(platform::URL::fileURL("/p/a.jpg"));
    EXPECT_TRUE(model->entries().empty());  // the name first, the rows later
    model->tick();
    model->tick();
    time.runUntilIdle();
    // One gather from setURL and one from each of the two ticks.
    EXPECT_EQ(gathers, 3) << "a refresh on every tick, the earlier ones unfinished";
    ASSERT_EQ(model->entries().size(), 4u);
    EXPECT_EQ(model->queueLine(), "queue 202");
    EXPECT_EQ(model->currentPath(), "/p/now.jpg");
    // The queue's own 2 paths come first and the 200 of the walk follow, so index 2 is the first
    // walk path.
    ASSERT_EQ(model->queuedPaths().size(), 202u);
    EXPECT_EQ(model->queuedPaths()[1], "/q/1");
    EXPECT_EQ(model->queuedPaths()[2], "/walk/0");
    model->tick();
    time.runUntilIdle();
    EXPECT_EQ(gathers, 4);

    // No image: no rows, no queue line, the paths kept (not shown).
    model->setURL(std::nullopt);
    EXPECT_TRUE(model->entries().empty());
    EXPECT_EQ(model->queueLine(), "");
    EXPECT_EQ(model->queuedPaths().size(), 202u);
    // Without an image a tick starts no gather, so the count stays at 4.
    model->tick();
    time.runUntilIdle();
    EXPECT_EQ(gathers, 4);
}

TEST(CacheStateModel, AnAnswerForAnEarlierImageIsDropped) {
    platform::testing::TestTimeScope time;
    // The gather for a.jpg cannot finish until the one for b.jpg has started. The two must
    // therefore be able to run at the same time; on a serial queue this test would hang.
    std::latch secondGathered(1);
    auto model = CacheStateModel::make([&](const platform::URL& url) {
        if (url.lastPathComponent() == "a.jpg") {
            secondGathered.wait();
            return cacheStateSnapshot(7, 0);
        }
        secondGathered.count_down();
        return cacheStateSnapshot(1, 0);
    });
    model->setURL(platform::URL::fileURL("/p/a.jpg"));
    model->setURL(platform::URL::fileURL("/p/b.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(model->url()->lastPathComponent(), "b.jpg");
    // The dropped answer would have read "queue 7".
    EXPECT_EQ(model->queueLine(), "queue 1");
}

}  // namespace
}  // namespace quillmarsh
