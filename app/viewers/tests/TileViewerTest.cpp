#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_set>

#include "app/viewers/TileCache.hpp"
#include "app/viewers/TileLoader.hpp"
#include "app/viewers/TileManager.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

BitmapImage solid(int width, int height, std::uint8_t red = 0) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, 255);
    for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = red;
    return {width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

ImageDocument document(std::vector<PyramidLevel> levels) {
    return {platform::UUID::random(), platform::URL::fileURL("/p/big.png"), std::nullopt,
            std::move(levels)};
}

TEST(TileRecords, DocumentsAreTheirIdAndKeysAreAllFourFields) {
    auto a = document({{0, 10, 10}});
    auto b = a;
    b.url = platform::URL::fileURL("/other.png");
    b.pyramidLevels.clear();
    EXPECT_EQ(a, b);
    EXPECT_NE(a, document({{0, 10, 10}}));

    const TileKey key{a.id, 1, 2, 3};
    std::unordered_set<TileKey> keys{key};
    for (TileKey other : {TileKey{a.id, 1, 2, 4}, TileKey{a.id, 0, 2, 3}, TileKey{b.id, 1, 3, 2},
                          TileKey{platform::UUID::random(), 1, 2, 3}}) {
        EXPECT_NE(other, key);
        EXPECT_FALSE(keys.contains(other) && other != key);
    }
    EXPECT_TRUE(keys.contains(TileKey{a.id, 1, 2, 3}));

    auto twice = document({{0, 100, 50}, {0, 7, 7}});
    EXPECT_EQ(twice.level(0)->width, 100);
    EXPECT_EQ(twice.level(1), nullptr);
}

TEST(TileRecords, LevelChoiceFollowsTheScale) {
    const struct {
        float scale;
        std::size_t levels;
        std::int64_t level;
    } cases[] = {{1, 4, 0},     {2, 4, 0},     {0.5f, 4, 1}, {0.3f, 4, 2}, {0.25f, 4, 2},
                 {0.01f, 4, 3}, {0.01f, 2, 1}, {0.7f, 1, 0}, {0.2f, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(selectLevel(c.scale, c.levels), c.level) << c.scale << " " << c.levels;
}

TEST(TileRecords, VisibleTilesCoverTheViewWithEdgesClippedNearestFirst) {
    auto doc = document({{0, 600, 300}});
    auto tiles = visibleTiles(doc, 600, 300, {});
    ASSERT_EQ(tiles.size(), 6u);
    const auto find = [&](std::int64_t x, std::int64_t y) {
        return *std::ranges::find_if(
            tiles, [&](const TileInfo& t) { return t.key.x == x && t.key.y == y; });
    };
    EXPECT_EQ(find(2, 1).rect, (ViewRect{512, 256, 88, 44}));
    EXPECT_EQ(find(2, 1).rect.width * find(2, 1).rect.height * 4, 15'488);
    // The centre (300, 150) is nearest tile (1, 0), whose centre is (384, 128).
    EXPECT_EQ(tiles.front().key.x, 1);
    EXPECT_EQ(tiles.front().key.y, 0);
    for (std::size_t i = 1; i < tiles.size(); ++i)
        EXPECT_LE(tiles[i - 1].priority, tiles[i].priority);

    // A view centred on a tile's centre gives it priority 0; equal distances keep row order.
    auto square = document({{0, 512, 512}});
    tiles = visibleTiles(square, 256, 256, {1, 0, 0, 0});
    ASSERT_FALSE(tiles.empty());
    EXPECT_FLOAT_EQ(tiles.front().priority, std::sqrt(2.0f) * 128);
    EXPECT_EQ(tiles[0].key.x, 0);
    EXPECT_EQ(tiles[1].key.x, 1);
    tiles = visibleTiles(square, 256, 256, {1, 128, 128, 0});
    EXPECT_EQ(tiles.front().priority, 0);
    EXPECT_EQ(tiles.front().key.x, 0);

    EXPECT_TRUE(visibleTiles(document({}), 600, 300, {}).empty());
    EXPECT_TRUE(visibleTiles(doc, 600, 300, {1, -5000, 0, 0}).empty());  // all right of it
    EXPECT_TRUE(visibleTiles(doc, 600, 300, {1, 0, 5000, 0}).empty());   // all below it
    // Scale 0.5 without a level 1: nothing.
    EXPECT_TRUE(visibleTiles(document({{0, 600, 300}, {2, 150, 75}}), 600, 300, {0.5f}).empty());
}

// On a coarser level the view covers the level pixels it shows on screen:
// the scale is of full-resolution pixels, a level pixel is the level's factor
// larger, and a pan moves the view by as many level pixels as it shows.
TEST(TileRecords, VisibleTilesOfACoarserLevelAreTheOnesOnScreen) {
    const auto doc = document({{0, 2048, 2048}, {1, 1024, 1024}});
    const auto columns = [](const std::vector<TileInfo>& tiles) {
        std::set<std::int64_t> seen;
        for (const auto& t : tiles) {
            EXPECT_EQ(t.key.level, 1);
            seen.insert(t.key.x);
        }
        return seen;
    };
    // Fitted on the centre: the middle half of the level, not all of it.
    const auto centred = visibleTiles(doc, 512, 512, {0.5f, 0, 0, 0});
    EXPECT_EQ(columns(centred), (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(centred.size(), 9u);
    // Panned right by 700 points: the level's left 68 pixels are on screen
    // (the range's far edge rounds up a column, as on level 0).
    const auto panned = visibleTiles(doc, 512, 512, {0.5f, 700, 0, 0});
    EXPECT_EQ(columns(panned), (std::set<std::int64_t>{0, 1}));
    // Panned down by 700 points (translation y runs down): the top rows.
    const auto pannedDown = visibleTiles(doc, 512, 512, {0.5f, 0, 700, 0});
    ASSERT_FALSE(pannedDown.empty());
    for (const auto& tile : pannedDown) EXPECT_LE(tile.key.y, 1);
    const auto pannedUp = visibleTiles(doc, 512, 512, {0.5f, 0, -700, 0});
    ASSERT_FALSE(pannedUp.empty());
    EXPECT_EQ(pannedUp.back().key.y, 3);
}

TEST(TileRecords, PyramidHalvesBySizeFromTheWidth) {
    auto levels = ImageDocument::pyramid(1001, 333);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].width, 500);
    EXPECT_EQ(levels[1].height, 166);
    EXPECT_EQ(levels[2].width, 250);
    EXPECT_TRUE(ImageDocument::pyramid(0, 10).empty());
}

TEST(TileCache, EvictsTheLeastRecentlyUsedWithinItsBudget) {
    platform::testing::TestTimeScope time;
    const auto id = platform::UUID::random();
    TileCache cache(3 * 262'144);
    const TileKey a{id, 0, 0, 0}, b{id, 0, 1, 0}, c{id, 0, 2, 0}, d{id, 0, 3, 0};
    cache.insert(solid(256, 256, 1), a);
    cache.insert(solid(256, 256, 2), b);
    cache.insert(solid(256, 256, 3), c);
    const double firstStored = *cache.lastAccessTime(a);
    time.clock().advance(5);
    // A second insert keeps the first texture and only refreshes a: its
    // access time and its place in the access order.
    cache.insert(solid(256, 256, 9), a);
    EXPECT_EQ(*cache.lastAccessTime(a), firstStored + 5);
    EXPECT_EQ(*cache.lastAccessTime(b), firstStored);
    EXPECT_EQ(cache.currentMemoryUsage(), 3 * 262'144);
    EXPECT_EQ((*cache.textureForDrawing(a)->pixels)[0], 1);
    cache.insert(solid(256, 256, 4), d);  // b is the oldest now
    EXPECT_FALSE(cache.contains(b));
    EXPECT_TRUE(cache.contains(a));
    cache.insert(solid(88, 44), b);  // fits beside the three
    EXPECT_EQ(cache.currentMemoryUsage(), 3 * 262'144 - 262'144 + 15'488 + 262'144 - 262'144);
    // A tile above the whole budget empties the cache and is kept.
    cache.insert(solid(1024, 1024), {id, 1, 0, 0});
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.currentMemoryUsage(), 1024 * 1024 * 4);
}

TEST(TileLoader, LevelsAreDecodedOnceAndWholeDocumentsLeaveTheBudget) {
    platform::testing::TestTimeScope time;
    std::atomic<int> decodes = 0;
    auto loader = TileLoader::create(1000 * 1000 * 4 + 10, [&](const platform::URL&, int w, int h) {
        ++decodes;
        return std::optional(solid(w, h));
    });
    std::vector<std::string> printed;
    loader->print = [&](const std::string& line) { printed.push_back(line); };
    auto first = document({{0, 1000, 500}, {1, 500, 250}});
    auto second = document({{0, 1000, 1000}});
    loader->pregeneratePyramid(first);
    time.runUntilIdle();
    EXPECT_EQ(decodes, 2);
    EXPECT_EQ(printed,
              (std::vector<std::string>{"📊 Starting pyramid pre-generation for: big.png",
                                        "📊 Completed pyramid pre-generation for: big.png"}));
    std::optional<TileLoader::TileResult> edge;
    loader->loadTile(first, {first.id, 0, 3, 1}, [&](TileLoader::TileResult r) { edge = r; });
    time.runUntilIdle();
    EXPECT_EQ(decodes, 2);
    ASSERT_TRUE(edge && *edge);
    EXPECT_EQ((*edge)->width, 232);
    EXPECT_EQ((*edge)->height, 244);
    EXPECT_EQ(loader->cacheMemoryUsage(), (1000 * 500 + 500 * 250) * 4);

    // A level above the whole budget empties the cache, is kept and decoded once.
    auto small = TileLoader::create(1000, [&](const platform::URL&, int w, int h) {
        ++decodes;
        return std::optional(solid(w, h));
    });
    const int before = decodes;
    EXPECT_TRUE(small->scaledImage(first, 1));
    EXPECT_TRUE(small->scaledImage(first, 1));
    EXPECT_EQ(decodes, before + 1);
    EXPECT_EQ(small->cacheMemoryUsage(), 500 * 250 * 4);
    EXPECT_TRUE(small->scaledImage(first, 0));
    EXPECT_EQ(small->cacheMemoryUsage(), 1000 * 500 * 4)
        << "the earlier level left with its document";

    loader->scaledImage(second, 0);  // evicts the first document whole
    EXPECT_EQ(loader->cacheMemoryUsage(), 1000 * 1000 * 4);
    loader->clearCache(second.id);
    EXPECT_EQ(loader->cacheMemoryUsage(), 0);

    // Missing level, outside tile, unreadable file: the gradient placeholder.
    auto unreadable = TileLoader::create(
        TileLoader::defaultBudget,
        [](const platform::URL&, int, int) { return std::optional<BitmapImage>(); });
    std::vector<BitmapImage> answers;
    std::mutex answered;  // the two loaders answer on their own queues
    const auto keep = [&](TileLoader::TileResult r) {
        std::lock_guard lock(answered);
        answers.push_back(*r);
    };
    loader->loadTile(first, {first.id, 7, 0, 0}, keep);
    loader->loadTile(first, {first.id, 0, 9, 0}, keep);
    unreadable->loadTile(first, {first.id, 0, 0, 0}, keep);
    time.runUntilIdle();
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.width, 256);
        const auto& p = *answer.pixels;
        const std::size_t at = (100 * 256 + 200) * 4;
        EXPECT_EQ(p[at], static_cast<std::uint8_t>(200.0f / 256 * 255));
        EXPECT_EQ(p[at + 1], static_cast<std::uint8_t>(100.0f / 256 * 255));
        EXPECT_EQ(p[at + 2], 128);
    }
}

// Levels are the pixels as stored, the file's orientation not applied.
TEST(TileLoader, LevelsOfARealFileComeAsStoredAtTheirSize) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("tiles");
    const auto path = folder / "turned.jpg";
    // Stored 400 x 200, left half red; orientation 6 would show it 200 x 400, red on top.
    platform::ImageThumbnail stored{400, 200, std::vector<std::uint8_t>(400 * 200 * 4, 255)};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            auto* p = &stored.rgba[(y * 400 + x) * 4];
            p[1] = p[2] = x < 200 ? 0 : 255;
        }
    ASSERT_TRUE(testing::writeTestJPEG(stored, path, 6));
    auto document = TileLoader::openDocument(platform::URL::fileURL(path.string()));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pyramidLevels.size(), 2u);
    EXPECT_EQ(document->pyramidLevels[0].width, 400);
    EXPECT_EQ(document->pyramidLevels[0].height, 200);
    ASSERT_TRUE(document->metadata);
    EXPECT_EQ(document->metadata->orientation, 6u);
    auto loader = TileLoader::create();
    for (std::int64_t index : {0, 1}) {
        auto level = loader->scaledImage(*document, index);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->width, document->pyramidLevels[index].width);
        EXPECT_EQ(level->height, document->pyramidLevels[index].height);
        const auto& p = *level->pixels;
        const std::size_t left = (5 * level->width + 5) * 4;
        EXPECT_GT(p[left + 0], 200);  // red on the left
        EXPECT_LT(p[left + 1], 60);
        const std::size_t right = (5 * level->width + level->width - 5) * 4;
        EXPECT_GT(p[right + 1], 200);  // white on the right
    }
}

TEST(TileManager, RequestsEachMissingVisibleTileOnceAndCachesTheAnswers) {
    platform::testing::TestTimeScope time;
    std::atomic<int> decodes = 0;
    auto loader =
        TileLoader::create(TileLoader::defaultBudget, [&](const platform::URL&, int w, int h) {
            ++decodes;
            return std::optional(solid(w, h));
        });
    auto cache = std::make_shared<TileCache>();
    auto manager = TileManager::create(document({{0, 600, 300}}), cache, loader);
    manager->updateViewport(600, 300, {});
    manager->loadVisibleTiles();
    manager->loadVisibleTiles();
    time.runUntilIdle();
    EXPECT_EQ(manager->visibleTiles().size(), 6u);
    EXPECT_EQ(cache->count(), 6u);
    EXPECT_EQ(decodes, 1);
    manager->loadVisibleTiles();
    time.runUntilIdle();
    EXPECT_EQ(cache->count(), 6u);
    EXPECT_EQ(cache->currentMemoryUsage(), (600 * 300) * 4);
}

}  // namespace
}  // namespace quillmarsh
