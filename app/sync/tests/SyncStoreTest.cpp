#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/sync/SyncStore.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using librarykit::BTSyncStoreLite;

std::shared_ptr<BTSyncStoreLite> openStore(const std::filesystem::path& file) {
    auto store =
        BTSyncStoreLite::open(file, "test.sync.sqlite", BTSyncStoreLite::Environment::production);
    EXPECT_TRUE(store) << (store ? "" : store.error().description());
    return store ? std::shared_ptr<BTSyncStoreLite>(std::move(*store)) : nullptr;
}

TEST(SyncStore, AssetRowsAnswerOnceAStoreIsInstalledAndNeverClimbOutOfTheirRoot) {
    SyncStore owner;
    EXPECT_EQ(owner.asset(platform::UUID::random()).error().kind,
              SyncStoreError::Kind::unavailable);
    auto store = openStore(platform::testing::makeScratchFolder("syncstore") / "library.sqlite");
    ASSERT_TRUE(store);
    owner.install(store);

    struct Case {
        std::string relativePath;
        bool answered;
    };
    const Case cases[] = {{"2024/IMG_1.JPG", true},   {"IMG_2.JPG", true},
                          {"../IMG_3.JPG", false},    {"2024/./IMG_4.JPG", false},
                          {"2024//IMG_5.JPG", false}, {std::string("IMG\0_6.JPG", 10), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relativePath);
        BTSyncStoreLite::AssetRow row;
        row.assetID = platform::UUID::random();
        row.folderID = platform::UUID::random();
        row.rootPath = "/home/u/Pictures";
        row.relativePath = c.relativePath;
        ASSERT_TRUE(store->upsertAsset(row));
        auto found = owner.asset(row.assetID);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->has_value(), c.answered);
        if (c.answered) {
            EXPECT_EQ((*found)->relativePath, c.relativePath);
        }
    }
    EXPECT_EQ(*owner.asset(platform::UUID::random()), std::nullopt);
}

TEST(SyncStore, TheOpeningIsLoggedOnlyWhenItMovedPhotosOrQueuedProxies) {
    const auto folder = platform::testing::makeScratchFolder("syncstore");
    auto fresh = openStore(folder / "fresh.sqlite");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->didMigrateToPerEnvironment());
    EXPECT_TRUE(SyncStore::openingLogLines(*fresh).empty()) << "a fresh file migrates no photo";

    const auto old = folder / "old.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(old.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE assets (assetID TEXT PRIMARY KEY NOT NULL, folderID TEXT "
                           "NOT NULL, relativePath TEXT, rootPath TEXT, fingerprint TEXT, "
                           "proxyUploadedForMtime REAL, pendingMask INTEGER);"
                           "INSERT INTO assets (assetID, folderID, proxyUploadedForMtime, "
                           "pendingMask) VALUES ('A', 'F', 1.0, 0), ('B', 'F', NULL, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto migrated = openStore(old);
    ASSERT_TRUE(migrated);
    EXPECT_EQ(SyncStore::openingLogLines(*migrated),
              (std::vector<std::string>{
                  "☁️ Sync: stato di caricamento di 2 foto copiato per ambiente",
                  "☁️ Sync: 1 proxy di nuovo in coda (Production)",
                  "☁️ Sync: 1 proxy di nuovo in coda (Development)"}));
}


TEST(SyncStore, FolderAndRowReadsOfTheScannerLeaveOutRowsThatClimbOutOfTheirRoot) {
    SyncStore owner;
    EXPECT_EQ(owner.folder("/home/u/Pictures").error().kind, SyncStoreError::Kind::unavailable);
    auto store = openStore(platform::testing::makeScratchFolder("syncstore") / "library.sqlite");
    ASSERT_TRUE(store);
    owner.install(store);

    BTSyncStoreLite::FolderRow folder;
    folder.folderID = platform::UUID::random();
    folder.macPath = "/home/u/Pictures";
    ASSERT_TRUE(store->upsertFolder(folder));
    for (const auto* path : {"b.jpg", "../c.jpg", "a.jpg"}) {
        BTSyncStoreLite::AssetRow row;
        row.assetID = platform::UUID::random();
        row.folderID = folder.folderID;
        row.rootPath = folder.macPath;
        row.relativePath = path;
        row.fingerprint = "5-same";
        ASSERT_TRUE(store->upsertAsset(row));
    }

    const auto found = owner.folder(folder.macPath);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->folderID, folder.folderID);
    EXPECT_EQ(*owner.folder("/elsewhere"), std::nullopt);
    const auto rows = owner.assets(folder);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].relativePath, "a.jpg");
    EXPECT_EQ((*rows)[1].relativePath, "b.jpg");
    const auto twins = owner.assetsWithFingerprint("5-same");
    ASSERT_TRUE(twins);
    EXPECT_EQ(twins->size(), 2u);
    EXPECT_TRUE(owner.assetsWithFingerprint("6-other")->empty());
}

}  // namespace
}  // namespace quillmarsh
