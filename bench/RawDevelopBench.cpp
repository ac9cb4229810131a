// The RAW develop engine on a generated 24-MP DNG and on Debian's camera
// sample, each figure beside its anchor of the same run: the kernel at a
// 2048-px level (1 and 8 threads) against a plain copy of the same pixels (a
// floor), the develop of a file into four levels against LibRaw's half-size
// develop plus a libvips resize, the same written as four level files against
// that plus bare libheif, and a 24-MP export with its peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libraw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "bench/LevelAnchor.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/Memory.hpp"
#include "platform/testing/CameraSample.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cameraraw;

const char* cameraSample = platform::testing::cameraRawSample;

// A 6000 x 4000 Bayer DNG with texture, written once per run.
const std::string& generatedDng() {
    static const std::string path = [] {
        rawbridge::testing::DngRecipe recipe;
        recipe.width = 6000;
        recipe.height = 4000;
        recipe.black = 512;
        recipe.white = 16383;
        recipe.asShotNeutral = {0.5, 1.0, 0.7};
        recipe.colorMatrix1 =
            std::array<double, 9>{0.9, -0.3, -0.1, -0.4, 1.3, 0.1, -0.05, 0.2, 0.6};
        recipe.samples.resize(6000ull * 4000);
        std::uint32_t s = 1;
        for (std::size_t i = 0; i < recipe.samples.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            const std::size_t x = i % 6000, y = i / 6000;
            const double base = 0.05 + 0.6 * ((x / 300 + y / 200) % 4) / 3.0;
            recipe.samples[i] =
                static_cast<std::uint16_t>(512 + (base + (s >> 24) / 2550.0) * (16383 - 512) * 0.9);
        }
        const fs::path file =
            fs::temp_directory_path() / ("qm-bench-24mp-" + std::to_string(getpid()) + ".dng");
        rawbridge::testing::writeFile(file, rawbridge::testing::makeDng(recipe));
        std::atexit([] {
            fs::remove(fs::temp_directory_path() /
                       ("qm-bench-24mp-" + std::to_string(getpid()) + ".dng"));
        });
        return file.string();
    }();
    return path;
}

std::string fileFor(int which) {
    return which == 0 ? generatedDng() : std::string(cameraSample);
}

bool available(benchmark::State& state, const std::string& path) {
    if (fs::exists(path)) return true;
    state.SkipWithError("file missing (install rawtran-doc)");
    return false;
}

// The half-size decode reduced to a 2048-px level.
HalfImageRef levelSource(const std::string& path) {
    RawRgbImage* raw = raw_decode_rgb(path.c_str(), 1);
    if (!raw) return nullptr;
    auto image = MGImageFromRawRgb(raw);
    raw_image_free(raw);
    return MGDownscaledRaster(image, 2048);
}

MGAdjustValues restValues(bool sharpen) {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    v.adjust[sliderExposure] = 0.3f;
    v.adjust[sliderContrast] = 20;
    if (sharpen) v.adjust[sliderSharpenAmount] = 80;
    return v;
}

void BM_Kernel2048(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    const bool sharpen = state.range(1) != 0;
    static std::map<std::string, HalfImageRef> sources;
    auto& source = sources[path];
    if (!source) source = levelSource(path);
    Plan plan = resolvePlan(restValues(sharpen), false, false, false, 1, PrintSettings{});
    bindSource(plan, source->width, source->height);
    const auto threads = static_cast<unsigned>(state.range(2));
    std::vector<std::uint16_t> out(source->rgba.size());
    // The copy of the anchor runs between rounds, untimed, for a ratio taken
    // under the same load.
    std::vector<double> kernel, copy;
    const auto seconds = [](auto&& run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        kernel.push_back(seconds([&] {
            const DevelopSource s = makeDevelopSource(*source, plan, nullptr, threads);
            developRegion(plan, s, out, threads);
            benchmark::DoNotOptimize(out.data());
        }));
        state.PauseTiming();
        copy.push_back(seconds([&] {
            std::memcpy(out.data(), source->rgba.data(), out.size() * 2);
            benchmark::DoNotOptimize(out.data());
        }));
        state.ResumeTiming();
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["megapixels"] = source->width * static_cast<double>(source->height) / 1e6;
    state.counters["copyMs"] = median(copy) * 1000;
    state.counters["ratio"] = median(kernel) / median(copy);
    state.SetLabel(
        "ratio to one memcpy of the buffer on one thread: a floor, not a like-for-like anchor");
}
BENCHMARK(BM_Kernel2048)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 8}})
    ->ArgNames({"cr2", "sharpen", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Anchor of the kernel: one plain pass over the same pixels (memcpy on one
// thread). A floor that no develop reaches, not a like-for-like anchor.
void BM_Kernel2048Anchor(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    auto source = levelSource(path);
    std::vector<std::uint16_t> out(source->rgba.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source->rgba.data(), out.size() * 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("memcpy of the kernel's buffer: a floor, not a like-for-like anchor");
}
BENCHMARK(BM_Kernel2048Anchor)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cr2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const std::int64_t levelSizes[] = {2048, 1024, 512, 256};

// A folder of its own for one case's files, emptied.
fs::path scratch(const char* name) {
    const fs::path folder = fs::temp_directory_path() /
                            (std::string("qm-bench-") + name + "-" + std::to_string(getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

double secondsOf(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The develop of a file into four level pictures (no files written), beside
// LibRaw's half-size develop resized by libvips.
void BM_CacheDevelopFourLevels(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    if (vips_init("bench") != 0) std::abort();
    const fs::path folder = scratch("develop-anchor");
    RawDevelopInputs inputs;
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        const double o = secondsOf([&] {
            auto levels = MGRawDevelopRenderer::developLevels(path, levelSizes, inputs, 1);
            return levels[0].has_value();
        });
        const double a = secondsOf([&] { return levelanchor::rawLevels(path, folder, false); });
        if (o < 0 || a < 0) state.SkipWithError("develop failed");
        ours += o;
        anchor += a;
        state.SetIterationTime(o);
    }
    const double n = double(state.iterations());
    state.SetLabel("anchor: LibRaw half_size dcraw_process + vips_resize cascade, no encoding");
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["anchor_ms"] = anchor / n * 1000;
    state.counters["ratio"] = ours / anchor;
    fs::remove_all(folder);
}
BENCHMARK(BM_CacheDevelopFourLevels)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cr2")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The file to its four level files as the cache makes them (the develop
// engine the program installs, the cache's HEIF writer), beside LibRaw's
// half-size develop, libvips' resize and bare libheif (bench/LevelAnchor.hpp).
// Goal for the camera sample: at most 0.5 s.
void BM_CacheLevelFiles(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    if (vips_init("bench") != 0) std::abort();
    const fs::path root = scratch("level-files");
    using R = quillmarsh::MultiResolutionCache::Resolution;
    double ours = 0, anchor = 0;
    long oursPeak = 0, anchorPeak = 0;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(root / "anchor");
        quillmarsh::MultiResolutionCache::Collaborators c;
        c.cacheDirectory = root / "cache";
        c.developEngine = quillmarsh::rawDevelopEngine();
        c.pauseBackground = [](double) {};
        c.log = [](std::string) {};
        quillmarsh::MultiResolutionCache cache(std::move(c));
        long base = levelanchor::resetPeak();
        const double o = secondsOf([&] {
            auto made = cache.levelsForBatch(platform::URL::fileURL(path),
                                             {R::tiny, R::small, R::medium, R::large}, {});
            return made && made->size() == 4;
        });
        oursPeak = std::max(oursPeak, levelanchor::peakKilobytes() - base);
        base = levelanchor::resetPeak();
        const double a = secondsOf([&] { return levelanchor::rawLevels(path, root / "anchor"); });
        anchorPeak = std::max(anchorPeak, levelanchor::peakKilobytes() - base);
        if (o < 0 || a < 0) state.SkipWithError("levels failed");
        ours += o;
        anchor += a;
        state.SetIterationTime(o);
    }
    const double n = double(state.iterations());
    state.SetLabel(levelanchor::call() + " from LibRaw half_size");
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["anchor_ms"] = anchor / n * 1000;
    state.counters["ratio"] = ours / anchor;
    state.counters["ours_peak_MB_over_start"] = double(oursPeak) / 1024;
    state.counters["anchor_peak_MB_over_start"] = double(anchorPeak) / 1024;
    fs::remove_all(root);
}
BENCHMARK(BM_CacheLevelFiles)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cr2")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A line of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:").
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

MGDevelopRequest exportRequest(const std::string& path) {
    RawDevelopInputs inputs;
    inputs.values[sliderSharpenAmount] = 80;
    inputs.preserveHighlights = false;
    return MGDevelopRequest::fromInputs(path, inputs, 1, 6000);
}

// The peak of one export, measured in a process of its own (this program run
// again for this case only): its resident high-water mark and its resident size
// just before the export, in kilobytes; {0, 0} when the run failed.
std::pair<long, long> exportPeakInAChild(const std::string& path) {
    const std::string report =
        (fs::temp_directory_path() / ("qm-bench-export-peak-" + std::to_string(getpid()))).string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--benchmark_filter=^BM_Export24MPWithSharpening";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    std::vector<std::string> environment{"QM_BENCH_EXPORT_CHILD=" + path + "\n" + report};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QM_BENCH_EXPORT_CHILD=", 22) != 0) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {0, 0};
    long peak = 0, before = 0;
    std::ifstream(report) >> peak >> before;
    fs::remove(report);
    return {peak, before};
}

// The child's side: one export, then its figures into the report file.
bool runExportChild(benchmark::State& state) {
    const char* given = std::getenv("QM_BENCH_EXPORT_CHILD");
    if (!given) return false;
    const std::string text = given;
    const auto split = text.find('\n');
    const long before = statusKilobytes("VmRSS:");
    auto out = MGRawDevelopRenderer::newDevelopedThumbnail(exportRequest(text.substr(0, split)));
    // The high-water mark of this process's own memory: getrusage's maxrss
    // would also hold the parent's, which a spawned child inherits at exec.
    const long peak = statusKilobytes("VmHWM:");
    std::ofstream(text.substr(split + 1)) << (out ? peak : 0) << ' ' << before << '\n';
    for (auto _ : state) {
    }
    return true;
}

// Time in this process beside its anchor of the same rounds, LibRaw's bare
// open_file + unpack of the file (the sensor samples, no develop: a floor of
// any export), and the CPU time of all threads per export (steadier than
// the wall on a busy machine); the peak from a run of its own (its resident
// high-water mark less its resident size before the export, so the process's
// start is left out).
// Goals: 0.3 s, 300 MB.
void BM_Export24MPWithSharpening(benchmark::State& state) {
    if (runExportChild(state)) return;
    const std::string path = generatedDng();
    const MGDevelopRequest request = exportRequest(path);
    double ours = 0, anchor = 0, cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = levelanchor::processCpuSeconds();
        std::optional<MGDevelopedImage> out;
        ours += secondsOf([&] {
            out = MGRawDevelopRenderer::newDevelopedThumbnail(request);
            return true;
        });
        cpu += levelanchor::processCpuSeconds() - cpuBefore;
        if (!out) state.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        out.reset();
        anchor += secondsOf([&] {
            auto raw = std::make_unique<LibRaw>();
            return raw->open_file(path.c_str()) == LIBRAW_SUCCESS &&
                   raw->unpack() == LIBRAW_SUCCESS;
        });
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    const auto [peak, before] = exportPeakInAChild(path);
    if (peak == 0) state.SkipWithError("the peak run failed");
    state.counters["peakMB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["processPeakMB"] = static_cast<double>(peak) / 1024.0;
    state.counters["cpu_ms"] = cpu / n * 1000;
    state.counters["anchor_ms"] = anchor / n * 1000;
    state.counters["ratio"] = ours / anchor;
    state.SetLabel(
        "anchor: LibRaw open_file + unpack of the same file; peak: high-water mark of a run of its "
        "own "
        "less its size before the export");
}
BENCHMARK(BM_Export24MPWithSharpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The cache's export of the same file at full size, as the export commands
// ask for it: the settings of its sidecar (none), the picture as 8-bit sRGB.
void BM_CacheExport24MP(benchmark::State& state) {
    const std::string path = generatedDng();
    quillmarsh::MultiResolutionCache::Collaborators c;
    c.cacheDirectory =
        fs::temp_directory_path() / ("qm-bench-export-cache-" + std::to_string(getpid()));
    c.pauseBackground = [](double) {};
    quillmarsh::MultiResolutionCache cache(std::move(c));
    for (auto _ : state) {
        auto out = cache.renderDevelopedForExport(platform::URL::fileURL(path), 6000);
        if (!out) state.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("no anchor: against BM_Export24MPWithSharpening's renderer");
    fs::remove_all(cache.cacheDirectory());
}
BENCHMARK(BM_CacheExport24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    platform::Memory::configureAllocator();  // as the program starts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
