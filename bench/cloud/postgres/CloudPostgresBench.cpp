// The PostgreSQL store's speed against the same statements sent straight
// through libpq in the same run, signed in as the same user's role (row
// security applies to both). Compare the ratio; the budget is twice the
// anchor, in wall time (the server does most of the work). Needs the private
// test server (QM_TEST_PG, as scripts/test starts).
//   10,000 changes read from no token in pages of 400
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "platform/cloud/testing/BackendFixture.hpp"

namespace {

using namespace platform::cloud;
using platform::cloud::testing::Backend;
using platform::cloud::testing::BackendFixture;

constexpr int records = 10'000;
constexpr int perRequest = 400;
const RecordZoneID library{"Library", std::string(currentUserDefaultName)};

// A null alice means the setup failed, and error then says why; the cases test alice before they
// use anything else. As alice is declared after fixture, it is destroyed before it.
struct Server {
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<Container> alice;
    std::string error;
};

// One filled zone for every case of the run.
Server& server() {
    // The first case to call this pays for the setup, before its timed loop; later calls get the
    // same object. A failure is kept as well, so the next case skips with the same message and
    // does not try again.
    static Server s = [] {
        Server made;
        if (!std::getenv("QM_TEST_PG")) {
            made.error = "QM_TEST_PG is not set: no PostgreSQL test server";
            return made;
        }
        auto fixture = BackendFixture::make(Backend::postgresql);
        if (!fixture) {
            made.error = fixture.error().description;
            return made;
        }
        made.fixture = std::move(*fixture);
        made.alice = made.fixture->container("alice");
        auto& db = made.alice->privateCloudDatabase();
        ModifyRecordZonesRequest zone;
        zone.recordZonesToSave = {RecordZone{library, std::nullopt}};
        (void)db.modifyRecordZones(zone);
        // Writes 25 requests of 400 records, with names that do not repeat, so the zone holds the
        // 10,000 that both cases report as items processed.
        for (int start = 0; start < records; start += perRequest) {
            ModifyRecordsRequest request;
            for (int i = start; i < start + perRequest; ++i) {
                Record r("BTFolder", RecordID{"folder-" + std::to_string(i), library});
                r.set("title", std::string(900, 'a' + i % 26));
                r.set("sortOrder", std::int64_t{i});
                r.set("isFavorite", std::int64_t{i % 2});
                request.recordsToSave.push_back(std::move(r));
            }
            (void)db.modifyRecords(request);
        }
        return made;
    }();
    return s;
}

// Follows the tokens from page to page, starting afresh in each pass. An error on a page ends the
// case with its message, so a partial read is not reported as a time.
void PostgresChanges(benchmark::State& state) {
    auto& s = server();
    if (!s.alice) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) {
        std::optional<ServerChangeToken> token;
        for (bool more = true; more;) {
            auto page = s.alice->privateCloudDatabase().recordZoneChanges(
                {library, token, std::nullopt, 0});
            if (!page) return state.SkipWithError(page.error().description.c_str());
            token = page->token;
            more = page->moreComing;
            benchmark::DoNotOptimize(page->modifications.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void PostgresChangesAnchor(benchmark::State& state) {
    auto& s = server();
    if (!s.alice) return state.SkipWithError(s.error.c_str());
    PGconn* conn = PQconnectdb(s.fixture->conninfo("alice").value_or("").c_str());
    // PQconnectdb returns an object even when signing in fails, so it has to be released with
    // PQfinish on this path as well.
    if (PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return state.SkipWithError("cannot sign in as the user's role");
    }
    // Lets the unqualified table names below resolve in the ck schema. It lasts for the session,
    // so once per connection is enough.
    PQclear(PQexec(conn, "SET search_path = ck, pg_catalog"));
    PGresult* zone = PQexec(conn, "SELECT zone_pk FROM zones WHERE zone_name = 'Library'");
    // Copies the key into a string, because the pointer from PQgetvalue belongs to the result and
    // dies with the PQclear that follows.
    const std::string zonePK = PQntuples(zone) == 1 ? PQgetvalue(zone, 0, 0) : "0";
    PQclear(zone);
    // Asks for one row more than a page holds; the extra row only shows whether another page
    // follows.
    const char* sql =
        "SELECT zone_pk, record_name, record_type, seq, change_tag, deleted, fields, "
        "field_bytes, created_at, created_by, modified_at, modified_by FROM records "
        "WHERE zone_pk = $1 AND seq > $2 ORDER BY seq LIMIT 401";
    for (auto _ : state) {
        long long after = 0;
        for (bool more = true; more;) {
            // Each page gets its own transaction, as one request would.
            PQclear(PQexec(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ"));
            const std::string since = std::to_string(after);
            // Parameters travel as text and the server works out their types. The pointers borrow
            // from zonePK and since, which both outlive the call.
            const char* values[] = {zonePK.c_str(), since.c_str()};
            PGresult* page = PQexecParams(conn, sql, 2, nullptr, values, nullptr, nullptr, 0);
            const int rows = PQntuples(page);
            // Stops at 400 rows, leaving the extra one for the next page to read.
            for (int row = 0; row < rows && row < perRequest; ++row)
                for (int column = 0; column < 12; ++column)
                    benchmark::DoNotOptimize(PQgetvalue(page, row, column));
            PQclear(page);
            PQclear(PQexec(conn, "COMMIT"));
            // Leaves the extra row out of the count. The sum stands for the last seq read only
            // while the numbers run from 1 without gaps.
            after += std::min(rows, perRequest);
            // After 24 pages, after is 9600 and the 25th query finds just 400 rows, so the loop
            // ends there without an empty query.
            more = rows > perRequest;
        }
    }
    PQfinish(conn);
    state.SetItemsProcessed(state.iterations() * records);
}

}  // namespace

// Without real time the library would choose its iteration count by this process's CPU time, which
// hardly moves while it waits for the server.
BENCHMARK(PostgresChanges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PostgresChangesAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
