/*
 * Checks how FolderManager adds, stores, loads, moves and drops favourite folders, and how it
 * reacts when disks come, go or return elsewhere. The fixture builds a manager around recording
 * fakes, a settings file in a scratch folder and a mount table kept in memory. A test changes that
 * table or calls the manager, runs the test loop so that queued work and the mount monitor catch
 * up, then compares the manager's state with the calls the fakes wrote down. make() has to run
 * before the manager is used, and the manager has to go before the fakes it points to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/BTSecurityScope.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sidebar/FolderPreviewCache.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "platform/FileSystem.hpp"
#include "platform/MountMonitor.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace fs = std::filesystem;
using platform::URL;
using quillmarsh::FolderManager;
using quillmarsh::MappedFolder;

namespace {

// A disk that is never on the real file system: its paths do not exist, so
// whether it is plugged in is only what the test's mount table says.
const std::string disk = "/mnt/qmf2card";

// Marks the URL as a folder through the second argument. Image files in these tests are built with
// fileURL directly, without it.
URL dirURL(const std::string& path) {
    return URL::fileURL(path, true);
}

// Stands in for the remembered listings of disks that are away. A test fills in the answers
// beforehand and reads the recorded paths afterwards.
struct FakeShadow : quillmarsh::OfflineDiskShadow {
    std::map<std::string, Listing> listings;
    std::optional<std::string> previousMountPoint;  // answered once by volumeDidMount
    std::vector<std::string> mounted, unmounted, handled;
    std::vector<std::vector<URL>> tracked;

    void noteListing(const URL&, const std::vector<quillmarsh::BrowserItem>&) override {}
    void rekeyIfMoved(const URL&) override {}
    std::optional<Listing> offlineListing(const URL& folder) const override {
        auto it = listings.find(folder.standardized().path());
        // Looks up by standardized path, so a test has to use that form as the key in listings. A
        // folder with no entry gives nullopt, which is how a folder the shadow never saw is
        // played.
        if (it == listings.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> volumeDidMount(const std::string& path) override {
        mounted.push_back(path);
        // exchange hands out the value and clears it in one step, so a second mount is not taken
        // for another move from the same old root.
        return std::exchange(previousMountPoint, std::nullopt);
    }
    void reconcileVolume(const std::string& path, std::function<void()> completion) override {
        handled.push_back(path);
        // Posted to the main queue rather than called here, so the completion runs after
        // reconcileVolume has returned and the loop is next run. A test that needs its effect has
        // to run the loop first.
        platform::DispatchQueue::main().async(std::move(completion));
    }
    void trackExternalFolders(const std::vector<URL>& folders) override {
        tracked.push_back(folders);
    }
    bool volumeDidUnmount(const std::string& path) override {
        unmounted.push_back(path);
        return true;
    }
};

// Keeps the calls in order and unmerged, which lets tests check that one root was switched off
// before another was switched on. The entries hold plain paths, so they compare directly with the
// strings built in the tests.
struct FakeIndexer : quillmarsh::SearchIndexer {
    std::vector<std::vector<std::string>> roots;
    std::vector<std::pair<std::string, bool>> rootAvailability, volumeAvailability;

    void setLibraryRoots(std::vector<std::string> r, bool) override {
        roots.push_back(std::move(r));
    }
    void prioritize(const URL&, const std::vector<quillmarsh::BrowserItem>&) override {}
    void setScopeRoot(std::optional<std::string>) override {}
    void setRootAvailable(const std::string& path, bool on) override {
        rootAvailability.emplace_back(path, on);
    }
    void setVolumeAvailable(const std::string& path, bool on) override {
        volumeAvailability.emplace_back(path, on);
    }
    void ingestWalkedFiles(std::vector<quillmarsh::SearchWalkedFile>, const std::string&) override {
    }
    void reconcileCatalog(std::shared_ptr<const std::vector<quillmarsh::ImageFile>>,
                          const std::vector<URL>&) override {}
};

struct FakeSync : quillmarsh::LibrarySyncManager {
    std::vector<std::string> added, connected;
    void enrollBrowsedFolder(const URL&, const std::vector<quillmarsh::ImageFile>&) override {}
    void favoriteAdded(const URL& url) override { added.push_back(url.path()); }
    void diskConnected(const std::string& path) override { connected.push_back(path); }
};

struct FakeThumbnails : quillmarsh::FavoriteThumbnailStore {
    std::vector<std::string> requested, forgotten;
    void requestPreview(const URL& url, bool) override { requested.push_back(url.path()); }
    void forgetPreview(const URL& url) override { forgotten.push_back(url.path()); }
};

struct FakeCache : quillmarsh::MultiResolutionCache {
    // An empty optional is recorded too, so clearing the priority folder leaves an entry of its
    // own.
    std::vector<std::optional<URL>> priorities;
    std::vector<std::string> unmonitored;
    void setPriorityFolder(const std::optional<URL>& folder) override {
        priorities.push_back(folder);
    }
    void dropQueuedPrefetchWork() override {}
    void abandonVisibleWork(const URL&, const std::optional<URL>&) override {}
    void warmFirstLevels(const std::vector<URL>&, quillmarsh::CacheLevel) override {}
    void startMonitoringXMPSidecar(const URL&) override {}
    void stopMonitoringFolder(const std::string& path) override { unmonitored.push_back(path); }
    void revalidateIfSourceChanged(const URL&) override {}
};

struct FakeScheduler : quillmarsh::ThumbnailScheduler {
    std::vector<std::string> abandoned;
    void folderOpening(const URL&) override {}
    void folderListed(const URL&, const std::vector<URL>&) override {}
    void folderListedEmpty(const URL&) override {}
    void abandonFolder(const std::string& path) override { abandoned.push_back(path); }
};

struct FakePreloader : quillmarsh::TexturePreloader {
    std::vector<std::string> preloaded;
    void preload(const std::vector<quillmarsh::ImageFile>&, const URL& folder) override {
        preloaded.push_back(folder.path());
    }
    void stopPreloading() override {}
};

struct FakePreviews : quillmarsh::FolderPreviewCache {
    std::vector<std::string> crawls;
    void scheduleCrawl(const URL& root, int, int) override { crawls.push_back(root.path()); }
};

// The kernel's mount table as the test sets it: "/" plus the plugged disks.
// The catalogue walk asks it from its own queue while the test plugs disks.
class MountTable {
public:
    // Writes the table as mountinfo text. With "/mnt/qmf2card" plugged, the second line is "21 20
    // 8:21 / /mnt/qmf2card rw - ext4 /dev/sdx rw": mount 21 below the root mount 20. The closure
    // holds the shared state and not this object, so it stays valid even if the MountTable goes
    // first.
    platform::Volumes::MountInfoSource source() {
        return [state = state_]() -> std::expected<std::string, std::error_code> {
            std::string text = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
            int id = 21;
            // Walks a copy, so the lock is not held while the text is built. The comma keeps ++id
            // in the same statement as the append, after both uses of id, so the numbers run 21,
            // 22, 23 in path order.
            for (const auto& point : state->snapshot())
                text += std::to_string(id) + " 20 8:" + std::to_string(id) + " / " + point +
                        " rw - ext4 /dev/sdx rw\n",
                    ++id;
            return text;
        };
    }
    // Const like the setters below: the members change what state_ points to, not the pointer. A
    // copy captured by a plain lambda is const and could not call it otherwise.
    std::set<std::string> points() const { return state_->snapshot(); }
    void set(std::set<std::string> points) const {
        std::lock_guard guard(state_->lock);
        state_->points = std::move(points);
    }
    void insert(const std::string& point) const {
        std::lock_guard guard(state_->lock);
        state_->points.insert(point);
    }
    void erase(const std::string& point) const {
        std::lock_guard guard(state_->lock);
        state_->points.erase(point);
    }

private:
    struct State {
        std::mutex lock;
        std::set<std::string> points;
        std::set<std::string> snapshot() {
            // The copy to return is made before the guard lets go, so the caller gets a whole set
            // that no later plug can change.
            std::lock_guard guard(lock);
            return points;
        }
    };
    // Copies of a MountTable share this one state. The lambdas in make() rely on it: they hold
    // copies, yet see disks plugged after the manager was built.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Owns what the manager is given. Members are built from top to bottom and destroyed in reverse,
// so a member that uses another has to stand below it: defaults needs scratch, and selection needs
// defaults.
class FolderManagerFavoritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = counts;
        // Counts the calls that reach the two callbacks and always grants access, since the comma
        // expression yields true. The closures share ownership of the counters, so they do not
        // depend on the fixture's own members.
        scope = std::make_unique<quillmarsh::BTSecurityScope>(quillmarsh::BTSecurityScope::Access{
            [c](const URL&) { return ++c->starts, true; }, [c](const URL&) { ++c->stops; }});
    }
    // A scan still queued holds the manager, and the manager holds the fakes
    // and settings below by reference: it must go before they do.
    void TearDown() override {
        time.runUntilIdle();
        manager.reset();
    }

    // Disks listed in `plugged` are mounted when the monitor first reads the table.
    std::shared_ptr<FolderManager> make(std::set<std::string> plugged = {}) {
        // Has to come before the monitor is created. A disk added later would be seen as newly
        // plugged, not as present from the start.
        table.set(std::move(plugged));
        monitor = std::make_unique<platform::MountMonitor>(table.source(), 2.0);
        auto c = FolderManager::standardCollaborators();
        // Replaces the standard parts with the fixture's own. Those passed as plain pointers stay
        // owned by the fixture, while the shared_ptr ones are held jointly with the manager.
        c.defaults = &defaults;
        c.notificationCenter = &center;
        c.selectionManager = selection;
        c.imageCache = cache;
        c.thumbnailScheduler = scheduler;
        c.texturePreloader = preloader;
        c.favoriteThumbnails = thumbnails;
        c.folderPreviews = previews;
        c.searchIndexer = &indexer;
        c.librarySync = &sync;
        c.offlineShadow = &shadow;
        // The catalogue walk logs from its own queue.
        c.logObserver = [this](const std::string& line) {
            std::lock_guard guard(logLock);
            logs.push_back(line);
        };
        // Nothing is read from the settings on creation, so a test can store favourites before or
        // after make() and decide itself when loadFavorites runs.
        c.skipStartupLoads = true;
        c.securityScope = scope.get();
        c.mountMonitor = monitor.get();
        auto table = this->table;
        // Matches a mount point exactly: with the disk plugged, "/mnt/qmf2card" is a volume root
        // and "/mnt/qmf2card/Photos" is not.
        c.isMountedVolumeRoot = [table](const std::string& root) {
            return table.points().contains(root);
        };
        // Decides reachability for the bookmark functions. A path counts when it really exists or
        // lies inside a plugged disk, so "/mnt/qmf2card/Photos" is reachable while the disk is in,
        // though no such folder was ever created.
        auto onDisk = [table](const std::string& path) {
            if (platform::FileSystem::exists(path)) return true;
            const auto points = table.points();
            return std::any_of(points.begin(), points.end(), [&](const std::string& p) {
                return quillmarsh::isPathInside(path, p);
            });
        };
        // A bookmark is its path; it resolves while the item is reachable.
        c.createBookmark =
            [onDisk](const URL& url) -> std::expected<platform::Data, platform::BookmarkError> {
            if (!onDisk(url.path()))
                return std::unexpected(platform::BookmarkError{
                    platform::BookmarkError::Kind::fileNotFound, url.path(), 2});
            const std::string path = url.path();
            return platform::Data(path.begin(), path.end());
        };
        // Reverses createBookmark by turning the bytes back into a path. It asks onDisk on every
        // call, so the same stored bytes fail while the disk is out and resolve once it is
        // plugged.
        c.resolveBookmark = [onDisk](std::span<const std::uint8_t> bytes)
            -> std::expected<platform::ResolvedBookmark, platform::BookmarkError> {
            const std::string path(bytes.begin(), bytes.end());
            if (!onDisk(path))
                return std::unexpected(
                    platform::BookmarkError{platform::BookmarkError::Kind::fileNotFound, path, 2});
            return platform::ResolvedBookmark{URL::fileURL(path, true), false};
        };
        manager = FolderManager::create(std::move(c));
        return manager;
    }

    // Advances the clock by the same 2.0 that was given to the monitor, so its next look at the
    // table falls within this call. Tests can check the result right after it returns.
    void plug(const std::string& root) {
        table.insert(root);
        time.advanceAndRun(2.0);
    }
    void unplug(const std::string& root) {
        table.erase(root);
        time.advanceAndRun(2.0);
    }

    // Creates missing parents as well, so folder("F/S/T") also gives F and F/S. Asking for a
    // folder that exists is no error.
    std::string folder(const std::string& name) {
        fs::create_directories(scratch / name);
        return (scratch / name).string();
    }
    // Builds an entry in the form the manager stores. The bookmark holds the bytes of the path,
    // the same as createBookmark produces, so resolveBookmark can read it.
    static platform::Value record(const std::string& path, bool withBookmark) {
        platform::ValueMap map{{"path", path}};
        if (withBookmark) map["bookmark"] = platform::Data(path.begin(), path.end());
        return map;
    }
    // Expects entries in map form with a "path", so a list of plain bookmark blobs has to be saved
    // by the manager before it is read here. A missing key and an empty array both give an empty
    // result.
    std::vector<std::string> storedPaths() {
        std::vector<std::string> paths;
        for (const auto& value : defaults.arrayForKey(std::string(FolderManager::userDefaultsKey))
                                     .value_or(platform::ValueArray{}))
            paths.push_back(*value.get<platform::ValueMap>()->at("path").get<std::string>());
        return paths;
    }
    std::vector<std::string> favoritePaths() {
        std::vector<std::string> paths;
        for (const auto& f : manager->folders.get()) paths.push_back(f.url.path());
        return paths;
    }
    // Counts lines equal to the whole text, emoji and punctuation included, not lines that merely
    // contain it.
    std::size_t logged(const std::string& line) {
        std::lock_guard guard(logLock);
        return std::count(logs.begin(), logs.end(), line);
    }

    // Counts callbacks, not holders. An access acquired again while it is held raises the count of
    // its scope entry but not starts.
    struct Counts {
        int starts = 0;
        int stops = 0;
    };

    // Stands first so that it is built before the members that may queue work or read the time,
    // and destroyed after them.
    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("favorites");
    platform::UserDefaults defaults{scratch / "defaults.json"};
    platform::NotificationCenter center;
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    std::unique_ptr<quillmarsh::BTSecurityScope> scope;
    MountTable table;
    std::unique_ptr<platform::MountMonitor> monitor;
    FakeShadow shadow;
    FakeIndexer indexer;
    FakeSync sync;
    std::shared_ptr<FakeThumbnails> thumbnails = std::make_shared<FakeThumbnails>();
    std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakePreloader> preloader = std::make_shared<FakePreloader>();
    std::shared_ptr<FakePreviews> previews = std::make_shared<FakePreviews>();
    std::shared_ptr<quillmarsh::SelectionManager> selection =
        quillmarsh::SelectionManager::create(defaults);
    std::mutex logLock;
    std::vector<std::string> logs;  // under logLock
    std::shared_ptr<FolderManager> manager;
};

}  // namespace

// Follows four favourites from adding to removal, checking that list, settings, search roots and
// access counters agree at each stage.
TEST_F(FolderManagerFavoritesTest, AddsStoresAndRemovesFavourites) {
    make();
    const std::string a = folder("A"), b = folder("B"), c = folder("C"), d = folder("D");
    manager->addFavorite(dirURL(a));
    time.runUntilIdle();
    ASSERT_TRUE(manager->currentDirectory.get());
    EXPECT_EQ(manager->currentDirectory.get()->path(), a) << "the first favourite opens";
    manager->addFavorite(dirURL(b));
    // Positions out of range are clamped. From [a, b], -3 puts c at the front, giving [c, a, b],
    // and 99 puts d at the end, giving [c, a, b, d].
    manager->addFavoriteFromSidebar(dirURL(c), -3);
    manager->addFavoriteFromSidebar(dirURL(d), 99);
    time.runUntilIdle();
    EXPECT_EQ(manager->currentDirectory.get()->path(), a) << "an open folder stays open";
    EXPECT_EQ(favoritePaths(), (std::vector<std::string>{c, a, b, d}));
    EXPECT_EQ(storedPaths(), favoritePaths());
    const auto stored = defaults.arrayForKey(std::string(FolderManager::userDefaultsKey));
    for (const auto& value : stored.value_or(platform::ValueArray{}))
        EXPECT_TRUE(value.get<platform::ValueMap>()->contains("bookmark"));
    // In the order of the calls, unlike the list, where c has gone to the front.
    EXPECT_EQ(sync.added, (std::vector<std::string>{a, b, c, d}));
    EXPECT_EQ(thumbnails->requested.front(), a);
    EXPECT_EQ(indexer.rootAvailability.front(), std::make_pair(a, true));
    EXPECT_EQ(indexer.roots.back(), (std::vector<std::string>{c, a, b, d}));
    EXPECT_EQ(counts->starts, 4);

    // The program's own folders never become favourites.
    const auto own = dirURL((platform::Paths::caches() / "thumbs").string());
    manager->addFavorite(own);
    EXPECT_EQ(manager->folders.get().size(), 4u);
    EXPECT_EQ(logged("💾 preferiti: " + own.path() +
                     " è una cartella interna dell'app — non diventa un preferito"),
              1u);

    // The trailing slash does not hinder the match. The second call returns false because b is
    // already gone.
    EXPECT_TRUE(manager->removeFavoriteByURL(dirURL(b + "/")));
    EXPECT_FALSE(manager->removeFavoriteByURL(dirURL(b)));
    time.runUntilIdle();
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{c, a, d}));
    EXPECT_EQ(thumbnails->forgotten, (std::vector<std::string>{b}));
    EXPECT_EQ(counts->stops, 1);
    for (const auto& f : manager->folders.get()) manager->removeFavorite(f);
    time.runUntilIdle();
    EXPECT_TRUE(storedPaths().empty());
    // Removing the last favourite stores an empty array and keeps the key. storedPaths() cannot
    // tell this from a missing key, so it is checked separately.
    EXPECT_TRUE(defaults.arrayForKey(std::string(FolderManager::userDefaultsKey)).has_value());
    EXPECT_EQ(counts->stops, counts->starts);
}

TEST_F(FolderManagerFavoritesTest, ComparesFavouritesByStandardizedPath) {
    make();
    const std::string a = folder("A");
    folder("AB");
    manager->setCurrentDirectory(dirURL(a));  // keeps addFavorite from opening it
    manager->addFavorite(dirURL(a));
    // The first five spell the same folder in different ways. "AB" shares its first letters but is
    // another folder, and "/sub" is a child and not the favourite itself. The test never creates
    // "/sub", so "/sub/.." has to match without it being on disk.
    const std::pair<std::string, bool> cases[] = {
        {a, true},
        {a + "/", true},
        {a + "/.", true},
        {a + "/sub/..", true},
        {scratch.string() + "//A", true},
        {a + "B", false},
        {a + "/sub", false},
    };
    for (const auto& [path, expected] : cases) {
        // Asked before the path is added: afterwards "AB" and "/sub" would be favourites
        // themselves and the two false cases could not hold.
        EXPECT_EQ(manager->isFavorite(URL::fileURL(path)), expected) << path;
        manager->addFavorite(URL::fileURL(path));
    }
    time.runUntilIdle();
    // Adding compares URLs as given: only the identical one is not added again.
    EXPECT_EQ(favoritePaths(),
              (std::vector<std::string>{a, a + "/.", a + "/sub/..", scratch.string() + "//A",
                                        a + "B", a + "/sub"}));
    EXPECT_FALSE(manager->canAddCurrentFolderAsFavorite());
    EXPECT_FALSE(manager->addCurrentFolderAsFavorite());
}

TEST_F(FolderManagerFavoritesTest, LoadingKeepsFavouritesOfUnpluggedDisksAndDropsInternalOnes) {
    const std::string a = folder("A");
    const std::string internal = (platform::Paths::caches() / "previews").string();
    fs::create_directories(internal);
    // Six entries, of which three stay. The folder a exists, and the two on the disk are kept
    // because the disk is merely away. "/gone" and "/moved" lie inside a, which is present, so
    // they really are missing, and the internal folder goes in removeInternalFavorites.
    defaults.set(std::string(FolderManager::userDefaultsKey),
                 platform::ValueArray{record(a, true), record(disk + "/Photos", false),
                                      record(disk + "/Old", true), record(a + "/gone", false),
                                      record(a + "/moved", true), record(internal, false)});
    make();
    manager->loadFavorites();
    manager->removeInternalFavorites();

    EXPECT_EQ(favoritePaths(), (std::vector<std::string>{a, disk + "/Photos", disk + "/Old"}))
        << "a missing folder on the start-up disk is dropped, with a bookmark or without";
    const auto list = manager->folders.get();
    EXPECT_TRUE(list[0].isAvailable);
    EXPECT_FALSE(list[1].isAvailable);
    EXPECT_FALSE(list[2].isAvailable);
    // A folder left out of the list goes without a word.
    EXPECT_EQ(logged(a + "/gone"), 0u);
    EXPECT_EQ(logged(a + "/moved"), 0u);
    for (const std::string kept : {"/Photos", "/Old"})
        EXPECT_EQ(logged("💾 preferito su disco non collegato, tenuto in lista: " + disk + kept),
                  1u);
    EXPECT_EQ(logged("💾 preferiti: tolte 1 cartelle interne dell'app (previews)"), 1u);
    EXPECT_EQ(counts->starts, 1) << "only the resolved bookmark holds access";

    // The unplugged favourite's old bookmark survives the save.
    auto stored = *defaults.arrayForKey(std::string(FolderManager::userDefaultsKey));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_FALSE(stored[1].get<platform::ValueMap>()->contains("bookmark"));
    const std::string old = disk + "/Old";
    EXPECT_EQ(*stored[2].get<platform::ValueMap>()->at("bookmark").get<platform::Data>(),
              platform::Data(old.begin(), old.end()));
    EXPECT_EQ(logged("💾 favourites: bookmark non rifatto per " + old + " — tenuto quello salvato"),
              1u);
}

TEST_F(FolderManagerFavoritesTest, LegacyBookmarkBlobsLoadAndAreRewrittenOnlyBySaving) {
    const std::string a = folder("A"), photos = disk + "/Photos", gone = a + "/gone";
    // The legacy form is the bare bookmark, with no map and no path around it.
    const auto blob = [](const std::string& path) {
        return platform::Data(path.begin(), path.end());
    };
    const platform::ValueArray legacy{blob(a), blob(photos), blob(gone), platform::Data{}};
    defaults.set(std::string(FolderManager::userDefaultsKey), legacy);
    make();
    manager->loadFavorites();
    EXPECT_EQ(favoritePaths(), (std::vector<std::string>{a, photos}));
    EXPECT_FALSE(manager->folders.get()[1].isAvailable);
    // Compares the whole stored value: loading must leave the old form in place even though two of
    // the four entries did not make it into the list. The explicit save below then writes the map
    // form that storedPaths() can read.
    EXPECT_EQ(*defaults.object(std::string(FolderManager::userDefaultsKey)),
              platform::Value(legacy));
    manager->saveFavorites();
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{a, photos}));
}

// Tells two numbers apart: starts counts real requests for access, while the scope entry counts
// how often the favourite has acquired it.
TEST_F(FolderManagerFavoritesTest, EveryMountAcquiresTheFavouritesAccessOnceMore) {
    const std::string photos = disk + "/Photos";
    defaults.set(std::string(FolderManager::userDefaultsKey),
                 platform::ValueArray{record(photos, true)});
    make();
    manager->loadFavorites();
    ASSERT_EQ(favoritePaths(), (std::vector<std::string>{photos}));
    EXPECT_FALSE(manager->folders.get()[0].isAvailable);
    EXPECT_EQ(counts->starts, 0);

    plug(disk);
    EXPECT_TRUE(manager->folders.get()[0].isAvailable);
    EXPECT_EQ(counts->starts, 1);
    EXPECT_EQ(logged("💾 disco collegato: " + disk), 1u);
    EXPECT_EQ(shadow.mounted, (std::vector<std::string>{disk}));
    EXPECT_EQ(indexer.rootAvailability.back(), std::make_pair(photos, true));
    EXPECT_EQ(thumbnails->requested, (std::vector<std::string>{photos}));
    EXPECT_EQ(sync.connected, (std::vector<std::string>{disk}));
    EXPECT_TRUE(shadow.tracked.empty()) << "no folder of the disk is open";

    // The same disk announced again acquires once more.
    manager->volumeDidMount(dirURL(disk));
    // The entry is already held, so its count goes from 1 to 2 without another call to the start
    // callback.
    EXPECT_EQ(counts->starts, 1);
    EXPECT_EQ(scope->entry(dirURL(photos))->count, 2);

    // An unplug gives nothing back; each plug adds one.
    for (int cycle = 0; cycle < 3; ++cycle) {
        unplug(disk);
        EXPECT_FALSE(manager->folders.get()[0].isAvailable);
        EXPECT_EQ(counts->stops, 0) << cycle;
        // Before each plug the count reads 2, 3 and 4, and after it 3, 4 and 5.
        EXPECT_EQ(scope->entry(dirURL(photos))->count, 2 + cycle) << cycle;
        plug(disk);
        EXPECT_EQ(scope->entry(dirURL(photos))->count, 3 + cycle) << cycle;
    }
    EXPECT_EQ(counts->starts, 1);
    EXPECT_EQ(shadow.unmounted.size(), 3u);
    EXPECT_EQ(indexer.volumeAvailability.back(), std::make_pair(disk, false));
    EXPECT_EQ(favoritePaths(), (std::vector<std::string>{photos})) << "the favourite is never lost";

    // Other file systems coming and going are no disks.
    table.insert("/run/user/1000/doc");
    time.advanceAndRun(2.0);
    EXPECT_EQ(logged("💾 disco collegato: /run/user/1000/doc"), 0u);

    // Removing the favourite gives back the one access it holds.
    manager->removeFavorite(manager->folders.get()[0]);
    time.runUntilIdle();
    EXPECT_EQ(counts->stops, 0);
    EXPECT_EQ(scope->entry(dirURL(photos))->count, 4);
}

// A path holding a line break or an escape sequence stays on its log line,
// written with escapes.
TEST_F(FolderManagerFavoritesTest, PathsWithControlCharactersStayOnTheirLogLine) {
    const std::string odd = "/Card\n[2026-01-01 00:00:00.000] forged\x1b[2J";
    // A raw string, so \n and \x1b are visible characters here, whereas in odd they are one line
    // break and one escape byte.
    const std::string escaped = R"(/Card\n[2026-01-01 00:00:00.000] forged\x1b[2J)";
    const std::string own = (platform::Paths::caches() / "thumbs").string();
    // Each case brings a path with control characters into a different log message. The closures
    // run after make() and get the manager as an argument.
    const struct {
        const char* name;
        std::function<void(FolderManager&)> act;
        std::string line;
    } cases[] = {
        {"mount", [&](FolderManager& m) { m.volumeDidMount(dirURL(disk + odd)); },
         "💾 disco collegato: " + disk + escaped},
        {"unmount", [&](FolderManager& m) { m.volumeDidUnmount(dirURL(disk + odd)); },
         "💾 disco scollegato: " + disk + escaped},
        {"own folder", [&](FolderManager& m) { m.addFavorite(dirURL(own + odd)); },
         "💾 preferiti: " + own + escaped +
             " è una cartella interna dell'app — non diventa un preferito"},
        {"favourite of an unplugged disk",
         [&](FolderManager& m) {
             defaults.set(std::string(FolderManager::userDefaultsKey),
                          platform::ValueArray{record(disk + odd, false)});
             m.loadFavorites();
         },
         "💾 preferito su disco non collegato, tenuto in lista: " + disk + escaped},
    };
    make();
    for (const auto& c : cases) {
        {
            // The inner block gives the lock back before act runs. The log observer takes the same
            // mutex, which is not recursive, so holding it across the call would hang the test.
            std::lock_guard guard(logLock);
            logs.clear();
        }
        c.act(*manager);
        time.runUntilIdle();
        // logged() takes logLock itself, so it has to be called before the guard below is created.
        EXPECT_EQ(logged(c.line), 1u) << c.name;
        std::lock_guard guard(logLock);
        for (const auto& line : logs)
            EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << c.name << ": " << line;
    }
}

TEST_F(FolderManagerFavoritesTest, ADiskBackAtAnotherMountPointTakesItsFavouritesAlong) {
    const std::string oldRoot = "/mnt/qmf2old", newRoot = "/mnt/qmf2new";
    const std::string a = folder("A");
    make({oldRoot});
    manager->setCurrentDirectory(dirURL(oldRoot + "/Photos/2024"));
    manager->addFavorite(dirURL(oldRoot + "/Photos"));
    // Gives "/mnt/qmf2older/X", which begins with the text of the old root without lying inside
    // it. A plain prefix test would wrongly move it along.
    manager->addFavorite(dirURL(oldRoot + "er/X"));
    manager->addFavorite(dirURL(a));
    const auto before = manager->folders.get();
    unplug(oldRoot);

    // Has to be set before plug(), because the mount is handled inside that call and the fake is
    // asked there for the earlier mount point.
    shadow.previousMountPoint = oldRoot;
    plug(newRoot);
    const auto after = manager->folders.get();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].url.path(), newRoot + "/Photos");
    // The moved favourite gets a new id, so an id kept from before no longer finds it. Favourites
    // outside the disk stay equal to what they were.
    EXPECT_NE(after[0].id, before[0].id);
    EXPECT_EQ(after[1].url.path(), oldRoot + "er/X") << "another disk whose name extends the first";
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(manager->currentDirectory.get()->path(), newRoot + "/Photos/2024");
    EXPECT_EQ(logged("💾 preferiti spostati da " + oldRoot + " a " + newRoot +
                     ": il disco e' tornato altrove"),
              1u);
    EXPECT_EQ(storedPaths()[0], newRoot + "/Photos");
    EXPECT_EQ(indexer.roots.back(), manager->favoriteRootPaths());
    ASSERT_EQ(shadow.tracked.size(), 1u);
    // The favourite is what gets tracked, not the open 2024 folder below it. The crawl checked
    // next does start at the open folder.
    EXPECT_EQ(shadow.tracked[0], (std::vector<URL>{after[0].url}));
    EXPECT_EQ(previews->crawls.back(), newRoot + "/Photos/2024");

    // The access moves with the favourite: one hold under the new path, and no entry left under
    // the old one that could never be released.
    EXPECT_EQ(scope->entry(dirURL(newRoot + "/Photos"))->count, 1);
    EXPECT_FALSE(scope->entry(dirURL(oldRoot + "/Photos")));
}

TEST_F(FolderManagerFavoritesTest, UnpluggingTheOpenFolderShowsTheShadowOrEmptiesTheGrid) {
    const std::string photos = disk + "/Photos";
    // Folders and images are listed in reverse, b before a and z before y, so the ids expected
    // below show that the listing is sorted, folders first. One of the two images has true as its
    // last value, which matches the single sidecar in the tally.
    shadow.listings[photos] = {
        {dirURL(photos + "/b"), dirURL(photos + "/a")},
        {{URL::fileURL(photos + "/z.jpg"), platform::Date::fromUnixTime(1e9), true},
         {URL::fileURL(photos + "/y.jpg"), platform::Date::fromUnixTime(1e9), false}}};
    make({disk});
    manager->setSortOrderForTesting(quillmarsh::GridSortOrder{});
    manager->setCurrentDirectory(dirURL(photos));

    unplug(disk);
    EXPECT_FALSE(manager->currentDirectoryIsAvailable.get());
    std::vector<std::string> ids;
    for (const auto& item : manager->currentItems.get()) ids.push_back(item.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"folder-" + photos + "/a", "folder-" + photos + "/b",
                                             "image-" + photos + "/y.jpg",
                                             "image-" + photos + "/z.jpg"}));
    EXPECT_EQ(manager->allImages.get().size(), 2u);
    EXPECT_EQ(manager->shadowListingFolder()->path(), photos);
    FolderManager::ScanTally tally;
    tally.images = 2;
    tally.folders = 2;
    tally.sidecars = 1;
    EXPECT_EQ(manager->scanTally.get(), tally);
    EXPECT_EQ(logged("💾 offline: Photos mostrata dall'ombra — 2 cartelle, 2 foto"), 1u);
    EXPECT_EQ(preloader->preloaded.back(), photos);

    // A folder the shadow never saw leaves an empty grid.
    plug(disk);
    manager->setCurrentDirectory(dirURL(disk + "/Other"));
    // Fills the grid by hand, since the folder exists nowhere and a scan has nothing to find. The
    // filter runs after a delay, so the clock is advanced by it. The ASSERT that follows makes
    // sure the grid had something to lose when the disk goes.
    manager->currentItems.set({quillmarsh::BrowserItem::folder(dirURL(disk + "/Other/x"))});
    manager->scheduleFiltering();
    time.advanceAndRun(FolderManager::filterDelay);
    ASSERT_FALSE(manager->gridList.get()->items.empty());
    unplug(disk);
    EXPECT_FALSE(manager->currentDirectoryIsAvailable.get());
    EXPECT_TRUE(manager->currentItems.get().empty());
    EXPECT_TRUE(manager->gridList.get()->items.empty());
}

TEST_F(FolderManagerFavoritesTest, FollowsAMovedFolderWithHistoryAndSelection) {
    make();
    const std::string root = scratch.string();
    const std::string ab = root + "/A/B", cb = root + "/C/B";
    // Created at the new place alone: as the manager sees it, A/B has already been moved to C/B.
    folder("C/B/D");
    // A/B is the folder that moves. Its parent A, the unrelated X and A/BC, which merely begins
    // with the same text, have to stay as they are, while A/B/E in the forward list has to follow.
    manager->setHistory(quillmarsh::NavigationHistory(
        {dirURL(root + "/A"), dirURL(ab), dirURL(root + "/X"), dirURL(root + "/A/BC")},
        {dirURL(ab + "/E")}));
    manager->setCurrentDirectory(dirURL(ab + "/D"));
    selection->selectImage(URL::fileURL(ab + "/D/p.jpg"));
    selection->multiSelectedImageURLs.set(
        {URL::fileURL(ab + "/D/p.jpg"), URL::fileURL(root + "/Y/q.jpg")});

    // A move onto itself changes nothing and reports false.
    EXPECT_FALSE(manager->followMovedFolder(dirURL(ab), dirURL(ab)));
    EXPECT_TRUE(manager->followMovedFolder(dirURL(ab), dirURL(cb)));
    std::vector<std::string> history;
    for (const auto& url : manager->history().backList()) history.push_back(url.path());
    EXPECT_EQ(history, (std::vector<std::string>{root + "/A", cb, root + "/X", root + "/A/BC"}));
    EXPECT_EQ(manager->history().forwardList()[0].path(), cb + "/E");
    EXPECT_EQ(manager->currentDirectory.get()->path(), cb + "/D");
    EXPECT_EQ(logged("📂 la cartella aperta e' stata spostata sul disco: " + ab + "/D → " + cb +
                     "/D — il browser la segue, selezione compresa"),
              1u);

    // Clears the selection as opening another folder might, so that what is found afterwards can
    // come only from the parked copy. The image under Y was outside the moved folder and returns
    // with its path unchanged.
    selection->selectImage(std::nullopt);
    manager->restoreMovedSelection(dirURL(cb + "/D"));
    EXPECT_EQ(selection->selectedImageURL.get()->path(), cb + "/D/p.jpg");
    EXPECT_EQ(selection->multiSelectedImageURLs.get(),
              (std::vector<URL>{URL::fileURL(cb + "/D/p.jpg"), URL::fileURL(root + "/Y/q.jpg")}));
    time.advanceAndRun(0.4);
    EXPECT_FALSE(manager->hasMovedSelection());

    // A move elsewhere rewrites the history only.
    {
        std::lock_guard guard(logLock);
        logs.clear();
    }
    // The result tells whether the open folder was moved, not whether anything changed: it is
    // false here although X becomes Z in the history.
    EXPECT_FALSE(manager->followMovedFolder(dirURL(root + "/X"), dirURL(root + "/Z")));
    EXPECT_EQ(manager->history().backList()[2].path(), root + "/Z");
    EXPECT_EQ(manager->currentDirectory.get()->path(), cb + "/D");
    std::lock_guard guard(logLock);
    EXPECT_TRUE(std::none_of(logs.begin(), logs.end(), [](const std::string& l) {
        return l.starts_with("📂 la cartella aperta");
    }));
}

TEST_F(FolderManagerFavoritesTest, AParkedSelectionExpires) {
    make();
    const std::string root = scratch.string();
    folder("C/B");
    manager->setCurrentDirectory(dirURL(root + "/A/B"));
    selection->selectImage(URL::fileURL(root + "/A/B/p.jpg"));
    ASSERT_TRUE(manager->followMovedFolder(dirURL(root + "/A/B"), dirURL(root + "/C/B")));
    selection->selectImage(std::nullopt);
    // Restoring after 25 seconds brings nothing back, in contrast to the previous test, where it
    // is done at once. The selection was cleared first, so a late restore would show up in the
    // last check.
    time.advanceAndRun(25.0);
    manager->restoreMovedSelection(dirURL(root + "/C/B"));
    EXPECT_FALSE(manager->hasMovedSelection());
    EXPECT_FALSE(selection->selectedImageURL.get());
}

TEST_F(FolderManagerFavoritesTest, RemovingAFavouriteForgetsItsHistoryAndClosesTheCentre) {
    make();
    const std::string f = folder("F/S/T"), g = folder("G");
    const std::string fav = scratch.string() + "/F", open = fav + "/S";
    manager->setCurrentDirectory(dirURL(open));
    manager->addFavorite(dirURL(fav));
    manager->addFavorite(dirURL(g));
    // Three of the four entries lie in F: F itself, F/S and, in the forward list, F/S/T. These are
    // the 3 named in the log line, and G is left.
    manager->setHistory(
        quillmarsh::NavigationHistory({dirURL(fav), dirURL(open), dirURL(g)}, {dirURL(f)}));
    defaults.set(std::string(FolderManager::lastDirectoryKey), platform::ValueMap{{"path", open}});

    ASSERT_TRUE(manager->removeFavoriteByURL(dirURL(fav)));
    time.runUntilIdle();
    EXPECT_EQ(manager->history().backList(), (std::vector<URL>{dirURL(g)}));
    EXPECT_TRUE(manager->history().forwardList().empty());
    EXPECT_EQ(
        logged("📂 preferito tolto " + fav + ": 3 voci di cronologia indietro/avanti dimenticate"),
        1u);
    EXPECT_EQ(
        logged("📂 centro vuoto: chiusa " + open + " — il preferito " + fav + " è stato tolto"), 1u);
    // The open folder F/S was reachable through the removed favourite alone, so it is closed. Its
    // stored path goes as well, or the next start could open it again.
    EXPECT_FALSE(manager->currentDirectory.get());
    EXPECT_TRUE(manager->currentItems.get().empty());
    EXPECT_FALSE(defaults.object(std::string(FolderManager::lastDirectoryKey)));
    EXPECT_EQ(indexer.rootAvailability.back(), std::make_pair(fav, false));
    EXPECT_NE(std::find(scheduler->abandoned.begin(), scheduler->abandoned.end(), fav),
              scheduler->abandoned.end());
    EXPECT_EQ(cache->unmonitored.back(), fav);

    // With no folder open, the first dash in the log line takes the place of the path and the
    // second is the usual separator before the reason.
    manager->closeCentre("prova");
    EXPECT_EQ(logged("📂 centro vuoto: chiusa — — prova"), 1u);
}

TEST_F(FolderManagerFavoritesTest, RemovingAnOuterFavouriteKeepsTheNestedOne) {
    make();
    const std::string outer = folder("F"), nested = folder("F/N/x");
    const std::string inner = outer + "/N";
    manager->setCurrentDirectory(dirURL(nested));
    manager->addFavorite(dirURL(outer));
    manager->addFavorite(dirURL(inner));
    manager->setHistory(quillmarsh::NavigationHistory({dirURL(outer), dirURL(inner)}, {}));
    // Read just before the removal, so folders abandoned while the test was set up do not count.
    const auto abandonedBefore = scheduler->abandoned.size();

    ASSERT_TRUE(manager->removeFavoriteByURL(dirURL(outer)));
    time.runUntilIdle();
    EXPECT_EQ(manager->history().backList(), (std::vector<URL>{dirURL(inner)}));
    EXPECT_EQ(manager->currentDirectory.get()->path(), nested) << "still inside a favourite";
    // The order matters: the outer root is switched off first, then the nested one on again. The
    // other way round, switching off F could also hide the rows of F/N below it.
    EXPECT_EQ(indexer.rootAvailability[indexer.rootAvailability.size() - 2],
              std::make_pair(outer, false));
    EXPECT_EQ(indexer.rootAvailability.back(), std::make_pair(inner, true));
    EXPECT_EQ(scheduler->abandoned.size(), abandonedBefore);

    // A favourite inside another one changes no history and no search rows.
    manager->addFavorite(dirURL(outer));
    // Taken after the outer favourite is added back, since adding records a call of its own.
    const auto rows = indexer.rootAvailability.size();
    ASSERT_TRUE(manager->removeFavoriteByURL(dirURL(inner)));
    EXPECT_EQ(indexer.rootAvailability.size(), rows);
    // F/N stays in the history though it is no favourite any more, because F still covers it.
    EXPECT_EQ(manager->history().backList().size(), 1u);
}
