// The inspector's reads beside the system tools on the same files: the
// property dictionary of a 24-MP JPEG and of a camera RAW file beside
// `exiv2 -pa`, and the cache summary over 20,000 image folders of four levels
// beside `du -sb`. Each case reports its own time, the anchor's and the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/inspector/InspectorTab.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/CameraSample.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path inspectorRaw = platform::testing::cameraRawSample;

fs::path inspectorBenchFolder() {
    static const fs::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path made = fs::path(tmp && *tmp ? tmp : "/tmp") / "qm-bench-inspector";
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// Runs a tool with its standard output dropped; wall seconds.
double inspectorRunTool(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) ==
        0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of seven runs after one warm-up, once per command.
double inspectorAnchor(const std::vector<std::string>& args) {
    static std::map<std::vector<std::string>, double> medians;
    if (auto it = medians.find(args); it != medians.end()) return it->second;
    inspectorRunTool(args);
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) runs.push_back(inspectorRunTool(args));
    std::ranges::sort(runs);
    return medians.emplace(args, runs[3]).first->second;
}

// A 6000 x 4000 JPEG carrying the Exif of the Debian camera file.
fs::path inspectorJPEG() {
    const fs::path jpeg = inspectorBenchFolder() / "photo24mp.jpg";
    if (fs::exists(jpeg)) return jpeg;
    inspectorRunTool({"vips", "gaussnoise", jpeg.string() + "[Q=90]", "6000", "4000"});
    if (fs::exists(inspectorRaw)) {
        const fs::path folder = inspectorBenchFolder();
        inspectorRunTool({"exiv2", "-ee", "-l", folder.string(), inspectorRaw.string()});
        fs::copy_file(folder / "IMG_5952.exv", folder / "photo24mp.exv",
                      fs::copy_options::overwrite_existing);
        inspectorRunTool({"exiv2", "-ie", jpeg.string()});
    }
    return jpeg;
}

void inspectorDictionary(benchmark::State& state, const fs::path& path) {
    if (!fs::exists(path)) {
        state.SkipWithError("file missing");
        return;
    }
    std::size_t groups = 0;
    for (auto _ : state) {
        auto properties = platform::ImageSource::propertyDictionary(path);
        groups = properties ? properties->size() : 0;
        benchmark::DoNotOptimize(groups);
    }
    const double anchor = inspectorAnchor({"exiv2", "-pa", path.string()});
    state.counters["entries"] = double(groups);
    state.counters["anchor_exiv2_ms"] = anchor * 1e3;
    state.counters["ratio"] = benchmark::Counter(
        anchor, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PropertyDictionaryJPEG24MP(benchmark::State& state) {
    inspectorDictionary(state, inspectorJPEG());
}
BENCHMARK(BM_PropertyDictionaryJPEG24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PropertyDictionaryCR2(benchmark::State& state) {
    inspectorDictionary(state, inspectorRaw);
}
BENCHMARK(BM_PropertyDictionaryCR2)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 image folders of four small level files and their records.
fs::path inspectorCacheTree() {
    const fs::path root = inspectorBenchFolder() / "cache";
    const fs::path done = inspectorBenchFolder() / "cache.done";
    if (fs::exists(done)) return root;
    fs::remove_all(root);
    const std::string level(2048, 'x');
    for (int i = 0; i < 20000; ++i) {
        const fs::path folder = root / fmt::format("{:064x}", i);
        fs::create_directories(folder);
        for (int size : {256, 512, 1024, 2048}) {
            std::ofstream(folder / fmt::format("{}.heic", size), std::ios::binary)
                .write(level.data(), std::streamsize(size));
        }
    }
    std::ofstream(done) << "ok";
    return root;
}

void BM_CacheSummary20000Folders(benchmark::State& state) {
    const fs::path root = inspectorCacheTree();
    quillmarsh::MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = root;
    quillmarsh::MultiResolutionCache cache(collaborators);
    std::string summary;
    for (auto _ : state) {
        summary = quillmarsh::cacheSummaryText(cache.cacheEntryCount(), cache.cacheSizeOnDisk(),
                                               [](std::int64_t b) { return std::to_string(b); });
        benchmark::DoNotOptimize(summary);
    }
    const double anchor = inspectorAnchor({"du", "-sb", root.string()});
    state.SetLabel(summary);
    state.counters["anchor_du_ms"] = anchor * 1e3;
    state.counters["ratio"] = benchmark::Counter(
        anchor, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CacheSummary20000Folders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
