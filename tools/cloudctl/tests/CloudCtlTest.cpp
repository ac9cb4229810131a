#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/FileSystem.hpp"
#include "platform/cloud/Container.hpp"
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
