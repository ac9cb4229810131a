// The Library Sync tab's queue refresh over a sync store of 100,000 photos in
// 200 folders, beside the same counting as one bare LEFT JOIN through sqlite3
// on the same file: a full read (the store written before every tick) and a
// tick over an unchanged store, which counts every row again too.
// The pane reads the store through a feed that does what library sync's
// would: counts over every folder's rows, then the pending rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/inspector/SyncActivityModel.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"
#include "app/sync/SyncStore.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::SyncStore;
using Lite = librarykit::BTSyncStoreLite;

constexpr int syncPaneFolders = 200;
constexpr int syncPaneAssets = 100000;

fs::path syncPaneFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "qm-bench-sync-pane";
}

// Writes the store once through its own row writes: every other photo has a
// thumbnail sent, every 50th waits for upload.
void syncPaneMakeStore(SyncStore& store) {
    const fs::path done = syncPaneFolder() / "store.done";
    if (fs::exists(done)) return;
    auto written = store.perform([](Lite& lite) {
        return lite.inTransaction([&]() -> Lite::Result<void> {
            for (int f = 0; f < syncPaneFolders; ++f) {
                Lite::FolderRow folder;
                folder.folderID = platform::UUID::random();
                folder.macPath = fmt::format("/photos/folder{:03}", f);
                folder.displayPath = folder.macPath;
                folder.rootName = "photos";
                if (auto r = lite.upsertFolder(folder); !r) return r;
                for (int i = 0; i < syncPaneAssets / syncPaneFolders; ++i) {
                    const int n = f * (syncPaneAssets / syncPaneFolders) + i;
                    Lite::AssetRow row;
                    row.assetID = platform::UUID::random();
                    row.folderID = folder.folderID;
                    row.rootPath = folder.macPath;
                    row.relativePath = fmt::format("IMG_{:06}.jpg", n);
                    row.byteSize = 4'000'000 + n;
                    row.fileModifiedAt = platform::Date::fromUnixTime(1.7e9 + n);
                    row.fingerprint = fmt::format("{:032x}", n);
                    if (n % 2) row.thumbUploadedForMtime = row.fileModifiedAt;
                    row.thumbTiersUploaded = n % 2 ? Lite::ThumbTier::all : 0;
                    row.pendingMask =
                        n % 50 == 0 ? Lite::Pending::record | Lite::Pending::proxy : 0;
                    if (auto r = lite.upsertAsset(row); !r) return r;
                }
            }
            return {};
        });
    });
    if (written) std::ofstream(done) << "ok";
}

// The program's store reads of library sync's feed over the real store; the
// rest is idle and answers nothing.
class SyncPaneStoreFeed final : public quillmarsh::SyncActivityFeed {
public:
    explicit SyncPaneStoreFeed(SyncStore& store) : store_(store) {}
    quillmarsh::SyncActivityStatus status() const override { return {}; }
    bool accountAvailable() const override { return true; }
    std::optional<platform::Date> lastSyncDate() const override { return std::nullopt; }
    std::vector<quillmarsh::SyncOriginalRequest> pendingOriginalRequests() const override {
        return {};
    }
    std::set<std::string> busyAssetIDs() const override { return {}; }
    void approveAll() override {}
    void approve(const quillmarsh::SyncOriginalRequest&) override {}
    void deny(const quillmarsh::SyncOriginalRequest&) override {}
    std::optional<platform::URL> assetFile(const std::string&) const override {
        return std::nullopt;
    }
    void estimateStorage(std::function<void(quillmarsh::SyncStorageEstimate)>) override {}
    std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailCounts() const override {
        return quillmarsh::syncThumbnailCounts(store_);
    }
    std::optional<std::vector<quillmarsh::SyncPendingAsset>> pendingAssets(
        std::size_t limit) const override {
        return quillmarsh::syncPendingAssets(store_, limit);
    }
    std::optional<std::string> lastError() const override { return std::nullopt; }
    std::optional<std::vector<quillmarsh::SyncPendingAsset>> folderAssets(
        const std::string&) const override {
        return std::nullopt;
    }
    platform::Subscription observe(std::function<void()>) override { return {}; }

private:
    SyncStore& store_;
};

// The anchor: sent and total counted by one LEFT JOIN on a connection of its
// own (the best of 10).
double syncPaneAnchorSeconds() {
    static const double seconds = [] {
        sqlite3* db = nullptr;
        const fs::path file = syncPaneFolder() / "library.sqlite";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return 0.0;
        }
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT COUNT(*), COUNT(u.thumbUploadedForMtime) FROM assets a "
                           "LEFT JOIN uploadState u ON u.env = ?1 AND u.assetID = a.assetID;",
                           -1, &statement, nullptr);
        const auto env = Lite::rawValue(Lite::Environment::production);
        double best = 1e9;
        for (int round = 0; round < 10; ++round) {
            const auto start = std::chrono::steady_clock::now();
            sqlite3_reset(statement);
            sqlite3_bind_text(statement, 1, env.data(), int(env.size()), SQLITE_STATIC);
            std::int64_t total = 0;
            if (sqlite3_step(statement) == SQLITE_ROW) total = sqlite3_column_int64(statement, 0);
            benchmark::DoNotOptimize(total);
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return best;
    }();
    return seconds;
}

struct SyncPaneBench {
    SyncStore store{syncPaneFolder(), Lite::Environment::production};
    SyncPaneBench() {
        fs::create_directories(syncPaneFolder());
        syncPaneMakeStore(store);
    }
};

SyncPaneBench& syncPaneBench() {
    static SyncPaneBench bench;
    return bench;
}

// The pane over the store; head thumbnails are never loaded.
std::shared_ptr<quillmarsh::SyncActivityModel> syncPaneModel(SyncPaneBench& bench) {
    return quillmarsh::SyncActivityModel::make(
        std::make_shared<SyncPaneStoreFeed>(bench.store),
        [](const platform::URL&, std::function<void(std::optional<quillmarsh::BitmapImage>)>) {});
}

void syncPaneReport(benchmark::State& state, const quillmarsh::SyncActivityModel& model) {
    const double anchor = syncPaneAnchorSeconds();
    if (model.sentCounts()) {
        state.counters["sent"] = double(model.sentCounts()->first);
        state.counters["total"] = double(model.sentCounts()->second);
    }
    state.counters["pending"] = double(model.pendingPhotoCount());
    state.counters["anchor_join_ms"] = anchor * 1e3;
    state.counters["ratio"] = benchmark::Counter(
        anchor, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every tick follows a write, so every tick counts every row.
void BM_SyncPaneFullRead100000(benchmark::State& state) {
    auto& bench = syncPaneBench();
    platform::testing::TestTimeScope time;
    auto model = syncPaneModel(bench);
    const auto flag = std::vector<std::uint8_t>{1};
    for (auto _ : state) {
        state.PauseTiming();
        (void)bench.store.perform(
            [&](Lite& lite) { return lite.setMetaValue(flag, "benchTouch"); });
        state.ResumeTiming();
        model->tick();
        time.runUntilIdle();
    }
    syncPaneReport(state, *model);
}
BENCHMARK(BM_SyncPaneFullRead100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ticks over a store nobody writes: every tick counts every row again.
void BM_SyncPaneUnchangedTick100000(benchmark::State& state) {
    auto& bench = syncPaneBench();
    platform::testing::TestTimeScope time;
    auto model = syncPaneModel(bench);
    model->tick();
    time.runUntilIdle();
    for (auto _ : state) {
        model->tick();
        time.runUntilIdle();
    }
    syncPaneReport(state, *model);
}
BENCHMARK(BM_SyncPaneUnchangedTick100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
