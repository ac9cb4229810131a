#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/sidebar/FolderPreviewCache.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
namespace fs = std::filesystem;

BitmapImage solid(std::uint8_t level) {
    std::vector<std::uint8_t> rgba(64 * 48 * 4, level);
    for (std::size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 255;
    return BitmapImage{64, 48, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))};
}

const std::uint8_t* pixel(const BitmapImage& image, int x, int y) {
    return &(*image.pixels)[(std::size_t(y) * image.width + x) * 4];
}

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(FolderPreviewCacheSources, OwnImagesInNameOrderThenTwoLevelsDown) {
    const fs::path root = platform::testing::makeScratchFolder("composite-sources");
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"own first",
         {"img10.jpg", "img2.JPG", "notes.txt", ".hidden.jpg", "a/x.png"},
         {"img2.JPG", "img10.jpg", "a/x.png"}},
        {"two levels down", {"a/b/deep.heic", "a/b/c/deeper.jpg"}, {"a/b/deep.heic"}},
        {"at most four",
         {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"},
         {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}},
        {"three levels is too deep", {"a/b/c/deeper.jpg"}, {}},
        {"raw files count", {"shot.CR3", "shot.xmp"}, {"shot.CR3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.name;
        fs::create_directories(folder);
        for (const auto& file : c.files) touch(folder / file);
        auto sources = FolderPreviewCache::selectSources(URL::fileURL(folder.string(), true));
        ASSERT_TRUE(sources);
        std::vector<std::string> names;
        for (const auto& source : *sources)
            names.push_back(fs::relative(source.path(), folder).string());
        EXPECT_EQ(names, c.expected);
    }
    EXPECT_FALSE(
        FolderPreviewCache::selectSources(URL::fileURL((root / "missing").string(), true)));
}

TEST(FolderPreviewCacheComposite, RoundedTilesOnATransparentSquare) {
    const BitmapImage one = FolderPreviewCache::drawComposite({solid(200)});
    ASSERT_EQ(one.width, 512);
    EXPECT_EQ(pixel(one, 120, 120)[0], 200);  // top-left tile
    EXPECT_EQ(pixel(one, 120, 120)[3], 255);
    EXPECT_EQ(pixel(one, 390, 120)[3], 0);  // no second image: transparent
    EXPECT_EQ(pixel(one, 256, 120)[3], 0);  // the gap
    EXPECT_EQ(pixel(one, 5, 5)[3], 0);      // cut by the rounded corner
    EXPECT_EQ(pixel(one, 4, 130)[3], 255);  // the straight edge is whole

    const BitmapImage four = FolderPreviewCache::drawComposite(
        {solid(10), solid(60), solid(110), solid(160), solid(250)});
    const int centres[4][2] = {{120, 120}, {390, 120}, {120, 390}, {390, 390}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pixel(four, centres[k][0], centres[k][1])[0], 10 + 50 * k);
}

class FolderPreviewCacheRequests : public ::testing::Test {
protected:
    void SetUp() override {
        root = platform::testing::makeScratchFolder("composites");
        collaborators.folder = root / "FolderPreviews";
        collaborators.center = &center;
        collaborators.pipelineBusy = [] { return false; };
        collaborators.backgroundDelay = [] { return std::optional<double>(); };
        collaborators.loadTile = [this](const URL& source, FolderPreviewCache::Completion done) {
            {
                std::lock_guard guard(loadsLock);  // two builds load at once
                ++loads[source.lastPathComponent()];
            }
            done(source.lastPathComponent().starts_with("bad") ? std::nullopt
                                                               : std::optional(solid(150)));
        };
        collaborators.prewarmFolder = [this](const URL& folder, int count) {
            prewarmed.push_back(folder.lastPathComponent() + " " + std::to_string(count));
        };
        cache = std::make_shared<FolderPreviewCache>(collaborators);
    }

    // The answer to one request, once every queue has run.
    std::optional<std::optional<BitmapImage>> ask(const URL& folder,
                                                  std::shared_ptr<FolderPreviewCache> on = nullptr,
                                                  bool prewarm = false) {
        auto& target = on ? *on : *cache;
        std::optional<std::optional<BitmapImage>> answer;
        target.requestPreview(folder, prewarm,
                              [&](std::optional<BitmapImage> image) { answer = image; });
        target.diskQueue().sync([] {});
        settleBuilds(target);
        return answer;
    }
    void settleBuilds(FolderPreviewCache& target) {
        for (const auto& queue : target.compositeQueues()) queue.sync([] {});
        time.runUntilIdle();
    }
    URL folder(const std::string& name) {
        fs::create_directories(root / name);
        return URL::fileURL((root / name).string(), true);
    }

    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    fs::path root;
    std::mutex loadsLock;
    std::map<std::string, int> loads;  // loadsLock while builds run
    std::vector<std::string> prewarmed;
    FolderPreviewCache::Collaborators collaborators;
    std::shared_ptr<FolderPreviewCache> cache;
};

TEST_F(FolderPreviewCacheRequests, BuildsOnceThenAnswersFromMemoryAndFromItsFile) {
    // The previews' folder is kept out of desktop search from the start.
    EXPECT_TRUE(fs::exists(collaborators.folder / ".metadata_never_index"));
    const URL album = folder("album");
    touch(root / "album" / "a.jpg");
    std::vector<int> order;
    cache->requestPreview(album, false, [&](auto image) { order.push_back(image ? 1 : -1); });
    auto answer = ask(album);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(loads["a.jpg"], 1);  // the two requests shared one build
    EXPECT_TRUE(fs::exists(cache->diskURL(album)));
    EXPECT_EQ(cache->diskURL(album).filename().string().size(), 64u + 8u);

    bool atOnce = false;
    cache->requestPreview(album, false, [&](auto image) { atOnce = image.has_value(); });
    EXPECT_TRUE(atOnce);

    auto fresh = std::make_shared<FolderPreviewCache>(collaborators);
    auto stored = ask(album, fresh);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->width, 512);
    EXPECT_EQ(loads["a.jpg"], 1);  // read from the file, not built

    // A folder newer than its file is built again.
    fs::last_write_time(cache->diskURL(album),
                        fs::last_write_time(root / "album") - std::chrono::hours(1));
    auto later = std::make_shared<FolderPreviewCache>(collaborators);
    ask(album, later);
    EXPECT_EQ(loads["a.jpg"], 2);
}

// A composite's file outlives launches however old it is; only a change of
// one of its images removes it.
TEST_F(FolderPreviewCacheRequests, AStoredCompositeStaysAcrossLaunchesUntilItsImagesChange) {
    const URL album = folder("album");
    touch(root / "album" / "a.jpg");
    ASSERT_TRUE(ask(album));
    const fs::path file = cache->diskURL(album);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(root / "album", old - std::chrono::hours(1));
    fs::last_write_time(file, old);

    auto relaunched = std::make_shared<FolderPreviewCache>(collaborators);
    relaunched->diskQueue().sync([] {});
    EXPECT_TRUE(fs::exists(file));
    const auto stored = ask(album, relaunched);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(loads["a.jpg"], 1);  // the file, not a new build
}

TEST_F(FolderPreviewCacheRequests, AGridCellsRequestPrewarmsTheFolderFirst) {
    const URL album = folder("album");
    touch(root / "album" / "a.jpg");
    ask(album);  // the crawl's or an invalidation's request
    EXPECT_TRUE(prewarmed.empty());
    auto fresh = std::make_shared<FolderPreviewCache>(collaborators);
    auto stored = ask(album, fresh, true);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(prewarmed, std::vector<std::string>{"album 24"}) << "also when read from its file";
    ask(album, fresh, true);  // answered from memory
    EXPECT_EQ(prewarmed.size(), 1u);
}

// A folder found without images gets no composite for the rest of the
// process, also once it gains some; the next launch builds it.
TEST_F(FolderPreviewCacheRequests, AnEmptyFolderStaysEmptyUntilTheNextLaunch) {
    const URL empty = folder("empty");
    touch(root / "empty" / "notes.txt");
    auto answer = ask(empty);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(cache->isMarkedEmpty(empty));

    touch(root / "empty" / "new.jpg");
    fs::last_write_time(root / "empty", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(cache->isMarkedEmpty(empty));
    answer = ask(empty);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_EQ(loads["new.jpg"], 0);

    auto relaunched = std::make_shared<FolderPreviewCache>(collaborators);
    answer = ask(empty, relaunched);
    ASSERT_TRUE(answer && *answer);
}

// Past 100 composites a new one removes the first of the table (in path
// order), however recently it was shown.
TEST_F(FolderPreviewCacheRequests, AFullMemoryDropsTheFirstCompositeOfTheTable) {
    std::vector<URL> folders;
    for (int k = 0; k <= int(FolderPreviewCache::maxCacheSize); ++k)
        folders.push_back(folder(fmt::format("f{:03}", k)));
    touch(root / "f000" / "a.jpg");
    ASSERT_TRUE(*ask(folders[0]));
    // The others read the same stored composite.
    for (std::size_t k = 1; k < folders.size(); ++k)
        fs::copy_file(cache->diskURL(folders[0]), cache->diskURL(folders[k]));
    for (std::size_t k = 1; k < FolderPreviewCache::maxCacheSize; ++k)
        ASSERT_TRUE(*ask(folders[k])) << k;
    ASSERT_TRUE(cache->cachedPreview(folders[0]));  // shown last
    ASSERT_TRUE(*ask(folders.back()));
    EXPECT_FALSE(cache->cachedPreview(folders[0]));
    for (std::size_t k = 1; k < folders.size(); ++k)
        EXPECT_TRUE(cache->cachedPreview(folders[k])) << k;
}

// Two builds run at once; a build waiting for a quiet pipeline keeps its
// place, so a third folder waits until one of the two is done.
TEST_F(FolderPreviewCacheRequests, TwoBuildsRunAtOnceAndAWaitingBuildKeepsItsPlace) {
    const double start = time.clock().uptime();
    int tests = 0;
    collaborators.pipelineBusy = [&] {
        ++tests;
        return time.clock().uptime() - start < 1.0;
    };
    auto builds = std::make_shared<FolderPreviewCache>(collaborators);
    std::vector<std::string> answered;
    for (const char* name : {"one", "two", "three"}) {
        touch(root / name / "a.jpg");
        builds->requestPreview(folder(name), false, [&answered, name](auto image) {
            if (image) answered.push_back(name);
        });
    }
    builds->diskQueue().sync([] {});
    settleBuilds(*builds);
    EXPECT_EQ(tests, 2) << "the first two builds test the pipeline; the third waits for them";
    EXPECT_TRUE(answered.empty());
    for (int step = 0; step < 8; ++step) {
        time.advanceAndRun(FolderPreviewCache::pipelinePollInterval);
        settleBuilds(*builds);
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<std::string>{"one", "three", "two"}));
    // Four rounds of two busy tests, then each build's quiet one.
    EXPECT_EQ(tests, 2 * 4 + 3);
}

TEST_F(FolderPreviewCacheRequests, GivesUpAfterThreeFailedComposites) {
    const URL broken = folder("broken");
    touch(root / "broken" / "bad.jpg");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto answer = ask(broken);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        EXPECT_EQ(cache->isMarkedEmpty(broken), attempt == 3) << attempt;
    }
    bool answered = false;
    cache->requestPreview(broken, false, [&](auto image) { answered = !image; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(loads["bad.jpg"], 3);
}

// A busy thumbnail pipeline holds the build back: it waits 0.25 s of the
// clock and tests again, until the pipeline is quiet or 30 s have passed.
TEST_F(FolderPreviewCacheRequests, ABusyPipelineDelaysTheBuildUntilQuietOrTheLimit) {
    struct Case {
        double busyFor;
        double builtAfter;
    };
    for (const Case c : {Case{1.0, 1.0}, Case{1000, FolderPreviewCache::pipelineWaitLimit}}) {
        SCOPED_TRACE(c.busyFor);
        const double start = time.clock().uptime();
        collaborators.pipelineBusy = [&] { return time.clock().uptime() - start < c.busyFor; };
        auto busy = std::make_shared<FolderPreviewCache>(collaborators);
        const URL album = folder("busy" + std::to_string(static_cast<int>(c.busyFor)));
        touch(fs::path(album.path()) / "a.jpg");
        std::optional<double> answeredAt;
        busy->requestPreview(album, false, [&](std::optional<BitmapImage> image) {
            if (image) answeredAt = time.clock().uptime() - start;
        });
        for (int step = 0; step < 200 && !answeredAt; ++step) {
            busy->diskQueue().sync([] {});
            settleBuilds(*busy);
            time.advanceAndRun(FolderPreviewCache::pipelinePollInterval);
        }
        settleBuilds(*busy);
        ASSERT_TRUE(answeredAt);
        EXPECT_GE(*answeredAt, c.builtAfter - 1e-9);
        EXPECT_LE(*answeredAt, c.builtAfter + FolderPreviewCache::pipelinePollInterval + 1e-9);
    }
}

TEST_F(FolderPreviewCacheRequests, AChangedSourceRebuildsEveryCompositeThatUsedIt) {
    touch(root / "parent" / "child" / "a.jpg");
    const URL parent = folder("parent"), child = folder("parent/child");
    ASSERT_TRUE(*ask(parent));
    ASSERT_TRUE(*ask(child));
    std::vector<std::string> changed;
    auto watch = center.observe<FolderPreviewDidChange>(
        [&](const FolderPreviewDidChange& e) { changed.push_back(e.folderURL.path()); });
    center.post(CacheInvalidated{URL::fileURL((root / "parent/child/a.jpg").string())});
    cache->invalidationQueue().sync([] {});
    cache->diskQueue().sync([] {});
    settleBuilds(*cache);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{parent.path(), child.path()}));
    EXPECT_EQ(loads["a.jpg"], 4);
}

}  // namespace
}  // namespace quillmarsh
