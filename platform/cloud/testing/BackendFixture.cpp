/*
 * Sets up a throwaway cloud server for a test, on SQLite in a scratch folder or on PostgreSQL in a
 * database of its own, and takes it down again. On PostgreSQL a finished template, built once
 * under an advisory lock, is copied for each fixture, so migrations and schema aren't run per
 * test. make() fills the store with the schema and three users; container() then opens clients on
 * that store, on PostgreSQL through a separate sign-in per user. An empty adminConninfo_ is what
 * marks the SQLite backend throughout, so it must be set before anything that depends on the
 * backend. Failures while building are cleaned up by the destructor, which relies on the members
 * recording what exists so far.
 */
#include "platform/cloud/testing/BackendFixture.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>

#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/cloud/server/Model.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/server/SqliteStore.hpp"

namespace platform::cloud::testing {

namespace {

// Runs statements on the server's maintenance database; names are ours, quoted.
Result<void> administer(const std::string& conninfo, const std::vector<std::string>& statements) {
    // PQconnectdb normally gives back a connection object even when connecting failed, so the
    // failure path has to finish it too; PQfinish accepts null.
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return fail(CloudErrorCode::networkUnavailable, "Cannot reach the PostgreSQL test server");
    }
    Result<void> outcome;
    // One PQexec per statement, because PostgreSQL refuses CREATE DATABASE and DROP DATABASE
    // inside a transaction block, and several statements in one string would form one. The first
    // failure ends the loop, and the statements before it stay done.
    for (const auto& sql : statements) {
        PGresult* r = PQexec(conn, sql.c_str());
        auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            outcome = fail(CloudErrorCode::internalError, PQresultErrorMessage(r));
        // The error text belongs to the result, so the outcome is made before the result is
        // cleared.
        PQclear(r);
        if (!outcome) break;
    }
    PQfinish(conn);
    return outcome;
}

// Writes `count` live records "<target>-<i>" into `zone` as the store's
// putRecord would (their numbers taken from the zone, the queryable
// reference indexed and the reference kept), in one statement.
Result<void> bulkSeed(const std::string& conninfo, std::int64_t zone, std::int64_t creator,
                      const std::string& type, const std::string& field, const std::string& target,
                      std::int64_t count, const std::string& fields, double now) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return fail(CloudErrorCode::networkUnavailable, "Cannot reach the PostgreSQL test server");
    }
    // The order here is the numbering in the statement: the zone is $1, the count $2, up to the
    // indexed value as $10. The params array only points into these strings, so they must outlive
    // the query.
    const std::string values[] = {std::to_string(zone),
                                  std::to_string(count),
                                  target,
                                  type,
                                  fields,
                                  std::to_string(fields.size()),
                                  fmt::format("{}", now),
                                  std::to_string(creator),
                                  field,
                                  "r:" + target};
    const char* params[std::size(values)];
    for (std::size_t i = 0; i < std::size(values); ++i) params[i] = values[i].c_str();
    // The UPDATE takes the whole block of sequence numbers at once, and RETURNING sees the new
    // counter, hence the subtraction to get back to the start. With the counter at 40 and a count
    // of 3, it becomes 43 and base is 40; i runs from 1 to 3, giving seq 41 to 43, tags "seed-41"
    // to "seed-43" and names ending in -0 to -2. As a single statement it takes effect wholly or
    // not at all. A zone key that matches no row leaves "taken" empty, so nothing is inserted and
    // no error is raised.
    PGresult* r = PQexecParams(
        conn,
        "WITH taken AS (UPDATE ck.zones SET change_seq = change_seq + $2::bigint "
        "  WHERE zone_pk = $1::bigint RETURNING change_seq - $2::bigint AS base), "
        "made AS (INSERT INTO ck.records (zone_pk, record_name, record_type, seq, change_tag, "
        "  deleted, fields, field_bytes, created_at, created_by, modified_at, modified_by) "
        "  SELECT $1::bigint, $3 || '-' || (i - 1), $4, base + i, 'seed-' || (base + i), 0, $5, "
        "  $6::bigint, $7::float8, $8::bigint, $7::float8, $8::bigint "
        "  FROM taken, generate_series(1, $2::bigint) AS i RETURNING record_name), "
        "indexed AS (INSERT INTO ck.record_index (zone_pk, record_type, field, value, "
        "  record_name) SELECT $1::bigint, $4, $9, $10, record_name FROM made) "
        "INSERT INTO ck.record_refs (zone_pk, record_name, target_name) "
        "  SELECT $1::bigint, record_name, $3 FROM made",
        static_cast<int>(std::size(values)), nullptr, params, nullptr, nullptr, 0);
    Result<void> outcome;
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        outcome = fail(CloudErrorCode::internalError, PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(conn);
    return outcome;
}

// A database made from the shipped migrations and schema once per server,
// named after their hash, that every test copies.
Result<std::string> templateDatabase(const std::string& admin) {
    // The name follows the content: a changed migration or schema hashes to another name and so
    // gets a new template. Templates under earlier hashes are not dropped here.
    std::string all;
    for (const auto& m : server::postgresMigrations()) all += m.sql;
    all += server::containerSchemaJSON();
    std::string name = "ck_template_" + SHA256::hexDigest(all).substr(0, 12);
    PGconn* conn = PQconnectdb(admin.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return fail(CloudErrorCode::networkUnavailable, "Cannot reach the PostgreSQL test server");
    }
    // Test processes may start together. The lock belongs to this session, so conn stays open
    // while administer works on connections of its own; whoever waits here finds the template
    // ready afterwards. The lookup below must therefore come after the lock.
    PQclear(PQexec(conn, "SELECT pg_advisory_lock(7424502)"));
    const char* params[] = {name.c_str()};
    PGresult* found = PQexecParams(conn, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr,
                                   params, nullptr, nullptr, 0);
    bool exists = PQntuples(found) > 0;
    PQclear(found);
    Result<std::string> outcome = name;
    // The work happens under the "_new" name and the rename comes last, so a database with the
    // final name is a finished one and its existence is enough of a check.
    if (!exists) {
        // A template left half made by a failed run is made again.
        auto made = administer(admin, {"DROP DATABASE IF EXISTS \"" + name + "_new\"",
                                       "CREATE DATABASE \"" + name + "_new\""});
        if (made) {
            // PostgreSQL won't rename a database that others are connected to, so the store is
            // scoped to this block and released before the rename below.
            auto store = server::PgStore::open(admin + " dbname=" + name + "_new");
            if (!store)
                made = std::unexpected(store.error());
            else
                made = server::admin::installShippedSchema(**store);
        }
        if (made)
            made = administer(admin,
                              {"ALTER DATABASE \"" + name + "_new\" RENAME TO \"" + name + "\""});
        // Failure replaces the name with the error but doesn't return, so that the unlock and
        // PQfinish below still run.
        if (!made) outcome = std::unexpected(made.error());
    }
    PQclear(PQexec(conn, "SELECT pg_advisory_unlock(7424502)"));
    PQfinish(conn);
    return outcome;
}

}  // namespace

// Lets go of the stores first, since they work on the folder and the database removed after them.
// A container a test still holds can keep its store alive beyond this point, which is why the drop
// uses FORCE to end remaining sessions.
BackendFixture::~BackendFixture() {
    userStores_.clear();
    store_.reset();
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    // Empty on SQLite, and after a CREATE DATABASE that failed, when there is nothing to drop.
    if (!database_.empty())
        (void)administer(adminConninfo_,
                         {"DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)"});
}

std::string backendName(Backend backend) {
    return backend == Backend::sqlite ? "sqlite" : "postgresql";
}

// True only for PostgreSQL with QM_TEST_PG unset and CI not exactly "true". A variable that is set
// but empty doesn't allow a skip: make() then fails with networkUnavailable. CI=1 doesn't count as
// CI here.
bool BackendFixture::maySkipUnreachable(Backend backend) {
    const char* ci = std::getenv("CI");
    return backend == Backend::postgresql && std::getenv("QM_TEST_PG") == nullptr &&
           !(ci && std::string(ci) == "true");
}

// Each early return drops the half-built fixture, and its destructor removes what has been
// recorded by then. A new resource should be stored in its member as soon as it exists.
Result<std::unique_ptr<BackendFixture>> BackendFixture::make(Backend backend,
                                                             std::shared_ptr<TestClock> clock) {
    std::unique_ptr<BackendFixture> fixture(new BackendFixture());
    if (clock) fixture->clock_ = std::move(clock);
    // A folder of its own, so that benchmarks use the fixture without the test runner.
    std::string folder = (std::filesystem::temp_directory_path() / "qm-cloud-XXXXXX").string();
    // mkdtemp writes the unique name over the six X's in the string's own buffer, so the folder is
    // recorded only after this call.
    if (!mkdtemp(folder.data()))
        return fail(CloudErrorCode::internalError, "Cannot make a scratch folder");
    fixture->folder_ = folder;
    if (backend == Backend::postgresql) {
        const char* admin = std::getenv("QM_TEST_PG");
        if (!admin || !*admin)
            return fail(
                CloudErrorCode::networkUnavailable,
                "QM_TEST_PG is not set: no PostgreSQL test server (scripts/test starts one)");
        fixture->adminConninfo_ = admin;
        auto name = templateDatabase(fixture->adminConninfo_);
        if (!name) return std::unexpected(name.error());
        // Recorded before the database is created and cleared again if that fails. Once creation
        // has succeeded, any later error return still gets the database dropped.
        fixture->database_ = "qm_test_" + UUID::random().string().substr(0, 8);
        // PostgreSQL copies a template only while no other session is connected to it, so nothing
        // should open the finished template directly.
        auto made = administer(fixture->adminConninfo_,
                               {"CREATE DATABASE \"" + fixture->database_ + "\" TEMPLATE \"" +
                                *name + "\" STRATEGY FILE_COPY"});
        if (!made) {
            fixture->database_.clear();
            return std::unexpected(made.error());
        }
        auto store =
            server::PgStore::open(fixture->adminConninfo_ + " dbname=" + fixture->database_);
        if (!store) return std::unexpected(store.error());
        fixture->store_ = *store;
        // The container is made by its administrator; clients only read its identity.
        auto container = server::Model::make(fixture->store_, containerIdentifier,
                                             Environment::development, "", *fixture->clock_);
        if (!container) return std::unexpected(container.error());
    } else {
        auto store = server::SqliteStore::open(fixture->folder_ / "server");
        if (!store) return std::unexpected(store.error());
        fixture->store_ = *store;
        // SQLite has no template to copy, so the schema is installed afresh for each fixture.
        if (auto r = server::admin::installShippedSchema(*fixture->store_); !r)
            return std::unexpected(r.error());
    }
    for (auto [name, given] :
         {std::pair{"alice", "Alice"}, std::pair{"bob", "Bob"}, std::pair{"carol", "Carol"}}) {
        server::admin::NewUser user;
        user.email = std::string(name) + "@example.org";
        // users_ grows at the end of each round, so its size is 0, 1, 2 and the numbers end in 1,
        // 2, 3: no two users share one.
        user.phone = "+39 0" + std::to_string(fixture->users_.size() + 1);
        user.givenName = given;
        user.familyName = "Tester";
        auto row = server::admin::addUser(*fixture->store_, user);
        if (!row) return std::unexpected(row.error());
        // Tests use the short name; container() and conninfo() translate it to the record name
        // through this map.
        fixture->users_[name] = row->recordName;
    }
    return fixture;
}

// The database name is appended as a keyword=value pair, here and in the other connection strings,
// so QM_TEST_PG must have that form and not be a URI. A later dbname overrides one already in it.
std::optional<std::string> BackendFixture::adminConninfo() const {
    if (adminConninfo_.empty()) return std::nullopt;
    return adminConninfo_ + " dbname=" + database_;
}

// Opens one more device for a user, given by short name or by record name; a name not in users_ is
// passed on as it stands. On SQLite the containers share store_, while on PostgreSQL each user has
// a store signed in under their own role, shared by that user's devices. Null means that the
// sign-in, the store or the container could not be opened.
std::shared_ptr<Container> BackendFixture::container(
    const std::string& user, Environment environment,
    std::function<std::shared_ptr<Transport>(std::shared_ptr<Transport>)> transport,
    bool changeHints) {
    ContainerConfig config;
    config.changeHints = changeHints;
    config.store = store_;
    std::string recordName = users_.count(user) ? users_.at(user) : user;
    if (!adminConninfo_.empty()) {
        // The reference is to an entry made empty on first use. When opening fails it stays empty,
        // so the next call tries again.
        auto& userStore = userStores_[recordName];
        if (!userStore) {
            auto info = conninfo(user);
            if (!info) return nullptr;
            auto opened = server::PgStore::open(*info);
            if (!opened) {
                fmt::print(stderr, "{} cannot open the store: {}\n", user,
                           opened.error().description);
                return nullptr;
            }
            userStore = *opened;
        }
        config.store = userStore;
    }
    config.user = users_.count(user) ? users_.at(user) : user;
    config.environment = environment;
    config.clock = clock_;
    // The counter goes up with each call, so two containers of the same user act as two devices
    // and don't share downloaded assets.
    config.assetFolder = folder_ / ("device-" + std::to_string(++devices_)) / "CloudAssets";
    config.transport = std::move(transport);
    auto container = Container::open(containerIdentifier, std::move(config));
    return container ? *container : nullptr;
}

// Creates the user's login role on the first call and keeps its role and password in logins_,
// under the record name, so that the short name and the record name lead to the same login.
std::optional<std::string> BackendFixture::conninfo(const std::string& user) {
    if (adminConninfo_.empty()) return std::nullopt;
    std::string recordName = users_.count(user) ? users_.at(user) : user;
    auto it = logins_.find(recordName);
    if (it == logins_.end()) {
        // The cast holds because SQLite fixtures have returned above, and make() puts a PgStore in
        // store_ whenever adminConninfo_ is set.
        auto role = static_cast<server::PgStore&>(*store_).createLoginRole(recordName);
        if (!role) {
            fmt::print(stderr, "No sign-in role for {}: {}\n", user, role.error().description);
            return std::nullopt;
        }
        it = logins_.emplace(recordName, *role).first;
    }
    return adminConninfo_ + " dbname=" + database_ + " user=" + it->second.role +
           " password=" + it->second.password;
}

// Nothing is kept between calls: each one asks the store for the role again. None stands both for
// SQLite and for a failure, so publicReaderStore checks the backend itself first.
std::optional<std::string> BackendFixture::publicReaderConninfo() {
    if (adminConninfo_.empty()) return std::nullopt;
    auto role = static_cast<server::PgStore&>(*store_).createPublicReaderRole();
    if (!role) return std::nullopt;
    return adminConninfo_ + " dbname=" + database_ + " user=" + role->role +
           " password=" + role->password;
}

Result<std::shared_ptr<server::Store>> BackendFixture::publicReaderStore() {
    if (adminConninfo_.empty()) {
        // The same folder the fixture's own store was opened on, so the reader sees what tests
        // write there.
        auto store = server::SqliteStore::openReadOnly(folder_ / "server");
        if (!store) return std::unexpected(store.error());
        return std::shared_ptr<server::Store>(*store);
    }
    auto conninfo = publicReaderConninfo();
    if (!conninfo) return fail(CloudErrorCode::internalError, "Cannot make a public reader role");
    auto store = server::PgStore::open(*conninfo);
    if (!store) return std::unexpected(store.error());
    return std::shared_ptr<server::Store>(*store);
}

void BackendFixture::withoutProductionFields(const std::vector<std::string>& fields) {
    (void)server::admin::removeProductionFields(*store_, fields);
}

// Adds `count` live records to the public default zone, each with `field` as a deleteSelf
// reference to `target`. The user and the zone must exist already, or it fails with unknownItem or
// zoneNotFound. The two backends write by different paths that have to agree on names, tags, index
// values and references, so a change to one belongs in the other and in bulkSeed.
Result<void> BackendFixture::seedPublicReferrers(const std::string& user, Environment environment,
                                                 const std::string& type, const std::string& field,
                                                 const std::string& target, std::int64_t count,
                                                 server::Fields fields) {
    auto t = store_->begin(true);
    if (!t) return std::unexpected(t.error());
    auto creator = (*t)->userByRecordName(recordName(user));
    if (!creator) return std::unexpected(creator.error());
    if (!*creator) return fail(CloudErrorCode::unknownItem);
    auto zone = (*t)->zone(environment, 0, std::string(defaultZoneName));
    if (!zone) return std::unexpected(zone.error());
    if (!*zone) return fail(CloudErrorCode::zoneNotFound);
    // Replaces whatever the caller passed under `field`, so the stored JSON agrees with the index
    // entry and the reference row.
    fields.insert_or_assign(
        field, Reference{RecordID{target, RecordZoneID{}}, Reference::Action::deleteSelf});
    auto encoded = server::encodeFields(fields);
    if (!encoded) return std::unexpected(encoded.error());
    const double now = clock_->now().secondsSinceReferenceDate;
    if (auto admin = adminConninfo()) {
        // On PostgreSQL in one statement: row by row, its seventy thousand
        // round trips take minutes on a loaded machine.
        if (auto r = (*t)->commit(); !r) return r;
        return bulkSeed(*admin, (*zone)->zonePK, (*creator)->userID, type, field, target, count,
                        *encoded, now);
    }
    // Must have the same "r:" form that bulkSeed stores as the indexed value.
    const std::vector<server::IndexEntry> index{{field, "r:" + target}};
    // All rows go into one transaction: an error return drops it and rolls back the rows already
    // put, so either all `count` records appear or none.
    for (std::int64_t i = 0; i < count; ++i) {
        auto seq = (*t)->nextSeq((*zone)->zonePK);
        if (!seq) return std::unexpected(seq.error());
        server::RecordRow row;
        row.zonePK = (*zone)->zonePK;
        row.recordName = target + "-" + std::to_string(i);
        row.recordType = type;
        row.seq = *seq;
        row.changeTag = "seed-" + std::to_string(*seq);
        row.fields = *encoded;
        row.fieldBytes = static_cast<std::int64_t>(encoded->size());
        row.createdAt = row.modifiedAt = now;
        row.createdBy = row.modifiedBy = (*creator)->userID;
        if (auto r = (*t)->putRecord(row, index, {target}, {}); !r) return r;
    }
    return (*t)->commit();
}

}  // namespace platform::cloud::testing
