// The RAW editor view on a generated 24-MP DNG, each figure beside its anchor
// of the same run: a slider change to its new frame of 2560 x 1440 device
// pixels (the view's own path: snapshot, resample, develop, delivery) against
// the bare kernel develop of the same rectangle, and the staged decode from
// opening the file to the first developed picture against the bridge's bare
// half-size decode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "camera-raw/DevelopedPixels.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/SystemEngineEditView.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cameraraw;

fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qm-editview-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() /
                           ("qm-editview-bench-" + std::to_string(getpid())));
        });
        return d;
    }();
    return dir;
}

// 6000 x 4000 Bayer samples with coarse tiles and fine noise.
const std::string& dng24() {
    static const std::string path = [] {
        rawbridge::testing::DngRecipe recipe;
        recipe.width = 6000;
        recipe.height = 4000;
        recipe.black = 512;
        recipe.white = 16383;
        recipe.asShotNeutral = {0.5, 1.0, 0.7};
        recipe.samples.resize(6000ull * 4000);
        std::uint32_t s = 7;
        for (std::size_t i = 0; i < recipe.samples.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            const std::size_t x = i % 6000, y = i / 6000;
            const double tile = 0.05 + 0.6 * ((x / 250 + y / 160) % 5) / 4.0;
            recipe.samples[i] =
                static_cast<std::uint16_t>(512 + (tile + (s >> 24) / 2550.0) * (16383 - 512) * 0.9);
        }
        const fs::path file = scratch() / "24mp.dng";
        rawbridge::testing::writeFile(file, rawbridge::testing::makeDng(recipe));
        return file.string();
    }();
    return path;
}

struct Session {
    std::shared_ptr<platform::testing::TestMainLoop> loop =
        platform::testing::TestMainLoop::install();
    platform::UserDefaults defaults{scratch() / "defaults.json"};

    MGDaveRodEditView::Ports ports() {
        MGDaveRodEditView::Ports p = MGDaveRodEditView::defaultPorts();
        p.defaults = &defaults;
        p.cachedRender = nullptr;  // the decode itself, not the image cache's levels
        return p;
    }
};

// A picture area of 1280 x 720 points at scale 2, the picture zoomed to cover it.
// `systemEngine`: the second editor, decoding through the system RAW engine.
std::shared_ptr<MGDaveRodEditView> openCovering(Session& session, bool systemEngine = false) {
    std::shared_ptr<MGDaveRodEditView> view;
    if (systemEngine) {
        MGDaveRodEditView::Ports ports = session.ports();
        installSystemEngineDecode(ports, makeLibRawSystemEngine());
        view = SystemEngineEditView::make(platform::URL::fileURL(dng24()), ports);
    } else {
        view =
            MGDaveRodEditView::make(platform::URL::fileURL(dng24()), std::nullopt, session.ports());
    }
    view->setBackingScale(2);
    view->setFrameSize(1280 + 280, 720);
    session.loop->runUntilIdle();
    return view;
}

void zoomToCover(MGDaveRodEditView& view) {
    const float w = static_cast<float>(view.model().imageWidth);
    const float h = static_cast<float>(view.model().imageHeight);
    const float fit = 0.96f * std::min(1280 / w, 720 / h);
    view.setZoomAndPan(std::max(1280 / (w * fit), 720 / (h * fit)), 0, 0);
}

void BM_SliderChangeToNewFrame(benchmark::State& state) {
    Session session;
    auto view = openCovering(session, state.range(1) != 0);
    if (!view->model().haveFullRes) {
        state.SkipWithError("the full raster did not arrive");
        return;
    }
    zoomToCover(*view);
    view->setPreserveHighlights(state.range(0) != 0);
    session.loop->runUntilIdle();
    float exposure = 0.5f;
    for (auto _ : state) {
        view->setSliderValue(sliderExposure, exposure, false);
        exposure = exposure > 0.4f ? 0.25f : 0.5f;
        session.loop->runUntilIdle();
    }
    const auto& frame = view->renderer().frame();
    state.counters["frame_px"] = frame ? frame->pixels.width * frame->pixels.height : 0;
}

void BM_BareKernelSameRectangle(benchmark::State& state) {
    Session session;
    auto view = openCovering(session);
    zoomToCover(*view);
    view->setPreserveHighlights(state.range(0) != 0);
    const PreviewFrameRequest request = view->frameRequest();
    if (!request.source) {
        state.SkipWithError("no picture");
        return;
    }
    const HalfImageRef rect =
        resampleRegion(*request.source, request.srcLeft, request.srcTop, request.srcRight,
                       request.srcBottom, request.width, request.height);
    MGAdjustValues values = request.values;
    values.adjust[sliderExposure] = 0.5f;
    DevelopedPixels out;
    for (auto _ : state) {
        MGRenderDevelopedPixels(rect, values, request.preserveHighlights, out);
        benchmark::DoNotOptimize(out.rgba.data());
    }
    state.counters["frame_px"] = request.width * request.height;
}

void BM_StagedDecodeToFirstDevelopedPicture(benchmark::State& state) {
    Session session;
    dng24();
    for (auto _ : state) {
        auto view =
            MGDaveRodEditView::make(platform::URL::fileURL(dng24()), std::nullopt, session.ports());
        view->setBackingScale(2);
        view->setFrameSize(1280 + 280, 720);
        while (!view->renderer().frame() || view->renderer().frame()->pixels.rgba.empty()) {
            const bool idle = platform::DispatchQueue::waitUntilIdleOrMainWork();
            if (session.loop->drain() == 0 && idle) {
                state.SkipWithError(("no picture: " + view->model().status).c_str());
                return;
            }
        }
        state.PauseTiming();
        view.reset();
        session.loop->runUntilIdle();
        state.ResumeTiming();
    }
}

void BM_BridgeHalfSizeDecode(benchmark::State& state) {
    dng24();
    for (auto _ : state) {
        RawRgbImage* image = raw_decode_rgb(dng24().c_str(), 1);
        benchmark::DoNotOptimize(image);
        raw_image_free(image);
    }
}

}  // namespace

// Argument: preserve highlights (the default of a new file) on or off.
// Second argument of the slider case: 0 the main editor, 1 the system-engine editor.
BENCHMARK(BM_SliderChangeToNewFrame)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareKernelSameRectangle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StagedDecodeToFirstDevelopedPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_BridgeHalfSizeDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
