// The contract suites' base: each test gets a fresh container on the store
// it is parameterised with, and helpers to make zones and records.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"

namespace platform::cloud::testing {

class Contract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        auto made = BackendFixture::make(GetParam());
        if (!made) {
            // Only a missing PostgreSQL server outside CI skips; any other failure fails.
            const char* ci = std::getenv("CI");
            const bool noServer =
                GetParam() == Backend::postgresql && std::getenv("QM_TEST_PG") == nullptr;
            if (noServer && !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        fixture = std::move(*made);
        alice = fixture->container("alice");
        bob = fixture->container("bob");
        ASSERT_TRUE(alice && bob);
    }

    static RecordZoneID zone(const std::string& name) {
        return RecordZoneID{name, std::string(currentUserDefaultName)};
    }
    static void makeZone(Container& container, const std::string& name,
                         Environment = Environment::development) {
        ModifyRecordZonesRequest request;
        request.recordZonesToSave = {RecordZone{zone(name), std::nullopt}};
        ASSERT_TRUE(container.privateCloudDatabase().modifyRecordZones(request));
    }
    static Record record(const std::string& name, const std::string& zoneName = "Library",
                         const std::string& type = "BTFolder") {
        return Record(type, RecordID{name, zone(zoneName)});
    }

    // A new user with a quota of `bytes` and a device of theirs; none when either fails.
    struct QuotaUser {
        std::shared_ptr<Container> container;
        std::string recordName;
    };
    std::optional<QuotaUser> userWithQuota(std::int64_t bytes) {
        server::admin::NewUser user;
        user.quotaBytes = bytes;
        auto row = server::admin::addUser(fixture->store(), user);
        if (!row) return std::nullopt;
        auto container = fixture->container(row->recordName);
        if (!container) return std::nullopt;
        return QuotaUser{container, row->recordName};
    }

    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<Container> alice, bob;
};

// A statement run as one role, with the command status it answers ("error"
// when it fails) and, when given, its first value.
struct SqlCase {
    std::string sql;
    std::string status, value;
};

inline void expectSqlCases(const std::string& conninfo, std::span<const SqlCase> cases) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    for (const auto& c : cases) {
        PGresult* r = PQexec(conn, c.sql.c_str());
        const std::string status = PQresultStatus(r) == PGRES_FATAL_ERROR
                                       ? std::string("error")
                                       : std::string(PQcmdStatus(r));
        const std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        EXPECT_EQ(status, c.status) << c.sql;
        if (!c.value.empty()) {
            EXPECT_EQ(value, c.value) << c.sql;
        }
    }
    PQfinish(conn);
}

// Runs `sql` on `conn`, expecting it not to fail; its first value.
inline std::string runSql(PGconn* conn, const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_NE(PQresultStatus(r), PGRES_FATAL_ERROR) << sql << ": " << PQerrorMessage(conn);
    std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return value;
}

// How many sessions of the test's database wait for a lock, as `watcher`
// (the administrator's session) sees them.
inline std::string sessionsWaitingForALock(PGconn* watcher) {
    return runSql(watcher,
                  "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND wait_event_type = 'Lock'");
}

inline std::filesystem::path writeFile(const std::filesystem::path& path,
                                       const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string nameOfBackend(const ::testing::TestParamInfo<Backend>& info) {
    return backendName(info.param);
}

#define QM_CONTRACT_SUITE(Suite) \
    INSTANTIATE_TEST_SUITE_P(    \
        Stores, Suite, ::testing::Values(Backend::sqlite, Backend::postgresql), nameOfBackend)

}  // namespace platform::cloud::testing
