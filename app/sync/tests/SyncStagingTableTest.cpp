/*
 * Checks that the staging table keeps the latest record staged for an id, and that a staged
 * folder's favourite flag comes from the stored settings, not from the caller. Tests write
 * favourites and excluded folders into the shared user defaults, stage records, then read them
 * back by id. Because those defaults outlive a test, the fixture clears them and resets the
 * enrollment state around each one.
 */
#include <gtest/gtest.h>

#include "app/folders/FolderDefaults.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "app/sync/SyncStagingTable.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

// The random id gives each folder its own entry, so records staged in a loop do not replace one
// another. The favourite flag is left for the caller to set.
librarykit::BTFolderRecord stagingFolder(std::string macPath) {
    librarykit::BTFolderRecord record;
    record.id = platform::UUID::random();
    record.macPath = std::move(macPath);
    return record;
}

class SyncStagingTableTest : public ::testing::Test {
protected:
    // Enrollment state is reset on both sides of a test, so neither an earlier test's leftovers
    // nor this test's favourites affect a result.
    void SetUp() override { FavoriteSyncEnrollment::resetForTesting(); }
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(FolderDefaults::favorites.key());
        platform::UserDefaults::standard().removeObject(SyncDefaults::excludedFolders.key());
        FavoriteSyncEnrollment::resetForTesting();
    }
};

TEST_F(SyncStagingTableTest, AStagedFolderAlwaysCarriesADefiniteFavouriteFlag) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(
        FolderDefaults::favorites.key(),
        platform::Value(platform::ValueArray{
            platform::Value(platform::ValueMap{{"path", platform::Value("/home/u/Pictures/")}}),
            platform::Value(
                platform::ValueMap{{"path", platform::Value("/home/u/Private/Album")}})}));
    // Exclusions are stored as the bytes of a JSON array, unlike favourites, which are an array of
    // maps. The excluded folder is the parent of the favourite Album, so Album must come out false
    // although it is listed.
    const std::string excluded = R"(["/home/u/Private"])";
    defaults.set(SyncDefaults::excludedFolders.key(),
                 platform::Value(platform::Data(excluded.begin(), excluded.end())));
    struct Case {
        std::string macPath;
        bool favorite;
    };
    // A trailing slash makes no difference to the match, and a favourite does not pass its flag
    // down: Pictures is true with or without the slash, Pictures/2024 is false.
    const Case cases[] = {{"/home/u/Pictures/", true},
                          {"/home/u/Pictures", true},
                          {"/home/u/Private/Album", false},
                          {"/home/u/Pictures/2024", false}};
    SyncStagingTable staging;
    for (const auto& c : cases) {
        auto record = stagingFolder(c.macPath);
        record.isFavorite = !c.favorite;  // whatever the caller set is replaced
        staging.stageFolder(record);
        auto staged = staging.folder(record.id);
        ASSERT_TRUE(staged);
        EXPECT_EQ(staged->isFavorite, std::optional<bool>(c.favorite)) << c.macPath;
    }
    // With no flag set at all, the staged copy must hold a definite false, not an empty optional.
    auto unset = stagingFolder("/tmp/elsewhere");
    unset.isFavorite.reset();
    staging.stageFolder(unset);
    EXPECT_EQ(staging.folder(unset.id)->isFavorite, std::optional<bool>(false));
}

TEST_F(SyncStagingTableTest, TheNewestValueWinsAndEmptyingForgetsEveryTable) {
    SyncStagingTable staging;
    // One id serves all four record kinds, which shows that the tables are separate: staging an
    // asset must not disturb the folder under the same id.
    const auto id = platform::UUID::random();
    auto folder = stagingFolder("/a");
    folder.id = id;
    staging.stageFolder(folder);
    folder.displayName = "second";
    staging.stageFolder(folder);
    EXPECT_EQ(staging.folder(id)->displayName, "second");

    librarykit::BTAssetRecord asset;
    asset.id = id;
    asset.fileName = "first.jpg";
    staging.stageAsset(asset);
    asset.fileName = "second.jpg";
    staging.stageAsset(asset);
    EXPECT_EQ(staging.asset(id)->fileName, "second.jpg");

    librarykit::BTAssetProxyRecord proxy;
    proxy.assetID = id;
    proxy.longEdge = 1024;
    staging.stageProxy(proxy);
    proxy.longEdge = 2048;
    staging.stageProxy(proxy);
    EXPECT_EQ(staging.proxy(id)->longEdge, 2048);

    librarykit::BTAssetHistoryRecord history;
    history.assetID = id;
    history.schemaVersion = 1;
    staging.stageHistory(history);
    history.schemaVersion = 2;
    staging.stageHistory(history);
    EXPECT_EQ(staging.history(id)->schemaVersion, 2);

    EXPECT_FALSE(staging.asset(platform::UUID::random()));
    staging.removeProxy(id);
    EXPECT_FALSE(staging.proxy(id));
    EXPECT_TRUE(staging.asset(id)) << "one entry removed, the others kept";
    // The proxy is already gone by now, so the three entries that remain are the ones checked.
    staging.removeAll();
    EXPECT_FALSE(staging.asset(id));
    EXPECT_FALSE(staging.folder(id));
    EXPECT_FALSE(staging.history(id));
}

}  // namespace
}  // namespace quillmarsh
