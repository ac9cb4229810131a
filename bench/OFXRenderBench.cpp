// OpenFX renders with the test plug-in's gain effect: the first render of a
// plug-in (instance made, every parameter sent) against the second of the
// same unchanged instance (change actions only), at the editor's two bake
// sizes, with the bare gain loop over the same pixels as the anchor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "bench/OFXTestPluginHost.hpp"

namespace {

using namespace nativeviews;

using Fixture = OFXTestPluginHost;

Fixture& fixture() {
    static Fixture* const shared = new Fixture;
    return *shared;
}

const OFXParamDictionary kParams{
    {"gain", {1.5}}, {"count", {4.0}}, {"mode", {std::string("hard")}}};

std::vector<float> picture(int width, int height) {
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 251) / 251.0f;
    return pixels;
}

void setSize(benchmark::State& state, int width, int height) {
    state.counters["px"] = width * height;
    state.SetItemsProcessed(state.iterations() * width * height);
}

// Long side 480 or 1600 px, 3:2.
int widthOf(const benchmark::State& state) {
    return static_cast<int>(state.range(0));
}
int heightOf(const benchmark::State& state) {
    return static_cast<int>(state.range(0)) * 2 / 3;
}

void BM_OFXFirstRender(benchmark::State& state) {
    MGOFXHost& host = *fixture().host;
    const int w = widthOf(state), h = heightOf(state);
    std::vector<float> pixels = picture(w, h);
    for (auto _ : state) {
        host.purgeCaches(true);
        if (!host.renderPlugin("test.gain", pixels.data(), w, h, kParams))
            state.SkipWithError("render");
        benchmark::DoNotOptimize(pixels.data());
    }
    setSize(state, w, h);
}
BENCHMARK(BM_OFXFirstRender)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond);

void BM_OFXSecondRender(benchmark::State& state) {
    MGOFXHost& host = *fixture().host;
    const int w = widthOf(state), h = heightOf(state);
    std::vector<float> pixels = picture(w, h);
    host.purgeCaches(true);
    (void)host.renderPlugin("test.gain", pixels.data(), w, h, kParams);
    for (auto _ : state) {
        if (!host.renderPlugin("test.gain", pixels.data(), w, h, kParams))
            state.SkipWithError("render");
        benchmark::DoNotOptimize(pixels.data());
    }
    setSize(state, w, h);
}
BENCHMARK(BM_OFXSecondRender)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond);

// The anchor: the effect's own arithmetic over the same pixels, no host.
void BM_BareGainLoop(benchmark::State& state) {
    const int w = widthOf(state), h = heightOf(state);
    std::vector<float> pixels = picture(w, h);
    std::vector<float> out(pixels.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            out[i] = pixels[i] * 1.5f;
            out[i + 1] = pixels[i + 1] * 1.5f;
            out[i + 2] = pixels[i + 2] * 1.5f;
            out[i + 3] = pixels[i + 3];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setSize(state, w, h);
}
BENCHMARK(BM_BareGainLoop)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
