// OpenFX renders with the test plug-in's gain effect: the first render of a
// plug-in (instance made, every parameter sent) against the second of the
// same unchanged instance (change actions only), at the editor's two bake
// sizes, with the bare gain loop over the same pixels as the anchor. A render
// through the film-engine client (to a service in this process that leaves
// the frame as it is) against the two bare copies of the frame that the
// shared surface costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/palettes/BTFilmEngineClient.hpp"
#include "bench/OFXTestPluginHost.hpp"

namespace {

using namespace ofxhost;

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

// An engine that answers every call at once and renders nothing.
struct IdleEngine final : quillmarsh::MGFilmEngineXPC {
    void scanAndDescribe(std::function<void(std::string)> reply) override { reply(""); }
    void renderablePlugins(ListReply reply) override {
        reply({platform::Value(platform::ValueMap{{"identifier", "fx"}})});
    }
    void parametersForPlugin(const std::string&, ListReply reply) override { reply({}); }
    void beginLiveInstanceForPlugin(const std::string&, const platform::ValueMap&,
                                    ErrorReply reply) override {
        reply(std::nullopt);
    }
    void syncLiveInstanceForPlugin(const std::string&, const platform::ValueMap&,
                                   ErrorReply reply) override {
        reply(std::nullopt);
    }
    void destroyLiveInstance(const std::string&, std::function<void()> reply) override { reply(); }
    void hasLiveInstanceForPlugin(const std::string&, std::function<void(bool)> reply) override {
        reply(false);
    }
    void setParam(const std::string&, const platform::ValueArray&, const std::string&,
                  ErrorReply reply) override {
        reply(std::nullopt);
    }
    void pressButton(const std::string&, const std::string&, ErrorReply reply) override {
        reply(std::nullopt);
    }
    void purgeCaches(bool, std::function<void()> reply) override { reply(); }
    void renderPlugin(const std::string&, const quillmarsh::MGFilmEngineSurface&,
                      const platform::ValueMap&, ErrorReply reply) override {
        reply(std::nullopt);
    }
};

struct IdleConnection final : quillmarsh::MGFilmEngineConnection {
    std::shared_ptr<IdleEngine> engine = std::make_shared<IdleEngine>();
    void setRemoteInterface(quillmarsh::MGFilmEngineXPCInterface) override {}
    void setInvalidationHandler(std::function<void()>) override {}
    void setInterruptionHandler(std::function<void()>) override {}
    void resume() override {}
    std::shared_ptr<quillmarsh::MGFilmEngineXPC> remoteProxy(
        std::function<void(std::string)>) override {
        return engine;
    }
};

struct IdleProcess final : quillmarsh::MGFilmEngineExtensionProcess {
    std::expected<std::shared_ptr<quillmarsh::MGFilmEngineConnection>, std::string>
    makeXPCConnection() override {
        return std::make_shared<IdleConnection>();
    }
};

struct OneEngineRegistry final : quillmarsh::MGFilmEngineExtensionRegistry {
    std::expected<std::unique_ptr<Identities>, std::string> identities(std::string_view) override {
        return std::unexpected(std::string("unused"));
    }
    std::expected<std::shared_ptr<quillmarsh::MGFilmEngineExtensionProcess>, std::string> launch(
        const quillmarsh::MGFilmEngineExtensionIdentity&, std::function<void()>) override {
        return std::make_shared<IdleProcess>();
    }
};

void BM_FilmEngineRender(benchmark::State& state) {
    using quillmarsh::BTFilmEngineClient;
    auto client = std::make_shared<BTFilmEngineClient>(BTFilmEngineClient::Collaborators{
        std::make_shared<OneEngineRegistry>(), [](const std::string&) {}});
    client->connect({"bench.engine", ""});
    const int w = widthOf(state), h = heightOf(state);
    std::vector<float> pixels = picture(w, h);
    for (auto _ : state) {
        if (!client->renderPlugin("fx", pixels.data(), w, h, kParams))
            state.SkipWithError("render");
        benchmark::DoNotOptimize(pixels.data());
    }
    client->disconnect();
    quillmarsh::MGFilmEngineBridge::setBackend(nullptr);
    setSize(state, w, h);
}
BENCHMARK(BM_FilmEngineRender)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond);

// The anchor: the frame copied into a buffer and back, row by row.
void BM_BareFrameCopies(benchmark::State& state) {
    const int w = widthOf(state), h = heightOf(state);
    std::vector<float> pixels = picture(w, h);
    std::vector<float> surface(pixels.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            std::memcpy(surface.data() + y * row, pixels.data() + y * row, row * sizeof(float));
        benchmark::ClobberMemory();
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels.data() + y * row, surface.data() + y * row, row * sizeof(float));
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    setSize(state, w, h);
}
BENCHMARK(BM_BareFrameCopies)->Arg(480)->Arg(1600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
