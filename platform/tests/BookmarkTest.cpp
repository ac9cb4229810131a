/*
 * Covers turning a file URL into bookmark bytes with create and back into a URL with resolve, both
 * for plain files and for items on a volume that changes its mount point. The volume tests run
 * without real mounts: FakeVolume replaces the shared Volumes with one that reads a mount table
 * held in memory, and mountAt rewrites that table between calls. Renaming a scratch folder plays
 * the part of the new mount point, so the rename and the mountAt that follows it belong together.
 * The fixture's TearDown clears the shared Volumes again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Bookmark.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Volumes.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using platform::BookmarkError;
using platform::Data;
using platform::URL;
using platform::Volumes;
using platform::Bookmark::create;
using platform::Bookmark::resolve;

namespace {

void writeFile(const fs::path& p, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the caller's next line. Writing to an existing name truncates that file and keeps its inode.
    std::ofstream(p) << text;
}

Data bytes(const std::string& s) {
    return Data(s.begin(), s.end());
}

class BookmarkTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so the Volumes set by a FakeVolume outlives the
    // FakeVolume itself until this call. Without it the next test would go on reading this test's
    // mount table.
    void TearDown() override { platform::SharedInstance<Volumes>::replace(nullptr); }
};

// A volume that the test "mounts" at any folder of the scratch file system by
// writing the mount table that the shared Volumes reads.
class FakeVolume {
public:
    // The scratch folder must exist already, because its device number goes into every volume row.
    // The symlink ties the UUID name CARD-1234 to /dev/fake-card, the source that mountAt writes,
    // which is how a row leads to the UUID.
    explicit FakeVolume(const fs::path& scratch) {
        struct stat st;
        ::stat(scratch.c_str(), &st);
        // Written as major:minor, the form of a mountinfo row, such as "8:1". It is the real
        // number of the scratch file system, so the row agrees with what stat reports for the
        // test's files.
        device_ = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        auto uuids = scratch / "by-uuid";
        fs::create_directories(uuids);
        fs::create_symlink("/dev/fake-card", uuids / "CARD-1234");
        // The reader captures its own shared pointer rather than this object: it stays in the
        // shared Volumes after the FakeVolume is destroyed and must still find its table.
        auto table = table_;
        platform::SharedInstance<Volumes>::replace(std::make_shared<Volumes>(
            [table]() -> std::expected<std::string, std::error_code> {
                std::lock_guard lock(table->mutex);
                return table->text;
            },
            uuids.string()));
    }
    // Mounts the file system's folder `root` at `mountPoint`; nullopt unmounts.
    void mountAt(const std::optional<fs::path>& mountPoint, const std::string& root = "/") {
        std::lock_guard lock(table_->mutex);
        // The text starts afresh on each call, so a new mount replaces the former one. The root
        // row has device 0:1 and stays when the volume is unmounted. With device 8:1, root /Shoots
        // and mount point /tmp/s/mntB/Shoots, the second row is "2 1 8:1 /Shoots
        // /tmp/s/mntB/Shoots rw - vfat /dev/fake-card rw".
        table_->text = "1 0 0:1 / / rw - rootfs rootfs rw\n";
        if (mountPoint)
            table_->text += "2 1 " + device_ + " " + root + " " + mountPoint->string() +
                            " rw - vfat /dev/fake-card rw\n";
    }

private:
    // The mutex guards the text, which mountAt replaces while a reader on another thread could be
    // copying it.
    struct Table {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    std::string device_;
};

}  // namespace

TEST_F(BookmarkTest, RoundTripsAFileAndAFolder) {
    auto dir = fs::canonical(platform::testing::makeScratchFolder("bookmark"));
    writeFile(dir / "a.jpg", "x");
    for (auto& [path, isDirectory] : {std::pair{dir / "a.jpg", false}, std::pair{dir, true}}) {
        auto data = create(URL::fileURL(path.string(), isDirectory));
        ASSERT_TRUE(data) << data.error().description();
        auto json = nlohmann::json::parse(data->begin(), data->end());
        // Version and path are checked in the raw JSON, because bookmarks saved earlier depend on
        // these keys.
        EXPECT_EQ(json["version"], 1);
        EXPECT_EQ(json["path"], path.string());
        auto resolved = resolve(*data);
        ASSERT_TRUE(resolved) << resolved.error().description();
        EXPECT_EQ(resolved->url.path(), path.string());
        EXPECT_EQ(resolved->url.hasDirectoryPath(), isDirectory);
        EXPECT_FALSE(resolved->isStale);
    }
}

// A folder named on another system ("Romé" in Latin-1) is found byte for
// byte, also on a volume mounted elsewhere now.
TEST_F(BookmarkTest, PathsThatAreNotUTF8AreKeptByteForByte) {
    auto scratch = fs::canonical(platform::testing::makeScratchFolder("bookmark-latin1"));
    // The lone byte E9 at the end of the name is not valid UTF-8, which nlohmann::json refuses to
    // write in a plain string by default.
    FakeVolume volume(scratch);
    fs::create_directories(scratch / "mntA" / "Rom\xe9");
    volume.mountAt(scratch / "mntA");
    auto data = create(URL::fileURL((scratch / "mntA" / "Rom\xe9").string(), true));
    ASSERT_TRUE(data) << data.error().description();
    auto resolved = resolve(*data);
    ASSERT_TRUE(resolved) << resolved.error().description();
    EXPECT_EQ(resolved->url.path(), (scratch / "mntA" / "Rom\xe9").string());
    EXPECT_FALSE(resolved->isStale);

    // The rename leaves inode and device as they were, but the old path is gone, so resolve can
    // succeed only through the volume's new mount point.
    fs::rename(scratch / "mntA", scratch / "mntB");
    volume.mountAt(scratch / "mntB");
    auto moved = resolve(*data);
    ASSERT_TRUE(moved) << moved.error().description();
    EXPECT_EQ(moved->url.path(), (scratch / "mntB" / "Rom\xe9").string());
}

TEST_F(BookmarkTest, AnotherItemAtThePathIsStaleAndADeletedOneIsAnError) {
    auto dir = fs::canonical(platform::testing::makeScratchFolder("bookmark-replace"));
    writeFile(dir / "a.jpg", "old");
    auto data = create(URL::fileURL((dir / "a.jpg").string()));
    ASSERT_TRUE(data);
    // An editor's atomic save: a new inode under the old name.
    writeFile(dir / "a.jpg.tmp", "new");
    // Both files exist until the rename, so the new one is sure to have another inode. Removing
    // the old file first could let its inode number be used again, and the bookmark would then not
    // look stale.
    fs::rename(dir / "a.jpg.tmp", dir / "a.jpg");
    auto resolved = resolve(*data);
    ASSERT_TRUE(resolved) << resolved.error().description();
    EXPECT_TRUE(resolved->isStale);
    EXPECT_EQ(resolved->url.path(), (dir / "a.jpg").string());

    fs::remove(dir / "a.jpg");
    auto gone = resolve(*data);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, BookmarkError::Kind::fileNotFound);
    EXPECT_NE(gone.error().description().find("a.jpg"), std::string::npos);
}

TEST_F(BookmarkTest, FindsTheVolumeWhereverItIsMountedNow) {
    auto scratch = fs::canonical(platform::testing::makeScratchFolder("bookmark-volume"));
    FakeVolume volume(scratch);
    fs::create_directories(scratch / "mntA" / "Shoots");
    writeFile(scratch / "mntA" / "Shoots" / "a.jpg", "x");
    volume.mountAt(scratch / "mntA");
    auto file = create(URL::fileURL((scratch / "mntA" / "Shoots" / "a.jpg").string()));
    // Both bookmarks are made while the volume is at mntA: the file's for the moves, the root's
    // for the unplugged case.
    auto root = create(URL::fileURL((scratch / "mntA").string(), true));
    ASSERT_TRUE(file && root);
    EXPECT_EQ(nlohmann::json::parse(file->begin(), file->end())["volume"], "CARD-1234");

    // Plugged in again under another name.
    fs::rename(scratch / "mntA", scratch / "mntB");
    volume.mountAt(scratch / "mntB");
    auto moved = resolve(*file);
    ASSERT_TRUE(moved) << moved.error().description();
    // Stale although it is the same file with the same inode: the path it was found at differs
    // from the stored one.
    EXPECT_TRUE(moved->isStale);
    EXPECT_EQ(moved->url.path(), (scratch / "mntB" / "Shoots" / "a.jpg").string());

    // Only a folder of it shown (a bind mount of /Shoots).
    volume.mountAt(scratch / "mntB" / "Shoots", "/Shoots");
    // The file is /Shoots/a.jpg within the volume. The mount shows only /Shoots, so that prefix is
    // dropped and /a.jpg is joined to the mount point.
    auto bound = resolve(*file);
    ASSERT_TRUE(bound) << bound.error().description();
    EXPECT_EQ(bound->url.path(), (scratch / "mntB" / "Shoots" / "a.jpg").string());

    // Unplugged, an empty folder left where it was mounted: not the volume.
    volume.mountAt(std::nullopt);
    fs::create_directory(scratch / "mntA");
    // The stored path exists again, yet this is an error and not a stale result, unlike the
    // replaced file in the test above.
    auto unplugged = resolve(*root);
    ASSERT_FALSE(unplugged);
    EXPECT_EQ(unplugged.error().kind, BookmarkError::Kind::fileNotFound);
}

TEST_F(BookmarkTest, RejectsBytesThatAreNotABookmark) {
    using Kind = BookmarkError::Kind;
    // The JSON objects each spoil one thing: a field missing, of the wrong type, a relative path
    // or a negative device. A version that is absent or a string is corrupt; only a well-formed
    // number other than 1, here 2, is unsupportedVersion.
    const std::pair<std::string, Kind> cases[] = {
        {"", Kind::corrupt},
        {"not json", Kind::corrupt},
        {"\xff\xfe\x00\x01", Kind::corrupt},
        {"[1,2]", Kind::corrupt},
        {R"({"path":"/a","device":1,"inode":2})", Kind::corrupt},
        {R"({"version":1,"device":1,"inode":2})", Kind::corrupt},
        {R"({"version":1,"path":7,"device":1,"inode":2})", Kind::corrupt},
        {R"({"version":1,"path":"a","device":1,"inode":2})", Kind::corrupt},
        {R"({"version":1,"path":"/a","device":-1,"inode":2})", Kind::corrupt},
        {R"({"version":1,"path":"/a","device":1,"inode":2,"volume":5})", Kind::corrupt},
        {R"({"version":"1","path":"/a","device":1,"inode":2})", Kind::corrupt},
        {R"({"version":2,"path":"/a","device":1,"inode":2})", Kind::unsupportedVersion},
    };
    for (auto& [text, kind] : cases) {
        auto r = resolve(bytes(text));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind, kind) << text;
    }
}

TEST_F(BookmarkTest, CreateNeedsAnExistingFile) {
    auto dir = platform::testing::makeScratchFolder("bookmark-create");
    auto missing = create(URL::fileURL((dir / "missing").string()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, BookmarkError::Kind::fileNotFound);
    // A web URL parses well, so the failure comes from create, with a kind of its own rather than
    // fileNotFound.
    auto web = URL::fromString("https://example.com/a");
    ASSERT_TRUE(web);
    auto notFile = create(*web);
    ASSERT_FALSE(notFile);
    EXPECT_EQ(notFile.error().kind, BookmarkError::Kind::notAFileURL);
}

TEST_F(BookmarkTest, AccessIsAlwaysGranted) {
    auto url = URL::fileURL("/anywhere");
    EXPECT_TRUE(platform::Bookmark::startAccessing(url));
    platform::Bookmark::stopAccessing(url);
}
