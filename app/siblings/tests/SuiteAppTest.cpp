#include <gtest/gtest.h>

#include "app/siblings/SuiteApp.hpp"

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
