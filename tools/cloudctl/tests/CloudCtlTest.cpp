#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "tools/cloudctl/CloudCtl.hpp"

namespace {

struct Run {
    int status;
    std::string out, err;
};

Run cloudctl(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = cloudctl::run(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(CloudCtl, MakesUsersWhoseSettingsOpenTheirContainer) {
    auto folder = platform::testing::makeScratchFolder("cloudctl");
    auto dir = (folder / "container").string();
    ASSERT_EQ(cloudctl({"--container", dir, "init"}).status, 0);
    auto settings = folder / "cloud.json";
    auto added = cloudctl({"--container", dir, "user", "add", "--email", "ada@example.org",
                           "--name", "Ada Maria Rowe", "--write-settings", settings.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    std::string recordName = added.out.substr(0, added.out.size() - 1);
    EXPECT_EQ(recordName.size(), 33u);

    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto json = platform::FileSystem::readJSON(settings);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["backend"], "sqlite");
    EXPECT_EQ((*json)["sqlite"]["user"], recordName);

    auto list = cloudctl({"--container", dir, "user", "list"});
    EXPECT_NE(list.out.find(recordName + "\tada@example.org\t\tAda Maria Rowe"), std::string::npos);

    platform::cloud::ContainerConfig config;
    config.sqliteFolder = (*json)["sqlite"]["container"].get<std::string>();
    config.user = recordName;
    config.assetFolder = folder / "assets";
    auto container =
        platform::cloud::Container::open("iCloud.tollbridgeyards.mossgardener", config);
    ASSERT_TRUE(container);
    EXPECT_EQ((*container)->accountStatus(), platform::cloud::AccountStatus::available);
}

TEST(CloudCtl, RefusesBadCommandLines) {
    auto dir = (platform::testing::makeScratchFolder("cloudctl") / "c").string();
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"init"},
        {"--container", dir},
        {"--container", dir, "user"},
        {"--container", dir, "user", "add", "--quota", "lots"},
        {"--container", dir, "zone", "purge", "--env", "staging", "--owner", "_x", "--zone", "z"},
        {"--container"},
    };
    for (const auto& line : lines) {
        auto r = cloudctl(line);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    auto purge = cloudctl({"--container", dir, "zone", "purge", "--env", "development", "--owner",
                           "_nobody", "--zone", "z"});
    EXPECT_EQ(purge.status, 1);
}

}  // namespace

namespace {

TEST(CloudCtl, PostgresUsersSignInWithTheirOwnRoleFromTheirSettings) {
    const char* admin = std::getenv("QM_TEST_PG");
    if (!admin || !*admin) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "QM_TEST_PG is not set";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    std::string database = "qm_cloudctl_" + platform::UUID::random().string().substr(0, 8);
    PGconn* conn = PQconnectdb(admin);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    PQclear(PQexec(conn, ("CREATE DATABASE " + database).c_str()));
    std::string server = std::string(admin) + " dbname=" + database;
    auto folder = platform::testing::makeScratchFolder("cloudctl");
    auto settings = folder / "cloud.json";
    EXPECT_EQ(cloudctl({"--server", server, "init"}).status, 0);
    EXPECT_EQ(cloudctl({"--server", server, "user", "add", "--name", "Ada Rowe"}).status, 2);
    auto added = cloudctl({"--server", server, "user", "add", "--email", "ada@example.org",
                           "--write-settings", settings.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    std::string recordName = added.out.substr(0, added.out.size() - 1);
    auto loaded = platform::cloud::CloudSettings::load(settings);
    ASSERT_TRUE(loaded) << loaded.error().description;
    ASSERT_TRUE(loaded->password);
    EXPECT_EQ(added.out.find(*loaded->password), std::string::npos);
    EXPECT_EQ(loaded->pgUser.rfind("ck_u_", 0), 0u);

    auto store = platform::cloud::server::PgStore::open(loaded->conninfo());
    ASSERT_TRUE(store) << store.error().description;
    platform::cloud::ContainerConfig config;
    config.store = *store;
    config.user = recordName;
    config.assetFolder = folder / "assets";
    auto container =
        platform::cloud::Container::open("iCloud.tollbridgeyards.mossgardener", config);
    ASSERT_TRUE(container) << container.error().description;
    EXPECT_EQ((*container)->accountStatus(), platform::cloud::AccountStatus::available);
    container->reset();
    store->reset();
    PQclear(PQexec(conn, ("DROP DATABASE " + database + " WITH (FORCE)").c_str()));
    PQfinish(conn);
}

}  // namespace
