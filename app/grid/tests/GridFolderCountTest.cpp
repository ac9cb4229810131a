#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/grid/GridFolderCount.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

// Subfolders and the images the browser lists count; hidden entries,
// companions and other files do not.
TEST(GridFolderCountTest, CountsWhatTheBrowserWouldList) {
    const auto folder = platform::testing::makeScratchFolder("folder-count");
    for (const char* name : {"a.jpg", "b.jpg", ".hidden.jpg"})
        platform::testing::writeTinyJPEG(folder / name);
    for (const char* name : {"notes.txt", "a.jpg.xmp", "a.mask.png"})
        std::ofstream(folder / name) << "x";
    std::filesystem::create_directory(folder / "Sub");
    std::filesystem::create_directory(folder / ".git");
    EXPECT_EQ(gridFolderEntryCount(folder), 3);
    EXPECT_EQ(gridFolderEntryCount(folder / "missing"), 0);
}

}  // namespace
}  // namespace quillmarsh
