#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/folders/BTSecurityScope.hpp"
#include "app/folders/Favorites.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c", "d"}) fs::create_directories(root / name);
    }
    URL dir(const std::string& name) const { return URL::fileURL((root / name).string(), true); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& folder : favorites.list.get())
            out.push_back(folder.url.lastPathComponent());
        return out;
    }

    const fs::path root = platform::testing::makeScratchFolder("favorites");
    platform::UserDefaults defaults{root / "defaults.json"};
    int starts = 0, stops = 0;
    BTSecurityScope scope{BTSecurityScope::Access{[this](const URL&) { return ++starts, true; },
                                                  [this](const URL&) { ++stops; }}};
    Favorites favorites{Favorites::Services{
        .defaults = &defaults,
        .securityScope = &scope,
        .isMountedVolumeRoot = [](const std::string&) { return true; },
        .createBookmark =
            [](const URL& url) -> std::expected<platform::Data, platform::BookmarkError> {
            const std::string path = url.path();
            return platform::Data(path.begin(), path.end());
        },
        .resolveBookmark =
            [](std::span<const std::uint8_t> bytes) { return platform::Bookmark::resolve(bytes); },
        .log = {},
    }};
};

TEST_F(FavoritesTest, InsertsAtTheClampedIndexOnceAndHoldsOneAccessEach) {
    struct Step {
        const char* name;
        std::optional<std::ptrdiff_t> index;
        bool added;
        std::vector<std::string> after;
    };
    const Step steps[] = {
        {"a", std::nullopt, true, {"a"}},      {"b", -5, true, {"b", "a"}},
        {"c", 99, true, {"b", "a", "c"}},      {"d", 1, true, {"b", "d", "a", "c"}},
        {"a", 0, false, {"b", "d", "a", "c"}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(favorites.insert(dir(step.name), step.index), step.added) << step.name;
        EXPECT_EQ(names(), step.after) << step.name;
    }
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(favorites.scopeHolds().size(), 4u);
    const auto stored = defaults.arrayForKey(std::string(Favorites::storageKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 4u);

    ASSERT_TRUE(favorites.find(URL::fileURL((root / "a/").string())));
    favorites.remove(*favorites.find(dir("a")));
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "d", "c"}));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(favorites.contains(dir("a")));
    EXPECT_EQ(defaults.arrayForKey(std::string(Favorites::storageKey))->size(), 3u);
}

TEST_F(FavoritesTest, ARemountedDiskMovesItsFavouritesAndTheirAccess) {
    ASSERT_TRUE(favorites.insert(dir("a"), std::nullopt));
    ASSERT_TRUE(favorites.insert(dir("b"), std::nullopt));
    const std::string oldRoot = comparablePath(dir("a"));
    const std::string newRoot = comparablePath(dir("c"));
    EXPECT_TRUE(favorites.followRemount(oldRoot, newRoot));
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(stops, 1) << "the access held under the old mount point is given back";
    EXPECT_EQ(favorites.scopeHolds().size(), 1u);
    EXPECT_FALSE(favorites.followRemount(comparablePath(dir("d")), newRoot));
}

// The settings file is UTF-8 text; a folder whose name is not comes back at
// the next start all the same.
TEST_F(FavoritesTest, AFavouriteWhosePathIsNotUTF8SurvivesTheNextStart) {
    const std::string name = "caf\xe9 \xff";
    fs::create_directories(root / name);
    ASSERT_TRUE(favorites.insert(dir(name), std::nullopt));
    ASSERT_TRUE(favorites.insert(dir("a"), std::nullopt));
    defaults.synchronize();

    platform::UserDefaults reread{root / "defaults.json"};
    Favorites next{Favorites::Services{
        .defaults = &reread,
        .securityScope = &scope,
        .isMountedVolumeRoot = [](const std::string&) { return true; },
        .createBookmark = [](const URL&) -> std::expected<platform::Data, platform::BookmarkError> {
            return std::unexpected(platform::BookmarkError{});
        },
        .resolveBookmark =
            [](std::span<const std::uint8_t> bytes) { return platform::Bookmark::resolve(bytes); },
        .log = {},
    }};
    next.load();
    ASSERT_EQ(next.list.get().size(), 2u);
    EXPECT_EQ(comparablePath(next.list.get()[0].url), comparablePath(dir(name)));
    EXPECT_EQ(next.list.get()[1].url.lastPathComponent(), "a");
}

}  // namespace
}  // namespace quillmarsh
