// The space map from the tab's appearance to its first frame and to its first
// complete frame (no folder pending), beside `du -sb` on the same tree in the
// same run. The pane model builds the overview around a focus folder as the
// tab does, reloads on every index revision, and each applied result is laid
// out and painted as a 600 x 800 pt scene image at 2x. With a current index
// the complete frame should come within 0.7 x du on T1 and 150 ms on every
// tree; with an empty index the first frame within 150 ms and the complete one
// within 5 x du + 150 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/spacemap/SpaceMapPaneModel.hpp"
#include "app/spacemap/ui/SpaceMapCanvas.hpp"
#include "bench/spacemap/SpaceMapBenchTrees.hpp"

namespace {

using namespace quillmarsh;
using spacemapbench::currentIndex;
using spacemapbench::makeIndex;
using spacemapbench::Tree;
using spacemapbench::treeRoot;

struct Frames {
    double first = -1;
    double complete = -1;
    int painted = 0;
};

// Drives the main queue until a complete frame is painted or 60 s passed.
Frames drawUntilComplete(const std::shared_ptr<SpaceMapIndex>& index, Tree tree) {
    constexpr float w = 600, h = 800;
    const auto bytes = [](std::int64_t b) { return std::to_string(b) + " B"; };
    const std::string focus = spacemapbench::focusPath(tree);
    SpaceMapPaneModel model(index, bytes);
    std::optional<SpaceMapPaneModel::Result> applied;
    model.onResult = [&](const SpaceMapPaneModel::Result& result) { applied = result; };
    const SpaceMapPaneModel::Request request{
        .current = platform::URL::fileURL(focus, true),
        .favorites = {{platform::URL::fileURL(treeRoot(tree).string(), true), false}},
        .overview = true,
        .photosOnly = true};
    SpaceMapQtMetrics metrics;
    SpaceMapLayout layout;
    Frames frames;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto revision = index->revision.get();
    model.reload(request);
    while (elapsed() < 60) {
        if (platform::DispatchQueue::main().runPending() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (applied) {
            const auto root = spaceMapSceneRoot(applied->listing, bytes);
            layout.relayout(root, w, h, SpaceMapLayoutOptions::overview(focus));
            SpaceMapPaintState state;
            state.bounds = {0, 0, w, h};
            state.currentPath = focus;
            const auto list = paintSpaceMapScene(layout, state, metrics);
            benchmark::DoNotOptimize(renderSpaceMapImage(list, QSize(int(w), int(h)), 2.0, metrics));
            ++frames.painted;
            if (frames.first < 0) frames.first = elapsed();
            const bool complete = applied->listing.pendingFolders == 0;
            applied.reset();
            if (complete) {
                frames.complete = elapsed();
                break;
            }
        }
        if (const auto now = index->revision.get(); now != revision) {
            revision = now;
            model.reload(request);
        }
    }
    // The passes this run started finish before the next run begins.
    while (!platform::DispatchQueue::waitUntilIdleOrMainWork())
        platform::DispatchQueue::main().runPending();
    platform::DispatchQueue::main().runPending();
    return frames;
}

void reportFrames(benchmark::State& state, Tree tree, const Frames& frames,
                  const spacemapbench::BesideDu& du, double budgetSeconds) {
    state.SetLabel(spacemapbench::duLabel(tree));
    du.report(state, frames.complete, "complete_x_du");
    state.counters["first_ms"] = frames.first * 1e3;
    state.counters["complete_ms"] = frames.complete * 1e3;
    state.counters["frames"] = frames.painted;
    state.counters["budget_complete_ms"] = budgetSeconds * 1e3;
}

void BM_CurrentIndex(benchmark::State& state) {
    const auto tree = static_cast<Tree>(state.range(0));
    auto index = currentIndex(tree);
    Frames frames;
    spacemapbench::BesideDu du{treeRoot(tree)};
    for (auto _ : state) {
        du.seconds([&] { frames = drawUntilComplete(index, tree); });
        state.SetIterationTime(frames.complete);
    }
    reportFrames(state, tree, frames, du, tree == Tree::T1 ? std::min(0.7 * du.du, 0.15) : 0.15);
}

void BM_EmptyIndex(benchmark::State& state) {
    const auto tree = static_cast<Tree>(state.range(0));
    Frames frames;
    spacemapbench::BesideDu du{treeRoot(tree)};
    for (auto _ : state) {
        auto index = makeIndex(std::string("empty-") + spacemapbench::treeName(tree));
        du.seconds([&] { frames = drawUntilComplete(index, tree); });
        state.SetIterationTime(frames.complete);
    }
    reportFrames(state, tree, frames, du, 5 * du.du + 0.15);
    state.counters["budget_first_ms"] = 150;
}

BENCHMARK(BM_CurrentIndex)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyIndex)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return spacemapbench::runBenchmarks(argc, argv);
}
