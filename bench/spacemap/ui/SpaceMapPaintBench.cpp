// The space map's scene image beside its single-threaded paint in the same
// run: the T1-shaped overview painted at 1440 × 900 pt and 600 × 800 pt at 2×
// into a QImage in bands on several threads (budgets 40 ms and 16 ms), and a
// transition frame composed from two such images.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <cstdlib>

#include "app/spacemap/SpaceMapPainter.hpp"
#include "app/spacemap/ui/SpaceMapCanvas.hpp"
#include "bench/spacemap/SpaceMapBenchScene.hpp"

namespace {

using namespace quillmarsh;

struct Scene {
    SpaceMapSceneEntry root = spacemapbench::sceneOfT1();
    SpaceMapLayout layout;
    SpaceMapQtMetrics metrics;
    SpaceMapDrawList list;

    Scene(float w, float h) {
        layout.relayout(root, w, h, SpaceMapLayoutOptions::overview("/t/A3/B2/C1"));
        SpaceMapPaintState state;
        state.bounds = {0, 0, w, h};
        state.currentPath = "/t/A3/B2/C1";
        list = paintSpaceMapScene(layout, state, metrics);
    }
};

void sceneImage(benchmark::State& state, bool banded) {
    const float w = static_cast<float>(state.range(0)), h = static_cast<float>(state.range(1));
    Scene scene(w, h);
    for (auto _ : state) {
        if (banded) {
            benchmark::DoNotOptimize(
                renderSpaceMapImage(scene.list, QSize(int(w), int(h)), 2.0, scene.metrics));
        } else {
            QImage image(int(w * 2), int(h * 2), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.scale(2, 2);
            replaySpaceMapDrawList(painter, scene.list, scene.metrics);
        }
    }
    state.counters["tiles"] = static_cast<double>(scene.layout.tiles.size());
    state.counters["ops"] = static_cast<double>(scene.list.size());
    state.counters["threads"] = banded ? spaceMapImageThreads(int(h * 2)) : 1;
}

void BM_SceneImageBanded(benchmark::State& state) {
    sceneImage(state, true);
    state.SetLabel("anchor: BM_SceneImageOneThread (one QPainter over the whole image)");
}
void BM_SceneImageOneThread(benchmark::State& state) {
    sceneImage(state, false);
    state.SetLabel("anchor itself");
}

// Wall time; CPU time is the whole process's (the band threads and Qt's own
// fill threads).
BENCHMARK(BM_SceneImageOneThread)
    ->Args({1440, 900})
    ->Args({600, 800})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneImageBanded)
    ->Args({1440, 900})
    ->Args({600, 800})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A transition frame: the two scene images composed with their zooms and
// opacities halfway through a zoom into a folder (budgets 30 ms and 12 ms),
// beside one bare QPainter::drawImage of a scene image onto the frame.
void transitionFrame(benchmark::State& state, bool compose) {
    const float w = static_cast<float>(state.range(0)), h = static_cast<float>(state.range(1));
    Scene scene(w, h);
    const QImage previous = renderSpaceMapImage(scene.list, QSize(int(w), int(h)), 2.0, scene.metrics);
    const QImage current = previous.copy();
    SpaceMapScene::Transition t;
    t.kind = SpaceMapTransitionKind::zoomIn;
    t.eased = 0.5;
    const SpaceMapRect view{0, 0, w, h}, focus{w * 0.2f, h * 0.3f, w * 0.55f, h * 0.7f};
    t.zoomOld = SpaceMapZoom::onto(focus, view);
    t.zoomNew = SpaceMapZoom::onto(view, focus);
    QImage frame(int(w * 2), int(h * 2), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&frame);
        painter.scale(2, 2);
        if (compose)
            composeSpaceMapTransition(painter, QSizeF(w, h), &previous, current, t);
        else
            painter.drawImage(QRectF(0, 0, w, h), current);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_TransitionFrame(benchmark::State& state) {
    transitionFrame(state, true);
    state.SetLabel("anchor: BM_BareDrawImage (one QPainter::drawImage, identity)");
}
void BM_BareDrawImage(benchmark::State& state) {
    transitionFrame(state, false);
    state.SetLabel("anchor itself");
}

BENCHMARK(BM_BareDrawImage)->Args({1440, 900})->Args({600, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransitionFrame)->Args({1440, 900})->Args({600, 800})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
