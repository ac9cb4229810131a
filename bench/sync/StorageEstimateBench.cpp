// The storage estimate against the bare statx loop beneath it, in one run:
// 10,000 photos, each with four cached level files (40,000 files), the rows
// and the cache's answers held in memory so that what differs from the
// anchor is the estimate's own work (which shares the stats among four
// workers; the anchor's loop is one thread). Prints call_ms, anchor_ms, their
// ratio and the budget (anchor x 1.3).
//   StorageEstimator::estimate over 10,000 photos vs 40,000 x statx(STATX_SIZE)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>

#include "app/sync/StorageEstimator.hpp"
#include "platform/UUID.hpp"

namespace {

using quillmarsh::CacheLevel;
using quillmarsh::CacheLevelURLs;
using quillmarsh::StorageEstimator;
using Clock = std::chrono::steady_clock;

constexpr int estimatePhotos = 10'000;

// Builds the rows, the cached URLs and the real level files once, then serves the estimator from
// memory through inputs(). Only the level files exist on disk; the photo paths are mere keys.
struct EstimateLibrary {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("qm-bench-estimate-" + platform::UUID::random().string());
    std::vector<StorageEstimator::FolderRow> folders;
    std::map<platform::UUID, std::vector<StorageEstimator::AssetRow>> rows;
    std::unordered_map<std::string, CacheLevelURLs> levels;  // by image path
    std::vector<std::string> levelFiles;

    EstimateLibrary() {
        std::filesystem::create_directories(folder);
        for (int n = 0; n < estimatePhotos; ++n) {
            // Opens a new folder at 0, 100, 200 and so on, giving 100 folders of 100 photos. Photo
            // 0 opens the first, so folders.back() below has an element.
            if (n % 100 == 0) {
                StorageEstimator::FolderRow f;
                f.folderID = platform::UUID::random();
                folders.push_back(f);
            }
            StorageEstimator::AssetRow row;
            row.assetID = platform::UUID::random();
            row.folderID = folders.back().folderID;
            row.rootPath = "/home/user/Pictures";
            row.relativePath =
                "2024/" + std::to_string(n / 100) + "/IMG_" + std::to_string(n) + ".JPG";
            row.byteSize = 3'000'000 + n;
            if (n % 2) row.thumbUploadedForMtime = platform::Date{1};
            // Runs through 0 to 15 over and over, so photo 21 gets 5. As 16 is even, the odd
            // photos, which alone get the upload date above, have odd values here.
            row.thumbTiersUploaded = n % 16;
            rows[row.folderID].push_back(row);
            // The key must equal the path of the image URL the estimator asks about, because the
            // lookup in inputs() uses at(), which throws for an unknown path.
            CacheLevelURLs& cached = levels[row.rootPath + "/" + row.relativePath];
            for (const auto& tier : StorageEstimator::tiers) {
                const auto file = folder / (std::to_string(n) + "-" +
                                            std::to_string(quillmarsh::pixelSize(tier.level)));
                std::ofstream(file) << "level";
                // The same files are listed for the anchor, photo by photo, as are handed out
                // through the cached URLs.
                levelFiles.push_back(file.string());
                cached[tier.level] = platform::URL::fileURL(file.string());
            }
        }
    }
    ~EstimateLibrary() {
        // The error_code form is used because an exception leaving a destructor would end the
        // program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The callbacks hold this, not copies of the data, so the library must stay in place and
    // outlive the returned inputs. They only read its members.
    StorageEstimator::Inputs inputs() const {
        StorageEstimator::Inputs in;
        in.allFolders = [this]()
            -> std::expected<std::vector<StorageEstimator::FolderRow>, quillmarsh::SyncStoreError> {
            return folders;
        };
        in.assetsInFolder = [this](const platform::UUID& id)
            -> std::expected<std::vector<StorageEstimator::AssetRow>, quillmarsh::SyncStoreError> {
            // Returns a copy of the folder's rows, so that copying is part of the timed call.
            return rows.at(id);
        };
        in.syncFolderURL = [this] { return platform::URL::fileURL(folder.string(), true); };
        // Ignores which levels were asked for and returns all those stored for the photo.
        in.cachedLevelURLs = [this](const platform::URL& image, const std::vector<CacheLevel>&) {
            return levels.at(image.path());
        };
        in.uploadsProxies = [] { return true; };
        return in;
    }
};

// Returns the seconds f took. Its result is dropped, so the callers pass what they compute to
// DoNotOptimize inside f.
template <class F>
double estimateTimed(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void EstimateStorage(benchmark::State& state) {
    // Built before the loop, so creating the files is not timed, and declared before inputs, which
    // points into it.
    const EstimateLibrary library;
    const auto inputs = library.inputs();
    double call = 0, anchor = 0;
    for (auto _ : state) {
        const double t =
            estimateTimed([&] { benchmark::DoNotOptimize(StorageEstimator::estimate(inputs)); });
        anchor += estimateTimed([&] {
            std::uint64_t total = 0;
            struct statx stx {};
            // A file whose statx fails adds nothing to the total, and the loop goes on.
            for (const auto& file : library.levelFiles)
                if (::statx(AT_FDCWD, file.c_str(), 0, STATX_SIZE, &stx) == 0)
                    total += stx.stx_size;
            benchmark::DoNotOptimize(total);
        });
        call += t;
        state.SetIterationTime(t);
    }
    // No fixed iteration count is set at the registration, so the averages divide by the number
    // the library chose.
    const double n = static_cast<double>(state.iterations());
    state.counters["call_ms"] = call * 1000 / n;
    state.counters["anchor_ms"] = anchor * 1000 / n;
    state.counters["ratio"] = call / anchor;
    // An anchor of 40 ms gives a budget of 52 ms. It is only printed: a ratio above 1.3 means the
    // call went over it, but nothing fails.
    state.counters["budget_ms"] = anchor * 1000 / n * 1.3;
    state.SetLabel("anchor: 40,000 x statx(STATX_SIZE) of the same level files");
}

}  // namespace

BENCHMARK(EstimateStorage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
