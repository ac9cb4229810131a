#include <gtest/gtest.h>

#include <filesystem>

#include "app/folders/FolderDefaults.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using FavoriteEnvironment = CloudKitEnvironment::Environment;

void favoriteRootsStore(const std::vector<platform::Value>& entries) {
    platform::UserDefaults::standard().set(FolderDefaults::favorites.key(),
                                           platform::Value(platform::ValueArray(entries)));
}

platform::Value favoriteRootsRecord(const std::string& path) {
    return platform::Value(platform::ValueMap{{"path", platform::Value(path)}});
}

void favoriteRootsExclude(const std::string& json) {
    platform::UserDefaults::standard().set(
        SyncDefaults::excludedFolders.key(),
        platform::Value(platform::Data(json.begin(), json.end())));
}

class FavoriteSyncEnrollmentTest : public ::testing::Test {
protected:
    void SetUp() override { FavoriteSyncEnrollment::resetForTesting(); }
    void TearDown() override {
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(FolderDefaults::favorites.key());
        defaults.removeObject(SyncDefaults::excludedFolders.key());
        for (auto environment : {FavoriteEnvironment::production, FavoriteEnvironment::development})
            defaults.removeObject(FavoriteSyncEnrollment::flagsSentKey(environment));
        FavoriteSyncEnrollment::resetForTesting();
    }
};

TEST_F(FavoriteSyncEnrollmentTest, RootsAreTheFavouritesAndTheirResolvedPathsCachedForTwoSeconds) {
    const auto scratch = platform::testing::makeScratchFolder("favroots");
    std::filesystem::create_directories(scratch / "real" / "Trips");
    std::filesystem::create_directory_symlink(scratch / "real", scratch / "link");
    const std::string linked = (scratch / "link" / "Trips").string();
    const std::string resolved = (std::filesystem::canonical(scratch / "real") / "Trips").string();
    favoriteRootsStore({favoriteRootsRecord(linked + "/"),
                        platform::Value(platform::ValueMap{{"path", platform::Value(7)}}),
                        favoriteRootsRecord("/home/u/./Pictures")});
    EXPECT_EQ(LibrarySyncSettings::mappedFolderPaths(),
              (std::vector<std::string>{linked, "/home/u/Pictures"}));

    platform::testing::TestTimeScope time;
    const std::set<std::string> first{linked, resolved, "/home/u/Pictures"};
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteRootPaths(false), first);
    favoriteRootsStore({favoriteRootsRecord("/elsewhere")});
    time.clock().advance(1.9);
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteRootPaths(false), first) << "still cached";
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteRootPaths(true),
              (std::set<std::string>{"/elsewhere"}))
        << "a refresh computes at once";
    favoriteRootsStore({});
    time.clock().advance(1.9);
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteRootPaths(false),
              (std::set<std::string>{"/elsewhere"}));
    time.clock().advance(0.1);
    EXPECT_TRUE(FavoriteSyncEnrollment::favoriteRootPaths(false).empty()) << "2 s old: stale";
}

TEST_F(FavoriteSyncEnrollmentTest, AFavouriteRootInAnExcludedFolderIsNoRoot) {
    favoriteRootsExclude(R"(["/home/u/Private"])");
    const std::set<std::string> roots{"/home/u/Pictures", "/home/u/Private/Album"};
    struct Case {
        std::string path;
        bool root;
    };
    const Case cases[] = {{"/home/u/Pictures", true},       {"/home/u/Pictures/", true},
                          {"/home/u/./Pictures", true},     {"/home/u/Pictures/2024", false},
                          {"/home/u/Private/Album", false}, {"/home/u", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FavoriteSyncEnrollment::isFavoriteRoot(c.path, roots), c.root) << c.path;
}

TEST_F(FavoriteSyncEnrollmentTest, FlagsAreWrittenOnlyOnAChangeAndOnlyForTheirEnvironment) {
    auto& defaults = platform::UserDefaults::standard();
    const auto production = FavoriteSyncEnrollment::flagsSentKey(FavoriteEnvironment::production);
    const auto development = FavoriteSyncEnrollment::flagsSentKey(FavoriteEnvironment::development);
    EXPECT_EQ(production, "BTFavoriteFlagsSent@Production");
    int productionWrites = 0;
    int developmentWrites = 0;
    auto watchProduction = defaults.observe(production, [&](const auto&) { ++productionWrites; });
    auto watchDevelopment =
        defaults.observe(development, [&](const auto&) { ++developmentWrites; });
    const auto folder = platform::UUID::random();
    const auto other = platform::UUID::random();
    std::lock_guard guard(FavoriteSyncEnrollment::favoriteFlagsLock());

    FavoriteSyncEnrollment::noteFavoriteFlagSent(false, folder, FavoriteEnvironment::production);
    EXPECT_EQ(productionWrites, 0) << "unmarking an unmarked folder";
    EXPECT_FALSE(defaults.object(production));
    FavoriteSyncEnrollment::noteFavoriteFlagSent(true, folder, FavoriteEnvironment::production);
    FavoriteSyncEnrollment::noteFavoriteFlagSent(true, folder, FavoriteEnvironment::production);
    FavoriteSyncEnrollment::noteFavoriteFlagSent(true, other, FavoriteEnvironment::production);
    EXPECT_EQ(productionWrites, 2);
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteFlagsSent(FavoriteEnvironment::production),
              (std::map<platform::UUID, bool>{{folder, true}, {other, true}}));
    EXPECT_TRUE(
        defaults.dictionaryForKey(production)->contains(librarykit::uppercaseUUIDString(folder)));
    EXPECT_EQ(developmentWrites, 0);
    EXPECT_TRUE(
        FavoriteSyncEnrollment::favoriteFlagsSent(FavoriteEnvironment::development).empty());

    FavoriteSyncEnrollment::noteFavoriteFlagSent(false, folder, FavoriteEnvironment::production);
    EXPECT_EQ(productionWrites, 3);
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteFlagsSent(FavoriteEnvironment::production),
              (std::map<platform::UUID, bool>{{other, true}}));

    // What another program stored: keys that are no UUID are dropped, and a
    // value that is no Boolean makes the whole entry empty.
    defaults.set(development,
                 platform::Value(platform::ValueMap{
                     {"junk", platform::Value(true)},
                     {librarykit::uppercaseUUIDString(folder), platform::Value(true)}}));
    EXPECT_EQ(FavoriteSyncEnrollment::favoriteFlagsSent(FavoriteEnvironment::development),
              (std::map<platform::UUID, bool>{{folder, true}}));
    defaults.set(development, platform::Value(platform::ValueMap{
                                  {librarykit::uppercaseUUIDString(folder), platform::Value(1)}}));
    EXPECT_TRUE(
        FavoriteSyncEnrollment::favoriteFlagsSent(FavoriteEnvironment::development).empty());
    defaults.set(development, platform::Value("not a dictionary"));
    EXPECT_TRUE(
        FavoriteSyncEnrollment::favoriteFlagsSent(FavoriteEnvironment::development).empty());
}

}  // namespace
}  // namespace quillmarsh
