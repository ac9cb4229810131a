#include "platform/HostName.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(HostNameTest, PrettyHostNameIsReadFromTheMachineInfoFile) {
    const fs::path folder = fs::temp_directory_path() / ("qm-hostname-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "machine-info";
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Anna's Laptop\"\n", "Anna's Laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='Studio PC'\n", "Studio PC"},
        {"PRETTY_HOSTNAME=plain\n", "plain"},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"CHASSIS=desktop\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"unbalanced\n", "\"unbalanced"},
    };
    for (const auto& c : cases) {
        std::ofstream(file) << c.contents;
        EXPECT_EQ(platform::prettyHostName(file.string()), c.expected) << c.contents;
    }
    EXPECT_EQ(platform::prettyHostName((folder / "missing").string()), std::nullopt);
    fs::remove_all(folder);
}

TEST(HostNameTest, TheComputerNameFallsBackToTheHostName) {
    const auto host = platform::hostName();
    ASSERT_TRUE(host.has_value());
    EXPECT_FALSE(host->empty());
    const auto name = platform::computerName();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, platform::prettyHostName().value_or(*host));
}

}  // namespace
