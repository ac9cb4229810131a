// Cloud store speed against the bare SQL beneath it, in one run: each case
// beside an anchor that sends the essential statements of the same work
// straight to SQLite (one transaction per request). Compare the ratio, not
// the times; the budget is twice the anchor.
//   10,000 saves of 1 KB records in requests of 400
//   10,000 changes read from no token in pages of 400
//   fetchRecords of 200 IDs, system fields only and two keys
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "platform/Clock.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "bench/cloud/CloudBenchStore.hpp"

namespace {

using namespace platform::cloud;

// Must stay a multiple of perRequest: the save loops fill whole requests without clamping, so
// 10,000 gives 25 requests, while 10,100 would write 10,400 records and still report 10,100.
constexpr int records = 10'000;
constexpr int perRequest = 400;
const RecordZoneID& library = qmbench::benchLibrary;
using Bench = qmbench::CloudBenchStore;

// The name depends on i alone, so a fresh store sees 10,000 distinct records and Fetch can rebuild
// the names later. The title's letter cycles through the alphabet: i = 27 gives 900 times 'b'.
Record folderRecord(int i) {
    Record r("BTFolder", RecordID{"folder-" + std::to_string(i), library});
    r.set("title", std::string(900, 'a' + i % 26));
    r.set("sortOrder", std::int64_t{i});
    r.set("isFavorite", std::int64_t{i % 2});
    return r;
}

void saveAll(Bench& b) {
    for (int start = 0; start < records; start += perRequest) {
        ModifyRecordsRequest request;
        for (int i = start; i < start + perRequest; ++i)
            request.recordsToSave.push_back(folderRecord(i));
        (void)b.container->privateCloudDatabase().modifyRecords(request);
    }
}

// Opens a second connection to the database file the store already has open. The synchronous
// setting belongs to a connection, so it has to be made here for the anchor's commits to sync the
// log. The caller closes the handle, and must do so before the CloudBenchStore goes and removes
// the folder.
sqlite3* bare(const Bench& b) {
    sqlite3* db = nullptr;
    sqlite3_open((b.folder / "container.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr,
                 nullptr);
    return db;
}

// Each iteration gets a new store, so the saves insert new records and never update those of an
// earlier pass. Building it is outside the clock, but b is destroyed at the end of the loop body
// with the clock running, here and in SavesAnchor alike.
void Saves(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        state.ResumeTiming();
        saveAll(b);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void SavesAnchor(benchmark::State& state) {
    const std::string fields(1000, 'a');
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        sqlite3* db = bare(b);
        state.ResumeTiming();
        sqlite3_stmt *existing, *seq, *insert;
        sqlite3_prepare_v2(db, "SELECT seq FROM records WHERE zone_pk = 1 AND record_name = ?", -1,
                           &existing, nullptr);
        // One statement both advances the zone's counter and returns the new value, so each record
        // gets its own number, one above the last. The anchors address the zone by the literal key
        // 3.
        sqlite3_prepare_v2(
            db,
            "UPDATE zones SET change_seq = change_seq + 1 WHERE zone_pk = 3 RETURNING change_seq",
            -1, &seq, nullptr);
        sqlite3_prepare_v2(
            db,
            "INSERT INTO records (zone_pk, record_name, record_type, seq, change_tag, deleted, "
            "fields, field_bytes, created_at, created_by, modified_at, modified_by) "
            "VALUES (3, ?, 'BTFolder', ?, 't', 0, ?, 1000, 0, 1, 0, 1)",
            -1, &insert, nullptr);
        for (int start = 0; start < records; start += perRequest) {
            // Takes the write lock at the start, so the transaction need not upgrade from reading
            // to writing halfway. With 400 records to a transaction, the 10,000 take 25 commits.
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = start; i < start + perRequest; ++i) {
                std::string name = "folder-" + std::to_string(i);
                // SQLite must copy the name, because the string dies at the end of this pass while
                // the binding stays until the next one.
                sqlite3_bind_text(existing, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(existing);
                sqlite3_reset(existing);
                sqlite3_step(seq);
                // The first step carries out the whole update and stops on the returned row; the
                // value has to be read before the reset discards that row.
                auto n = sqlite3_column_int64(seq, 0);
                sqlite3_reset(seq);
                sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, n);
                // No copy is needed here: fields is declared outside the loop and outlives the
                // statement.
                sqlite3_bind_text(insert, 3, fields.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // The statements go first, because sqlite3_close refuses to close a connection that still
        // has unfinalized ones.
        sqlite3_finalize(existing);
        sqlite3_finalize(seq);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

// The store is filled once, before the clock starts, and the passes only read it. Each pass begins
// with an empty token and hands the token of one page to the request for the next, until the store
// reports that no more is coming.
void Changes(benchmark::State& state) {
    Bench b;
    saveAll(b);
    for (auto _ : state) {
        std::optional<ServerChangeToken> token;
        for (bool more = true; more;) {
            auto page = b.container->privateCloudDatabase().recordZoneChanges(
                {library, token, std::nullopt, 0});
            token = page->token;
            more = page->moreComing;
            benchmark::DoNotOptimize(page->modifications.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void ChangesAnchor(benchmark::State& state) {
    Bench b;
    saveAll(b);
    sqlite3* db = bare(b);
    sqlite3_stmt* page;
    sqlite3_prepare_v2(db,
                       "SELECT zone_pk, record_name, record_type, seq, change_tag, deleted, "
                       "fields, field_bytes, created_at, created_by, modified_at, modified_by "
                       "FROM records WHERE zone_pk = 3 AND seq > ? ORDER BY seq LIMIT 400",
                       -1, &page, nullptr);
    // Restarting at 0 makes each pass read the whole zone again. The prepared statement is kept
    // across passes, so its compilation is not timed.
    for (auto _ : state) {
        std::int64_t after = 0;
        for (bool more = true; more;) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_int64(page, 1, after);
            int rows = 0;
            while (sqlite3_step(page) == SQLITE_ROW) {
                // Each column as its own kind, as a store reads a row.
                for (int column : {1, 2, 4, 6})
                    benchmark::DoNotOptimize(sqlite3_column_text(page, column));
                for (int column : {0, 3, 5, 7, 9, 11})
                    benchmark::DoNotOptimize(sqlite3_column_int64(page, column));
                for (int column : {8, 10})
                    benchmark::DoNotOptimize(sqlite3_column_double(page, column));
                ++rows;
            }
            sqlite3_reset(page);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            // Counts rows instead of reading seq back, so it equals the last seq read only while
            // the zone's numbers run from 1 without gaps: after two pages it is 800, and the third
            // starts at 801.
            after += rows;
            // A full page is taken to mean that more may follow. As 10,000 is an exact multiple of
            // 400, the 25th page is full too, and a 26th, empty query ends the loop.
            more = rows == 400;
        }
    }
    sqlite3_finalize(page);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * records);
}

void Fetch(benchmark::State& state) {
    Bench b;
    saveAll(b);
    FetchRecordsRequest request;
    // The step of 37 spreads the IDs over the zone instead of taking neighbours. The last is 199 *
    // 37 = 7363, below 10,000, so each name exists; a larger step or count must keep within that
    // bound.
    for (int i = 0; i < 200; ++i)
        request.recordIDs.push_back(RecordID{"folder-" + std::to_string(i * 37), library});
    // The argument only picks the case: 0 asks with a list that is present but empty, and other
    // values ask for the two named keys.
    if (state.range(0) == 0)
        request.desiredKeys = std::vector<std::string>{};
    else
        request.desiredKeys = std::vector<std::string>{"sortOrder", "isFavorite"};
    for (auto _ : state)
        benchmark::DoNotOptimize(b.container->privateCloudDatabase().fetchRecords(request));
    state.SetItemsProcessed(state.iterations() * 200);
}

// Looks up the same 200 names as Fetch, one indexed question at a time inside one transaction. It
// reads the whole fields column whatever keys Fetch asks for, so this single case is the anchor
// for both of Fetch's arguments.
void FetchAnchor(benchmark::State& state) {
    Bench b;
    saveAll(b);
    sqlite3* db = bare(b);
    sqlite3_stmt* one;
    sqlite3_prepare_v2(
        db,
        "SELECT record_type, change_tag, fields FROM records WHERE zone_pk = 3 AND record_name = ?",
        -1, &one, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 200; ++i) {
            std::string name = "folder-" + std::to_string(i * 37);
            sqlite3_bind_text(one, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(one) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_text(one, 2));
            sqlite3_reset(one);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * 200);
}

}  // namespace

// The count is fixed instead of left to the library, so Saves and SavesAnchor build and fill the
// same number of stores.
BENCHMARK(Saves)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SavesAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Changes)->Unit(benchmark::kMillisecond);
BENCHMARK(ChangesAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(Fetch)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(FetchAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
