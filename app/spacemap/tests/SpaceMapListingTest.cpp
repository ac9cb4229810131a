/*
 * Exercises listings from the bottom up: families by file name, the photos-only filter on entries
 * made in memory, then the builder against real files and a real index. The fixture keeps its
 * database in a scratch folder beside the test's files. A build returns its listing at once, while
 * its row and the measuring it requests are finished later, so tests drain before they read rows
 * or expect subfolders to be current. The overview tests then check which folders open under the
 * limits and which count as pending.
 */
#include <fmt/format.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapListing.hpp"
#include "app/spacemap/SpaceMapTreeBuilder.hpp"
#include "app/spacemap/tests/SpaceMapTreeFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::writeFile;

// Extensions match in any case, but an earlier part of the name can outrank the last one:
// "IMG_0001.mask.png" and "IMG_0001.xmp.conflict-1.jpg" are sidecars although they end like
// pictures.
TEST(SpaceMapListing, FamiliesByName) {
    struct Case {
        const char* name;
        SpaceMapFamily family;
    } cases[] = {
        {"IMG_0001.JPG", SpaceMapFamily::photo},
        {"IMG_0001.jpe", SpaceMapFamily::photo},
        {"Scan.HEIF", SpaceMapFamily::photo},
        {"Layout.PSB", SpaceMapFamily::raster},
        {"scan.tif", SpaceMapFamily::raster},
        {"clip.M4V", SpaceMapFamily::video},
        {"notes", SpaceMapFamily::other},
        {"archive.zip", SpaceMapFamily::other},
        {"IMG_0001.mask.png", SpaceMapFamily::sidecar},
        {"IMG_0001.xmp.conflict-2", SpaceMapFamily::sidecar},
        {"IMG_0001.xmp.conflict-1.jpg", SpaceMapFamily::sidecar},
        {"settings.pp3", SpaceMapFamily::sidecar},
        {"IMG_0001.RRDATA", SpaceMapFamily::sidecar},
        {"IMG_0001.X3F", SpaceMapFamily::raw},
        {"IMG_0001.dng", SpaceMapFamily::raw},
        {"IMG_0001.CR3", SpaceMapFamily::raw},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spaceMapFamily(URL::fileURL(std::string("/p/") + c.name)), c.family) << c.name;
}

SpaceMapEntry leaf(const std::string& path, std::int64_t bytes, bool isFolder = false,
                   bool pending = false) {
    const auto url = URL::fileURL(path, isFolder);
    return {
        SpaceMapLeaf{url, url.lastPathComponent(), bytes, spaceMapFamily(url), isFolder, pending}};
}

// The size is the sum of the children, so a test states sizes at the leaves alone; "/r/raw" below
// comes to 500 + 400 + 50 = 950.
SpaceMapEntry group(const std::string& path, std::vector<SpaceMapEntry> children,
                    bool pending = false) {
    std::int64_t bytes = 0;
    for (const auto& c : children) bytes += c.bytes();
    const auto url = URL::fileURL(path, true);
    return {SpaceMapGroup{url, url.lastPathComponent(), bytes, std::move(children), pending}};
}

// In "raw" the text file goes and "sub" shrinks from 400 to its 100 photo bytes, giving 600 and
// moving it ahead of "docs", which falls from 910 to 10. "empty" and "gone" both drop to 0, but
// the pending one stays because its contents are not final. An unknown photo size (nullopt) keeps
// the folder at its full 300, while a known 0 removes "nophotos".
TEST(SpaceMapListing, PhotosOnlyRecomputesAndResortsEveryLevel) {
    SpaceMapListing listing;
    listing.folder = URL::fileURL("/r", true);
    listing.folderCount = 4;
    listing.pendingFolders = 2;
    listing.entries = {
        group("/r/docs", {leaf("/r/docs/a.zip", 900), leaf("/r/docs/b.jpg", 10)}),
        group("/r/raw",
              {leaf("/r/raw/a.CR2", 500), leaf("/r/raw/sub", 400, true), leaf("/r/raw/x.txt", 50)}),
        group("/r/empty", {leaf("/r/empty/z.txt", 5)}, true),
        group("/r/gone", {leaf("/r/gone/z.txt", 5)}),
        leaf("/r/unmeasured", 300, true),
        leaf("/r/nophotos", 250, true),
        leaf("/r/c.jpg", 20),
    };
    // Folder leaves of all levels are asked for in one call: "sub", "unmeasured" and "nophotos".
    // Groups are not among them, as their photo bytes follow from their children.
    int lookups = 0;
    const auto filtered = photosOnlyListing(listing, [&](const std::vector<URL>& folders) {
        ++lookups;
        EXPECT_EQ(folders.size(), 3u);
        return SpaceMapPhotoBytes{
            {"/r/raw/sub", 100}, {"/r/unmeasured", std::nullopt}, {"/r/nophotos", 0}};
    });
    EXPECT_EQ(lookups, 1);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& e : filtered.entries) got.emplace_back(e.url().lastPathComponent(), e.bytes());
    const std::vector<std::pair<std::string, std::int64_t>> want{
        {"raw", 600}, {"unmeasured", 300}, {"c.jpg", 20}, {"docs", 10}, {"empty", 0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(filtered.fileCount, 3);  // a.CR2, b.jpg, c.jpg; never folder leaves
    EXPECT_EQ(filtered.totalBytes, 930);
    // Folder counts are carried over from the input, though two folders have left the entries.
    EXPECT_EQ(filtered.folderCount, 4);
    EXPECT_EQ(filtered.pendingFolders, 2);
    const auto& raw = *filtered.entries[0].group();
    EXPECT_EQ(raw.children[1].leaf()->bytes, 100);
    EXPECT_TRUE(raw.children[1].leaf()->isFolder);

    // The search descends through groups and stops at a folder leaf, whose contents are not in the
    // listing. The unchanged 950 also shows that filtering left its input alone.
    EXPECT_EQ(entryBytes(URL::fileURL("/r/raw", true), listing.entries), 950);
    EXPECT_EQ(entryBytes(URL::fileURL("/r/raw/a.CR2"), listing.entries), 500);
    EXPECT_FALSE(entryBytes(URL::fileURL("/r/raw/sub/inside.jpg"), listing.entries));
    EXPECT_FALSE(entryBytes(URL::fileURL("/elsewhere"), listing.entries));
}

// Members are initialised in the order declared, and that order matters: the index takes its
// database path from dir, and the builder keeps a reference to the index.
struct SpaceMapTreeBuilderTest : ::testing::Test {
    platform::testing::TestTimeScope time;
    fs::path dir = platform::testing::makeScratchFolder("builder");
    std::vector<std::string> log;
    std::shared_ptr<SpaceMapIndex> index = [this] {
        SpaceMapIndex::Ports ports;
        ports.databasePath = dir / "db" / "spacemap.sqlite";
        return std::make_shared<SpaceMapIndex>(ports);
    }();
    SpaceMapTreeBuilder builder{*index};

    // Alternates between waiting on the queues and running the main loop, since work on one side
    // can post more to the other, then runs the main loop a last time for what was posted at the
    // end.
    void drain() {
        while (!platform::DispatchQueue::waitUntilIdleOrMainWork()) time.runUntilIdle();
        time.runUntilIdle();
    }
};

TEST_F(SpaceMapTreeBuilderTest, OneFolderFromDiskAndIndex) {
    const auto root = dir / "r";
    fs::create_directories(root / "empty");
    auto empty = builder.buildSpaceMapTree(URL::fileURL((root / "empty").string(), true));
    EXPECT_TRUE(empty.entries.empty());
    drain();
    // Even an empty folder gets a complete row of zeros, which is what later tells it apart from a
    // folder never measured.
    const auto emptyRow = index->withStore(
        [&](SpaceMapStore& s) { return s.readDirRecord((root / "empty").string()); });
    ASSERT_TRUE(emptyRow);
    EXPECT_TRUE(emptyRow->complete);
    EXPECT_EQ(emptyRow->bytes, 0);
    EXPECT_EQ(emptyRow->photos, 0);

    // Composed and decomposed "é" sort alike, after "f" (U+00E9 > "f");
    // equal sizes keep files (in name order) before folders.
    writeFile(root / "f.jpg", 100);
    // The literal is split because a hex escape takes in all hex digits that follow: the "a" of
    // "a.jpg" would become part of \x81.
    writeFile(root /
                  "e\xcc\x81"
                  "a.jpg",
              100);
    writeFile(root /
                  "\xc3\xa9"
                  "b.jpg",
              100);
    fs::create_directories(root / "sub");
    writeFile(root / "sub" / "x.CR2", 100);
    // Both folders show 0 bytes here, so they follow the three files in name order, "empty" at 3
    // and "sub" at 4. Once "sub" is measured at 100 it moves ahead of "empty" but stays behind the
    // files of equal size.
    auto first = builder.buildSpaceMapTree(URL::fileURL(root.string(), true));
    // "sub" was never measured: a pending group of 0 bytes, requested once;
    // "empty" is current from its own listing.
    EXPECT_EQ(first.pendingFolders, 1);
    ASSERT_EQ(first.entries.size(), 5u);
    ASSERT_TRUE(first.entries[4].group());
    EXPECT_TRUE(first.entries[4].group()->pending);
    EXPECT_EQ(first.entries[4].bytes(), 0);
    EXPECT_FALSE(first.entries[3].group()->pending);
    // Without this the second listing could still find no row for "sub" and count it as pending.
    drain();
    // The pass it asked for has measured "sub".
    EXPECT_TRUE(index->withStore([&](SpaceMapStore& s) { return s.readDirRecord((root / "sub").string()); }));
    auto second = builder.buildSpaceMapTree(URL::fileURL(root.string(), true));
    EXPECT_EQ(second.pendingFolders, 0);
    std::vector<std::string> names;
    for (const auto& e : second.entries) names.push_back(e.url().lastPathComponent());
    const std::vector<std::string> ordered{"f.jpg", "e\xcc\x81" "a.jpg", "\xc3\xa9" "b.jpg", "sub", "empty"};
    EXPECT_EQ(names, ordered);
    // Three files of 100 and the 100 stored for "sub"; the file inside "sub" counts in fileCount
    // too.
    EXPECT_EQ(second.totalBytes, 400);
    EXPECT_EQ(second.fileCount, 4);
    EXPECT_EQ(second.folderCount, 2);
    ASSERT_TRUE(second.entries[3].group());
    EXPECT_EQ(second.entries[3].group()->children.size(), 1u);
    drain();
    // The folder's own row covers its whole subtree, so the raw file in "sub" is among the 4
    // photos.
    auto row = index->withStore([&](SpaceMapStore& s) { return s.readDirRecord(root.string()); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bytes, 400);
    EXPECT_EQ(row->photos, 4);
    EXPECT_TRUE(row->complete);
}

// A folder of files alone needs nothing of the store: its listing, overview
// and photo lookup come while the store's queue is still busy (writing the
// folder's own row of thousands of files, say).
TEST_F(SpaceMapTreeBuilderTest, AFolderOfFilesIsShownWithoutWaitingForTheStore) {
    const auto root = dir / "files";
    fs::create_directories(root);
    for (int i = 0; i < 5; ++i) writeFile(root / ("IMG_" + std::to_string(i) + ".jpg"), 10);
    std::promise<void> release;
    // Blocks the store's queue until release is set, so any step of the build that waits for the
    // queue cannot finish. Sharing the future keeps the job copyable.
    index->withStoreAsync([busy = release.get_future().share()](SpaceMapStore&) { busy.wait(); });
    // Built on another thread so that a build stuck on the queue shows as a timeout and not as a
    // hung test.
    auto built = std::async(std::launch::async, [&] {
        auto listing = builder.buildSpaceMapOverview(URL::fileURL(root.string(), true), std::nullopt);
        // A lookup of no folders must also return without going through the store.
        return std::pair(listing.fileCount, index->photoTotals(std::vector<URL>{}).size());
    });
    const bool done = built.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Has to come before the assertion: a failed one returns at once, and the destructor of a
    // future from std::async waits for its task, which would still be stuck behind the blocked
    // queue.
    release.set_value();
    ASSERT_TRUE(done) << "the build waited for the store's queue";
    EXPECT_EQ(built.get(), std::pair(std::int64_t{5}, std::size_t{0}));
    drain();
}

// Names of one folder share their extensions' answers, except the names whose
// extension alone does not decide: masks, conflict copies, names ending in a dot.
TEST_F(SpaceMapTreeBuilderTest, EachLeafKeepsTheFamilyAndPhotoCheckOfItsOwnName) {
    const auto root = dir / "names";
    fs::create_directories(root);
    const std::vector<std::string> names = {
        "a.png", "IMG_1.mask.png", "b.PNG", "IMG_2.MASK.PNG", "c.conflict-2",
        "IMG_3.xmp.conflict-2", "d.jpg", "IMG_4.xmp.conflict-1.jpg", "e.JPG", "notes",
        "f.", "g.cr2", "h.CR2", "\xc3\xa9.jpg", "i.j\xc3\xa9g", "j.svg"};
    std::int64_t photos = 0;
    // The expected count asks about the names one by one, so an answer wrongly shared between
    // names of one extension shows as a difference, for example "IMG_1.mask.png" treated like
    // "a.png".
    for (std::size_t i = 0; i < names.size(); ++i) {
        writeFile(root / names[i], 10 + static_cast<int>(i));
        photos += isSpaceMapPhotoName(names[i]) ? 1 : 0;
    }
    const auto folder = URL::fileURL(root.string(), true);
    const auto listing = builder.buildSpaceMapTree(folder);
    ASSERT_EQ(listing.entries.size(), names.size());
    for (const auto& entry : listing.entries) {
        const auto& leaf = *entry.leaf();
        EXPECT_EQ(leaf.family, spaceMapFamily(leaf.url)) << leaf.name;
    }
    drain();
    // Read from the index, not the listing, so the photo check made while writing the row is
    // covered as well; hence the drain first.
    const auto totals = index->photoTotals(folder);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->photos, photos);
}

// A folder large enough to be stat'ed in slices, with a current index: the
// listing still comes from the disk, so a file added and a file grown in place
// since the last pass show with their sizes today, while links, pipes and
// hidden names stay out; the overview built on that listing matches the one
// that reads the folder itself.
TEST_F(SpaceMapTreeBuilderTest, LargeFolderIsListedFromDiskWithACurrentIndex) {
    const auto root = dir / "large";
    fs::create_directories(root / "sub");
    writeFile(root / "sub" / "inner.CR2", 300);
    constexpr int kFiles = 9000;
    // Starts with the 300 bytes in "sub". The 9000 files add 180 rounds of 0 to 49, 1225 a round
    // or 220,500, so the index holds 220,800 before the changes below.
    std::int64_t total = 300;
    for (int i = 0; i < kFiles; ++i) {
        writeFile(root / fmt::format("f{:05}.jpg", i), static_cast<std::size_t>(i % 50));
        total += i % 50;
    }
    writeFile(root / ".hidden.jpg", 1000);
    fs::create_symlink(root / "f00001.jpg", root / "link.jpg");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
    index->indexFolderTree(root.string(), false);
    drain();

    writeFile(root / "new.jpg", 77);
    // Growing a file in place does not touch its folder's modification time, so this change is
    // seen only by reading the file's own size. With the 77 new bytes the total becomes 221,375.
    writeFile(root / "f00002.jpg", 500);  // was 2 bytes
    total += 77 + 500 - 2;
    const auto url = URL::fileURL(root.string(), true);
    auto listing = builder.buildSpaceMapTree(url);
    EXPECT_EQ(listing.totalBytes, total);
    // Files are the 9000, "new.jpg" and the one inside "sub"; entries number the same, with "sub"
    // itself in place of its file.
    EXPECT_EQ(listing.fileCount, kFiles + 1 + 1);
    EXPECT_EQ(listing.folderCount, 1);
    EXPECT_EQ(listing.pendingFolders, 0);
    EXPECT_EQ(listing.entries.size(), static_cast<std::size_t>(kFiles + 2));
    std::map<std::string, std::int64_t> bytes;
    for (const auto& e : listing.entries) bytes[e.url().lastPathComponent()] = e.bytes();
    EXPECT_EQ(bytes["new.jpg"], 77);
    EXPECT_EQ(bytes["f00002.jpg"], 500);
    EXPECT_EQ(bytes["sub"], 300);
    for (const char* absent : {".hidden.jpg", "link.jpg", "pipe"})
        EXPECT_FALSE(bytes.contains(absent)) << absent;
    drain();

    const auto focus = URL::fileURL((root / "sub").string(), true);
    // The listing is moved from and not used again; what the test needed of it was copied into the
    // map above.
    auto shared = builder.buildSpaceMapOverview(std::move(listing), focus);
    auto own = builder.buildSpaceMapOverview(url, focus);
    EXPECT_EQ(shared.totalBytes, own.totalBytes);
    EXPECT_EQ(shared.fileCount, own.fileCount);
    EXPECT_EQ(shared.pendingFolders, own.pendingFolders);
    ASSERT_EQ(shared.entries.size(), own.entries.size());
    for (std::size_t i = 0; i < own.entries.size(); ++i)
        EXPECT_EQ(shared.entries[i].url(), own.entries[i].url()) << i;
    drain();
}

TEST_F(SpaceMapTreeBuilderTest, OverviewOpensWithinLimitsAndAlongTheFocus) {
    const auto root = dir / "fav";
    // fav/big/{wide: 601 files, fits: 600 files, deep/d3/d4/d5 with one small file}
    fs::create_directories(root / "big" / "wide");
    writeFile(root / "big" / "top.jpg", 1);
    fs::create_directories(root / "big" / "fits");
    fs::create_directories(root / "big" / "deep" / "d3" / "d4" / "d5");
    for (int i = 0; i < 601; ++i) writeFile(root / "big" / "wide" / fmt::format("w{}", i), 1000);
    for (int i = 0; i < 600; ++i) writeFile(root / "big" / "fits" / fmt::format("f{}", i), 1000);
    writeFile(root / "big" / "deep" / "d3" / "d4" / "d5" / "tiny.jpg", 1);
    writeFile(root / "big" / "deep" / "d3" / "d4" / "other.jpg", 1);
    index->indexFolderTree(root.string(), false);
    const auto focus = URL::fileURL((root / "big" / "deep" / "d3" / "d4" / "d5").string(), true);
    auto overview = builder.buildSpaceMapOverview(URL::fileURL(root.string(), true), focus);
    const auto& big = *overview.entries[0].group();
    // Returns a pointer into the group, or null for a missing name, so the overview it came from
    // must outlive the result.
    auto child = [](const SpaceMapGroup& g, const std::string& name) -> const SpaceMapEntry* {
        for (const auto& c : g.children)
            if (c.url().lastPathComponent() == name) return &c;
        return nullptr;
    };
    EXPECT_TRUE(child(big, "wide")->leaf());   // 601 children: closed
    EXPECT_TRUE(child(big, "fits")->group());  // 600: open
    // The deep chain opens though it is far below 0.1 % and deeper than 3.
    const auto* d4 = child(*child(*child(big, "deep")->group(), "d3")->group(), "d4");
    ASSERT_TRUE(d4->group());
    EXPECT_TRUE(child(*d4->group(), "d5")->group());
    // Counts "top.jpg", the files of "fits" and the two in the deep chain, 603 in all. The 601 in
    // "wide" are left out because that folder stayed closed.
    EXPECT_EQ(overview.fileCount, 1 + 600 + 2);

    // With a budget of 600 the larger "fits" takes it all: the chain stays closed.
    SpaceMapTreeLimits tight;
    // The budget just covers the 600 children of "fits", so the four entries of "big", already
    // open in the base listing, cost nothing. Being on the focus path lifts the depth and share
    // limits but not the budget.
    tight.nodeBudget = 600;
    auto spent = builder.buildSpaceMapOverview(URL::fileURL(root.string(), true), focus, tight);
    const auto& big2 = *spent.entries[0].group();
    EXPECT_TRUE(child(big2, "fits")->group());
    EXPECT_TRUE(child(big2, "deep")->leaf());

    // A folder found by opening another is pending by its own row alone: one
    // still being walked, or without a row; its modification time is not
    // compared.
    const auto at = [&](const fs::path& path) { return path.string(); };
    const auto pending = [](const SpaceMapEntry* entry) {
        return entry->leaf() ? entry->leaf()->pending : entry->group()->pending;
    };
    const auto d3 = root / "big" / "deep" / "d3";
    // Gives three folders of the chain different rows: "d3" is marked as still being walked, "d4"
    // loses its row, and "d5" keeps a complete row with an older time. The stored children of "d5"
    // are written back with it so that it can still open.
    index->withStore([&](SpaceMapStore& s) {
        auto partial = *s.readDirRecord(at(d3));
        partial.complete = false;
        s.writePartialFolders(std::vector<SpaceMapStore::PartialFolder>{{at(d3), partial}});
        s.forgetRow(at(d3 / "d4"));
        auto stale = *s.readDirRecord(at(d3 / "d4" / "d5"));
        stale.mtime -= 100;
        s.writeFolder(at(d3 / "d4" / "d5"), stale, s.readStoredChildren(at(d3 / "d4" / "d5")));
    });
    auto marked = builder.buildSpaceMapOverview(URL::fileURL(root.string(), true), focus);
    const auto* deep = child(*marked.entries[0].group(), "deep");
    ASSERT_TRUE(deep && deep->group());
    const auto* d3Entry = child(*deep->group(), "d3");
    ASSERT_TRUE(d3Entry && d3Entry->group());
    EXPECT_TRUE(pending(d3Entry));
    const auto* d4Entry = child(*d3Entry->group(), "d4");
    ASSERT_TRUE(d4Entry && d4Entry->group());
    EXPECT_TRUE(pending(d4Entry));
    EXPECT_FALSE(pending(child(*d4Entry->group(), "d5")));
    // The two are "d3" and "d4"; the older time of "d5" adds nothing.
    EXPECT_EQ(marked.pendingFolders, overview.pendingFolders + 2);
    drain();
}

}  // namespace
}  // namespace quillmarsh
