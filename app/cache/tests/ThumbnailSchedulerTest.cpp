/*
 * Checks what ThumbnailScheduler asks the cache for, in what order and when, and what it logs,
 * with the clock and the task loop driven by the test. SchedulerFixture supplies the scheduler's
 * callbacks: requests for levels pile up unanswered, while sets, maps and flags in the fixture
 * decide the other replies. A test sets that state first, calls the scheduler, runs the loop, then
 * counts requests, dropped work or log lines. Two streams of work are covered: the walk through
 * the open folder, and the courtesy queue that prewarm() fills for other folders. Requests stay in
 * flight until a test answers them, so the counts hold still between steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Resolution = MultiResolutionCache::Resolution;

// The fixture hands out a reference to one FakePower, so a field changed in the middle of a test
// is what the scheduler sees at its next reading. With the defaults neither heat nor low power
// holds back background work.
struct FakePower : platform::PowerState {
    platform::ThermalState thermal = platform::ThermalState::nominal;
    bool lowPower = false;
    platform::ThermalState thermalState() const override { return thermal; }
    bool isLowPowerMode() const override { return lowPower; }
};

platform::URL image(int i, const std::string& folder = "/photos/a",
                    const std::string& ext = "jpg") {
    return platform::URL::fileURL(folder + "/img" + std::to_string(i) + "." + ext);
}

// The number in a name is its position, so index 3 of a walk over this list is img3.jpg and tests
// can move between indexes and names.
std::vector<platform::URL> images(int count, const std::string& folder = "/photos/a") {
    std::vector<platform::URL> urls;
    for (int i = 0; i < count; ++i) urls.push_back(image(i, folder));
    return urls;
}

// The callbacks capture `this`, so a fixture has to stay at one address while its scheduler lives;
// the mutex member already rules out copying it. The callbacks take `lock` when they add to
// `requests`, `requestedLevels` and `lines`.
struct SchedulerFixture {
    platform::testing::TestTimeScope time;
    std::mutex lock;
    std::vector<std::string> lines;
    // Holds the unanswered requests, oldest first. Entry i belongs with entry i of
    // `requestedLevels`, so both vectors must grow and shrink together.
    std::vector<std::pair<platform::URL, MultiResolutionCache::LevelsCompletion>> requests;
    std::vector<std::vector<Resolution>> requestedLevels;  // beside `requests`
    std::set<std::string> valid;                           // paths whose level needs no work
    std::set<std::string> undecodable;                     // paths known undecodable
    std::set<std::string> openInEditor;
    std::map<std::string, int> failures;
    std::map<std::string, std::vector<platform::URL>> folders;
    int prefetchDrops = 0;
    std::vector<std::string> folderDrops;
    bool cacheBusy = false;
    bool priorityQueued = false;
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    std::shared_ptr<BTBackgroundGovernor> governor =
        std::make_shared<BTBackgroundGovernor>(BTBackgroundGovernor::Probes{}, [](std::string) {});
    // Declared last, so on destruction this pointer lets go first, while the members that the
    // callbacks reach through `this` still exist.
    std::shared_ptr<ThumbnailScheduler> scheduler;

    // `editors`: which files are open in editors comes from `openInEditor`,
    // else from the program's own register of open files.
    explicit SchedulerFixture(bool fakeEditors = true) {
        ThumbnailScheduler::Collaborators c;
        c.isKnownUndecodable = [this](const platform::URL& u) {
            std::lock_guard g(lock);
            return undecodable.contains(u.path());
        };
        c.needsNoWork = [this](const platform::URL& u, Resolution) {
            std::lock_guard g(lock);
            return valid.contains(u.path());
        };
        c.requestLevels = [this](const platform::URL& u, std::vector<Resolution> levels,
                                 MultiResolutionCache::LevelsCompletion done) {
            std::lock_guard g(lock);
            requests.emplace_back(u, std::move(done));
            requestedLevels.push_back(std::move(levels));
        };
        c.failedAttempts = [this](const platform::URL& u) {
            std::lock_guard g(lock);
            // operator[] adds a count of 0 for a path it has not seen, so a file the test does not
            // mention has no failed attempts.
            return failures[u.path()];
        };
        c.dropQueuedPrefetchWork = [this] { ++prefetchDrops; };
        c.dropQueuedWork = [this](const std::string& path) { folderDrops.push_back(path); };
        c.cacheBusy = [this] { return cacheBusy; };
        c.isPriorityImageQueued = [this] { return priorityQueued; };
        if (fakeEditors)
            c.isOpenInEditor = [this](const std::string& path) {
                return openInEditor.contains(path);
            };
        c.isOnMissingVolume = [](const platform::URL&) { return false; };
        c.listPrewarmFiles = [this](const platform::URL& folder, int most) {
            // This is a copy, so cutting it to `most` leaves the stored listing whole for a later
            // call. A folder the test did not fill gives an empty list.
            auto files = folders[folder.path()];
            if (static_cast<int>(files.size()) > most) files.resize(most);
            return files;
        };
        c.governor = [this]() -> BTBackgroundGovernor& { return *governor; };
        c.power = [this]() -> platform::PowerState& { return *power; };
        c.log = [this](std::string line) {
            std::lock_guard g(lock);
            lines.push_back(std::move(line));
        };
        scheduler = std::make_shared<ThumbnailScheduler>(std::move(c));
    }

    // The loop is run dry after setFolder, so that work posted by the scheduler is done before a
    // test counts requests. The default level is the one the log shows as @256px.
    void list(const std::string& folder, std::vector<platform::URL> urls,
              Resolution level = Resolution::tiny) {
        scheduler->setFolder(platform::URL::fileURL(folder, true), urls, level);
        time.runUntilIdle();
    }
    // Answers the oldest `count` requests (all when count < 0), with the
    // levels asked for when `made`, else with none.
    void finish(int count = -1, bool made = true) {
        // The completions are moved out under the lock and called after it is released. One that
        // led straight back to requestLevels would otherwise lock the same std::mutex twice on one
        // thread.
        std::vector<
            std::pair<MultiResolutionCache::LevelsCompletion, MultiResolutionCache::LevelURLs>>
            done;
        {
            std::lock_guard g(lock);
            // A count larger than the number of waiting requests is cut down to it, so finish()
            // never reads past the end.
            const std::size_t n =
                count < 0 ? requests.size() : std::min<std::size_t>(count, requests.size());
            for (std::size_t i = 0; i < n; ++i) {
                MultiResolutionCache::LevelURLs levels;
                // Each level asked for is answered with the file's own URL, which is enough to
                // count as made. With `made` false the map stays empty, the answer for a file that
                // yielded nothing.
                if (made)
                    for (Resolution level : requestedLevels[i]) levels[level] = requests[i].first;
                done.emplace_back(std::move(requests[i].second), std::move(levels));
            }
            requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(n));
            requestedLevels.erase(requestedLevels.begin(),
                                  requestedLevels.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (auto& [completion, levels] : done) completion(std::move(levels));
        // Answers can make room for more requests. The loop runs here so that a refill has
        // happened on return, which is why requestCount() may be higher after finish(1) than
        // before it.
        time.runUntilIdle();
    }
    // Answers the oldest request of the file named `name`, with no level.
    void answerEmpty(const std::string& name) {
        MultiResolutionCache::LevelsCompletion done;
        {
            std::lock_guard g(lock);
            for (std::size_t i = 0; i < requests.size(); ++i) {
                if (requests[i].first.lastPathComponent() != name) continue;
                done = std::move(requests[i].second);
                requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
                requestedLevels.erase(requestedLevels.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        ASSERT_TRUE(done) << name << " is not requested";
        done({});
        time.runUntilIdle();
    }
    std::size_t requestCount() {
        std::lock_guard g(lock);
        return requests.size();
    }
    // The names come in the order the scheduler asked for them, so a test can check the walk's
    // order by position.
    std::vector<std::string> requestedNames() {
        std::lock_guard g(lock);
        std::vector<std::string> names;
        for (const auto& [url, done] : requests) names.push_back(url.lastPathComponent());
        return names;
    }
    bool logged(const std::string& text) {
        std::lock_guard g(lock);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
};

// The walk is taken by value, so nothing taken here counts as handled in the caller's walk. A test
// can look ahead and then go on from the same state.
std::vector<std::size_t> takeAll(ThumbnailScheduler::FolderWalk walk, std::size_t most) {
    std::vector<std::size_t> taken;
    while (taken.size() < most) {
        const auto index = walk.takeNext();
        if (!index) break;
        taken.push_back(*index);
    }
    return taken;
}

TEST(ThumbnailSchedulerTest, WalkOrderFourForwardOneBack) {
    struct Case {
        int count;
        std::int64_t anchor;
        std::vector<std::size_t> first;
    };
    // The anchor is the first of four forward steps: from 10 come 10 to 13, then 9 behind, then 14
    // to 17, then 8. When one side runs out the other supplies the rest, so anchor 4 of 5 files
    // gives 4, 3, 2, 1, 0.
    const Case cases[] = {
        {30, 10, {10, 11, 12, 13, 9, 14, 15, 16, 17, 8}},
        {6, 0, {0, 1, 2, 3, 4, 5}},
        {5, 4, {4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        ThumbnailScheduler::FolderWalk walk(platform::URL::fileURL("/photos/a", true),
                                            images(c.count), Resolution::tiny);
        walk.moveTo(c.anchor);
        EXPECT_EQ(takeAll(walk, c.first.size()), c.first) << c.count << " @" << c.anchor;
    }

    ThumbnailScheduler::FolderWalk walk(platform::URL::fileURL("/photos/a", true), images(300),
                                        Resolution::tiny);
    // The walk has not been moved yet and starts at index 0 with nothing behind it, so these 25
    // takes handle indexes 0 to 24.
    for (int i = 0; i < 25; ++i) walk.takeNext();
    walk.moveTo(200);
    EXPECT_EQ(takeAll(walk, 5), (std::vector<std::size_t>{200, 201, 202, 203, 199}));
    // The five takes at 200 were made on a copy, so 25 to 299 are all still due: 275 files, with
    // index 3 not among them.
    walk.moveTo(26);
    const auto rest = takeAll(walk, 1000);
    EXPECT_EQ(rest.size(), 300u - 25) << "handled files are skipped";
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 3u), 0);
}

TEST(ThumbnailSchedulerTest, ListingKeepsOrReplacesTheWalk) {
    SchedulerFixture f;
    f.scheduler->folderOpening(platform::URL::fileURL("/photos/a", true));
    // The 0.85 s between folderOpening and the listing is what the log line reports as 850ms.
    f.time.clock().advance(0.85);
    auto urls = images(10);
    // X3F files are left out of the work in either letter case; the second fixture uses the
    // lower-case form. Of these 11 files 10 are to do and one is reported as excluded.
    urls.push_back(image(99, "/photos/a", "X3F"));
    f.list("/photos/a", urls);
    EXPECT_TRUE(
        f.logged("🧊 PRECACHE: a — 10 da fare @256px (cammino pronto 850ms dopo "
                 "l'apertura) (1 indecodificabili esclusi)"));
    EXPECT_EQ(f.requestCount(), 10u);
    EXPECT_EQ(f.prefetchDrops, 1);

    // All ten files are already asked for, so the new anchor shows no effect yet. It matters when
    // the changed listing below builds a new walk.
    f.scheduler->reanchor(image(5).path());
    f.list("/photos/a", urls);
    EXPECT_EQ(f.requestCount(), 10u) << "same listing: the walk and its handled files stay";
    EXPECT_TRUE(f.scheduler->isOpeningFolder()) << "requests in flight";

    // The new walk has 11 files to ask for, on top of the 10 requests still unanswered: 21. Index
    // 10 in the request list is therefore the new walk's first file.
    urls.push_back(image(11));
    f.list("/photos/a", urls);
    EXPECT_EQ(f.requestCount(), 21u) << "one file more: every file is examined again";
    EXPECT_EQ(f.requestedNames()[10], "img5.jpg") << "the new walk starts at the old anchor";
    EXPECT_EQ(f.prefetchDrops, 1) << "the same folder keeps queued prefetch work";

    f.list("/photos/b", images(3, "/photos/b"));
    EXPECT_EQ(f.prefetchDrops, 2);
    // This answers 24 requests, 21 of them left from the walks over /photos/a. Only the three of
    // /photos/b may count, or the line would not read 3/3.
    f.finish();
    EXPECT_TRUE(f.logged("✅ PRECACHE: b completa — 3/3")) << "old finishes count nothing";
    EXPECT_FALSE(f.scheduler->isOpeningFolder());

    SchedulerFixture g;
    g.list("/photos/x", {image(1, "/photos/x", "x3f")});
    EXPECT_TRUE(g.logged("🧊 PRECACHE: x — 0 da fare @256px (1 indecodificabili esclusi)"));
    EXPECT_EQ(g.requestCount(), 0u);
}

TEST(ThumbnailSchedulerTest, OpeningWindowEndsAfterThirtySecondsOrWithTheListing) {
    SchedulerFixture f;
    const auto folder = platform::URL::fileURL("/photos/a", true);
    f.scheduler->folderOpening(folder);
    EXPECT_TRUE(f.scheduler->isOpeningFolder());
    f.time.clock().advance(29.9);
    EXPECT_TRUE(f.scheduler->isOpeningFolder());
    // 29.9 + 0.2 = 30.1 s, just past the limit. Opening the folder again starts a new window,
    // which the empty listing then ends without any time passing.
    f.time.clock().advance(0.2);
    EXPECT_FALSE(f.scheduler->isOpeningFolder());
    f.scheduler->folderOpening(folder);
    f.scheduler->folderListedEmpty(folder);
    EXPECT_FALSE(f.scheduler->isOpeningFolder());
}

TEST(ThumbnailSchedulerTest, PumpKeepsAtMost128InFlightAndRefillsAt48) {
    SchedulerFixture f;
    f.list("/photos/a", images(10000));
    EXPECT_EQ(f.requestCount(), 128u);
    EXPECT_EQ(f.scheduler->pendingCount(), 10000u - 128);
    // 128 − 79 leaves 49, one above the refill mark. The next answer brings it to 48, and 80 new
    // requests restore 128.
    f.finish(79);
    EXPECT_EQ(f.requestCount(), 49u) << "49 left in flight: no refill yet";
    f.finish(1);
    EXPECT_EQ(f.requestCount(), 128u) << "48 left: topped back up";
    EXPECT_EQ(f.scheduler->upcomingPaths().size(), ThumbnailScheduler::upcomingLimit);
    EXPECT_EQ(f.scheduler->pendingCount(), 10000u - 128 - 80) << "upcomingPaths changes nothing";
    {
        std::lock_guard g(f.lock);
        // The slash in the searched text keeps a line such as 10/10000 from matching. The clock
        // has not moved when the first answer arrives, so the rate needs one second as its least
        // divisor.
        EXPECT_EQ(
            std::count_if(f.lines.begin(), f.lines.end(),
                          [](const std::string& l) { return l.starts_with("🖼️ CODA: 1/"); }),
            1)
            << "the first progress line divides by one second";
    }
}

// Every answered walk request counts done, with its level or without it;
// work the cache dropped when the open folder was opened again is not asked
// for again by the walk.
TEST(ThumbnailSchedulerTest, EveryAnsweredRequestCountsDoneAndIsNotAskedAgain) {
    SchedulerFixture f;
    f.failures[image(1).path()] = f.failures[image(2).path()] = 1;  // failing files
    f.list("/photos/a", images(300));
    // The answers add up to 1 + 2 + 4 + 1 = 8 done, leaving 128 − 8 = 120 in flight. That is above
    // the refill mark of 48, so no new names join the list checked below.
    f.finish(1);
    f.finish(2, false);
    f.scheduler->folderOpening(platform::URL::fileURL("/photos/a", true));
    f.finish(4, false);
    // The first progress line stood at 1 done. One second later 8 are done, so the second line
    // shows 7 per second.
    f.time.advanceAndRun(1.0);
    f.finish(1);
    const auto names = f.requestedNames();  // in flight
    EXPECT_EQ(names.size(), 120u);
    for (const char* answered : {"img1.jpg", "img3.jpg", "img6.jpg"})
        EXPECT_EQ(std::count(names.begin(), names.end(), answered), 0) << "asked again";
    while (f.requestCount() > 0) f.finish();
    // Taken only after the last finish(), which locks the same mutex itself.
    std::lock_guard g(f.lock);
    std::vector<std::string> kept;
    for (const auto& line : f.lines)
        if (line.starts_with("🖼️ CODA") || line.starts_with("✅ PRECACHE"))
            kept.push_back(line);
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[0], "🖼️ CODA: 1/300 · 1/s · 127 in volo");
    EXPECT_EQ(kept[1], "🖼️ CODA: 8/300 · 7/s · 120 in volo");
    EXPECT_TRUE(kept.back().starts_with("✅ PRECACHE: a completa — 300/300 in ")) << kept.back();
    EXPECT_TRUE(kept.back().ends_with(" foto/s)")) << kept.back();
}

TEST(ThumbnailSchedulerTest, ValidFolderIsCheckedInSlicesAndCompletesOnce) {
    SchedulerFixture f;
    const auto urls = images(4500);
    for (const auto& url : urls) f.valid.insert(url.path());
    // The file open in an editor stays in the total but is not counted done, while the undecodable
    // one leaves the total. So 4500 files give 4499 to do and 4498 done.
    f.openInEditor.insert(urls[7].path());
    f.undecodable.insert(urls[8].path());
    f.list("/photos/a", urls);
    EXPECT_EQ(f.requestCount(), 0u);
    EXPECT_TRUE(f.logged("✅ PRECACHE: a completa — 4498/4499")) << f.lines.back();
    const auto completions =
        std::count_if(f.lines.begin(), f.lines.end(),
                      [](const std::string& l) { return l.starts_with("✅ PRECACHE"); });
    EXPECT_EQ(completions, 1);
}

// A file open in a RAW editor is never asked for, by the walk or by the
// courtesy queue: the editor's own renders come first. The scheduler once
// asked for them when nothing told it which files were open.
TEST(ThumbnailSchedulerTest, FilesOpenInAnEditorAreNotRequested) {
    SchedulerFixture f(false);
    cameraraw::RawEditorOpenFiles::opened(image(1));
    // The open file is matched by its whole path: img2.jpg is open in /photos/other, and the
    // img2.jpg of /photos/a is still requested.
    cameraraw::RawEditorOpenFiles::opened(image(2, "/photos/other"));
    f.list("/photos/a", images(4));
    EXPECT_EQ(f.requestedNames(), (std::vector<std::string>{"img0.jpg", "img2.jpg", "img3.jpg"}));
    f.finish();
    f.folders["/photos/other"] = images(3, "/photos/other");
    f.scheduler->prewarm(platform::URL::fileURL("/photos/other", true));
    f.time.runUntilIdle();
    EXPECT_EQ(f.requestedNames(), (std::vector<std::string>{"img0.jpg", "img1.jpg"}));
    // The register belongs to the whole program, so entries left here would keep files out of the
    // requests in later tests.
    cameraraw::RawEditorOpenFiles::resetForTesting();
}

TEST(ThumbnailSchedulerTest, EditorWorkPausesTheWalkButInteractionDoesNot) {
    SchedulerFixture f;
    f.scheduler->noteInteraction();
    f.scheduler->extendEditorBusyWindow();
    f.list("/photos/a", images(3));
    EXPECT_EQ(f.requestCount(), 0u);
    // At 3.9 s the walk still waits, and by 3.9 + 0.75 = 4.65 s it has begun. No new call is
    // needed, because the scheduler tries again by itself as the clock runs.
    f.time.advanceAndRun(3.9);
    EXPECT_EQ(f.requestCount(), 0u);
    f.time.advanceAndRun(0.75);
    EXPECT_EQ(f.requestCount(), 3u);

    f.power->thermal = platform::ThermalState::serious;
    EXPECT_EQ(f.scheduler->editorPause(), ThumbnailScheduler::hotPause);
}

TEST(ThumbnailSchedulerTest, CourtesyQueueBatchesKindsWithGaps) {
    SchedulerFixture f;
    std::vector<platform::URL> files;
    for (int i = 0; i < 3; ++i) files.push_back(image(i, "/photos/other", "cr2"));
    for (int i = 3; i < 13; ++i) files.push_back(image(i, "/photos/other"));
    f.folders["/photos/other"] = files;
    f.scheduler->prewarm(platform::URL::fileURL("/photos/other", true));
    // The second prewarm of the same folder must add nothing: 13 files minus a first batch of 2
    // leaves 11.
    f.scheduler->prewarm(platform::URL::fileURL("/photos/other", true));
    f.time.runUntilIdle();
    EXPECT_EQ(f.scheduler->pendingCount(), 13u - 2) << "queued once; the first batch went";
    EXPECT_EQ(f.requestedNames(), (std::vector<std::string>{"img0.cr2", "img1.cr2"}));
    f.finish();
    f.time.advanceAndRun(1.49);
    EXPECT_EQ(f.requestCount(), 0u) << "1.5 s gap after a RAW batch";
    f.time.advanceAndRun(0.01);
    // The third RAW file goes alone although JPEGs are waiting behind it, since a batch does not
    // mix the two kinds.
    EXPECT_EQ(f.requestedNames(), std::vector<std::string>{"img2.cr2"});
    // Low power stretches the RAW gap to 1.5 × 2.5 = 3.75 s. The batch after it takes six JPEGs,
    // so 13 − 2 − 1 − 6 = 4 files are left for the last step.
    f.power->lowPower = true;
    f.finish();
    f.time.advanceAndRun(3.75);
    EXPECT_EQ(f.requestCount(), 6u) << "low power: the gap is 2.5 times longer";

    f.finish();
    f.scheduler->noteInteraction();
    f.time.advanceAndRun(1.0);
    EXPECT_EQ(f.requestCount(), 0u) << "the batch waits for the interaction window";
    EXPECT_EQ(f.scheduler->pendingCount(), 4u) << "and went back to the queue intact";
    f.time.advanceAndRun(1.0);
    EXPECT_EQ(f.requestCount(), 4u);
}

TEST(ThumbnailSchedulerTest, CourtesyQueueCapsSkipsAndForgetsFolders) {
    SchedulerFixture f;
    f.cacheBusy = true;  // nothing is served: the queue only fills
    for (int folder = 0; folder < 5; ++folder) {
        const std::string path = "/lib/f" + std::to_string(folder);
        f.folders[path] = images(24, path);
    }
    // Five folders of 24 make 120 files against a cap of 96. The 24 of f0 are pushed out, which
    // puts the first file of f1 at the front.
    for (int folder = 0; folder < 5; ++folder) {
        f.scheduler->prewarm(platform::URL::fileURL("/lib/f" + std::to_string(folder), true));
        f.time.runUntilIdle();
    }
    {
        // The queue is read directly, so the scheduler's own lock is held, and the scope ends
        // before the scheduler is called again.
        std::lock_guard g(f.scheduler->stateLock);
        ASSERT_EQ(f.scheduler->deferred.size(), ThumbnailScheduler::courtesyCap);
        EXPECT_EQ(f.scheduler->deferred.front().url, image(0, "/lib/f1")) << "oldest dropped";
    }
    // The name starts with "/lib/f3" without lying inside that folder. Matching by bare prefix
    // would drop its queued file too and leave 71 instead of 72.
    f.folders["/lib/f3 2"] = images(2, "/lib/f3 2");
    f.failures[image(0, "/lib/f3 2").path()] = 3;
    f.scheduler->prewarm(platform::URL::fileURL("/lib/f3 2", true));
    f.time.runUntilIdle();
    // The trailing slash must make no difference: the log line and the cache both get the path
    // without it.
    f.scheduler->abandonFolder("/lib/f3/");
    EXPECT_TRUE(
        f.logged("🧹 SCHEDULER: /lib/f3 fuori dalla libreria — 0 miniature della "
                 "cartella e 24 di cortesia abbandonate"));
    EXPECT_EQ(f.folderDrops, std::vector<std::string>{"/lib/f3"});
    EXPECT_EQ(f.scheduler->pendingCount(), 96u - 24)
        << "a file failed three times is not queued; a sibling named alike stays";
    // Every absolute path lies under the root, so this empties the queue.
    f.scheduler->abandonFolder("/");
    EXPECT_EQ(f.scheduler->pendingCount(), 0u);
}

TEST(ThumbnailSchedulerTest, BackgroundPauseAndHoldReason) {
    SchedulerFixture f;
    EXPECT_EQ(f.scheduler->backgroundPause(), std::nullopt);
    f.cacheBusy = true;
    EXPECT_EQ(f.scheduler->backgroundPause(), ThumbnailScheduler::leastPause);
    f.cacheBusy = false;
    f.scheduler->noteInteraction();
    // The window is still open after 1.5 s and has ended by 2 s. What is left of it here is
    // shorter than leastPause, which is returned instead.
    f.time.clock().advance(1.5);
    EXPECT_EQ(f.scheduler->backgroundPause(), ThumbnailScheduler::leastPause);
    f.time.clock().advance(0.5);
    EXPECT_EQ(f.scheduler->backgroundPause(), std::nullopt);
    f.scheduler->extendInteractionWindow(10);
    EXPECT_NEAR(*f.scheduler->backgroundPause(), 3.0, 1e-6) << "render time clamped to 3 s";
    // The extended window is still open, yet heat decides the pause.
    f.power->thermal = platform::ThermalState::critical;
    EXPECT_EQ(f.scheduler->backgroundPause(), ThumbnailScheduler::hotPause);

    // Heat stays critical through the next checks, which shows the order of the reasons: the open
    // folder comes first, then the image the viewer waits for, then temperature.
    f.scheduler->folderOpening(platform::URL::fileURL("/photos/a", true));
    EXPECT_EQ(f.scheduler->backgroundHoldReason(), "miniature della cartella aperta");
    f.scheduler->folderListedEmpty(platform::URL::fileURL("/photos/a", true));
    f.priorityQueued = true;
    EXPECT_EQ(f.scheduler->backgroundHoldReason(), "il visore aspetta un livello");
    f.priorityQueued = false;
    // Moves past idleAfter so that the interaction noted earlier is long over when heat is to be
    // the reason given.
    f.time.clock().advance(BTBackgroundGovernor::idleAfter + 1);
    EXPECT_EQ(f.scheduler->backgroundHoldReason(), "temperatura");
    f.power->thermal = platform::ThermalState::nominal;
    EXPECT_EQ(f.scheduler->backgroundHoldReason(), std::nullopt);
}

TEST(ThumbnailSchedulerTest, PrewarmListsBrowsableFilesByName) {
    const auto dir = platform::testing::makeScratchFolder("prewarm");
    for (const char* name :
         {"b10.jpg", "b2.jpg", "a.mask.png", "doc.pdf", ".hidden.jpg", "notes.txt", "c.png"}) {
        std::ofstream(dir / name) << "x";
    }
    std::filesystem::create_directory(dir / "sub.jpg");
    // Numbers in names compare by value, so b2 comes before b10, and the limit of 2 cuts off
    // c.png. a.mask.png would sort ahead of both, so its absence shows that it was skipped.
    const auto files =
        ThumbnailScheduler::listPrewarmFiles(platform::URL::fileURL(dir.string(), true), 2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].lastPathComponent(), "b2.jpg");
    EXPECT_EQ(files[1].lastPathComponent(), "b10.jpg");
}

}  // namespace
}  // namespace quillmarsh
