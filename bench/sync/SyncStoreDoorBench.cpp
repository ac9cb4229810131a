// The sync store's door beside the bare SQL beneath it, in one run: one
// asset(id) through the door's queue and the store's own queue (the row's
// path checked) against the same prepared SELECT stepped on a second
// connection to the same file. Prints door_us, anchor_us per lookup, their
// difference and the budget (anchor + 50 us).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/UUID.hpp"

namespace {

using librarykit::BTSyncStoreLite;
using DoorClock = std::chrono::steady_clock;

constexpr int doorPhotos = 10'000;
constexpr int doorLookups = 1'000;

// Zero-padding n to twelve digits gives the 36 characters of a UUID, so 42 ends in 000000000042
// and the same n names the same row in the fill and in the lookups. The parse result is
// dereferenced unchecked, so n must not be negative.
platform::UUID doorID(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *platform::UUID::parse(text);
}

double doorSeconds(DoorClock::time_point start) {
    return std::chrono::duration<double>(DoorClock::now() - start).count();
}

void StoreDoorAssetLookup(benchmark::State& state) {
    // The random part gives each run its own folder. The block below closes the store and the
    // second connection before the folder is removed.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("qm-bench-syncdoor-" + platform::UUID::random().string());
    {
        quillmarsh::SyncStore door(folder, BTSyncStoreLite::Environment::production);
        auto filled = door.perform([](BTSyncStoreLite& lite) {
            return lite.inTransaction([&]() -> BTSyncStoreLite::Result<void> {
                for (int n = 0; n < doorPhotos; ++n) {
                    BTSyncStoreLite::AssetRow row;
                    row.assetID = doorID(n);
                    // A hundred photos share a folder: photo 250 gets folder number 1,000,002.
                    // Starting at 1,000,000 keeps folder IDs apart from the asset IDs 0 to 9,999.
                    row.folderID = doorID(1'000'000 + n / 100);
                    row.rootPath = "/home/user/Pictures";
                    row.relativePath = "2024/IMG_" + std::to_string(n) + ".JPG";
                    row.pendingMask = n % 2;
                    row.recordChangeTag = "tag";
                    // The first failed upsert ends the fill, and the benchmark aborts rather than
                    // time a partly filled store.
                    if (auto done = lite.upsertAsset(row); !done) return done;
                }
                return {};
            });
        });
        if (!filled) {
            std::fprintf(stderr, "%s\n", filled.error().description().c_str());
            std::abort();
        }

        sqlite3* db = nullptr;
        sqlite3_open((folder / "library.sqlite").c_str(), &db);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT a.assetID, a.folderID, a.relativePath, a.rootPath, a.byteSize, "
            "a.fileModifiedAt, a.fingerprint, a.xmpDigest, a.xmpModifiedAt, "
            "u.thumbUploadedForMtime, u.proxyUploadedForMtime, COALESCE(u.thumbTiersUploaded, 0), "
            "COALESCE(u.pendingMask, 0), u.recordChangeTag, a.maskDigest, a.maskModifiedAt FROM "
            "assets a LEFT JOIN uploadState u ON u.env = 'Production' AND u.assetID = a.assetID "
            "WHERE a.assetID = ?",
            -1, &select, nullptr);
        std::vector<platform::UUID> ids;
        // 7919 shares no factor with 10,000, so the 1,000 IDs are distinct and jump about the
        // table: 0, 7919, 5838 and so on. The largest product, 999 * 7919, still fits an int.
        for (int i = 0; i < doorLookups; ++i) ids.push_back(doorID(i * 7919 % doorPhotos));

        double doorTime = 0;
        double anchorTime = 0;
        std::int64_t lookups = 0;
        for (auto _ : state) {
            auto start = DoorClock::now();
            for (const auto& id : ids) benchmark::DoNotOptimize(door.asset(id));
            const double doorRun = doorSeconds(start);
            start = DoorClock::now();
            for (const auto& id : ids) {
                const auto text = librarykit::uppercaseUUIDString(id);
                // SQLITE_TRANSIENT makes SQLite copy the text, and the length -1 reads up to its
                // terminating zero.
                sqlite3_bind_text(select, 1, text.data(), -1, SQLITE_TRANSIENT);
                // Every column is read as text, so the anchor pays for fetching the values as well
                // as for finding the row.
                while (sqlite3_step(select) == SQLITE_ROW)
                    for (int c = 0; c < sqlite3_column_count(select); ++c)
                        benchmark::DoNotOptimize(sqlite3_column_text(select, c));
                // A statement must be reset before the next ID can be bound to it.
                sqlite3_reset(select);
            }
            anchorTime += doorSeconds(start);
            doorTime += doorRun;
            lookups += doorLookups;
            // Only the door's time counts as the iteration's time; the anchor's shows up in the
            // counters alone.
            state.SetIterationTime(doorRun);
        }
        // The statement goes first, since sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(select);
        sqlite3_close(db);
        const double n = static_cast<double>(lookups);
        // Total seconds become microseconds per lookup: 0.05 s over 5,000 lookups is 10 us.
        state.counters["door_us"] = doorTime * 1e6 / n;
        state.counters["anchor_us"] = anchorTime * 1e6 / n;
        state.counters["extra_us"] = (doorTime - anchorTime) * 1e6 / n;
        state.counters["budget_us"] = anchorTime * 1e6 / n + 50;
        state.SetLabel("anchor: sqlite3_step of the same SELECT by ID, prepared once");
    }
    // With an error code, a failed removal does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(StoreDoorAssetLookup)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();
