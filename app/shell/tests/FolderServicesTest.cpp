/*
 * Checks that publishing a folder listing reaches its followers in a fixed order and once per
 * listing. Four recorders stand in for the search indexer, disk shadow, library sync and favourite
 * previews, and append one line per call to a shared log, so a single comparison covers order,
 * count and arguments together. The folder manager tells the search itself, and
 * followFolderListings connects the other three. Navigation and refresh deliver their calls
 * through the main loop, so the log is read only after the loop has gone idle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/folders/tests/TestFolderManager.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/shell/FolderServices.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

using CallLog = std::vector<std::string>;

struct RecordingSearch final : SearchIndexer {
    explicit RecordingSearch(CallLog& log) : log(log) {}
    void prioritize(const URL& folder, const std::vector<BrowserItem>& items) override {
        // The number is the count of listed items, subfolders included: Shoot holds sub, a.jpg and
        // b.jpg, hence 3. The sync recorder gets only images and logs 2 for the same listing.
        log.push_back("search " + folder.lastPathComponent() + " " + std::to_string(items.size()));
    }
    void setScopeRoot(std::optional<std::string> root) override {
        log.push_back(root ? "scope " + *root : "scope none");
    }
    CallLog& log;
};

struct RecordingShadow final : OfflineDiskShadow {
    explicit RecordingShadow(CallLog& log) : log(log) {}
    void noteListing(const URL& folder, const std::vector<BrowserItem>& items) override {
        log.push_back("record " + folder.lastPathComponent() + " " + std::to_string(items.size()));
    }
    void rekeyIfMoved(const URL& folder) override {
        log.push_back("rekey " + folder.lastPathComponent());
    }
    CallLog& log;
};

struct RecordingSync final : LibrarySyncManager {
    explicit RecordingSync(CallLog& log) : log(log) {}
    void enrollBrowsedFolder(const URL& folder, const std::vector<ImageFile>& images) override {
        log.push_back("enrol " + folder.lastPathComponent() + " " + std::to_string(images.size()));
    }
    CallLog& log;
};

struct RecordingPreviews final : FavoriteThumbnailStore {
    explicit RecordingPreviews(CallLog& log) : log(log) {}
    void requestPreview(const URL& folder, bool) override {
        log.push_back("preview " + folder.lastPathComponent());
    }
    CallLog& log;
};

// The search indexer and then the services above the folders hear each
// published listing once, in their order.
TEST(FolderServices, ListingFollowersRunInTheirOrderOncePerPublishedListing) {
    platform::testing::TestTimeScope time;
    const fs::path root = platform::testing::makeScratchFolder("followers");
    fs::create_directories(root / "Shoot" / "sub");
    // Real photos: a file the cache finds undecodable is announced as
    // invalidated, which the previews follow beside the listings.
    for (const char* name : {"a.jpg", "b.jpg"})
        platform::testing::writeTestImage(root / "Shoot" / name);
    const URL shoot = URL::fileURL((root / "Shoot").string(), true);

    // Declared before the recorders because each keeps a reference to it, so it must outlive them.
    CallLog log;
    RecordingSearch search(log);
    RecordingShadow shadow(log);
    RecordingSync sync(log);
    RecordingPreviews previews(log);
    // The manager gets its own defaults file and notification centre, so favourites and
    // notifications stay within this test.
    platform::UserDefaults defaults(root / "defaults.json");
    platform::NotificationCenter center;
    auto c = FolderManager::standardCollaborators();
    c.skipStartupLoads = true;
    c.defaults = &defaults;
    c.notificationCenter = &center;
    c.selectionManager = SelectionManager::create(defaults);
    c.searchIndexer = &search;  // told by the folder manager itself, first
    auto manager = FolderManager::create(std::move(c));
    auto followers = followFolderListings(*manager, {shadow, sync, previews});

    manager->navigateTo(shoot);
    time.runUntilIdle();
    // There is no preview line yet, because Shoot is not a favourite at this point.
    EXPECT_EQ(log, (CallLog{"search Shoot 3", "scope none", "record Shoot 3", "rekey Shoot",
                            "enrol Shoot 2"}));

    // Emptied so that the next comparison holds only what the favourite and the refresh cause. The
    // refresh publishes the same listing again and every follower hears it again, even though
    // nothing on disk changed.
    log.clear();
    manager->addFavorite(shoot);
    manager->refreshCurrentFolder();
    time.runUntilIdle();
    EXPECT_EQ(log, (CallLog{"search Shoot 3", "scope none", "record Shoot 3", "rekey Shoot",
                            "enrol Shoot 2", "preview Shoot"}));
    manager->removeFavoriteByURL(shoot);
    time.runUntilIdle();
    // Ends the following while the manager and the recorders it connects are all still alive.
    followers.clear();
}

}  // namespace
}  // namespace quillmarsh
