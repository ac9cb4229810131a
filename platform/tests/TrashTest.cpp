#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Paths.hpp"
#include "platform/Trash.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Trash, EachItemGetsAFreeNameAndAnInfoFileAndComesBackWithoutOverwriting) {
    const fs::path folder = testing::makeScratchFolder("trash");
    fs::create_directory(folder / "sub");
    std::ofstream(folder / "my photo.jpg") << "first";
    std::ofstream(folder / "sub" / "my photo.jpg") << "second";

    const auto first = Trash::trashItem(folder / "my photo.jpg");
    const auto second = Trash::trashItem(folder / "sub" / "my photo.jpg");
    ASSERT_TRUE(first) << first.error().description();
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), Paths::dataHome() / "Trash" / "files");
    EXPECT_EQ(second->filename(), "my photo.2.jpg");
    EXPECT_FALSE(fs::exists(folder / "my photo.jpg"));
    const std::string info = contents(Paths::dataHome() / "Trash" / "info" /
                                      (second->filename().string() + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]\nPath=" + folder.string() + "/sub/my%20photo.jpg\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);

    std::ofstream(folder / "my photo.jpg") << "new";
    EXPECT_FALSE(Trash::restoreItem(*first, folder / "my photo.jpg"));
    EXPECT_EQ(contents(folder / "my photo.jpg"), "new");
    ASSERT_TRUE(Trash::restoreItem(*second, folder / "sub" / "my photo.jpg"));
    EXPECT_EQ(contents(folder / "sub" / "my photo.jpg"), "second");
    EXPECT_FALSE(fs::exists(Paths::dataHome() / "Trash" / "info" / "my photo.2.jpg.trashinfo"));

    EXPECT_FALSE(Trash::trashItem(folder / "missing.jpg"));
}

TEST(Trash, AFileOnAnotherVolumeGoesToThatVolumesOwnTrash) {
    const fs::path other = "/dev/shm";
    struct stat here {
    }, there{};
    if (::stat(Paths::dataHome().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system";
    const fs::path file = other / ("qm-trash-" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(file) << "elsewhere";
    const auto trashed = Trash::trashItem(file);
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_EQ(trashed->parent_path().parent_path(),
              other / (".Trash-" + std::to_string(::getuid())));
    const std::string info = contents(trashed->parent_path().parent_path() / "info" /
                                      (trashed->filename().string() + ".trashinfo"));
    EXPECT_NE(info.find("Path=" + file.filename().string() + "\n"), std::string::npos) << info;
    ASSERT_TRUE(Trash::restoreItem(*trashed, file));
    EXPECT_EQ(contents(file), "elsewhere");
    fs::remove(file);
    std::error_code ignored;  // the trash this test made, when it is empty again
    const fs::path trash = trashed->parent_path().parent_path();
    fs::remove(trash / "files", ignored);
    fs::remove(trash / "info", ignored);
    fs::remove(trash, ignored);
}

}  // namespace
}  // namespace platform
