#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/AppDelegate.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"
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

}  // namespace
}  // namespace quillmarsh
