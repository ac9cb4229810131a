// The sync core's dispatch pass beside the bare pending query it ends with, in
// one run: 10,000 photos, 5,000 of them pending, with empty outboxes and with
// a full staging table (48 records) in front of 5,000 queued photos. The anchor is the recount's
// SELECT of 500 rows stepped through sqlite3 on a second connection to the same file. Prints
// pass_ms, anchor_ms and their ratio per case.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"

namespace {

using librarykit::BTSyncStoreLite;
using PassClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int passPhotos = 10'000;

class PassEngine : public quillmarsh::SyncEngineControlling {
public:
    bool hasPrivateEngine() const override { return true; }
    void start(std::function<void()> finished) override { finished(); }
    std::string zoneName(const platform::UUID&) const override { return "BrambletonLibrary"; }
    void noteFolderZone(std::string_view, const platform::UUID&) override {}
    void queueFolderSave(const platform::UUID&) override {}
    void queueAssetSave(const platform::UUID&, const platform::UUID&) override {}
    void queueHistorySave(const platform::UUID&, const platform::UUID&) override {}
    void queueDelete(const platform::UUID&, const platform::UUID&) override {}
};

class PassPipeline : public quillmarsh::SyncRenderPipeline {
public:
    Staged prepare(const platform::UUID& id, const fs::path&, bool, bool) override {
        Staged staged;
        staged.assetID = id;
        return staged;
    }
};

platform::UUID passID(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *platform::UUID::parse(text);
}

struct PassWorld {
    fs::path folder = fs::temp_directory_path() / ("qm-bench-dispatch-" +
                                                   platform::UUID::random().string());
    quillmarsh::SyncStore store{folder, BTSyncStoreLite::Environment::production};
    std::shared_ptr<quillmarsh::LibrarySyncCore> core;

    explicit PassWorld(bool full) {
        (void)store.perform([](BTSyncStoreLite& lite) {
            return lite.inTransaction([&]() -> BTSyncStoreLite::Result<void> {
                for (int n = 0; n < passPhotos; ++n) {
                    BTSyncStoreLite::AssetRow r;
                    r.assetID = passID(n);
                    r.folderID = passID(1'000'000 + n / 100);
                    r.rootPath = "/home/user/Pictures";
                    r.relativePath = "2024/IMG_" + std::to_string(n) + ".JPG";
                    r.fileModifiedAt =
                        platform::Date::fromUnixTime(1'600'000'000.0 + (n * 7919 % passPhotos));
                    r.pendingMask = n % 2 ? quillmarsh::SyncStore::Lite::Pending::record : 0;
                    if (auto done = lite.upsertAsset(r); !done) return done;
                }
                return {};
            });
        });
        quillmarsh::LibrarySyncCore::Collaborators c;
        c.store = &store;
        c.engine = std::make_shared<PassEngine>();
        c.pipeline = std::make_shared<PassPipeline>();
        c.uploadsProxies = [] { return true; };
        c.isOnUnpluggedVolume = [](const std::string&) { return false; };
        core = std::make_shared<quillmarsh::LibrarySyncCore>(std::move(c));
        if (full) {
            for (int i = 0; i < quillmarsh::LibrarySyncCore::stagingWindow; ++i) {
                librarykit::BTAssetRecord staged;
                staged.id = platform::UUID::random();
                core->staging().stageAsset(staged);
            }
            core->queue().sync([&] {
                for (int n = 1; n < passPhotos; n += 2) core->enqueue(passID(n));
            });
        }
    }
    ~PassWorld() {
        core->queue().sync([] {});
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

double passSeconds(PassClock::time_point start) {
    return std::chrono::duration<double>(PassClock::now() - start).count();
}

// args: full outboxes (0/1)
void DispatchPass(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    PassWorld world(full);
    sqlite3* db = nullptr;
    sqlite3_open((world.folder / "library.sqlite").c_str(), &db);
    sqlite3_stmt* anchor = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT a.assetID, a.folderID, a.relativePath, a.rootPath, a.byteSize, "
                       "a.fileModifiedAt, a.fingerprint, a.xmpDigest, a.xmpModifiedAt, "
                       "u.thumbUploadedForMtime, u.proxyUploadedForMtime, "
                       "COALESCE(u.thumbTiersUploaded, 0), COALESCE(u.pendingMask, 0), "
                       "u.recordChangeTag, a.maskDigest, a.maskModifiedAt FROM assets a LEFT "
                       "JOIN uploadState u ON u.env = ?1 AND u.assetID = a.assetID WHERE "
                       "u.pendingMask != 0 ORDER BY a.fileModifiedAt LIMIT 500;",
                       -1, &anchor, nullptr);
    sqlite3_bind_text(anchor, 1, "Production", -1, SQLITE_STATIC);
    double passTotal = 0, anchorTotal = 0;
    for (auto _ : state) {
        auto start = PassClock::now();
        world.core->queue().sync([&] { world.core->dispatchOutboxes(); });
        const double pass = passSeconds(start);
        start = PassClock::now();
        int rows = 0;
        while (sqlite3_step(anchor) == SQLITE_ROW) {
            for (int c = 0; c < 16; ++c) benchmark::DoNotOptimize(sqlite3_column_type(anchor, c));
            ++rows;
        }
        sqlite3_reset(anchor);
        benchmark::DoNotOptimize(rows);
        anchorTotal += passSeconds(start);
        passTotal += pass;
        state.SetIterationTime(pass);
    }
    sqlite3_finalize(anchor);
    sqlite3_close(db);
    const double n = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = passTotal / n * 1e3;
    state.counters["anchor_ms"] = anchorTotal / n * 1e3;
    state.counters["ratio"] = passTotal / anchorTotal;
    state.SetLabel(full ? "full" : "empty");
}

}  // namespace

BENCHMARK(DispatchPass)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseManualTime();

int main(int argc, char** argv) {
    // Defaults and logs of this run stay in a folder of its own.
    const auto home = fs::temp_directory_path() / ("qm-bench-dispatch-home-" +
                                                   platform::UUID::random().string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        fs::create_directories(home / name);
        setenv(name, (home / name).c_str(), 1);
    }
    platform::UserDefaults::standard().set(quillmarsh::SyncDefaults::enabled.key(), true);
    platform::UserDefaults::standard().set(quillmarsh::SyncDefaults::paused.key(), false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
