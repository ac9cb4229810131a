#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/filecommands/AutoRotateSeenStore.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

TEST(AutoRotateSeenStore, AFileIsUnchangedWhileItsSizeAndTimeStay) {
    AutoRotateSeenStore store(platform::testing::makeScratchFolder("memo") / "m" / "seen.sqlite");
    ASSERT_TRUE(store.isOpen());
    EXPECT_FALSE(store.isUnchanged("/p/a.jpg", 1000, 10));
    store.record("/p/a.jpg", 1000.0, 10, "straight", 0, 0.7);
    struct Case {
        double mtime;
        std::int64_t bytes;
        bool unchanged;
    };
    for (const Case c : {Case{1000.0004, 10, true}, Case{999.9996, 10, true},
                         Case{1000.0005, 10, false}, Case{1000.0, 11, false}}) {
        EXPECT_EQ(store.isUnchanged("/p/a.jpg", c.mtime, c.bytes), c.unchanged)
            << c.mtime << " " << c.bytes;
    }
    EXPECT_EQ(store.todayCounts(), (std::pair<std::int64_t, std::int64_t>{1, 0}));
    store.record("/p/a.jpg", 2000.0, 12, "rotated", 90, 0.95);  // replaces the row
    store.record("/p/b.jpg", 5.0, 1, "sidecar", 0, 0);
    store.record("/p/c.jpg", 5.0, 1, "skipped", 0, 0);
    store.record("/p/d.jpg", 5.0, 1, "uncertain", 180, 0.4);
    EXPECT_EQ(store.todayCounts(), (std::pair<std::int64_t, std::int64_t>{2, 1}));
    const auto seen = store.allSeen();
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.at("/p/a.jpg"), 2000.0);
}

// Automatic rotation makes its memo when it is made, at launch: the file is
// there before the first photo is looked at.
TEST(AutoRotateSeenStore, ItsFileIsOpenedWhenTheStoreIsMade) {
    const auto file = platform::testing::makeScratchFolder("memo-eager") / "seen.sqlite";
    AutoRotateSeenStore store(file);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(store.isUnchanged("/p/a.jpg", 1000, 10));
}

// The memo holds the user's paths: its files are private whatever the umask.
TEST(AutoRotateSeenStore, ItsFilesArePrivateToTheUser) {
    const auto file = platform::testing::makeScratchFolder("memo-private") / "seen.sqlite";
    const mode_t old = ::umask(022);
    {
        AutoRotateSeenStore store(file);
        ASSERT_TRUE(store.isOpen());
        store.record("/p/a.jpg", 1000.0, 10, "straight", 0, 0.7);
        for (const char* suffix : {"", "-wal"}) {
            struct stat st {};
            ASSERT_EQ(::stat((file.string() + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << suffix;
        }
    }
    ::umask(old);
}

TEST(AutoRotateSeenStore, WithoutItsFileEveryPhotoCountsAsSeen) {
    const auto folder = platform::testing::makeScratchFolder("memo-bad");
    std::filesystem::create_directory(folder / "seen.sqlite");  // a folder where the file should be
    ::testing::internal::CaptureStdout();
    AutoRotateSeenStore store(folder / "seen.sqlite");
    EXPECT_FALSE(store.isOpen());
    BufferedLogger::shared().flushSynchronously();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("⚠️ AUTO-ROTATE: non apro " +
                                                            (folder / "seen.sqlite").string() +
                                                            " — senza memo non si analizza niente"),
              std::string::npos);
    EXPECT_TRUE(store.isUnchanged("/p/a.jpg", 1, 1));
    store.record("/p/a.jpg", 1, 1, "rotated", 90, 1);
    EXPECT_TRUE(store.allSeen().empty());
    EXPECT_FALSE(store.todayCounts());
}

// A damaged memo is kept aside for the user and a new one starts, so the
// photos are looked at again rather than all counted as seen.
TEST(AutoRotateSeenStore, ADamagedMemoIsMovedAsideAndANewOneStarts) {
    const auto file = platform::testing::makeScratchFolder("memo-damaged") / "seen.sqlite";
    std::ofstream(file, std::ios::binary) << std::string(8192, 'Z');
    AutoRotateSeenStore store(file);
    ASSERT_TRUE(store.isOpen());
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".bad"));
    EXPECT_FALSE(store.isUnchanged("/p/a.jpg", 1000, 10));
    store.record("/p/a.jpg", 1000.0, 10, "straight", 0, 0.7);
    EXPECT_TRUE(store.isUnchanged("/p/a.jpg", 1000, 10));
}

}  // namespace
}  // namespace quillmarsh
