// The space map's passes and layout beside `du -sb` on the same tree, in one
// run. T1: 20 × 10 × 10 folders of 50 files (100,000 sparse files, one hidden
// file per folder), made once in $TMPDIR/qm-bench-spacemap-T1. Each figure
// prints its anchor's command and the ratio to it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapLayout.hpp"
#include "bench/spacemap/SpaceMapBenchScene.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::SpaceMapIndex;

const char* kNames[] = {"IMG_%04d.CR2",  "IMG_%04d.JPG",  "IMG_%04d.xmp",     "MOV_%04d.mp4",
                        "SCAN_%04d.tif", "ARCH_%04d.zip", "IMG_%04d.mask.png"};

void touch(const fs::path& file, off_t size) {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::ftruncate(fd, size) != 0) std::perror("ftruncate");
    ::close(fd);
}

fs::path treeT1() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp ? tmp : "/tmp") / "qm-bench-spacemap-T1";
    if (fs::exists(root / ".complete")) return root;
    fs::remove_all(root);
    int serial = 0;
    auto fill = [&](const fs::path& folder) {
        fs::create_directories(folder);
        for (int i = 0; i < 50; ++i, ++serial) {
            char name[64];
            std::snprintf(name, sizeof name, kNames[serial % 7], serial % 10000);
            touch(folder / name, 1000 + (serial * 7919L) % 40'000'000);
        }
        touch(folder / ".DS_hidden", 4096);
    };
    // 2,221 folders: the root, 20, 200, 2,000; the 2,000 leaves hold the files.
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c) fill(root / fmt::format("A{}/B{}/C{}", a, b, c));
    touch(root / ".complete", 0);
    return root;
}

double seconds(auto&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// du's median of five on the warm tree, measured before the cases.
double duMedian(const fs::path& root) {
    const std::string command = "du -sb '" + root.string() + "' >/dev/null";
    std::vector<double> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(seconds([&] {
            if (std::system(command.c_str()) != 0) std::perror("du");
        }));
    runs.erase(runs.begin());  // the first warms the cache
    std::ranges::sort(runs);
    return runs[2];
}

double& duSeconds() {
    static double value = duMedian(treeT1());
    return value;
}

void report(benchmark::State& state, double budget) {
    state.SetLabel("anchor: du -sb " + treeT1().string() + " (median of 5)");
    state.counters["du_ms"] = duSeconds() * 1e3;
    state.counters["budget_x_du"] = budget;
}

SpaceMapIndex::Ports ports(const fs::path& database) {
    SpaceMapIndex::Ports p;
    p.databasePath = database;
    return p;
}

void BM_du(benchmark::State& state) {
    const std::string command = "du -sb '" + treeT1().string() + "' >/dev/null";
    for (auto _ : state) {
        const double s = seconds([&] {
            if (std::system(command.c_str()) != 0) std::perror("du");
        });
        state.SetIterationTime(s);
    }
    report(state, 1.0);
}

// B1: the walk and sums of a user pass, nothing stored.
void BM_B1_WarmWalkWithoutWrites(benchmark::State& state) {
    const auto root = treeT1();
    for (auto _ : state) {
        auto index = std::make_shared<SpaceMapIndex>(ports({}));
        const double s = seconds([&] { index->indexFolderTree(root.string(), false); });
        state.SetIterationTime(s);
        state.counters["ratio_to_du"] = s / duSeconds();
    }
    report(state, 1.2);
}

fs::path databaseIn(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / "qm-bench-spacemap-db" / name / "spacemap.sqlite";
}

// B2: a cold user pass into an empty index.
void BM_B2_ColdPassWithIndex(benchmark::State& state) {
    const auto root = treeT1();
    for (auto _ : state) {
        fs::remove_all(databaseIn("cold").parent_path());
        auto index = std::make_shared<SpaceMapIndex>(ports(databaseIn("cold")));
        const double s = seconds([&] { index->indexFolderTree(root.string(), false); });
        state.SetIterationTime(s);
        state.counters["ratio_to_du"] = s / duSeconds();
    }
    report(state, 5.0);
}

// B3: a pass of the unchanged tree, every stored folder checked.
void BM_B3_UnchangedTree(benchmark::State& state) {
    const auto root = treeT1();
    fs::remove_all(databaseIn("warm").parent_path());
    auto index = std::make_shared<SpaceMapIndex>(ports(databaseIn("warm")));
    index->indexFolderTree(root.string(), false);
    for (auto _ : state) {
        const double s = seconds([&] { index->indexFolderTree(root.string(), false); });
        state.SetIterationTime(s);
        state.counters["ratio_to_du"] = s / duSeconds();
    }
    report(state, 0.1);
}

// B6: layout of an overview scene of T1's shape at 1440 × 900 pt.
void BM_B6_OverviewLayout(benchmark::State& state) {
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

BENCHMARK(BM_du)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B1_WarmWalkWithoutWrites)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B2_ColdPassWithIndex)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B3_UnchangedTree)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B6_OverviewLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
