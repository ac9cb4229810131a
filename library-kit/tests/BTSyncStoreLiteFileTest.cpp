// The store's file: schema, migrations of old files, files it cannot take,
// transactions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "library-kit/tests/SyncStoreFixture.hpp"

namespace librarykit::testing {
namespace {

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BTSyncStoreLiteFile, FreshFileGetsSchemaAndCurrentFormatAndReopensWithoutMigrating) {
    StoreFile file;
    {
        auto store = file.mustOpen();
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->didMigrateToPerEnvironment());
        EXPECT_EQ(store->migratedAssetCount(), 0);
        EXPECT_EQ(store->requeuedProxyCounts(),
                  (std::map<Env, std::int64_t>{{Env::production, 0}, {Env::development, 0}}));
        EXPECT_EQ(store->foundFormatVersion(), 0);
    }
    EXPECT_EQ(file.one("PRAGMA user_version;"), "3");
    EXPECT_EQ(file.one("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(std::filesystem::status(file.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(
        file.rows("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND "
                  "name NOT LIKE 'sqlite_%' ORDER BY name;"),
        (std::vector<std::string>{"assets", "assets_fingerprint", "assets_folder", "assets_path",
                                  "folders", "meta", "serverSystemFields", "uploadState"}));
    EXPECT_EQ(file.rows("SELECT name FROM pragma_table_info('assets');"),
              (std::vector<std::string>{"assetID", "folderID", "relativePath", "rootPath",
                                        "byteSize", "fileModifiedAt", "fingerprint", "xmpDigest",
                                        "xmpModifiedAt", "maskDigest", "maskModifiedAt"}));
    auto again = file.mustOpen();
    EXPECT_FALSE(again->didMigrateToPerEnvironment());
    EXPECT_TRUE(again->requeuedProxyCounts().empty());
    EXPECT_EQ(again->foundFormatVersion(), 3);
}

// Files of format 1: upload state in `assets`, engine state without an
// environment, folders without zones, assets without mask columns.
TEST(BTSyncStoreLiteFile, VersionOneFilesMoveTheirUploadStateToBothEnvironmentsUnverified) {
    struct Case {
        const char* name;
        const char* oldColumns;  // after xmpModifiedAt
        const char* oldValues;
        std::vector<std::string> production;  // thumb|proxy|tiers|mask|tag|verified of asset 1
        std::int64_t migrated;
    };
    const Case cases[] = {
        {"all old columns",
         ", thumbUploadedForMtime REAL, proxyUploadedForMtime REAL, thumbTiersUploaded INTEGER, "
         "pendingMask INTEGER, recordChangeTag TEXT",
         ", 10.0, 20.0, 15, 3, 'tag1'",
         {"10.0|20.0|15|7|tag1|0"},  // the proxy date queues the proxy again: 3 | 4
         2},
        {"only the pending mask", ", pendingMask INTEGER", ", 3", {"∅|∅|0|3|∅|0"}, 2},
        {"no upload columns", "", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile file;
        file.sql(std::string("CREATE TABLE folders (folderID TEXT PRIMARY KEY NOT NULL, "
                             "macPath TEXT NOT NULL DEFAULT '', displayPath TEXT NOT NULL DEFAULT "
                             "'', rootName TEXT NOT NULL DEFAULT '');"
                             "INSERT INTO folders VALUES ('") +
                 uuidText(100) + "', '/p', 'Pictures', 'Pictures');" +
                 "CREATE TABLE assets (assetID TEXT PRIMARY KEY NOT NULL, folderID TEXT NOT "
                 "NULL, relativePath TEXT NOT NULL DEFAULT '', rootPath TEXT NOT NULL DEFAULT "
                 "'', byteSize INTEGER NOT NULL DEFAULT 0, fileModifiedAt REAL NOT NULL DEFAULT "
                 "0, fingerprint TEXT NOT NULL DEFAULT '', xmpDigest TEXT NOT NULL DEFAULT '', "
                 "xmpModifiedAt REAL" +
                 c.oldColumns + ");" + "INSERT INTO assets VALUES ('" + uuidText(1) + "', '" +
                 uuidText(100) + "', 'a.jpg', '/p', 1, 1.0, 'fp', '', NULL" + c.oldValues + ");" +
                 "INSERT INTO assets VALUES ('" + uuidText(2) + "', '" + uuidText(100) +
                 "', 'b.jpg', '/p', 1, 1.0, 'fp2', '', NULL" + c.oldValues + ");" +
                 "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value BLOB);"
                 "INSERT INTO meta VALUES ('engineState', x'0102'), ('systemFieldsBackfill', "
                 "x'01'), ('other', x'09');"
                 "CREATE TABLE recordSystemFields (recordName TEXT, systemFields BLOB);"
                 // A state row of Development already there stays as it is.
                 "CREATE TABLE uploadState (env TEXT NOT NULL, assetID TEXT NOT NULL, "
                 "thumbUploadedForMtime REAL, proxyUploadedForMtime REAL, thumbTiersUploaded "
                 "INTEGER NOT NULL DEFAULT 0, pendingMask INTEGER NOT NULL DEFAULT 0, "
                 "recordChangeTag TEXT, verified INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (env, "
                 "assetID)) WITHOUT ROWID;"
                 "INSERT INTO uploadState VALUES ('Development', '" +
                 uuidText(1) + "', NULL, NULL, 8, 0, 'dev', 1);");
        auto store = file.mustOpen();
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->didMigrateToPerEnvironment());
        EXPECT_EQ(store->migratedAssetCount(), c.migrated);
        EXPECT_EQ(file.rows("SELECT thumbUploadedForMtime, proxyUploadedForMtime, "
                            "thumbTiersUploaded, pendingMask, recordChangeTag, verified FROM "
                            "uploadState WHERE env = 'Production' AND assetID = '" +
                            uuidText(1) + "';"),
                  c.production);
        EXPECT_EQ(file.one("SELECT thumbTiersUploaded, pendingMask, recordChangeTag, verified "
                           "FROM uploadState WHERE env = 'Development' AND assetID = '" +
                           uuidText(1) + "';"),
                  "8|0|dev|1");
        EXPECT_EQ(file.one("SELECT COUNT(*) FROM uploadState;"), c.migrated ? "4" : "1");
        EXPECT_EQ(file.rows("SELECT key, hex(value) FROM meta ORDER BY key;"),
                  (std::vector<std::string>{"engineState@Production|0102", "other|09"}));
        EXPECT_EQ(file.one("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                           "'recordSystemFields';"),
                  "0");
        EXPECT_EQ(file.one("PRAGMA user_version;"), "3");
        auto folder = store->folder(uuid(100));
        ASSERT_TRUE(folder && *folder);
        EXPECT_EQ((*folder)->zoneName, "BrambletonLibrary");
        auto asset = store->asset(uuid(2));
        ASSERT_TRUE(asset && *asset);
        EXPECT_EQ((*asset)->maskDigest, "");
        EXPECT_EQ((*asset)->maskModifiedAt, std::nullopt);
    }
}

TEST(BTSyncStoreLiteFile, VersionTwoFilesQueueEveryUploadedProxyAgainPerEnvironment) {
    StoreFile file;
    file.mustOpen();  // today's schema, then back to format 2 with old proxies
    file.sql(
        "PRAGMA user_version = 2; INSERT INTO uploadState (env, assetID, "
        "proxyUploadedForMtime, pendingMask) VALUES ('Production', 'A', 5.0, 1), "
        "('Production', 'B', 6.0, 0), ('Production', 'C', NULL, 2), "
        "('Development', 'A', 7.0, 0);");
    auto store = file.mustOpen();
    EXPECT_FALSE(store->didMigrateToPerEnvironment());
    EXPECT_EQ(store->requeuedProxyCounts(),
              (std::map<Env, std::int64_t>{{Env::production, 2}, {Env::development, 1}}));
    EXPECT_EQ(file.rows("SELECT env, assetID, proxyUploadedForMtime, pendingMask FROM uploadState "
                        "ORDER BY env DESC, assetID;"),
              (std::vector<std::string>{"Production|A|5.0|5", "Production|B|6.0|4",
                                        "Production|C|∅|2", "Development|A|7.0|4"}));
}

TEST(BTSyncStoreLiteFile, AFailingMigrationKeepsTheFormerVersionAndEveryRow) {
    StoreFile file;
    // A format-1 file whose state table lacks a column the copy writes.
    file.sql(
        "CREATE TABLE assets (assetID TEXT PRIMARY KEY NOT NULL, folderID TEXT NOT NULL, "
        "pendingMask INTEGER); INSERT INTO assets VALUES ('A', 'F', 1);"
        "CREATE TABLE uploadState (env TEXT, assetID TEXT);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value BLOB);"
        "INSERT INTO meta VALUES ('engineState', x'01');");
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto store = file.open();
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, BTSyncStoreLite::StoreError::Kind::sql);
        EXPECT_EQ(file.one("PRAGMA user_version;"), "0");
        EXPECT_EQ(file.one("SELECT assetID, pendingMask FROM assets;"), "A|1");
        EXPECT_EQ(file.one("SELECT key FROM meta;"), "engineState");
    }
}

// A newer file runs no migration and keeps what this format lacks: the rows,
// both environments' upload state and the extra columns, index and tables.
TEST(BTSyncStoreLiteFile, FilesOfANewerFormatOpenUntouchedAndDamagedFilesAreLeftAlone) {
    struct Case {
        const char* name;
        const char* later;  // what the newer program added
        const char* version;
        const char* kept;  // a query over the later content, and its answer
        const char* keptAnswer;
    };
    const Case cases[] = {
        {"format 4: an index of the rows to upload and each sidecar's size, time and inode",
         "CREATE INDEX uploadState_pending ON uploadState (env, assetID, pendingMask, "
         "thumbUploadedForMtime, proxyUploadedForMtime, thumbTiersUploaded, recordChangeTag) "
         "WHERE pendingMask != 0; ALTER TABLE assets ADD COLUMN sidecarByteSize INTEGER; "
         "ALTER TABLE assets ADD COLUMN sidecarModifiedNs INTEGER; ALTER TABLE assets ADD "
         "COLUMN sidecarInode INTEGER; UPDATE assets SET sidecarByteSize = 412, "
         "sidecarModifiedNs = 1700000000123456789, sidecarInode = 77;",
         "4",
         "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name = 'uploadState_pending') || '|' "
         "|| (SELECT group_concat(sidecarInode) FROM assets);",
         "1|77,77,77"},
        {"a later format with a table of its own",
         "CREATE TABLE laterTable (x); INSERT INTO laterTable VALUES (42);", "5",
         "SELECT x FROM laterTable;", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile newer;
        {
            auto store = newer.mustOpen();
            for (int n = 1; n <= 3; ++n) {
                auto row = assetRow(n);
                row.pendingMask = n == 2 ? 0 : BTSyncStoreLite::Pending::record;
                row.thumbTiersUploaded = BTSyncStoreLite::ThumbTier::all;
                row.thumbUploadedForMtime = row.fileModifiedAt;
                ASSERT_TRUE(store->upsertAsset(row));
                ASSERT_TRUE(store->setRecordChangeTag("tag" + std::to_string(n), row.assetID));
            }
            ASSERT_TRUE(store->setMetaValue(BTSyncStoreLite::Bytes{7}, "engineState"));
        }
        newer.sql(std::string(c.later) + " PRAGMA user_version = " + c.version + ";");
        const std::string state =
            "SELECT env, assetID, thumbUploadedForMtime IS NOT NULL, thumbTiersUploaded, "
            "pendingMask, recordChangeTag, verified FROM uploadState ORDER BY env, assetID;";
        const auto stateBefore = newer.rows(state);
        ASSERT_EQ(stateBefore.size(), 5u);  // photo 2 owes Development nothing
        {
            auto store = newer.mustOpen();
            ASSERT_TRUE(store);
            EXPECT_EQ(store->foundFormatVersion(), std::stoi(c.version));
            EXPECT_FALSE(store->didMigrateToPerEnvironment());
            EXPECT_TRUE(store->requeuedProxyCounts().empty()) << "no proxy is sent again";
            EXPECT_EQ(newer.rows(state), stateBefore);
            auto row = store->asset(uuid(1));
            ASSERT_TRUE(row && *row);
            EXPECT_EQ((*row)->fingerprint, "fp1");
            EXPECT_EQ((*row)->recordChangeTag, "tag1");
            EXPECT_EQ((*row)->thumbTiersUploaded, BTSyncStoreLite::ThumbTier::all);
            auto pending = store->pendingAssets(10);
            ASSERT_TRUE(pending);
            ASSERT_EQ(pending->size(), 2u);
            EXPECT_EQ((*pending)[0].assetID, uuid(1));
            EXPECT_EQ((*pending)[1].assetID, uuid(3));
            EXPECT_EQ(store->metaValue("engineState"), BTSyncStoreLite::Bytes{7});
            // Rows are written as usual.
            auto moved = **row;
            moved.relativePath = "moved.JPG";
            ASSERT_TRUE(store->upsertAsset(moved));
            ASSERT_TRUE(store->clearPending(BTSyncStoreLite::Pending::record, uuid(3)));
            EXPECT_EQ(store->asset(uuid(1))->value().relativePath, "moved.JPG");
            EXPECT_EQ(store->pendingAssets(10)->size(), 1u);
        }
        EXPECT_EQ(newer.one("PRAGMA user_version;"), c.version);
        EXPECT_EQ(newer.one(c.kept), c.keptAnswer);
    }

    // Not a database, and the first page of one cut off mid-write.
    StoreFile good;
    {
        auto store = good.mustOpen();
        for (int n = 0; n < 200; ++n) ASSERT_TRUE(store->upsertAsset(assetRow(n)));
    }
    good.sql("PRAGMA wal_checkpoint(TRUNCATE);");
    const auto whole = fileBytes(good.path());
    for (const std::string& bytes :
         {std::string("this is no database, just text written over it\n"), whole.substr(0, 100),
          whole.substr(0, whole.size() / 2)}) {
        StoreFile damaged;
        std::ofstream(damaged.path(), std::ios::binary) << bytes;
        auto store = damaged.open();
        EXPECT_FALSE(store) << bytes.size();
        if (!store) {
            EXPECT_EQ(store.error().kind, BTSyncStoreLite::StoreError::Kind::sql);
            EXPECT_FALSE(store.error().message.empty());
        }
        EXPECT_EQ(fileBytes(damaged.path()), bytes) << "the damaged file must stay as it was";
    }
}

TEST(BTSyncStoreLiteFile, OpeningFailsWithTheOpenErrorWhereNoFileCanBeMade) {
    auto store =
        BTSyncStoreLite::open("/nonexistent-folder/for/sure/library.sqlite", "t", Env::production);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, BTSyncStoreLite::StoreError::Kind::open);
    EXPECT_TRUE(store.error().description().starts_with("BTSyncStoreLite: apertura fallita — "));
    EXPECT_EQ(
        (BTSyncStoreLite::StoreError{BTSyncStoreLite::StoreError::Kind::sql, "x"}.description()),
        "BTSyncStoreLite: x");
}

TEST(BTSyncStoreLiteFile, RowOperationsJoinTheCallersTransactionAndLeaveItsRollbackToIt) {
    StoreFile file;
    auto store = file.mustOpen();
    store->rollbackTransaction();  // none open: nothing happens
    ASSERT_TRUE(store->upsertAsset(assetRow(1)));

    ASSERT_TRUE(store->beginTransaction());
    EXPECT_FALSE(store->beginTransaction()) << "transactions do not nest";
    ASSERT_TRUE(store->upsertAsset(assetRow(2)));
    ASSERT_TRUE(store->deleteAll());
    EXPECT_EQ(*store->asset(uuid(1)), std::nullopt);
    store->rollbackTransaction();
    EXPECT_TRUE(*store->asset(uuid(1)));
    EXPECT_EQ(*store->asset(uuid(2)), std::nullopt);

    ASSERT_TRUE(store->beginTransaction());
    ASSERT_TRUE(store->upsertAsset(assetRow(3)));
    ASSERT_TRUE(store->commitTransaction());
    EXPECT_TRUE(*store->asset(uuid(3)));

    // A delta in one call: all its rows or none.
    auto failed = store->inTransaction([&]() -> BTSyncStoreLite::Result<void> {
        EXPECT_TRUE(store->upsertAsset(assetRow(4)));
        return std::unexpected(
            BTSyncStoreLite::StoreError{BTSyncStoreLite::StoreError::Kind::sql, "stopped"});
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(*store->asset(uuid(4)), std::nullopt);
    ASSERT_TRUE(store->inTransaction([&] { return store->upsertAsset(assetRow(5)); }));
    EXPECT_TRUE(*store->asset(uuid(5)));

    ASSERT_TRUE(store->deleteAll());
    EXPECT_EQ(file.one("SELECT (SELECT COUNT(*) FROM assets) + (SELECT COUNT(*) FROM "
                       "uploadState) + (SELECT COUNT(*) FROM meta);"),
              "0");
    EXPECT_EQ(file.one("PRAGMA user_version;"), "3");
}

TEST(BTSyncStoreLiteFile, AFolderIsDeletedWithItsPhotosAndTheirStateStoppingAtTheFirstFailure) {
    StoreFile file;
    auto store = file.mustOpen();
    ASSERT_TRUE(store->upsertFolder({uuid(100), "/p", "Pictures", "Pictures", ""}));
    ASSERT_TRUE(store->upsertAsset(assetRow(1)));
    ASSERT_TRUE(store->addPending(1, uuid(1), true));
    // The last of the three deletions fails; the two before it stay done, since
    // only a caller's transaction makes the three one.
    file.sql(
        "CREATE TRIGGER keep BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'kept'); "
        "END;");
    EXPECT_FALSE(store->deleteFolder(uuid(100)));
    EXPECT_EQ(file.one("SELECT (SELECT COUNT(*) FROM assets) || '/' || (SELECT COUNT(*) FROM "
                       "uploadState) || '/' || (SELECT COUNT(*) FROM folders);"),
              "0/0/1");
    ASSERT_TRUE(store->upsertAsset(assetRow(1)));
    ASSERT_TRUE(store->beginTransaction());
    EXPECT_FALSE(store->deleteFolder(uuid(100)));
    store->rollbackTransaction();
    EXPECT_EQ(file.one("SELECT (SELECT COUNT(*) FROM assets) || '/' || (SELECT COUNT(*) FROM "
                       "folders);"),
              "1/1");
    file.sql("DROP TRIGGER keep;");
    ASSERT_TRUE(store->deleteFolder(uuid(100)));
    EXPECT_EQ(file.one("SELECT (SELECT COUNT(*) FROM assets) || '/' || (SELECT COUNT(*) FROM "
                       "uploadState) || '/' || (SELECT COUNT(*) FROM folders);"),
              "0/0/0");
}

}  // namespace
}  // namespace librarykit::testing
