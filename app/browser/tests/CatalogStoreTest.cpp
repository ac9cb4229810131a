/*
 * Runs CatalogStore on real SQLite files in a scratch folder and checks what it keeps, what it
 * reports and how it meets damaged or unusual databases. A typical test opens a store, writes
 * folder snapshots with replace, and reads them back through the listing and snapshot calls. Raw
 * SQL serves to prepare odd files and to look behind the interface, either on the store's own
 * handle or on a second connection, which sees committed rows only. The lines the store logs are
 * collected by the fixture and compared as part of the expected behaviour.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/CatalogStore.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using DirFile = CatalogStore::DirFile;
using DirSnapshot = CatalogStore::DirSnapshot;
using Entry = CatalogStore::Entry;

// A second connection on the same file, as another process would have.
struct RawDatabase {
    // The create flag lets a test prepare a database where no file exists yet. The handle goes
    // straight to db, so the connection ends with this object; the tests use a scope to close it
    // before the next step.
    explicit RawDatabase(const std::filesystem::path& file) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        db.reset(raw);
    }
    // Returns SQLite's result code; the error text is not collected.
    int exec(const std::string& sql) const {
        return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::optional<std::string> text(const std::string& sql) const { return textOn(db.get(), sql); }
    // The first column of the first row as text, so a count reads as "4". None when the statement
    // does not compile or yields no row. Taking the handle as a parameter lets it run on the
    // store's own connection as well.
    static std::optional<std::string> textOn(sqlite3* db, const std::string& sql) {
        SQLiteStatement query(db, sql);
        if (!query || query.step() != SQLITE_ROW) return std::nullopt;
        return query.text(0);
    }
    SQLiteConnection db;
};

// The store a test opens is a local variable, so it is destroyed before the mutex and the lines
// its log callback writes to.
class CatalogStoreTest : public ::testing::Test {
protected:
    // file_ is read at the call, so a test may point it elsewhere first. The lock allows the
    // callback to run on another thread than the test.
    std::unique_ptr<CatalogStore> open() {
        return std::make_unique<CatalogStore>(file_, [this](std::string line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Sorted here because the order of a listing is not part of what the tests require.
    static std::vector<std::string> sortedPaths(std::vector<Entry> entries) {
        std::vector<std::string> paths;
        for (auto& e : entries) paths.push_back(e.path);
        std::ranges::sort(paths);
        return paths;
    }
    // Keeps the map's own order. The tests compare the result with sorted lists, so the map has to
    // iterate in path order.
    static std::vector<std::string> keys(const CatalogStore::SnapshotMap& map) {
        std::vector<std::string> out;
        for (const auto& [k, v] : map) out.push_back(k);
        return out;
    }
    // Each file gets the folder's mtime, a size of 10 bytes and the JPEG type, so folder("/r", 3,
    // {"one.jpg"}) holds one.jpg with mtime 3. The scan time is left at 0.
    static DirSnapshot folder(std::string path, double mtime, std::vector<std::string> names,
                              std::vector<std::string> subdirs = {}) {
        DirSnapshot snapshot{std::move(path), mtime, {}, std::move(subdirs), 0};
        for (auto& name : names)
            snapshot.files.push_back({std::move(name), mtime, 10, "JPEG image"});
        return snapshot;
    }

    std::filesystem::path dir_ = platform::testing::makeScratchFolder("catalog");
    // The data folder is not made here, so in a test that opens straight away the store has to
    // create it.
    std::filesystem::path file_ = dir_ / "data" / "catalog.sqlite";
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The opening statements run on every open, whatever the file held.
TEST_F(CatalogStoreTest, EveryFormOpensWithTheCatalogueTablesKeepingTheirRows) {
    // Each row is a database as the store may find it, with the paths that must still be listed
    // after opening. Rows in catalogue tables survive, while an unrelated files table is dropped
    // and its rows are not taken over. The fourth form also lacks catalog_files_dir, which opening
    // has to add.
    struct Form {
        const char* name;
        std::vector<std::string> setup;  // run on a raw connection; empty: no file at all
        std::vector<std::string> expectedPaths;
    } forms[] = {
        {"no file", {}, {}},
        {"empty file", {"SELECT 1"}, {}},
        {"earlier layout with its files table",
         {"CREATE TABLE files (path TEXT PRIMARY KEY, mtime REAL)",
          "INSERT INTO files VALUES ('/old/a.jpg', 1)"},
         {}},
        {"catalogue tables without a layout number",
         {"CREATE TABLE catalog_dirs (path TEXT PRIMARY KEY, mtime REAL NOT NULL, scanned_at "
          "REAL NOT NULL)",
          "CREATE TABLE catalog_files (dir TEXT NOT NULL, name TEXT NOT NULL, mtime REAL NOT "
          "NULL, bytes INTEGER NOT NULL, bucket TEXT NOT NULL, PRIMARY KEY (dir, name))",
          "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)", "CREATE TABLE files (x)",
          "INSERT INTO catalog_dirs VALUES ('/p', 5, 6)",
          "INSERT INTO catalog_files VALUES ('/p', 'a.jpg', 5, 1, 'JPEG image')",
          "INSERT INTO meta VALUES ('rootsKey', '/p')"},
         {"/p/a.jpg"}},
        {"another layout number and tables of its own",
         {"CREATE TABLE catalog_v9 (x)", "PRAGMA user_version = 9"},
         {}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        // Removing the whole folder also takes the side files SQLite may have left beside the
        // previous form's database.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(file_.parent_path());
        if (!form.setup.empty()) {
            // The raw connection closes at the end of this block, before the store opens the file.
            RawDatabase raw(file_);
            for (const auto& sql : form.setup) ASSERT_EQ(raw.exec(sql), SQLITE_OK) << sql;
        }
        auto store = open();
        ASSERT_NE(store->db(), nullptr);
        EXPECT_EQ(RawDatabase::textOn(store->db(), "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(
            RawDatabase::textOn(store->db(),
                                "SELECT count(*) FROM sqlite_master WHERE name IN "
                                "('catalog_dirs','catalog_files','catalog_files_dir','meta')"),
            "4");
        // Holds for the forms that had such a table and for those that never did.
        EXPECT_EQ(RawDatabase::textOn(store->db(),
                                      "SELECT count(*) FROM sqlite_master WHERE name='files'"),
                  "0");
        EXPECT_EQ(sortedPaths(store->allEntries()), form.expectedPaths);
        // Opening is not enough: the store must also take a new folder and list it, whatever was
        // there before.
        store->replace({folder("/q", 1, {"b.png"})}, {}, false);
        EXPECT_EQ(store->subtreeListing({"/q"}).size(), 1u);
        // Lines of earlier forms are still in the list, so this covers them too. Ordinary progress
        // lines are allowed.
        EXPECT_TRUE(std::ranges::none_of(lines(), [](auto& l) { return l.starts_with("⚠️"); }));
    }
}

TEST_F(CatalogStoreTest, StoreThatCannotOpenAnswersEmpty) {
    std::ofstream(dir_ / "plain-file") << "x";
    // A path that runs through a regular file can neither be created nor opened, whatever rights
    // the process has.
    file_ = dir_ / "plain-file" / "catalog.sqlite";
    auto store = open();
    EXPECT_EQ(store->db(), nullptr);
    EXPECT_TRUE(store->allEntries().empty());
    // Without a connection the revision time is 0, the same answer a fresh catalogue gives.
    EXPECT_EQ(store->listingRevisionTime(1), 0.0);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines()[0], "⚠️ CatalogStore: cannot open " + file_.string());
}

// The store must not repair, replace or set aside a file it cannot read. Both kinds of damage pass
// through the same calls, and the file is compared byte for byte afterwards.
TEST_F(CatalogStoreTest, ADamagedDatabaseIsLeftAsItIsAndTheStoreRunsWithoutConnection) {
    struct Damage {
        const char* name;
        void (*make)(const std::filesystem::path&);
    } damages[] = {
        {"not a database",
         [](const std::filesystem::path& f) {
             // Two pages' worth of one repeated byte, without the header that SQLite looks for.
             std::ofstream(f, std::ios::binary) << std::string(8192, '\x5a');
         }},
        {"schema page overwritten",
         [](const std::filesystem::path& f) {
             {
                 // Scoped so that the connection is closed and the file complete before its bytes
                 // are overwritten.
                 RawDatabase raw(f);
                 raw.exec(
                     "CREATE TABLE catalog_dirs (path TEXT PRIMARY KEY, mtime REAL, "
                     "scanned_at REAL)");
                 raw.exec("PRAGMA user_version = 1");
             }
             // Opening for both reading and writing keeps the existing content; writing alone
             // would truncate the file.
             std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
             // The database header takes bytes 0 to 99 and stays intact, so the file still
             // announces itself as a database. Bytes 100 to 399 are overwritten, which makes the
             // schema unreadable.
             out.seekp(100);  // the schema table's page starts right after the header
             out << std::string(300, '\xee');
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(file_.parent_path());
        damage.make(file_);
        // Taken before the store touches the file, as the reference for the comparison at the end.
        const auto damagedBytes = platform::FileSystem::readFile(file_).value();
        lines_.clear();

        auto store = open();
        EXPECT_EQ(store->db(), nullptr);
        // Writes without a connection must pass quietly: they add no line to the log, as the last
        // check shows.
        store->replace({folder("/p", 2, {"a.jpg"})}, {}, false);
        store->setRootsKey("/p");
        EXPECT_TRUE(store->allEntries().empty());
        EXPECT_TRUE(store->subtreeListing({"/p"}).empty());
        EXPECT_TRUE(store->subtreeSnapshot("/p").first.empty());
        EXPECT_EQ(store->listingRevisionTime(1), 0.0);
        // The store is closed before the file is read, so a change made while closing would be
        // noticed as well.
        store.reset();
        EXPECT_EQ(platform::FileSystem::readFile(file_).value(), damagedBytes);
        EXPECT_FALSE(std::filesystem::exists(file_.string() + ".bad"));
        // The whole list is compared: one line for the failed opening, and none for the reads and
        // writes that followed.
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"⚠️ CatalogStore: cannot open " + file_.string()});
    }
}

TEST_F(CatalogStoreTest, SubtreeHoldsTheRootAndWhatLiesBelowItOnly) {
    auto store = open();
    std::vector<DirSnapshot> folders;
    // The siblings are chosen around the slash in byte order: "-" and "." sort just before it and
    // "0" just after, while /a/bc shares the plain text prefix. A range or prefix test that is off
    // by one character would let one of them in.
    for (const char* path :
         {"/a/b", "/a/b/c", "/a/b/c/d", "/a/b-2", "/a/b.old", "/a/b0", "/a/bc", "/a"})
        folders.push_back(folder(path, 1, {"x.jpg"}));
    store->replace(folders, {}, false);

    const std::vector<std::string> inside = {"/a/b", "/a/b/c", "/a/b/c/d"};
    // A trailing slash on the root must not change the answer.
    for (const char* root : {"/a/b", "/a/b/"}) {
        SCOPED_TRACE(root);
        auto [snapshots, children] = store->subtreeSnapshot(root);
        EXPECT_EQ(keys(snapshots), inside);
        // Holds direct children only: /a/b/c/d appears under /a/b/c. The snapshots written above
        // name no subfolders, so these links have to come from the paths.
        EXPECT_EQ(children["/a/b"], std::vector<std::string>{"/a/b/c"});
        EXPECT_EQ(children["/a/b/c"], std::vector<std::string>{"/a/b/c/d"});
        EXPECT_EQ(snapshots["/a/b/c"].files,
                  (std::vector<DirFile>{{"x.jpg", 1, 10, "JPEG image"}}));
        EXPECT_EQ(sortedPaths(store->subtreeListing({root})),
                  (std::vector<std::string>{"/a/b/c/d/x.jpg", "/a/b/c/x.jpg", "/a/b/x.jpg"}));
    }
    // The root folder already ends in a slash, so it needs care: appending another would match
    // nothing, yet all eight folders lie below it.
    EXPECT_EQ(store->subtreeSnapshot("/").first.size(), folders.size());
    EXPECT_EQ(store->subtreeListing({"/"}).size(), folders.size());
    // Several roots are answered together, and a root that is not in the catalogue adds nothing.
    EXPECT_EQ(sortedPaths(store->subtreeListing({"/a/b0", "/a/b-2", "/nowhere"})),
              (std::vector<std::string>{"/a/b-2/x.jpg", "/a/b0/x.jpg"}));
    // An empty list of roots means no files, not the whole catalogue.
    EXPECT_TRUE(store->subtreeListing({}).empty());
}

// The catalogue holds paths: private whatever the umask or an older mode; and
// what was written lives in the database file once checkpointed at quit.
TEST_F(CatalogStoreTest, CatalogueIsPrivateAndCheckpointEmptiesItsLog) {
    namespace fs = std::filesystem;
    // The mask leaves the read, write and execute bits and drops special ones such as
    // set-group-id.
    auto modeOf = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };
    // With the mask at 0 the system removes no permission bits, so owner-only access has to come
    // from the store itself. The mask belongs to the whole process and is put back once the
    // database and its log exist.
    const mode_t old = ::umask(0);
    auto store = open();
    store->replace({folder("/r", 3, {"one.jpg"})}, {}, false);
    ::umask(old);
    fs::path wal = file_;
    // Appends to the file name; the slash operator would have added a path component instead.
    wal += "-wal";
    EXPECT_EQ(modeOf(file_), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(fs::exists(wal));
    EXPECT_EQ(modeOf(wal), fs::perms::owner_read | fs::perms::owner_write);
    // The row is still in the log at this point, which gives the checkpoint something to move.
    EXPECT_GT(fs::file_size(wal), 0u);

    EXPECT_TRUE(store->checkpoint());
    // The log file stays in place but is cut to zero bytes, so the row read next must come from
    // the database file.
    EXPECT_EQ(fs::file_size(wal), 0u);
    RawDatabase raw(file_);
    EXPECT_EQ(raw.text("SELECT name FROM catalog_files"), "one.jpg");
    store.reset();

    // Simulates a file left with mode 0644; opening it has to narrow that to 0600.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    store = open();
    EXPECT_EQ(modeOf(file_), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CatalogStoreTest, ReplaceRewritesFoldersPlacesSubfoldersAndRemovesExactly) {
    // Puts the clock under the test's control, so scan times can be compared exactly.
    platform::testing::TestTimeScope time;
    const double now = platform::Date::now().secondsSinceReferenceDate;
    auto store = open();
    // Written first, so that this folder already has its row when its parent is listed.
    store->replace({folder("/r/known", 7, {"k.jpg"})}, {}, false);
    time.clock().advance(50);
    // One subfolder is new and the other is known. The known one is written with a trailing slash,
    // which must not produce a second row.
    DirSnapshot root = folder("/r", 3, {"one.jpg", "two.jpg"}, {"/r/new", "/r/known/"});
    root.scannedAt = 12345;  // ignored: the store stamps its own time
    store->replace({root}, {}, false);

    auto [snapshots, children] = store->subtreeSnapshot("/r");
    EXPECT_EQ(keys(snapshots), (std::vector<std::string>{"/r", "/r/known", "/r/new"}));
    EXPECT_EQ(children["/r"], (std::vector<std::string>{"/r/known", "/r/new"}));
    EXPECT_EQ(snapshots["/r/new"].mtime, -1);  // placeholder: listed by the next walk
    EXPECT_EQ(snapshots["/r/new"].scannedAt, now + 50);
    EXPECT_EQ(snapshots["/r/known"].mtime, 7);  // an existing row is not touched
    EXPECT_EQ(snapshots["/r/known"].scannedAt, now);
    EXPECT_EQ(snapshots["/r"].scannedAt, now + 50);
    EXPECT_EQ(snapshots["/r"].files.size(), 2u);

    // Listing a folder again replaces its files; a removed folder takes only its own rows.
    store->replace({folder("/r", 4, {"two.jpg"})}, {"/r/known/", "/r/gone"}, false);
    // one.jpg is gone because /r was listed again without it, and k.jpg because its folder was
    // removed. The unknown /r/gone is ignored.
    EXPECT_EQ(sortedPaths(store->allEntries()), std::vector<std::string>{"/r/two.jpg"});
    EXPECT_EQ(keys(store->subtreeSnapshot("/r").first), (std::vector<std::string>{"/r", "/r/new"}));
    // Removes /r/new while writing a folder below it in the same call. The deeper folder stays,
    // since removal does not reach down the tree.
    store->replace({folder("/r/new/deep", 1, {})}, {"/r/new"}, false);
    EXPECT_EQ(keys(store->subtreeSnapshot("/r").first),
              (std::vector<std::string>{"/r", "/r/new/deep"}));
    EXPECT_TRUE(store->subtreeSnapshot("/r").second["/r"].empty());  // its parent row is gone

    // Stored so that the reset below can be shown to leave this value in place.
    store->setRootsKey("/r|/s");
    const auto before = lines().size();
    store->replace({}, {}, false);  // nothing to do: no transaction, no line
    EXPECT_EQ(lines().size(), before);
    // The last argument empties both the folders and the files, even with nothing to write.
    store->replace({}, {}, true);
    EXPECT_TRUE(store->allEntries().empty());
    EXPECT_TRUE(store->subtreeSnapshot("/").first.empty());
    EXPECT_EQ(RawDatabase::textOn(store->db(), "SELECT value FROM meta WHERE key='rootsKey'"),
              "/r|/s");
    EXPECT_EQ(lines().size(), before);  // a bare reset writes no line
    // The last line before the reset belongs to the call that wrote /r/new/deep and removed
    // /r/new, hence one and one.
    EXPECT_EQ(lines()[before - 1], "💾 CatalogStore: 1 cartelle riscritte, 1 sparite");
}

// Listings go by the file rows alone, while a snapshot starts from the folder rows. A file whose
// folder has no row therefore shows up in the first and not in the second.
TEST_F(CatalogStoreTest, FilesWithoutAFolderRowAreListedButNotSnapshotted) {
    auto store = open();
    ASSERT_EQ(sqlite3_exec(store->db(),
                           "INSERT INTO catalog_files VALUES ('/o', 'a.jpg', 1, 2, 'JPEG image')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // An entry carries the path, the mtime and the type; the size of 2 bytes is not part of it.
    EXPECT_EQ(store->allEntries(), (std::vector<Entry>{{"/o/a.jpg", 1, "JPEG image"}}));
    EXPECT_EQ(store->subtreeListing({"/o"}).size(), 1u);
    EXPECT_TRUE(store->subtreeSnapshot("/o").first.empty());
}

TEST_F(CatalogStoreTest, NamesThatAreNotUTF8RoundTrip) {
    auto store = open();
    const std::string dir = "/v/caf\xe9";         // Latin-1 folder name
    const std::string name = "\xff\xfe\x80.jpg";  // no UTF-8 at all
    // The subfolder's name is ill-formed too: c3 announces a two-byte character, but 28 cannot
    // continue one.
    store->replace({{dir, 1, {{name, 1, 3, "JPEG image"}}, {dir + "/\xc3\x28"}, 0}}, {}, false);
    auto [snapshots, children] = store->subtreeSnapshot(dir);
    ASSERT_EQ(keys(snapshots), (std::vector<std::string>{dir, dir + "/\xc3\x28"}));
    EXPECT_EQ(snapshots[dir].files.at(0).name, name);
    EXPECT_EQ(children[dir], std::vector<std::string>{dir + "/\xc3\x28"});
    EXPECT_EQ(store->allEntries().at(0).path, dir + "/" + name);
    EXPECT_EQ(store->subtreeListing({"/v"}).at(0).path, dir + "/" + name);
    // /v/caf is a byte prefix of the stored folder and not one of its parents, so it must find
    // nothing.
    EXPECT_TRUE(store->subtreeListing({"/v/caf"}).empty());
}

TEST_F(CatalogStoreTest, ContainerPathsAreStoredPortably) {
    // Declares the folder a container root for this test, so paths below it are stored in the
    // portable form.
    platform::setCacheContainerRootsForTesting({"/home/u/.box"});
    auto store = open();
    store->replace({folder("/home/u/.box/Pictures", 1, {"a.jpg"})}, {}, false);
    EXPECT_EQ(RawDatabase::textOn(store->db(), "SELECT dir FROM catalog_files"), "$APP/Pictures");
    // Callers ask with real paths and get real paths back; the portable form stays inside the
    // database.
    EXPECT_EQ(sortedPaths(store->subtreeListing({"/home/u/.box"})),
              std::vector<std::string>{"/home/u/.box/Pictures/a.jpg"});
    EXPECT_EQ(keys(store->subtreeSnapshot("/home/u/.box/Pictures").first),
              std::vector<std::string>{"/home/u/.box/Pictures"});
    // The setting is shared by the process, so it is emptied again for the tests that follow.
    platform::setCacheContainerRootsForTesting({});
}

TEST_F(CatalogStoreTest, ListingRevisionStartsAtZeroAndMovesWithTheCriterion) {
    platform::testing::TestTimeScope time;
    const double start = platform::Date::now().secondsSinceReferenceDate;
    auto store = open();
    // Reads the stored record, which holds the criterion and its time as "criterion|time".
    auto stored = [&] {
        return RawDatabase::textOn(store->db(),
                                   "SELECT value FROM meta WHERE key='listingRevision'");
    };
    // With nothing recorded the time is 0, so a new catalogue has no folder that counts as listed
    // too early.
    EXPECT_EQ(store->listingRevisionTime(1), 0.0);
    EXPECT_EQ(stored(), "1|0.0");
    time.clock().advance(10);
    // The same criterion keeps its time, however much later it is asked.
    EXPECT_EQ(store->listingRevisionTime(1), 0.0);
    EXPECT_TRUE(lines().empty());

    time.clock().advance(0.25);
    // The change from 1 to 2 is dated when it is noticed: 10 plus 0.25 seconds after the start.
    EXPECT_EQ(store->listingRevisionTime(2), start + 10.25);
    // The shortest form that reads back as the same number, so the time survives being stored as
    // text.
    EXPECT_EQ(stored(), "2|" + platform::formatShortest(start + 10.25));
    time.clock().advance(5);
    EXPECT_EQ(store->listingRevisionTime(2), start + 10.25);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "💾 CatalogStore: criterio dei tipi 1 → 2, le cartelle elencate prima "
                           "si rielencano"});

    // A value that does not read back counts as none: since 0, rewritten, not logged.
    for (const char* broken : {"2", "x|5.0", "2|5|6", "2|soon"}) {
        SCOPED_TRACE(broken);
        // The values lack the separator, have a criterion that is no number, carry a third field,
        // or have a time that is no number.
        sqlite3_exec(
            store->db(),
            (std::string("UPDATE meta SET value='") + broken + "' WHERE key='listingRevision'")
                .c_str(),
            nullptr, nullptr, nullptr);
        EXPECT_EQ(store->listingRevisionTime(2), 0.0);
        EXPECT_EQ(stored(), "2|0.0");
    }
    // Still the one line from the change of criterion; the four repairs were silent.
    EXPECT_EQ(lines().size(), 1u);
}

// A failed COMMIT must not leave the transaction open: the next BEGIN would
// fail and every later write would go into it, never to be committed.
TEST_F(CatalogStoreTest, FailedCommitRollsBackAndLaterWritesLand) {
    auto store = open();
    // The statements run on the store's own handle, because foreign-key checking is switched on
    // per connection. The trigger then adds a child row pointing to parent 42, which does not
    // exist. The insert itself passes, as the check is deferred, and the violation surfaces at
    // COMMIT.
    sqlite3* db = store->db();
    // A deferred foreign-key violation fails the COMMIT and keeps the transaction open.
    for (const char* sql :
         {"PRAGMA foreign_keys=ON", "CREATE TABLE fence_parent (id INTEGER PRIMARY KEY)",
          "CREATE TABLE fence_child (id INTEGER REFERENCES fence_parent(id) DEFERRABLE "
          "INITIALLY DEFERRED)",
          "CREATE TRIGGER fence AFTER INSERT ON catalog_dirs BEGIN INSERT INTO fence_child "
          "VALUES (42); END"})
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;

    store->replace({folder("/first", 1, {"a.jpg"})}, {}, false);
    // Autocommit is on again only when no transaction is open, which shows that the rollback took
    // place.
    EXPECT_TRUE(sqlite3_get_autocommit(db));
    // The warning stands alone: a failed write must not also report its folders as written.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_TRUE(lines()[0].starts_with(
        "⚠️ CatalogStore: commit failed (FOREIGN KEY constraint failed), "
        "rolled back; 1 folders and 0 removed folders not written"))
        << lines()[0];

    // Without the trigger no child row is added, so the next commit has nothing to violate.
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER fence", nullptr, nullptr, nullptr), SQLITE_OK);
    store->replace({folder("/second", 1, {"b.jpg"})}, {}, false);
    // Asked from a second connection, so rows in an unfinished transaction would not appear.
    // /second alone means the first write was undone and the later one committed.
    RawDatabase other(file_);
    EXPECT_EQ(other.text("SELECT group_concat(path) FROM catalog_dirs"), "/second");
    EXPECT_EQ(lines().back(), "💾 CatalogStore: 1 cartelle riscritte, 0 sparite");
}

// The answer to BEGIN IMMEDIATE is not examined: inside a transaction that is
// already open, the rows join it and COMMIT ends it.
TEST_F(CatalogStoreTest, ABeginThatFailsIsNotExamined) {
    auto store = open();
    // SQLite does not nest transactions, so the store's own BEGIN inside replace is refused.
    ASSERT_EQ(sqlite3_exec(store->db(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    store->replace({folder("/p", 1, {"a.jpg"})}, {}, false);
    // The store's COMMIT closed the transaction that the test had opened.
    EXPECT_TRUE(sqlite3_get_autocommit(store->db()));
    RawDatabase other(file_);
    // Visible from another connection, so the row was really committed along with the outer
    // transaction.
    EXPECT_EQ(other.text("SELECT group_concat(dir || '/' || name) FROM catalog_files"), "/p/a.jpg");
    EXPECT_EQ(lines(), std::vector<std::string>{"💾 CatalogStore: 1 cartelle riscritte, 0 sparite"});
}

}  // namespace
}  // namespace quillmarsh
