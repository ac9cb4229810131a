// Opening a folder of 10,000 images with 3,000 sidecars: from navigateTo to
// the publication of the grid's items, against a bare listing of the same
// folder (what reading the folder costs at the least): readdir and a statx of
// each entry the listing stats (its images), on the listing's four workers,
// once the whole folder is read. The listing hands the entries it has read to
// its workers while it reads the rest.
//
//   QM_BENCH_FOLDER=/path bench_FolderManagerBench   lists that folder instead
//   (read only) of the generated one; the navigation case waits for 10,000 images.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridSortFacts.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/folders/FolderListing.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/ListingCacheWarmers.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ParallelBands.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;

constexpr int imageCount = 10'000;
constexpr int sidecarCount = 3'000;

class IdleExecutor final : public platform::MainExecutor {
public:
    void wake() override {}
};

struct Folder {
    Folder() : path(fs::temp_directory_path() / ("qm-bench-open-" + std::to_string(getpid()))) {
        platform::DispatchQueue::setMainExecutor(std::make_shared<IdleExecutor>());
        if (const char* given = std::getenv("QM_BENCH_FOLDER"); given && *given) {
            path = given;
            generated = false;
            return;
        }
        fs::create_directories(path);
        for (int i = 0; i < imageCount; ++i) {
            std::ofstream(path / fmt::format("IMG_{:05}.jpg", i)) << "x";
            if (i < sidecarCount) {
                std::ofstream(path / fmt::format("IMG_{:05}.xmp", i))
                    << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
            }
        }
    }
    ~Folder() {
        std::error_code ec;
        if (generated) fs::remove_all(path, ec);
    }
    fs::path path;
    bool generated = true;
};

Folder& folder() {
    static Folder instance;
    return instance;
}

// Runs main-queue work until every queue is idle.
void drainAll() {
    while (!platform::DispatchQueue::waitUntilIdleOrMainWork()) {
        platform::DispatchQueue::main().runPending();
    }
    platform::DispatchQueue::main().runPending();
}

// One entry of the bare listing.
struct BareEntry {
    std::string name;
    bool needsStat = false;
    std::uint64_t size = 0;
    timespec modified{};
};

// The bare listing doing what the folder listing does of the kernel: readdir,
// then one statx of each entry the listing cannot know from its listed type
// (images, links, entries listed without a type), in bands of 512 entries on
// the same four workers.
std::vector<BareEntry> bareListing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = ::fdopendir(fd);
    std::vector<BareEntry> entries;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const bool image = entry->d_type != DT_DIR && isBrowsableImageFileName(entry->d_name);
        entries.push_back(
            {entry->d_name, !(entry->d_type == DT_DIR || (entry->d_type == DT_REG && !image))});
    }
    constexpr std::size_t band = 512;
    const auto fill = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            if (!entries[i].needsStat) continue;
            struct statx sx {};
            statx(::dirfd(dir), entries[i].name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                  STATX_TYPE | STATX_MTIME | STATX_SIZE, &sx);
            entries[i].size = sx.stx_size;
            entries[i].modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
        }
    };
    const int bands = int((entries.size() + band - 1) / band);
    if (bands <= 1)
        fill(0, entries.size());
    else
        platform::parallelBands(bands, 4, [&](int b) {
            fill(std::size_t(b) * band, std::min(entries.size(), std::size_t(b + 1) * band));
        });
    ::closedir(dir);
    return entries;
}

std::size_t bareStatxListing(const std::string& path) {
    std::size_t sized = 0;
    for (const BareEntry& entry : bareListing(path)) sized += entry.size > 0;
    return sized;
}

void BM_BareStatxListing(benchmark::State& state) {
    const std::string path = folder().path.string();
    for (auto _ : state) benchmark::DoNotOptimize(bareStatxListing(path));
    state.SetLabel("anchor: readdir + statx of the entries the listing stats, 4 workers");
}
BENCHMARK(BM_BareStatxListing)->Unit(benchmark::kMillisecond);

template <class Run>
double seconds(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A row's figures beside the bare listing of the same folder, run between its
// rounds (untimed), so that the ratio compares the two on the same load.
void reportBesideBareListing(benchmark::State& state, const std::vector<double>& ours,
                             const std::vector<double>& bare, const char* label) {
    if (ours.empty() || bare.empty()) return;
    state.counters["bareMs"] = median(bare) * 1000;
    state.counters["ratio"] = median(ours) / median(bare);
    state.SetLabel(label);
}

// The folder manager's own listing of the same folder: entries, sidecar and
// mask flags, tally; no sorting, no queues.
void BM_FolderListing(benchmark::State& state) {
    const auto url = platform::URL::fileURL(folder().path.string(), true);
    const FolderListing listing(std::make_shared<XMPSidecarManager>());
    std::vector<double> ours, bare;
    for (auto _ : state) {
        ours.push_back(seconds([&] {
            ScanTally tally;
            auto items = listing.list(url, tally);
            benchmark::DoNotOptimize(items.data());
        }));
        state.PauseTiming();
        bare.push_back(seconds([&] { benchmark::DoNotOptimize(bareStatxListing(url.path())); }));
        state.ResumeTiming();
    }
    reportBesideBareListing(state, ours, bare,
                            "ratio to the bare listing of the same entries, goal <= 1.5");
}
BENCHMARK(BM_FolderListing)->Unit(benchmark::kMillisecond);

// Sorting that listing by the stored sort order, as a scan does.
void BM_SortListing(benchmark::State& state) {
    const auto url = platform::URL::fileURL(folder().path.string(), true);
    ScanTally tally;
    const auto items = FolderListing(std::make_shared<XMPSidecarManager>()).list(url, tally);
    const GridSortOrder order;
    for (auto _ : state) {
        auto sorted = sortBrowserItems(items, order);
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortListing)->Unit(benchmark::kMillisecond);

void BM_NavigateToPublished(benchmark::State& state) {
    const auto url = platform::URL::fileURL(folder().path.string(), true);
    auto c = FolderManager::standardCollaborators();
    c.skipStartupLoads = true;
    c.logObserver = [](const std::string&) {};
    auto manager = FolderManager::create(std::move(c));
    const auto& n = manager->neighbours();
    auto warmers =
        warmCachesOnListing(*manager, {n.imageCache, n.thumbnailScheduler, n.texturePreloader});
    drainAll();
    bool published = false;
    std::chrono::steady_clock::time_point start, end;
    auto subscription = manager->gridList.subscribe(
        [&](const std::shared_ptr<const GridList>& list) {
            if (list->items.size() != std::size_t(imageCount) || published) return;
            end = std::chrono::steady_clock::now();
            published = true;
        },
        {.skipCurrent = true});
    std::vector<double> ours, bare;
    for (auto _ : state) {
        published = false;
        start = std::chrono::steady_clock::now();
        manager->navigateTo(url);
        while (!published) {
            platform::DispatchQueue::waitUntilIdleOrMainWork();
            platform::DispatchQueue::main().runPending();
        }
        ours.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(ours.back());
        drainAll();  // the publication's follow-ups and the sidecar reading
        // The debounced filter pass would otherwise publish during the next round.
        manager->cancelPendingFilterPass();
        manager->setFilteredItems({});
        bare.push_back(seconds([&] { benchmark::DoNotOptimize(bareStatxListing(url.path())); }));
    }
    subscription.cancel();
    drainAll();
    reportBesideBareListing(state, ours, bare,
                            "from navigateTo to the grid's items, ratio to the bare listing");
}
BENCHMARK(BM_NavigateToPublished)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The folder manager's texture passes end before the statics go.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TexturePreloader::shared().shutdown();
    return 0;
}
