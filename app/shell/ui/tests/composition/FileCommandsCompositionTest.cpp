// The file commands' shared services as the program's launch leaves them: a
// renamed photo keeps its edit history and its undo steps, and a backfill
// pass of automatic rotation leaves out the photos the image cache cannot
// decode.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/browser/CatalogStore.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::composedProgram;
using testing::turnUntil;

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

// A colour label set in the grid, then the photo renamed: the launch's undo
// puts the label back on the photo under its new name.
TEST(FileCommandsCompositionTest, ALabelSetBeforeARenameIsUndoneOnTheRenamedPhoto) {
    composedProgram();
    const fs::path folder = platform::testing::makeScratchFolder("rename-undo") / "Trip";
    fs::create_directories(folder);
    platform::testing::writeTinyJPEG(folder / "IMG_0002.jpg");
    const URL photo = URL::fileURL((folder / "IMG_0002.jpg").string());
    SidecarUndoHook::perform(
        "Set Color Label", [&] { ASSERT_TRUE(XMPRatingService::shared().setLabel("Red", photo)); });
    ASSERT_TRUE(turnUntil([] { return BrowserUndo::shared().undoActionName().has_value(); }));

    const auto renamed = FileRenameService::shared().rename(photo, "Harbour");
    ASSERT_TRUE(renamed) << renamed.error().description();
    ASSERT_TRUE(fs::exists(folder / "Harbour.xmp"));
    ASSERT_TRUE(BrowserUndo::shared().undo());
    EXPECT_FALSE(fs::exists(folder / "Harbour.xmp")) << "the label's sidecar was not taken back";
    EXPECT_EQ(XMPRatingService::shared().label(*renamed), std::nullopt);
}

// A pass over a folder whose only photo the cache has found undecodable
// queues nothing to generate.
TEST(FileCommandsCompositionTest, BackfillLeavesOutPhotosTheCacheCannotDecode) {
    composedProgram();
    const fs::path root = platform::testing::makeScratchFolder("backfill-undecodable") / "Cards";
    fs::create_directories(root);
    const fs::path broken = root / "broken.jpg";
    std::ofstream(broken, std::ios::binary) << "these bytes are no picture at all";
    const URL url = URL::fileURL(broken.string());

    // The cache learns it as the grid's request of a level would teach it.
    auto& cache = MultiResolutionCache::shared();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    cache.requestLevels(url, {MultiResolutionCache::Resolution::medium},
                        MultiResolutionCache::Lane::prefetch, 0, true,
                        [answered](MultiResolutionCache::LevelURLs) { *answered = true; });
    ASSERT_TRUE(turnUntil([&] { return answered->load(); }));
    ASSERT_TRUE(cache.isKnownUndecodable(url));
    ASSERT_TRUE(turnUntil([&] { return cache.workQueueLoad().inFlight == 0; }));

    CatalogStore::DirSnapshot listing;
    listing.path = root.string();
    listing.mtime = 1;
    listing.files.push_back({"broken.jpg", 1.7e9, 33, "JPEG image"});
    CatalogStore::shared().replace({listing}, {}, false);

    auto& rotation = AutoRotateOnThumbnail::shared();
    ::testing::internal::CaptureStdout();
    rotation.backfill({root.string()}, std::string("composition test"));
    BufferedLogger::shared().flushSynchronously();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("backfill — 0 con miniatura da analizzare, 0 senza (le genero), 0 già "
                           "nel memo (1 nel catalogo"),
              std::string::npos)
        << printed;
    EXPECT_EQ(rotation.queuedCount(), 0u);
}

}  // namespace
}  // namespace quillmarsh
