/*
 * Checks the fullscreen viewer's coordinator: how it climbs from a 512-pixel level to 2048, and
 * how it handles zoom, pages, turns, ratings, previews and files that fail. Most tests build a
 * Harness, whose fake source parks the requests for levels until the test answers them, and whose
 * time scope moves the clock by hand, so a test decides what has arrived and when. Work posted to
 * the main queue shows its effect after a run of the loop, hence the pattern of acting, running
 * until idle and then expecting. A few tests put a real or recording MultiResolutionCache under
 * the coordinator to check threads, files on disk and undo steps. The undo factory and the memory
 * lookup are set for the whole process, so a test that sets one clears it before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/filecommands/BrowserActions.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// The height is two thirds of the width in whole numbers, so 512 gives 341 rows and 2048 gives
// 1365. There are four bytes per pixel, each 200. Tests tell pictures apart by their width, not
// their content.
BitmapImage picture(int size) {
    return {size, size * 2 / 3,
            std::make_shared<const std::vector<std::uint8_t>>(
                static_cast<std::size_t>(size) * (size * 2 / 3) * 4, 200)};
}

const platform::URL a = platform::URL::fileURL("/p/a.jpg");
const platform::URL b = platform::URL::fileURL("/p/b.jpg");

// A cache answering from what the test put in it; requests wait for answer().
struct FakeSource : FullscreenLevelSource {
    // The base is built on a null cache; the answers the tests rely on come from the overrides
    // below.
    FakeSource() : FullscreenLevelSource(nullptr) {}
    // Keyed by level alone, not by image: a picture put here is a hit for whichever URL is asked
    // about, and stays one until it is removed.
    std::map<CacheLevel, BitmapImage> memory;
    // The levels reported as not yet made. A batch request takes its levels out again, so a later
    // check finds them stored.
    std::set<CacheLevel> missing;
    // One entry per call, in order. A single level reads "a.jpg:512"; a batch reads
    // "a.jpg:1024+2048+", with a plus after every size, so the two kinds of request can't be
    // mistaken for each other.
    std::vector<std::string> requests;
    // Completions parked here are called by answerAll(). A test can also move them out and call
    // them later, to play an answer that comes too late.
    std::vector<std::pair<CacheLevel, LevelCompletion>> pendingLevels;
    std::vector<std::function<void()>> pendingBatches;
    // Gains one entry per call, so its size serves as a count of loads, and a nullopt at the end
    // shows that the viewer gave up its priority.
    std::vector<std::optional<platform::URL>> priorities;
    std::string reason;  // what the cache says of an undecodable file

    std::string undecodableReason(const platform::URL&) override { return reason; }
    std::optional<BitmapImage> memoryTexture(const platform::URL&, CacheLevel level) override {
        auto it = memory.find(level);
        return it == memory.end() ? std::nullopt : std::optional(it->second);
    }
    bool needsGeneration(const platform::URL&, CacheLevel level) override {
        return missing.contains(level);
    }
    void requestLevel(const platform::URL& url, CacheLevel level, LevelCompletion done) override {
        requests.push_back(url.lastPathComponent() + ":" + std::to_string(pixelSize(level)));
        pendingLevels.emplace_back(level, std::move(done));
    }
    void requestLevels(const platform::URL& url, std::vector<CacheLevel> levels,
                       std::function<void()> done) override {
        std::string text = url.lastPathComponent() + ":";
        for (auto level : levels) {
            text += std::to_string(pixelSize(level)) + "+";
            // The level counts as made from the moment it is asked for, not when the batch is
            // answered, so the coordinator's next check of it goes the way of a stored level.
            missing.erase(level);
        }
        requests.push_back(text);
        pendingBatches.push_back(std::move(done));
    }
    // Says yes to whatever string comes with a level, so the "abc" that answerAll() hands over
    // needs to match nothing.
    bool isCurrentLevelFile(const platform::URL&, CacheLevel, const std::string&) override {
        return true;
    }
    void setPriorityImage(const std::optional<platform::URL>& url) override {
        priorities.push_back(url);
    }
    // Answers what is waiting now. Without images, single levels are answered with nullopt, which
    // is how a failed level looks; batches carry no picture and are completed either way.
    void answerAll(bool withImage = true) {
        // The list is moved out before the calls because a completion may ask for another level,
        // and a push into the vector being walked would invalidate the loop. Such a new request
        // waits for the next answerAll().
        auto levels = std::move(pendingLevels);
        pendingLevels.clear();
        for (auto& [level, done] : levels)
            done(withImage ? std::optional(picture(pixelSize(level))) : std::nullopt, "abc");
        // Taken after the single levels have been answered, so a batch that one of those
        // completions asks for is completed in this same call.
        auto batches = std::move(pendingBatches);
        pendingBatches.clear();
        for (auto& done : batches) done();
    }
};

// Stands in for an undo step. The count is atomic because the sidecar writes that end in a commit
// run on a queue of their own while the test reads it from its thread.
struct CountingTransaction : SidecarUndoTransaction {
    std::atomic<int> commits = 0;
    void snapshotSidecar(const platform::URL&) override {}
    void commit() override { ++commits; }
};

// Ratings in memory; writes fail while `refuse` is set.
struct FakeRatings : XMPRatingService {
    std::int64_t stored = 2;
    // Counts the times the stored rating is read, which lets a test tell a menu answered from the
    // coordinator's memo (count unchanged) from one that went back to the file.
    int reads = 0;
    bool refuse = false;
    std::int64_t rating(const platform::URL&) override {
        ++reads;
        return stored;
    }
    std::atomic<int> writesInTransaction = 0;
    std::mutex lock;
    std::vector<std::string> writes;  // lock: "what@queue", in the order written
    // The attempt is recorded and checked for an open undo step before `refuse` is looked at, so
    // refused writes are counted as well. A refused rating leaves `stored` as it was.
    XMPRatingResult setRating(std::int64_t rating, const platform::URL&) override {
        record(std::to_string(rating));
        if (SidecarUndoHook::currentTransaction()) ++writesInTransaction;
        if (refuse) return std::unexpected(XMPRatingServiceError{XMPRatingError{}});
        stored = rating;
        return {};
    }
    // A fixed answer that setLabel() does not change; label writes are seen in `writes`, not here.
    std::optional<std::string> label(const platform::URL&) override { return "Green"; }
    XMPRatingResult setLabel(std::optional<std::string_view> label, const platform::URL&) override {
        record(std::string(label.value_or("none")));
        if (SidecarUndoHook::currentTransaction()) ++writesInTransaction;
        if (refuse) return std::unexpected(XMPRatingServiceError{XMPRatingError{}});
        return {};
    }
    // Notes the queue the write runs on, for instance "Red@" followed by that queue's label, or
    // "?" when the current queue has none. The label is read before the lock is taken, since it
    // belongs to the calling thread.
    void record(std::string what) {
        const char* queue = platform::DispatchQueue::currentLabel();
        std::lock_guard guard(lock);
        writes.push_back(what + "@" + (queue ? queue : "?"));
    }
};

// Bundles a coordinator with its fakes. The hooks capture `this` and point at `ratings`, so a
// Harness must stay where it was built. `time` is declared first, so that the hand-moved clock is
// there before the coordinator is created and is taken down after it.
struct Harness {
    platform::testing::TestTimeScope time;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::vector<std::pair<std::string, LogType>> logged;
    std::vector<std::function<void(FullscreenViewerCoordinator::RotationResult)>> rotations;
    std::shared_ptr<FullscreenViewerCoordinator> coordinator;
    int firstPictures = 0;
    std::optional<platform::Date> navigationStart;
    FakeRatings ratings;
    bool keyWindow = true;

    Harness() {
        FullscreenViewerCoordinator::Hooks hooks;
        hooks.log = [this](const std::string& line, LogType type) {
            logged.emplace_back(line, type);
        };
        // Keeps the completion and drops the URL and the turn. No file is touched, and a test
        // decides the outcome by calling rotations[i] with an orientation or an error.
        hooks.rotate = [this](const platform::URL&, int,
                              std::function<void(FullscreenViewerCoordinator::RotationResult)> d) {
            rotations.push_back(std::move(d));
        };
        hooks.navigationStart = [this] { return navigationStart; };
        hooks.firstPicture = [this] {
            ++firstPictures;
            // Clearing the start ends the navigation, so a later picture finds nothing to time.
            navigationStart.reset();
        };
        hooks.ratingService = &ratings;
        hooks.isKeyWindow = [this] { return keyWindow; };
        coordinator = FullscreenViewerCoordinator::create(source, hooks);
    }
    // Image a, its 512-pixel level in memory.
    void showFromMemory() {
        // The picture stays in the fake's memory, so a reload later in the test is a memory hit
        // too. The clock does not move here, so the next level, due after a 50 ms pause, has not
        // been asked for on return.
        source->memory[CacheLevel::small] = picture(512);
        coordinator->loadImage(a);
        time.runUntilIdle();
    }
    // Every level of the image fails; then why is read (off the main thread).
    void failEveryLevel() {
        // Goes one pass beyond the number of levels. With three levels, passes one to three fail
        // 512, 1024 and 2048, and the fourth runs what the last failure set off. Waiting on the
        // background queues between runs lets the reason be read there and come back to the main
        // queue.
        for (std::size_t tier = 0; tier <= std::size(fullscreenTierLadder); ++tier) {
            time.runUntilIdle();
            source->answerAll(false);
            platform::DispatchQueue::waitUntilIdleOrMainWork();
        }
        time.runUntilIdle();
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.runUntilIdle();
    }
    // Answers and steps through the 50 ms pauses until the ladder rests.
    void settle(bool withImages = true) {
        // Ten passes cover half a second of the moved clock, more than the pauses of a three-level
        // ladder need. Each pass first lets requests be made, then answers them, then lets the
        // next pause run out.
        for (int i = 0; i < 10; ++i) {
            time.runUntilIdle();
            source->answerAll(withImages);
            time.advanceAndRun(0.05);
        }
    }
};

TEST(FullscreenViewerCoordinator, AMemoryHitShowsAtOnceAndBothLargerLevelsComeInOneBatch) {
    Harness h;
    h.source->memory[CacheLevel::small] = picture(512);
    h.source->missing = {CacheLevel::medium, CacheLevel::large};
    h.coordinator->loadImage(a);
    // Runs what is due without moving the clock, so the memory picture is up while the 50 ms pause
    // before the next level has not begun to pass.
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->currentResolution(), "512px (RAM)");
    EXPECT_EQ(h.firstPictures, 0);  // no navigation was timed
    EXPECT_TRUE(h.source->requests.empty());
    // The pause ends. Both larger levels are missing, so the 1024 step asks for the two in one
    // batch instead of making them one after the other.
    h.time.advanceAndRun(0.05);
    EXPECT_EQ(h.source->requests, (std::vector<std::string>{"a.jpg:1024+2048+"}));
    EXPECT_EQ(h.coordinator->coalescedTierSizes(), (std::set<int>{1024, 2048}));
    h.settle();
    // Once the batch is answered, the levels are fetched singly and in order, now as stored ones,
    // which is why the final resolution says DISK.
    EXPECT_EQ(h.source->requests,
              (std::vector<std::string>{"a.jpg:1024+2048+", "a.jpg:1024", "a.jpg:2048"}));
    EXPECT_EQ(h.coordinator->currentResolution(), "2048px (DISK)");
    EXPECT_EQ(h.coordinator->drawnTexture()->width, 2048);
    EXPECT_EQ(h.source->priorities.back(), a);
    h.coordinator->close();
    EXPECT_EQ(h.source->priorities.back(), std::nullopt);
}

TEST(FullscreenViewerCoordinator, UpdatesReloadOnlyANewURLAndFollowTheZoomBinding) {
    Harness h;
    h.showFromMemory();
    // Every load sets the priority image, so an unchanged count after update() means that nothing
    // was reloaded.
    const auto loads = h.source->priorities.size();
    auto& camera = h.coordinator->camera;
    camera.zoom = 2;
    camera.pan = {10, 0};
    // The binding differs from the camera's zoom of 2 by 0.0005, too little to count as a change,
    // so the pan of 10 survives. The pixel size is still passed on to the camera.
    FullscreenViewerCoordinator::ViewInputs inputs{a, ViewSize{6000, 4000}, 1, 2.0005, {}};
    h.coordinator->update(inputs);
    EXPECT_EQ(h.source->priorities.size(), loads);
    EXPECT_EQ(camera.pan, (ViewPoint{10, 0}));
    EXPECT_EQ(camera.imagePixelSize, (ViewSize{6000, 4000}));
    // Pairs of binding and resulting zoom. 4 is taken as it is and 40 is cut to 16, while 0,
    // infinity and -3 fall back to 1.
    const std::pair<double, double> bindings[] = {{4, 4}, {0, 1}, {40, 16}, {INFINITY, 1}, {-3, 1}};
    for (const auto& [binding, zoom] : bindings) {
        // Zoom and pan are put back on each round, so that a reset pan is the work of this binding
        // and not left over from the one before.
        camera.zoom = 2;
        camera.pan = {10, 0};
        inputs.zoomScale = binding;
        h.coordinator->update(inputs);
        EXPECT_DOUBLE_EQ(camera.zoom, zoom) << binding;
        EXPECT_EQ(camera.pan, (ViewPoint{0, 0})) << binding;
    }

    // A new URL loads it and leaves the page alone in that update; a
    // negative page counts as 0, which a PDF shows as page 1.
    const auto pdf = platform::URL::fileURL("/p/doc.pdf");
    h.coordinator->update({pdf, std::nullopt, 3, 1, {}});
    EXPECT_EQ(h.coordinator->currentURL(), pdf);
    EXPECT_EQ(h.coordinator->currentPage(), 1);
    // The same inputs again: the URL is no longer new, so this time page 3 is followed.
    h.coordinator->update({pdf, std::nullopt, 3, 1, {}});
    EXPECT_EQ(h.coordinator->currentPage(), 3);
    h.coordinator->update({pdf, std::nullopt, -1, 1, {}});
    EXPECT_EQ(h.coordinator->currentPage(), 1);
    h.time.runUntilIdle();
}

// Showing the page already shown starts it again: the zoom is reset and its
// levels are asked for anew.
TEST(FullscreenViewerCoordinator, ShowingTheShownPageAgainResetsTheZoomAndLoadsIt) {
    Harness h;
    h.coordinator->loadImage(a);
    h.settle();
    const auto asked = h.source->requests.size();
    ASSERT_EQ(h.coordinator->currentResolution(), "2048px (DISK)");
    h.coordinator->camera.zoom = 2;
    h.coordinator->showPage(1);
    EXPECT_DOUBLE_EQ(h.coordinator->camera.zoom, 1);
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->currentResolution(), "Loading...");
    h.settle();
    // Nothing is in the fake's memory and no level is missing, so starting again costs three
    // single requests: 512, 1024 and 2048.
    EXPECT_EQ(h.source->requests.size(), asked + 3);
    EXPECT_EQ(h.coordinator->currentResolution(), "2048px (DISK)");
}

TEST(FullscreenViewerCoordinator, TheImageRectIsPublishedWhenItMovesHalfAPointWhileAsked) {
    Harness h;
    h.showFromMemory();
    const ViewSize view{800, 600};
    std::vector<ViewRect> published;
    const auto receive = [&](const ViewRect& rect) { published.push_back(rect); };
    // Paints one frame, then runs the main queue so that a rect published through it has arrived
    // before the test looks.
    const auto frame = [&] {
        h.coordinator->framePainted(view);
        h.time.runUntilIdle();
    };
    frame();
    // No receiver has been given yet, so a painted frame publishes nothing.
    EXPECT_TRUE(published.empty());
    h.coordinator->update({a, std::nullopt, 1, 1, receive});
    frame();
    // The second frame finds the rect unmoved and must stay silent, hence one entry after two
    // frames.
    frame();
    ASSERT_EQ(published.size(), 1u);
    // The width limits the fit: 800 / 512 is 1.5625, less than 600 / 341. The height becomes 341 x
    // 1.5625 = 532.8125, and half of the 67.1875 points left over is the top edge, 33.59375.
    EXPECT_EQ(published[0], (ViewRect{0, 33.59375, 800, 532.8125}));  // 512 x 341 fitted
    h.coordinator->camera.panBy({0.4, 0}, view);
    frame();
    EXPECT_EQ(published.size(), 1u);
    // The distance is measured from the last published rect, not the last frame: 0.4 + 0.2 = 0.6
    // passes half a point although neither step does alone. Measured from frame to frame, a slow
    // pan would never be published.
    h.coordinator->camera.panBy({0.2, 0}, view);
    frame();
    EXPECT_EQ(published.size(), 2u);
    // Each update with a receiver publishes at the next frame, moved or not.
    h.coordinator->update({a, std::nullopt, 1, 1, receive});
    frame();
    EXPECT_EQ(published.size(), 3u);
    // An update with an empty receiver ends the publishing, so even a pan of 50 points goes
    // unreported.
    h.coordinator->update({a, std::nullopt, 1, 1, {}});
    h.coordinator->camera.panBy({50, 0}, view);
    frame();
    EXPECT_EQ(published.size(), 3u);
}

TEST(FullscreenViewerCoordinator, TheFirstPictureOfANavigationLogsItsTimeOnce) {
    Harness h;
    h.source->memory[CacheLevel::small] = picture(512);
    h.navigationStart = platform::Clock::shared().now();
    // The 125 ms pass before the load. The 512 level is in memory and shows without the clock
    // moving, so the logged time is exactly 125.
    h.time.advanceAndRun(0.125);
    h.coordinator->loadImage(a);
    h.settle();
    const auto timed = std::ranges::count_if(h.logged, [](const auto& line) {
        return line.first.find("TOTAL NAVIGATION TIME") != std::string::npos;
    });
    // By now 1024 and 2048 have been shown as well, yet the line was logged once, for the 512
    // picture.
    EXPECT_EQ(timed, 1);
    EXPECT_TRUE(std::ranges::count(
        h.logged,
        std::pair<std::string, LogType>{"⏱️ TOTAL NAVIGATION TIME: 125 ms", LogType::info}));
    EXPECT_FALSE(h.navigationStart);

    // Only the ladder's first level ends a navigation: after a failed 512
    // level the 1024 one leaves it timed and unlogged.
    Harness failing;
    failing.navigationStart = platform::Clock::shared().now();
    failing.coordinator->loadImage(a);
    failing.time.runUntilIdle();
    failing.source->answerAll(false);
    failing.time.runUntilIdle();
    EXPECT_TRUE(failing.navigationStart);
    failing.source->answerAll(true);
    failing.time.runUntilIdle();
    EXPECT_EQ(failing.coordinator->currentResolution(), "1024px (DISK)");
    EXPECT_TRUE(failing.navigationStart);
    EXPECT_EQ(failing.firstPictures, 0);
    EXPECT_FALSE(std::ranges::any_of(failing.logged, [](const auto& line) {
        return line.first.find("TOTAL NAVIGATION TIME") != std::string::npos;
    }));
}

// Every level stored, each taking its time to decode (a larger one longer):
// each step of the ladder asks for its level 50 ms after the previous one is
// on screen, so 512, 1024 and 2048 show in turn; nothing is asked ahead.
TEST(FullscreenViewerCoordinator, EachLevelIsAskedForOnceThePreviousOneShows) {
    // Answers by itself after a set time instead of waiting for answerAll(): 10 ms for 512, 30 ms
    // for 1024 and 90 ms for 2048. It notes when each request came, on the same clock that the
    // test moves.
    struct DecodingSource : FakeSource {
        std::vector<double> askedAt;  // seconds
        void requestLevel(const platform::URL& url, CacheLevel level,
                          LevelCompletion done) override {
            requests.push_back(url.lastPathComponent() + ":" + std::to_string(pixelSize(level)));
            askedAt.push_back(platform::Clock::shared().uptime());
            const double seconds = level == CacheLevel::large    ? 0.09
                                   : level == CacheLevel::medium ? 0.03
                                                                 : 0.01;
            platform::DispatchQueue::main().asyncAfter(seconds, [level, done = std::move(done)] {
                done(picture(pixelSize(level)), "abc");
            });
        }
    };
    platform::testing::TestTimeScope time;
    auto source = std::make_shared<DecodingSource>();
    auto coordinator = FullscreenViewerCoordinator::create(source, {});
    coordinator->loadImage(a);
    std::vector<std::pair<std::string, int>> shown;  // what is on screen, from when (ms)
    // Samples the screen every 5 ms and keeps an entry only when the text changes, so each time in
    // `shown` is the first sample at which that text was up.
    for (int ms = 0; ms <= 400; ms += 5) {
        time.runUntilIdle();
        if (shown.empty() || shown.back().first != coordinator->currentResolution())
            shown.emplace_back(coordinator->currentResolution(), ms);
        time.advanceAndRun(0.005);
    }
    ASSERT_EQ(shown.back().first, "2048px (DISK)");
    std::vector<std::string> order;
    for (const auto& [text, ms] : shown) order.push_back(text);
    EXPECT_EQ(order, (std::vector<std::string>{"Loading...", "512px (DISK)", "1024px (DISK)",
                                               "2048px (DISK)"}));
    EXPECT_EQ(source->requests,
              (std::vector<std::string>{"a.jpg:512", "a.jpg:1024", "a.jpg:2048"}));
    ASSERT_EQ(source->askedAt.size(), 3u);
    const double start = source->askedAt[0];
    // shown[0] is "Loading...", so shown[i] is the level just before request i: 1024 (i = 1) is
    // held against the moment 512 appeared. The 45 is the 50 ms pause less one 5 ms sampling step.
    // For instance, 512 up at 10 ms and 1024 asked for at 60 ms gives 60 >= 55. Rounding to whole
    // milliseconds keeps floating-point error out of it.
    for (std::size_t i = 1; i < 3; ++i)  // 50 ms after the previous level showed
        EXPECT_GE(std::lround((source->askedAt[i] - start) * 1000), shown[i].second + 45) << i;
    // The sum is 230 ms; the bound leaves 10 ms of slack. A ladder that asked for 2048 ahead of
    // time would show it sooner and fail here.
    EXPECT_GE(shown[3].second, 220);  // 10 + 50 + 30 + 50 + 90 ms
}

// The real source asks the cache off the main thread, so that a stored
// level's decoding never holds up the viewer's keys.
TEST(FullscreenViewerCoordinator, TheCacheIsAskedOffTheMainThread) {
    platform::testing::TestTimeScope time;
    // Counts on which side each request arrives, then answers at once with nothing, so that no
    // file is decoded and the ladder goes on. The counters are atomic because the calls may come
    // from background threads.
    struct Recording : MultiResolutionCache {
        using MultiResolutionCache::MultiResolutionCache;
        void requestLevel(const platform::URL&, Resolution, Lane, int, bool,
                          LevelCompletion completion) override {
            (platform::DispatchQueue::isMainThread() ? onMain : offMain) += 1;
            completion(std::nullopt, std::nullopt);
        }
        std::atomic<int> onMain = 0, offMain = 0;
    };
    MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = platform::testing::makeScratchFolder("fullscreen-thread");
    auto cache = std::make_shared<Recording>(collaborators);
    auto coordinator = FullscreenViewerCoordinator::create(FullscreenLevelSource::make(cache), {});
    coordinator->loadImage(a);
    for (int i = 0; i < 10; ++i) time.advanceAndRun(0.05);
    EXPECT_EQ(cache->onMain, 0);
    // Zero calls on the main thread would also hold if the cache were never asked, so at least one
    // call off it is required too.
    EXPECT_GE(cache->offMain, 1);
}

// Which tiers must be made is read from the cache's level records on the
// main thread, in the step that asks for them.
TEST(FullscreenViewerCoordinator, TheTiersToMakeAreReadOnTheMainThread) {
    platform::testing::TestTimeScope time;
    struct Recording : MultiResolutionCache {
        using MultiResolutionCache::MultiResolutionCache;
        void requestLevel(const platform::URL&, Resolution, Lane, int, bool,
                          LevelCompletion completion) override {
            completion(std::nullopt, std::nullopt);
        }
        // Keeps the size of each batch and completes it on the spot with an empty result; the test
        // needs to know what was asked for, not the levels themselves.
        void requestLevels(const platform::URL&, std::vector<Resolution> levels, Lane, int, bool,
                           LevelsCompletion completion) override {
            batches.push_back(levels.size());
            completion({});
        }
        std::vector<std::size_t> batches;
    };
    MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = platform::testing::makeScratchFolder("fullscreen-tiers");
    auto cache = std::make_shared<Recording>(collaborators);
    std::atomic<int> onMain = 0, offMain = 0;
    // The provider serves as a probe: when the cache asks it for an image's transform, it notes
    // which thread the question came on.
    cache->setXMPTransformProvider([&](const platform::URL&) -> std::optional<XMPTransformState> {
        (platform::DispatchQueue::isMainThread() ? onMain : offMain) += 1;
        return XMPTransformState{};
    });
    // Puts the 512 level in memory for every source in the process, so the ladder starts with a
    // picture and its next step is the one under test. It is cleared at the end of the test.
    FullscreenLevelSource::setMemoryLookup(
        [](const platform::URL&, CacheLevel level) -> std::optional<BitmapImage> {
            if (level != CacheLevel::small) return std::nullopt;
            return picture(512);
        });
    auto coordinator = FullscreenViewerCoordinator::create(FullscreenLevelSource::make(cache), {});
    coordinator->loadImage(a);
    time.runUntilIdle();
    EXPECT_EQ(coordinator->currentResolution(), "512px (RAM)");
    // The 1024 step, run on the main queue alone, asks for both larger levels.
    time.clock().advance(0.05);
    time.mainLoop().drain();
    EXPECT_EQ(cache->batches, std::vector<std::size_t>{2});
    EXPECT_GE(onMain, 2);
    // Checked before the loop below moves time on, so the count covers the step under test and not
    // what follows it.
    EXPECT_EQ(offMain, 0);
    for (int i = 0; i < 10; ++i) time.advanceAndRun(0.05);
    FullscreenLevelSource::setMemoryLookup({});
}

TEST(FullscreenViewerCoordinator, ALoneMissingLevelIsRequestedAloneAndFailuresMoveOn) {
    Harness h;
    // With one level missing there is nothing to join, so it is asked for by itself, like a stored
    // one, and no sizes are recorded as coalesced.
    h.source->missing = {CacheLevel::large};
    h.coordinator->loadImage(a);
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->currentResolution(), "Loading...");
    h.settle();
    EXPECT_EQ(h.source->requests,
              (std::vector<std::string>{"a.jpg:512", "a.jpg:1024", "a.jpg:2048"}));
    EXPECT_TRUE(h.coordinator->coalescedTierSizes().empty());

    Harness failing;
    failing.coordinator->loadImage(a);
    failing.time.runUntilIdle();
    failing.source->answerAll(false);
    failing.time.runUntilIdle();
    ASSERT_FALSE(failing.logged.empty());
    EXPECT_EQ(failing.logged.front(),
              (std::pair<std::string, LogType>{"⚠️ Failed to load 512px", LogType::error}));
    // The clock has not moved since the failure, so 1024 was asked for without the 50 ms pause;
    // that pause follows a level that shows.
    EXPECT_EQ(failing.source->requests.back(), "a.jpg:1024");
}

// A file whose every level fails stops saying "Loading..." and says that it
// cannot be read; the next image that arrives clears that.
TEST(FullscreenViewerCoordinator, AFileWhoseEveryLevelFailsCannotBeRead) {
    Harness h;
    h.coordinator->loadImage(a);
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->currentResolution(), "Loading...");
    EXPECT_FALSE(h.coordinator->cannotRead());
    // One failure per level of the ladder. No time needs to pass, because a failed level moves
    // straight on to the next.
    for (std::size_t tier = 0; tier < std::size(fullscreenTierLadder); ++tier) {
        h.source->answerAll(false);
        h.time.runUntilIdle();
    }
    EXPECT_EQ(h.source->requests,
              (std::vector<std::string>{"a.jpg:512", "a.jpg:1024", "a.jpg:2048"}));
    EXPECT_TRUE(h.coordinator->cannotRead());
    EXPECT_EQ(h.coordinator->currentResolution(), "");
    EXPECT_EQ(h.logged.back(),
              (std::pair<std::string, LogType>{"❌ a.jpg cannot be read", LogType::error}));

    h.coordinator->loadImage(b);
    // Looked at before the loop runs: loading another image clears the state at once, without
    // waiting for its first picture.
    EXPECT_FALSE(h.coordinator->cannotRead());
    h.time.runUntilIdle();
    h.source->answerAll(true);
    h.time.runUntilIdle();
    EXPECT_FALSE(h.coordinator->cannotRead());
    EXPECT_EQ(h.coordinator->currentResolution(), "512px (DISK)");
}

// When the cache knows why the file gives no picture, the viewer says it
// under "This file can't be read"; another image forgets it.
TEST(FullscreenViewerCoordinator, AFileThatCannotBeReadSaysWhy) {
    Harness h;
    h.source->reason = "Too large: 20000 × 20000 pixels";
    h.coordinator->loadImage(a);
    h.failEveryLevel();
    EXPECT_TRUE(h.coordinator->cannotRead());
    EXPECT_EQ(h.coordinator->cannotReadReason(), "Too large: 20000 × 20000 pixels");
    h.coordinator->loadImage(b);
    // Read straight after loadImage(), so the old reason never stands beside the new image while
    // that one loads.
    EXPECT_EQ(h.coordinator->cannotReadReason(), "");

    // A reason the cache learns later comes with its "CacheInvalidated".
    Harness late;
    late.coordinator->loadImage(a);
    late.failEveryLevel();
    ASSERT_TRUE(late.coordinator->cannotRead());
    EXPECT_EQ(late.coordinator->cannotReadReason(), "");
    // The reason is set after the failure has been handled, so the viewer has already read an
    // empty one and needs the notification to ask again.
    late.source->reason = "Not an image the decoder knows";
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(CacheInvalidated{b});
    center.post(CacheInvalidated{a});
    // Three steps: the main queue takes the notification, the background queue reads the reason,
    // and the main queue stores it in the coordinator.
    late.time.runUntilIdle();
    platform::DispatchQueue::waitUntilIdleOrMainWork();
    late.time.runUntilIdle();
    EXPECT_EQ(late.coordinator->cannotReadReason(), "Not an image the decoder knows");
}

TEST(FullscreenViewerCoordinator, LateLevelsOfThePreviousImageAreDropped) {
    Harness h;
    h.coordinator->loadImage(a);
    h.time.runUntilIdle();
    // Takes a's completions out of the fake, so they can be called after b has been loaded and
    // settle() will not answer them again.
    auto late = std::move(h.source->pendingLevels);
    h.source->pendingLevels.clear();
    h.coordinator->loadImage(b);
    // No level is 4000 pixels wide, so if one of these answers were let through, it could not pass
    // for a picture of b.
    for (auto& [level, done] : late) done(picture(4000), "x");
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->currentResolution(), "Loading...");
    EXPECT_FALSE(h.coordinator->drawnTexture());
    h.settle();
    EXPECT_EQ(h.coordinator->drawnTexture()->width, 2048);
}

TEST(FullscreenViewerCoordinator, ADocumentNothingRendersShowsItsPlaceholder) {
    Harness h;
    const auto document = platform::URL::fileURL("/p/book.idml");
    h.coordinator->loadImage(document);
    // All levels fail. For this kind of document a drawn 1024 by 1024 placeholder takes the place
    // of the missing picture.
    h.settle(false);
    ASSERT_TRUE(h.coordinator->drawnTexture());
    EXPECT_EQ(h.coordinator->drawnTexture()->width, 1024);
    EXPECT_EQ(h.coordinator->drawnTexture()->height, 1024);
    const auto& p = *h.coordinator->drawnTexture()->pixels;
    // 0.16 x 255 is 40.8, which rounds to 41.
    EXPECT_EQ(p[0], 41);  // the dark ground, 0.16 of 255
    // The label's light ink lies about the centre.
    int light = 0;
    // Walks the middle row, 512, from column 300 to 723 and reads the first byte of each four-byte
    // pixel. The ground is 41, so more than ten values above 150 mean that lettering crosses the
    // centre.
    for (int x = 300; x < 724; ++x) light += p[(512 * 1024 + x) * 4] > 150;
    EXPECT_GT(light, 10);
    // The picture is also written to the build folder to be looked at; nothing is compared with
    // it.
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    testing::writeTestRGB({1024, 1024, p}, shots / "document-placeholder.png");

    // A photo that fails shows no placeholder.
    h.coordinator->loadImage(a);
    h.settle(false);
    EXPECT_FALSE(h.coordinator->drawnTexture());
}

TEST(FullscreenViewerCoordinator, CameraCommandsAndRotationResults) {
    Harness h;
    h.showFromMemory();
    const ViewSize view{800, 600};
    h.coordinator->performCameraCommand("zoomIn", view);
    EXPECT_DOUBLE_EQ(h.coordinator->camera.zoom, 2);
    // The trailing space makes this an unknown command, which is ignored. Had it zoomed in again,
    // the zoomOut after it would not have come back to 1.
    h.coordinator->performCameraCommand("zoomIn ", view);
    h.coordinator->performCameraCommand("zoomOut", view);
    EXPECT_DOUBLE_EQ(h.coordinator->camera.zoom, 1);
    h.coordinator->performCameraCommand("toggleMask", view);
    EXPECT_TRUE(h.coordinator->maskEnabled);

    h.coordinator->rotate(1);
    EXPECT_TRUE(h.coordinator->camera.isAnimating());
    // Stops partway through the turn, so the failure below has a half-turned picture to put back.
    h.time.advanceAndRun(0.15);
    EXPECT_GT(h.coordinator->camera.rotation, 0);
    ASSERT_EQ(h.rotations.size(), 1u);
    // A failure goes to the session log, not the viewer's, and snaps the picture back.
    ::testing::internal::CaptureStdout();
    h.rotations[0](std::unexpected(std::string("read-only")));
    h.time.runUntilIdle();
    BufferedLogger::shared().flushSynchronously();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("❌ Error rotating image: read-only"),
              std::string::npos);
    EXPECT_EQ(h.coordinator->camera.rotation, 0);
    EXPECT_FALSE(std::ranges::any_of(h.logged, [](const auto& line) {
        return line.first.find("Error rotating") != std::string::npos;
    }));

    // A success reloads nothing itself: "ImageRotationChanged" brings the
    // turned level, on which the turn lands.
    h.coordinator->rotate(1);
    h.time.advanceAndRun(0.4);
    // The animation has had time to run, but the turn stays owed until a turned level arrives;
    // settling it earlier would show the old picture unturned.
    EXPECT_EQ(h.coordinator->camera.owedTurns(), 1);
    h.rotations[1](XMPOrientation(false, 1));
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->camera.owedTurns(), 1);
    // The notification makes the viewer load again. The fake still has the 512 level in memory, so
    // the new texture is there after one run and the owed turn is settled with it.
    platform::NotificationCenter::defaultCenter().post(ImageRotationChanged{a});
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->camera.owedTurns(), 0);
    EXPECT_EQ(h.coordinator->camera.rotation, 0);
    EXPECT_FALSE(h.coordinator->camera.awaitingRotatedTexture());
}

TEST(FullscreenViewerCoordinator, RatingsAndLabelsAreWrittenAndFailuresLogged) {
    Harness h;
    std::mutex lock;
    std::vector<std::string> actions;  // lock
    auto transaction = std::make_shared<CountingTransaction>();
    // The factory captures this test's locals by reference, so it must be cleared before they go
    // out of scope. The names are kept under a lock because the factory can be called from the
    // thread that writes.
    SidecarUndoHook::setMakeTransaction([&](const std::string& name) {
        std::lock_guard guard(lock);
        actions.push_back(name);
        return transaction;
    });
    ::testing::internal::CaptureStdout();
    // No image is loaded yet, so there is nothing for the menu to show.
    EXPECT_FALSE(h.coordinator->menuState());
    h.coordinator->loadImage(a);
    h.time.runUntilIdle();
    auto state = h.coordinator->menuState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->rating, 2);
    EXPECT_EQ(state->label, XMPColorLabel(XMPColorLabel::green));
    h.coordinator->setRating(3);
    h.time.runUntilIdle();
    h.coordinator->setRating(1);
    h.time.runUntilIdle();
    h.coordinator->setColorLabel(std::nullopt);
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->menuState()->rating, 1);
    EXPECT_EQ(h.ratings.reads, 1);  // the memo serves the menu
    EXPECT_EQ(h.ratings.writesInTransaction, 3) << "each write inside its own undo step";
    EXPECT_EQ(actions, (std::vector<std::string>{"Set Rating", "Set Rating", "Set Color Label"}));
    EXPECT_EQ(transaction->commits, 3);

    // From here both writes fail. Each still opens an undo step and must end it, which takes the
    // commits from 3 to 5.
    h.ratings.refuse = true;
    h.coordinator->setRating(5);
    h.coordinator->setColorLabel(XMPColorLabel::red);
    h.time.runUntilIdle();
    // Flushing first makes sure the buffered lines are in the captured output when it is read.
    BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    SidecarUndoHook::setMakeTransaction({});
    for (const char* line : {"✅ Rating set to 3 stars: a.jpg", "✅ Rating set to 1 star: a.jpg",
                             "✅ Color label none: a.jpg"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The service's own error, as it said it, in the log alone.
    const std::string error = XMPRatingServiceError{XMPRatingError{}}.description();
    for (const std::string& line :
         {"❌ Error setting color label: " + error, "❌ Error setting rating: " + error})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(transaction->commits, 5) << "a failed write still ends its undo step";
    // The refused 5 does not stay in the menu: it shows 1 again, the last rating that was written.
    EXPECT_EQ(h.coordinator->menuState()->rating, 1);
}

// A rating written elsewhere (a grid key, an undo, sync) while the image is
// shown is what the menu checks next; another image's leaves the memo alone.
TEST(FullscreenViewerCoordinator, TheMenuFollowsARatingChangedElsewhere) {
    Harness h;
    h.coordinator->loadImage(a);
    h.time.runUntilIdle();
    ASSERT_EQ(h.coordinator->menuState()->rating, 2);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The fake's stored rating stays 2, so a menu that says 4 can have it only from this
    // notification. The one for b comes last, so a memo that ignored the URL would end up at 1.
    center.post(XMPRatingChanged{.imageURL = a, .rating = 4});
    center.post(XMPRatingChanged{.imageURL = b, .rating = 1});
    h.time.runUntilIdle();
    EXPECT_EQ(h.coordinator->menuState()->rating, 4);
    EXPECT_EQ(h.ratings.reads, 1) << "the memo, not the file, answers";
}

// Quick choices in the menu land in the order given, on the queue the grid's
// writes share (a write keyed in the grid before them lands before them).
TEST(FullscreenViewerCoordinator, MenuWritesLandInTheirOrderOnTheGridsWriteQueue) {
    Harness h;
    h.coordinator->loadImage(a);
    h.time.runUntilIdle();
    const platform::DispatchQueue writes = browserSidecarWriteQueue();
    // Holds the shared write queue while the three choices are made. Waiting for `started` makes
    // sure the block already occupies the queue, so the writes pile up behind it and their order
    // is put to the test.
    std::promise<void> started, release;
    // The future is shared so that the closure can be copied; a plain std::future can only be
    // moved.
    writes.async([&started, held = release.get_future().share()] {
        started.set_value();
        held.wait();
    });
    started.get_future().wait();
    h.coordinator->setRating(4);
    h.coordinator->setColorLabel(XMPColorLabel::red);
    h.coordinator->setRating(1);
    release.set_value();
    // An empty block run synchronously returns once the writes queued before it are done; the run
    // after it lets their results reach the main queue.
    writes.sync([] {});
    h.time.runUntilIdle();
    const std::string on = "@" + writes.label();
    EXPECT_EQ(h.ratings.writes, (std::vector<std::string>{"4" + on, "Red" + on, "1" + on}));
    EXPECT_EQ(h.ratings.stored, 1);
    EXPECT_EQ(h.coordinator->menuState()->rating, 1);
}

TEST(FullscreenViewerCoordinator, DoubleClickZoomsToTwoAboutThePointThenBack) {
    Harness h;
    h.showFromMemory();
    const ViewSize view{800, 600};
    h.coordinator->handleDoubleClick({500, 300}, view);
    EXPECT_DOUBLE_EQ(h.coordinator->camera.zoom, 2);
    // The view's centre is (400, 300), so the click lies 100 points to its right. Doubling the
    // zoom would push that point out to 200, and a pan of -100 keeps it under the pointer.
    EXPECT_DOUBLE_EQ(h.coordinator->camera.pan.x, -100);
    h.coordinator->handleDoubleClick({500, 300}, view);
    EXPECT_DOUBLE_EQ(h.coordinator->camera.zoom, 1);
    EXPECT_EQ(h.coordinator->camera.pan, (ViewPoint{0, 0}));
}

// A real cache under `root` that logs nothing and never pauses.
std::shared_ptr<MultiResolutionCache> quietCache(const std::filesystem::path& root) {
    MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = root / "cache";
    collaborators.log = [](std::string) {};
    collaborators.pause = [](double) {};
    return std::make_shared<MultiResolutionCache>(collaborators);
}

TEST(FullscreenViewerCoordinator, BadFilesFromTheRealCacheShowWhatTheyCanAndNeverCrash) {
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-bad");
    auto cache = quietCache(root);
    std::vector<std::pair<std::string, LogType>> logged;
    FullscreenViewerCoordinator::Hooks hooks;
    hooks.log = [&](const std::string& line, LogType type) { logged.emplace_back(line, type); };
    auto coordinator =
        FullscreenViewerCoordinator::create(FullscreenLevelSource::make(cache), hooks);
    // There is no fake to answer here: the real cache does its own work, so the helper just moves
    // time on and runs the queues, half a second in all.
    const auto settle = [&] {
        for (int i = 0; i < 10; ++i) time.advanceAndRun(0.05);
    };

    const auto good = root / "good.jpg";
    platform::ImageThumbnail pixels{1600, 1200, std::vector<std::uint8_t>(1600 * 1200 * 4, 90)};
    ASSERT_TRUE(testing::writeTestJPEG(pixels, good));
    coordinator->loadImage(platform::URL::fileURL(good.string()));
    settle();
    ASSERT_TRUE(coordinator->drawnTexture());
    // The top level allows 2048 pixels, but the file is 1600 by 1200, so the longer side stays at
    // 1600.
    EXPECT_EQ(std::max(coordinator->drawnTexture()->width, coordinator->drawnTexture()->height),
              1600);  // never enlarged past the original

    // Deleted while shown: the reload fails and the last picture stays.
    std::filesystem::remove(good);
    // The same URL again, so the picture on screen still belongs to it and is worth keeping when
    // the reload finds no file.
    coordinator->loadImage(platform::URL::fileURL(good.string()));
    settle();
    EXPECT_TRUE(coordinator->drawnTexture());

    // A JPEG cut off after its header.
    const auto corrupt = root / "corrupt.jpg";
    ASSERT_TRUE(testing::writeTestJPEG(pixels, corrupt));
    // Cutting the file to 600 bytes leaves the start of a JPEG without its picture data. What must
    // hold is that the first line logged is an error and that the viewer stays on this file.
    std::filesystem::resize_file(corrupt, 600);
    logged.clear();
    coordinator->loadImage(platform::URL::fileURL(corrupt.string()));
    settle();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front().second, LogType::error);
    EXPECT_EQ(coordinator->currentURL(), platform::URL::fileURL(corrupt.string()));
}

// Counts its commits; the factory records the action names asked for.
TEST(FullscreenViewerCoordinator, ATurnGoesThroughTheCacheAsOneUndoStepAndLandsOnTheTurnedLevel) {
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-turn");
    auto cache = quietCache(root);
    auto transaction = std::make_shared<CountingTransaction>();
    std::vector<std::string> actions;
    SidecarUndoHook::setMakeTransaction([&](const std::string& name) {
        actions.push_back(name);
        return transaction;
    });
    int changes = 0;
    auto observer = platform::NotificationCenter::defaultCenter().observe<ImageRotationChanged>(
        [&](const ImageRotationChanged&) { ++changes; });
    std::vector<std::pair<std::string, LogType>> logged;
    // No rotate hook is given, so the turn takes the real way through the level source to the
    // cache, unlike in the Harness.
    FullscreenViewerCoordinator::Hooks hooks;
    hooks.log = [&](const std::string& line, LogType type) { logged.emplace_back(line, type); };
    auto coordinator =
        FullscreenViewerCoordinator::create(FullscreenLevelSource::make(cache), hooks);

    const auto path = root / "turn.jpg";
    platform::ImageThumbnail pixels{900, 600, std::vector<std::uint8_t>(900 * 600 * 4, 120)};
    ASSERT_TRUE(testing::writeTestJPEG(pixels, path));
    const auto url = platform::URL::fileURL(path.string());
    coordinator->loadImage(url);
    for (int i = 0; i < 10; ++i) time.advanceAndRun(0.05);

    coordinator->rotate(1);
    for (int i = 0; i < 20; ++i) time.advanceAndRun(0.05);
    EXPECT_EQ(actions, std::vector<std::string>{"Rotate"});
    EXPECT_EQ(transaction->commits, 1);
    EXPECT_EQ(changes, 1);
    // Orientation 6 is EXIF's value for a picture to be shown turned a quarter clockwise, which is
    // what one turn makes of an upright file.
    EXPECT_EQ(XMPOrientationService::shared().effectiveOrientation(url).exifOrientation(), 6);
    EXPECT_FALSE(coordinator->camera.awaitingRotatedTexture());
    ASSERT_TRUE(coordinator->drawnTexture());
    // The file is 900 by 600, so a drawn texture taller than it is wide proves that the turned
    // level is on screen.
    EXPECT_GT(coordinator->drawnTexture()->height, coordinator->drawnTexture()->width);

    SidecarUndoHook::setMakeTransaction({});
}

TEST(FullscreenViewerCoordinator, ATurnWhoseCacheIsGoneStillAnswersAndCommitsItsUndoStep) {
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-turn-gone");
    auto transaction = std::make_shared<CountingTransaction>();
    SidecarUndoHook::setMakeTransaction([&](const std::string&) { return transaction; });
    // The source gets the test's one reference to the cache, so resetting the source further down
    // can let the cache go.
    auto source = FullscreenLevelSource::make(quietCache(root));
    // The rotation queue is held until the cache has gone.
    platform::Semaphore release;
    // The block copies the semaphore, and the copies share one underlying state: signalling the
    // local one wakes this wait. Until then the turn asked for below can't start.
    MultiResolutionCache::rotationQueue().async([release]() mutable { release.wait(); });
    std::vector<FullscreenLevelSource::TurnResult> answers;
    source->turnImage(platform::URL::fileURL((root / "a.jpg").string()), 1,
                      [&](FullscreenLevelSource::TurnResult result) { answers.push_back(result); });
    source.reset();
    release.signal();
    // Returns when the turn queued before it has run; its answer is then delivered by running the
    // main loop.
    MultiResolutionCache::rotationQueue().sync([] {});
    time.runUntilIdle();
    // Exactly one answer, and a failed one. A turn that dropped its completion would leave its
    // caller waiting for good, and the undo step would stay open.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    EXPECT_EQ(transaction->commits, 1);
    SidecarUndoHook::setMakeTransaction({});
}

TEST(FullscreenViewerCoordinator, RotateCommandsPresetPreviewsAndTheOpenCount) {
    // The count is shared by the whole process, so the test compares with the value found at the
    // start and not with zero.
    const int before = FullscreenViewerCoordinator::openFullscreenViewerCount();
    {
        Harness h;
        EXPECT_EQ(FullscreenViewerCoordinator::openFullscreenViewerCount(), before + 1);
        h.showFromMemory();
        h.keyWindow = false;
        h.coordinator->rotateCommand(RotationDirection::clockwise);
        EXPECT_TRUE(h.rotations.empty()) << "another window is active";
        h.keyWindow = true;
        h.coordinator->rotateCommand(RotationDirection::counterClockwise);
        ASSERT_EQ(h.rotations.size(), 1u);
        // A counterclockwise turn is owed as -1; the clockwise one that was ignored above has left
        // no trace in the sum.
        EXPECT_EQ(h.coordinator->camera.owedTurns(), -1);

        EXPECT_EQ(h.coordinator->previewPixelSize(a), 1024);
        EXPECT_EQ(h.coordinator->previewPixelSize(b), std::nullopt);
        // The preview is for b while a is shown, so the 512-pixel picture stays.
        h.coordinator->showPreview(std::any(picture(300)), b);
        EXPECT_EQ(h.coordinator->drawnTexture()->width, 512) << "not the image shown";
        // The preview travels as std::any, so a wrong type can be found only at run time. It must
        // be passed over without throwing.
        h.coordinator->showPreview(std::any(std::string("not a picture")), a);
        h.coordinator->showPreview(std::any(picture(300)), a);
        EXPECT_EQ(h.coordinator->drawnTexture()->width, 300);
        // The preview lay over the loaded level and did not replace it, so clearing it brings the
        // 512 picture back without a new request.
        h.coordinator->clearPreview();
        EXPECT_EQ(h.coordinator->drawnTexture()->width, 512);
    }
    EXPECT_EQ(FullscreenViewerCoordinator::openFullscreenViewerCount(), before);
}

}  // namespace
}  // namespace quillmarsh
