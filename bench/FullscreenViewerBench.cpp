// The viewers against bare anchors on the same data, as ratios:
// - first picture of a 24-MP JPEG whose 512-pixel level is in memory (the
//   coordinator from loadImage to the texture it draws) against the bare copy
//   of that level's bytes, and from the level file on disk against libvips
//   decoding the same file;
// - one pan or zoom frame of a 100-MP image from the tile cache (visible set,
//   one lookup per tile, QPainter drawing the tiles into a 1920 x 1080 frame)
//   against QPainter drawing one 1920 x 1080 image into the same frame.
// - from a page to the sharpest stored level on screen against the bare
//   decode of that level file: paging through a run of photos at a human
//   pace (a page every half second), and a cold page (a fresh viewer).
// Goals: 16 ms (memory) and 50 ms (disk) to the first picture; 8 ms a frame;
// 150 ms to the sharpest stored level.
//
//   bench_FullscreenViewerBench [benchmark options]
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/TileManager.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "app/viewers/ui/TiledImageView.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;

fs::path scratch() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "qm-viewer-bench-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    return folder;
}

// A photo-like picture: smooth gradients with fine detail, so JPEG sizes are real.
platform::ImageThumbnail photo(int width, int height) {
    platform::ImageThumbnail image{width, height,
                                   std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &image.rgba[(std::size_t(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        }
    return image;
}

struct Photos {
    std::shared_ptr<MultiResolutionCache> cache;
    std::vector<platform::URL> urls;
    BitmapImage memoryLevel;
};

Photos& photos() {
    static Photos p = [] {
        Photos made;
        MultiResolutionCache::Collaborators collaborators;
        collaborators.cacheDirectory = scratch() / "cache";
        made.cache = std::make_shared<MultiResolutionCache>(collaborators);
        const auto pixels = photo(6000, 4000);
        for (const char* name : {"a.jpg", "b.jpg"}) {
            const fs::path path = scratch() / name;
            quillmarsh::testing::writeTestJPEG(pixels, path);
            const auto url = platform::URL::fileURL(path.string());
            made.cache->levelsForBatch(url, {CacheLevel::small}, made.cache->xmpTransform(url));
            made.urls.push_back(url);
        }
        made.memoryLevel = *made.cache->cachedImage(made.urls[0], CacheLevel::small);
        return made;
    }();
    return p;
}

struct MemorySource : FullscreenLevelSource {
    explicit MemorySource(std::shared_ptr<MultiResolutionCache> cache)
        : FullscreenLevelSource(std::move(cache)) {}
    BitmapImage level;
    std::optional<BitmapImage> memoryTexture(const platform::URL&, CacheLevel) override {
        return level;
    }
};

// One viewer per picture, so that no later step of the ladder runs alongside.
// The main thread sleeps until main-queue work arrives, as the application's
// event loop does, rather than spinning beside the decode's workers.
void firstPictures(benchmark::State& state, std::shared_ptr<FullscreenLevelSource> source) {
    auto loop = platform::testing::TestMainLoop::install();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& url = photos().urls[next++ % 2];
        auto coordinator = FullscreenViewerCoordinator::create(source, {});
        coordinator->loadImage(url);
        while (coordinator->currentResolution().find("px") == std::string::npos) {
            platform::DispatchQueue::waitUntilIdleOrMainWork();
            loop->drain();
        }
        benchmark::DoNotOptimize(coordinator->drawnTexture());
        coordinator->close();
    }
    platform::DispatchQueue::setMainExecutor(nullptr);
}

void BM_FirstPictureFromMemory(benchmark::State& state) {
    auto source = std::make_shared<MemorySource>(photos().cache);
    source->level = photos().memoryLevel;
    firstPictures(state, source);
}
BENCHMARK(BM_FirstPictureFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorCopyLevelBytes(benchmark::State& state) {
    const auto& level = *photos().memoryLevel.pixels;
    std::vector<std::uint8_t> copy(level.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), level.data(), level.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_AnchorCopyLevelBytes)->Unit(benchmark::kMillisecond);

void BM_FirstPictureFromDisk(benchmark::State& state) {
    firstPictures(state, FullscreenLevelSource::make(photos().cache));
}
BENCHMARK(BM_FirstPictureFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorLibraryDecodesTheLevelFile(benchmark::State& state) {
    const auto url = photos().cache->cachedLevelURLs(photos().urls[0], {CacheLevel::small});
    const std::string path = url.at(CacheLevel::small).path();
    for (auto _ : state) {
        VipsImage* image =
            vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        size_t size = 0;
        void* bytes = image ? vips_image_write_to_memory(image, &size) : nullptr;
        benchmark::DoNotOptimize(bytes);
        g_free(bytes);
        if (image) g_object_unref(image);
    }
}
BENCHMARK(BM_AnchorLibraryDecodesTheLevelFile)->Unit(benchmark::kMillisecond);

// From a page to the sharpest stored level on screen (the ladder 512 -> 1024
// -> 2048, 50 ms between displays, every level stored), through the real
// cache and queues, against the bare decode of that 2048-pixel level file.
// Goal: 150 ms.
struct StoredLadder {
    std::shared_ptr<MultiResolutionCache> cache;
    std::vector<platform::URL> urls;
    std::string largeLevel;
};

StoredLadder& storedLadder() {
    static StoredLadder l = [] {
        StoredLadder made;
        made.cache = photos().cache;
        const auto pixels = photo(6000, 4000);
        for (const char* name : {"c.jpg", "d.jpg"}) {
            const fs::path path = scratch() / name;
            quillmarsh::testing::writeTestJPEG(pixels, path);
            const auto url = platform::URL::fileURL(path.string());
            made.cache->levelsForBatch(url,
                                       {CacheLevel::small, CacheLevel::medium, CacheLevel::large},
                                       made.cache->xmpTransform(url));
            made.urls.push_back(url);
        }
        made.largeLevel = made.cache->cachedLevelURLs(made.urls[0], {CacheLevel::large})
                              .at(CacheLevel::large)
                              .path();
        return made;
    }();
    return l;
}

void BM_PageToSharpestStoredLevel(benchmark::State& state) {
    auto& ladder = storedLadder();
    const auto bareDecode = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto decoded = platform::ImageSource::decode(ladder.largeLevel);
        benchmark::DoNotOptimize(decoded);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double bare = 0;
    for (int i = 0; i < 5; ++i) bare += bareDecode() / 5;
    auto source = FullscreenLevelSource::make(ladder.cache);
    auto loop = platform::testing::TestMainLoop::install();
    const std::size_t madeBefore = ladder.cache->completedCount();
    std::size_t next = 0;
    double total = 0;
    for (auto _ : state) {
        const auto& url = ladder.urls[next++ % 2];
        auto coordinator = FullscreenViewerCoordinator::create(source, {});
        const auto start = std::chrono::steady_clock::now();
        coordinator->loadImage(url);
        while (coordinator->currentResolution() != "2048px (DISK)") loop->drain();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        coordinator->close();
        loop->runUntilIdle();
    }
    platform::DispatchQueue::setMainExecutor(nullptr);
    const double page = total / static_cast<double>(state.iterations());
    state.counters["pageMs"] = page * 1000;
    state.counters["bareDecodeMs"] = bare * 1000;
    state.counters["ratio"] = bare > 0 ? page / bare : 0;
    state.counters["levelsMade"] = static_cast<double>(ladder.cache->completedCount() - madeBefore);
}
BENCHMARK(BM_PageToSharpestStoredLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real source, counting the levels asked of the cache.
struct CountingSource : FullscreenLevelSource {
    explicit CountingSource(std::shared_ptr<MultiResolutionCache> cache)
        : FullscreenLevelSource(std::move(cache)) {}
    int levelsAsked = 0;
    void requestLevel(const platform::URL& url, CacheLevel level, LevelCompletion done) override {
        ++levelsAsked;
        FullscreenLevelSource::requestLevel(url, level, std::move(done));
    }
};

std::vector<platform::URL>& storedRun() {
    static std::vector<platform::URL> run = [] {
        std::vector<platform::URL> made;
        const auto& cache = storedLadder().cache;
        const auto pixels = photo(6000, 4000);
        for (int i = 0; i < 6; ++i) {
            const fs::path path = scratch() / ("run" + std::to_string(i) + ".jpg");
            quillmarsh::testing::writeTestJPEG(pixels, path);
            const auto url = platform::URL::fileURL(path.string());
            cache->levelsForBatch(url, {CacheLevel::small, CacheLevel::medium, CacheLevel::large},
                                  cache->xmpTransform(url));
            made.push_back(url);
        }
        return made;
    }();
    return run;
}

// One viewer opened on a photo for two seconds, then paging forward through
// six photos (wrapping) every half second (and every second): the time from
// each page to 2048 on screen, against the bare decode of a 2048 level file.
void BM_PageToSharpestLevelAtAHumanPace(benchmark::State& state) {
    const auto& run = storedRun();
    const auto bareDecode = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto decoded = platform::ImageSource::decode(storedLadder().largeLevel);
        benchmark::DoNotOptimize(decoded);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double bare = 0;
    for (int i = 0; i < 5; ++i) bare += bareDecode() / 5;
    auto source = std::make_shared<CountingSource>(storedLadder().cache);
    auto loop = platform::testing::TestMainLoop::install();
    auto coordinator = FullscreenViewerCoordinator::create(source, {});
    std::size_t next = 0;
    const auto page = [&](double pace) {
        const std::size_t n = run.size();
        const std::size_t at = next++ % n;
        FullscreenViewerCoordinator::ViewInputs inputs;
        inputs.imageURL = run[at];
        const auto start = std::chrono::steady_clock::now();
        coordinator->update(inputs);
        loop->drain();
        while (coordinator->currentResolution() != "2048px (DISK)") loop->drain();
        const auto shown = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
               pace)
            loop->drain();
        return std::chrono::duration<double>(shown - start).count();
    };
    page(2.0);  // a first look at the photo the viewer opened on
    const int askedBefore = source->levelsAsked;
    double total = 0, worst = 0;
    for (auto _ : state) {
        const double seconds = page(static_cast<double>(state.range(0)) / 1000);
        total += seconds;
        worst = std::max(worst, seconds);
    }
    coordinator->close();
    coordinator.reset();
    loop->runUntilIdle();
    platform::DispatchQueue::setMainExecutor(nullptr);
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["pageMs"] = mean * 1000;
    state.counters["worstPageMs"] = worst * 1000;
    state.counters["bareDecodeMs"] = bare * 1000;
    state.counters["ratio"] = bare > 0 ? mean / bare : 0;
    state.counters["levelsAskedOnPages"] = source->levelsAsked - askedBefore;
}
BENCHMARK(BM_PageToSharpestLevelAtAHumanPace)
    ->ArgName("paceMs")
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12);

// --- Tiles ---

struct Tiled {
    std::shared_ptr<TileCache> cache = std::make_shared<TileCache>();
    std::shared_ptr<TileManager> manager;
    std::vector<ImageTransform> frames;
};

constexpr double frameWidth = 1920;
constexpr double frameHeight = 1080;

Tiled& tiled() {
    static Tiled t = [] {
        Tiled made;
        const fs::path path = scratch() / "huge.jpg";
        quillmarsh::testing::writeTestJPEG(photo(12000, 8400), path, 1, 85);
        auto document = TileLoader::openDocument(platform::URL::fileURL(path.string()));
        made.manager = TileManager::create(*document, made.cache);
        made.manager->makeTexture = tileTexture;  // as the tiled view keeps them
        // A pan across the middle at full size, then a zoom out to the whole image.
        for (int step = 0; step < 8; ++step)
            made.frames.push_back({1.0f, -2000.0 + step * 500.0, 300.0, 0});
        for (float scale : {0.7f, 0.5f, 0.35f, 0.25f, 0.15f, 0.1f})
            made.frames.push_back({scale, 0, 0, 0});
        auto loop = platform::testing::TestMainLoop::install();
        for (const auto& frame : made.frames) {
            made.manager->updateViewport(frameWidth, frameHeight, frame);
            made.manager->loadVisibleTiles();
            loop->runUntilIdle();
        }
        platform::DispatchQueue::setMainExecutor(nullptr);
        return made;
    }();
    return t;
}

void BM_TiledFrame(benchmark::State& state) {
    auto& t = tiled();
    QImage target(static_cast<int>(frameWidth), static_cast<int>(frameHeight),
                  QImage::Format_RGB32);
    std::size_t next = 0;
    std::int64_t drawn = 0;
    for (auto _ : state) {
        const auto& frame = t.frames[next++ % t.frames.size()];
        t.manager->updateViewport(frameWidth, frameHeight, frame);
        const auto tiles = t.manager->visibleTiles();
        const auto& levels = t.manager->imageDocument().pyramidLevels;
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::black);
        for (const auto& tile : tiles) {
            const auto texture = t.cache->textureForDrawing(tile.key);
            if (!texture) continue;
            const auto& level = levels[static_cast<std::size_t>(tile.key.level)];
            // Level pixels to frame pixels: the level's scale is s * full / level width.
            const double s = frame.scale * static_cast<double>(levels[0].width) /
                             static_cast<double>(level.width);
            const double x =
                frameWidth / 2 + frame.translationX + (tile.rect.x - level.width / 2.0) * s;
            const double y =
                frameHeight / 2 + frame.translationY + (tile.rect.y - level.height / 2.0) * s;
            painter.drawImage(QRectF(x, y, tile.rect.width * s, tile.rect.height * s),
                              tileImage(*texture));
            ++drawn;
        }
    }
    state.counters["tiles/frame"] =
        benchmark::Counter(static_cast<double>(drawn) / static_cast<double>(state.iterations()));
    state.counters["cacheMiB"] =
        benchmark::Counter(static_cast<double>(t.cache->currentMemoryUsage()) / 1048576.0);
}
BENCHMARK(BM_TiledFrame)->Unit(benchmark::kMillisecond);

void BM_AnchorOneImageFrame(benchmark::State& state) {
    QImage target(static_cast<int>(frameWidth), static_cast<int>(frameHeight),
                  QImage::Format_RGB32);
    const auto pixels = photo(static_cast<int>(frameWidth), static_cast<int>(frameHeight));
    const QImage image(pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4,
                       QImage::Format_RGBA8888);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::black);
        painter.drawImage(QPointF(0, 0), image);
    }
}
BENCHMARK(BM_AnchorOneImageFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(scratch(), error);
    return 0;
}
