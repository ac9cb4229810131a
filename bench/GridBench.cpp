// The grid's work per event, each beside an anchor measured in the same run:
// rebuilding the items of 5,000 and 100,000 browser items (anchor: copying
// the browser items), indexing their identifiers alone (anchor: the
// string-keyed hash map the index stands in for), flushing one batch of 256- and 512-pixel pictures
// into the thumbnail store (anchor: copying their pixels once), building one frame of a 2560 x 1440
// view with about 60 visible cells while it scrolls (anchor: the geometry of those cells alone),
// and a rating key from the press to the rating in the sidecar (anchor: the rating service's write
// of that sidecar).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/grid/GridCommandBridge.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridIDIndex.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "bench/GridBenchReport.hpp"
#include "bench/GridBenchView.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace {

using namespace quillmarsh;

std::vector<BrowserItem> browserItems(int n) {
    std::vector<BrowserItem> items;
    items.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        items.push_back(BrowserItem::image(
            testing::imageFile(fmt::format("/photos/day{}/IMG_{:05}.JPG", i / 500, i))));
    return items;
}

// A new folder under the temporary directory, removed with everything in it
// when the benchmark ends; empty when it could not be made.
struct ScratchFolder {
    std::filesystem::path path;

    explicit ScratchFolder(const char* name) {
        std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
        if (const char* made = mkdtemp(pattern.data())) path = made;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

BitmapImage raster(int side) {
    auto pixels =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(side) * side * 4, 128);
    return {side, side, pixels};
}

// The cells as the grid builds them, with what its lookups add (alias marks,
// and sidecar requests, for lists of up to 5,000 items).
void BM_ItemRebuild(benchmark::State& state) {
    state.SetLabel("anchor: copying the browser items (BM_ItemRebuildAnchorCopy)");
    platform::testing::TestTimeScope time;
    const auto items = browserItems(static_cast<int>(state.range(0)));
    GridController grid{{}, GridCommands::none(), GridPictureSource::none()};
    grid.setViewSize(2560, 1440);
    GridLookups::Services services;
    services.readXMP = [](const platform::URL&) { return std::optional<XMPMetadata>(); };
    GridLookups lookups(grid, std::move(services));
    for (auto _ : state) {
        std::vector<MGGridItem> cells = makeGridItems(items, [&] { lookups.beginListing(items); });
        for (std::size_t i = 0; i < items.size(); ++i) lookups.decorate(cells[i], items[i]);
        grid.setItems(std::move(cells));
        grid.cancelLayoutAnimation();
        state.PauseTiming();
        time.runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ItemRebuild)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ItemRebuildAnchorCopy(benchmark::State& state) {
    state.SetLabel("the anchor: std::vector<BrowserItem> copy");
    const auto items = browserItems(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<BrowserItem> copy = items;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ItemRebuildAnchorCopy)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

std::vector<std::string> itemIDs(int n) {
    std::vector<std::string> ids;
    for (const BrowserItem& item : browserItems(n)) ids.push_back(item.id());
    return ids;
}

// Indexing a listing's identifiers and finding each once.
void BM_IDIndex(benchmark::State& state) {
    state.SetLabel("anchor: std::unordered_map<std::string, int64_t> (BM_IDIndexAnchorMap)");
    const auto ids = itemIDs(static_cast<int>(state.range(0)));
    GridIDIndex index;
    for (auto _ : state) {
        index.rebuild(
            ids.size(), GridIDIndex::Duplicates::keepLast,
            [&](std::size_t i) { return GridIDIndex::hash(ids[i]); },
            [&](std::size_t a, std::size_t b) { return ids[a] == ids[b]; });
        std::size_t sum = 0;
        for (const std::string& id : ids)
            sum += *index.find(GridIDIndex::hash(id), [&](std::size_t i) { return ids[i] == id; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_IDIndex)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_IDIndexAnchorMap(benchmark::State& state) {
    state.SetLabel("the anchor: std::unordered_map insert + find of each identifier");
    const auto ids = itemIDs(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, std::int64_t> index;
    for (auto _ : state) {
        index.clear();
        for (std::size_t i = 0; i < ids.size(); ++i) index[ids[i]] = static_cast<std::int64_t>(i);
        std::int64_t sum = 0;
        for (const std::string& id : ids) sum += index.find(id)->second;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_IDIndexAnchorMap)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One flush while the user interacts (at most four installs or 1 ms; idle
// flushes take up to twelve within 4 ms) of converted pictures.
void BM_StoreFlush(benchmark::State& state) {
    state.SetLabel("anchor: memcpy of the pixels of the 4 pictures (BM_StoreFlushAnchorCopy)");
    platform::testing::TestTimeScope time;
    const int side = static_cast<int>(state.range(0));
    const BitmapImage image = raster(side);
    ThumbnailStore store([](const MGGridItem&, std::int64_t) {}, [] {});
    int round = 0;
    for (auto _ : state) {
        store.noteInteraction();  // holds the queued flush back on the test clock
        for (int i = 0; i < 4; ++i) {
            ThumbnailStore::Delivery d;
            d.url = platform::URL::fileURL(fmt::format("/p/{}-{}.jpg", round, i));
            d.pixelSize = side;
            d.image = image;
            store.setThumbnail(std::move(d));
        }
        ++round;
        while (store.queuedUploads() < 4) {
            platform::DispatchQueue::waitUntilIdleOrMainWork();
            time.mainLoop().drain();
        }
        const auto start = std::chrono::steady_clock::now();
        store.flushUploads();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["installs"] = 4;
}
BENCHMARK(BM_StoreFlush)
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

void BM_StoreFlushAnchorCopy(benchmark::State& state) {
    state.SetLabel("the anchor: std::memcpy of the pixels of each of the 4 pictures");
    const int side = static_cast<int>(state.range(0));
    const BitmapImage image = raster(side);
    std::vector<std::uint8_t> target(image.pixels->size());
    for (auto _ : state) {
        // The four pictures of the flushed batch.
        for (int i = 0; i < 4; ++i)
            std::memcpy(target.data(), image.pixels->data(), target.size());
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_StoreFlushAnchorCopy)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_FrameBuild(benchmark::State& state) {
    state.SetLabel("anchor: GridController::cellRect of each visible cell (BM_FrameBuildAnchorGeometry)");
    bench::ScrollingGridView view(2000, 120);
    testing::FixedFonts fonts;
    std::size_t ops = 0;
    for (auto _ : state) {
        view.scrollOn();
        const GridDrawList frame = view.grid.buildFrame(fonts);
        ops = frame.ops.size();
        benchmark::DoNotOptimize(frame.ops.data());
    }
    state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_FrameBuild)->Unit(benchmark::kMicrosecond);

void BM_FrameBuildAnchorGeometry(benchmark::State& state) {
    state.SetLabel("the anchor: GridController::cellRect of each visible cell");
    bench::ScrollingGridView view(2000, 120);
    for (auto _ : state) {
        view.scrollOn();
        const auto [first, last] = view.grid.layout().visibleRange();
        double sum = 0;
        for (std::int64_t i = first; i <= last; ++i) sum += view.grid.cellRect(i).y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FrameBuildAnchorGeometry)->Unit(benchmark::kMicrosecond);

// From the key press to the rating in the sidecar: the grid's key path, the
// bridge and its write on a serial queue, waited for.
void BM_RatingKeyToSidecar(benchmark::State& state) {
    state.SetLabel("anchor: XMPRatingService::setRating (BM_RatingKeyAnchorService)");
    platform::testing::TestTimeScope time;
    const ScratchFolder scratch("grid-bench");
    if (scratch.path.empty()) return state.SkipWithError("no scratch folder");
    const auto photo = platform::URL::fileURL((scratch.path / "a.jpg").string());
    platform::testing::writeTinyJPEG(scratch.path / "a.jpg");
    platform::NotificationCenter center;
    struct Selection final : GridCommandSelection {
        explicit Selection(platform::URL photo) : photo(std::move(photo)) {}
        platform::URL photo;
        std::vector<platform::URL> images() const override { return {photo}; }
    } selection{photo};
    GridCommandFolder shown;
    GridCommandWindow window;
    platform::DispatchQueue writes("grid-bench.writes");
    GridCommandBridge bridge(center, {.selection = selection, .folder = shown, .window = window},
                             writes);
    int n = 0;
    for (auto _ : state) {
        const int rating = 1 + n++ % 5;
        const char digit[] = {static_cast<char>('0' + rating), 0};
        GridKeyPress key;
        key.text = digit;
        key.key = static_cast<GridKey>(static_cast<int>(GridKey::digit0) + rating);
        bridge.handleKey(key);
        writes.sync([] {});
    }
}
// The write runs on the bridge's queue: CPU time of every thread.
BENCHMARK(BM_RatingKeyToSidecar)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_RatingKeyAnchorService(benchmark::State& state) {
    state.SetLabel("the anchor: XMPRatingService::shared().setRating(rating, photo)");
    const ScratchFolder scratch("grid-bench-anchor");
    if (scratch.path.empty()) return state.SkipWithError("no scratch folder");
    const auto photo = platform::URL::fileURL((scratch.path / "a.jpg").string());
    platform::testing::writeTinyJPEG(scratch.path / "a.jpg");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(XMPRatingService::shared().setRating(1 + n++ % 5, photo));
}
BENCHMARK(BM_RatingKeyAnchorService)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<bench::AnchoredFigure> pairs;
    for (const char* n : {"5000", "100000"}) {
        pairs.push_back({fmt::format("BM_ItemRebuild/{}", n), fmt::format("BM_ItemRebuildAnchorCopy/{}", n)});
        pairs.push_back({fmt::format("BM_IDIndex/{}", n), fmt::format("BM_IDIndexAnchorMap/{}", n)});
    }
    for (const char* n : {"256", "512"})
        pairs.push_back({fmt::format("BM_StoreFlush/{}", n),
                         fmt::format("BM_StoreFlushAnchorCopy/{}", n)});
    pairs.push_back({"BM_FrameBuild", "BM_FrameBuildAnchorGeometry"});
    pairs.push_back({"BM_RatingKeyToSidecar", "BM_RatingKeyAnchorService"});
    return bench::runAnchoredBenchmarks(argc, argv, std::move(pairs));
}
