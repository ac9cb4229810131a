// The upload-state store against the bare SQL beneath it, in one run: every
// iteration times the store's call and then its anchor, the same statements
// sent straight through sqlite3 on a second connection to the same kind of
// file. Each row prints store_ms, anchor_ms, their ratio and the budget
// (anchor x 1.3, + 2 ms for a single query); the label names the anchor.
//   a delta of 10,000 new photos in one transaction
//   pendingAssets(500) and unverifiedAssets() over 10,000 photos, 5 % and 50 % pending
//   50 x applyVerdicts(200)
//   single lookups: asset(id), asset(rootPath:relativePath:)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/UUID.hpp"

namespace {

using librarykit::BTSyncStoreLite;
using Clock = std::chrono::steady_clock;

// Verdicts walks 50 x 200 = 10,000 ids and the label of DeltaOfNewPhotos spells the number out, so
// both must follow if this changes. It is also the modulus in row() that spreads the dates.
constexpr int photos = 10'000;

// The result is 36 characters plus the terminator, so 40 bytes suffice. It holds digits and
// hyphens only, so it has no letter case and Verdicts can bind it as it is, without
// uppercaseUUIDString.
std::string idOf(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Deterministic: the same n gives the same row, so the store and the anchor write equal data and a
// lookup can rebuild the key of a photo stored earlier.
BTSyncStoreLite::AssetRow row(int n) {
    BTSyncStoreLite::AssetRow r;
    r.assetID = *platform::UUID::parse(idOf(n));
    // 100 photos share a folder: n = 250 gives folder id 1,000,002. The offset of a million keeps
    // folder ids apart from photo ids, which end at 9,999.
    r.folderID = *platform::UUID::parse(idOf(1'000'000 + n / 100));
    r.relativePath = "2024/" + std::to_string(n / 100) + "/IMG_" + std::to_string(n) + ".JPG";
    r.rootPath = "/home/user/Pictures";
    r.byteSize = 3'000'000 + n;
    // 7919 shares no factor with 10,000, so every photo gets its own second, in scrambled order: n
    // = 1 gives +7919, n = 2 gives 15,838 % 10,000 = +5838. ORDER BY fileModifiedAt therefore
    // can't profit from insertion order.
    r.fileModifiedAt = platform::Date::fromUnixTime(1'600'000'000.0 + (n * 7919 % photos));
    r.fingerprint = std::to_string(r.byteSize) + "-" + std::string(64, 'a' + n % 26);
    r.xmpDigest = std::string(64, 'b');
    r.pendingMask = 7;
    return r;
}

// Owns a randomly named temporary folder for one run of a benchmark. Declare it before any store,
// since locals are destroyed in reverse order and the databases should be closed before their
// folder is removed.
struct Files {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("qm-bench-syncstore-" + platform::UUID::random().string());
    int made = 0;
    Files() { std::filesystem::create_directories(folder); }
    ~Files() {
        // The error_code overload reports a failure instead of throwing, which would end the
        // process from inside a destructor. Removing the whole folder also takes SQLite's -wal and
        // -shm companions with it.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path next() {
        auto file = folder / std::to_string(made++);
        return file.replace_extension(".sqlite");
    }
};

// Aborts with the store's message when opening fails, so a caller always gets an open store and no
// row is printed for a broken one.
std::unique_ptr<BTSyncStoreLite> openStore(const std::filesystem::path& file) {
    auto store =
        BTSyncStoreLite::open(file, "bench.sync.sqlite", BTSyncStoreLite::Environment::production);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().description().c_str());
        std::abort();
    }
    return std::move(*store);
}

// The caller owns the handle and must finalize its statements before closing it. WAL mode stays
// with the file, but synchronous belongs to the connection and so has to be set on each one opened
// here.
sqlite3* bare(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    return db;
}

// For statements without parameters or results. An SQL error ends the whole program, since timings
// taken after a failed BEGIN, UPDATE or COMMIT would mean nothing.
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "?");
        std::abort();
    }
}

// A store of `photos` rows, `pendingPercent` of them pending and unverified.
std::unique_ptr<BTSyncStoreLite> filledStore(const std::filesystem::path& file,
                                             int pendingPercent) {
    auto store = openStore(file);
    (void)store->inTransaction([&]() -> BTSyncStoreLite::Result<void> {
        // A failed upsert leaves the loop at once and hands its error to inTransaction.
        for (int n = 0; n < photos; ++n) {
            auto r = row(n);
            // Picks the first photos of each hundred: 5 percent gives n = 0 to 4, 100 to 104 and
            // so on, 500 in all, just enough to fill the LIMIT of PendingAssets500. 100 percent
            // makes every photo pending.
            r.pendingMask = n % 100 < pendingPercent ? 7 : 0;
            r.thumbTiersUploaded = 15;
            r.recordChangeTag = "tag";
            if (auto done = store->upsertAsset(r); !done) return done;
        }
        return {};
    });
    sqlite3* db = bare(file);
    // Sent after the transaction has ended, over a separate connection that is closed again. There
    // is no env condition, so the rows of all environments with a pending mask are changed.
    const std::string unverify = "UPDATE uploadState SET verified = 0 WHERE pendingMask != 0;";
    exec(db, unverify.c_str());
    sqlite3_close(db);
    return store;
}

void printPlan(sqlite3* db, const std::string& sql) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the set keeps each distinct query to one printed plan. Output goes to stderr, away
    // from the result table.
    static std::set<std::string> printed;
    if (!printed.insert(sql).second) return;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr);
    std::fprintf(stderr, "plan of %s\n", sql.c_str());
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail text. If the prepare failed, s is
    // null: the loop is skipped and finalizing null does nothing.
    while (s && sqlite3_step(s) == SQLITE_ROW)
        std::fprintf(stderr, "  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
    sqlite3_finalize(s);
}

// Reads every row of a prepared query as the store does: all sixteen columns.
int readAll(sqlite3_stmt* s) {
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Columns that aren't floating point are fetched as text, so integers pay for a conversion
        // too; for a float only the type is asked. DoNotOptimize keeps the compiler from dropping
        // the reads.
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            benchmark::DoNotOptimize(sqlite3_column_type(s, c) == SQLITE_FLOAT
                                         ? static_cast<const void*>(nullptr)
                                         : sqlite3_column_text(s, c));
        ++rows;
    }
    // Makes the statement ready for the next iteration and ends its read, so that no old snapshot
    // stays open between calls. Bound parameters survive a reset.
    sqlite3_reset(s);
    return rows;
}

// Running totals in seconds for both sides, summed over the iterations of one run and turned into
// means only in report().
struct Pair {
    double store = 0, anchor = 0;
    template <class F>
    static double time(F&& f) {
        // A steady clock can't jump backwards when the system time is adjusted. Whatever the
        // callable does counts, so setup has to stay outside it.
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Call once, after the loop. With 5 iterations, 0.5 s for the store and 0.4 s for the anchor,
    // it gives store_ms 100, anchor_ms 80, ratio 1.25 and, without slack, budget_ms 104. The
    // budget is only shown; nothing here fails when it is exceeded.
    void report(benchmark::State& state, double slackMs, const std::string& anchorCall) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["store_ms"] = store * 1000 / n;
        state.counters["anchor_ms"] = anchor * 1000 / n;
        state.counters["ratio"] = store / anchor;
        state.counters["budget_ms"] = anchor * 1000 / n * 1.3 + slackMs;
        state.SetLabel("anchor: " + anchorCall);
    }
};

// The env test sits in the ON clause so that an asset without a state row still comes back, with
// COALESCE turning its missing numbers into 0; in a WHERE it would drop such assets. Callers
// append their own clause, which must begin with a space.
const std::string kAssetSelect =
    "SELECT a.assetID, a.folderID, a.relativePath, a.rootPath, a.byteSize, a.fileModifiedAt, "
    "a.fingerprint, a.xmpDigest, a.xmpModifiedAt, u.thumbUploadedForMtime, "
    "u.proxyUploadedForMtime, COALESCE(u.thumbTiersUploaded, 0), COALESCE(u.pendingMask, 0), "
    "u.recordChangeTag, a.maskDigest, a.maskModifiedAt FROM assets a LEFT JOIN uploadState u "
    "ON u.env = 'Production' AND u.assetID = a.assetID";

void DeltaOfNewPhotos(benchmark::State& state) {
    Files files;
    Pair pair;
    for (auto _ : state) {
        // A new file each iteration keeps every upsert an insert; a reused store would already
        // hold these ids from the second iteration on.
        auto store = openStore(files.next());  // opened untimed, as the anchor's file
        const double storeTime = Pair::time([&] {
            (void)store->inTransaction([&]() -> BTSyncStoreLite::Result<void> {
                // row(n) is built inside the timed part here and in the anchor's loop, so both
                // sides carry the same cost of making the data.
                for (int n = 0; n < photos; ++n)
                    if (auto done = store->upsertAsset(row(n)); !done) return done;
                return {};
            });
        });
        const auto anchorFile = files.next();
        // reset() destroys the store before the bare connection opens the file, leaving only the
        // tables behind.
        openStore(anchorFile).reset();  // the same schema, made untimed
        sqlite3* db = bare(anchorFile);
        const double anchorTime = Pair::time([&] {
            sqlite3_stmt *asset = nullptr, *state_ = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO assets (assetID, folderID, relativePath, rootPath, "
                               "byteSize, fileModifiedAt, fingerprint, xmpDigest, xmpModifiedAt, "
                               "maskDigest, maskModifiedAt) VALUES (?,?,?,?,?,?,?,?,NULL,'',NULL)",
                               -1, &asset, nullptr);
            sqlite3_prepare_v2(db,
                               "INSERT INTO uploadState (env, assetID, thumbTiersUploaded, "
                               "pendingMask, verified) VALUES (?, ?, 0, ?, 1)",
                               -1, &state_, nullptr);
            // Takes the write lock at once and puts all 30,000 inserts, three for each photo, into
            // one commit. Without it each insert would be a transaction of its own.
            exec(db, "BEGIN IMMEDIATE;");
            for (int n = 0; n < photos; ++n) {
                const auto r = row(n);
                const auto id = librarykit::uppercaseUUIDString(r.assetID);
                const auto folder = librarykit::uppercaseUUIDString(r.folderID);
                // SQLITE_TRANSIENT makes SQLite copy the text, as these strings die at the end of
                // each pass. The length -1 reads up to the terminator, which std::string
                // guarantees.
                sqlite3_bind_text(asset, 1, id.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(asset, 2, folder.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(asset, 3, r.relativePath.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(asset, 4, r.rootPath.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(asset, 5, r.byteSize);
                sqlite3_bind_double(asset, 6, r.fileModifiedAt.unixTime());
                sqlite3_bind_text(asset, 7, r.fingerprint.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(asset, 8, r.xmpDigest.data(), -1, SQLITE_TRANSIENT);
                sqlite3_step(asset);
                sqlite3_reset(asset);
                // One state row per environment. The names are literals that outlive the
                // statement, so SQLITE_STATIC can spare the copy.
                for (const char* env : {"Production", "Development"}) {
                    sqlite3_bind_text(state_, 1, env, -1, SQLITE_STATIC);
                    sqlite3_bind_text(state_, 2, id.data(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int(state_, 3, r.pendingMask);
                    sqlite3_step(state_);
                    sqlite3_reset(state_);
                }
            }
            exec(db, "COMMIT;");
            // Both statements have to be finalized before sqlite3_close, which otherwise refuses
            // with SQLITE_BUSY and leaves the connection open.
            sqlite3_finalize(asset);
            sqlite3_finalize(state_);
        });
        sqlite3_close(db);
        pair.store += storeTime;
        pair.anchor += anchorTime;
        // Only the store's time becomes the benchmark's own time; the anchor shows up in the
        // counters alone.
        state.SetIterationTime(storeTime);
    }
    pair.report(state, 0,
                "sqlite3: BEGIN, 10,000 x (INSERT assets + 2 x INSERT uploadState) prepared once, "
                "COMMIT");
}

// A list query of the store beside the same SELECT; Arg: percent of photos
// pending (and unverified).
template <class Call>
void listQuery(benchmark::State& state, const std::string& rest, double slackMs, Call&& call,
               const std::string& anchorCall) {
    Files files;
    const auto file = files.next();
    // Filling happens before the loop and is untimed. Store and anchor then read this same file,
    // so they see the same rows.
    auto store = filledStore(file, static_cast<int>(state.range(0)));
    sqlite3* db = bare(file);
    const std::string sql = kAssetSelect + rest;
    printPlan(db, sql);
    sqlite3_stmt* s = nullptr;
    // Prepared outside the loop, so the anchor's time covers stepping and reading but no parsing
    // or planning.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    Pair pair;
    for (auto _ : state) {
        const double storeTime = Pair::time([&] { benchmark::DoNotOptimize(call(*store)); });
        pair.anchor += Pair::time([&] { benchmark::DoNotOptimize(readAll(s)); });
        pair.store += storeTime;
        state.SetIterationTime(storeTime);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    pair.report(state, slackMs, anchorCall);
}

void PendingAssets500(benchmark::State& state) {
    // For an asset without a state row pendingMask is NULL, and NULL != 0 isn't true, so this
    // condition leaves it out despite the LEFT JOIN.
    listQuery(
        state, " WHERE u.pendingMask != 0 ORDER BY a.fileModifiedAt LIMIT 500;", 2,
        [](BTSyncStoreLite& store) { return store.pendingAssets(500); },
        "sqlite3_step over the same SELECT ... LIMIT 500, prepared once");
}

void UnverifiedAssets(benchmark::State& state) {
    // The first sort key is 0 for pending photos and 1 for the others, so pending ones come first,
    // each group by date. The IS NULL test adds assets that have no state row at all.
    listQuery(
        state,
        " WHERE u.assetID IS NULL OR u.verified = 0 ORDER BY (COALESCE(u.pendingMask, 0) = 0), "
        "a.fileModifiedAt;",
        0, [](BTSyncStoreLite& store) { return store.unverifiedAssets(); },
        "sqlite3_step over the same SELECT, prepared once");
}

void Verdicts(benchmark::State& state) {
    Files files;
    const auto file = files.next();
    auto store = filledStore(file, 100);
    sqlite3* db = bare(file);
    sqlite3_stmt *ensure = nullptr, *confirm = nullptr, *restart = nullptr;
    // Does nothing where the row exists. A row it does add starts with verified = 0, so the UPDATE
    // that follows can match it.
    sqlite3_prepare_v2(db,
                       "INSERT OR IGNORE INTO uploadState (env, assetID, verified) VALUES "
                       "('Production', ?, 0)",
                       -1, &ensure, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE uploadState SET verified = 1, recordChangeTag = ?, "
                       "proxyUploadedForMtime = CASE WHEN ? THEN proxyUploadedForMtime ELSE NULL "
                       "END, pendingMask = pendingMask | ? WHERE env = 'Production' AND assetID = "
                       "? AND verified = 0",
                       -1, &confirm, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE uploadState SET verified = 1, recordChangeTag = ?, "
                       "thumbUploadedForMtime = NULL, proxyUploadedForMtime = NULL, "
                       "thumbTiersUploaded = 0, pendingMask = pendingMask | ? WHERE env = "
                       "'Production' AND assetID = ? AND verified = 0",
                       -1, &restart, nullptr);
    std::vector<std::vector<std::pair<platform::UUID, BTSyncStoreLite::UploadVerdict>>> batches(50);
    // Batch 0 takes n = 0 to 199, batch 1 200 to 399. By n % 3 the verdicts rotate: 3 is confirmed
    // with a false flag, 4 stale, 5 missing, 6 confirmed with a true flag.
    for (int n = 0; n < 50 * 200; ++n) {
        BTSyncStoreLite::UploadVerdict verdict = BTSyncStoreLite::Missing{7};
        if (n % 3 == 0) verdict = BTSyncStoreLite::Confirmed{"t", n % 2 == 0, 0};
        if (n % 3 == 1) verdict = BTSyncStoreLite::Stale{"t", 3};
        batches[static_cast<std::size_t>(n / 200)].emplace_back(*platform::UUID::parse(idOf(n)),
                                                                verdict);
    }
    Pair pair;
    for (auto _ : state) {
        // The updates match only rows with verified = 0 and set it to 1, so it is cleared before
        // each side, outside the timing. Without the second clearing the anchor would find no rows
        // left to change.
        exec(db, "UPDATE uploadState SET verified = 0;");
        const double storeTime = Pair::time([&] {
            for (const auto& batch : batches) (void)store->applyVerdicts(batch);
        });
        exec(db, "UPDATE uploadState SET verified = 0;");
        pair.anchor += Pair::time([&] {
            int n = 0;
            for (int b = 0; b < 50; ++b) {
                exec(db, "BEGIN IMMEDIATE;");
                // n runs on across the batches, so b = 1, i = 0 is photo 200, the first entry of
                // batches[1].
                for (int i = 0; i < 200; ++i, ++n) {
                    const auto id = idOf(n);
                    sqlite3_bind_text(ensure, 1, id.data(), -1, SQLITE_TRANSIENT);
                    sqlite3_step(ensure);
                    sqlite3_reset(ensure);
                    // Stale and missing photos share the restart statement. The tag is parameter 1
                    // in both, but after it the numbering differs: confirm takes flag, mask, id
                    // and restart takes mask, id.
                    sqlite3_stmt* update = n % 3 == 0 ? confirm : restart;
                    sqlite3_bind_text(update, 1, "t", -1, SQLITE_STATIC);
                    if (n % 3 == 0) {
                        sqlite3_bind_int(update, 2, n % 2 == 0);
                        sqlite3_bind_int(update, 3, 0);
                        sqlite3_bind_text(update, 4, id.data(), -1, SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_int(update, 2, 3);
                        sqlite3_bind_text(update, 3, id.data(), -1, SQLITE_TRANSIENT);
                    }
                    sqlite3_step(update);
                    sqlite3_reset(update);
                }
                exec(db, "COMMIT;");
            }
        });
        pair.store += storeTime;
        state.SetIterationTime(storeTime);
    }
    for (auto* s : {ensure, confirm, restart}) sqlite3_finalize(s);
    sqlite3_close(db);
    pair.report(state, 0,
                "sqlite3: 50 x (BEGIN, 200 x (INSERT OR IGNORE + UPDATE) prepared once, COMMIT)");
}

// Arg 0: by identifier; 1: by root and relative path.
void Single_AssetLookup(benchmark::State& state) {
    Files files;
    const auto file = files.next();
    auto store = filledStore(file, 5);
    sqlite3* db = bare(file);
    const bool byPath = state.range(0) == 1;
    const std::string sql =
        kAssetSelect + (byPath ? " WHERE a.rootPath = ? AND a.relativePath = ? LIMIT 1;"
                               : " WHERE a.assetID = ?;");
    printPlan(db, sql);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    Pair pair;
    int n = 0;
    for (auto _ : state) {
        // 37 shares no factor with 10,000, so the lookups jump about and reach every photo once
        // before any repeats: 0, 37, 74, and the 271st step wraps to 27. The row is built untimed.
        const auto r = row(n++ * 37 % photos);
        const double storeTime = Pair::time([&] {
            benchmark::DoNotOptimize(byPath ? store->asset(r.rootPath, r.relativePath)
                                            : store->asset(r.assetID));
        });
        pair.anchor += Pair::time([&] {
            // Formatting the id counts towards the anchor, and it is done for path lookups too,
            // where it isn't bound.
            const auto id = librarykit::uppercaseUUIDString(r.assetID);
            if (byPath) {
                sqlite3_bind_text(s, 1, r.rootPath.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 2, r.relativePath.data(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_text(s, 1, id.data(), -1, SQLITE_TRANSIENT);
            }
            benchmark::DoNotOptimize(readAll(s));
        });
        pair.store += storeTime;
        state.SetIterationTime(storeTime);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    pair.report(state, 2, "sqlite3_step over the same SELECT, prepared once");
}

}  // namespace

// UseManualTime makes the library take the values given to SetIterationTime. The two write
// benchmarks are fixed at 5 iterations; for the others the library picks the count from the
// store's time, so a run lasts longer than that time suggests.
BENCHMARK(DeltaOfNewPhotos)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(PendingAssets500)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(UnverifiedAssets)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(Verdicts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
// The unit applies to the library's own time column; the counters from report() stay in
// milliseconds.
BENCHMARK(Single_AssetLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK_MAIN();
