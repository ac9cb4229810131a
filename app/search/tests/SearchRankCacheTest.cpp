// The kept rows of the ranked search follow the file through the changes no
// search of the index makes on its own: a rolled-back write, a table swapped
// by a schema change and a write from another connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/search/SearchRankCache.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

class SearchRankCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = open();
        exec(db, kTable);
        exec(db, "INSERT INTO images (id, path, file_mtime) VALUES (1, '/a.jpg', 10)");
    }

    SQLiteConnection open() {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        return SQLiteConnection(raw);
    }
    static void exec(const SQLiteConnection& on, const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(on.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    std::string pathOf(std::int64_t id) {
        EXPECT_TRUE(cache.update(db.get()));
        const auto* row = cache.row(id);
        return row && row->exists ? row->path : "(none)";
    }

    static constexpr const char* kTable =
        "CREATE TABLE images (id INTEGER PRIMARY KEY, path TEXT NOT NULL, file_mtime REAL NOT "
        "NULL DEFAULT 0, capture_date REAL, available INTEGER NOT NULL DEFAULT 1)";
    std::filesystem::path file =
        platform::testing::makeScratchFolder("search-rank-cache") / "search.sqlite";
    SQLiteConnection db;
    SearchRankCache cache;
};

TEST_F(SearchRankCacheTest, KeptRowsFollowChangesTheIndexDoesNotMake) {
    EXPECT_EQ(pathOf(1), "/a.jpg");
    EXPECT_EQ(pathOf(2), "(none)");

    exec(db, "BEGIN");
    exec(db, "UPDATE images SET path = '/b.jpg' WHERE id = 1");
    exec(db, "INSERT INTO images (id, path) VALUES (2, '/new.jpg')");
    EXPECT_EQ(pathOf(1), "/b.jpg");
    EXPECT_EQ(pathOf(2), "/new.jpg");
    exec(db, "ROLLBACK");
    EXPECT_EQ(pathOf(1), "/a.jpg");
    EXPECT_EQ(pathOf(2), "(none)");

    // A table put in place of images changes no row of images itself.
    exec(db, std::string(kTable).replace(13, 6, "fresh"));
    exec(db, "INSERT INTO fresh (id, path) VALUES (1, '/swapped.jpg')");
    exec(db, "DROP TABLE images");
    exec(db, "ALTER TABLE fresh RENAME TO images");
    EXPECT_EQ(pathOf(1), "/swapped.jpg");

    {
        auto other = open();
        exec(other, "UPDATE images SET path = '/other.jpg' WHERE id = 1");
    }
    EXPECT_EQ(pathOf(1), "/other.jpg");

    // Many changes at once: everything is read again.
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
             "INSERT INTO images (id, path) SELECT i, '/many' || i FROM n");
    exec(db, "UPDATE images SET path = '/last.jpg' WHERE id = 1");
    EXPECT_EQ(pathOf(1), "/last.jpg");
    EXPECT_EQ(pathOf(5999), "/many5999");
}

}  // namespace
}  // namespace quillmarsh
