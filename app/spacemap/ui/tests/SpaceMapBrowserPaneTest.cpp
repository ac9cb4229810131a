#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/spacemap/ui/SpaceMapBrowserPane.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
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

// A folder opened on the map opens in the browser with its own photos.
TEST(SpaceMapBrowserPaneTest, OpeningAFolderListsThatFoldersPhotos) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const fs::path root = platform::testing::makeScratchFolder("spacemap-open");
    for (const auto* file : {"Trip/a.jpg", "Trip/Beach/b.jpg", "Trip/Beach/c.jpg"}) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "jpeg";
    }
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto selection = SelectionManager::create(defaults);
    auto folders = testing::makeTestFolderManager(defaults, center, selection);
    const auto settle = [&] {
        time.runUntilIdle();
        time.advanceAndRun(FolderManager::filterDelay);
        time.runUntilIdle();
    };
    folders->navigateTo(platform::URL::fileURL((root / "Trip").string(), true));
    settle();
    ASSERT_EQ(imageNames(*folders), std::vector<std::string>{"a.jpg"});

    std::unique_ptr<QWidget> pane(makeBrowserSpaceMapPane(
        *folders, *selection, [](std::int64_t bytes) { return std::to_string(bytes); }, nullptr));
    auto* map = dynamic_cast<SpaceMapPane*>(pane.get());
    ASSERT_TRUE(map);
    // A favourite changed in place leaves the map alone; one more rebuilds it.
    settle();
    const int reloads = map->reloads();
    folders->folders.set(
        {MappedFolder{platform::UUID::random(),
                      platform::URL::fileURL((root / "Trip").string(), true), false, true}});
    settle();
    EXPECT_EQ(map->reloads(), reloads + 1) << "a favourite added";
    auto changed = folders->folders.get();
    changed.front().isAvailable = false;
    folders->folders.set(changed);
    settle();
    EXPECT_EQ(map->reloads(), reloads + 1) << "the same number of favourites";

    map->view()->onOpen((root / "Trip" / "Beach").string());
    settle();
    EXPECT_EQ(folders->currentDirectory.get()->path(), (root / "Trip" / "Beach").string());
    EXPECT_EQ(imageNames(*folders), (std::vector<std::string>{"b.jpg", "c.jpg"}));
    pane.reset();
    settle();
}

}  // namespace
}  // namespace quillmarsh
