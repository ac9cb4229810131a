// The favourite enrolment's planning of one favourite of 2,000 folders and
// 50,000 files (40 folders of 50 subfolders, each with 20 photos and 5 other
// files) beside `find TREE -type f` over the same tree, in one run, both
// with a warm cache. Prints plan_ms, anchor_ms and their ratio (goal: at most
// 2 × the anchor, the image-type test included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "platform/UUID.hpp"

namespace {

namespace fs = std::filesystem;
using PlanClock = std::chrono::steady_clock;

double planSeconds(PlanClock::time_point start) {
    return std::chrono::duration<double>(PlanClock::now() - start).count();
}

void EnrollmentPlanning(benchmark::State& state) {
    const auto tree =
        fs::temp_directory_path() / ("qm-bench-plan-" + platform::UUID::random().string());
    for (int top = 0; top < 40; ++top)
        for (int sub = 0; sub < 50; ++sub) {
            const auto folder =
                tree / ("Trip " + std::to_string(top)) / ("Day " + std::to_string(sub));
            fs::create_directories(folder);
            for (int i = 0; i < 25; ++i)
                std::ofstream(folder / ("IMG_" + std::to_string(i) + (i < 20 ? ".JPG" : ".txt")))
                    << "x";
        }
    quillmarsh::FavoriteSyncEnrollment::Ports ports;
    ports.isSyncEnabled = [] { return true; };
    ports.isBrowsingBusy = [] { return false; };
    auto enrollment = quillmarsh::FavoriteSyncEnrollment::make(
        [](const fs::path&, const std::vector<quillmarsh::ImageFile>&) {
            return std::optional<quillmarsh::FavoriteFolderOutcome>();
        },
        std::move(ports));
    const auto root = platform::URL::fileURL(tree.string(), true);
    const std::string find = "find '" + tree.string() + "' -type f > /dev/null";
    {
        std::vector<quillmarsh::FavoriteSyncEnrollment::Planned> warm;
        enrollment->plan(root, true, warm);
        if (std::system(find.c_str()) != 0) state.SkipWithError("find failed");
    }
    double planTime = 0, anchorTime = 0;
    std::size_t folders = 0, photos = 0;
    int runs = 0;
    for (auto _ : state) {
        std::vector<quillmarsh::FavoriteSyncEnrollment::Planned> planned;
        auto start = PlanClock::now();
        enrollment->plan(root, true, planned);
        const double took = planSeconds(start);
        start = PlanClock::now();
        (void)std::system(find.c_str());
        anchorTime += planSeconds(start);
        planTime += took;
        state.SetIterationTime(took);
        ++runs;
        folders = planned.size();
        photos = 0;
        for (const auto& p : planned) photos += p.images.size();
    }
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["photos"] = static_cast<double>(photos);
    state.counters["plan_ms"] = planTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = planTime / anchorTime;
    state.SetLabel("anchor: find TREE -type f");
    std::error_code ignored;
    fs::remove_all(tree, ignored);
}

}  // namespace

BENCHMARK(EnrollmentPlanning)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();
