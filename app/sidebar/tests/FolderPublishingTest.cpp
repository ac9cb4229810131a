#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/sidebar/FolderPublishing.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

TEST(FolderPublishingTest, AFolderPublishesItsOwnImagesInNameOrder) {
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("qm-folder-publish-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    for (const char* name :
         {"IMG_10.jpg", "img_2.JPG", "notes.txt", ".hidden.jpg", "sub/deep.jpg", "b.cr2"})
        std::ofstream(folder / name) << "x";
    fs::create_directory(folder / "dir.jpg");

    std::vector<std::string> names;
    for (const auto& url : favoritePhotosToPublish(platform::URL::fileURL(folder.string()), false))
        names.push_back(url.lastPathComponent());
    EXPECT_EQ(names, (std::vector<std::string>{"b.cr2", "img_2.JPG", "IMG_10.jpg"}));

    const auto photo = platform::URL::fileURL((folder / "IMG_10.jpg").string());
    EXPECT_EQ(favoritePhotosToPublish(photo, true), std::vector<platform::URL>{photo});
    EXPECT_TRUE(
        favoritePhotosToPublish(platform::URL::fileURL((folder / "gone").string()), false).empty());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillmarsh
