// The RAW develop engine on a generated 24-MP DNG and on Debian's camera
// sample, each figure beside its anchor of the same run: the kernel at a
// 2048-px level (1 and 8 threads) against a plain pass over the same pixels, the
// whole develop of a file into four levels against LibRaw's own develop plus
// a libvips resize, and a 24-MP export with its peak memory.
#include <benchmark/benchmark.h>
#include <libraw.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/cache/MultiResolutionCache.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cameraraw;

const char* cameraSample = "/usr/share/doc/rawtran/IMG_5952.CR2";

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
    bindSource(plan, source->width, source->height, 0.34f);
    const auto threads = static_cast<unsigned>(state.range(2));
    std::vector<std::uint16_t> out(source->rgba.size());
    for (auto _ : state) {
        const DevelopSource s = makeDevelopSource(*source, plan, nullptr, threads);
        developRegion(plan, s, out, threads);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["megapixels"] = source->width * static_cast<double>(source->height) / 1e6;
}
BENCHMARK(BM_Kernel2048)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 8}})
    ->ArgNames({"cr2", "sharpen", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Anchor of the kernel: one plain pass over the same pixels (copy).
void BM_Kernel2048Anchor(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    auto source = levelSource(path);
    std::vector<std::uint16_t> out(source->rgba.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source->rgba.data(), out.size() * 2);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Kernel2048Anchor)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cr2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const std::int64_t levelSizes[] = {2048, 1024, 512, 256};

void BM_CacheDevelopFourLevels(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    RawDevelopInputs inputs;
    for (auto _ : state) {
        auto levels = MGRawDevelopRenderer::developLevels(path, levelSizes, inputs, 1);
        if (!levels[0]) state.SkipWithError("develop failed");
        benchmark::DoNotOptimize(levels.data());
    }
}
BENCHMARK(BM_CacheDevelopFourLevels)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cr2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Anchor: LibRaw's own develop of the file and a libvips resize to each level.
void BM_CacheDevelopAnchorLibRawVips(benchmark::State& state) {
    const std::string path = fileFor(static_cast<int>(state.range(0)));
    if (!available(state, path)) return;
    if (vips_init("bench") != 0) std::abort();
    for (auto _ : state) {
        auto raw = std::make_unique<LibRaw>();
        raw->open_file(path.c_str());
        raw->unpack();
        raw->imgdata.params.use_camera_wb = 1;
        raw->dcraw_process();
        int error = 0;
        libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
        VipsImage* in = vips_image_new_from_memory(image->data, image->data_size, image->width,
                                                   image->height, 3, VIPS_FORMAT_UCHAR);
        for (std::int64_t edge : levelSizes) {
            VipsImage* out = nullptr;
            vips_resize(in, &out, static_cast<double>(edge) / std::max(image->width, image->height),
                        nullptr);
            void* pixels = vips_image_write_to_memory(out, nullptr);
            g_free(pixels);
            g_object_unref(out);
        }
        g_object_unref(in);
        LibRaw::dcraw_clear_mem(image);
    }
}
BENCHMARK(BM_CacheDevelopAnchorLibRawVips)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cr2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void BM_Export24MPWithSharpening(benchmark::State& state) {
    const std::string path = generatedDng();
    RawDevelopInputs inputs;
    inputs.values[sliderSharpenAmount] = 80;
    inputs.preserveHighlights = false;
    long peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = peakKilobytes();
        auto out = MGRawDevelopRenderer::newDevelopedThumbnail(
            MGDevelopRequest::fromInputs(path, inputs, 1, 6000));
        if (!out) state.SkipWithError("export failed");
        peak = std::max(peak, peakKilobytes() - before);
        benchmark::DoNotOptimize(out);
    }
    state.counters["peakMB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_Export24MPWithSharpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
    fs::remove_all(cache.cacheDirectory());
}
BENCHMARK(BM_CacheExport24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
