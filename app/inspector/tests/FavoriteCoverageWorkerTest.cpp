/*
 * Runs FavoriteCoverageWorker against in-memory folders and a test clock. Each refresh may start a
 * pass that lists the folders, tests their images and hands rows to the handler while the test
 * loop runs; a refresh during a pass or too soon after one is dropped. The tests count the calls
 * made to the fakes, because the rows alone cannot show whether a listing or an earlier result was
 * reused. Time moves only when a test or a fake listing advances the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/inspector/FavoriteCoverageWorker.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// Stands in for the file system and the cache. The mutex and the atomic counter let the services
// be called from another thread; the tests touch the other members without the lock, and do so
// only before a refresh or once the loop is idle.
struct CoverageFakes {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> listings;
    std::set<std::string> levels;  // paths whose level exists
    std::set<std::string> direct;  // shown from the source
    std::map<std::string, int> listed;
    std::atomic<int> tests = 0;
    platform::TestClock* clock = nullptr;
    double listingSeconds = 0;  // clock time a listing takes

    // The three functions capture this, so the fakes must outlive the worker; the tests declare
    // them before it for that reason.
    FavoriteCoverageWorker::Services services() {
        return {[this](const std::string& folder) {
                    std::lock_guard guard(mutex);
                    ++listed[folder];
                    // The clock pointer must be set before listingSeconds is raised above zero.
                    if (listingSeconds > 0) clock->advance(listingSeconds);
                    // An unknown folder gets an empty listing here, which is how "/empty" and
                    // "/later" work without any setup.
                    return listings[folder];
                },
                [this](const std::string& path, CacheLevel) {
                    ++tests;
                    std::lock_guard guard(mutex);
                    return levels.count(path) > 0;
                },
                [this](const std::string& path) {
                    std::lock_guard guard(mutex);
                    return direct.count(path) > 0;
                }};
    }
};

std::vector<std::string> coverageImages(const std::string& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back(folder + "/" + std::to_string(i) + ".jpg");
    return paths;
}

TEST(FavoriteCoverageWorker, CountsOnlyWhatIsMissingAndReusesListingsFor120Seconds) {
    platform::testing::TestTimeScope time;
    CoverageFakes fakes;
    fakes.clock = &time.clock();
    fakes.listings["/a"] = coverageImages("/a", 3);
    fakes.levels = {"/a/0.jpg"};
    fakes.direct = {"/a/1.jpg"};  // a small JPEG shown directly
    FavoriteCoverageWorker worker(fakes.services());
    std::vector<std::vector<CoverageRow>> updates;
    auto handler = [&](std::vector<CoverageRow> rows) { updates.push_back(std::move(rows)); };
    const std::vector<FavoriteCoverageWorker::Folder> folders = {{"/a", "a"}, {"/empty", "empty"}};

    worker.refresh(folders, CacheLevel::tiny, handler);
    worker.refresh(folders, CacheLevel::tiny, handler);  // dropped while running
    time.runUntilIdle();
    ASSERT_EQ(updates.size(), 1u);
    // Of the three images, 0 has its level and 1 is shown directly, so 2 are done. A folder with
    // no images has no total rather than a total of zero.
    EXPECT_EQ(updates[0], (std::vector<CoverageRow>{{"/a", "a", 3, 2, false},
                                                    {"/empty", "empty", std::nullopt, 0, false}}));
    // The level test ran for all three images, including the one shown directly.
    EXPECT_EQ(fakes.tests, 3);

    worker.refresh(folders, CacheLevel::tiny, handler);  // inside the 5-s back-off
    time.runUntilIdle();
    EXPECT_EQ(updates.size(), 1u);

    time.clock().advance(5);
    fakes.levels.insert("/a/2.jpg");
    worker.refresh(folders, CacheLevel::tiny, handler);
    time.runUntilIdle();
    EXPECT_EQ(updates.back()[0].done, 3);
    // 3 tests from the first pass and 1 for image 2; the images already counted as done are not
    // tested again.
    EXPECT_EQ(fakes.tests, 4);  // only the missing one tested again
    EXPECT_EQ(fakes.listed["/a"], 1);
    EXPECT_EQ(fakes.listed["/empty"], 2);  // not indexed: listed every pass

    // The steps of 114 and 7 seconds both exceed the 5-second back-off, so what differs between
    // the two refreshes is the age of the listing: 119 seconds is reused, 126 is not.
    time.clock().advance(114);  // 119 s after the listing
    worker.refresh(folders, CacheLevel::tiny, handler);
    time.runUntilIdle();
    EXPECT_EQ(fakes.listed["/a"], 1);
    time.clock().advance(7);  // 126 s
    worker.refresh(folders, CacheLevel::tiny, handler);
    time.runUntilIdle();
    EXPECT_EQ(fakes.listed["/a"], 2);

    // Another level clears the counts; a removed favourite loses its row.
    time.clock().advance(5);
    const int before = fakes.tests;
    worker.refresh({{"/a", "a"}}, CacheLevel::small, handler);
    time.runUntilIdle();
    // All three images are tested again, since a result for one level says nothing about another.
    EXPECT_EQ(fakes.tests - before, 3);
    EXPECT_EQ(updates.back().size(), 1u);
}

TEST(FavoriteCoverageWorker, IntermediateRowsBackOffAndCancel) {
    platform::testing::TestTimeScope time;
    CoverageFakes fakes;
    fakes.clock = &time.clock();
    fakes.listings["/big"] = coverageImages("/big", 10000);
    FavoriteCoverageWorker worker(fakes.services());
    std::vector<std::vector<CoverageRow>> updates;
    auto handler = [&](std::vector<CoverageRow> rows) { updates.push_back(std::move(rows)); };
    fakes.listingSeconds = 4;  // the pass takes 4 s: the next waits 12 s
    worker.refresh({{"/big", "big"}, {"/later", "later"}}, CacheLevel::tiny, handler);
    time.runUntilIdle();
    ASSERT_EQ(updates.size(), 3u);  // after 4,000 and 8,000 tests, then the final rows
    // No level exists in the fakes, so done stays 0 while the total is already known. The folder
    // not yet reached has its row too, still without a total.
    EXPECT_EQ(updates[0][0], (CoverageRow{"/big", "big", 10000, 0, true}));
    EXPECT_EQ(updates[0][1], (CoverageRow{"/later", "later", std::nullopt, 0, true}));
    EXPECT_FALSE(updates[2][0].counting);
    fakes.listingSeconds = 0;
    time.clock().advance(11.9);
    worker.refresh({{"/big", "big"}}, CacheLevel::tiny, handler);
    time.runUntilIdle();
    EXPECT_EQ(updates.size(), 3u);
    time.clock().advance(0.2);
    worker.refresh({{"/big", "big"}}, CacheLevel::tiny, handler);
    worker.cancel();  // before or during the pass: no final rows
    time.runUntilIdle();
    EXPECT_FALSE(worker.running());
    // How far the pass got before the cancel depends on timing, so any number of intermediate rows
    // is accepted, none included. Final rows have counting false and would fail here.
    for (std::size_t i = 3; i < updates.size(); ++i) EXPECT_TRUE(updates[i][0].counting);
    worker.refresh({{"/big", "big"}}, CacheLevel::tiny, handler);  // the pass's own back-off
    // Lets a pass that did start finish before the locals go: the handler refers to updates, which
    // is destroyed before the worker.
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
