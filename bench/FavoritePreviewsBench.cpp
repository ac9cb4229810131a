// The favourite previews of 50 favourites of 1,000 images each, until all 50
// are published on the main queue: cold (no entries, no stored previews: the
// newest four of each folder decoded and composed, the files written) and
// warm (a fresh store reading the stored previews, as at start-up). The size
// lookup answers at once, as the space-map index does. Anchor: listing and
// stat-ing the same 50,000 files with the bare system calls.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;

constexpr int favoriteCount = 50;
constexpr int imagesPerFavorite = 1000;

class IdleExecutor final : public platform::MainExecutor {
public:
    void wake() override {}
};

struct Library {
    Library()
        : base(fs::temp_directory_path() / ("qm-bench-favourites-" + std::to_string(getpid()))) {
        for (const char* sub : {"data", "cache", "config"}) fs::create_directories(base / sub);
        setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        platform::prepareImageLibrary();
        platform::DispatchQueue::setMainExecutor(std::make_shared<IdleExecutor>());
        VipsImage* image = nullptr;
        vips_black(&image, 160, 120, "bands", 3, nullptr);
        const fs::path sample = base / "sample.jpg";
        vips_jpegsave(image, sample.c_str(), nullptr);
        g_object_unref(image);
        const auto now = fs::file_time_type::clock::now();
        for (int f = 0; f < favoriteCount; ++f) {
            const fs::path folder = base / "Photos" / fmt::format("Album {:02}", f);
            fs::create_directories(folder);
            for (int i = 0; i < imagesPerFavorite; ++i) {
                const fs::path file = folder / fmt::format("IMG_{:04}.jpg", i);
                fs::copy_file(sample, file, fs::copy_options::overwrite_existing);
                fs::last_write_time(file, now - std::chrono::seconds(i));
            }
            favorites.push_back(platform::URL::fileURL(folder.string(), true));
        }
        FavoriteThumbnailStore::setFolderSizeLookup([](const platform::URL&) {
            return std::optional(FavoriteThumbnailStore::SizeTotals{imagesPerFavorite, 1'000'000});
        });
    }
    ~Library() {
        std::error_code error;
        fs::remove_all(base, error);
    }
    fs::path base;
    std::vector<platform::URL> favorites;
};

Library& library() {
    static Library instance;
    return instance;
}

std::shared_ptr<FavoriteThumbnailStore> makeStore(const fs::path& folder) {
    FavoriteThumbnailStore::Collaborators c;
    c.folder = folder;
    // Small originals are decoded directly, as the cache allows for them.
    c.loadTile = [](const platform::URL& source, auto done) {
        auto thumbnail = platform::ImageSource::thumbnail(source.path(), 256);
        if (!thumbnail) return done(std::nullopt);
        done(BitmapImage{
            thumbnail->width, thumbnail->height,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(thumbnail->rgba))});
    };
    // The grid levels it asks for are the image cache's work, timed in its own benchmark.
    c.prewarmFolder = [](const platform::URL&, int) {};
    return std::make_shared<FavoriteThumbnailStore>(c);
}

// Runs the main queue until every favourite is published.
void pumpUntilPublished(FavoriteThumbnailStore& store) {
    while (store.previews.get().size() < std::size_t(favoriteCount)) {
        if (platform::DispatchQueue::main().runPending() == 0) std::this_thread::yield();
    }
}

void BM_FavoritePreviewsCold(benchmark::State& state) {
    auto& lib = library();
    int run = 0;
    for (auto _ : state) {
        const fs::path folder = lib.base / fmt::format("previews-{}", run++);
        auto store = makeStore(folder);
        store->requestPreviews(lib.favorites, false);
        pumpUntilPublished(*store);
        state.PauseTiming();
        store->persistenceQueue().sync([] {});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FavoritePreviewsCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Every favourite's preview made and stored in `folder`, for the runs that
// read them back.
void storePreviews(const fs::path& folder, const std::vector<platform::URL>& favorites) {
    auto store = makeStore(folder);
    store->requestPreviews(favorites, false);
    pumpUntilPublished(*store);
    store->persistenceQueue().sync([] {});
}

void BM_FavoritePreviewsWarm(benchmark::State& state) {
    auto& lib = library();
    const fs::path folder = lib.base / "previews-warm";
    storePreviews(folder, lib.favorites);
    for (auto _ : state) {
        auto store = makeStore(folder);
        store->loadStoredPreviews(lib.favorites);
        pumpUntilPublished(*store);
    }
}
BENCHMARK(BM_FavoritePreviewsWarm)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Start-up as the program runs it: the stored previews read while every
// favourite is warmed unforced, until all 50 are published.
void BM_FavoritePreviewsStartUp(benchmark::State& state) {
    auto& lib = library();
    const fs::path folder = lib.base / "previews-startup";
    storePreviews(folder, lib.favorites);
    for (auto _ : state) {
        auto store = makeStore(folder);
        store->loadStoredPreviews(lib.favorites);
        store->requestPreviews(lib.favorites, false);
        pumpUntilPublished(*store);
        state.PauseTiming();
        store->queue().sync([] {});
        store->persistenceQueue().sync([] {});
        while (platform::DispatchQueue::main().runPending() != 0) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FavoritePreviewsStartUp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The anchor: readdir and stat of every file of the 50 favourites.
void BM_ListAndStatAnchor(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state) {
        std::size_t files = 0;
        for (const auto& favorite : lib.favorites) {
            DIR* dir = opendir(favorite.path().c_str());
            if (!dir) continue;
            while (dirent* entry = readdir(dir)) {
                struct stat info {};
                if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
                    ++files;
            }
            closedir(dir);
        }
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_ListAndStatAnchor)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
