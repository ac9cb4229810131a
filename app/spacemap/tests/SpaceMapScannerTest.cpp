#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/tests/SpaceMapTreeFixture.hpp"
#include "platform/SQLiteDatabase.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using testing::duFileBytes;
using testing::makeTree;
using testing::writeFile;

struct Recorder {
    std::mutex lock;
    std::vector<std::string> lines;
    int delays = 0, acquired = 0, released = 0;
};

SpaceMapIndex::Ports testPorts(const fs::path& database, std::shared_ptr<Recorder> rec) {
    SpaceMapIndex::Ports ports;
    ports.databasePath = database;
    ports.log = [rec](std::string line) {
        std::lock_guard guard(rec->lock);
        rec->lines.push_back(std::move(line));
    };
    ports.tryAcquireSlot = [rec](std::string_view) {
        std::lock_guard guard(rec->lock);
        ++rec->acquired;
        return true;
    };
    ports.releaseSlot = [rec] {
        std::lock_guard guard(rec->lock);
        ++rec->released;
    };
    return ports;
}

struct SpaceMapScanner : ::testing::Test {
    platform::testing::TestTimeScope time;
    fs::path dir = platform::testing::makeScratchFolder("scan");
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();

    std::shared_ptr<SpaceMapIndex> makeIndex(SpaceMapIndex::Ports ports) {
        return std::make_shared<SpaceMapIndex>(std::move(ports));
    }
    std::shared_ptr<SpaceMapIndex> makeIndex() {
        return makeIndex(testPorts(dir / "db" / "spacemap.sqlite", rec));
    }
    std::optional<SpaceMapDirRecord> record(SpaceMapIndex& index, const fs::path& folder) {
        return index.withStore([&](SpaceMapStore& s) { return s.readDirRecord(folder.string()); });
    }
    // Steps the clock until the index has no pass of `path` pending.
    void runPassesOf(SpaceMapIndex& index, const std::string& path) {
        for (int i = 0; i < 100000 && index.isPending(path); ++i) {
            time.clock().advance(0.05);
            std::this_thread::yield();
        }
        ASSERT_FALSE(index.isPending(path));
        drain();
    }
    // Runs queued work (that waits on no clock) until every queue is idle.
    void drain() {
        while (!platform::DispatchQueue::waitUntilIdleOrMainWork()) time.runUntilIdle();
        time.runUntilIdle();
    }
};

// Totals equal du's figure for the same files; every folder's row holds its
// subtree, and photos leave out vector documents and masks.
TEST_F(SpaceMapScanner, TotalsEqualDuOnAGeneratedTree) {
    const auto root = dir / "tree";
    const auto expected = makeTree(root, 3, 3, 7);
    ASSERT_EQ(duFileBytes(root), expected);
    auto index = makeIndex();
    auto pass = index->indexFolderTree(root.string(), false);
    EXPECT_EQ(pass.folders, 1 + 3 + 9 + 27);
    auto top = record(*index, root);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->bytes, expected);
    EXPECT_EQ(top->files, 40 * 7);
    EXPECT_EQ(top->dirs, 39);
    EXPECT_TRUE(top->complete);
    // jpg, CR2, tif are photos; xmp, mov, pdf and mask.png are not.
    EXPECT_EQ(top->photos, 40 * 3);
    EXPECT_EQ(record(*index, root / "d1" / "d2")->bytes, duFileBytes(root / "d1" / "d2"));
    auto children =
        index->withStore([&](SpaceMapStore& s) { return s.readStoredChildren(root.string()); });
    EXPECT_EQ(children.size(), 7u + 3u);
    ASSERT_EQ(rec->lines.size(), 1u);
    EXPECT_NE(rec->lines[0].find("🗺️ SpaceMapIndex: indexed tree — 40 folders in"),
              std::string::npos);
    // A second pass of the unchanged tree writes and logs nothing.
    EXPECT_EQ(index->indexFolderTree(root.string(), false).folders, 0);
    EXPECT_EQ(rec->lines.size(), 1u);
}

// A file added two levels down changes no ancestor's time, yet reaches the
// root's totals; only the changed branch is walked again.
TEST_F(SpaceMapScanner, AChangeTwoLevelsDownReachesTheRoot) {
    const auto root = dir / "tree";
    const auto before = makeTree(root, 3, 2, 3);
    auto index = makeIndex();
    index->indexFolderTree(root.string(), false);
    ASSERT_EQ(record(*index, root)->bytes, before);
    writeFile(root / "d0" / "d1" / "new.jpg", 5000);
    fs::remove(root / "d1" / "d0" / "d0" / "IMG_1.jpg");
    const auto after = duFileBytes(root);
    ASSERT_NE(after, before);
    auto pass = index->indexFolderTree(root.string(), false);
    EXPECT_EQ(record(*index, root)->bytes, after);
    // The root, d0, d0/d1, d1, d1/d0, d1/d0/d0: the rest came from the store.
    EXPECT_EQ(pass.folders, 6);
    fs::remove_all(root / "d1" / "d1");
    index->indexFolderTree(root.string(), false);
    EXPECT_EQ(record(*index, root)->bytes, duFileBytes(root));
    EXPECT_FALSE(record(*index, root / "d1" / "d1" / "d0"));
}

// Links are neither followed nor counted, a folder met twice is walked once,
// hard-linked files count once, as du counts them; odd names are kept as bytes.
TEST_F(SpaceMapScanner, LinksLoopsAndOddNamesDoNotDoubleCount) {
    const auto root = dir / "tree";
    makeTree(root, 2, 2, 3);
    fs::create_directory_symlink(root, root / "d0" / "loop");
    fs::create_directory_symlink("..", root / "d1" / "up");
    fs::create_symlink(root / "d0" / "IMG_0.CR2", root / "link.CR2");
    fs::create_hard_link(root / "d0" / "IMG_1.jpg", root / "d1" / "again.jpg");
    writeFile(root / "caf\xe9-latin1.jpg", 777);
    writeFile(root / "d1" / "\xff\xfe.tif", 333);
    auto index = makeIndex();
    index->indexFolderTree(root.string(), false);
    auto top = record(*index, root);
    EXPECT_EQ(top->bytes, duFileBytes(root));
    EXPECT_TRUE(top->complete);
    auto children =
        index->withStore([&](SpaceMapStore& s) { return s.readStoredChildren(root.string()); });
    EXPECT_TRUE(
        std::ranges::any_of(children, [](auto& c) { return c.name == "caf\xe9-latin1.jpg"; }));
    EXPECT_FALSE(std::ranges::any_of(children, [](auto& c) { return c.name == "link.CR2"; }));
}

// A bind mount shows a folder twice: it is walked once and its second parent
// is marked incomplete. Needs the right to mount; elsewhere it is skipped.
TEST_F(SpaceMapScanner, BindMountedFolderIsCountedOnce) {
    const auto root = dir / "tree";
    makeTree(root, 1, 2, 4);
    fs::create_directory(root / "d1" / "mnt");
    const std::string mount = "mount --bind " + testing::quoted(root / "d0") + " " +
                              testing::quoted(root / "d1" / "mnt") + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no bind mounts here";
    auto index = makeIndex();
    index->indexFolderTree(root.string(), false);
    auto top = record(*index, root);
    std::system(("umount " + testing::quoted(root / "d1" / "mnt")).c_str());
    EXPECT_EQ(top->bytes, duFileBytes(root));
    EXPECT_FALSE(top->complete);
}

// The walk of an unprivileged user: what it cannot list is marked incomplete
// up to the root, and the totals are those of what it can read.
TEST_F(SpaceMapScanner, UnreadableFolderMakesEveryAncestorIncomplete) {
    if (const char* walk = std::getenv("QM_SPACEMAP_WALK")) {
        auto index = makeIndex(testPorts(std::getenv("QM_SPACEMAP_DB"), rec));
        (void)index->indexFolderTree(walk, false);
        const fs::path tree = walk;
        auto complete = [&](const fs::path& p) {
            auto r = record(*index, p);
            return r ? (r->complete ? 1 : 0) : -1;
        };
        std::printf("TOTALS %lld %d %d %d %d\n",
                    static_cast<long long>(record(*index, tree)->bytes), complete(tree),
                    complete(tree / "d1"), complete(tree / "d1" / "d0"), complete(tree / "d0"));
        GTEST_SKIP() << "child";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    const fs::path shared = fs::path("/tmp") / ("qm-test-spacemap-" + std::to_string(::getpid()));
    fs::remove_all(shared);
    const auto readable = makeTree(shared / "tree", 2, 2, 3);
    const auto locked = shared / "tree" / "d1" / "d0" / "locked";
    fs::create_directories(locked / "inner");
    writeFile(locked / "secret.jpg", 4096);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::owner_all);
    const auto db = shared / "db";
    fs::create_directories(db);
    fs::permissions(db, fs::perms::all);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command =
        "cd / && QM_SPACEMAP_WALK=" + testing::quoted(shared / "tree") +
        " QM_SPACEMAP_DB=" + testing::quoted(db / "spacemap.sqlite") +
        " XDG_DATA_HOME=" + testing::quoted(db) + " XDG_CACHE_HOME=" + testing::quoted(db) +
        " XDG_CONFIG_HOME=" + testing::quoted(db) + " HOME=" + testing::quoted(db) +
        " TMPDIR=" + testing::quoted(db) + " setpriv --reuid=65534 --regid=65534 --clear-groups " +
        testing::quoted(self) +
        " --gtest_filter=SpaceMapScanner.UnreadableFolderMakesEveryAncestorIncomplete 2>&1";
    const auto output = testing::commandOutput(command);
    long long bytes = -1;
    int root = -2, d1 = -2, d1d0 = -2, d0 = -2;
    const auto at = output.find("TOTALS ");
    ASSERT_NE(at, std::string::npos) << output;
    std::sscanf(output.c_str() + at, "TOTALS %lld %d %d %d %d", &bytes, &root, &d1, &d1d0, &d0);
    EXPECT_EQ(bytes, readable);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(d1, 0);
    EXPECT_EQ(d1d0, 0);
    EXPECT_EQ(d0, 1);
    // du, as the same user, counts the same readable files (less the folders'
    // own sizes, which find lists as that user too).
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const auto tree = testing::quoted(shared / "tree");
    const auto du =
        testing::commandOutput(asNobody + "du -sb --exclude='.*' " + tree + " 2>/dev/null");
    const auto dirs = testing::commandOutput(asNobody + "find " + tree +
                                             " -type d -printf '%s\\n' 2>/dev/null | "
                                             "awk '{s+=$1} END {print s}'");
    EXPECT_EQ(std::stoll(du) - std::stoll(dirs), readable) << du << " " << dirs;
    fs::remove_all(shared);
}

// Progress reaches the store and the views every 0.5 s of the clock while a
// pass runs; a user pass never asks the governor.
TEST_F(SpaceMapScanner, PartialFlushEveryHalfSecondRaisesRevision) {
    const auto root = dir / "tree";
    makeTree(root, 2, 3, 2);
    auto ports = testPorts(dir / "db" / "spacemap.sqlite", rec);
    std::optional<SpaceMapDirRecord> partial;
    std::shared_ptr<SpaceMapIndex> index;
    int steps = 0;
    ports.backgroundDelay = [] { return std::optional<double>(5.0); };
    ports.afterStep = [&] {
        time.clock().advance(0.125);
        if (++steps == 13) partial = record(*index, root);
    };
    index = makeIndex(std::move(ports));
    index->indexFolderTree(root.string(), false);
    time.runUntilIdle();
    // 13 folders: 25 steps, a flush every 4 steps.
    EXPECT_EQ(index->revision.get(), 6u);
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->complete);
    EXPECT_GT(partial->bytes, 0);
    EXPECT_TRUE(record(*index, root)->complete);
    EXPECT_EQ(rec->acquired, 0);
}

// Each folder's write and each frame of a flush is its own transaction: a
// second connection sees every row the index has written, at every step.
TEST_F(SpaceMapScanner, EachWriteIsCommittedAtOnce) {
    const auto root = dir / "tree";
    makeTree(root, 2, 3, 2);
    const auto file = dir / "db" / "spacemap.sqlite";
    auto ports = testPorts(file, rec);
    std::shared_ptr<SpaceMapIndex> index;
    std::optional<platform::SQLiteDatabase> other;
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;  // the index's, the other's
    const auto count = [](platform::SQLiteDatabase& db) -> std::int64_t {
        auto select = db.prepare("SELECT count(*) FROM dirs");
        if (!select || (*select)->step() != SQLITE_ROW) return -1;
        const auto rows = (*select)->integer(0);
        (*select)->reset();
        return rows;
    };
    ports.afterStep = [&] {
        time.clock().advance(0.125);
        if (!other) {
            auto opened = platform::SQLiteDatabase::open(file);
            ASSERT_TRUE(opened);
            other.emplace(std::move(*opened));
        }
        const auto own = index->withStore(
            [&](SpaceMapStore& s) { return s.readStoredFoldersBelow(dir.string()).size(); });
        counts.emplace_back(std::int64_t(own), count(*other));
    };
    index = makeIndex(std::move(ports));
    index->indexFolderTree(root.string(), false);
    time.runUntilIdle();
    ASSERT_FALSE(counts.empty());
    for (std::size_t k = 0; k < counts.size(); ++k)
        EXPECT_EQ(counts[k].first, counts[k].second) << "step " << k + 1;
    EXPECT_GT(counts.back().second, 0);
}

// A background pass takes the slot, gives it back every 25 steps and at its
// end; when the machine stays busy it gives up after 120 s of clock time.
TEST_F(SpaceMapScanner, BackgroundPassSharesTheSlotAndGivesUpWhenBusy) {
    const auto root = dir / "tree";
    makeTree(root, 2, 4, 1);  // 21 folders, 41 steps
    {
        auto index = makeIndex();
        index->requestIndex(platform::URL::fileURL(root.string(), true), false);
        runPassesOf(*index, root.string());
        EXPECT_TRUE(record(*index, root)->complete);
        EXPECT_EQ(rec->acquired, 2);
        EXPECT_EQ(rec->released, 2);
    }
    auto busy = testPorts(dir / "db2" / "spacemap.sqlite", rec);
    std::atomic<int> asked{0};
    busy.cacheBusy = [&] {
        ++asked;
        return true;
    };
    auto index = makeIndex(std::move(busy));
    index->requestIndex(platform::URL::fileURL(root.string(), true), false);
    // The pass sleeps a second after each busy answer: the clock moves only
    // while it sleeps, so it counts every second of its wait however late the
    // pass's thread runs.
    for (int i = 0; i < 10'000'000 && index->isPending(root.string()); ++i) {
        if (time.clock().waitersNotYetDue() > 0)
            time.clock().advance(1.0);
        else
            std::this_thread::yield();
    }
    ASSERT_FALSE(index->isPending(root.string()));
    drain();
    EXPECT_NEAR(asked.load(), 120, 1);  // one answer a second of the 120 (rounding aside)
    EXPECT_FALSE(record(*index, root));
    std::lock_guard guard(rec->lock);
    EXPECT_NE(rec->lines.back().find(" (sospesa: la macchina era occupata)"), std::string::npos);
}

// Requests are merged while a pass of the folder or an enclosing one is
// pending and held back 60 s after a pass; rescan clears those throttles.
TEST_F(SpaceMapScanner, RequestsMergeAndThrottleAndRescanClears) {
    const auto root = dir / "tree";
    makeTree(root, 2, 2, 2);
    auto ports = testPorts(dir / "db" / "spacemap.sqlite", rec);
    std::atomic<bool> hold{true};
    ports.backgroundDelay = [&]() -> std::optional<double> {
        if (hold) return 1.0;  // holds the pass back
        return std::nullopt;
    };
    auto index = makeIndex(std::move(ports));
    auto url = [&](const fs::path& p) { return platform::URL::fileURL(p.string(), true); };
    index->requestIndex(url(root), false);
    index->requestIndex(url(root / "d0"), true);  // covered by the pending root
    index->requestIndex(url(root), true);
    EXPECT_TRUE(index->isPending(root.string()));
    EXPECT_FALSE(index->isPending((root / "d0").string()));
    hold = false;
    runPassesOf(*index, root.string());
    EXPECT_TRUE(record(*index, root)->complete);
    // Within 60 s the same folder is not asked for again.
    fs::remove(root / "d0" / "IMG_0.CR2");
    index->requestIndex(url(root), true);
    EXPECT_FALSE(index->isPending(root.string()));
    // A rescan of d0/d1 inside the root forgets it and its ancestors and walks the root.
    index->rescan(url(root / "d0" / "d1"), url(root));
    drain();
    EXPECT_EQ(record(*index, root)->bytes, duFileBytes(root));
    std::lock_guard guard(rec->lock);
    EXPECT_TRUE(std::ranges::any_of(rec->lines, [&](const std::string& l) {
        return l == "🗺️ SpaceMapIndex: rescan requested for " + (root / "d0" / "d1").string();
    }));
}

// A rescan asks for its pass like any request: while a pass of an enclosing
// folder is pending, that pass covers it and no second pass runs.
TEST_F(SpaceMapScanner, RescanInsidePendingPassIsCoveredByIt) {
    const auto root = dir / "tree";
    makeTree(root, 2, 2, 2);
    auto ports = testPorts(dir / "db" / "spacemap.sqlite", rec);
    std::atomic<bool> hold{true};
    ports.backgroundDelay = [&]() -> std::optional<double> {
        if (hold) return 1.0;
        return std::nullopt;
    };
    auto index = makeIndex(std::move(ports));
    const auto inner = root / "d0" / "d1";
    index->requestIndex(platform::URL::fileURL(root.string(), true), false);
    index->rescan(platform::URL::fileURL(inner.string(), true), std::nullopt);
    index->withStore([](SpaceMapStore&) {});  // the rescan's block has run
    EXPECT_FALSE(index->isPending(inner.string()));
    hold = false;
    runPassesOf(*index, root.string());
    EXPECT_EQ(record(*index, root)->bytes, duFileBytes(root));
    std::lock_guard guard(rec->lock);
    EXPECT_TRUE(std::ranges::none_of(rec->lines, [](const std::string& l) {
        return l.starts_with("🗺️ SpaceMapIndex: indexed d1 ");
    }));
}

// The size lookup: none for a folder never measured (and one background
// request per 1800 s), none on an unmounted volume, stale complete totals at
// once, partial totals hidden while a covering pass is pending.
TEST_F(SpaceMapScanner, PhotoTotalsLookup) {
    const auto root = dir / "tree";
    makeTree(root, 1, 2, 7);
    auto ports = testPorts(dir / "db" / "spacemap.sqlite", rec);
    ports.isOnUnmountedVolume = [](std::string_view path) { return path.starts_with("/media/"); };
    auto index = makeIndex(std::move(ports));
    const auto url = platform::URL::fileURL(root.string(), true);
    EXPECT_FALSE(index->photoTotals(platform::URL::fileURL("/media/ann/Card/DCIM", true)));
    EXPECT_FALSE(index->photoTotals(url));
    runPassesOf(*index, root.string());
    auto totals = index->photoTotals(url);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->photos, 3 * 3);
    // Stale (the folder changed) but complete: answered, and no second request.
    writeFile(root / "more.jpg", 10);
    time.clock().advance(100);
    EXPECT_EQ(index->photoTotals(url), totals);
    EXPECT_FALSE(index->isPending(root.string()));
    // Partial while a pass is pending: hidden.
    index->withStore([&](SpaceMapStore& s) {
        std::vector<SpaceMapStore::PartialFolder> partial{
            {root.string(), *s.readDirRecord(root.string())}};
        s.writePartialFolders(partial);
    });
    time.clock().advance(1800);
    EXPECT_FALSE(index->photoTotals(url));
    runPassesOf(*index, root.string());
    EXPECT_EQ(index->photoTotals(url)->photos, 3 * 3 + 1);
}

// 100,000 files in one folder: one pass, every byte counted.
using SpaceMapScannerSlow = SpaceMapScanner;
TEST_F(SpaceMapScannerSlow, HundredThousandFilesInOneFolder) {
    const auto root = dir / "many";
    fs::create_directories(root);
    std::int64_t total = 0;
    for (int i = 0; i < 100000; ++i) {
        const int fd = ::open((root / fmt::format("f{}.jpg", i)).c_str(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const auto size = static_cast<off_t>(i % 97);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        total += size;
    }
    auto index = makeIndex();
    index->indexFolderTree(root.string(), false);
    EXPECT_EQ(record(*index, root)->bytes, total);
    EXPECT_EQ(record(*index, root)->files, 100000);
    EXPECT_EQ(duFileBytes(root), total);
}

}  // namespace
}  // namespace quillmarsh
