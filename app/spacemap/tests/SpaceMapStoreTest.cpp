#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapDisk.hpp"
#include "app/spacemap/SpaceMapStore.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

struct Logged {
    std::vector<std::string> lines;
    SpaceMapStore::LogSink sink() {
        return [this](std::string line) { lines.push_back(std::move(line)); };
    }
};

SpaceMapDirRecord recordOf(std::int64_t bytes, double mtime = 10) {
    return {.mtime = mtime,
            .bytes = bytes,
            .files = 1,
            .dirs = 0,
            .complete = true,
            .photos = 1,
            .photoBytes = bytes};
}

// The file of a store in a scratch folder of its own.
std::filesystem::path scratchStoreFile() {
    return platform::testing::makeScratchFolder("store") / "spacemap.sqlite";
}

int count(sqlite3* db, const std::string& sql) {
    SQLiteStatement query(db, sql);
    return query && query.step() == SQLITE_ROW ? static_cast<int>(query.integer(0)) : -1;
}

TEST(SpaceMapStore, SubtreeRangeHoldsExactlyTheFoldersBelow) {
    struct Case {
        std::string folder, path;
        bool below;
    } cases[] = {
        {"/a/b", "/a/b/c", true},  {"/a/b", "/a/b/c/d", true}, {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b-x", false}, {"/a/b", "/a/b", false},    {"/", "/a", true},
        {"/", "/a/b", true},       {"/", "/", false},          {"/a/b", "/a/b0", false},
    };
    for (const auto& c : cases) {
        const auto range = subtreeRange(c.folder);
        EXPECT_EQ(c.path != c.folder && c.path >= range.lower && c.path < range.upper, c.below)
            << c.folder << " " << c.path;
    }
}

// A folder's stored children come back as they were written, whatever the
// rows of the folders among them say; a partial flush leaves them alone.
TEST(SpaceMapStore, StoredChildrenAreReadAsWritten) {
    for (std::string root : {"/r", "/"}) {
        SpaceMapStore store(scratchStoreFile(), {});
        ASSERT_TRUE(store.isOpen());
        const std::string prefix = spaceMapChildPath(root, "");
        const std::vector<SpaceMapStoredChild> kids{
            {"done", true, 5, 1}, {"done.jpg", false, 7, 3}, {"walking", true, 6, 2.5}};
        store.writeFolder(root, recordOf(20), kids);
        store.writeFolder(prefix + "done", recordOf(5), {});
        SpaceMapDirRecord partial = recordOf(5);
        partial.complete = false;
        store.writePartialFolders(std::vector<SpaceMapStore::PartialFolder>{
            {prefix + "walking", partial}, {root, partial}});
        auto stored = store.readStoredChildren(root);
        std::ranges::sort(stored, {}, &SpaceMapStoredChild::name);
        EXPECT_EQ(stored, kids) << root;
    }
}

TEST(SpaceMapStore, ForgetSubtreeKeepsSiblingsWithTheSamePrefixAndAncestorsEntries) {
    for (std::string root : {"/a", "/"}) {
        SpaceMapStore store(scratchStoreFile(), {});
        ASSERT_TRUE(store.isOpen());
        const std::string b = spaceMapChildPath(root, "b");
        const std::vector<SpaceMapStoredChild> kids{{"x", false, 5, 1}};
        for (const auto& path : {root, b, b + "/c", b + "/c/d", b + "c", b + "-x"})
            store.writeFolder(path, recordOf(5), kids);
        // The root folder itself forgets everything below it.
        const std::string forgotten = root == "/" ? std::string("/") : b;
        const std::vector<std::string> ancestors =
            root == "/" ? std::vector<std::string>{} : std::vector<std::string>{root};
        store.forgetSubtree(forgotten, ancestors);
        if (root == "/") {
            EXPECT_EQ(count(store.connection(), "SELECT count(*) FROM dirs"), 0);
            EXPECT_EQ(count(store.connection(), "SELECT count(*) FROM entries"), 0);
            continue;
        }
        for (const auto& gone : {b, b + "/c", b + "/c/d", root}) {
            EXPECT_FALSE(store.readDirRecord(gone)) << gone;
        }
        for (const auto& kept : {b + "c", b + "-x"}) EXPECT_TRUE(store.readDirRecord(kept)) << kept;
        EXPECT_EQ(store.readStoredChildren(root).size(), 1u);
        EXPECT_TRUE(store.readStoredChildren(b + "/c").empty());
    }
}

TEST(SpaceMapStore, OldFileGainsPhotoColumnsSilentlyAndReadsUncounted) {
    const auto file = scratchStoreFile();
    {
        sqlite3* raw = nullptr;
        sqlite3_open(file.c_str(), &raw);
        SQLiteConnection db(raw);
        sqlite3_exec(
            db.get(),
            "CREATE TABLE dirs (path TEXT PRIMARY KEY, mtime REAL NOT NULL, bytes INTEGER "
            "NOT NULL, files INTEGER NOT NULL, dirs INTEGER NOT NULL, complete INTEGER NOT "
            "NULL, scanned_at REAL NOT NULL);"
            "INSERT INTO dirs VALUES ('/old', 3, 100, 2, 0, 1, 4);"
            // An older entries table without the NOT NULL on names.
            "CREATE TABLE entries (parent TEXT NOT NULL, name TEXT, is_dir INTEGER NOT "
            "NULL, bytes INTEGER NOT NULL, mtime REAL NOT NULL, PRIMARY KEY (parent, name));"
            "INSERT INTO entries VALUES ('/old', NULL, 0, 1, 0);"
            "INSERT INTO entries VALUES ('/old', 'a.jpg', 0, 99, 0);",
            nullptr, nullptr, nullptr);
    }
    Logged logged;
    {
        SpaceMapStore store(file, logged.sink());
        auto record = store.readDirRecord("/old");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->photos, -1);
        EXPECT_EQ(record->photoBytes, 0);
        EXPECT_FALSE(isUpToDate(record, 3));
        const auto children = store.readStoredChildren("/old");
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0].name, "a.jpg");
    }
    SpaceMapStore reopened(file, logged.sink());
    EXPECT_TRUE(reopened.isOpen());
    EXPECT_TRUE(logged.lines.empty()) << logged.lines.front();
}

TEST(SpaceMapStore, EqualWriteLeavesTheRowAndAChangedOneReplacesIt) {
    const auto file = scratchStoreFile();
    SpaceMapStore store(file, {});
    store.writeFolder("/f", recordOf(7, 10.0),
                      std::vector<SpaceMapStoredChild>{{"a", false, 7, 1}});
    sqlite3_exec(store.connection(), "UPDATE dirs SET scanned_at = 1", nullptr, nullptr, nullptr);
    store.writeFolderIfChanged("/f", recordOf(7, 10.0004), {});
    EXPECT_EQ(count(store.connection(), "SELECT scanned_at FROM dirs"), 1);
    EXPECT_EQ(store.readStoredChildren("/f").size(), 1u);
    store.writeFolderIfChanged("/f", recordOf(8, 10.0), {});
    EXPECT_EQ(store.readDirRecord("/f")->bytes, 8);
    EXPECT_TRUE(store.readStoredChildren("/f").empty());
    // A package is one complete file with no children.
    store.writePackage("/f", 3, 42);
    EXPECT_EQ(store.readDirRecord("/f"), (SpaceMapDirRecord{3, 42, 1, 0, true, 0, 0}));
    // Partial rows keep the entries and are never complete.
    store.writeFolder("/g", recordOf(1), std::vector<SpaceMapStoredChild>{{"a", false, 1, 1}});
    std::vector<SpaceMapStore::PartialFolder> partial{{"/g", recordOf(9)}};
    store.writePartialFolders(partial);
    EXPECT_FALSE(store.readDirRecord("/g")->complete);
    EXPECT_EQ(store.readStoredChildren("/g").size(), 1u);
}

TEST(SpaceMapStore, DamagedFileIsMovedAsideAndANewIndexMade) {
    const auto folder = platform::testing::makeScratchFolder("store");
    const auto file = folder / "spacemap.sqlite";
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(8192, '\x5a');
    }
    Logged logged;
    SpaceMapStore store(file, logged.sink());
    ASSERT_TRUE(store.isOpen());
    store.writeFolder("/f", recordOf(7), {});
    EXPECT_EQ(store.readDirRecord("/f")->bytes, 7);
    ASSERT_FALSE(logged.lines.empty());
    EXPECT_NE(logged.lines.front().find("damaged"), std::string::npos);
    bool movedAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        movedAside |= entry.path().filename().string().find(".bad") != std::string::npos;
    EXPECT_TRUE(movedAside);
}

TEST(SpaceMapStore, WithoutADatabaseEverythingIsANoOp) {
    SpaceMapStore store({}, {});
    EXPECT_FALSE(store.isOpen());
    store.writeFolder("/f", recordOf(1), {});
    store.writePackage("/f", 1, 1);
    store.forgetSubtree("/f", {});
    EXPECT_FALSE(store.readDirRecord("/f"));
    EXPECT_TRUE(store.readStoredChildren("/f").empty());
    EXPECT_TRUE(store.readStoredFoldersBelow("/").empty());
}

}  // namespace
}  // namespace quillmarsh
