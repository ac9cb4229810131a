// The file commands' shared services as the program's launch leaves them: a
// renamed photo keeps its edit history.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/filecommands/FileRenameService.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::composedProgram;

// A photo edited in the editor and renamed in the grid: its versions follow
// the new name, and a new file under the old name starts without any.
TEST(FileCommandsCompositionTest, ARenamedPhotoTakesItsEditHistoryAlong) {
    composedProgram();
    const fs::path folder = platform::testing::makeScratchFolder("rename-history") / "Trip";
    fs::create_directories(folder);
    platform::testing::writeTinyJPEG(folder / "IMG_0001.jpg");
    const URL photo = URL::fileURL((folder / "IMG_0001.jpg").string());
    cameraraw::DevelopPayload payload;
    payload.values[0] = 0.5;
    cameraraw::RawEditHistory::historyQueue().sync([&] {
        cameraraw::RawEditHistory::recordHistoryVersion(photo, platform::Date::fromUnixTime(1.7e9),
                                                        payload, std::nullopt, std::nullopt);
    });
    ASSERT_EQ(cameraraw::RawEditHistory::versions(photo).size(), 1u);

    const auto renamed = FileRenameService::shared().rename(photo, "Harbour");
    ASSERT_TRUE(renamed) << renamed.error().description();
    EXPECT_EQ(renamed->lastPathComponent(), "Harbour.jpg");
    const auto versions = cameraraw::RawEditHistory::versions(*renamed);
    ASSERT_EQ(versions.size(), 1u) << "the renamed photo lost its history";
    EXPECT_EQ(versions[0].payload.values[0], 0.5);

    platform::testing::writeTinyJPEG(folder / "IMG_0001.jpg");
    EXPECT_TRUE(cameraraw::RawEditHistory::versions(photo).empty())
        << "a new file under the old name shows the renamed photo's versions";
}

}  // namespace
}  // namespace quillmarsh
