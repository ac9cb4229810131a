#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/cache/CacheNotifications.hpp"
#include "app/viewers/TiledRenderer.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

BitmapImage greyTile(int width, int height) {
    return {width, height,
            std::make_shared<const std::vector<std::uint8_t>>(
                static_cast<std::size_t>(width) * height * 4, 200)};
}

struct Fixture {
    std::atomic<int> decodes = 0;
    std::shared_ptr<TileLoader> loader =
        TileLoader::create(TileLoader::defaultBudget, [this](const platform::URL&, int w, int h) {
            ++decodes;
            return std::optional(greyTile(w, h));
        });
    std::shared_ptr<TileCache> cache = std::make_shared<TileCache>();
    // 3000 x 2000 with levels halved down to 375 x 250.
    ImageDocument document{platform::UUID::random(), platform::URL::fileURL("/p/big.jpg"),
                           std::nullopt, ImageDocument::pyramid(3000, 2000)};
};

TEST(TiledRenderer, FitsAnUntouchedTransformAndAgainOnceTheUserBringsItBack) {
    platform::testing::TestTimeScope time;
    Fixture f;
    TiledRenderer renderer(f.document, f.cache, f.loader);
    renderer.updateViewportSize(800, 600, 1);
    EXPECT_FLOAT_EQ(renderer.transform().scale, std::min(800.0f / 3000, 600.0f / 2000) * 0.95f);
    // Zoomed and panned: a resize keeps them.
    renderer.zoomIn();
    renderer.panBy(10, -4);
    const ImageTransform user = renderer.transform();
    renderer.updateViewportSize(1000, 500, 1);
    EXPECT_EQ(renderer.transform().scale, user.scale);
    EXPECT_EQ(renderer.transform().translationY, -4);
    // Back at scale 1 and no translation: fitted again at the next viewport.
    renderer.setTransform({});
    renderer.updateViewportSize(1000, 500, 1);
    EXPECT_FLOAT_EQ(renderer.transform().scale, 500.0f / 2000 * 0.95f);
    time.runUntilIdle();
}

TEST(TiledRenderer, ZoomsWithinItsLimitsAboutTheImageCentreAndPansDown) {
    platform::testing::TestTimeScope time;
    Fixture f;
    TiledRenderer renderer(f.document, f.cache, f.loader);
    renderer.updateViewportSize(800, 600, 1);
    renderer.panBy(30, 20);
    const auto scaled = [&](float scale) {
        ImageTransform t = renderer.transform();
        t.scale = scale;
        renderer.setTransform(t);
    };
    struct Case {
        float from;
        void (TiledRenderer::*step)();
        float to;
    };
    for (const Case& c : {Case{90, &TiledRenderer::zoomIn, 100}, Case{2, &TiledRenderer::zoomIn, 3},
                          Case{0.12f, &TiledRenderer::zoomOut, 0.1f},
                          Case{0.03f, &TiledRenderer::zoomIn, 0.045f}}) {
        scaled(c.from);
        (renderer.*c.step)();
        EXPECT_FLOAT_EQ(renderer.transform().scale, c.to) << c.from;
    }
    for (const auto& [from, magnification, to] :
         {std::tuple{50.0f, 2.0, 100.0f}, std::tuple{0.2f, -0.9, 0.1f},
          std::tuple{1.0f, 0.25, 1.25f}}) {
        scaled(from);
        renderer.magnify(magnification);
        EXPECT_FLOAT_EQ(renderer.transform().scale, to) << from << " " << magnification;
    }
    // No zoom moves the image's centre on screen.
    EXPECT_EQ(renderer.transform().translationX, 30);
    EXPECT_EQ(renderer.transform().translationY, 20);
    const ViewPoint centre = renderer.screenMap().map({1500, 1000});
    EXPECT_DOUBLE_EQ(centre.x, 400 + 30);
    EXPECT_DOUBLE_EQ(centre.y, 300 + 20) << "translation y runs down the screen";
    time.runUntilIdle();
}

TEST(TiledRenderer, TilesOfEveryLevelCoverTheirPartOfTheFullImage) {
    platform::testing::TestTimeScope time;
    Fixture f;
    TiledRenderer renderer(f.document, f.cache, f.loader);
    renderer.updateViewportSize(800, 600, 1);
    time.runUntilIdle();
    const TileInfo edge{{f.document.id, 3, 1, 0}, tileRect(1, 0, 375, 250), 0};
    // Level 3 is 375 x 250: its tile (1, 0) is 119 x 250 and stands for 952 x 2000.
    const ViewRect full = renderer.fullResolutionRect(edge);
    EXPECT_DOUBLE_EQ(full.x, 2048);
    EXPECT_DOUBLE_EQ(full.width, 119 * 8);
    EXPECT_DOUBLE_EQ(full.height, 2000);
    const TileInfo top{{f.document.id, 0, 8, 0}, tileRect(8, 0, 3000, 2000), 0};
    EXPECT_DOUBLE_EQ(renderer.fullResolutionRect(top).x, 2048);
    // Rows run down the screen, and a pan down moves every tile down alike.
    const TiledScreenMap before = renderer.screenMap();
    renderer.panBy(0, 50);
    const TiledScreenMap after = renderer.screenMap();
    for (double y : {0.0, 256.0, 1999.0}) {
        EXPECT_DOUBLE_EQ(after.map({0, y}).y - before.map({0, y}).y, 50);
        EXPECT_LT(before.map({0, y}).y, before.map({0, y + 256}).y);
    }
    // A quarter turn clockwise puts the image's top edge on the right.
    ImageTransform turned = renderer.transform();
    turned.rotation = static_cast<float>(M_PI / 2);
    turned.translationY = 0;
    renderer.setTransform(turned);
    const ViewPoint topMiddle = renderer.screenMap().map({1500, 0});
    EXPECT_NEAR(topMiddle.x, 400 + 1000 * turned.scale, 1e-3);
    EXPECT_NEAR(topMiddle.y, 300, 1e-3);
    time.runUntilIdle();
}

TEST(TiledRenderer, AFrameDrawsCachedTilesOfItsLevelAndAsksForTheRest) {
    platform::testing::TestTimeScope time;
    Fixture f;
    TiledRenderer renderer(f.document, f.cache, f.loader);
    time.runUntilIdle();
    const int pregenerated = f.decodes;
    // An empty viewport draws and asks for nothing.
    EXPECT_TRUE(renderer.frame().empty());
    time.runUntilIdle();
    EXPECT_EQ(f.cache->count(), 0u);

    renderer.updateViewportSize(800, 600, 1);
    time.runUntilIdle();
    const auto visible = renderer.tileManager().visibleTiles();
    ASSERT_FALSE(visible.empty());
    // A tile of another level in the cache is not drawn in place of a missing one.
    f.cache->insert(greyTile(256, 256), {f.document.id, 0, 0, 0});
    EXPECT_TRUE(renderer.frame().empty());
    EXPECT_EQ(renderer.missingTiles(), static_cast<int>(visible.size()));
    time.runUntilIdle();
    const auto drawn = renderer.frame();
    EXPECT_EQ(drawn.size(), visible.size());
    EXPECT_EQ(renderer.missingTiles(), 0);
    EXPECT_EQ(f.decodes, pregenerated) << "tiles are cut from the pre-generated levels";

    // The tile manager gets the viewport in device pixels.
    renderer.updateViewportSize(400, 300, 2);
    time.runUntilIdle();
    EXPECT_EQ(renderer.tileManager().visibleTiles().size(), visible.size());
}

TEST(TiledRenderer, AChangedFileDropsItsDecodedLevelsAndKeepsItsTiles) {
    platform::testing::TestTimeScope time;
    Fixture f;
    TiledRenderer renderer(f.document, f.cache, f.loader);
    renderer.updateViewportSize(800, 600, 1);
    time.runUntilIdle();
    renderer.frame();
    time.runUntilIdle();
    const auto tiles = f.cache->count();
    const int decodes = f.decodes;
    auto& center = platform::NotificationCenter::defaultCenter();
    ::testing::internal::CaptureStdout();
    center.post(CacheInvalidated{platform::URL::fileURL("/p/other.jpg")});
    center.post(CacheInvalidated{f.document.url});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "🔄 MetalRenderer: Image was modified, invalidating pyramid cache\n");
    time.runUntilIdle();
    EXPECT_EQ(f.cache->count(), tiles);
    // The next tiles come from levels decoded again.
    f.cache->removeAll();
    renderer.frame();
    time.runUntilIdle();
    EXPECT_GT(f.decodes, decodes);
}

// A renderer's report of loaded tiles cleared while they load, as its
// destructor clears it (the view closing, or its reload after
// "CacheInvalidated"): the report is cleared on the tile manager's queue,
// after the report running there, so none reaches it once cleared. (The
// thread sanitizer saw the clearing race the reports.)
TEST(TiledRenderer, AReportClearedWhileTilesLoadHearsNoMoreOfThem) {
    platform::testing::TestTimeScope time;
    Fixture f;
    std::atomic<int> reports = 0;
    auto renderer = std::make_unique<TiledRenderer>(f.document, f.cache, f.loader);
    renderer->setOnTileLoaded([&] { reports.fetch_add(1, std::memory_order_relaxed); });
    renderer->updateViewportSize(3000, 2000, 1);
    renderer->setTransform({});  // level 0: 96 tiles
    renderer->frame();
    // A relaxed count orders nothing: the reports run beside what follows.
    while (reports.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    renderer->setOnTileLoaded(nullptr);
    const int heard = reports.load(std::memory_order_relaxed);
    renderer.reset();
    time.runUntilIdle();
    EXPECT_EQ(reports.load(std::memory_order_relaxed), heard);
}

}  // namespace
}  // namespace quillmarsh
