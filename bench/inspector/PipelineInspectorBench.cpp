// The Thumbnails tab's work beside bare anchors of the same run: an idle tick
// and a full pass over a cache queue of 5,000 entries and a walk of 10,000
// beside copying that queue under its lock; a coverage pass over 10
// favourites of 10,000 images without levels beside a bare loop of stat
// calls on the same level paths, and a steady pass once all are counted.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/cache/CacheWorkQueue.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/inspector/FavoriteCoverageWorker.hpp"
#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::CacheLevel;
using quillmarsh::CacheWorkItem;
using quillmarsh::CacheWorkQueue;
using Model = quillmarsh::ThumbnailPipelineInspectorModel;

constexpr int pipelineEntries = 5000;

// A cache queue that holds its entries and never starts them.
CacheWorkQueue& pipelineQueue() {
    static CacheWorkQueue* queue = [] {
        CacheWorkQueue::Limits limits;
        limits.concurrency = 0;
        auto* made = new CacheWorkQueue(limits, {[](CacheWorkItem) {}, {}, {}, {}, {}, {}});
        for (int i = 0; i < pipelineEntries; ++i) {
            CacheWorkItem item;
            item.imageURL =
                platform::URL::fileURL(fmt::format("/photos/day{}/IMG_{:05}.jpg", i / 500, i));
            item.parentDirectory =
                platform::URL::fileURL(fmt::format("/photos/day{}", i / 500), true);
            item.lane = i % 3 ? quillmarsh::CacheLane::prefetch : quillmarsh::CacheLane::visible;
            made->enqueue(std::move(item));
        }
        return made;
    }();
    return *queue;
}

Model::Sources pipelineSources() {
    static const std::vector<std::string> upcoming = [] {
        std::vector<std::string> paths;
        for (int i = 0; i < 200; ++i) paths.push_back(fmt::format("/photos/walk/IMG_{:05}.jpg", i));
        return paths;
    }();
    Model::Sources s;
    s.progress = [](std::size_t limit) { return pipelineQueue().progressSnapshot(limit); };
    s.running = [] { return std::size_t{2}; };
    s.walk = [] {
        return std::pair<std::size_t, std::optional<CacheLevel>>(10000, CacheLevel::tiny);
    };
    s.upcoming = [] { return upcoming; };
    s.secondsSinceInput = [] { return 12.0; };
    s.cacheSize = [] { return Model::CacheSize{}; };
    s.thumbnail = [](const std::string&) { return std::optional<quillmarsh::BitmapImage>{}; };
    s.favorites = [] { return std::vector<quillmarsh::FavoriteCoverageWorker::Folder>{}; };
    s.gridLevel = [] { return CacheLevel::tiny; };
    s.coverage = {[](const std::string&) { return std::vector<std::string>{}; },
                  [](const std::string&, CacheLevel) { return false; },
                  [](const std::string&) { return false; }};
    return s;
}

// The anchor: the same 5,000 entries copied under a lock (the best of 50).
double pipelineAnchorSeconds() {
    static const double seconds = [] {
        std::mutex lock;
        std::deque<CacheWorkItem> items;
        for (int i = 0; i < pipelineEntries; ++i) {
            CacheWorkItem item;
            item.imageURL =
                platform::URL::fileURL(fmt::format("/photos/day{}/IMG_{:05}.jpg", i / 500, i));
            items.push_back(std::move(item));
        }
        double best = 1e9;
        for (int round = 0; round < 50; ++round) {
            const auto start = std::chrono::steady_clock::now();
            std::deque<CacheWorkItem> copy;
            {
                std::lock_guard guard(lock);
                copy = items;
            }
            benchmark::DoNotOptimize(copy);
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

void pipelineReport(benchmark::State& state, double anchor) {
    state.counters["anchor_copy_us"] = anchor * 1e6;
    state.counters["ratio"] = benchmark::Counter(
        anchor, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PipelineIdleTick(benchmark::State& state) {
    platform::testing::TestTimeScope time;
    auto model = std::make_shared<Model>(pipelineSources());
    for (auto _ : state) {
        model->startCollecting();
        time.runUntilIdle();
    }
    pipelineReport(state, pipelineAnchorSeconds());
}
BENCHMARK(BM_PipelineIdleTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PipelinePass5000And10000Walk(benchmark::State& state) {
    platform::testing::TestTimeScope time;
    auto model = std::make_shared<Model>(pipelineSources());
    model->beginDemand();
    time.runUntilIdle();
    for (auto _ : state) {
        model->startCollecting();
        time.runUntilIdle();
    }
    state.counters["rows"] = double(model->snapshot.get().rows.size());
    model->endDemand();
    pipelineReport(state, pipelineAnchorSeconds());
}
BENCHMARK(BM_PipelinePass5000And10000Walk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- Coverage ---

constexpr int coverageFolders = 10;
constexpr int coverageImages = 10000;

struct CoverageBench {
    fs::path cacheRoot = fs::temp_directory_path() / "qm-bench-coverage-cache";
    std::unique_ptr<quillmarsh::MultiResolutionCache> cache;
    std::vector<std::vector<std::string>> listings;
    std::vector<quillmarsh::FavoriteCoverageWorker::Folder> folders;

    CoverageBench() {
        fs::create_directories(cacheRoot);
        quillmarsh::MultiResolutionCache::Collaborators collaborators;
        collaborators.cacheDirectory = cacheRoot;
        cache = std::make_unique<quillmarsh::MultiResolutionCache>(collaborators);
        for (int f = 0; f < coverageFolders; ++f) {
            const std::string folder = fmt::format("/photos/fav{}", f);
            folders.emplace_back(folder, fmt::format("fav{}", f));
            std::vector<std::string> paths;
            for (int i = 0; i < coverageImages; ++i)
                paths.push_back(fmt::format("{}/IMG_{:05}.jpg", folder, i));
            listings.push_back(std::move(paths));
        }
    }
    quillmarsh::FavoriteCoverageWorker::Services services(bool allDone) {
        return {[this](const std::string& folder) {
                    return listings[std::size_t(std::stoi(folder.substr(folder.size() - 1)))];
                },
                [this, allDone](const std::string& path, CacheLevel level) {
                    const bool found = cache->levelFileExists(platform::URL::fileURL(path), level);
                    return allDone || found;
                },
                [](const std::string&) { return false; }};
    }
};

double coverageStatAnchor(CoverageBench& bench) {
    static const double seconds = [&bench] {
        const auto start = std::chrono::steady_clock::now();
        struct stat info {};
        int found = 0;
        for (const auto& listing : bench.listings)
            for (const auto& path : listing) {
                const fs::path level =
                    bench.cacheRoot /
                    bench.cache->cacheDirectoryName(platform::URL::fileURL(path)) / "256.heic";
                found += ::stat(level.c_str(), &info) == 0;
            }
        benchmark::DoNotOptimize(found);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }();
    return seconds;
}

void coveragePass(platform::testing::TestTimeScope& time,
                  quillmarsh::FavoriteCoverageWorker& worker, CoverageBench& bench) {
    time.clock().advance(1000);  // past the back-off; listings renewed
    worker.refresh(bench.folders, CacheLevel::tiny, [](std::vector<quillmarsh::CoverageRow>) {});
    time.runUntilIdle();
}

void BM_CoverageFirstPass10x10000(benchmark::State& state) {
    static CoverageBench bench;
    platform::testing::TestTimeScope time;
    for (auto _ : state) {
        quillmarsh::FavoriteCoverageWorker worker(bench.services(false));
        coveragePass(time, worker, bench);
    }
    const double anchor = coverageStatAnchor(bench);
    state.counters["anchor_stat_ms"] = anchor * 1e3;
    state.counters["ratio"] = benchmark::Counter(
        anchor, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoverageFirstPass10x10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_CoverageSteadyPass10x10000(benchmark::State& state) {
    static CoverageBench bench;
    platform::testing::TestTimeScope time;
    quillmarsh::FavoriteCoverageWorker worker(bench.services(true));
    coveragePass(time, worker, bench);  // counts everything once
    for (auto _ : state) {
        time.clock().advance(5.5);  // past the back-off; 20 passes keep the listings
        worker.refresh(bench.folders, CacheLevel::tiny,
                       [](std::vector<quillmarsh::CoverageRow>) {});
        time.runUntilIdle();
    }
}
BENCHMARK(BM_CoverageSteadyPass10x10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// The idle tick's own scan: the queue counted with no rows listed.
void BM_PipelineIdleScan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pipelineQueue().progressSnapshot(0));
    pipelineReport(state, pipelineAnchorSeconds());
}
BENCHMARK(BM_PipelineIdleScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

namespace {

// The idle tick's round trip alone: an empty block to a global queue that
// queues an empty block on the main queue.
void BM_PipelineBareHop(benchmark::State& state) {
    platform::testing::TestTimeScope time;
    for (auto _ : state) {
        platform::DispatchQueue::global(platform::QoS::utility).async([] {
            platform::DispatchQueue::main().async([] {});
        });
        time.runUntilIdle();
    }
}
BENCHMARK(BM_PipelineBareHop)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
