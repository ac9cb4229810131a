#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/browser/CatalogStore.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/search/SearchIndexer.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

class RecordingIndexer : public SearchIndexer {
public:
    void ingestWalkedFiles(std::vector<SearchWalkedFile> files, const std::string&) override {
        std::lock_guard guard(lock);
        rows.insert(rows.end(), files.begin(), files.end());
    }
    void reconcileCatalog(std::shared_ptr<const std::vector<ImageFile>> images,
                          const std::vector<platform::URL>&) override {
        std::lock_guard guard(lock);
        reconciled.push_back(images->size());
    }
    std::vector<std::string> rowPaths() {
        std::lock_guard guard(lock);
        std::vector<std::string> paths;
        for (const auto& row : rows) paths.push_back(row.path);
        return paths;
    }

    std::mutex lock;
    std::vector<SearchWalkedFile> rows;
    std::vector<std::size_t> reconciled;
};

class FakeScheduler : public ThumbnailScheduler {
public:
    bool isOpeningFolder() const override { return opening; }
    std::optional<double> backgroundPause() const override {
        return pause ? pause() : std::nullopt;
    }
    std::atomic<bool> opening{false};
    std::function<std::optional<double>()> pause;  // set before the walk
};

void writeFile(const fs::path& path, std::string_view bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

double modificationTime(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) * 1e-9;
}

void setModificationTime(const fs::path& path, double unixSeconds) {
    const double whole = std::floor(unixSeconds);
    const timespec times[2] = {{0, UTIME_OMIT},
                               {time_t(whole), long(std::lround((unixSeconds - whole) * 1e9))}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A cache whose queue load the test sets; any thread.
struct LoadedCache final : MultiResolutionCache {
    WorkQueueLoad workQueueLoad() const override {
        std::lock_guard guard(loadLock);
        return load;
    }
    void setLoad(WorkQueueLoad now) {
        std::lock_guard guard(loadLock);
        load = now;
    }
    mutable std::mutex loadLock;
    WorkQueueLoad load;  // loadLock
};

// A folder manager whose catalogue walks use a private store, fake neighbours
// and a sleep that only steps the test clock.
struct CatalogFixture {
    platform::testing::TestTimeScope time;
    fs::path scratch = platform::testing::makeScratchFolder("catalog");
    std::unique_ptr<CatalogStore> store =
        std::make_unique<CatalogStore>(scratch / "catalog.sqlite", [](std::string) {});
    RecordingIndexer indexer;
    std::shared_ptr<LoadedCache> cache = std::make_shared<LoadedCache>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<BTBackgroundGovernor> governor;
    std::set<std::string> mountedVolumes;
    std::mutex lock;
    std::vector<double> sleeps;           // lock
    std::vector<std::string> lines;       // lock
    std::function<void(double)> onSleep;  // on the walk's thread, before the clock moves
    std::shared_ptr<FolderManager> manager;

    CatalogFixture() {
        governor = std::make_shared<BTBackgroundGovernor>(
            BTBackgroundGovernor::Probes{
                .isOpeningFolder = [this] { return scheduler->isOpeningFolder(); },
                .hasPendingPriorityWork = [this] { return cache->hasPendingPriorityWork(); },
                .hasQueuedCacheWork = [this] { return cache->workQueueLoad().queued > 0; },
                // The system sees no input: the time since the last noted one counts.
                .systemSecondsSinceInput = [] { return std::optional<double>(1e9); },
            },
            [this](std::string line) {
                std::lock_guard guard(lock);
                lines.push_back(std::move(line));
            });
        recreate();
    }
    ~CatalogFixture() {
        time.runUntilIdle();
        manager.reset();
    }

    void recreate() {
        if (manager) time.runUntilIdle();
        auto c = FolderManager::standardCollaborators();
        c.skipStartupLoads = true;
        c.searchIndexer = &indexer;
        c.imageCache = cache;
        c.thumbnailScheduler = scheduler;
        c.backgroundGovernor = governor;
        c.catalogStore = store.get();
        c.isMountedVolumeRoot = [this](const std::string& root) {
            return mountedVolumes.contains(root);
        };
        c.catalogRelistPaths = CatalogRelistPaths{.home = scratch.string(),
                                                  .library = (scratch / "Library").string(),
                                                  .cloudDrive = std::nullopt};
        c.catalogSleep = [this](double seconds) {
            if (onSleep) onSleep(seconds);
            {
                std::lock_guard guard(lock);
                sleeps.push_back(seconds);
            }
            time.clock().advance(seconds);
        };
        c.logObserver = [this](const std::string& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        };
        manager = FolderManager::create(std::move(c));
        time.runUntilIdle();
    }

    void setFavorites(const std::vector<fs::path>& paths) {
        std::vector<MappedFolder> favorites;
        for (const auto& path : paths) {
            favorites.push_back(
                {.id = platform::UUID::random(),
                 .url = platform::URL::fileURL(path.string(), !fs::is_regular_file(path)),
                 .isPhoto = fs::is_regular_file(path),
                 .isAvailable = true});
        }
        manager->folders.set(std::move(favorites));
    }

    void walk(bool force = true) {
        {
            std::lock_guard guard(lock);
            sleeps.clear();
            lines.clear();
        }
        manager->rebuildCatalog(force);
        time.runUntilIdle();
    }

    std::vector<std::string> catalogNames() const {
        std::vector<std::string> names;
        for (const auto& image : manager->catalogImages()) {
            names.push_back(image.url.lastPathComponent());
        }
        return names;
    }
    std::vector<std::string> linesStartingWith(std::string_view prefix) {
        std::lock_guard guard(lock);
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.starts_with(prefix)) found.push_back(line);
        }
        return found;
    }
    std::optional<std::string> summary() {
        auto found = linesStartingWith("📚 Catalog: ");
        std::erase_if(found, [](const auto& line) { return line.find(" file · ") == line.npos; });
        if (found.empty()) return std::nullopt;
        return found.back();
    }
    std::vector<double> recordedSleeps() {
        std::lock_guard guard(lock);
        return sleeps;
    }
    std::int64_t countOf(const std::string& typeName) const {
        for (const auto& type : manager->catalogTypes.get()) {
            if (type.name == typeName) return type.count;
        }
        return 0;
    }
};

const std::string jpeg = fileTypeDisplayName("jpg");
const std::string png = fileTypeDisplayName("png");

TEST(FolderManagerCatalogTest, RelistPriorityClasses) {
    const CatalogRelistPaths paths{
        .home = "/Users/a",
        .library = "/Users/a/Library",
        .cloudDrive = "/Users/a/Library/Mobile Documents/com~apple~CloudDocs"};
    const std::optional<std::string> focus = "/Users/a/Pictures";
    const struct {
        std::string path;
        std::optional<std::string> focus;
        std::int64_t key;
    } cases[] = {
        {"/Users/a/Pictures/2024", focus, 4},
        {"/Users/a/Pictures", focus, 3},
        {"/Users/a/PicturesOld", focus, 8195},
        {"/Users/a/Documents", focus, 8195},
        {"/Users/a/Library/Caches", focus, 12292},
        {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/Photos", focus, 8196},
        {"/Users/a/Pictures/2024", std::nullopt, 8196},
        {"/x/y", std::optional<std::string>("/"), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatalogRelistQueue::relistPriority(c.path, c.focus, paths), c.key) << c.path;
    }
    const CatalogRelistPaths noCloud{
        .home = "/home/a", .library = "/home/a/data", .cloudDrive = {}};
    EXPECT_EQ(CatalogRelistQueue::relistPriority("/home/a/data/x", std::nullopt, noCloud),
              4 + 4096 + 8192);
}

TEST(FolderManagerCatalogTest, RelistQueueTakesSmallestKeyLastQueuedFirstAndRefocuses) {
    const CatalogRelistPaths paths{.home = "/h", .library = "/h/lib", .cloudDrive = {}};
    const std::optional<std::string> focus = "/h";
    CatalogRelistQueue queue;
    for (const char* path : {"/o/a/b/c/d", "/h/lib/x/y", "/h/a/b/c/d", "/h/a/b/c/e"}) {
        queue.enqueue({path, 1.0}, focus, paths);  // keys 8197, 4100, 5, 5
    }
    EXPECT_EQ(queue.classCounts(), (std::array<std::size_t, 4>{2, 1, 1, 0}));
    EXPECT_EQ(queue.takeNext()->path, "/h/a/b/c/e");
    EXPECT_EQ(queue.refocus(std::optional<std::string>("/o"), paths), 1u);
    EXPECT_EQ(queue.takeNext()->path, "/o/a/b/c/d");
    EXPECT_EQ(queue.refocus(std::nullopt, paths), 0u);
    EXPECT_EQ(queue.takeNext()->path, "/h/a/b/c/d");
    EXPECT_EQ(queue.takeNext()->path, "/h/lib/x/y");
    EXPECT_FALSE(queue.takeNext().has_value());
}

TEST(FolderManagerCatalogTest, FirstWalkCataloguesEveryBrowsableImageOnce) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A";
    writeFile(a / "a1.jpg");
    writeFile(a / "a2.png", "xyz");
    writeFile(a / "notes.txt");
    writeFile(a / ".hidden.jpg");
    writeFile(a / ".hiddenDir" / "h.jpg");
    writeFile(a / "sub" / "s1.jpg");
    writeFile(a / "sub" / "deeper" / "d1.jpg");
    writeFile(a / "\xff\xfe.jpg");  // not UTF-8
    fs::create_symlink(a / "sub" / "s1.jpg", a / "link.jpg");
    fs::create_directory_symlink(a, a / "sub" / "loop");  // never entered
    writeFile(f.scratch / "single.jpg");
    writeFile(f.scratch / "readme.txt");
    f.setFavorites({a, a / "sub", f.scratch / "single.jpg", f.scratch / "readme.txt"});
    // A first build waits for nothing.
    f.scheduler->opening = true;
    f.cache->setLoad({.queued = 3});

    f.walk();

    auto names = f.catalogNames();
    EXPECT_EQ(names, (std::vector<std::string>{"a1.jpg", "a2.png", "d1.jpg", "link.jpg", "s1.jpg",
                                               "single.jpg", "\xff\xfe.jpg"}));
    EXPECT_EQ(f.countOf(jpeg), 6);
    EXPECT_EQ(f.countOf(png), 1);
    for (const auto& image : f.manager->catalogImages()) {
        const auto name = image.url.lastPathComponent();
        if (name == "single.jpg") {
            EXPECT_FALSE(image.byteSize.has_value());
        } else {
            EXPECT_EQ(image.byteSize, name == "a2.png" ? 3 : 1) << name;
        }
    }
    EXPECT_TRUE(f.recordedSleeps().empty());
    ASSERT_TRUE(f.summary());
    EXPECT_TRUE(
        f.summary()->starts_with("📚 Catalog: 7 file · 5 cartelle guardate, 3 rielencate in "))
        << *f.summary();
    EXPECT_TRUE(f.summary()->ends_with(" (primo indice)"));
    EXPECT_FALSE(f.manager->isCatalogWalkInFlight());

    EXPECT_EQ(f.indexer.rows.size(), 6u);  // listed files, each once; not the single file
    EXPECT_EQ(f.indexer.reconciled, (std::vector<std::size_t>{7}));
    const auto [stored, children] = f.store->subtreeSnapshot(a.string());
    EXPECT_EQ(stored.size(), 3u);  // A, sub, deeper
    EXPECT_FALSE(stored.contains((a / ".hiddenDir").string()));
    EXPECT_FALSE(stored.contains((a / "sub" / "loop").string()));
}

TEST(FolderManagerCatalogTest, RewalkTakesUnchangedFoldersFromTheStore) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A";
    writeFile(a / "a1.jpg", "12345");
    writeFile(a / "sub" / "s1.jpg");
    f.setFavorites({a});
    f.walk();
    ASSERT_EQ(f.catalogNames().size(), 2u);
    const double stored = f.store->subtreeSnapshot(a.string()).first.at(a.string()).mtime;

    const struct {
        double shift;
        int relisted;
    } cases[] = {{0.0, 0}, {0.0004, 0}, {0.0006, 1}};
    for (const auto& c : cases) {
        setModificationTime(a, stored + c.shift);
        f.walk();
        ASSERT_TRUE(f.summary()) << c.shift;
        EXPECT_NE(f.summary()->find(fmt::format(", {} rielencate in ", c.relisted)),
                  std::string::npos)
            << c.shift << ": " << *f.summary();
        EXPECT_TRUE(f.summary()->ends_with(" (governato)"));
        EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"a1.jpg", "s1.jpg"}));
        EXPECT_EQ(f.manager->catalogImages().front().byteSize, 5) << "stored size";
        setModificationTime(a, stored);
        f.walk();  // back to the first listing
    }
}

TEST(FolderManagerCatalogTest, NewListingRevisionRelistsUnchangedFolders) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A";
    writeFile(a / "a1.jpg");
    writeFile(a / "sub" / "s1.jpg");
    f.setFavorites({a});
    f.walk();
    f.indexer.rows.clear();
    f.time.clock().advance(1);
    ASSERT_EQ(
        sqlite3_exec(f.store->db(),
                     "INSERT OR REPLACE INTO meta (key, value) VALUES ('listingRevision', '0|0')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    f.walk();
    ASSERT_TRUE(f.summary());
    EXPECT_NE(f.summary()->find("2 file · 2 cartelle guardate, 2 rielencate"), std::string::npos)
        << *f.summary();
    EXPECT_EQ(f.indexer.rows.size(), 2u) << "stored files enter at once, not again when relisted";
}

TEST(FolderManagerCatalogTest, VanishedFoldersLoseTheirStoredListings) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A";
    const fs::path gone = f.scratch / "Gone";
    writeFile(a / "a1.jpg");
    writeFile(a / "sub" / "deeper" / "d1.jpg");
    writeFile(gone / "g1.jpg");
    writeFile(gone / "inner" / "g2.jpg");
    f.setFavorites({a, gone});
    f.walk();
    ASSERT_EQ(f.catalogNames().size(), 4u);

    fs::remove_all(a / "sub" / "deeper");
    fs::remove_all(gone);
    f.walk();

    EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"a1.jpg"}));
    EXPECT_EQ(f.store->subtreeSnapshot(a.string()).first.size(), 2u);  // A and sub
    EXPECT_TRUE(f.store->subtreeSnapshot(gone.string()).first.empty());
    EXPECT_EQ(f.countOf(jpeg), 1);
}

// A folder that is now a file has a date: it is relisted, its listing fails,
// and its stored listings and those below it are kept.
TEST(FolderManagerCatalogTest, AFolderThatIsNowAFileIsRelistedAndKeepsItsListings) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A";
    writeFile(a / "a1.jpg");
    writeFile(a / "sub" / "s1.jpg");
    writeFile(a / "sub" / "deeper" / "d1.jpg");
    f.setFavorites({a});
    f.walk();
    ASSERT_EQ(f.catalogNames().size(), 3u);

    fs::remove_all(a / "sub");
    writeFile(a / "sub");
    f.walk();

    EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"a1.jpg"}));
    ASSERT_TRUE(f.summary());
    EXPECT_NE(f.summary()->find("1 file · 3 cartelle guardate, 2 rielencate"), std::string::npos)
        << *f.summary();
    EXPECT_EQ(f.store->subtreeSnapshot(a.string()).first.size(), 3u);  // A, sub and deeper
}

TEST(FolderManagerCatalogTest, UnpluggedDiskKeepsItsStoredImages) {
    CatalogFixture f;
    const std::string disk = "/media/qm-catalog-test/Card/DCIM";
    f.store->replace({{.path = disk,
                       .mtime = 5,
                       .files = {{.name = "p1.jpg", .mtime = 100, .bytes = 10, .bucket = jpeg}},
                       .subdirs = {},
                       .scannedAt = 0}},
                     {}, false);
    f.setFavorites({disk});
    f.walk();

    ASSERT_EQ(f.catalogNames(), (std::vector<std::string>{"p1.jpg"}));
    EXPECT_FALSE(f.manager->catalogImages().front().byteSize.has_value());
    EXPECT_DOUBLE_EQ(f.manager->catalogImages().front().modificationDate.unixTime(), 100);
    EXPECT_TRUE(f.indexer.rows.empty());
    EXPECT_EQ(f.store->subtreeSnapshot(disk).first.size(), 1u) << "the store is left alone";
}

// A second, governed walk over `count` changed folders of one image each.
struct PacingFixture : CatalogFixture {
    static constexpr int count = 30;
    fs::path root = scratch / "Many";

    PacingFixture() {
        for (int i = 0; i < count; ++i) writeFile(root / fmt::format("d{:02}", i) / "i.jpg");
        setFavorites({root});
        walk();
        for (int i = 0; i < count; ++i) {
            const auto folder = root / fmt::format("d{:02}", i);
            setModificationTime(folder, modificationTime(folder) + 1);
        }
    }
    int foldersStoredWithNewTime() {
        int fresh = 0;
        const auto stored = store->subtreeSnapshot(root.string()).first;
        for (int i = 0; i < count; ++i) {
            const auto folder = root / fmt::format("d{:02}", i);
            if (std::fabs(stored.at(folder.string()).mtime - modificationTime(folder)) < 1e-4)
                ++fresh;
        }
        return fresh;
    }
};

TEST(FolderManagerCatalogTest, GovernedWalkHoldsTheSlotForTwentyFiveRelists) {
    PacingFixture f;
    f.time.clock().advance(BTBackgroundGovernor::idleAfter + 1);
    f.walk();
    EXPECT_EQ(f.recordedSleeps(), (std::vector<double>{0.02, 0.02}));
    ASSERT_TRUE(f.summary());
    EXPECT_NE(f.summary()->find(", 30 rielencate in "), std::string::npos) << *f.summary();
    EXPECT_FALSE(f.governor->job().owner.has_value()) << "released at the end";
    EXPECT_EQ(f.foldersStoredWithNewTime(), PacingFixture::count);
}

TEST(FolderManagerCatalogTest, GovernedWalkWaitsForTheBrowser) {
    PacingFixture f;
    f.scheduler->opening = true;
    f.cache->setLoad({.queued = 1});
    int ones = 0;
    f.onSleep = [&](double seconds) {
        if (seconds != 1.0) return;
        if (++ones == 2) f.scheduler->opening = false;
        if (ones == 4) f.cache->setLoad({});
    };
    f.walk();
    const auto sleeps = f.recordedSleeps();
    ASSERT_GE(sleeps.size(), 5u);
    EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 4),
              (std::vector<double>{1, 1, 1, 1}));
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 0.02), sleeps.end());
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](double s) { return s <= 5; }));
    ASSERT_TRUE(f.summary());
}

// Every pass first has the governor announce the user's mode, before it
// waits for a folder that is opening.
TEST(FolderManagerCatalogTest, GovernedWalkAnnouncesTheModeBeforeWaitingForTheBrowser) {
    PacingFixture f;
    f.governor->announceMode(false);
    f.time.clock().advance(BTBackgroundGovernor::idleAfter + 1);
    f.scheduler->opening = true;
    std::vector<std::string> announcedBeforeFirstSleep;
    f.onSleep = [&](double seconds) {
        if (seconds != 1.0 || !f.scheduler->opening) return;
        f.scheduler->opening = false;
        announcedBeforeFirstSleep = f.linesStartingWith("🕰️ GOVERNATORE: ");
    };
    f.walk();
    EXPECT_EQ(announcedBeforeFirstSleep,
              (std::vector<std::string>{
                  "🕰️ GOVERNATORE: INATTIVO da 60s — lo sfondo va a piena potenza"}));
    ASSERT_TRUE(f.summary());
}

// No sleep is longer than 5 s, the scheduler's pause neither, and the
// governor is asked again after the pause and the cache's queues, just before
// the slot.
TEST(FolderManagerCatalogTest, GovernedWalkAsksTheGovernorAgainBeforeTheSlot) {
    PacingFixture f;
    int pauses = 0;
    f.scheduler->pause = [&]() -> std::optional<double> {
        if (++pauses == 1) return 30.0;
        // The folder starts opening after the governor's first answer of this pass.
        if (pauses == 2) f.scheduler->opening = true;
        return std::nullopt;
    };
    f.onSleep = [&](double seconds) {
        if (seconds == 1.0) f.scheduler->opening = false;
    };
    f.walk();
    const auto sleeps = f.recordedSleeps();
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 3),
              (std::vector<double>{5, 1, 0.02}));
    ASSERT_TRUE(f.summary());
}

// The relist order ranks folders from the user's own home folder, as the
// user database gives it, whatever $HOME says.
TEST(FolderManagerCatalogTest, RelistOrderRanksFromTheUsersHomeFolder) {
    const fs::path elsewhere = platform::testing::makeScratchFolder("home");
    const char* given = std::getenv("HOME");
    const std::optional<std::string> before =
        given ? std::optional<std::string>(given) : std::nullopt;
    ::setenv("HOME", elsewhere.c_str(), 1);
    const CatalogRelistPaths paths = CatalogRelistPaths::standard();
    if (before) {
        ::setenv("HOME", before->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    if (!platform::Paths::userDatabaseHome()) GTEST_SKIP() << "no home in the user database";
    const std::string expected = platform::Paths::userDatabaseHome()->string();
    EXPECT_EQ(paths.home, expected.size() > 1 && expected.back() == '/'
                              ? expected.substr(0, expected.size() - 1)
                              : expected);
}

TEST(FolderManagerCatalogTest, NewGenerationStopsTheWalkAndKeepsItsListings) {
    PacingFixture f;
    f.time.clock().advance(BTBackgroundGovernor::idleAfter + 1);
    int grants = 0;
    f.onSleep = [&](double seconds) {
        if (seconds == 0.02 && ++grants == 2) {
            f.manager->beginCatalogGeneration();  // as a change of the favourites does
        }
    };
    const auto before = f.manager->catalogImages().size();
    f.walk();
    EXPECT_FALSE(f.summary().has_value());
    EXPECT_EQ(f.foldersStoredWithNewTime(), 26) << "25 relists, then one more after re-acquiring";
    EXPECT_FALSE(f.manager->isCatalogWalkInFlight());
    EXPECT_EQ(f.manager->catalogImages().size(), before);
    EXPECT_FALSE(f.governor->job().owner.has_value());

    // A publication of the stopped walk that was still queued is dropped.
    f.manager->publishCatalog(f.manager->currentCatalogGeneration() - 1, {}, {}, {}, true);
    EXPECT_EQ(f.manager->catalogImages().size(), before);
}

TEST(FolderManagerCatalogTest, WalkWaitingForTheCacheStopsAfterItsSleep) {
    PacingFixture f;
    f.cache->setLoad({.inFlight = 1});
    f.onSleep = [&](double) { f.manager->beginCatalogGeneration(); };
    f.walk();
    EXPECT_EQ(f.recordedSleeps(), (std::vector<double>{1.0}));
    EXPECT_FALSE(f.summary().has_value());
    EXPECT_EQ(f.foldersStoredWithNewTime(), 0);
    EXPECT_FALSE(f.manager->isCatalogWalkInFlight());
}

TEST(FolderManagerCatalogTest, FoldersUnderTheOpenFolderAreRelistedFirst) {
    CatalogFixture f;
    const fs::path root = f.scratch / "F";
    for (const char* name : {"x1/x1.jpg", "x2/x2.jpg", "open/y1/y1.jpg", "open/y2/y2.jpg"}) {
        writeFile(root / name);
    }
    f.setFavorites({root});
    f.walk();
    ASSERT_EQ(f.linesStartingWith("📚 Catalog: da rielencare in ").size(), 1u);
    EXPECT_EQ(f.linesStartingWith("📚 Catalog: da rielencare in ").front(),
              "📚 Catalog: da rielencare in " + root.string() +
                  " — cartella aperta 0, utente 1, sistema/cache 0");

    for (const char* name : {"x1", "x2", "open/y1", "open/y2"}) {
        setModificationTime(root / name, modificationTime(root / name) + 1);
    }
    f.indexer.rows.clear();
    const std::string open = (root / "open").string();
    bool focused = false;
    f.onSleep = [&](double) {
        if (focused) return;
        focused = true;
        f.manager->setCatalogFocusForTesting(open);
    };
    f.walk();

    EXPECT_EQ(f.linesStartingWith("📚 Catalog: 2 cartelle da rielencare sotto " + open +
                                  " passano in testa")
                  .size(),
              1u);
    const auto relisted = f.indexer.rowPaths();
    ASSERT_EQ(relisted.size(), 4u);
    const std::string outside = (root / "x").string();
    EXPECT_TRUE(relisted[0].starts_with(outside)) << "chosen before the focus moved";
    EXPECT_TRUE(relisted[1].starts_with(open + "/") && relisted[2].starts_with(open + "/"));
    EXPECT_TRUE(relisted[3].starts_with(outside));
}

TEST(FolderManagerCatalogTest, RebuildStartsWalksOnlyWhenNeeded) {
    CatalogFixture f;
    auto generation = [&] { return f.manager->currentCatalogGeneration(); };

    f.walk(false);  // no favourites
    EXPECT_EQ(generation(), 1);
    EXPECT_TRUE(f.manager->catalogTypes.get().empty());
    ASSERT_TRUE(f.summary());
    EXPECT_TRUE(f.summary()->starts_with("📚 Catalog: 0 file · 0 cartelle guardate, 0 rielencate"));

    f.walk(false);
    EXPECT_EQ(generation(), 1) << "same key within 20 s of an empty catalogue";
    f.time.clock().advance(21);
    f.walk(false);
    EXPECT_EQ(generation(), 2);

    const fs::path a = f.scratch / "A", b = f.scratch / "B";
    writeFile(a / "a.jpg");
    writeFile(b / "b.jpg");
    f.setFavorites({a, b});
    f.walk(false);
    EXPECT_EQ(generation(), 3);
    f.time.clock().advance(600);
    f.walk(false);
    EXPECT_EQ(generation(), 3) << "same key 10 minutes after a build of a full catalogue";
    f.setFavorites({b, a});
    f.walk(false);
    EXPECT_EQ(generation(), 4) << "reordered favourites";

    f.setFavorites({a});
    f.manager->rebuildCatalog(false);
    f.time.clock().advance(1000);
    f.manager->rebuildCatalog(false);  // that key's walk is still in flight
    EXPECT_EQ(generation(), 5);
    f.manager->rebuildCatalog(true);
    EXPECT_EQ(generation(), 6);
    f.time.runUntilIdle();
    EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"a.jpg"}));
}

TEST(FolderManagerCatalogTest, AListingDiffersFromTheCatalogueByTheImagesDirectlyInItsFolder) {
    auto images = [](std::vector<std::string> paths) {
        std::vector<ImageFile> files;
        for (auto& path : paths) {
            ImageFile file;
            file.id = path;
            file.url = platform::URL::fileURL(path);
            files.push_back(std::move(file));
        }
        return files;
    };
    const std::vector<std::string> roots{"/p"};
    const auto catalogue = images({"/p/T/a.jpg", "/p/T/b.cr2", "/p/T/sub/c.jpg", "/p/d.jpg"});
    const struct {
        std::string folder;
        std::vector<std::string> listed;
        bool differs;
    } cases[] = {
        {"/p/T", {"/p/T/a.jpg", "/p/T/b.cr2"}, false},
        // Subfolders' images, masks and files the browser does not show count nowhere.
        {"/p/T",
         {"/p/T/b.cr2", "/p/T/a.jpg", "/p/T/sub/c.jpg", "/p/T/a.mask.png", "/p/T/n.txt"},
         false},
        {"/p/T", {"/p/T/a.jpg", "/p/T/b.cr2", "/p/T/a.dng"}, true},       // a conversion
        {"/p/T", {"/p/T/a.jpg", "/p/T/a copy.jpg", "/p/T/b.cr2"}, true},  // an alias
        {"/p/T", {"/p/T/a.jpg"}, true},                                   // one went away
        {"/p/T", {"/p/T/a.jpg", "/p/T/x.cr2"}, true},                     // as many, another
        {"/p", {"/p/d.jpg"}, false},
        {"/q", {"/q/e.jpg"}, false},  // outside the favourites
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderCatalog::holdsOtherwise(catalogue, roots, c.folder, c.listed), c.differs)
            << c.folder << " " << c.listed.size();
    }
}

// A file added to a catalogued folder (converted, saved or aliased there)
// counts in the catalogue once the folder's listing shows it, without waiting
// for the next periodic walk.
TEST(FolderManagerCatalogTest, AListingWithNewImagesWalksTheFavouritesAgain) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A";
    writeFile(a / "a.jpg");
    f.setFavorites({a});
    f.walk();
    ASSERT_EQ(f.countOf(jpeg), 1);
    const auto open = [&] {
        f.manager->navigateTo(platform::URL::fileURL(a.string(), true));
        f.time.runUntilIdle();
    };
    open();
    EXPECT_EQ(f.countOf(jpeg), 1) << "a listing the catalogue holds walks nothing";
    writeFile(a / "a copy.jpg");
    writeFile(a / "a.png");
    f.time.clock().advance(60);
    f.manager->refreshCurrentFolder();
    f.time.runUntilIdle();
    EXPECT_EQ(f.countOf(jpeg), 2);
    EXPECT_EQ(f.countOf(png), 1);
}

TEST(FolderManagerCatalogTest, PublicationKeepsTicksAndDropsStaleResults) {
    CatalogFixture f;
    auto image = [](const std::string& name) {
        ImageFile file;
        file.id = "/p/" + name;
        file.url = platform::URL::fileURL(file.id);
        return file;
    };
    const std::int64_t g = f.manager->currentCatalogGeneration();
    f.manager->publishCatalog(g, {image("b.jpg"), image("a.png")}, {{jpeg, 1}, {png, 1}}, {},
                              false);
    EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"b.jpg", "a.png"})) << "progress as is";
    EXPECT_FALSE(f.manager->isFilteringInProgress.get());
    f.manager->publishCatalog(g, {image("c.jpg")}, {{jpeg, 1}}, {}, false);
    EXPECT_EQ(f.catalogNames().size(), 2u) << "later progress is dropped";

    auto ticked = f.manager->catalogTypes.get();
    ASSERT_EQ(ticked.size(), 2u);
    for (auto& type : ticked) type.isSelected = type.name == jpeg;
    f.manager->setCatalogTypes(ticked);
    f.time.runUntilIdle();
    f.time.advanceAndRun(1);

    f.manager->publishCatalog(g, {image("z.jpg"), image("c.tif")},
                              {{jpeg, 1}, {fileTypeDisplayName("tif"), 1}}, {}, true);
    EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"c.tif", "z.jpg"})) << "final is sorted";
    const auto types = f.manager->catalogTypes.get();
    ASSERT_EQ(types.size(), 2u);
    for (const auto& type : types) EXPECT_EQ(type.isSelected, type.name == jpeg) << type.name;
    EXPECT_TRUE(f.manager->isFilteringInProgress.get()) << "a ticked type refilters";
    EXPECT_EQ(f.indexer.reconciled, (std::vector<std::size_t>{2}));

    f.manager->publishCatalog(g - 1, {}, {}, {}, true);
    EXPECT_EQ(f.catalogNames().size(), 2u);
}

TEST(FolderManagerCatalogTest, RestoreAcceptsTheStoredCatalogOnlyWhenFavouritesWereRemoved) {
    CatalogFixture f;
    const fs::path a = f.scratch / "A", b = f.scratch / "B", c = f.scratch / "C";
    writeFile(a / "a.jpg");
    writeFile(b / "b.jpg");
    writeFile(c / "c.jpg");
    f.setFavorites({a, b});
    f.walk();
    ASSERT_EQ(f.catalogNames().size(), 2u);

    f.recreate();
    f.setFavorites({a});
    f.manager->restoreCatalogFromDisk();
    f.time.runUntilIdle();
    EXPECT_EQ(f.catalogNames(), (std::vector<std::string>{"a.jpg"}));
    EXPECT_FALSE(f.manager->catalogImages().front().byteSize.has_value());
    EXPECT_EQ(f.countOf(jpeg), 1);
    EXPECT_EQ(f.linesStartingWith("💾 Catalog restored from disk: 1 files").size(), 1u);

    f.manager->restoreCatalogFromDisk();  // the catalogue is no longer empty
    f.time.runUntilIdle();
    EXPECT_EQ(f.linesStartingWith("💾 Catalog restored from disk").size(), 1u);

    f.recreate();
    f.setFavorites({a, c});
    f.manager->restoreCatalogFromDisk();
    f.time.runUntilIdle();
    EXPECT_TRUE(f.manager->catalogImages().empty()) << "an added favourite refuses the store";
}

}  // namespace
}  // namespace quillmarsh
