#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/siblings/SuiteApp.hpp"
#include "platform/Paths.hpp"
#include "platform/Workspace.hpp"

namespace {

TEST(SuiteAppTest, ForKeyMatchesOnlyTheExactKey) {
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
        {"tamberly", "Tamberly"},
        {"marrowleaf", "Marrowleaf"},
        {"Zelko", std::nullopt},
        {"zelkoapp", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [key, name] : cases) {
        const auto app = quillmarsh::SuiteApp::forKey(key);
        ASSERT_EQ(app.has_value(), name.has_value()) << key;
        if (app) {
            EXPECT_EQ(app->name, *name);
        }
    }
    EXPECT_EQ(quillmarsh::SuiteApp::forKey("penwhistle")->bundleIDs.size(), 2u);
}

}  // namespace

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

TEST(SuiteAppTest, DocumentLinksCarryTheUpperCaseIdentifier) {
    const auto id = platform::UUID::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_TRUE(id);
    const auto link = SuiteApp::forKey("tamberly")->documentLink(*id);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->absoluteString(),
              "tamberly://suite-doc?id=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
}

// A document goes to the first installed copy of its application as its
// link; an unknown application or one not installed opens nothing.
TEST(SuiteAppTest, OpeningHandsTheLinkToTheInstalledApplication) {
    std::vector<std::vector<std::string>> starts;
    platform::Workspace::setLauncherForTesting(
        [&](const std::string& executable, const std::vector<std::string>& arguments)
            -> std::expected<void, platform::WorkspaceError> {
            starts.push_back({executable});
            starts.back().insert(starts.back().end(), arguments.begin(), arguments.end());
            return {};
        });
    SuiteCatalogEntry entry;
    entry.id = *platform::UUID::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    entry.name = "Sketch.penw";
    entry.appKey = "nobody";
    EXPECT_FALSE(SuiteApp::open(entry));
    entry.appKey = "penwhistle";
    EXPECT_FALSE(SuiteApp::open(entry));

    const fs::path folder = platform::Paths::dataHome() / "applications";
    fs::create_directories(folder);
    std::ofstream(folder / "penw.edit.com.direct.desktop")
        << "[Desktop Entry]\nType=Application\nName=Penwhistle\nExec=/bin/true %u\n";
    EXPECT_TRUE(SuiteApp::open(entry));
    platform::Workspace::setLauncherForTesting(nullptr);
    fs::remove(folder / "penw.edit.com.direct.desktop");
    EXPECT_EQ(starts,
              (std::vector<std::vector<std::string>>{
                  {"/bin/true", "penwedit://suite-doc?id=0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}}));
}

}  // namespace
}  // namespace quillmarsh
