// Writing one 10,000-file folder into the folder-listing catalogue, and the
// subtree queries of a catalogue of 20,000 files, half of them in the subtree.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/CatalogStore.hpp"

namespace {

using quillmarsh::CatalogStore;

// Lives as a static inside openStore, so its destructor runs at program exit and takes the
// databases of both store names with it. The process id in the name keeps two runs at once in
// separate folders.
struct BenchFolder {
    BenchFolder()
        : path(std::filesystem::temp_directory_path() /
               ("qm-bench-catalog-" + std::to_string(getpid()))) {}
    ~BenchFolder() {
        // The error_code overload reports a failed removal through ec instead of throwing out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// Each name gets its own subfolder, so the write benchmark and the query benchmarks never share a
// database. The static folder is complete before queryStore's own static store is, so at exit that
// store is destroyed first and its files are removed after it.
std::unique_ptr<CatalogStore> openStore(const std::string& name) {
    static BenchFolder folder;
    return std::make_unique<CatalogStore>(folder.path / name / "catalog.sqlite",
                                          [](std::string) {});
}

// Names, times and sizes all follow from the index, so every run builds the same listing: entry 7
// is IMG_00007.CR3 with size 25,000,007. A count of 0 gives a folder with no files.
CatalogStore::DirSnapshot folderOf(const std::string& path, int files) {
    CatalogStore::DirSnapshot snapshot{path, 1'700'000'000.0, {}, {}, 0};
    snapshot.files.reserve(files);
    for (int i = 0; i < files; ++i)
        snapshot.files.push_back({fmt::format("IMG_{:05}.CR3", i), 1'700'000'000.0 + i,
                                  25'000'000 + i, "Canon RAW image"});
    return snapshot;
}

void BM_ReplaceTenThousandFileFolder(benchmark::State& state) {
    auto store = openStore("replace");
    const std::vector<CatalogStore::DirSnapshot> snapshots = {
        folderOf("/home/u/Pictures/2024/Trip", 10'000)};
    // Each iteration hands in the same folder again, so only the very first one can meet an empty
    // database.
    for (auto _ : state) store->replace(snapshots, {}, false);
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_ReplaceTenThousandFileFolder)->Unit(benchmark::kMillisecond);

// 100 folders of 100 files under the root, as many beside it.
CatalogStore& queryStore() {
    static auto store = [] {
        auto s = openStore("query");
        std::vector<CatalogStore::DirSnapshot> snapshots;
        for (int i = 0; i < 100; ++i) {
            snapshots.push_back(folderOf(fmt::format("/home/u/Pictures/{:03}", i), 100));
            // "/home/u/Pictures-old" begins with the same characters as the queried root without
            // lying under it, so a query by bare string prefix would return 20,000 files instead
            // of 10,000.
            snapshots.push_back(folderOf(fmt::format("/home/u/Pictures-old/{:03}", i), 100));
        }
        snapshots.push_back(folderOf("/home/u/Pictures", 0));
        s->replace(snapshots, {}, false);
        return s;
    }();
    return *store;
}

void BM_SubtreeSnapshot(benchmark::State& state) {
    auto& store = queryStore();
    for (auto _ : state) {
        auto result = store.subtreeSnapshot("/home/u/Pictures");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_SubtreeSnapshot)->Unit(benchmark::kMillisecond);

void BM_SubtreeListing(benchmark::State& state) {
    auto& store = queryStore();
    for (auto _ : state) {
        auto entries = store.subtreeListing({"/home/u/Pictures"});
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_SubtreeListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
