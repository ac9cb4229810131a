#include <gtest/gtest.h>

#include "app/folders/FolderDefaults.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class LibrarySyncManagerTest : public ::testing::Test {
protected:
    platform::testing::TestTimeScope time;
    void TearDown() override {
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::excludedFolders.key());
        defaults.removeObject(SyncDefaults::enabled.key());
        platform::SharedInstance<LibrarySyncCore>::replace(nullptr);
    }
};

TEST_F(LibrarySyncManagerTest, DiskConnectedEnrolsTheStoredFavouritesOnThatDisk) {
    class RecordingCore : public LibrarySyncCore {
    public:
        void enrollFavorites(const std::vector<std::string>& paths,
                             const std::string& reason) override {
            enrolled.push_back({paths, reason});
        }
        std::vector<std::pair<std::vector<std::string>, std::string>> enrolled;
    };
    auto core = std::make_shared<RecordingCore>();
    platform::SharedInstance<LibrarySyncCore>::replace(core);
    LibrarySyncManager manager;
    platform::UserDefaults::standard().set(
        FolderDefaults::favorites.key(),
        platform::ValueArray{platform::ValueMap{{"path", "/media/u/Disk/Foto/"}},
                             platform::ValueMap{{"path", "/media/u/Disk2"}},
                             platform::ValueMap{{"path", "/media/u/Disk/Archivio"}}});
    core->enrolled.clear();
    manager.diskConnected("/media/u/Disk");
    ASSERT_EQ(core->enrolled.size(), 1u);
    // The favourites of that disk, in the favourites' order.
    EXPECT_EQ(core->enrolled[0].first,
              (std::vector<std::string>{"/media/u/Disk/Foto", "/media/u/Disk/Archivio"}));
    EXPECT_EQ(core->enrolled[0].second, "disco collegato");

    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    manager.diskConnected("/media/u/Disk");
    EXPECT_EQ(core->enrolled.size(), 1u);
    platform::UserDefaults::standard().removeObject(FolderDefaults::favorites.key());
}

TEST_F(LibrarySyncManagerTest, ExclusionChangesStoreTheListAndRefreshTheFavouriteFlags) {
    class FlagCore : public LibrarySyncCore {
    public:
        void refreshFavoriteFlags(const std::string& reason) override { reasons.push_back(reason); }
        std::vector<std::string> reasons;
    };
    auto core = std::make_shared<FlagCore>();
    platform::SharedInstance<LibrarySyncCore>::replace(core);
    LibrarySyncManager manager;
    manager.excludeFolder(URL::fileURL("/Volumes/Archivio/Foto/../Foto/", true));
    manager.excludeFolder(URL::fileURL("/Volumes/Archivio/Foto", true));
    EXPECT_EQ(LibrarySyncSettings::excludedFolders(),
              std::vector<std::string>{"/Volumes/Archivio/Foto"});

    // Only an exact entry goes: the enclosing folder still excludes the path.
    manager.includeFolder("/Volumes/Archivio/Foto/Mare");
    EXPECT_EQ(LibrarySyncSettings::excludedFolders(),
              std::vector<std::string>{"/Volumes/Archivio/Foto"});
    EXPECT_TRUE(LibrarySyncSettings::isExcluded(URL::fileURL("/Volumes/Archivio/Foto/Mare", true)));
    manager.includeFolder("/Volumes/Archivio/Foto/");
    EXPECT_TRUE(LibrarySyncSettings::excludedFolders().empty());
    EXPECT_EQ(core->reasons, (std::vector<std::string>{"esclusione aggiunta", "esclusione aggiunta",
                                                       "esclusione tolta", "esclusione tolta"}));

    // A folder whose path is not UTF-8 cannot be stored: it is refused with a
    // message and the list keeps what it held.
    manager.excludeFolder(URL::fileURL("/media/u/Disk/Mare", true));
    core->reasons.clear();
    manager.excludeFolder(URL::fileURL("/media/u/Disk/Estate\xff", true));
    time.runUntilIdle();
    EXPECT_EQ(LibrarySyncSettings::excludedFolders(), std::vector<std::string>{"/media/u/Disk/Mare"});
    EXPECT_EQ(manager.lastError.get(),
              "Cartella non esclusa: il suo percorso non e' UTF-8 (/media/u/Disk/Estate\\xff)");
    EXPECT_TRUE(core->reasons.empty());
}


TEST_F(LibrarySyncManagerTest, ABrowsedFolderIsScannedOnlyWhileSyncIsOnAndItIsNotExcluded) {
    class ScanRecordingCore : public LibrarySyncCore {
    public:
        void scanFolder(const std::filesystem::path& folder, std::vector<ImageFile> listing) override {
            scans.emplace_back(folder.string(), listing.size());
        }
        std::vector<std::pair<std::string, std::size_t>> scans;
    };
    auto core = std::make_shared<ScanRecordingCore>();
    platform::SharedInstance<LibrarySyncCore>::replace(core);
    auto& defaults = platform::UserDefaults::standard();
    LibrarySyncManager manager;
    const std::vector<ImageFile> listing(2);

    defaults.set(SyncDefaults::enabled.key(), false);
    manager.enrollBrowsedFolder(URL::fileURL("/home/u/Foto", true), listing);
    defaults.set(SyncDefaults::enabled.key(), true);
    LibrarySyncSettings::setExcludedFolders({"/home/u/Privato"});
    manager.enrollBrowsedFolder(URL::fileURL("/home/u/Privato/2024", true), listing);
    manager.enrollBrowsedFolder(URL::fileURL("/home/u/Foto", true), listing);
    EXPECT_EQ(core->scans, (std::vector<std::pair<std::string, std::size_t>>{{"/home/u/Foto", 2}}));
}

}  // namespace
}  // namespace quillmarsh
