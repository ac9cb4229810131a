// The editor's full-size export of a 24-megapixel picture with sharpening:
// the 512-row strip develop into 16-bit RGBA, and the same followed by the
// LZW TIFF write, each with its peak resident memory, against the anchor of
// the bare develop of the same raster into one whole half-float picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "platform/TIFFFileWriter.hpp"
#include "raw-bridge/UninitializedVector.hpp"
#include "raw-editor/RawEditExport.hpp"

namespace {

using namespace cameraraw;

constexpr int W = 6000, H = 4000;

const HalfImageRef& raster() {
    static const HalfImageRef image = [] {
        auto made = std::make_shared<HalfImage>(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint16_t* p = made->pixel(x, y);
                p[0] = floatToHalf(float((x * 7 + y) % 509) / 509.0f);
                p[1] = floatToHalf(float((x + y * 3) % 317) / 317.0f);
                p[2] = floatToHalf(float((x ^ y) % 211) / 211.0f);
                p[3] = 0x3C00;
            }
        return HalfImageRef(made);
    }();
    return image;
}

MGAdjustValues sharpened() {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    v.adjust[sliderExposure] = 0.3f;
    v.adjust[sliderContrast] = 15;
    v.adjust[sliderSharpenAmount] = 60;
    return v;
}

// Resident memory: the peak since reset() above what was resident then.
struct PeakMemory {
    double base = 0;
    static double field(const char* name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(name)) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }
    void reset() {
        std::ofstream("/proc/self/clear_refs") << "5";
        base = field("VmRSS:");
    }
    double addedMegabytes() const { return field("VmHWM:") - base; }
};

void finish(benchmark::State& state, double added) {
    state.counters["addedMB"] = added;
    state.counters["Mpx"] = W * H / 1e6;
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_ExportStrips(benchmark::State& state) {
    MGStripRender r;
    r.source = raster();
    r.adjust = sharpened();
    PeakMemory memory;
    double peak = 0;
    for (auto _ : state) {
        memory.reset();
        // Unset, as the editor's export makes it: the strips write every value.
        rawbridge::UninitializedVector<std::uint16_t> out(std::size_t(W) * H * 4);
        if (!MGRenderDevelopedRGBA16(r, out, {}).empty()) state.SkipWithError("render");
        benchmark::DoNotOptimize(out.data());
        peak = memory.addedMegabytes();
    }
    finish(state, peak);
}
BENCHMARK(BM_ExportStrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ExportStripsAndTIFF(benchmark::State& state) {
    MGStripRender r;
    r.source = raster();
    r.adjust = sharpened();
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qm-export-bench-" + std::to_string(getpid()) + ".tif");
    PeakMemory memory;
    double peak = 0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        memory.reset();
        // Unset, as the editor's export makes it: the strips write every value.
        rawbridge::UninitializedVector<std::uint16_t> out(std::size_t(W) * H * 4);
        if (!MGRenderDevelopedRGBA16(r, out, {}).empty()) state.SkipWithError("render");
        if (!platform::writeTIFF16File(path, out, W, H, MGSRGBProfileBytes()))
            state.SkipWithError("write");
        peak = memory.addedMegabytes();
    }
    std::filesystem::remove(path);
    finish(state, peak);
}
BENCHMARK(BM_ExportStripsAndTIFF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The anchor: the same develop of the whole raster at once.
void BM_BareDevelop(benchmark::State& state) {
    const MGAdjustValues values = sharpened();
    PeakMemory memory;
    double peak = 0;
    for (auto _ : state) {
        memory.reset();
        DevelopedPixels out;
        if (!MGRenderDevelopedPixels(raster(), values, false, out)) state.SkipWithError("develop");
        benchmark::DoNotOptimize(out.rgba.data());
        peak = memory.addedMegabytes();
    }
    finish(state, peak);
}
BENCHMARK(BM_BareDevelop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
