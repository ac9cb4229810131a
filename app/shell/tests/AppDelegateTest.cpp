#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/AppDelegate.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// The develop engine asks for a file's orientation by path: the sidecar's
// rotation over a file without one of its own gives the same EXIF value.
TEST(AppDelegate, OrientationHookAnswersTheSidecarsRotation) {
    EXPECT_EQ(AppDelegate::orientationHookAnswer(nullptr), 1);
    const fs::path folder = platform::testing::makeScratchFolder("orientation-hook");
    const fs::path jpeg = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(jpeg);
    EXPECT_EQ(AppDelegate::orientationHookAnswer(jpeg.c_str()), 1);
    for (int exif = 1; exif <= 8; ++exif) {
        XMPSidecarManager::clearMemo();
        testing::writeFile(folder / "IMG_0001.xmp",
                           testing::packet("tiff:Orientation=\"" + std::to_string(exif) + "\""));
        EXPECT_EQ(AppDelegate::orientationHookAnswer(jpeg.c_str()), exif) << exif;
    }
}

TEST(AppDelegate, AMissingVersionIsLoggedAsUnknown) {
    EXPECT_EQ(AppDelegate::versionLine(std::nullopt), "App Version: Unknown");
    EXPECT_EQ(AppDelegate::versionLine(""), "App Version: Unknown");
    EXPECT_EQ(AppDelegate::versionLine("1.4"), "App Version: 1.4");
}

class CountingPreviews final : public FavoriteThumbnailStore {
public:
    void loadStoredPreviews(const std::vector<platform::URL>&) override { ++loads; }
    void requestPreviews(const std::vector<platform::URL>&, bool force) override {
        EXPECT_FALSE(force);
        ++requests;
    }
    void refreshSizes(const std::vector<platform::URL>&) override { ++refreshes; }
    int loads = 0, requests = 0, refreshes = 0;
};

// Without favourites the previews are still asked for and the space map still
// observed; revisions within ten seconds give one size refresh.
TEST(AppDelegate, SpaceMapRevisionsRefreshFavouriteSizesAtMostEveryTenSeconds) {
    platform::testing::TestTimeScope time;
    auto previews = std::make_shared<CountingPreviews>();
    auto index = std::make_shared<SpaceMapIndex>();
    platform::SharedInstance<FavoriteThumbnailStore>::replace(previews);
    platform::SharedInstance<SpaceMapIndex>::replace(index);
    {
        AppDelegate delegate;
        delegate.installMenusAndPreviews();
        EXPECT_EQ(previews->loads, 1);
        EXPECT_EQ(previews->requests, 1);
        for (std::uint64_t revision = 1; revision <= 3; ++revision) {
            index->revision.set(revision);
            time.runUntilIdle();
            time.advanceAndRun(2.0);
        }
        EXPECT_EQ(previews->refreshes, 0);
        time.advanceAndRun(4.0);
        EXPECT_EQ(previews->refreshes, 1);
        time.advanceAndRun(30.0);
        EXPECT_EQ(previews->refreshes, 1);
        index->revision.set(4);
        time.runUntilIdle();
        time.advanceAndRun(10.0);
        EXPECT_EQ(previews->refreshes, 2);
    }
    platform::SharedInstance<FavoriteThumbnailStore>::replace(nullptr);
    platform::SharedInstance<SpaceMapIndex>::replace(nullptr);
}

}  // namespace
}  // namespace quillmarsh
