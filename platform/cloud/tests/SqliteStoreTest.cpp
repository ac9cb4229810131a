/*
 * Exercises the SQLite store on real folders: migrating an old database, opening one for reading
 * alone, and collecting blobs that no record needs. The first two tests work on the store
 * directly, through transactions that must be released before the store and its folder go. The
 * collection tests save records through a client container and then look at the asset folder and
 * the blob rows behind it, moving the time passed to the collector instead of waiting.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"

namespace platform::cloud::server {
namespace {

// Builds the old database by hand from the first migration's SQL alone, so that open() has the
// later migrations still to run over existing rows.
TEST(CloudSqliteStore, AContainerOfTheFirstSchemaKeepsItsRecordsWhenMigrated) {
    auto folder =
        std::filesystem::temp_directory_path() / ("qm-cloud-migrate-" + UUID::random().string());
    std::filesystem::create_directories(folder);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "container.sqlite").c_str(), &db), SQLITE_OK);
    std::string first(sqliteMigrations().front().sql);
    // The inserts into records name no columns, so their values follow the first schema's column
    // order. In row 'a', 6 is the field bytes, 10 the creation time and 20 the modification time,
    // which the checks below look for after the migration. The user_version of 1 marks the
    // database as being at that first schema.
    first +=
        "INSERT INTO zones (env, owner_id, zone_name, change_seq) VALUES ('development', 1, "
        "'Library', 2);"
        "INSERT INTO records VALUES (1, 'a', 'BTFolder', 1, '1.1', 0, '{\"t\":{\"t\":\"s\","
        "\"v\":\"x\"}}', 6, 10, 1, 20, 1);"
        "INSERT INTO records VALUES (1, 'b', 'BTFolder', 2, '1.2', 1, '{}', 0, 11, 1, 21, 1);"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, first.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto store = SqliteStore::open(folder);
    ASSERT_TRUE(store) << store.error().description;
    auto t = (*store)->begin(false);
    ASSERT_TRUE(t);
    // Zone 1 from sequence 0 with room for 10 rows: 'a' comes first with sequence 1, then 'b' with
    // 2. The deleted row is listed too, since a client has to learn of deletions.
    auto rows = (*t)->changes(1, 0, 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    const RecordRow& a = (*rows)[0];
    EXPECT_EQ(a.recordName, "a");
    EXPECT_EQ(a.changeTag, "1.1");
    EXPECT_EQ(a.fields, R"({"t":{"t":"s","v":"x"}})");
    EXPECT_EQ(a.fieldBytes, 6);
    EXPECT_EQ(a.createdAt, 10);
    EXPECT_EQ(a.modifiedAt, 20);
    EXPECT_EQ(a.modifiedBy, 1);
    EXPECT_TRUE((*rows)[1].deleted);
    // The transaction goes before the store it was begun on, and both before the folder, so
    // nothing holds the database file when it is removed.
    t->reset();
    store->reset();
    std::filesystem::remove_all(folder);
}

TEST(CloudSqliteStore, AReaderOpensAnExistingContainerForReadingOnly) {
    // Characters that a "file:" address would otherwise read as its query or escapes.
    auto folder = std::filesystem::temp_directory_path() /
                  ("qm-cloud-ro ?mode=rw#%41-" + UUID::random().string());
    // The folder does not exist yet. Opening for reading reports badContainer here, where open()
    // below makes a container.
    EXPECT_EQ(SqliteStore::openReadOnly(folder).error().code, CloudErrorCode::badContainer);
    {
        auto writer = SqliteStore::open(folder);
        ASSERT_TRUE(writer) << writer.error().description;
        auto t = (*writer)->begin(true);
        ASSERT_TRUE(t);
        // The zone must be committed, not just inserted, for the reader's own connection to see it
        // later.
        ASSERT_TRUE((*t)->insertZone(Environment::development, 0, "_defaultZone"));
        ASSERT_TRUE((*t)->commit());
        std::ofstream(folder / "blob.bin", std::ios::binary) << "0123456789";
        auto content =
            (*writer)->importBlobFile(Environment::development, 0, folder / "blob.bin", 1, 0);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->size, 10u);
    }
    // A blob's key is the SHA-256 of its content, so the reader can work it out without asking the
    // writer.
    const auto sha = SHA256::hexDigest(std::string_view("0123456789"));

    auto reader = SqliteStore::openReadOnly(folder);
    ASSERT_TRUE(reader) << reader.error().description;
    auto t = (*reader)->begin(false);
    ASSERT_TRUE(t);
    auto zone = (*t)->zone(Environment::development, 0, "_defaultZone");
    ASSERT_TRUE(zone && *zone);
    // The reading transaction ends first, so the refusals that follow come from the store being
    // open for reading and not from a transaction still under way.
    t->reset();
    EXPECT_EQ((*reader)->begin(true).error().code, CloudErrorCode::permissionFailure);
    EXPECT_EQ((*reader)
                  ->importBlobFile(Environment::development, 0, folder / "blob.bin", 1, 0)
                  .error()
                  .code,
              CloudErrorCode::permissionFailure);

    struct Case {
        Store::BlobRange range;
        std::string bytes;
    };
    // A range is an offset and an optional length. {3, 4} gives bytes 3 to 6; {8, 100} is cut to
    // the two bytes left of ten; an offset of 20, past the end, succeeds with nothing.
    const Case cases[] = {{{0, std::nullopt}, "0123456789"},
                          {{3, 4}, "3456"},
                          {{8, 100}, "89"},
                          {{0, 0}, ""},
                          {{20, std::nullopt}, ""}};
    for (const auto& c : cases) {
        std::string got;
        auto read = (*reader)->readBlob(
            Environment::development, 0, sha,
            [&](std::span<const std::uint8_t> bytes) -> Result<void> {
                // Appends, because the callback may be given the content in more than one piece.
                got.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                return {};
            },
            c.range);
        ASSERT_TRUE(read) << c.range.offset;
        EXPECT_EQ(got, c.bytes) << c.range.offset;
    }
    reader->reset();
    std::filesystem::remove_all(folder);
}

// An unpublished gallery's photos leave nothing in the public asset folder;
// bytes a live record holds, and bytes stored within the hour, stay.
TEST(CloudSqliteStore, BlobsThatNoLiveRecordHoldsAreCollected) {
    auto fixture = testing::BackendFixture::make(testing::Backend::sqlite);
    ASSERT_TRUE(fixture);
    auto alice = (*fixture)->container("alice");
    auto& db = alice->publicCloudDatabase();
    const auto files = (*fixture)->folder() / "files";
    std::filesystem::create_directories(files);
    auto asset = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(files / name) << bytes;
        return Asset(files / name);
    };
    // Files lie under environment, owner and the first two digits of the hash. The public
    // database's blobs are under owner 0.
    auto blobFile = [&](const std::string& bytes) {
        const auto sha = SHA256::hexDigest(std::string_view(bytes));
        return (*fixture)->folder() / "server" / "assets" / "development" / "0" / sha.substr(0, 2) /
               sha;
    };
    const RecordID gone{"gallery-gone", RecordZoneID{}}, kept{"gallery-kept", RecordZoneID{}};
    for (const auto& id : {gone, kept}) ASSERT_TRUE(db.saveRecord(Record("Gallery", id)));
    // The deleteSelf reference ties a photo to its gallery: deleting the gallery takes the photo
    // along, which is how the blobs below lose their holder.
    auto photo = [&](const RecordID& gallery, const std::string& name,
                     std::vector<std::pair<std::string, std::string>> images) {
        Record r("Photo", RecordID{name, RecordZoneID{}});
        r.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
        for (const auto& [key, bytes] : images) r.set(key, asset(name + key, bytes));
        ASSERT_TRUE(db.saveRecord(r));
    };
    // Both thumbs have the same bytes, hence the same hash and one file. It has to outlive
    // photo-gone because photo-kept still refers to it.
    photo(gone, "photo-gone", {{"image", "only the withdrawn one"}, {"thumb", "shared"}});
    photo(kept, "photo-kept", {{"image", "the kept one"}, {"thumb", "shared"}});
    ASSERT_TRUE(db.deleteRecord(gone));

    auto& store = (*fixture)->store();
    const auto now = (*fixture)->clock().now();
    ASSERT_TRUE(admin::collectGarbage(store, now));
    EXPECT_TRUE(std::filesystem::exists(blobFile("only the withdrawn one")))
        << "stored within the hour: a save may be on its way";
    ASSERT_TRUE(admin::collectGarbage(store, now.addingSeconds(2 * 3600)));
    struct Case {
        std::string bytes;
        bool stays;
    };
    const Case cases[] = {
        {"only the withdrawn one", false}, {"shared", true}, {"the kept one", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(std::filesystem::exists(blobFile(c.bytes)), c.stays) << c.bytes;
        // The row and the file are checked together: a row without its file could not be read, and
        // a file without its row would be unknown to the store.
        auto t = store.begin(false);
        ASSERT_TRUE(t);
        auto row =
            (*t)->blob(Environment::development, 0, SHA256::hexDigest(std::string_view(c.bytes)));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), c.stays) << c.bytes;
    }
    // Published again, the bytes come back.
    ASSERT_TRUE(db.saveRecord(Record("Gallery", gone)));
    photo(gone, "photo-again", {{"image", "only the withdrawn one"}});
    EXPECT_TRUE(std::filesystem::exists(blobFile("only the withdrawn one")));
}

// A blob sent again counts as stored at the model's clock, so a save on its
// way keeps it for the hour; a file whose row was never written goes.
TEST(CloudSqliteStore, ABlobSentAgainCountsFromTheModelsClockAndFilesWithoutARowGo) {
    auto fixture = testing::BackendFixture::make(testing::Backend::sqlite);
    ASSERT_TRUE(fixture);
    auto alice = (*fixture)->container("alice");
    auto bob = (*fixture)->container("bob");
    const RecordID mine{"alices", RecordZoneID{}}, bobs{"bobs", RecordZoneID{}};
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(Record("Gallery", mine)));
    ASSERT_TRUE(bob->publicCloudDatabase().saveRecord(Record("Gallery", bobs)));
    const std::string bytes = "sent twice";
    const auto file = (*fixture)->folder() / "photo.jpg";
    std::ofstream(file, std::ios::binary) << bytes;
    // The gallery decides the outcome. Alice may add to her own, while a reference to Bob's makes
    // the save fail after the image has gone up.
    auto photo = [&](const std::string& name, const RecordID& gallery) {
        Record r("Photo", RecordID{name, RecordZoneID{}});
        r.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
        r.set("image", Asset(file));
        return alice->publicCloudDatabase().saveRecord(r);
    };
    ASSERT_TRUE(photo("first", mine));
    ASSERT_TRUE(alice->publicCloudDatabase().deleteRecord(RecordID{"first", RecordZoneID{}}));
    auto& clock = (*fixture)->clock();
    // Two hours put the first upload well past the hour, so from here on only the second one can
    // keep the blob.
    clock.advance(2 * 3600);
    const auto sentAgain = clock.now();
    // Its bytes go up again before the save is refused.
    EXPECT_EQ(photo("refused", bobs).error().code, CloudErrorCode::permissionFailure);

    const auto sha = SHA256::hexDigest(std::string_view(bytes));
    const auto folder = (*fixture)->folder() / "server" / "assets" / "development" / "0";
    const auto orphan = SHA256::hexDigest(std::string_view("a row never written"));
    std::filesystem::create_directories(folder / orphan.substr(0, 2));
    // Written straight to the folder, past the store, so no blob row exists for it.
    std::ofstream(folder / orphan.substr(0, 2) / orphan) << "a row never written";
    struct Case {
        double collectedAfter;  // seconds after the blob was sent again
        bool stays;
    };
    // One minute either side of the hour: at 3540 seconds the blob stays, at 3660 it goes. The
    // passes run in this order because the second one removes the file.
    const Case cases[] = {{3600 - 60, true}, {3600 + 60, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(
            admin::collectGarbage((*fixture)->store(), sentAgain.addingSeconds(c.collectedAfter)));
        EXPECT_EQ(std::filesystem::exists(folder / sha.substr(0, 2) / sha), c.stays)
            << c.collectedAfter;
        // Already gone after the first pass, at 59 minutes: the hour's grace that keeps the blob
        // sent again does not keep this file.
        EXPECT_FALSE(std::filesystem::exists(folder / orphan.substr(0, 2) / orphan));
    }
}

}  // namespace
}  // namespace platform::cloud::server
