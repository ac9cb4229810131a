// The editor's OpenFX bake with the test plug-in's gain effect at the two
// bake sizes (480 px while dragging, 1600 px settled) from a 24-megapixel
// working image whose reduced copy is cached, each from a parameter change
// to the adopted result; the anchor is the bare host render of a picture of
// the same size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "bench/OFXTestPluginHost.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditOFXStep.hpp"

namespace {

using namespace cameraraw;

struct Fixture : OFXTestPluginHost {
    HalfImageRef raster;

    Fixture() {
        auto image = std::make_shared<HalfImage>(6000, 4000);
        for (std::size_t i = 0; i < image->rgba.size(); ++i)
            image->rgba[i] = i % 4 == 3 ? 0x3C00 : floatToHalf(float(i % 251) / 251.0f);
        raster = image;
    }
};

Fixture& fixture() {
    static Fixture* const shared = new Fixture;
    return *shared;
}

std::optional<std::string> hostRender(const std::string& id, float* rgba, int w, int h,
                                      const OFXParamDictionary& params) {
    ofxhost::OFXParamDictionary converted(params.begin(), params.end());
    auto rendered = fixture().host->renderPlugin(id, rgba, w, h, converted);
    if (!rendered) return rendered.error();
    return std::nullopt;
}

void BM_EditorBake(benchmark::State& state) {
    Fixture& f = fixture();
    const bool interactive = state.range(0) == RawEditOFXStep::interactiveEdge;
    auto loop = platform::testing::TestMainLoop::install();
    RawEditOFXStep::Ports ports;
    ports.fullRaster = [&f] { return f.raster; };
    ports.developState = [] {
        OFXDevelopState s;
        s.values.adjust = kMGAdjustDefaults;
        return s;
    };
    ports.generation = [] { return std::uint64_t(1); };
    ports.render = &hostRender;
    RawEditOFXStep step(ports, platform::DispatchQueue("bench.ofx"));
    step.setPluginIdentifier("test.gain", "Gain");
    loop->runUntilIdle();
    double gain = 1.0;
    for (auto _ : state) {
        gain += 0.001;
        step.setParams({{"gain", {gain}}}, interactive);
        loop->runUntilIdle();
        if (!step.bakedImage()) state.SkipWithError("bake");
    }
    const HalfImageRef baked = step.bakedImage();
    if (baked) state.counters["px"] = baked->width * baked->height;
}
BENCHMARK(BM_EditorBake)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The anchor: the host's render of the same plug-in on a picture of the
// bake's size.
void BM_BareHostRender(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 2 / 3;
    std::vector<float> pixels(static_cast<std::size_t>(w) * h * 4, 0.4f);
    double gain = 1.0;
    for (auto _ : state) {
        gain += 0.001;
        if (hostRender("test.gain", pixels.data(), w, h, {{"gain", {gain}}}))
            state.SkipWithError("render");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["px"] = w * h;
}
BENCHMARK(BM_BareHostRender)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
