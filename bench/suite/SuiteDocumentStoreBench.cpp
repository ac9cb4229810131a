// The suite document store against the bare SQL beneath it, in one run: each
// case times the store's calls and then the same statements sent straight
// through sqlite3 on a file of the same schema. Prints store_ms, anchor_ms,
// their ratio and the budget (anchor x 1.3); the median of five rounds.
//     - 10,000 upserts (each its own transaction), then allRows, pendingRows
//       (5 % pending) and 1,000 row(relativePath:) lookups
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace {

using suitesyncdocuments::SuiteDocumentStore;
using Row = SuiteDocumentStore::DocumentRow;
using Clock = std::chrono::steady_clock;

// Has to be a multiple of 20 for the pending count of documents / 20 to be exact. The labels
// printed at the end spell out 10,000, 500 and 1,000 as text and don't follow these constants.
constexpr int documents = 10'000;
constexpr int lookups = 1'000;
constexpr int rounds = 5;

// The order of these 26 names is shared by three places: the placeholders of the upsert, the
// parameter numbers in BareStore::insert and the column count in drain. A column added or moved
// here has to change there too.
constexpr const char* kBenchColumns =
    "docID, relativePath, bookmark, name, contentType, contentHash, syncedHash, remoteHash, "
    "changeTag, systemFields, bytesSystemFields, pendingMask, bytesState, modifiedAt, byteSize, "
    "fingerprint, fileModifiedAt, enrolled, remoteModifiedAt, remoteDeviceID, remoteDeviceName, "
    "referencedPath, companionOf, originDeviceID, remotePlatform, cloudPath";

// Builds row n from its number alone. BareStore::insert dereferences changeTag, systemFields,
// fileModifiedAt and cloudPath without a test, so they must be set here.
Row benchRow(int n) {
    Row r;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    r.docID = *platform::UUID::parse(id);
    r.name = "Document " + std::to_string(n);
    // Each row gets its own path, so a lookup by path matches one row: n = 1234 gives "Folder
    // 12/Document 1234.txt".
    r.relativePath =
        "Folder " + std::to_string(n / 100) + "/Document " + std::to_string(n) + ".txt";
    r.contentType = "public.plain-text";
    r.contentHash = std::string(64, 'a' + n % 26);
    r.syncedHash = r.contentHash;
    r.systemFields = platform::Data(300, std::uint8_t(n));
    r.changeTag = "tag-" + std::to_string(n);
    // Every twentieth row is pending: 40 gets 3 and 41 gets 0, which makes 500 of 10,000.
    r.pendingMask = n % 20 == 0 ? 3 : 0;
    r.modifiedAt = platform::Date::fromUnixTime(1'700'000'000.0 + n);
    r.byteSize = 1000 + n;
    // Uses the size and hash set above, so it has to follow them: n = 5 gives "1005-" and 64 times
    // the letter f.
    r.fingerprint = std::to_string(r.byteSize) + "-" + r.contentHash;
    r.fileModifiedAt = r.modifiedAt;
    r.remoteDeviceID = "DEVICE";
    r.originDeviceID = "DEVICE";
    r.remotePlatform = "macos";
    r.cloudPath = r.relativePath;
    return r;
}

using qmbench::check;
using qmbench::median;
using qmbench::millisecondsOf;

// The anchor: the store's statements, prepared once, on a bare connection.
struct BareStore {
    // The struct owns the connection and the four statements and releases them in its destructor,
    // so it is used in place and not copied.
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* all = nullptr;
    sqlite3_stmt* pending = nullptr;
    sqlite3_stmt* byPath = nullptr;
    // Volatile, so the compiler has to carry out the additions made in drain.
    inline static volatile std::size_t sink = 0;

    // The file must already hold the documents table, because SQLite resolves table and column
    // names when it prepares a statement.
    explicit BareStore(const std::filesystem::path& file) {
        check(sqlite3_open_v2(file.c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                              nullptr) == SQLITE_OK,
              "bare open");
        // In WAL mode with synchronous=NORMAL a commit appends to the log without a sync of its
        // own, which weighs heavily in the upsert time, as every row is a commit.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     nullptr);
        const std::string columns = kBenchColumns;
        prepare(
            "INSERT OR REPLACE INTO documents (" + columns +
                ")\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?);",
            &upsert);
        prepare("SELECT " + columns + " FROM documents ORDER BY name COLLATE NOCASE;", &all);
        prepare("SELECT " + columns + " FROM documents WHERE pendingMask != 0 AND enrolled = 1;",
                &pending);
        prepare("SELECT " + columns +
                    " FROM documents WHERE relativePath = ? AND referencedPath IS NULL ORDER BY "
                    "bytesState ASC LIMIT 1;",
                &byPath);
    }
    ~BareStore() {
        // Finalizing a null statement does nothing, so members that were never prepared are fine
        // here. Statements go before the connection they belong to.
        for (auto* s : {upsert, all, pending, byPath}) sqlite3_finalize(s);
        sqlite3_close_v2(db);
    }
    void prepare(const std::string& sql, sqlite3_stmt** out) {
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, out, nullptr) == SQLITE_OK, "bare prepare");
    }
    // Binds one row by position, counting from 1 in the order of kBenchColumns, and runs the
    // prepared upsert. No transaction is opened around it, so SQLite commits each call by itself.
    void insert(const Row& r) {
        const std::string id = suitesyncdocuments::SuiteDocsSchema::idText(r.docID);
        auto text = [&](int i, const std::string& t) {
            // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the text need not
            // outlive the call.
            sqlite3_bind_text(upsert, i, t.data(), int(t.size()), SQLITE_TRANSIENT);
        };
        text(1, id);
        text(2, r.relativePath);
        sqlite3_bind_null(upsert, 3);
        text(4, r.name);
        text(5, r.contentType);
        text(6, r.contentHash);
        text(7, r.syncedHash);
        text(8, r.remoteHash);
        text(9, *r.changeTag);
        sqlite3_bind_blob64(upsert, 10, r.systemFields->data(), r.systemFields->size(),
                            SQLITE_TRANSIENT);
        sqlite3_bind_null(upsert, 11);
        sqlite3_bind_int64(upsert, 12, r.pendingMask);
        sqlite3_bind_int64(upsert, 13, 0);
        sqlite3_bind_double(upsert, 14, r.modifiedAt.unixTime());
        sqlite3_bind_int64(upsert, 15, r.byteSize);
        text(16, r.fingerprint);
        sqlite3_bind_double(upsert, 17, r.fileModifiedAt->unixTime());
        // Sets enrolled to 1; the pending query filters on it and would find no rows otherwise.
        sqlite3_bind_int64(upsert, 18, 1);
        sqlite3_bind_null(upsert, 19);
        text(20, r.remoteDeviceID);
        text(21, r.remoteDeviceName);
        sqlite3_bind_null(upsert, 22);
        sqlite3_bind_null(upsert, 23);
        text(24, r.originDeviceID);
        text(25, r.remotePlatform);
        text(26, *r.cloudPath);
        check(sqlite3_step(upsert) == SQLITE_DONE, "bare upsert");
        // A statement that has been stepped must be reset before new values can be bound. Clearing
        // the bindings then sets every parameter to null, so nothing carries over to the next row.
        sqlite3_reset(upsert);
        sqlite3_clear_bindings(upsert);
    }
    // Reads every column of each row, as the store does.
    int drain(sqlite3_stmt* s) {
        int n = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 26; ++c) {
                // The type is asked for first because reading a number as text converts it, and
                // the type is undefined after a conversion. Only blob sizes are added up: 300
                // bytes a row here, 3,000,000 for the whole table.
                if (sqlite3_column_type(s, c) == SQLITE_BLOB)
                    bytes += std::size_t(sqlite3_column_bytes(s, c)),
                        (void)sqlite3_column_blob(s, c);
                else
                    (void)sqlite3_column_text(s, c);
            }
            ++n;
        }
        // Rewinds the statement for its next use. Bound values survive a reset, but the path
        // lookup binds a new one each time.
        sqlite3_reset(s);
        sink = sink + bytes;
        return n;
    }
};

// The factor 1.3 is fixed for all four cases: an anchor of 10 ms allows 13 ms. Going over it
// changes the printed word, not the exit status.
void report(const char* label, double store, double anchor) {
    std::printf("%-34s store_ms %9.2f  anchor_ms %9.2f  ratio %5.2f  budget_ms %9.2f  %s\n", label,
                store, anchor, store / anchor, anchor * 1.3, store <= anchor * 1.3 ? "ok" : "OVER");
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("qm-bench-suitestore-" + platform::UUID::random().string());
    std::filesystem::create_directories(folder);
    std::vector<Row> rows;
    for (int n = 0; n < documents; ++n) rows.push_back(benchRow(n));

    std::vector<double> upsertStore, upsertBare, allStore, allBare, pendingStore, pendingBare,
        pathStore, pathBare;
    // Each round starts with two new files, so the upserts insert into empty tables instead of
    // replacing rows. The reads that follow depend on the rows written in the same round.
    for (int round = 0; round < rounds; ++round) {
        const auto storeFile = folder / ("store-" + std::to_string(round) + ".sqlite");
        const auto bareFile = folder / ("bare-" + std::to_string(round) + ".sqlite");
        auto opened = SuiteDocumentStore::open(storeFile, "bench.suitestore");
        check(bool(opened), "store open");
        auto& store = **opened;
        // The bare file gets the same schema from the store, then only bare SQL.
        check(bool(SuiteDocumentStore::open(bareFile, "bench.suitestore.schema")), "schema");
        BareStore bare(bareFile);

        upsertStore.push_back(millisecondsOf([&] {
            for (const Row& r : rows) check(bool(store.upsert(r)), "upsert");
        }));
        upsertBare.push_back(millisecondsOf([&] {
            for (const Row& r : rows) bare.insert(r);
        }));
        allStore.push_back(
            millisecondsOf([&] { check(store.allRows()->size() == documents, "all"); }));
        allBare.push_back(
            millisecondsOf([&] { check(bare.drain(bare.all) == documents, "bare all"); }));
        pendingStore.push_back(millisecondsOf(
            [&] { check(store.pendingRows()->size() == documents / 20, "pending"); }));
        pendingBare.push_back(millisecondsOf(
            [&] { check(bare.drain(bare.pending) == documents / 20, "bare pending"); }));
        pathStore.push_back(millisecondsOf([&] {
            // Steps through the rows seven apart, so the lookups don't follow insertion order row
            // by row. The 1,000 lookups end at row 6993; the remainder matters only from i = 1429,
            // which wraps to row 3.
            for (int i = 0; i < lookups; ++i)
                check(bool(*store.row(std::string_view(rows[i * 7 % documents].relativePath))),
                      "path");
        }));
        pathBare.push_back(millisecondsOf([&] {
            for (int i = 0; i < lookups; ++i) {
                const auto& path = rows[i * 7 % documents].relativePath;
                // Binding is allowed here because drain reset the statement after the previous
                // lookup.
                sqlite3_bind_text(bare.byPath, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
                check(bare.drain(bare.byPath) == 1, "bare path");
            }
        }));
    }
    std::printf("suite document store, %d documents, median of %d rounds\n", documents, rounds);
    report("upsert x 10,000", median(upsertStore), median(upsertBare));
    report("allRows", median(allStore), median(allBare));
    report("pendingRows (500)", median(pendingStore), median(pendingBare));
    report("row(relativePath:) x 1,000", median(pathStore), median(pathBare));
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, so leftover
    // files don't end a finished run. Stores and connections were closed as each round's scope
    // ended.
    std::filesystem::remove_all(folder, ec);
    return 0;
}
