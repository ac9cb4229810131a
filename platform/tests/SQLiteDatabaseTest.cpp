/*
 * Exercises SQLiteDatabase on real files in scratch folders: damage on opening, file permissions,
 * error reports, the statement cache and transactions. Opening takes options and a set-up
 * callback, and damage met in either stage can move the file aside and start an empty one. The
 * helpers at the top work on the raw file, outside SQLite, to cause damage and to prove that bytes
 * were kept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/FileSystem.hpp"
#include "platform/SQLiteDatabase.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using platform::SQLiteDatabase;

namespace {

// An unreadable file gives an empty string, just as an empty file does.
std::string dbFileBytes(const fs::path& file) {
    auto bytes = platform::FileSystem::readFile(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void writeDbFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A database with one table, its schema page then overwritten.
void damageSchemaPage(const fs::path& file) {
    {
        // The inner scope closes the database before the raw write below, so SQLite has finished
        // with the file by then.
        auto db = SQLiteDatabase::open(file);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("CREATE TABLE kept (x); INSERT INTO kept VALUES (1)"));
    }
    // Opening for both reading and writing keeps the existing content; writing alone would
    // truncate the file.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(100);  // the schema table's page starts right after the header
    // Overwrites bytes 100 to 399 and leaves the header intact, so the file still passes for a
    // database until its schema is read.
    out << std::string(300, '\xee');
}

// A failed query gives -1, which cannot be mistaken for an empty database.
int countTables(SQLiteDatabase& db) {
    auto count = db.prepare("SELECT count(*) FROM sqlite_master");
    EXPECT_TRUE(count);
    return count && (*count)->step() == SQLITE_ROW ? static_cast<int>((*count)->integer(0)) : -1;
}

// The mask drops the file type bits, so the result compares directly with values such as 0600.
mode_t fileMode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

}  // namespace

TEST(SQLiteDatabase, DamagedFileIsMovedAsideOrLeftAloneAsAsked) {
    // The makers are plain function pointers, which a lambda without captures converts to, so
    // helper and lambda share one table.
    const struct Damage {
        const char* name;
        void (*make)(const fs::path&);
    } damages[] = {
        {"no database", [](const fs::path& f) { writeDbFile(f, std::string(8192, 'Z')); }},
        {"schema page overwritten", damageSchemaPage},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        const auto folder = platform::testing::makeScratchFolder("sqlite-damage");
        const auto file = folder / "store.sqlite";
        damage.make(file);
        // Read after the damage is done: this is the state that both a refusal and a move must
        // preserve.
        const auto damaged = dbFileBytes(file);

        // Refused: the error says so and the file stays as it was.
        auto refused = SQLiteDatabase::open(file);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().isDamage()) << refused.error().message;
        EXPECT_FALSE(refused.error().message.empty());
        EXPECT_EQ(dbFileBytes(file), damaged);

        // Moved aside: kept for the user, and the store starts empty.
        std::vector<std::string> moves;
        SQLiteDatabase::Options options;
        options.onDamage = SQLiteDatabase::OnDamage::moveAside;
        options.movedAside = [&](const std::string& movedTo) { moves.push_back(movedTo); };
        auto fresh = SQLiteDatabase::open(file, options);
        ASSERT_TRUE(fresh) << fresh.error().message;
        // Appending to a temporary path leaves `file` as it was and gives store.sqlite.bad.
        // Comparing with a list of one also proves that the callback ran exactly once.
        EXPECT_EQ(moves, std::vector<std::string>{(fs::path(file) += ".bad").string()});
        EXPECT_EQ(dbFileBytes(fs::path(file) += ".bad"), damaged);
        // The table `kept` went away with the old file, so nothing may be listed here.
        EXPECT_EQ(countTables(*fresh), 0);
        EXPECT_TRUE(fresh->execute("CREATE TABLE t (x)"));
    }
}

TEST(SQLiteDatabase, DamageMetBySetUpMovesTheFileAsideToo) {
    const auto folder = platform::testing::makeScratchFolder("sqlite-setup");
    const auto file = folder / "store.sqlite";
    damageSchemaPage(file);
    SQLiteDatabase::Options options;
    options.onDamage = SQLiteDatabase::OnDamage::moveAside;
    int setUps = 0;
    // The set-up's result becomes part of opening: an error returned here makes the open deal with
    // it as its own.
    auto db = SQLiteDatabase::open(file, options, [&](SQLiteDatabase& opened) {
        ++setUps;
        return opened.execute("CREATE TABLE IF NOT EXISTS t (x)");
    });
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(setUps, 1) << "the damage is found by the schema read, before set-up";
    EXPECT_TRUE(fs::exists(fs::path(file) += ".bad"));

    // A set-up's own damage error (here made up) also moves the file aside once.
    int attempts = 0;
    // The file is healthy by now and holds table t. The error on the first attempt must still move
    // it aside, although a .bad file already exists, and run set-up again on a new file. That
    // second set-up creates nothing, hence two attempts and no tables.
    auto again = SQLiteDatabase::open(file, options, [&](SQLiteDatabase&) {
        ++attempts;
        return attempts == 1 ? SQLiteDatabase::Result<void>(std::unexpected(SQLiteDatabase::Error{
                                   SQLiteDatabase::Error::Kind::sql, SQLITE_CORRUPT, "bad", {}}))
                             : SQLiteDatabase::Result<void>{};
    });
    ASSERT_TRUE(again);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(countTables(*again), 0);
}

TEST(SQLiteDatabase, FileAndNewFolderArePrivateAndPragmasRun) {
    const auto folder = platform::testing::makeScratchFolder("sqlite-private");
    const auto file = folder / "made" / "store.sqlite";
    SQLiteDatabase::Options options;
    options.pragmas = {"PRAGMA journal_mode=WAL", "PRAGMA user_version=7"};
    auto db = SQLiteDatabase::open(file, options);
    ASSERT_TRUE(db) << db.error().message;
    // A write makes sure that the -wal file exists before its mode is read.
    ASSERT_TRUE(db->execute("CREATE TABLE t (x)"));
    EXPECT_EQ(fileMode(file), 0600u);
    // The write-ahead log holds table content too, so it has to be as private as the database
    // itself.
    EXPECT_EQ(fileMode(fs::path(file) += "-wal"), 0600u);
    EXPECT_EQ(db->userVersion(), 7);
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode && (*mode)->step() == SQLITE_ROW);
    EXPECT_EQ((*mode)->text(0), "wal");

    // Without permission to create the folder the failure is reported as one of opening, and the
    // folder must not appear as a side effect.
    options.createFolder = false;
    auto noFolder = SQLiteDatabase::open(folder / "missing" / "store.sqlite", options);
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().kind, SQLiteDatabase::Error::Kind::open);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(SQLiteDatabase, ErrorsCarrySQLitesMessage) {
    const auto folder = platform::testing::makeScratchFolder("sqlite-errors");
    auto db = SQLiteDatabase::open(folder / "store.sqlite");
    ASSERT_TRUE(db);
    using Kind = SQLiteDatabase::Error::Kind;
    // One statement fails on looking up a table, the other on parsing. SQLite finds both while
    // preparing, so execute and prepare must report the same text.
    const struct {
        const char* sql;
        const char* message;
    } failures[] = {
        {"SELECT * FROM missing", "no such table: missing"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.sql);
        auto ran = db->execute(failure.sql);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().kind, Kind::sql);
        EXPECT_EQ(ran.error().message, failure.message);
        auto prepared = db->prepare(failure.sql);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().message, failure.message);
        EXPECT_EQ(prepared.error().code, SQLITE_ERROR);
    }

    // A folder where the file should be: SQLite cannot open it.
    fs::create_directories(folder / "dir.sqlite");
    auto notAFile = SQLiteDatabase::open(folder / "dir.sqlite");
    ASSERT_FALSE(notAFile);
    EXPECT_EQ(notAFile.error().kind, Kind::open);
    EXPECT_FALSE(notAFile.error().message.empty());

    // A file where the folder should be: the file system's error.
    writeDbFile(folder / "plain", "x");
    auto noFolder = SQLiteDatabase::open(folder / "plain" / "store.sqlite");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().kind, Kind::folder);
    // A folder error carries the file system's own error beside the kind. It must not count as
    // damage, since the database file was not even reached.
    ASSERT_TRUE(noFolder.error().file);
    EXPECT_FALSE(noFolder.error().isDamage());
}

TEST(SQLiteDatabase, StatementCacheHandsBackTheSameStatementReset) {
    const auto folder = platform::testing::makeScratchFolder("sqlite-cache");
    SQLiteDatabase::Options options;
    // Small enough that the third distinct statement below goes past it.
    options.statementCacheLimit = 2;
    auto db = SQLiteDatabase::open(folder / "store.sqlite", options);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)"));
    // The second column returns the bound parameter itself, so a value left from an earlier use
    // would show in the result; an unbound one reads as NULL.
    const std::string select = "SELECT x, ?1 FROM t ORDER BY x";
    auto first = db->prepare(select);
    ASSERT_TRUE(first);
    (*first)->bind(1, std::int64_t{9});
    ASSERT_EQ((*first)->step(), SQLITE_ROW);
    ASSERT_EQ((*first)->step(), SQLITE_ROW);  // left mid-way

    auto again = db->prepare(select);
    ASSERT_TRUE(again);
    // Equal SQL text yields the very same statement, so `first` and `again` share one position and
    // one set of values. Preparing a query again while stepping through it therefore restarts it.
    EXPECT_EQ(*again, *first);
    ASSERT_EQ((*again)->step(), SQLITE_ROW);
    EXPECT_EQ((*again)->integer(0), 1) << "starts from the first row";
    EXPECT_TRUE((*again)->isNull(1)) << "values are cleared";

    // Past the limit the cache starts again and still answers.
    ASSERT_TRUE(db->prepare("SELECT 1"));
    // The select, "SELECT 1" and "SELECT 2" make three statements against a limit of two. The
    // handles taken earlier are not used after this point; the query is prepared anew.
    ASSERT_TRUE(db->prepare("SELECT 2"));
    auto fresh = db->prepare(select);
    ASSERT_TRUE(fresh);
    ASSERT_EQ((*fresh)->step(), SQLITE_ROW);
    EXPECT_EQ((*fresh)->integer(0), 1);
}

TEST(SQLiteDatabase, TransactionCommitsOrRollsBackAndNests) {
    const auto folder = platform::testing::makeScratchFolder("sqlite-transaction");
    auto db = SQLiteDatabase::open(folder / "store.sqlite");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (x)"));
    // A failed count gives -1, so it cannot pass for a table without rows.
    auto rows = [&] {
        auto count = db->prepare("SELECT count(*) FROM t");
        return count && (*count)->step() == SQLITE_ROW ? (*count)->integer(0) : -1;
    };

    auto failed = db->transaction([&]() -> SQLiteDatabase::Result<void> {
        // This insert succeeds and would leave one row. The error returned after it must undo it,
        // which the count of 0 below shows.
        if (auto done = db->execute("INSERT INTO t VALUES (1)"); !done) return done;
        EXPECT_TRUE(db->inTransaction());
        return db->execute("INSERT INTO missing VALUES (1)");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no such table: missing");
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(rows(), 0);

    // SQLite refuses a BEGIN inside an open transaction, so the inner call has to join or nest in
    // the outer one. One row and no open transaction afterwards show that the whole was committed.
    auto done = db->transaction(
        [&] { return db->transaction([&] { return db->execute("INSERT INTO t VALUES (1)"); }); });
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(rows(), 1);
}
