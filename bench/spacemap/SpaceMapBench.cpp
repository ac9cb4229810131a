// The space map's passes, builders, lookups and layout beside `du -sb` on the
// same tree, in one run (trees in SpaceMapBenchTrees.hpp). Each figure prints
// its anchor's command and the ratio to it; du is timed right before each
// timing of a row, and the row divides by that run of it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapDisk.hpp"
#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapLayout.hpp"
#include "app/spacemap/SpaceMapTreeBuilder.hpp"
#include "bench/spacemap/SpaceMapBenchScene.hpp"
#include "bench/spacemap/SpaceMapBenchTrees.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::SpaceMapIndex;
using spacemapbench::BesideDu;
using spacemapbench::currentIndex;
using spacemapbench::duMedian;
using spacemapbench::makeIndex;
using spacemapbench::seconds;
using spacemapbench::Tree;
using spacemapbench::treeRoot;

fs::path treeT1() {
    return treeRoot(Tree::T1);
}

void report(benchmark::State& state, double budget) {
    state.SetLabel(spacemapbench::duLabel(Tree::T1));
    state.counters["budget_x_du"] = budget;
}

void BM_du(benchmark::State& state) {
    const auto tree = static_cast<Tree>(state.range(0));
    for (auto _ : state) state.SetIterationTime(spacemapbench::runDu(treeRoot(tree)).seconds);
    state.SetLabel(
        fmt::format("{}: du -sb {}", spacemapbench::treeName(tree), treeRoot(tree).string()));
    state.counters["du_median_ms"] = duMedian(tree).seconds * 1e3;
}

// The walk and sums of a user pass, nothing stored.
void BM_WarmWalkWithoutWrites(benchmark::State& state) {
    const auto root = treeT1();
    BesideDu du{root};
    for (auto _ : state) {
        auto index = std::make_shared<SpaceMapIndex>(SpaceMapIndex::Ports{});
        const double s = du.seconds([&] { index->indexFolderTree(root.string(), false); });
        state.SetIterationTime(s);
        du.report(state, s);
    }
    report(state, 1.2);
}

// A cold user pass into an empty index.
void BM_ColdPassWithIndex(benchmark::State& state) {
    const auto root = treeT1();
    BesideDu du{root};
    for (auto _ : state) {
        auto index = makeIndex("cold");
        const double s = du.seconds([&] { index->indexFolderTree(root.string(), false); });
        state.SetIterationTime(s);
        du.report(state, s);
    }
    report(state, 5.0);
}

// A pass of the unchanged tree, every stored folder checked.
void BM_UnchangedTree(benchmark::State& state) {
    const auto root = treeT1();
    auto index = makeIndex("warm");
    index->indexFolderTree(root.string(), false);
    BesideDu du{root};
    for (auto _ : state) {
        const double s = du.seconds([&] { index->indexFolderTree(root.string(), false); });
        state.SetIterationTime(s);
        du.report(state, s);
    }
    report(state, 0.1);
}

// Layout of an overview scene of T1's shape at 1440 × 900 pt.
void BM_OverviewLayout(benchmark::State& state) {
    const auto root = spacemapbench::sceneOfT1();
    quillmarsh::SpaceMapLayout layout;
    const auto options = quillmarsh::SpaceMapLayoutOptions::overview("/t/A3/B2/C1");
    for (auto _ : state) {
        const double s = seconds([&] { layout.relayout(root, 1440, 900, options); });
        state.SetIterationTime(s);
    }
    state.SetLabel("anchor: budget 2 ms; 100,000 files in 2,220 folders");
    state.counters["frames"] = static_cast<double>(layout.frames.size());
    state.counters["tiles"] = static_cast<double>(layout.tiles.size());
}

void reportTree(benchmark::State& state, Tree tree) {
    state.SetLabel(spacemapbench::duLabel(tree));
}

// The folder's listing and the overview around the focus opened from
// that listing, with a current index (budget 0.15 x du and 40 ms for both):
// the two share the folder's one disk read. bare_listing_ms is that read
// alone (every name stat'ed, as the listing needs each file's size);
// overview_alone_ms is the overview with its own read, as the pane makes it.
void BM_BuildersWithCurrentIndex(benchmark::State& state) {
    const auto tree = static_cast<Tree>(state.range(0));
    const auto root = platform::URL::fileURL(treeRoot(tree).string(), true);
    const auto focus = platform::URL::fileURL(spacemapbench::focusPath(tree), true);
    auto index = currentIndex(tree);
    quillmarsh::SpaceMapTreeBuilder builder(*index);
    double treeSeconds = 0, overviewSeconds = 0, listSeconds = 0, aloneSeconds = 0;
    std::size_t entries = 0;
    BesideDu du{treeRoot(tree)};
    for (auto _ : state) {
        du.du = spacemapbench::runDu(du.root).seconds;
        listSeconds = seconds(
            [&] { benchmark::DoNotOptimize(quillmarsh::listSpaceMapFolder(root.path())); });
        quillmarsh::SpaceMapListing listing;
        const double a = seconds([&] { listing = builder.buildSpaceMapTree(root); });
        entries = listing.entries.size();
        const double b = seconds([&] {
            benchmark::DoNotOptimize(builder.buildSpaceMapOverview(std::move(listing), focus).fileCount);
        });
        aloneSeconds = seconds([&] {
            benchmark::DoNotOptimize(builder.buildSpaceMapOverview(root, focus).fileCount);
        });
        treeSeconds = a;
        overviewSeconds = b;
        state.SetIterationTime(a + b);
        du.report(state, a + b);
    }
    reportTree(state, tree);
    state.counters["tree_ms"] = treeSeconds * 1e3;
    state.counters["overview_ms"] = overviewSeconds * 1e3;
    state.counters["overview_alone_ms"] = aloneSeconds * 1e3;
    state.counters["bare_listing_ms"] = listSeconds * 1e3;
    state.counters["bare_listing_x_du"] = listSeconds / du.du;
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["budget_x_du"] = 0.15;
    state.counters["budget_ms"] = 40;
}

// The favourites' photo totals at launch, one call a favourite as the
// shell makes them, on T1's current index (budget 5 ms for the 50).
void BM_PhotoTotalsOf50Favorites(benchmark::State& state) {
    auto index = currentIndex(Tree::T1);
    const std::string root = treeT1().string();
    std::vector<platform::URL> favorites{platform::URL::fileURL(root, true)};
    for (int a = 0; a < 20; ++a) favorites.push_back(platform::URL::fileURL(fmt::format("{}/A{}", root, a), true));
    for (int i = 0; favorites.size() < 50; ++i)
        favorites.push_back(platform::URL::fileURL(fmt::format("{}/A{}/B{}", root, i / 10, i % 10), true));
    int answered = 0;
    BesideDu du{treeT1()};
    for (auto _ : state) {
        answered = 0;
        const double s = du.seconds([&] {
            for (const auto& folder : favorites) answered += index->photoTotals(folder) ? 1 : 0;
        });
        state.SetIterationTime(s);
        du.report(state, s);
    }
    report(state, 0);
    state.counters["answered"] = answered;
    state.counters["budget_ms"] = 5;
}

double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stod(line.substr(std::string(field).size())) * 1024;
    return 0;
}

// The resident memory a cold pass adds at its peak (budget 32 MiB),
// beside du's own peak on the same tree. Run before the other cases so the
// heap they leave behind does not hide the pass's growth.
void BM_PassMemoryGrowth(benchmark::State& state) {
    const auto tree = static_cast<Tree>(state.range(0));
    const auto root = treeRoot(tree);
    double growth = 0;
    for (auto _ : state) {
        auto index = makeIndex(std::string("memory-") + spacemapbench::treeName(tree));
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
        const double before = statusBytes("VmRSS:");
        state.SetIterationTime(seconds([&] { index->indexFolderTree(root.string(), false); }));
        growth = statusBytes("VmHWM:") - before;
    }
    reportTree(state, tree);
    state.counters["growth_MiB"] = growth / (1 << 20);
    state.counters["du_peak_MiB"] = duMedian(tree).peakBytes / (1 << 20);
    state.counters["budget_MiB"] = 32;
}

BENCHMARK(BM_du)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassMemoryGrowth)
    ->Arg(int(Tree::T1))
    ->Arg(int(Tree::T3))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmWalkWithoutWrites)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdPassWithIndex)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedTree)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
// One iteration a repetition, as each runs du before the builders.
BENCHMARK(BM_BuildersWithCurrentIndex)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
// One iteration a repetition: each runs du beside the microseconds it times,
// and the default minimum time would run it tens of thousands of times.
BENCHMARK(BM_PhotoTotalsOf50Favorites)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return spacemapbench::runBenchmarks(argc, argv); }
