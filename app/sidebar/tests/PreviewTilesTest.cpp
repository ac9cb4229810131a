#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/sidebar/PreviewTiles.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// A tile made through the image cache must follow its image: the cache
// watches the image's folder, so that an edit or a new sidecar makes the
// preview again.
TEST(PreviewTiles, ATileFromTheCacheWatchesItsImageForChanges) {
    platform::testing::TestTimeScope time;
    const fs::path scratch = platform::testing::makeScratchFolder("previewtiles");
    const fs::path photos = scratch / "photos";
    fs::create_directories(photos);
    platform::testing::writeTestImage(photos / "a.jpg", {});
    // Small files would otherwise be shown as they are, without the cache.
    platform::UserDefaults::standard().set("BTCacheMinBytes", platform::Value(0));

    auto monitor = FileMonitor::create();
    MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = scratch / "cache";
    collaborators.fileMonitor = monitor;
    collaborators.pause = [](double) {};
    collaborators.log = [](std::string) {};
    auto previous = MultiResolutionCache::sharedPointer();
    auto cache = std::make_shared<MultiResolutionCache>(std::move(collaborators));
    platform::SharedInstance<MultiResolutionCache>::replace(cache);

    loadPreviewTile(URL::fileURL((photos / "a.jpg").string()), [](auto) {});
    time.runUntilIdle();
    EXPECT_EQ(monitor->monitoredFoldersForTesting(),
              std::vector<URL>{URL::fileURL(photos.string(), true)});

    platform::SharedInstance<MultiResolutionCache>::replace(previous);
    platform::UserDefaults::standard().removeObject("BTCacheMinBytes");
}

}  // namespace
}  // namespace quillmarsh
