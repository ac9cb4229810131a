/*
 * Checks how the pipeline model turns raw progress into a snapshot, and when it reads each source.
 * The first test calls the static helpers with hand-made data. The others build a model on
 * PipelineFakes, whose counters show which sources a pass used, and start passes with
 * startCollecting or beginDemand, then runUntilIdle to let them land. What a pass reads depends on
 * demand and on the tick number, so the order of calls in these tests matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using PipelineModel = ThumbnailPipelineInspectorModel;

// Queue of the given length, all in the visible lane, with visibleCount to match. Zero entries
// gives the bare progress.
CacheProgressSnapshot pipelineDetail(std::size_t entries) {
    CacheProgressSnapshot detail;
    for (std::size_t i = 0; i < entries; ++i)
        detail.queuedItems.push_back(
            {"/p/q" + std::to_string(i) + ".jpg", {CacheLevel::tiny}, CacheLane::visible});
    detail.visibleCount = entries;
    return detail;
}

TEST(ThumbnailPipelineSnapshot, LevelsLanesRowsAndIdleTime) {
    using L = CacheLevel;
    // The PDF extension is matched in any case and wins over the levels.
    EXPECT_EQ(PipelineModel::levelsText("/a/Doc.PDF", {L::tiny}), "page sheet");
    EXPECT_EQ(PipelineModel::levelsText("/a/x.jpg", {}), "\u2014");
    // The order of the levels passed in does not matter: all four collapse to one phrase, and a
    // part of them is written from small to large.
    EXPECT_EQ(PipelineModel::levelsText("/a/x.jpg", {L::large, L::tiny, L::medium, L::small}),
              "all levels");
    EXPECT_EQ(PipelineModel::levelsText("/a/x.jpg", {L::medium, L::tiny}), "256+1024");
    EXPECT_EQ(PipelineModel::laneText(CacheLane::prefetch), "prefetch");

    // 250 entries with a limit of 200 leave 50 in more. The 2 running jobs are not part of queued.
    PipelineModel::Gathered cacheOnly{pipelineDetail(250), 2, 0, std::nullopt, {}, 59.9};
    auto s = PipelineModel::makeSnapshot(cacheOnly, 200);
    EXPECT_EQ(s.rows.size(), 200u);
    EXPECT_EQ(s.queued, 250);
    EXPECT_EQ(s.more, 50);
    // The idle test uses the exact 59.9 s, although the seconds shown round to 60. At 60.0 below
    // it is idle.
    EXPECT_FALSE(s.governorIdle);
    EXPECT_EQ(s.idleSeconds, 60);  // rounded

    // The walk's 300 count in full, though only 200 of its paths are supplied: 150 + 300 = 450
    // queued, and 450 - 200 rows = 250 more.
    PipelineModel::Gathered withWalk{pipelineDetail(150), 1, 300, CacheLevel::small, {}, 60.0};
    for (int i = 0; i < 200; ++i) withWalk.upcoming.push_back("/w/" + std::to_string(i) + ".jpg");
    withWalk.detail.currentItem =
        CacheProgressItem{"/p/now.jpg", {CacheLevel::tiny}, CacheLane::prefetch};
    s = PipelineModel::makeSnapshot(withWalk, 200);
    ASSERT_EQ(s.rows.size(), 200u);
    EXPECT_EQ(s.rows[149].lane, "visible");
    // Queue entries come first, so the walk fills rows 150 to 199. Its rows take the walk's level,
    // small, shown as 512.
    EXPECT_EQ(s.rows[150], (PipelineModel::QueueRow{150, "0.jpg", "/w/0.jpg", "512", "batch"}));
    EXPECT_EQ(s.queued, 450);
    EXPECT_EQ(s.more, 250);
    EXPECT_EQ(s.batch, 300);
    EXPECT_TRUE(s.governorIdle);
    EXPECT_EQ(s.currentPath, "/p/now.jpg");
    EXPECT_EQ(s.currentLane, "prefetch");

    // An extreme idle time is capped, not passed through.
    withWalk.secondsSinceInput = 1e12;
    EXPECT_EQ(PipelineModel::makeSnapshot(withWalk, 200).idleSeconds, 359999);
}

// Counts every call the model makes to its sources. The lambdas capture this, so the object has to
// outlive the model; the tests declare it first.
struct PipelineFakes {
    std::atomic<std::size_t> completed = 0;
    std::atomic<int> details = 0;
    std::atomic<int> samples = 0;
    std::atomic<int> scans = 0;
    std::atomic<int> sizes = 0;
    std::atomic<int> thumbnails = 0;
    int coverageRefreshes = 0;
    PipelineModel::Sources sources() {
        PipelineModel::Sources s;
        // A limit of 0 asks for the counters alone and is counted in samples. Any other limit
        // means the pane wants entries, and gets three and a current item.
        s.progress = [this](std::size_t limit) {
            ++scans;
            if (limit == 0) ++samples;
            auto detail = pipelineDetail(limit ? 3 : 0);
            detail.completedCount = completed;
            if (limit) {
                ++details;
                detail.currentItem =
                    CacheProgressItem{"/p/now.jpg", {CacheLevel::tiny}, CacheLane::visible};
            }
            return detail;
        };
        s.running = [] { return std::size_t{1}; };
        s.walk = [] { return std::pair<std::size_t, std::optional<CacheLevel>>(0, std::nullopt); };
        s.upcoming = [] { return std::vector<std::string>{}; };
        s.secondsSinceInput = [] { return 1.0; };
        s.cacheSize = [this] {
            ++sizes;
            return PipelineModel::CacheSize{100, 2};
        };
        // Finds no image, which lets the test show that an empty result is not asked for again
        // while the path stays the same.
        s.thumbnail = [this](const std::string&) {
            ++thumbnails;
            return std::optional<BitmapImage>{};
        };
        // Called when coverage is refreshed, so it serves as that counter. The empty list leaves
        // the worker no folders.
        s.favorites = [this] {
            ++coverageRefreshes;
            return std::vector<FavoriteCoverageWorker::Folder>{};
        };
        s.gridLevel = [] { return CacheLevel::small; };
        s.coverage.listing = [](const std::string&) { return std::vector<std::string>{}; };
        s.coverage.levelExists = [](const std::string&, CacheLevel) { return false; };
        s.coverage.shownDirectly = [](const std::string&) { return false; };
        return s;
    }
};

TEST(ThumbnailPipelineModel, DemandTicksAndCoverageCancel) {
    platform::testing::TestTimeScope time;
    PipelineFakes fakes;
    auto model = std::make_shared<PipelineModel>(fakes.sources());
    const int& coverage = fakes.coverageRefreshes;
    // The worker's generation goes up with each cancel, so it doubles as a count of them.
    auto cancels = [&] { return int(model->coverageWorker().generation()); };
    EXPECT_EQ(model->coverageLevel.get(), CacheLevel::small);

    model->startCollecting();
    time.runUntilIdle();
    EXPECT_EQ(fakes.details, 0);  // idle: the progress without entries, for its counter
    EXPECT_EQ(fakes.scans, 1);
    EXPECT_EQ(fakes.samples, 1);
    EXPECT_EQ(model->snapshot.get().queued, 0);

    // The first demand opens the pane and starts a pass at tick 1; the second only raises the
    // count.
    model->beginDemand();
    model->beginDemand();
    EXPECT_EQ(model->demand(), 2);
    EXPECT_EQ(model->ticks(), 1);
    model->startCollecting();  // during the pass: counted only
    EXPECT_EQ(model->ticks(), 2);
    time.runUntilIdle();
    EXPECT_EQ(fakes.details, 1);
    EXPECT_EQ(fakes.sizes, 1);  // measured on opening
    EXPECT_EQ(model->snapshot.get().rows.size(), 3u);
    EXPECT_EQ(model->snapshot.get().running, 1);
    EXPECT_EQ(model->cacheSize.get(), (PipelineModel::CacheSize{100, 2}));
    EXPECT_EQ(fakes.thumbnails, 1);
    // The pass began at tick 1 but landed after the tick above had been counted. The tick at
    // landing decides, and 2 is not a coverage tick.
    EXPECT_EQ(coverage, 0);  // applied at tick 2

    // Leaves one demand open, so the coverage work goes on; only the next call brings it to 0 and
    // cancels.
    model->endDemand();
    EXPECT_EQ(cancels(), 0);
    model->endDemand();
    EXPECT_EQ(cancels(), 1);
    model->endDemand();  // at 0 still cancels
    EXPECT_EQ(model->demand(), 0);
    EXPECT_EQ(cancels(), 2);

    // Reopened: the first pass lands at tick 1 and counts the coverage; ticks
    // 2 … 75 measure the cache size again at 75 only.
    model->beginDemand();
    time.runUntilIdle();
    EXPECT_EQ(coverage, 1);
    EXPECT_EQ(fakes.sizes, 2);
    for (int tick = 2; tick <= 75; ++tick) {
        model->startCollecting();
        time.runUntilIdle();
    }
    // Every sixth tick from 1 on: (73 - 1) / 6 + 1 = 13.
    EXPECT_EQ(coverage, 13);  // ticks 1, 7, … 73
    EXPECT_EQ(fakes.sizes, 3);
    EXPECT_EQ(fakes.thumbnails, 1);  // the same current path loads once
}

TEST(ThumbnailPipelineModel, RateOverTheLastMinuteOnTheMonotonicClock) {
    platform::testing::TestTimeScope time;
    PipelineFakes fakes;
    auto model = std::make_shared<PipelineModel>(fakes.sources());
    // The clock and the counter are set before the pass starts, so its sample carries both new
    // values. No demand is open, so the rate is kept up by the counter-only passes too.
    auto tick = [&](double after, std::size_t completed) {
        time.clock().advance(after);
        fakes.completed = completed;
        model->startCollecting();
        time.runUntilIdle();
    };
    tick(0, 10);
    tick(1.9, 20);
    // The samples span only 1.9 s, too short for a rate.
    EXPECT_EQ(model->rate.get(), std::nullopt);
    tick(0.1, 30);
    // Two seconds from first to last sample: (30 - 10) / 2 = 10.
    EXPECT_EQ(model->rate.get(), 10.0);
    // 5 is below the first sample's 10; the rate is held at 0 instead of going negative.
    tick(2, 5);  // the counter went down
    EXPECT_EQ(model->rate.get(), 0.0);
    // The time is now 65 s and the earlier samples end at 4 s, so just one is left, and one gives
    // no rate.
    tick(61, 65);  // older samples leave the window
    EXPECT_EQ(model->rate.get(), std::nullopt);
    tick(4, 85);
    // (85 - 65) / 4 = 5, from the two samples left in the window.
    EXPECT_EQ(model->rate.get(), 5.0);
}

}  // namespace
}  // namespace quillmarsh
