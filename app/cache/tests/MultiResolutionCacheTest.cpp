#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include "app/cache/CacheDefaults.hpp"
#include "app/cache/CacheFileWatch.hpp"
#include "app/cache/CacheWorkQueue.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/tests/CacheFixture.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::CacheDefaults;
using quillmarsh::CacheLevel;
using quillmarsh::MultiResolutionCache;

// The grid's level comes from the cell size as the grid reads it: clamped to
// 50...1024 points, 280 for values that are no number or not positive, times
// the backing scale, 2 until the grid pushes its screen's. Sizes beyond the
// range once asked for the large level, texts or Booleans were read as
// numbers, and a stored 0 once asked for the tiny level.
TEST(MultiResolutionCacheLevel, GridLevelFollowsTheClampedCellSize) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = CacheDefaults::thumbnailSize.key();
    struct Case {
        std::optional<platform::Value> stored;
        CacheLevel expected;
    };
    const auto check = [&](std::initializer_list<Case> cases) {
        int row = 0;
        for (const Case& c : cases) {
            ++row;
            if (c.stored) {
                defaults.set(key, *c.stored);
            } else {
                defaults.removeObject(key);
            }
            EXPECT_EQ(quillmarsh::gridThumbnailResolution(), c.expected) << "row " << row;
        }
    };
    // Before the grid has pushed a scale.
    check({
        {std::nullopt, CacheLevel::medium},
        {platform::Value(0), CacheLevel::medium},
        {platform::Value(-5), CacheLevel::medium},
        {platform::Value(180), CacheLevel::small},
        {platform::Value(128), CacheLevel::tiny},
    });
    quillmarsh::setGridBackingScale(1);
    check({
        {std::nullopt, CacheLevel::small},
        {platform::Value(0.0), CacheLevel::small},
        {platform::Value(100), CacheLevel::tiny},
        {platform::Value(300.0), CacheLevel::small},
        {platform::Value(800), CacheLevel::medium},
        {platform::Value(1024), CacheLevel::medium},
        {platform::Value(1025), CacheLevel::large},
        {platform::Value(5000), CacheLevel::large},
        {platform::Value(20), CacheLevel::tiny},
        {platform::Value(std::nan("")), CacheLevel::small},
        {platform::Value(true), CacheLevel::tiny},
        {platform::Value("600"), CacheLevel::medium},
    });
    quillmarsh::setGridBackingScale(2);
    defaults.removeObject(key);
}

// A work queue's limits with `places` places, and hooks that run nothing.
quillmarsh::CacheWorkQueue::Limits placesOnly(int places) {
    quillmarsh::CacheWorkQueue::Limits limits;
    limits.concurrency = places;
    return limits;
}
quillmarsh::CacheWorkQueue::Hooks inertHooks() {
    quillmarsh::CacheWorkQueue::Hooks hooks;
    hooks.runSingle = [](quillmarsh::CacheWorkItem) {};
    hooks.runBatch = [](quillmarsh::BatchCacheWorkItem) {};
    hooks.isHeavy = [](const platform::URL&, const quillmarsh::XMPTransformState&) {
        return false;
    };
    return hooks;
}

// The load and the summary read the queues as the dispatcher left them: the
// items waiting in both queues and the places taken, the item in flight named
// only while one runs.
TEST(MultiResolutionCacheSummary, CountsBothQueuesAndNamesTheItemOnlyWhileOneIsInFlight) {
    struct Case {
        int places;
        std::size_t singles, batches;
        quillmarsh::CacheWorkQueueLoad load;
        bool busy;
        std::size_t queued;
        std::string current;
    };
    for (const Case& c :
         {Case{1, 0, 0, {0, 0, 0}, false, 0, ""}, Case{0, 3, 2, {3, 2, 0}, true, 5, ""},
          Case{1, 2, 0, {1, 0, 1}, true, 1, "/p/0.jpg"},
          Case{1, 0, 2, {0, 1, 1}, true, 1, "/p/0.jpg"}}) {
        platform::testing::TestTimeScope time;
        quillmarsh::CacheWorkQueue queue(placesOnly(c.places), inertHooks());
        const auto url = [](std::size_t i) {
            return platform::URL::fileURL(fmt::format("/p/{}.jpg", i));
        };
        for (std::size_t i = 0; i < c.singles; ++i) {
            quillmarsh::CacheWorkItem item;
            item.imageURL = item.standardizedURL = url(i);
            queue.enqueue(std::move(item));
        }
        for (std::size_t i = 0; i < c.batches; ++i) {
            quillmarsh::BatchCacheWorkItem item;
            item.imageURL = item.standardizedURL = url(i);
            queue.enqueueBatch(std::move(item));
        }
        const auto load = queue.load();
        EXPECT_EQ(load.queued, c.load.queued) << c.singles << "+" << c.batches;
        EXPECT_EQ(load.batches, c.load.batches) << c.singles << "+" << c.batches;
        EXPECT_EQ(load.inFlight, c.load.inFlight) << c.singles << "+" << c.batches;
        EXPECT_EQ(load.busy(), c.busy) << c.singles << "+" << c.batches;
        const auto summary = queue.summary();
        EXPECT_EQ(summary.queued, c.queued);
        EXPECT_EQ(summary.currentItem, c.current);
    }
    // The cache's load is its queue's.
    MultiResolutionCache cache;
    EXPECT_FALSE(cache.workQueueLoad().busy());
}

// Queued visible work of the open folder (or below it) or of a recently
// visible image keeps background develops off the engine; prefetch work and a
// sibling folder whose name merely begins with the open folder's do not.
TEST(MultiResolutionCachePriority, PriorityWorkIsVisibleWorkOfTheFolderOrOfRecentImages) {
    struct Case {
        const char* folder;
        quillmarsh::CacheLane lane;
        bool batch;
        bool recentlyVisible;
        bool priority;
    };
    const Case cases[] = {
        {"/p/Photos", quillmarsh::CacheLane::visible, false, false, true},
        {"/p/Photos/2024", quillmarsh::CacheLane::visible, true, false, true},
        {"/p/Photos", quillmarsh::CacheLane::prefetch, false, false, false},
        {"/p/Photos2", quillmarsh::CacheLane::visible, false, false, false},
        {"/p/Other", quillmarsh::CacheLane::visible, true, true, true},
        {"/p/Other", quillmarsh::CacheLane::prefetch, false, true, false},
    };
    for (const Case& c : cases) {
        platform::testing::TestTimeScope time;
        quillmarsh::CacheWorkQueue queue(placesOnly(0), inertHooks());
        queue.setPriorityFolder(platform::URL::fileURL("/p/Photos"));
        const auto image = platform::URL::fileURL(std::string(c.folder) + "/a.cr2");
        if (c.recentlyVisible) queue.noteVisible(image);
        EXPECT_FALSE(queue.hasPriorityWorkQueued());
        if (c.batch) {
            quillmarsh::BatchCacheWorkItem item;
            item.imageURL = item.standardizedURL = image;
            item.parentDirectory = platform::URL::fileURL(c.folder);
            item.lane = c.lane;
            queue.enqueueBatch(std::move(item));
        } else {
            quillmarsh::CacheWorkItem item;
            item.imageURL = item.standardizedURL = image;
            item.parentDirectory = platform::URL::fileURL(c.folder);
            item.lane = c.lane;
            queue.enqueue(std::move(item));
        }
        EXPECT_EQ(queue.hasPriorityWorkQueued(), c.priority) << c.folder;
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

// The memo of the program's own invalidations is pruned only above 512
// entries, of those 3 s old or older, after the new entry is in.
TEST(MultiResolutionCacheFileWatch, TheOwnInvalidationMemoPrunesOnlyOldEntriesAbove512) {
    platform::testing::TestTimeScope time;
    quillmarsh::CacheFileWatch watch(nullptr);
    auto note = [&](int n) {
        watch.noteInternalInvalidation(platform::URL::fileURL(fmt::format("/p/{}.jpg", n)));
    };
    for (int i = 0; i < 512; ++i) note(i);
    time.clock().advance(3.0);
    note(512);
    EXPECT_EQ(watch.internalInvalidationCount(), 1u) << "512 old entries and the new one";
    EXPECT_TRUE(watch.isInternalInvalidation(platform::URL::fileURL("/p/512.jpg")));
    for (int i = 0; i < 512; ++i) note(1000 + i);
    EXPECT_EQ(watch.internalInvalidationCount(), 513u) << "young entries survive";
}

}  // namespace

// The check that throws away a cached level turned by a quarter against the
// source's orientation, judged by the record's stored source geometry first.
namespace cachetest {
namespace {

class MultiResolutionCacheGeometryTest : public CacheFixture {
protected:
    // A record for the URL's current state, with the stored source geometry given.
    void writeRecord(MultiResolutionCache& cache, const URL& url,
                     std::optional<quillmarsh::CacheSourceGeometry> geometry) {
        CacheMetadata record;
        record.originalModificationDate = 0;
        record.cacheCreationDate = 1;
        record.xmpTransform = cache.xmpTransform(url);
        record.formatVersion = 4;
        record.sourceByteSize = 400;
        if (geometry) {
            record.sourceWidth = geometry->width;
            record.sourceHeight = geometry->height;
            record.sourceOrientation = geometry->orientation;
        }
        const fs::path path = cache.recordPath(url, record.xmpTransform);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << record.encoded();
    }
    fs::path writeLevel(MultiResolutionCache& cache, const URL& url) {
        const fs::path path = cache.levelURL(url, R::small, cache.xmpTransform(url)).path();
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "level";
        return path;
    }
};

// The recorded geometry decides, also when the source cannot be read; the
// source is read only when nothing was recorded; no test is made with a
// suffix override in force, for RAW files, square levels or other turns.
TEST_F(MultiResolutionCacheGeometryTest, QuarterTurnedLevelsAreJudgedByTheRecordFirst) {
    // Stored 4000 × 6000 with EXIF orientation 8: displayed 6000 × 4000.
    const quillmarsh::CacheSourceGeometry turned{4000, 6000, 8};
    struct Case {
        std::string name;
        enum Source { unreadable, portrait, raw } source;
        std::optional<quillmarsh::CacheSourceGeometry> recorded;
        bool override;
        std::optional<std::int64_t> stateOrientation;
        int width, height;
        bool deleted;
    };
    const Case cases[] = {
        {"landscape level of a turned record",
         Case::unreadable,
         turned,
         false,
         {},
         256,
         171,
         false},
        {"portrait level of a turned record", Case::unreadable, turned, false, {}, 171, 256, true},
        {"not a quarter turn", Case::unreadable, turned, false, {}, 171, 240, false},
        {"square level", Case::unreadable, turned, false, {}, 256, 256, false},
        {"record over a portrait source", Case::portrait, turned, false, {}, 171, 256, true},
        {"state orientation over the record's", Case::unreadable, turned, false, 1, 256, 171, true},
        {"no record, portrait source read", Case::portrait, {}, false, {}, 256, 171, true},
        {"no record, portrait source fits", Case::portrait, {}, false, {}, 171, 256, false},
        {"no record, unreadable source", Case::unreadable, {}, false, {}, 171, 256, false},
        {"suffix override in force", Case::portrait, {}, true, {}, 256, 171, false},
        {"suffix override with a record", Case::unreadable, turned, true, {}, 171, 256, false},
        {"RAW file", Case::raw, turned, false, {}, 171, 256, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "g" + std::to_string(index++);
        const URL url = c.source == Case::portrait ? photo(stem + ".jpg", 40, 60)
                        : c.source == Case::raw    ? rawFile(stem + ".cr2")
                                                   : garbage(stem + ".jpg");
        auto cache = makeCache();
        if (c.override)
            cache->setCacheSuffixOverrideProvider(
                [](const URL&) -> std::optional<std::string> { return "_offline"; });
        if (c.stateOrientation) {
            XMPTransformState state;
            state.orientation = c.stateOrientation;
            cache->setXMPTransformProvider(
                [state](const URL&) -> std::optional<XMPTransformState> { return state; });
        }
        writeRecord(*cache, url, c.recorded);
        const fs::path level = writeLevel(*cache, url);
        logLines.clear();
        EXPECT_EQ(cache->checkLevelGeometry(c.width, c.height, url, R::small), c.deleted);
        EXPECT_EQ(fs::exists(level), !c.deleted);
        EXPECT_EQ(logLines.size(), c.deleted ? 1u : 0u);
    }
}

TEST_F(MultiResolutionCacheGeometryTest, TheDeletionLogNamesTheStatesOrientation) {
    const URL url = garbage("a.jpg");
    auto cache = makeCache();
    writeRecord(*cache, url, quillmarsh::CacheSourceGeometry{4000, 6000, 8});
    writeLevel(*cache, url);
    ASSERT_TRUE(cache->checkLevelGeometry(171, 256, url, R::small));
    EXPECT_TRUE(logged("🧭 GEOMETRIA: a.jpg @" + std::to_string(quillmarsh::pixelSize(R::small)) +
                       "px (171×256) è girata di un quarto rispetto a tiff:Orientation — — "
                       "livello buttato e rifatto"));
    EXPECT_EQ(cache->recordedSourceGeometry(url, cache->xmpTransform(url)),
              (quillmarsh::CacheSourceGeometry{4000, 6000, 8}));
}

// The synchronous look-ups (the grid's and the drag image's) never show a
// level left turned a quarter from before a turn: it is deleted and logged,
// and nothing is answered until a request makes it again. The main thread's
// look-up reads no source header: it judges by the geometry the first
// look-up learnt.
TEST_F(MultiResolutionCacheGeometryTest, TheSynchronousLookUpsThrowAwayAQuarterTurnedLevel) {
    const URL url = photo("wide.jpg", 300, 200);
    auto cache = makeCache();
    generateAll(*cache, url, {R::tiny});
    const fs::path level = cache->levelURL(url, R::tiny, XMPTransformState{}).path();
    const platform::ImageThumbnail turned{170, 256, std::vector<std::uint8_t>(170 * 256 * 4, 80)};
    const std::function<std::optional<BitmapImage>()> lookUps[] = {
        [&] { return cache->cachedImage(url, R::tiny); },
        [&] { return cache->cachedImageFromMemo(url, R::tiny); },
    };
    for (const auto& lookUp : lookUps) {
        const auto upright = lookUp();
        ASSERT_TRUE(upright);
        EXPECT_GT(upright->width, upright->height);
        ASSERT_TRUE(MultiResolutionCache::writeLevelFile(turned, level, R::tiny));
        logLines.clear();
        EXPECT_FALSE(lookUp());
        EXPECT_FALSE(fs::exists(level));
        EXPECT_TRUE(
            logged("🧭 GEOMETRIA: wide.jpg @256px (170×256) è girata di un quarto "
                   "rispetto a tiff:Orientation — — livello buttato e rifatto"));
        generateAll(*cache, url, {R::tiny});
    }
}

// The develop states an image has levels of, the most recently made first;
// records that do not read and other files of the folder are left out.
TEST_F(MultiResolutionCacheGeometryTest, TheSummaryListsTheReadableRecordsNewestFirst) {
    const URL url = garbage("c.jpg");
    auto cache = makeCache();
    EXPECT_TRUE(cache->cacheMetadataSummary(url).empty()) << "no folder yet";
    XMPTransformState developed;
    developed.exposure = 1.0f;
    const fs::path folder = cache->recordPath(url, developed).parent_path();
    fs::create_directories(folder);
    auto write = [&](const std::string& name, const XMPTransformState& state, double created) {
        CacheMetadata record;
        record.originalModificationDate = 0;
        record.cacheCreationDate = created;
        record.xmpTransform = state;
        record.formatVersion = 4;
        std::ofstream(folder / name) << record.encoded();
    };
    write("metadata.json", XMPTransformState{}, 100);
    write("metadata_x" + developed.cacheFingerprint() + ".json", developed, 200);
    write(".metadata_xhidden.json", developed, 300);
    write("neutral.json", developed, 400);
    std::ofstream(folder / "metadata_xbroken.json") << "{";
    const auto summary = cache->cacheMetadataSummary(url);
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0], std::pair("_x" + developed.cacheFingerprint(), developed));
    EXPECT_EQ(summary[1], std::pair(std::string(), XMPTransformState{}));
}

// Recorded sizes of 0 or a missing side are no geometry; a missing
// orientation counts as 1.
TEST_F(MultiResolutionCacheGeometryTest, RecordedGeometryNeedsBothSidesAboveZero) {
    const URL url = garbage("b.jpg");
    auto cache = makeCache();
    const XMPTransformState state = cache->xmpTransform(url);
    EXPECT_FALSE(cache->recordedSourceGeometry(url, state));
    writeRecord(*cache, url, quillmarsh::CacheSourceGeometry{0, 6000, 8});
    EXPECT_FALSE(cache->recordedSourceGeometry(url, state));
    CacheMetadata record;
    record.xmpTransform = state;
    record.cacheCreationDate = 2;
    record.sourceWidth = 30;
    record.sourceHeight = 20;
    std::ofstream(cache->recordPath(url, state)) << record.encoded();
    EXPECT_EQ(cache->recordedSourceGeometry(url, state),
              (quillmarsh::CacheSourceGeometry{30, 20, 1}));
}

}  // namespace
}  // namespace cachetest
