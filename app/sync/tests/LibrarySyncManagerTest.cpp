#include <gtest/gtest.h>

#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

void storeExcluded(const std::string& json) {
    platform::UserDefaults::standard().set(
        SyncDefaults::excludedFolders.key(),
        platform::Value(platform::Data(json.begin(), json.end())));
}

class LibrarySyncManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(SyncDefaults::excludedFolders.key());
        defaults.removeObject(SyncDefaults::enabled.key());
        platform::SharedInstance<LibrarySyncCore>::replace(nullptr);
    }
};

TEST_F(LibrarySyncManagerTest, ExcludedFoldersCoverThemselvesAndWhatLiesBelow) {
    storeExcluded(R"(["\/Volumes\/Foto\/Viaggi", "/"])");
    EXPECT_EQ(LibrarySyncManager::excludedFolders(),
              (std::vector<std::string>{"/Volumes/Foto/Viaggi", "/"}));
    storeExcluded(R"(["/Volumes/Foto/Viaggi"])");
    struct Case {
        const char* path;
        bool excluded;
    };
    for (const Case& c :
         {Case{"/Volumes/Foto/Viaggi", true}, Case{"/Volumes/Foto/Viaggi/2019", true},
          Case{"/Volumes/Foto/Viaggi 2019", false}, Case{"/Volumes/Foto", false},
          Case{"/Volumes/Foto/./Viaggi/", true}}) {
        EXPECT_EQ(LibrarySyncManager::isExcluded(URL::fileURL(c.path, true)), c.excluded) << c.path;
    }
    storeExcluded(R"(["/a", 3])");
    EXPECT_TRUE(LibrarySyncManager::excludedFolders().empty());
    storeExcluded("not json");
    EXPECT_TRUE(LibrarySyncManager::excludedFolders().empty());
}

TEST_F(LibrarySyncManagerTest, DiskConnectedEnrolsTheCoresFavouritesOnThatDisk) {
    class RecordingCore : public LibrarySyncCore {
    public:
        void enrollFavorites(const std::set<std::string>& paths,
                             const std::string& reason) override {
            enrolled.push_back({paths, reason});
        }
        std::vector<std::pair<std::set<std::string>, std::string>> enrolled;
    };
    auto core = std::make_shared<RecordingCore>();
    platform::SharedInstance<LibrarySyncCore>::replace(core);
    LibrarySyncManager manager;
    manager.favoriteAdded(URL::fileURL("/media/u/Disk/Foto", true));
    manager.favoriteAdded(URL::fileURL("/media/u/Disk2", true));
    core->queue().sync([] {});
    EXPECT_EQ(core->favoriteRoots(),
              (std::set<std::string>{"/media/u/Disk/Foto", "/media/u/Disk2"}));

    core->enrolled.clear();
    manager.diskConnected("/media/u/Disk");
    ASSERT_EQ(core->enrolled.size(), 1u);
    EXPECT_EQ(core->enrolled[0].first, std::set<std::string>{"/media/u/Disk/Foto"});
    EXPECT_EQ(core->enrolled[0].second, "disco collegato");

    platform::UserDefaults::standard().set(SyncDefaults::enabled.key(), false);
    manager.diskConnected("/media/u/Disk");
    EXPECT_EQ(core->enrolled.size(), 1u);
}

}  // namespace
}  // namespace quillmarsh
