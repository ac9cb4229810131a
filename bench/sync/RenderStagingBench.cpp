// The render pipeline beside the libraries' own tools, in one run:
// - staging the four cached tiers of 100 photos through the pipeline against
//   copy_file_range of the same level files into a folder per photo (and,
//   apart, the cache's validity check of those levels that the stage makes
//   first); the levels settled, and apart one pass right after they were
//   written, while the cache still checks each level file;
// - a 2048-pixel neutral HEIC proxy of a 24-megapixel JPEG against
//   `vipsthumbnail --size 2048` to a lossless PNG followed by `heif-enc -q 85`
//   at the x265 preset and chroma our encodes use (vipsthumbnail itself
//   cannot pass a preset to libheif).
// Prints each figure, its anchor and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/UserDefaults.hpp"

namespace {

namespace fs = std::filesystem;
using StagingClock = std::chrono::steady_clock;
using quillmarsh::MultiResolutionCache;
using quillmarsh::SyncRenderPipeline;

constexpr int stagingPhotos = 100;

double stagingSeconds(StagingClock::time_point start) {
    return std::chrono::duration<double>(StagingClock::now() - start).count();
}

void copyRange(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    off_t size = static_cast<off_t>(fs::file_size(from));
    while (size > 0) {
        const auto n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size), 0);
        if (n <= 0) break;
        size -= n;
    }
    ::close(in);
    ::close(out);
}

SyncRenderPipeline::Collaborators stagingCollaborators(MultiResolutionCache& cache,
                                                       const fs::path& folder) {
    SyncRenderPipeline::Collaborators c;
    c.cache = &cache;
    c.stagingFolder = folder / "staging";
    c.holdReason = [] { return std::optional<std::string>(); };
    c.backgroundMayGo = [] { return true; };
    c.tryAcquireSlot = [](std::string_view) { return true; };
    c.noteWaiting = [](std::string_view) {};
    c.releaseSlot = [] {};
    c.clearThumbnailPending = [](const platform::UUID&) {};
    c.isQuarantined = [](const std::string&) { return false; };
    c.recordRenderFailure = [](const std::string&, const std::string&) { return false; };
    c.clearRenderFailures = [](const std::string&) {};
    return c;
}

void StagingTierCopies(benchmark::State& state) {
    const auto folder =
        fs::temp_directory_path() / ("qm-bench-staging-" + platform::UUID::random().string());
    fs::create_directories(folder / "photos");
    platform::UserDefaults::standard().set("BTCacheMinBytes", platform::Value(0));
    MultiResolutionCache::Collaborators cc;
    cc.cacheDirectory = folder / "cache";
    cc.log = [](std::string) {};
    MultiResolutionCache cache(std::move(cc));
    const quillmarsh::BitmapImage picture{
        2048, 1536, std::make_shared<const std::vector<std::uint8_t>>(2048 * 1536 * 4, 90)};
    std::vector<fs::path> sources;
    std::vector<std::vector<fs::path>> levels;
    // The photos are in their folder before the cache renders them, as in a
    // library: a file written between renders would date the folder anew.
    for (int n = 0; n < stagingPhotos; ++n) {
        const auto source = folder / "photos" / ("IMG_" + std::to_string(n) + ".jpg");
        FILE* file = std::fopen(source.c_str(), "w");
        std::fprintf(file, "photo %d", n);
        std::fclose(file);
        sources.push_back(source);
    }
    for (const auto& source : sources) {
        const auto url = platform::URL::fileURL(source.string());
        const auto written = cache.adoptRenderedImage(
            picture, url,
            {quillmarsh::CacheLevel::tiny, quillmarsh::CacheLevel::small,
             quillmarsh::CacheLevel::medium, quillmarsh::CacheLevel::large},
            cache.xmpTransform(url), false);
        std::vector<fs::path> files;
        for (const auto& [level, levelURL] : written) files.push_back(levelURL.path());
        levels.push_back(std::move(files));
    }
    SyncRenderPipeline pipeline(stagingCollaborators(cache, folder));
    int staged = 0;
    const auto stageAll = [&] {
        pipeline.resetPendingRenders();
        const auto start = StagingClock::now();
        for (const auto& source : sources) {
            const auto result = pipeline.prepare(platform::UUID::random(), source, true, false);
            staged += static_cast<int>(result.thumbTiers.size());
        }
        return stagingSeconds(start);
    };
    const auto copyAll = [&] {
        fs::remove_all(folder / "anchor");
        const auto start = StagingClock::now();
        for (int n = 0; n < stagingPhotos; ++n) {
            const auto target = folder / "anchor" / std::to_string(n);
            fs::create_directories(target);
            for (const auto& level : levels[n]) copyRange(level, target / level.filename());
        }
        return stagingSeconds(start);
    };
    // Right after the levels were written the cache checks each level file
    // of a folder younger than its settling age: one pass of that, apart.
    const double freshTime = stageAll();
    const double freshAnchor = copyAll();
    staged = 0;
    // Then levels rendered a while before, as a library's mostly are.
    std::this_thread::sleep_for(
        std::chrono::duration<double>(quillmarsh::CacheLevelStore::settledFolderAge + 0.2));
    double pipelineTime = 0, anchorTime = 0, validityTime = 0;
    int runs = 0;
    for (auto _ : state) {
        const double run = stageAll();
        anchorTime += copyAll();
        auto start = StagingClock::now();
        start = StagingClock::now();
        for (const auto& source : sources)
            benchmark::DoNotOptimize(cache.cachedLevelURLs(
                platform::URL::fileURL(source.string()),
                {quillmarsh::CacheLevel::tiny, quillmarsh::CacheLevel::small,
                 quillmarsh::CacheLevel::medium, quillmarsh::CacheLevel::large}));
        validityTime += stagingSeconds(start);
        pipelineTime += run;
        ++runs;
        state.SetIterationTime(run);
    }
    state.counters["validity_ms"] = validityTime * 1e3 / runs;
    state.counters["pipeline_ms"] = pipelineTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = pipelineTime / anchorTime;
    state.counters["tiers_per_run"] = staged / runs;
    state.counters["fresh_ms"] = freshTime * 1e3;
    state.counters["fresh_ratio"] = freshTime / freshAnchor;
    state.SetLabel("anchor: copy_file_range of the same 400 level files");
    platform::UserDefaults::standard().removeObject("BTCacheMinBytes");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void NeutralProxyOf24MP(benchmark::State& state) {
    const auto folder =
        fs::temp_directory_path() / ("qm-bench-proxy-" + platform::UUID::random().string());
    fs::create_directories(folder);
    const auto source = folder / "big.jpg";
    const std::string make = "vips gaussnoise '" + source.string() + "[Q=90]' 6000 4000";
    if (std::system(make.c_str()) != 0) std::abort();
    MultiResolutionCache::Collaborators cc;
    cc.cacheDirectory = folder / "cache";
    cc.log = [](std::string) {};
    MultiResolutionCache cache(std::move(cc));
    SyncRenderPipeline pipeline(stagingCollaborators(cache, folder));
    const std::string anchor = "vipsthumbnail '" + source.string() + "' --size 2048 -o '" +
                               (folder / "t.png").string() + "' && heif-enc -q 85 -p preset=" +
                               std::string(platform::ImageDestination::heifEncoderPreset) +
                               " -p chroma=420 -o '" + (folder / "t.heic").string() + "' '" +
                               (folder / "t.png").string() + "' > /dev/null";
    double renderTime = 0, anchorTime = 0;
    int runs = 0;
    std::int64_t edge = 0;
    for (auto _ : state) {
        fs::remove_all(folder / "cache");
        auto start = StagingClock::now();
        std::string error;
        const auto render = pipeline.renderNeutral(source, error);
        const double run = stagingSeconds(start);
        if (!render) std::abort();
        edge = render->longEdge;
        start = StagingClock::now();
        if (std::system(anchor.c_str()) != 0) std::abort();
        anchorTime += stagingSeconds(start);
        renderTime += run;
        ++runs;
        state.SetIterationTime(run);
    }
    state.counters["render_ms"] = renderTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = renderTime / anchorTime;
    state.counters["long_edge"] = static_cast<double>(edge);
    state.SetLabel("anchor: vipsthumbnail --size 2048 to PNG then heif-enc -q 85 -p preset=" +
                   std::string(platform::ImageDestination::heifEncoderPreset) + " -p chroma=420");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(StagingTierCopies)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
BENCHMARK(NeutralProxyOf24MP)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_MAIN();
