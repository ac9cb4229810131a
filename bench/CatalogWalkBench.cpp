// A catalogue walk over one favourite of 100 folders of 500 images each: cold
// (an empty folder-listing store, every folder listed) and with nothing
// changed (every folder taken from the store). The walk's pacing sleeps are
// counted, not slept; the publication on the main queue is included.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/CatalogStore.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/search/SearchIndexer.hpp"
#include "platform/DispatchQueue.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;

constexpr int folderCount = 100;
constexpr int filesPerFolder = 500;

// Does nothing on wake because no event loop runs here: blocks posted to the main queue wait until
// the benchmark calls runPending itself.
class IdleExecutor final : public platform::MainExecutor {
public:
    void wake() override {}
};

// Drops whatever the walk hands to search, so the measured time holds no indexing work.
class NullIndexer final : public SearchIndexer {
public:
    void ingestWalkedFiles(std::vector<SearchWalkedFile>, const std::string&) override {}
    void reconcileCatalog(std::shared_ptr<const std::vector<ImageFile>>,
                          const std::vector<platform::URL>&) override {}
};

// Built on the first call of tree(), which every Walker makes before its manager exists, so the
// main executor is already set when the manager posts its first block. The 100 × 500 files hold
// one byte each: the walk is timed on listing, not on reading images.
struct Tree {
    Tree() : base(fs::temp_directory_path() / ("qm-bench-walk-" + std::to_string(getpid()))) {
        platform::DispatchQueue::setMainExecutor(std::make_shared<IdleExecutor>());
        for (int d = 0; d < folderCount; ++d) {
            const fs::path folder = base / "Photos" / fmt::format("{:03}", d);
            fs::create_directories(folder);
            for (int i = 0; i < filesPerFolder; ++i) {
                std::ofstream(folder / fmt::format("IMG_{:04}.jpg", i)) << "x";
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base;
};

Tree& tree() {
    static Tree instance;
    return instance;
}

// One manager with its own store file. The manager is given plain pointers to the indexer and the
// store, so both are declared before it and outlive it.
struct Walker {
    explicit Walker(const fs::path& storeFile)
        : store(std::make_unique<CatalogStore>(storeFile, [](std::string) {})) {
        auto c = FolderManager::standardCollaborators();
        c.skipStartupLoads = true;
        c.searchIndexer = &indexer;
        c.catalogStore = store.get();
        // Adds up the requested pauses instead of waiting. The lambda keeps `this`, so a Walker
        // must stay at one address for as long as its manager lives.
        c.catalogSleep = [this](double seconds) { slept += seconds; };
        c.logObserver = [](const std::string&) {};
        manager = FolderManager::create(std::move(c));
        const auto photos = tree().base / "Photos";
        manager->folders.set({MappedFolder{.id = platform::UUID::random(),
                                           .url = platform::URL::fileURL(photos.string(), true),
                                           .isPhoto = false,
                                           .isAvailable = true}});
        // Roots and key are both taken from the list just set, so that the walk is given a pair
        // that belongs together.
        roots = {manager->folders.get().front().url};
        key = FolderManager::catalogRootsKeyOf(manager->folders.get());
        // Runs what the set-up posted, so that it isn't left over for the first timed walk.
        platform::DispatchQueue::main().runPending();
    }
    // Blocks still queued run while the manager exists; the manager then goes before the store and
    // the indexer it points to.
    ~Walker() {
        platform::DispatchQueue::main().runPending();
        manager.reset();
    }
    // Every walk starts a generation of its own and passes its number on. Draining the main queue
    // before returning puts the publication inside the caller's timing.
    void walk(bool governed) {
        const std::int64_t generation = manager->beginCatalogGeneration();
        manager->walkCatalog(roots, key, generation, governed);
        platform::DispatchQueue::main().runPending();
    }

    NullIndexer indexer;
    std::unique_ptr<CatalogStore> store;
    std::shared_ptr<FolderManager> manager;
    std::vector<platform::URL> roots;
    std::string key;
    double slept = 0;
};

void BM_CatalogWalkCold(benchmark::State& state) {
    static int run = 0;
    double slept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter is static, so it goes on counting if the library calls this function again:
        // cold-0, cold-1 and so on. No walk ever opens a store file that an earlier one filled.
        auto walker = std::make_unique<Walker>(tree().base / fmt::format("cold-{}.sqlite", run++));
        state.ResumeTiming();
        walker->walk(false);
        benchmark::DoNotOptimize(walker->manager->catalogImages().size());
        state.PauseTiming();
        // A cold walker walks once, so this is the pause total of a single walk, and the counter
        // reports the last iteration's value without dividing.
        slept = walker->slept;
        walker.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * folderCount * filesPerFolder);
    state.counters["paced_sleep_s"] = slept;
}
BENCHMARK(BM_CatalogWalkCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CatalogWalkUnchanged(benchmark::State& state) {
    static int run = 0;
    Walker walker(tree().base / fmt::format("unchanged-{}.sqlite", run++));
    // Untimed first walk that fills the store. Its pauses are then cleared, so the counter holds
    // only the repeated walks, averaged per walk: 3 seconds over 10 iterations would show as 0.3.
    walker.walk(false);
    walker.slept = 0;
    for (auto _ : state) walker.walk(true);
    state.SetItemsProcessed(state.iterations() * folderCount * filesPerFolder);
    state.counters["paced_sleep_s"] = walker.slept / double(state.iterations());
}
BENCHMARK(BM_CatalogWalkUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
