/*
 * Checks how access to a user's folders is remembered, asked for and classified. A folder goes
 * into the standard defaults as a path plus an optional bookmark, and resolving it later gives a
 * URL and, when the bookmark works, a counted entry in the shared security scope. The remaining
 * tests cover the permission prompt and the path checks for readable folders, mounted volumes and
 * the app's own data. Defaults, scope, logger and panel are shared by the whole process, so the
 * tests that store folders use different keys and the resolving tests release what they acquire.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/folders/BTSecurityScope.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Bookmark.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// A record is either a bare string, read as a path without a bookmark, or a map holding a path and
// a bookmark. An empty string, a value of another type and an absent key all give no record.
TEST(FolderPermission, StoredRecordsInBothForms) {
    defaults().set("k.old", "/Volumes/Photos");
    defaults().set("k.empty", "");
    // A bookmark without a path is not a record, although its bytes are present.
    defaults().set("k.nopath", platform::ValueMap{{"bookmark", platform::Data{1, 2}}});
    defaults().set("k.number", 12);
    defaults().set("k.dict", platform::ValueMap{{"path", "/p"}, {"bookmark", platform::Data{7}}});

    auto old = storedBookmarkData("k.old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->path, "/Volumes/Photos");
    EXPECT_FALSE(old->bookmark);
    EXPECT_FALSE(storedBookmarkData("k.empty"));
    EXPECT_FALSE(storedBookmarkData("k.nopath"));
    EXPECT_FALSE(storedBookmarkData("k.number"));
    EXPECT_FALSE(storedBookmarkData("k.missing"));
    auto dict = storedBookmarkData("k.dict");
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->path, "/p");
    EXPECT_EQ(dict->bookmark, (platform::Data{7}));
}

TEST(FolderPermission, StoredFolderResolvesAndIsAcquired) {
    auto dir = platform::testing::makeScratchFolder("fav") / "Shoots";
    fs::create_directories(dir);
    const auto url = URL::fileURL(dir.string(), true);
    storeFolderBookmark(url, "com.mossgardener.lastDirectory");
    auto record = storedBookmarkData("com.mossgardener.lastDirectory");
    // Checks the record before its bookmark, and stops the test here because the lines below
    // dereference the record.
    ASSERT_TRUE(record && record->bookmark);
    EXPECT_EQ(record->path, dir.string());

    auto resolved = resolveStoredFolder("com.mossgardener.lastDirectory");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path(), dir.string());
    // Resolving acquires access once for the caller. A count of 1 also needs this URL to have no
    // other holder at this point, so the release below must balance it.
    EXPECT_EQ(BTSecurityScope::shared().entry(*resolved)->count, 1);
    BTSecurityScope::shared().release(*resolved);
}

TEST(FolderPermission, StaleBookmarkIsRewrittenAndALostOneFallsBackToThePath) {
    auto dir = platform::testing::makeScratchFolder("fav") / "Shoots";
    fs::create_directories(dir);
    storeFolderBookmark(URL::fileURL(dir.string(), true), "fav");
    // Takes a copy, since the record is a temporary that ends with this statement and the stored
    // value is about to be replaced.
    const auto before = storedBookmarkData("fav")->bookmark;

    // The same path now names another folder: found again, but stale.
    fs::rename(dir, dir.parent_path() / "old");  // keeps its inode from being reused
    fs::create_directories(dir);
    auto resolved = resolveStoredFolder("fav");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path(), dir.string());
    // Resolving a stale bookmark also writes a new one under the same key, so the stored bytes
    // must differ from the copy taken earlier.
    EXPECT_NE(storedBookmarkData("fav")->bookmark, before);
    // Resolves the rewritten bytes directly, without the stored-folder helper, to show that the
    // replacement itself is no longer stale.
    auto fresh = platform::Bookmark::resolve(*storedBookmarkData("fav")->bookmark);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isStale);
    // Must come before the fallback check: an entry still held for this path would make the test
    // for no access fail.
    BTSecurityScope::shared().release(*resolved);

    // Gone: the stored path is used, without access.
    fs::remove(dir);
    auto fallback = resolveStoredFolder("fav");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->path(), dir.string());
    EXPECT_FALSE(BTSecurityScope::shared().entry(*fallback));
}

TEST(FolderPermission, ABookmarkThatCannotBeMadeLeavesThePathAndIsLogged) {
    // The folder is never created, so no bookmark can be made for it, while its path is still
    // stored.
    const auto gone = platform::testing::makeScratchFolder("nobookmark") / "Gone";
    BufferedLogger::shared().flushSynchronously();  // what earlier tests logged
    ::testing::internal::CaptureStdout();
    storeFolderBookmark(URL::fileURL(gone.string(), true), "gone");
    // Log lines are buffered, so they must be flushed while stdout is still being captured or the
    // warning would be missing from the output.
    BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Only the start of the message is matched, up to the colon. The reason that follows may vary.
    EXPECT_NE(out.find("⚠️ bookmark non creato per " + gone.string() + ": "), std::string::npos)
        << out;
    auto record = storedBookmarkData("gone");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, gone.string());
    EXPECT_FALSE(record->bookmark);
}

// Stands in for the permission dialog. It records each request and returns a preset answer at
// once, where an empty answer means the user cancelled.
struct FakePanel : FolderPermissionPanel {
    std::optional<URL> answer;
    std::vector<Request> requests;
    std::optional<URL> run(const Request& r) override {
        requests.push_back(r);
        return answer;
    }
};

// Walks one panel through three calls: off the main thread, cancelled, then granted. Their order
// matters, because the request count and the preset answer carry over from one call to the next.
TEST(FolderPermission, RequestAsksOnTheMainThreadOnly) {
    platform::testing::TestTimeScope time;
    auto panel = std::make_shared<FakePanel>();
    setFolderPermissionPanel(panel);
    auto dir = platform::testing::makeScratchFolder("perm");
    const auto asked = URL::fileURL((dir / "Shoots").string(), true);

    // Starts with a value, so that finding it empty later proves the call on the other thread
    // really returned nothing.
    std::optional<URL> offMain = URL::fileURL("/x");
    // Joining before the check makes the thread's write to the captured variable visible here and
    // keeps the two accesses from racing.
    std::thread([&] {
        offMain = requestFolderPermission(URL::fileURL("/elsewhere/A", true));
    }).join();
    EXPECT_FALSE(offMain);
    // Lets pending main-loop work finish first. The path must then be noted as asked, and the
    // panel must still not have been shown.
    time.runUntilIdle();
    EXPECT_TRUE(permissionAskedPaths().contains("/elsewhere/A"));
    EXPECT_TRUE(panel->requests.empty());

    EXPECT_FALSE(requestFolderPermission(asked));  // cancelled
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_EQ(panel->requests[0].message,
              "Quillmarsh needs your permission to open “Shoots” again. Choose it (or the folder "
              "that contains it) to grant access.");
    EXPECT_EQ(panel->requests[0].prompt, "Grant Access");
    // The path counts as asked even though the user cancelled.
    EXPECT_TRUE(permissionAskedPaths().contains(asked.path()));

    panel->answer = URL::fileURL(dir.string(), true);  // the user picks the parent
    // The user may grant a parent of the folder asked for. The returned URL, the record stored
    // under the key and the acquired entry all belong to the folder picked, not to the one
    // requested.
    auto granted = requestFolderPermission(asked, std::string("perm.key"));
    ASSERT_TRUE(granted);
    EXPECT_EQ(*granted, *panel->answer);
    EXPECT_EQ(storedBookmarkData("perm.key")->path, dir.string());
    EXPECT_EQ(BTSecurityScope::shared().entry(*granted)->count, 1);
    // The panel is process-wide, so it is removed to keep later tests from reaching this one.
    setFolderPermissionPanel(nullptr);
}

TEST(FolderPermission, ExistingDirectory) {
    auto dir = platform::testing::makeScratchFolder("exist");
    std::ofstream(dir / "file.jpg") << "x";
    EXPECT_TRUE(isExistingDirectory(URL::fileURL(dir.string(), true)));
    // A plain file also gives true, so callers cannot take a true result as proof that the path is
    // a folder.
    EXPECT_TRUE(isExistingDirectory(URL::fileURL((dir / "file.jpg").string())));
    EXPECT_FALSE(isExistingDirectory(URL::fileURL((dir / "missing").string())));
    // Root is not held back by permission bits, so the unreadable folder would look readable and
    // the check is skipped.
    if (::geteuid() != 0) {
        fs::create_directories(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::none);
        EXPECT_FALSE(isExistingDirectory(URL::fileURL((dir / "locked").string(), true)));
        // Gives access back so that the folder can be opened again, for instance when the scratch
        // tree is deleted.
        fs::permissions(dir / "locked", fs::perms::owner_all);
    }
}

// The depth of a volume root depends on the prefix: one name below /Volumes and /mnt, but a user
// and a name below /media and /run/media. Dot segments are folded first, so
// /Volumes/Disk/../Other/x gives /Volumes/Other. /Volumes alone names no volume.
TEST(FolderPermission, ExternalVolumeOfAPath) {
    struct Case {
        const char* path;
        std::optional<std::string> root;
    } cases[] = {
        {"/Volumes/Disk/Shoots/2024", "/Volumes/Disk"},
        {"/Volumes/Disk/../Other/x", "/Volumes/Other"},
        {"/Volumes", std::nullopt},
        {"/Users/x", std::nullopt},
        {"/media/ann/Card/DCIM", "/media/ann/Card"},
        {"/run/media/ann/Card", "/run/media/ann/Card"},
        {"/mnt/backup/2023", "/mnt/backup"},
    };
    // None of these paths is created here, so the answer has to come from the text of the path.
    for (const auto& c : cases) {
        EXPECT_EQ(isOnMountedVolume(URL::fileURL(c.path, true)), c.root) << c.path;
    }
    EXPECT_TRUE(volumeResourceValues("/"));
    EXPECT_FALSE(volumeResourceValues("/Volumes/NotPluggedIn"));
    // An existing folder inside a volume gives nothing, unlike the volume root "/" above.
    EXPECT_FALSE(volumeResourceValues(platform::testing::makeScratchFolder("vol").string()));
}

TEST(FolderPermission, OwnDataFolders) {
    const auto data = platform::Paths::applicationSupport();
    const auto caches = platform::Paths::caches();
    fs::create_directories(data / "sync");
    fs::create_directories(caches / "levels");
    auto scratch = platform::testing::makeScratchFolder("own");
    fs::create_directory_symlink(data, scratch / "link-to-data");

    // Order counts: application support first, then caches. The extra parentheses keep the commas
    // in the braces from splitting the macro's arguments.
    EXPECT_EQ(ownDataFolderPaths(), (std::vector<std::string>{data.string(), caches.string()}));
    // Dot segments are folded before comparing: sync/../../Mossgardener2 climbs out of the data
    // folder and lands on its sibling, so it is not the app's own, while ./sync stays inside.
    struct Case {
        fs::path path;
        bool own;
    } cases[] = {
        {data, true},
        {data / "sync", true},
        {caches / "levels", true},
        {data.parent_path() / "Mossgardener2", false},
        // Compared as standardized paths: a link is not followed.
        {scratch / "link-to-data", false},
        {scratch / "link-to-data" / "sync", false},
        {scratch / "link-to-data" / ".." / "link-to-data", false},
        {data / "." / "sync", true},
        {data / "sync" / ".." / ".." / "Mossgardener2", false},
        {scratch, false},
    };
    for (const auto& c : cases) {
        // The added slash checks that a trailing separator does not change the result.
        EXPECT_EQ(isOwnDataFolder(URL::fileURL(c.path.string() + "/", true)), c.own) << c.path;
    }
}

}  // namespace
}  // namespace quillmarsh
