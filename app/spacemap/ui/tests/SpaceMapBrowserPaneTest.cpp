/*
 * Tests the map pane against a folder manager and selection over scratch folders on disk, and the
 * cached thumbnail lookup on its own. BrowserOnTrip opens Trip, builds the pane over it and holds
 * the simulated clock, so a test makes a change, calls settle and only then reads the result.
 * Changes go both ways: from the map's onOpen into the browser's folder, and from the browser's
 * favourites, rescans and selection into the map.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/spacemap/ui/SpaceMapBrowserPane.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> imageNames(const FolderManager& folders) {
    std::vector<std::string> names;
    for (const auto& image : folders.allImages.get())
        names.push_back(image.url.lastPathComponent());
    return names;
}

// A browser open on root/Trip, with the map pane built over it.
struct BrowserOnTrip {
    // center is missing from the initialisers yet ready for use: members are built in declaration
    // order, which puts it before selection and folders.
    explicit BrowserOnTrip(const fs::path& root)
        : defaults(root / "defaults.json"),
          selection(SelectionManager::create(defaults)),
          folders(testing::makeTestFolderManager(defaults, center, selection)) {
        folders->navigateTo(platform::URL::fileURL((root / "Trip").string(), true));
        settle();
    }
    // The pane was built from *folders and *selection, so it goes first; settling then runs what
    // is still queued while the clock and the manager exist.
    ~BrowserOnTrip() {
        pane.reset();
        settle();
    }
    // Queued work runs first, since it may be what starts the filter delay; then the delay passes
    // on the simulated clock and what it released runs.
    void settle() {
        time.runUntilIdle();
        time.advanceAndRun(FolderManager::filterDelay);
        time.runUntilIdle();
    }
    // The pointer is borrowed: pane owns the widget, and a second call destroys it. It is null
    // when the widget is of another type, hence the callers' ASSERT_TRUE.
    SpaceMapPane* makeMap() {
        pane.reset(makeBrowserSpaceMapPane(
            *folders, *selection, [](std::int64_t bytes) { return std::to_string(bytes); },
            nullptr));
        settle();
        return dynamic_cast<SpaceMapPane*>(pane.get());
    }

    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults;
    platform::NotificationCenter center;
    std::shared_ptr<SelectionManager> selection;
    std::shared_ptr<FolderManager> folders;
    std::unique_ptr<QWidget> pane;
};

// A folder opened on the map opens in the browser with its own photos.
TEST(SpaceMapBrowserPaneTest, OpeningAFolderListsThatFoldersPhotos) {
    platform::qt::ensureTestApplication();
    const fs::path root = platform::testing::makeScratchFolder("spacemap-open");
    for (const auto* file : {"Trip/a.jpg", "Trip/Beach/b.jpg", "Trip/Beach/c.jpg"}) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "jpeg";
    }
    BrowserOnTrip browser(root);
    auto& folders = browser.folders;
    const auto settle = [&] { browser.settle(); };
    // Beach's photos are not listed from Trip, so seeing them later proves the move.
    ASSERT_EQ(imageNames(*folders), std::vector<std::string>{"a.jpg"});

    auto* map = browser.makeMap();
    ASSERT_TRUE(map);
    // A favourite changed in place leaves the map alone; one more rebuilds it.
    const int reloads = map->reloads();
    folders->folders.set(
        {MappedFolder{platform::UUID::random(),
                      platform::URL::fileURL((root / "Trip").string(), true), false, true}});
    settle();
    EXPECT_EQ(map->reloads(), reloads + 1) << "a favourite added";
    auto changed = folders->folders.get();
    changed.front().isAvailable = false;
    // Both expectations count from the same base: with 3 reloads at the start, 4 are due after the
    // favourite is added and still 4 after its flag changes.
    folders->folders.set(changed);
    settle();
    EXPECT_EQ(map->reloads(), reloads + 1) << "the same number of favourites";

    map->view()->onOpen((root / "Trip" / "Beach").string());
    settle();
    EXPECT_EQ(folders->currentDirectory.get()->path(), (root / "Trip" / "Beach").string());
    EXPECT_EQ(imageNames(*folders), (std::vector<std::string>{"b.jpg", "c.jpg"}));
}

// A photo renamed or added in the open folder reaches the map with the
// folder's next scan, not only after a Rescan.
TEST(SpaceMapBrowserPaneTest, AFolderRescanListsTheFoldersFilesAnew) {
    platform::qt::ensureTestApplication();
    const fs::path root = platform::testing::makeScratchFolder("spacemap-rescan");
    fs::create_directories(root / "Trip");
    std::ofstream(root / "Trip" / "a.jpg") << "jpeg";
    BrowserOnTrip browser(root);
    auto* map = browser.makeMap();
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->summaryToolTip().contains("1 file ·")) << map->summaryToolTip().toStdString();

    // The rename alone keeps the count at 1; the added file makes it 2, and the new name is
    // checked through the selection below.
    fs::rename(root / "Trip" / "a.jpg", root / "Trip" / "b.jpg");
    std::ofstream(root / "Trip" / "c.jpg") << "jpeg";
    browser.folders->refreshCurrentFolder();
    browser.settle();
    EXPECT_TRUE(map->summaryToolTip().contains("2 files")) << map->summaryToolTip().toStdString();
    const auto renamed = platform::URL::fileURL((root / "Trip" / "b.jpg").string());
    map->browserSelectionChanged(renamed, {renamed, std::nullopt, {}});
    browser.settle();
    // Found on the map, so shown with its size.
    EXPECT_TRUE(map->statusText().startsWith("b.jpg \u00b7 4 ")) << map->statusText().toStdString();
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

// A file with no cached level asks for the tiny level alone on the prefetch
// lane, and shows nothing while none is made.
TEST(SpaceMapBrowserPaneTest, AFileWithoutLevelsAsksForTheTinyLevel) {
    platform::testing::TestTimeScope time;
    // Answers at once with nothing and notes which request came. The checks inside run only if
    // requestLevels is called, which comparing asked at the end makes certain.
    struct Recording : MultiResolutionCache {
        using MultiResolutionCache::MultiResolutionCache;
        void requestLevel(const platform::URL&, Resolution, Lane, int, bool,
                          LevelCompletion completion) override {
            asked.push_back("level");
            completion(std::nullopt, std::nullopt);
        }
        void requestLevels(const platform::URL&, std::vector<Resolution> levels, Lane lane,
                           int boost, bool requireFiles, LevelsCompletion completion) override {
            asked.push_back("levels");
            EXPECT_EQ(levels, std::vector<Resolution>{Resolution::tiny});
            EXPECT_EQ(lane, Lane::prefetch);
            EXPECT_EQ(boost, 0);
            EXPECT_FALSE(requireFiles);
            completion({});
        }
        std::vector<std::string> asked;
    };
    MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = platform::testing::makeScratchFolder("spacemap-thumbs");
    auto cache = std::make_shared<Recording>(collaborators);
    // spaceMapCachedThumbnail takes no cache, so the recording one goes in as the shared instance;
    // the local pointer keeps it readable after it is taken out again.
    platform::SharedInstance<MultiResolutionCache>::replace(cache);
    const fs::path raw = collaborators.cacheDirectory / "a.raw";
    std::ofstream(raw) << "raw";
    int delivered = 0;
    spaceMapCachedThumbnail(raw.string(), [&](std::optional<QImage> image) {
        if (image) ++delivered;
    });
    platform::SharedInstance<MultiResolutionCache>::replace(nullptr);
    EXPECT_EQ(cache->asked, std::vector<std::string>{"levels"});
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace quillmarsh
