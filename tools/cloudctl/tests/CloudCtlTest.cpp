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

// A database of its own on the PostgreSQL test server, dropped with the
// object; `server` is the administrator's connection string to it.
class CloudCtlScratchDatabase {
public:
    // False when there is no test server (a failure in CI).
    bool open() {
        const char* admin = std::getenv("QM_TEST_PG");
        if (!admin || !*admin) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") ADD_FAILURE() << "QM_TEST_PG is not set";
            return false;
        }
        name_ = "qm_cloudctl_" + platform::UUID::random().string().substr(0, 8);
        conn_ = PQconnectdb(admin);
        if (PQstatus(conn_) != CONNECTION_OK) {
            ADD_FAILURE() << PQerrorMessage(conn_);
            return false;
        }
        PQclear(PQexec(conn_, ("CREATE DATABASE " + name_).c_str()));
        server = std::string(admin) + " dbname=" + name_;
        return true;
    }
    ~CloudCtlScratchDatabase() {
        if (!conn_) return;
        if (!name_.empty())
            PQclear(PQexec(conn_, ("DROP DATABASE " + name_ + " WITH (FORCE)").c_str()));
        PQfinish(conn_);
    }
    std::string server;

private:
    PGconn* conn_ = nullptr;
    std::string name_;
};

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

// A settings file holds a password: whatever was there, it ends 0600, and a
// link in its place is refused with the file it points at untouched.
TEST(CloudCtl, WritesSettingsOwnerOnlyAndNeverThroughALink) {
    auto folder = platform::testing::makeScratchFolder("cloudctl");
    auto dir = (folder / "container").string();
    ASSERT_EQ(cloudctl({"--container", dir, "init"}).status, 0);
    auto add = [&](const std::filesystem::path& settings) {
        return cloudctl({"--container", dir, "user", "add", "--write-settings", settings.string()});
    };
    for (mode_t before : {0644u, 0666u, 0400u}) {
        auto settings = folder / ("existing-" + std::to_string(before));
        ASSERT_TRUE(platform::FileSystem::writeAtomically(settings, "{}", before));
        ASSERT_EQ(::chmod(settings.c_str(), before), 0);
        auto added = add(settings);
        ASSERT_EQ(added.status, 0) << added.err;
        struct stat info {};
        ASSERT_EQ(::lstat(settings.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << before;
        EXPECT_TRUE(platform::FileSystem::readJSON(settings)->contains("sqlite")) << before;
    }
    auto target = folder / "elsewhere.json";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(target, "untouched", 0644));
    auto link = folder / "linked.json";
    std::filesystem::create_symlink(target, link);
    auto refused = add(link);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find(link.string()), std::string::npos) << refused.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(*platform::FileSystem::readUTF8(target), "untouched");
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
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    const std::string& server = database.server;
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
}

TEST(CloudCtl, AWebReaderSignsInWithItsPasswordFileAndReadsPublicRowsAlone) {
    CloudCtlScratchDatabase database;
    if (!database.open()) GTEST_SKIP() << "no PostgreSQL test server";
    const std::string& server = database.server;
    auto folder = platform::testing::makeScratchFolder("cloudctl-web");
    const auto passfile = folder / "web.pass";
    EXPECT_EQ(cloudctl({"--server", server, "init"}).status, 0);
    EXPECT_EQ(cloudctl({"--server", server, "web-reader", "add"}).status, 2);
    auto added =
        cloudctl({"--server", server, "web-reader", "add", "--write-passfile", passfile.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(std::filesystem::status(passfile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(added.out.find("password="), std::string::npos);
    EXPECT_NE(added.out.find("user=ck_web_"), std::string::npos);
    const std::string conninfo = added.out.substr(0, added.out.size() - 1);
    PGconn* reader = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    PGresult* zones = PQexec(reader, "SELECT count(*) FROM ck.zones WHERE owner_id = 0");
    EXPECT_EQ(PQresultStatus(zones), PGRES_TUPLES_OK);
    PQclear(zones);
    PGresult* users = PQexec(reader, "SELECT count(*) FROM ck.users");
    EXPECT_EQ(PQresultStatus(users), PGRES_FATAL_ERROR);
    PQclear(users);
    PQfinish(reader);
    EXPECT_EQ(cloudctl({"--container", (folder / "c").string(), "web-reader", "add",
                        "--write-passfile", passfile.string()})
                  .status,
              2);
}

}  // namespace
