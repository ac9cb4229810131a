/*
 * Runs a real FolderManager against a scratch folder on disk, with recording fakes in place of its
 * caches, scheduler, preloader and search indexer, and with time that moves when a test moves it.
 * A test opens folders or calls one step directly, lets the queues run, then compares the
 * published values, the fakes' entries and the collected log lines. The fixture shares all of
 * these with the manager, so its setup and teardown order matters. Tests about overlapping work
 * block a queue with a semaphore, act while it is blocked, and then release it. The facet tests
 * extend the fixture with fixed metadata and a fixed time zone.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/FileNotifications.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/filecommands/BrowserActions.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/folders/ListingCacheWarmers.hpp"
#include "app/search/SearchEngine.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UndoManager.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using testing::imageFile;

namespace fs = std::filesystem;
using platform::URL;

// Records the calls the folder manager makes into the image cache.
class RecordingCache final : public MultiResolutionCache {
public:
    // A call without a folder is recorded as "priority -", so clearing the priority still leaves
    // an entry that differs from any folder path.
    void setPriorityFolder(const std::optional<URL>& folder) override {
        record("priority " + (folder ? folder->path() : std::string("-")));
    }
    // Keeps the number of images and drops both their URLs and the level. The scan test relies on
    // that number: of six images listed it expects "warm 4".
    void warmFirstLevels(const std::vector<URL>& urls, CacheLevel) override {
        record("warm " + std::to_string(urls.size()));
    }
    // Counted instead of being added to calls_, because it comes once per image: six images must
    // give 6. It takes the lock itself, as it doesn't go through record().
    void startMonitoringXMPSidecar(const URL&) override {
        std::lock_guard guard(lock);
        ++monitored;
    }
    void revalidateIfSourceChanged(const URL& url) override { record("revalidate " + url.path()); }

    // Returns a copy made under the lock, so the caller can take iterators into it while further
    // calls are still being recorded.
    std::vector<std::string> calls() const {
        std::lock_guard guard(lock);
        return calls_;
    }
    // Guards calls_ and monitored. It is mutable so that the const calls() can take it, and it
    // isn't recursive, so record() must not be called by code that already holds it.
    mutable std::mutex lock;
    std::size_t monitored = 0;

private:
    void record(std::string call) {
        std::lock_guard guard(lock);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls_;
};

// Keeps one entry per call, in call order. A listing is written as the path, a space and the
// number of images, and folderListedEmpty() writes the same form with 0, so a test reads both
// kinds from the one listed vector.
class RecordingScheduler final : public ThumbnailScheduler {
public:
    void folderOpening(const URL& folder) override { opened.push_back(folder.path()); }
    void folderListed(const URL& folder, const std::vector<URL>& urls) override {
        listed.push_back(folder.path() + " " + std::to_string(urls.size()));
    }
    void folderListedEmpty(const URL& folder) override { listed.push_back(folder.path() + " 0"); }
    std::vector<std::string> opened, listed;
};

// Stores how many images came with each call, so the vector shows two things at once: {6} means
// one preload, and that it held six images.
class RecordingPreloader final : public TexturePreloader {
public:
    void preload(const std::vector<ImageFile>& images, const URL&) override {
        sizes.push_back(images.size());
    }
    std::vector<std::size_t> sizes;
};

// Creates the file or replaces its content. The stream is a temporary that closes at the end of
// the statement, so the text is on disk when touch() returns. The parent folder must exist
// already, since a stream that can't open writes nothing and doesn't throw. The one-byte default
// is enough for a listing, which goes by the file name.
void touch(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

// Builds a sidecar's text with the rating as an attribute, and with a label attribute when the
// label isn't empty: 3 and "Red" give xmp:Rating="3" xmp:Label="Red". The label goes in unescaped,
// so it must not hold quotes, ampersands or angle brackets.
std::string ratingPacket(int rating, const std::string& label = {}) {
    const std::string labelAttribute = label.empty() ? "" : " xmp:Label=\"" + label + "\"";
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmp:Rating=\"" +
           std::to_string(rating) + "\"" + labelAttribute +
           "/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Keeps the order of the items and ends folder names with a slash, so that "sub/" can't be
// mistaken for an image. Tests that don't check the order sort the result first.
std::vector<std::string> names(const std::vector<BrowserItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        if (const auto* image = item.asImage()) out.push_back(image->url.lastPathComponent());
        if (const auto* folder = item.asFolder())
            out.push_back(folder->url.lastPathComponent() + "/");
    }
    return out;
}

// What a published listing tells the search indexer, with what the grid
// showed at that moment.
struct RecordingSearch final : SearchIndexer {
    // Called inside prioritize(), not when a test reads calls, so the entry holds the grid as it
    // was when the indexer was told. While it is unset, the entry ends in "(grid: )".
    std::function<std::string()> shown;
    std::vector<std::string> calls;
    void prioritize(const URL& folder, const std::vector<BrowserItem>& items) override {
        calls.push_back(fmt::format("prioritize {} {} (grid: {})", folder.lastPathComponent(),
                                    items.size(), shown ? shown() : ""));
    }
    // Goes into the same vector as prioritize(), so one published listing can leave two entries.
    // The grouped folder test counts on that when it expects "2 shots".
    void setScopeRoot(std::optional<std::string> root) override {
        calls.push_back(root ? "scope " + *root : "scope none");
    }
};

// Holds everything a FolderManager needs to run alone. The members' order matters as well as their
// types: what the manager points to without owning is declared before it.
class FolderManagerTest : public ::testing::Test {
protected:
    // The folder comes first, then the manager with its fakes, and last the cache warmers, which
    // subscribe to that manager's listings. The subscriptions are kept in warmers for the length
    // of the test.
    void SetUp() override {
        root = platform::testing::makeScratchFolder("folders");
        manager = FolderManager::create(collaborators());
        warmers = warmCachesOnListing(*manager, {cache, scheduler, preloader});
    }
    // What every manager of these tests is made with: the recording fakes,
    // its own selection and the log kept here.
    FolderManager::Collaborators collaborators() {
        // Starts from the standard set and replaces what the tests observe or need to isolate. A
        // test that wants another manager calls this again, changes a field and passes the result
        // to create(). Such a manager shares the fakes and the log with the fixture's own, but
        // gets its own selection.
        auto c = FolderManager::standardCollaborators();
        c.skipStartupLoads = true;
        c.imageCache = cache;
        c.thumbnailScheduler = scheduler;
        c.texturePreloader = preloader;
        // A plain pointer to a fixture member, so every manager made from this set must be gone
        // before the fixture is.
        c.searchIndexer = &search;
        c.selectionManager = SelectionManager::create();
        // Read while SetUp() runs, so a derived fixture has to set facetSource before that, as the
        // facet fixture does in its constructor.
        if (facetSource) c.facetSource = facetSource;
        // Lines can be logged from the manager's queues as well as from the test, hence the lock.
        // The lambda holds this, which ties the manager's lifetime to the fixture's.
        c.logObserver = [this](const std::string& line) {
            std::lock_guard guard(logLock);
            logLines.push_back(line);
        };
        return c;
    }
    // Queued work runs out first, while the manager it belongs to still exists, and the
    // subscriptions go before the manager they were made on. The explicit reset is needed because
    // logLock and logLines are declared after manager and so are destroyed before it: left to the
    // destructors, a line logged while the manager shuts down would reach a destroyed vector.
    void TearDown() override {
        time.runUntilIdle();
        warmers.clear();
        manager.reset();
    }

    // Creates missing parents too and accepts a folder that exists, so it may be called twice with
    // one name, as the confined restore test does with "confined". Folder URLs pass true as the
    // second argument here and in the tests, and file URLs leave it out.
    URL folder(const std::string& name) {
        fs::create_directories(root / name);
        return URL::fileURL((root / name).string(), true);
    }
    // Counts the lines that contain the fragment anywhere. The log isn't cleared during a test, so
    // an expected number is the total since SetUp(), over all managers made with collaborators():
    // after one scan, a second one is checked by expecting 2.
    std::size_t countLines(const std::string& fragment) {
        std::lock_guard guard(logLock);
        return std::size_t(std::count_if(logLines.begin(), logLines.end(), [&](const auto& line) {
            return line.find(fragment) != std::string::npos;
        }));
    }
    // Runs every queue, then the filter pass that the work scheduled.
    void settle() {
        // The first run lets a scan finish, and its publication starts the filter delay. Advancing
        // time then fires the pass, and the last run delivers its result. Without the first run
        // the time would pass before there was a delay to wait for.
        time.runUntilIdle();
        time.advanceAndRun(FolderManager::filterDelay);
        time.runUntilIdle();
    }

    // Declared first, so it is in place before the manager is made and goes away after all the
    // other members.
    platform::testing::TestTimeScope time;
    fs::path root;
    RecordingSearch search;
    std::shared_ptr<RecordingCache> cache = std::make_shared<RecordingCache>();
    std::shared_ptr<RecordingScheduler> scheduler = std::make_shared<RecordingScheduler>();
    std::shared_ptr<RecordingPreloader> preloader = std::make_shared<RecordingPreloader>();
    std::shared_ptr<FacetMetadataSource> facetSource;  // the standard one when null
    std::shared_ptr<FolderManager> manager;
    std::vector<platform::Subscription> warmers;
    std::mutex logLock;
    std::vector<std::string> logLines;
};

// ---- Listing ----

TEST_F(FolderManagerTest, OneLevelListingCountsCompanionsAndSkipsHiddenEntries) {
    const URL dir = folder("listing");
    touch(root / "listing/a.jpg");
    touch(root / "listing/a.xmp", ratingPacket(2));
    touch(root / "listing/a.mask.png");
    touch(root / "listing/.hidden.jpg");
    touch(root / "listing/notes.TXT");
    touch(root / "listing/B.ACR");
    touch(root / "listing/\xff\xfe.jpg");  // not UTF-8
    fs::create_directories(root / "listing/sub");
    touch(root / "listing/sub/b.jpg");
    // One link points to nothing and one to an image. The dead one appears in no list and no
    // count, while the live one is listed as an image under its own name.
    fs::create_symlink(root / "listing/missing.jpg", root / "listing/dead.jpg");
    fs::create_symlink(root / "listing/a.jpg", root / "listing/live.jpg");

    // Ten entries are made in the folder, and eight are counted. The images are a.jpg, live.jpg
    // and the name that isn't UTF-8, sub is the folder, a.xmp, a.mask.png and B.ACR are the
    // sidecars, and notes.TXT is the other file. The hidden file and the dead link make up the
    // difference, and sub/b.jpg lies one level too deep.
    FolderManager::ScanTally tally;
    auto items = manager->listFolder(dir, tally);
    auto listed = names(items);
    // Strings compare their bytes as unsigned, so the name starting with byte 255 comes after
    // "sub/".
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.jpg", "live.jpg", "sub/", "\xff\xfe.jpg"}));
    EXPECT_EQ(tally.images, 3);
    EXPECT_EQ(tally.folders, 1);
    EXPECT_EQ(tally.sidecars, 3);
    EXPECT_EQ(tally.others, 1);
    // The extension is stored in lower case, though the file is called notes.TXT.
    EXPECT_EQ(tally.otherExtensions, (std::set<std::string>{"txt"}));
    EXPECT_TRUE(items.front().isFolder());  // folders first, then images
    for (const auto& item : items) {
        if (const auto* image = item.asImage();
            image && image->url.lastPathComponent() == "a.jpg") {
            EXPECT_TRUE(image->hasXMPSidecar);
            EXPECT_TRUE(image->hasMask);
            // A listing finds out by name that a sidecar exists but doesn't open it. The content
            // arrives later through the background reading.
            EXPECT_FALSE(image->xmpBox);
        }
    }
    // Listing the same folder twice gives different folder IDs, so an ID identifies one listing
    // and can't serve as a lasting key for the folder. With folders listed first, back() is an
    // image in both lists.
    FolderManager::ScanTally again;
    auto second = manager->listFolder(dir, again);
    EXPECT_NE(second.back().asImage()->folderID, items.back().asImage()->folderID);
}

// The listing answers from the names it read; it must agree with the
// sidecar manager's own search for every naming rule.
TEST_F(FolderManagerTest, ListedSidecarFlagsAgreeWithTheSidecarManager) {
    const URL dir = folder("names");
    // Pairs of image and sidecar for the different naming forms, with near misses such as
    // "copyless x.xmp" and an image that has none. No expected flag is written down, because the
    // sidecar manager gives the answer. A new naming rule needs a new pair here, and a new image
    // also raises the count checked at the end.
    const char* files[] = {"plain.jpg", "plain.xmp",    "whole.jpg",    "whole.jpg.xmp",
                           "copy.jpg",  "copy (1).xmp", "tight.jpg",    "tight(2).xmp",
                           "pair.CR2",  "pair.jpg",     "pair.jpg.xmp", "raw.NEF",
                           "raw.xmp",   "camera.tif",   "camera.acr",   "upper.jpg",
                           "upper.XMP", "none.jpg",     "copyless.jpg", "copyless x.xmp",
                           "a.b.jpg",   "a.b.xmp"};
    for (const char* name : files) touch(root / "names" / name);
    FolderManager::ScanTally tally;
    XMPSidecarManager reference;
    std::size_t images = 0;
    for (const auto& item : manager->listFolder(dir, tally)) {
        const auto* image = item.asImage();
        if (!image) continue;
        ++images;
        EXPECT_EQ(image->hasXMPSidecar, reference.sidecarURL(image->url).has_value())
            << image->url.lastPathComponent();
    }
    // The loop would pass on an empty listing too, so the number of images it compared is checked
    // as well.
    EXPECT_EQ(images, 12u);
}

// The recursive listing holds images alone: sub and deeper are counted in the tally but aren't
// items. The opened folder itself isn't counted, and the hidden folder is neither counted nor
// entered. The link back to the top would make a walk that followed it list the same images again.
TEST_F(FolderManagerTest, RecursiveListingListsImagesBelowAndDoesNotFollowFolderLinks) {
    const URL dir = folder("tree");
    touch(root / "tree/a.jpg");
    fs::create_directories(root / "tree/sub/deeper");
    touch(root / "tree/sub/b.jpg");
    touch(root / "tree/sub/deeper/c.png");
    fs::create_directories(root / "tree/.hidden");
    touch(root / "tree/.hidden/d.jpg");
    fs::create_directory_symlink(root / "tree", root / "tree/sub/loop");  // a loop

    FolderManager::ScanTally tally;
    auto items = manager->listFolderRecursively(dir, tally, manager->currentNavigationGeneration());
    auto listed = names(items);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.jpg", "b.jpg", "c.png"}));
    EXPECT_EQ(tally.folders, 2);
    EXPECT_EQ(tally.others, 1);  // the link to a folder counts as a file

    // A newer navigation abandons a large walk.
    for (int i = 0; i < 600; ++i) touch(root / ("tree/f" + std::to_string(i) + ".jpg"));
    // One less than the current generation stands for a walk begun before the latest navigation.
    // It returns an empty list, not the part it had read.
    FolderManager::ScanTally stale;
    EXPECT_TRUE(
        manager->listFolderRecursively(dir, stale, manager->currentNavigationGeneration() - 1)
            .empty());
}

// All the failures give the same empty list, so the tally's error number is what tells a missing
// folder from a path that isn't a folder.
TEST_F(FolderManagerTest, UnreadableOrMissingFoldersListNothing) {
    FolderManager::ScanTally tally;
    EXPECT_TRUE(manager->listFolder(URL::fileURL((root / "nope").string(), true), tally).empty());
    EXPECT_EQ(tally.listingError, ENOENT);
    touch(root / "file.jpg");
    EXPECT_TRUE(manager->listFolder(URL::fileURL((root / "file.jpg").string()), tally).empty());
    EXPECT_EQ(tally.listingError, ENOTDIR);
    EXPECT_TRUE(
        manager->listFolderRecursively(URL::fileURL((root / "nope").string()), tally, 0).empty());
    // The previous call left ENOTDIR in this tally, so ENOENT here shows that the recursive walk
    // stores its own error.
    EXPECT_EQ(tally.listingError, ENOENT);
    // With the error cleared the tally must equal a fresh one, which shows that none of the three
    // failed listings counted anything.
    tally.listingError = 0;
    EXPECT_EQ(tally, FolderManager::ScanTally{});
}

// ---- Opening and scanning ----

TEST_F(FolderManagerTest, ScanPublishesWholeListsOnTheMainThreadWithFollowUps) {
    const URL dir = folder("open");
    for (int i = 0; i < 6; ++i) touch(root / ("open/img" + std::to_string(i) + ".jpg"));
    fs::create_directories(root / "open/sub");

    // Gets one entry per publication of either list. The values handed over on subscribing are
    // skipped, so the entries come from the navigation itself, and the check that the vector isn't
    // empty stops all_of from passing on nothing.
    std::vector<bool> onMain;
    auto currentSub = manager->currentItems.subscribe(
        [&](const std::vector<BrowserItem>&) {
            onMain.push_back(platform::DispatchQueue::isMainThread());
        },
        {.skipCurrent = true});
    auto filteredSub = manager->gridList.subscribe(
        [&](const std::shared_ptr<const GridList>&) {
            onMain.push_back(platform::DispatchQueue::isMainThread());
        },
        {.skipCurrent = true});

    // The sidecar reading (whose last batch recounts the facets) waits.
    platform::Semaphore hold;
    manager->xmpFillQueueRef().async([&] { hold.wait(); });
    manager->navigateTo(dir);
    // Checked before any queue has run: navigateTo() raises the flag itself, so the busy state is
    // visible from the moment the folder is chosen.
    EXPECT_TRUE(manager->isScanning.get());
    // The empty block returns once the scan queued before it is done, and the drain then runs what
    // the scan posted to the main loop. Time hasn't moved, so the filter pass is still waiting,
    // which is the state the next checks look at.
    manager->scanQueueRef().sync([] {});
    time.mainLoop().drain();
    // The listing is on screen and a filter pass follows it, as after every scan.
    EXPECT_EQ(manager->gridList.get()->items.size(), 7u);
    EXPECT_TRUE(manager->isFilteringInProgress.get());
    hold.signal();
    settle();

    EXPECT_FALSE(manager->isScanning.get());
    EXPECT_EQ(manager->currentItems.get().size(), 7u);
    EXPECT_EQ(manager->gridList.get()->items.size(), 7u);
    EXPECT_EQ(manager->allImages.get().size(), 6u);
    EXPECT_EQ(manager->scanTally.get().images, 6);
    EXPECT_EQ(manager->gridList.get()->imageCount, 6);
    EXPECT_FALSE(onMain.empty());
    EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
    EXPECT_TRUE(manager->isMonitoringDirectory());
    EXPECT_EQ(storedBookmarkData(std::string(FolderManager::lastDirectoryKey))->path, dir.path());

    const auto calls = cache->calls();
    // The cache may get further calls, so these are searched for instead of comparing the whole
    // list. Warming covers the first 4 images while sidecar monitoring covers all 6.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "priority " + dir.path()), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "warm 4"), calls.end());
    EXPECT_EQ(cache->monitored, 6u);
    EXPECT_EQ(scheduler->opened, std::vector<std::string>{dir.path()});
    EXPECT_EQ(scheduler->listed, std::vector<std::string>{dir.path() + " 6"});
    EXPECT_EQ(preloader->sizes, std::vector<std::size_t>{6});
    EXPECT_EQ(countLines("📂 OPEN open: 7 elementi"), 1u);
    // The rescan's line names the three callers of the refresh.
    ASSERT_EQ(countLines("🌀 [REFRESH] scan #1 di open da: "), 1u);
    const auto refresh = std::find_if(logLines.begin(), logLines.end(), [](const auto& line) {
        return line.starts_with("🌀 [REFRESH]");
    });
    std::size_t arrows = 0;
    for (auto at = refresh->find(" ← "); at != std::string::npos; at = refresh->find(" ← ", at + 1))
        ++arrows;
    // Two separators stand between three names.
    EXPECT_EQ(arrows, 2u);
    EXPECT_EQ(countLines("🧮 CONTEGGIO open: 6 immagini, 1 cartelle, 0 sidecar, 0 altri file"),
              1u);
}

// What opening a folder tells the mirrored folders and the subfolder previews.
struct OpeningRecorder final : MirroredFolders, SubfolderPreviews {
    // The questions get neutral answers, no mirrored folder and no pending files, so that nothing
    // but the opening itself leaves an entry.
    bool isMirroredURL(const URL&) const override { return false; }
    std::vector<PendingMirroredFile> pendingFiles(const URL&) const override { return {}; }
    void folderOpening(const URL& folder) override { calls.push_back("opening " + folder.path()); }
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return {}; }
    std::vector<std::optional<URL>> mirroredFileURLs(
        const std::vector<platform::UUID>&) const override {
        return {};
    }
    // Writes down the depth and the limit with the folder, as the test checks them too: opening a
    // folder must ask for "1 60".
    void scheduleCrawl(const URL& root, int depth, int limit) override {
        calls.push_back(fmt::format("crawl {} {} {}", root.path(), depth, limit));
    }
    // Not recorded, so a cancelled crawl doesn't change the number of entries the test compares.
    void cancelCrawl() override {}
    std::vector<std::string> calls;
};

// The mirrored folders hear of the opening and the subfolder previews start
// their crawl as the folder opens, before its listing is back; a rescan and a
// file shown alone tell them nothing.
TEST_F(FolderManagerTest, OpeningAFolderTellsMirroredFoldersAndStartsTheCrawlAtOnce) {
    const URL dir = folder("opened");
    touch(root / "opened/one.jpg");
    auto recorder = std::make_shared<OpeningRecorder>();
    auto made = collaborators();
    // The one recorder serves both roles, which puts both kinds of call into a single ordered
    // list. This role is passed as a plain pointer, so the recorder must outlive the manager. The
    // next line uses the shared_ptr constructor that shares ownership of the recorder while
    // pointing at its SubfolderPreviews part.
    made.sharedFolders = recorder.get();
    made.folderPreviews = std::shared_ptr<SubfolderPreviews>(recorder, recorder.get());
    auto opening = FolderManager::create(std::move(made));

    opening->navigateTo(dir);
    EXPECT_TRUE(opening->isScanning.get());
    // Compared before settle(), when no scan result has been delivered, so both entries must come
    // from navigateTo() itself.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"opening " + dir.path(), "crawl " + dir.path() + " 1 60"}));
    settle();
    opening->refreshCurrentFolder();
    opening->navigateTo(URL::fileURL((root / "opened/one.jpg").string()));
    settle();
    EXPECT_EQ(recorder->calls.size(), 2u);
    opening.reset();
}

// The services above the folders follow the published listing, in the order
// they subscribed, once per listing; a dropped scan is not announced.
TEST_F(FolderManagerTest, EachPublishedListingIsAnnouncedToItsFollowersInOrder) {
    const URL a = folder("listedA");
    const URL b = folder("listedB");
    touch(root / "listedA/one.jpg");
    touch(root / "listedA/two.jpg");
    fs::create_directories(root / "listedA/sub");
    touch(root / "listedB/three.jpg");
    std::vector<std::string> heard;
    // The first follower writes out the listing's content and the second just the folder, which is
    // enough to prove the order. For listedA the text is "3 2 flat": two images and sub are
    // visible, two of the three are local images, and subfolders aren't included.
    auto first = manager->onFolderListed([&](const FolderListed& listed) {
        heard.push_back("1 " + listed.folder.lastPathComponent() + " " +
                        std::to_string(listed.visible.size()) + " " +
                        std::to_string(listed.localImages.size()) +
                        (listed.includesSubfolders ? " deep" : " flat") +
                        (listed.isFavorite ? " favourite" : ""));
    });
    auto second = manager->onFolderListed([&](const FolderListed& listed) {
        heard.push_back("2 " + listed.folder.lastPathComponent());
    });

    manager->navigateTo(a);
    settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"1 listedA 3 2 flat", "2 listedA"}));

    heard.clear();
    manager->navigateTo(a);
    manager->navigateTo(b);  // before A's listing comes back
    settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"1 listedB 1 1 flat", "2 listedB"}));
}

// A frame names its caller by the token after its address, else by its end.
TEST(FolderManagerRefreshLine, NamesEachCallerFromItsFrame) {
    // Ten characters longer than what is kept of a name, so the second case must cut it to 80.
    const std::string longName(90, 'n');
    struct Case {
        std::vector<std::string> frames;
        std::string text;
    };
    // The first frame keeps the token after its address and loses "+ 92". In the last case neither
    // frame has such a token: the long one is cut to its final 40 characters, which is why the
    // expected text begins at "n/quillmarsh", and "short 0x1" fits whole. No frames give an empty
    // text.
    const Case cases[] = {
        {{}, ""},
        {{"3   Quillmarsh   0x0000000104a1c2d8 $s10Quillmarsh13FolderManagerC8navigate + 92"},
         "$s10Quillmarsh13FolderManagerC8navigate"},
        {{"1 App 0x10 " + longName, "2 App 0x20 second"}, std::string(80, 'n') + " ← second"},
        {{"/usr/lib/quillmarsh/bin/quillmarsh(+0x1a2b3c) [0x55d4c01a2b3c]", "short 0x1"},
         "n/quillmarsh(+0x1a2b3c) [0x55d4c01a2b3c] ← short 0x1"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderManager::refreshCallerText(c.frames), c.text);
}

// Two folders are opened before any queue runs, so the result for A arrives when B is current. It
// must not be published, but A was still visited and stays in the back list.
TEST_F(FolderManagerTest, StaleScanIsDroppedAndNamesTheFolderOpenedMeanwhile) {
    const URL a = folder("A");
    const URL b = folder("B");
    touch(root / "A/one.jpg");
    touch(root / "B/two.jpg");
    touch(root / "B/three.jpg");

    manager->navigateTo(a);
    manager->navigateTo(b);  // before A's listing comes back
    settle();

    EXPECT_EQ(countLines("di A SCARTATA: nel frattempo si è aperta B"), 1u);
    EXPECT_EQ(manager->currentItems.get().size(), 2u);
    EXPECT_EQ(manager->currentDirectory.get(), b);
    // The dropped scan must not leave the busy flag up, nor may it clear the flag early: it falls
    // once the scan of B is published.
    EXPECT_FALSE(manager->isScanning.get());
    EXPECT_EQ(manager->history().backList(), std::vector<URL>{a});
}

// The scan of A that was queued first belongs to an outdated navigation even though A is open
// again, so its result is dropped and A is read once more. Without that second reading the folder
// would stay on screen with nothing listed.
TEST_F(FolderManagerTest, ReturningToAFolderWhileItsScanRunsRescansItOnce) {
    const URL a = folder("A");
    const URL b = folder("B");
    touch(root / "A/one.jpg");

    // Hold the scan queue so both navigations happen while A's scan is queued.
    platform::Semaphore hold;
    manager->scanQueueRef().async([&] { hold.wait(); });
    manager->navigateTo(a);
    manager->navigateTo(b);
    manager->navigateTo(a);  // A is in flight: only marked pending
    hold.signal();
    settle();

    // A dropped scan has two log texts: this one when its folder is the open one again, and the
    // one naming the other folder in the test above.
    EXPECT_EQ(countLines("di A SCARTATA ma la cartella è di nuovo sullo schermo"), 1u);
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 3u);  // A, B, and A once more
    EXPECT_EQ(manager->currentItems.get().size(), 1u);
    EXPECT_FALSE(manager->isScanning.get());
}

// Requests made during a scan are remembered as one pending rescan, not counted. The navigation
// and two refreshes therefore give 2 scans, not 3.
TEST_F(FolderManagerTest, RefreshesWhileAScanRunsCauseExactlyOneFurtherScan) {
    const URL a = folder("A");
    manager->navigateTo(a);
    manager->refreshCurrentFolder();
    manager->refreshCurrentFolder();
    settle();
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 2u);
}

// Goes through four states in one manager: a folder that lists, the same folder deleted, a path
// that never existed, and a single file shown without its folder.
TEST_F(FolderManagerTest, VanishedFolderPublishesAnEmptyListingAndFilesShowAlone) {
    const URL dir = folder("gone");
    touch(root / "gone/a.jpg");
    manager->navigateTo(dir);
    settle();
    ASSERT_EQ(manager->currentItems.get().size(), 1u);

    fs::remove_all(root / "gone");
    manager->refreshCurrentFolder();
    settle();
    EXPECT_TRUE(manager->currentItems.get().empty());
    EXPECT_TRUE(manager->gridList.get()->items.empty());
    // A whole tally is compared, so the image counted before the deletion must be gone as well as
    // the error being set.
    FolderManager::ScanTally gone;
    gone.listingError = ENOENT;
    EXPECT_EQ(manager->scanTally.get(), gone);

    const URL missing = URL::fileURL((root / "never").string(), true);
    manager->navigateTo(missing);
    settle();
    EXPECT_TRUE(manager->currentItems.get().empty());
    // A folder that can't be listed still becomes the current one. The error shows in the tally
    // and not in the navigation.
    EXPECT_EQ(manager->currentDirectory.get(), missing);

    touch(root / "alone.jpg");
    const URL file = URL::fileURL((root / "alone.jpg").string());
    // Showing a file alone runs no folder scan, so the tally must stay as the missing folder left
    // it. The file becomes the one image and the selected one.
    const auto tallyBefore = manager->scanTally.get();
    manager->navigateTo(file, URL::fileURL(root.string(), true));
    settle();
    ASSERT_EQ(manager->allImages.get().size(), 1u);
    EXPECT_EQ(manager->allImages.get()[0].url, file);
    EXPECT_FALSE(manager->folderToSelect.get());
    EXPECT_EQ(manager->scanTally.get(), tallyBefore);
    EXPECT_EQ(manager->neighbours().selectionManager->selectedImageURL.get(), file);
}

// Search results over the open folder while photos change on disk: a rescan
// shows a renamed photo under its new name and leaves out one that is gone,
// in the open folder or elsewhere, in the results, the images the commands
// act on and the grid's list.
TEST_F(FolderManagerTest, SearchResultsFollowRenamedAndRemovedPhotosOfARescan) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir, const fs::path& other)> change;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"renamed",
         [](const fs::path& dir, const fs::path&) {
             fs::rename(dir / "chelsea.jpg", dir / "kitty.jpg");
             // A rescan sees one name disappear and another appear, which alone doesn't say that
             // they are the same photo. The notification carries that link, so the result can
             // follow the file.
             platform::NotificationCenter::defaultCenter().post(
                 ImageFileRenamed{.oldURL = URL::fileURL((dir / "chelsea.jpg").string()),
                                  .newURL = URL::fileURL((dir / "kitty.jpg").string())});
         },
         {"kitty.jpg", "elsewhere.jpg"}},
        {"trashed",
         [](const fs::path& dir, const fs::path&) { fs::remove(dir / "chelsea.jpg"); },
         {"elsewhere.jpg"}},
        {"trashed elsewhere",
         [](const fs::path&, const fs::path& other) { fs::remove(other); },
         {"chelsea.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        // Each case gets its own folders, so files left by an earlier case can't turn up in a
        // later listing.
        const URL open = folder(c.name);
        platform::testing::writeTinyJPEG(dir / "chelsea.jpg");
        // In the folder but not among the results, so it must not show up in any of the three
        // lists although every rescan finds it.
        platform::testing::writeTinyJPEG(dir / "dog.jpg");
        const fs::path other = root / (std::string(c.name) + " other") / "elsewhere.jpg";
        fs::create_directories(other.parent_path());
        platform::testing::writeTinyJPEG(other);
        manager->navigateTo(open);
        settle();
        SearchResultSet found;
        // The text doesn't decide what stays: kitty.jpg remains a result after the rename though
        // its name no longer contains the query.
        found.query.rawText = "chelsea";
        found.images = {testing::imageFile((dir / "chelsea.jpg").string()),
                        testing::imageFile(other.string())};
        found.total = 2;
        // The expected names are compared in order, with the photo of the open folder before the
        // one from elsewhere, as in found.images.
        found.preservesOrder = true;
        manager->presentSearch(found, SearchRefreshScope{});
        settle();

        c.change(dir, other);
        manager->refreshCurrentFolder();
        settle();
        std::vector<std::string> results, acted;
        const auto shownResults = manager->searchResults.get();
        for (const ImageFile& image : shownResults->images)
            results.push_back(image.url.lastPathComponent());
        const auto actedOn = manager->allImages.get();
        for (const ImageFile& image : actedOn) {
            acted.push_back(image.url.lastPathComponent());
            // An image's id is its path, so a renamed photo needs a new id along with its new URL.
            EXPECT_EQ(image.id, image.url.path());
        }
        EXPECT_EQ(results, c.shown);
        EXPECT_EQ(acted, c.shown);
        EXPECT_EQ(names(manager->gridList.get()->items), c.shown);
        // Ends the search before the next case opens its folder, so each case begins from a plain
        // listing.
        manager->clearSearch();
        settle();
    }
}

// ---- History ----

TEST_F(FolderManagerTest, BackAndForwardOpenTheFolderAsNavigationDoes) {
    const URL a = folder("A"), b = folder("B"), c = folder("C");
    manager->navigateTo(a);
    manager->navigateTo(b);
    manager->navigateTo(c);
    settle();

    // Starting at C, the first step leaves C in the forward list and the second adds B. The list
    // thus reads C, B, and its last entry is the next one that goForward() opens. The folder to
    // select is B, the one just left.
    manager->goBack();
    manager->goBack();
    settle();
    EXPECT_EQ(manager->currentDirectory.get(), a);
    EXPECT_EQ(manager->history().forwardList(), (std::vector<URL>{c, b}));
    EXPECT_TRUE(manager->history().backList().empty());
    EXPECT_EQ(manager->folderToSelect.get(), b);
    // The watcher, the stored last folder and the cache follow the open folder.
    EXPECT_TRUE(manager->isMonitoringDirectory());
    EXPECT_EQ(manager->monitoredDirectory(), a.path());
    EXPECT_EQ(storedBookmarkData(std::string(FolderManager::lastDirectoryKey))->path, a.path());
    const auto calls = cache->calls();
    // Once for the first visit and once for the return, so going back tells the cache just as
    // navigateTo() does.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "priority " + a.path()), 2);

    manager->goForward();
    settle();
    EXPECT_EQ(manager->currentDirectory.get(), b);
    EXPECT_EQ(manager->folderToSelect.get(), b);
    EXPECT_EQ(manager->history().backList(), std::vector<URL>{a});
    EXPECT_EQ(manager->history().forwardList(), std::vector<URL>{c});
    EXPECT_EQ(manager->monitoredDirectory(), b.path());

    // Opening a folder by hand drops whatever lay ahead in the history, so C can no longer be
    // reached with goForward().
    const URL d = folder("D");
    manager->navigateTo(d);
    settle();
    EXPECT_TRUE(manager->history().forwardList().empty());
    manager->goForward();  // empty forward stack: nothing
    EXPECT_EQ(manager->currentDirectory.get(), d);
}

// A favourite is the top of what can be reached by going up. From fav/inner the parent opens and
// the folder just left is to be selected, while at fav itself the call changes nothing and logs a
// line.
TEST_F(FolderManagerTest, ParentFolderStaysInsideFavourites) {
    const URL fav = folder("fav");
    const URL inner = folder("fav/inner");
    manager->folders.set({MappedFolder{platform::UUID::random(), fav, false, true}});
    EXPECT_TRUE(manager->isInsideFavorite(inner));
    EXPECT_TRUE(manager->isInsideFavorite(fav));
    // The name starts with the same letters as fav, so a plain prefix comparison of the paths
    // would wrongly accept it.
    EXPECT_FALSE(manager->isInsideFavorite(URL::fileURL((root / "favourite").string())));

    manager->navigateTo(inner);
    settle();
    EXPECT_TRUE(manager->canGoToParentFolder());
    manager->goToParentFolder();
    settle();
    EXPECT_EQ(manager->currentDirectory.get(), fav);
    EXPECT_EQ(manager->folderToSelect.get(), inner);
    EXPECT_FALSE(manager->canGoToParentFolder());
    manager->goToParentFolder();
    EXPECT_EQ(countLines("⛔️ goToParentFolder: 'fav'"), 1u);
}

// The folder exists, but no favourite contains it, so it isn't opened and its stored entry is
// removed. That first call uses up the restore even though it opened nothing: the second one just
// logs.
TEST_F(FolderManagerTest, RestoreLastDirectoryActsOnceAndDropsFoldersOutsideFavourites) {
    const URL outside = folder("outside");
    storeFolderBookmark(outside, std::string(FolderManager::lastDirectoryKey));
    manager->restoreLastDirectory();
    EXPECT_FALSE(manager->currentDirectory.get());
    EXPECT_FALSE(storedBookmarkData(std::string(FolderManager::lastDirectoryKey)));
    manager->restoreLastDirectory();
    EXPECT_EQ(countLines("already restored, ignoring duplicate onAppear"), 1u);
}

TEST_F(FolderManagerTest, TheLastDirectoryIsInTheSettingsFileAsSoonAsItIsSaved) {
    const URL shoots = folder("shoots");
    manager->saveLastDirectory(shoots);
    // Read from the file, before the settings' own queue has run.
    platform::UserDefaults onDisk(platform::UserDefaults::standard().filePath());
    const auto record = onDisk.object(std::string(FolderManager::lastDirectoryKey));
    // An assertion that stops the test, as the next line dereferences both the record and the map
    // inside it.
    ASSERT_TRUE(record && record->get<platform::ValueMap>());
    EXPECT_EQ(record->get<platform::ValueMap>()->at("path"), platform::Value(shoots.path()));
}

// The panel that asks for a folder again: answers what the test chose.
struct GrantingPanel : FolderPermissionPanel {
    // An empty answer stands for a refusal. The panel is shared by the cases, so answer and asked
    // are set anew for each of them.
    std::optional<URL> answer;
    int asked = 0;
    std::optional<URL> run(const Request&) override {
        ++asked;
        return answer;
    }
};

TEST_F(FolderManagerTest, RestoreLastDirectoryWhenConfinedAsksForAFolderItCannotRead) {
    const std::string key(FolderManager::lastDirectoryKey);
    auto panel = std::make_shared<GrantingPanel>();
    // The panel is installed for the whole process and not for one manager, so the test takes it
    // out again at its end.
    setFolderPermissionPanel(panel);
    const URL fav = folder("confined");
    struct Case {
        std::string stored;                 // below the favourite, never created
        std::optional<std::string> grants;  // what the user picks, when anything
        std::optional<URL> opened;
    };
    const Case cases[] = {
        {"gone-refused", std::nullopt, std::nullopt},
        {"gone-granted", "confined", fav},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto made = collaborators();
        // Makes the manager act as confined, so a stored folder it can't read leads to the panel
        // being asked.
        made.isSandboxed = [] { return true; };
        auto confined = FolderManager::create(std::move(made));
        confined->folders.set({MappedFolder{platform::UUID::random(), fav, false, true}});
        const URL stored = URL::fileURL((root / "confined" / c.stored).string(), true);
        storeFolderBookmark(stored, key);
        panel->answer = c.grants ? std::optional<URL>(folder(*c.grants)) : std::nullopt;
        panel->asked = 0;

        confined->restoreLastDirectory();
        EXPECT_EQ(panel->asked, 1);
        EXPECT_EQ(countLines("🔒 Last directory needs permission: " + stored.path()), 1u);
        // A granted folder is opened as picked: the favourite itself, and not the stored path
        // below it, which doesn't exist.
        EXPECT_EQ(confined->currentDirectory.get(), c.opened);
        // A refusal leaves the stored entry as it was.
        if (!c.opened) {
            EXPECT_EQ(storedBookmarkData(key).value_or(StoredFolderRecord{}).path, stored.path());
        }
        // The manager lives for one round of the loop, so its queued work has to finish before the
        // round ends.
        time.runUntilIdle();
    }
    // Both managers write to the fixture's log, so a total of 1 means that the refused case logged
    // it and the granted one didn't.
    EXPECT_EQ(countLines("📂 avvio: nessuna cartella da riaprire — centro vuoto"), 1u);
    setFolderPermissionPanel(nullptr);
}

// ---- Filtering ----

TEST_F(FolderManagerTest, BurstOfFilterRequestsRunsOnePass) {
    for (int i = 0; i < 10; ++i) {
        manager->scheduleFiltering();
        time.advanceAndRun(0.01);
    }
    // The flag goes up with the request, not with the pass. After ten requests spread over 0.1 s
    // it is set, yet the generation is still 0 because no pass has begun.
    EXPECT_TRUE(manager->isFilteringInProgress.get());
    EXPECT_EQ(manager->currentFilterGeneration(), 0);
    time.advanceAndRun(FolderManager::filterDelay);
    time.runUntilIdle();
    EXPECT_EQ(manager->currentFilterGeneration(), 1);
    EXPECT_FALSE(manager->isFilteringInProgress.get());
}

// The pass begins and takes generation 1, but opening a folder makes its result outdated before it
// is delivered. The grid must stay empty and the busy flag must still come down, or the progress
// display would never end.
TEST_F(FolderManagerTest, FilterPassOvertakenByNavigationPublishesNothing) {
    manager->currentItems.set({BrowserItem::folder(folder("x"))});
    // Hold the filter queue so the pass is still running when a folder opens.
    platform::Semaphore hold;
    manager->filterQueueRef().async([&] { hold.wait(); });
    manager->scheduleFiltering();
    time.clock().advance(FolderManager::filterDelay);
    time.mainLoop().drain();               // the pass is queued behind the held block
    manager->beginNavigationGeneration();  // as opening a folder does
    hold.signal();
    time.runUntilIdle();
    EXPECT_FALSE(manager->isFilteringInProgress.get());
    EXPECT_TRUE(manager->gridList.get()->items.empty());
    EXPECT_EQ(manager->currentFilterGeneration(), 1);
}

// A change of grouping asks for a filter pass, while setting the same value again does not. Writes
// to the catalogue inside duringCatalogRebuild() don't ask for one either, since they aren't a
// choice by the user.
TEST_F(FolderManagerTest, GroupingAndCatalogueWritesScheduleFilteringOnlyWhenTheyShould) {
    manager->setGridGrouping(GridGrouping::none);  // same value
    EXPECT_FALSE(manager->isFilteringInProgress.get());
    manager->setGridGrouping(GridGrouping::folder);
    EXPECT_TRUE(manager->isFilteringInProgress.get());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(BrowserDefaults::gridGrouping.key()),
              "folder");
    settle();

    manager->duringCatalogRebuild([&] {
        manager->setCatalogTypes({FileTypeFilter{"JPEG image", 1, false, {}}});
        EXPECT_FALSE(manager->isFilteringInProgress.get());
        EXPECT_FALSE(manager->isTimingCatalogToggle());
    });

    // A direct write while grouped drops the sections and regroups.
    SuiteDocumentListing grouped;
    // One item and one section that covers it, so the listing starts out grouped. The direct write
    // then replaces the items, after which the old section would describe a list that no longer
    // exists.
    grouped.items = {BrowserItem::folder(folder("g"))};
    grouped.sections = {GridSection{"x", 1}};
    manager->publishPreparedListing(grouped);
    ASSERT_FALSE(manager->gridList.get()->sections.empty());
    manager->setFilteredItems({BrowserItem::folder(folder("f"))});
    EXPECT_TRUE(manager->gridList.get()->sections.empty());
    EXPECT_TRUE(manager->isFilteringInProgress.get());
    EXPECT_EQ(manager->gridList.get()->imageCount, 0);
    // The grouping is written to the standard defaults, as checked above, so the test puts it back
    // when it is done.
    manager->setGridGrouping(GridGrouping::none);
}

// A listing is shown as sorted at once, grouped or not, and the search
// indexer hears of it before the services that follow each listing; the
// filter pass then brings the sections.
TEST_F(FolderManagerTest, AGroupedFolderListedAgainShowsItsSortedListingFirst) {
    const URL shots = folder("shots");
    fs::create_directories(root / "shots" / "sub");
    touch(root / "shots" / "b.jpg");
    touch(root / "shots" / "a.jpg");
    search.shown = [&] {
        return fmt::format("{}", fmt::join(names(manager->gridList.get()->items), " "));
    };
    std::vector<std::string> followed;
    // Writes the number of calls the indexer had received when this follower was told. "2 shots"
    // therefore proves that both prioritize and scope came first.
    auto follower = manager->onFolderListed([&](const FolderListed& listed) {
        followed.push_back(std::to_string(search.calls.size()) + " " +
                           listed.folder.lastPathComponent());
    });
    manager->setGridGrouping(GridGrouping::edited);
    manager->navigateTo(shots);
    settle();
    ASSERT_FALSE(manager->gridList.get()->sections.empty());

    search.calls.clear();
    followed.clear();
    // Running the queues without moving time publishes the scan and leaves the filter pass
    // waiting. That is how the test sees the moment in which the grid is sorted, folders first and
    // then by name, but has no sections although grouping is on.
    manager->refreshCurrentFolder();
    time.runUntilIdle();  // published; the filter pass is still to come
    EXPECT_EQ(names(manager->gridList.get()->items),
              (std::vector<std::string>{"sub/", "a.jpg", "b.jpg"}));
    EXPECT_TRUE(manager->gridList.get()->sections.empty());
    EXPECT_EQ(search.calls, (std::vector<std::string>{"prioritize shots 3 (grid: sub/ a.jpg b.jpg)",
                                                      "scope none"}));
    EXPECT_EQ(followed, std::vector<std::string>{"2 shots"});
    settle();
    EXPECT_FALSE(manager->gridList.get()->sections.empty());
    manager->setGridGrouping(GridGrouping::none);
}

// ---- Facets ----

// The metadata reader's answers for the facet fixture, by file name.
class FixtureMetadata final : public FacetMetadataSource {
public:
    // Keyed by file name without the folder, so a name may appear once in a test. A file that
    // isn't in the map counts as one whose metadata can't be read.
    std::map<std::string, ImageEXIFMetadata> files;
    std::map<std::string, XMPOrientation> sidecars;

    // Gives the same answer as memoizedMetadata(), so it makes no difference to a test which of
    // the two the manager asks.
    std::optional<ImageEXIFMetadata> cachedMetadata(const URL& url) override {
        return memoizedMetadata(url);
    }
    std::optional<ImageEXIFMetadata> memoizedMetadata(const URL& url) override {
        auto it = files.find(url.lastPathComponent());
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::optional<XMPOrientation> sidecarOrientation(const URL& url) override {
        auto it = sidecars.find(url.lastPathComponent());
        if (it == sidecars.end()) return std::nullopt;
        return it->second;
    }
};

// Dates are bucketed in the local zone: these tests run in UTC.
class FolderManagerFacetTest : public FolderManagerTest {
protected:
    // Set in the constructor because SetUp() of the base class already makes the manager with it.
    // The metadata member has its own initializer, which runs before this body, so the pointer
    // isn't null here.
    FolderManagerFacetTest() { facetSource = metadata; }
    void SetUp() override {
        // Copied into a string before setenv() runs, as the pointer from getenv() may stop being
        // valid once the variable changes. tzset() makes the C library take up the new zone, and
        // both come before the base SetUp() so that the manager begins in UTC.
        if (const char* tz = std::getenv("TZ")) savedTZ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        FolderManagerTest::SetUp();
    }
    void TearDown() override {
        // The manager is gone before the zone changes back. A variable that wasn't set is removed
        // instead of being set to an empty text, which would be a different state.
        FolderManagerTest::TearDown();
        if (savedTZ) {
            setenv("TZ", savedTZ->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    std::shared_ptr<FixtureMetadata> metadata = std::make_shared<FixtureMetadata>();
    std::optional<std::string> savedTZ;
};

// Selecting any counted entry alone keeps exactly the images it counts. The
// listed size wins over the reader's, even that of an empty file, which no
// size entry counts or keeps.
TEST_F(FolderManagerFacetTest, EveryCountedEntryKeepsExactlyTheImagesItCounts) {
    auto at = [](const char* iso) { return *platform::Date::parseISO8601(iso); };
    // The date entries are relative to this noon. a.jpg was created today and modified yesterday,
    // b.png was created last month, and f.webp on the last day of 2025 belongs to last year
    // although it is under three months old. An image of 2024 gets an entry named after its year.
    // The entries overlap, so a.jpg counts for today, the last 7 days, this month and this year.
    time.clock().setNow(at("2026-03-15T12:00:00Z"));
    auto shot = [](std::int64_t w, std::int64_t h, std::optional<std::string> space,
                   std::optional<std::string> profile, std::int64_t bytes) {
        ImageEXIFMetadata m;
        m.width = w;
        m.height = h;
        m.colorSpace = std::move(space);
        m.colorProfile = std::move(profile);
        m.fileSize = bytes;
        return m;
    };
    const URL dir = folder("shots");
    fs::create_directories(root / "shots/sub");
    touch(root / "shots/a.jpg", std::string(5000, 'a'));
    touch(root / "shots/a.xmp", ratingPacket(3, "Red"));
    metadata->files["a.jpg"] = shot(6000, 4000, "RGB", "Display P3", 5000);
    metadata->files["a.jpg"].dateCreated = at("2026-03-15T08:00:00Z");
    metadata->files["a.jpg"].dateModified = at("2026-03-14T10:00:00Z");
    // Empty on disk while the fixture's metadata says 700 bytes. The listed size of 0 must win,
    // which leaves the image out of every size entry.
    touch(root / "shots/b.png", "");
    touch(root / "shots/b.xmp", ratingPacket(5, "purple"));
    metadata->files["b.png"] = shot(2000, 3000, "Gray", std::nullopt, 700);
    metadata->files["b.png"].dateCreated = at("2026-02-01T10:00:00Z");
    metadata->files["b.png"].dateModified = at("2025-05-05T10:00:00Z");
    touch(root / "shots/c.tif", "");
    metadata->files["c.tif"] = shot(3000, 2000, "CMYK", std::nullopt, 25'000'000);
    metadata->files["c.tif"].dateCreated = at("2024-01-02T10:00:00Z");
    // The pixels are 3000 by 2000, but the sidecar turns them, so the image has to count as
    // portrait and 2:3 beside b.png.
    metadata->sidecars["c.tif"] = XMPOrientation(false, 1);  // shown upright
    // 150,000 bytes on disk against 999 in the metadata: the entry from 100 KB to 1 MB shows that
    // the listed size is used.
    touch(root / "shots/d.jpg", std::string(150'000, 'd'));
    touch(root / "shots/d.xmp", ratingPacket(0, "Important"));
    metadata->files["d.jpg"] = shot(1000, 1000, "RGB", std::nullopt, 999);
    touch(root / "shots/e.heic", "");  // nothing known but its type and rating
    touch(root / "shots/e.xmp", ratingPacket(1));
    touch(root / "shots/f.webp", std::string(200, 'f'));
    touch(root / "shots/f.xmp", ratingPacket(3, "red"));
    metadata->files["f.webp"] = shot(1200, 1000, std::nullopt, "sRGB", 200);
    metadata->files["f.webp"].dateCreated = at("2025-12-31T10:00:00Z");

    manager->navigateTo(dir);
    settle();
    // The facet counts are brought up to date after a delay of their own, which has to pass before
    // they are read.
    time.advanceAndRun(FilterState::settleDelay);
    auto& filters = manager->filters();
    ASSERT_FALSE(filters.isUpdating());
    ASSERT_EQ(manager->gridList.get()->items.size(), 7u);

    // Per entry, the images that stay when it is selected alone ("sub/" for
    // the folder, which only the file type counts and every other facet lets
    // through); each entry's count must match, but for labels: they are
    // counted as stored and matched ignoring case.
    using Kept = std::map<std::string, std::set<std::string>>;
    // Takes one facet's entries, selects each alone on a copy, lets the filter run and collects
    // what the grid still shows. The counts come from the entries as read at the start, before any
    // selection.
    auto keptBy = [&](auto& list) {
        Kept kept;
        const auto entries = list.get();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto selected = entries;
            selected[i].isSelected = true;
            list.set(selected);
            settle();
            std::string name;
            // Rating entries have a number and no name, so the choice is made at compile time and
            // the number becomes the key.
            if constexpr (requires { entries[i].rating; }) {
                name = std::to_string(entries[i].rating);
            } else {
                name = entries[i].name;
            }
            auto& images = kept[name];
            bool folderStayed = false;
            for (const auto& item : manager->gridList.get()->items) {
                if (const auto* image = item.asImage())
                    images.insert(image->url.lastPathComponent());
                folderStayed = folderStayed || item.isFolder();
            }
            // The parameter's type differs between facets, and pointers to unrelated types can't
            // be compared directly, so the addresses are compared as void pointers.
            if (static_cast<void*>(&list) == &filters.fileTypes) {
                if (folderStayed) images.insert("sub/");
            } else {
                EXPECT_TRUE(folderStayed) << name;
            }
            if (static_cast<void*>(&list) != &filters.colorLabelFilters) {
                EXPECT_EQ(entries[i].count, std::int64_t(images.size())) << name;
            } else {
                // Each spelling is counted by itself, so "Red" and "red" have 1 each, while
                // selecting either keeps both a.jpg and f.webp.
                EXPECT_EQ(entries[i].count, 1) << name;
            }
        }
        // Puts back the entries without a selection, so the next facet isn't measured through the
        // filter of this one.
        list.set(entries);
        settle();
        return kept;
    };
    using Images = std::set<std::string>;
    const Images a{"a.jpg"}, b{"b.png"}, c{"c.tif"}, d{"d.jpg"}, e{"e.heic"}, f{"f.webp"};
    // The initializers in braces run from top to bottom, so the facets are tried one after the
    // other. Some values sit on a limit: 6000 by 4000 is exactly 24 MP and falls into the entry
    // that starts there, and so does 1000 by 1000 with 1 MP.
    const struct {
        const char* facet;
        Kept kept;
        Kept expected;
    } cases[] = {
        {"file type",
         keptBy(filters.fileTypes),
         {{"Folder", {"sub/"}},
          {"HEIC image", e},
          {"JPEG image", {"a.jpg", "d.jpg"}},
          {"PNG image", b},
          {"TIFF image", c},
          {"WEBP image", f}}},
        {"date created",
         keptBy(filters.dateCreatedFilters),
         {{"Today", a},
          {"Last 7 Days", a},
          {"This Month", a},
          {"Last Month", b},
          {"This Year", {"a.jpg", "b.png"}},
          {"Last Year", f},
          {"2024", c}}},
        {"date modified",
         keptBy(filters.dateModifiedFilters),
         {{"Yesterday", a},
          {"Last 7 Days", a},
          {"This Month", a},
          {"This Year", a},
          {"Last Year", b}}},
        {"orientation",
         keptBy(filters.orientationFilters),
         {{"Landscape", {"a.jpg", "f.webp"}}, {"Portrait", {"b.png", "c.tif"}}, {"Square", d}}},
        {"aspect ratio",
         keptBy(filters.aspectRatioFilters),
         {{"3:2", a}, {"2:3", {"b.png", "c.tif"}}, {"1:1", d}, {"6:5", f}}},
        {"colour mode",
         keptBy(filters.colorModeFilters),
         {{"RGB", {"a.jpg", "d.jpg"}}, {"Grayscale", b}, {"CMYK", c}, {"No Color Mode", f}}},
        {"colour profile",
         keptBy(filters.colorProfileFilters),
         {{"Display P3", a}, {"Untagged", {"b.png", "c.tif", "d.jpg"}}, {"sRGB", f}}},
        {"rating",
         keptBy(filters.ratingFilters),
         {{"5", b}, {"3", {"a.jpg", "f.webp"}}, {"1", e}, {"0", d}}},
        {"label",
         keptBy(filters.colorLabelFilters),
         {{"Red", {"a.jpg", "f.webp"}},
          {"red", {"a.jpg", "f.webp"}},
          {"purple", b},
          {"Important", d}}},
        {"file size",
         keptBy(filters.fileSizeFilters),
         {{"< 100 KB", {"a.jpg", "f.webp"}}, {"100 KB \u2013 1 MB", d}}},
        {"resolution",
         keptBy(filters.resolutionFilters),
         {{"24 \u2013 50 MP", a},
          {"4 \u2013 12 MP", {"b.png", "c.tif"}},
          {"1 \u2013 4 MP", {"d.jpg", "f.webp"}}}},
    };
    // The whole maps are compared, so an entry that is offered but keeps no image fails too, just
    // as a missing one does. Ratings 2 and 4, for instance, must not be listed.
    for (const auto& row : cases) EXPECT_EQ(row.kept, row.expected) << row.facet;
}

// Both URL lists are read before the images change and one is read again after, so a remembered
// list that outlived its images would be noticed. Remote placeholders stay out of allImageURLs()
// and have a list of their own.
TEST_F(FolderManagerTest, PlaceholderMemosAndRelistFocus) {
    const ImageFile local = imageFile("/p/a.jpg");
    const ImageFile remote = imageFile("/p/b.jpg", true);
    manager->setAllImages({remote});
    EXPECT_TRUE(manager->allImageURLs().empty());
    EXPECT_EQ(manager->remotePlaceholderURLs().size(), 1u);
    manager->setAllImages({local, remote});
    EXPECT_EQ(manager->allImageURLs().size(), 1u);

    // The focus is the tidied path of the open folder: a trailing slash and "." parts go, except
    // that the root stays "/". The directory changes on each round, so a remembered focus must
    // follow it.
    const std::pair<std::string, std::string> focus[] = {
        {"/", "/"}, {"/a/b/", "/a/b"}, {"/a/./c", "/a/c"}};
    for (const auto& [path, expected] : focus) {
        manager->setCurrentDirectory(URL::fileURL(path, true));
        EXPECT_EQ(manager->catalogFocus(), expected) << path;
    }
}

// ---- Watching ----

TEST_F(FolderManagerTest, EventBurstsCoalesceIntoFewRescans) {
    // Sets the folder without a scan, so the scans counted below come from the events alone.
    manager->setCurrentDirectory(folder("w"));
    for (int i = 0; i < 10; ++i) {
        manager->scheduleDirectoryRescan();
        time.advanceAndRun(0.03);
    }
    time.runUntilIdle();
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 0u);
    // The last event was 0.03 s earlier, so the rescan must come within 0.53 s of quiet. The next
    // loop shows the lower limit, as gaps of 0.45 s don't let it run. A change to the delay has to
    // stay between the two or adjust these numbers.
    time.advanceAndRun(0.5);
    time.runUntilIdle();
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 1u);

    // Events every 0.45 s: the first one 2 s or more after the burst began
    // rescans at once.
    for (int i = 0; i < 5; ++i) {
        manager->scheduleDirectoryRescan();
        time.advanceAndRun(0.45);
    }
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 1u);
    manager->scheduleDirectoryRescan();  // 2.25 s after the burst's first event
    // Checked without moving time: the event itself starts the scan. Without such a limit a steady
    // stream of events would put the rescan off for as long as it lasted.
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 2u);
    time.runUntilIdle();

    // Stopping the monitor also cancels a rescan that is already waiting, so the count stays at 2
    // after a full second.
    manager->scheduleDirectoryRescan();
    manager->stopDirectoryMonitor();
    time.advanceAndRun(1.0);
    time.runUntilIdle();
    EXPECT_EQ(countLines("🌀 [REFRESH] scan #"), 2u);
}

TEST_F(FolderManagerTest, RevalidationWindowCentresOnTheSelection) {
    struct Case {
        std::size_t count;
        std::optional<std::size_t> selected;
        std::size_t first, size;
    };
    // At most 500 images are taken. Around number 1100 of 1200 a centred window would run past the
    // end, so it moves back to start at 1200 - 500 = 700. Around number 100 it would start below
    // zero and begins at 0, as it does with no selection. With 501 images and number 400 selected
    // it can move by one at most.
    const Case cases[] = {{1200, 1100, 700, 500},
                          {1200, 100, 0, 500},
                          {1200, {}, 0, 500},
                          {500, 10, 0, 500},
                          {501, 400, 1, 500}};
    for (const auto& c : cases) {
        std::vector<ImageFile> images;
        for (std::size_t i = 0; i < c.count; ++i) {
            const std::string path = "/r/" + std::to_string(i) + ".jpg";
            images.push_back(imageFile(path));
        }
        manager->setAllImages(images);
        manager->neighbours().selectionManager->selectedImageURL.set(
            c.selected ? std::optional<URL>(images[*c.selected].url) : std::nullopt);
        const auto urls = manager->revalidationCandidates();
        // Stops the test on a wrong size, as front() on an empty vector is undefined.
        ASSERT_EQ(urls.size(), c.size);
        EXPECT_EQ(urls.front(), images[c.first].url) << c.count;
    }
}

// ---- Background sidecar reading ----

// Every sidecar of a large folder is read (the first 600 alone would leave
// the rest out of the rating and label facets), in batches half a second
// apart: a read that takes less comes in one batch.
TEST_F(FolderManagerTest, SidecarsOfLargeFoldersAreAllRead) {
    const URL dir = folder("big");
    constexpr int count = 5001;
    for (int i = 0; i < count; ++i) {
        const std::string stem = "big/img" + std::to_string(i);
        touch(root / (stem + ".jpg"));
        // The ratings run from 1 to 5 in turn, so every image has a rating to be found.
        touch(root / (stem + ".xmp"), ratingPacket(i % 5 + 1));
    }
    int publications = 0;
    // The current value is skipped, so the counter starts with the listing.
    auto counted = manager->allImages.subscribe([&](const auto&) { ++publications; },
                                                platform::SubscribeOptions{.skipCurrent = true});
    manager->navigateTo(dir);
    settle();

    EXPECT_EQ(publications, 2) << "the listing, then its one batch of sidecars";
    EXPECT_EQ(countLines("📂 XMP big: 5001 file letti in sottofondo"), 1u);
    const auto images = manager->allImages.get();
    ASSERT_EQ(images.size(), std::size_t(count));
    EXPECT_TRUE(std::all_of(images.begin(), images.end(), [](const ImageFile& image) {
        return image.xmpBox && image.xmpBox->value.basic && image.xmpBox->value.basic->rating;
    }));
    // One record per image: the listing holds the sidecar memo's own.
    XMPSidecarManager reader;
    EXPECT_TRUE(std::all_of(images.begin(), images.end(), [&](const ImageFile& image) {
        return image.xmpBox->record == reader.sharedMetadata(image.url);
    }));
    // The sidecars must reach the browser items as well as allImages. The folder has no
    // subfolders, so asImage() gives an image for every item.
    const auto items = manager->currentItems.get();
    EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](const BrowserItem& item) {
        return item.asImage()->xmpBox != nullptr;
    }));
}

// An undo or a redo of a rating or a label: the listing the grid builds its
// cells from next holds what the sidecar holds, before any rescan, and the
// followers of rating and label changes hear the file's values.
TEST_F(FolderManagerTest, UndoAndRedoLeaveTheListingAndTheirFollowersWithTheFilesState) {
    auto undoManager = std::make_shared<platform::UndoManager>();
    // BrowserUndo is shared by the whole process. Gestures left by earlier work are removed here,
    // and the services below capture this, so the end of the test has to take them out again
    // before the fixture goes.
    BrowserUndo::shared().install();
    BrowserUndo::shared().setUndoManagerProvider([undoManager] { return undoManager; });
    BrowserUndo::shared().removeAllGestures();
    BrowserUndoServices services;
    services.refreshCurrentFolder = [this] { manager->refreshCurrentFolder(); };
    // On an undo or redo the affected photos are read again directly, without a rescan. This is
    // what lets the listing be right as soon as the call returns.
    services.sidecarsRestored = [this](const std::vector<URL>& images) {
        manager->rereadSidecars(images);
    };
    BrowserUndo::shared().setServices(services);
    const URL dir = folder("undo");
    platform::testing::writeTinyJPEG(root / "undo/a.jpg");
    touch(root / "undo/a.xmp", ratingPacket(2, "Green"));
    const URL image = URL::fileURL((root / "undo/a.jpg").string());
    manager->navigateTo(dir);
    settle();

    std::map<std::string, std::string> heard;
    std::vector<platform::Subscription> ears;
    auto& center = platform::NotificationCenter::defaultCenter();
    ears.push_back(center.observe<XMPRatingChanged>(
        [&](const XMPRatingChanged& e) { heard["rating"] = std::to_string(e.rating); }));
    ears.push_back(center.observe<XMPLabelChanged>(
        [&](const XMPLabelChanged& e) { heard["label"] = e.label.value_or(""); }));
    // What the listing the grid would take now says, beside the file.
    const auto listed = [&] {
        const auto items = manager->gridList.get()->items;
        EXPECT_EQ(items.size(), 1u);
        const ImageFile& file = *items.at(0).asImage();
        if (!file.xmpBox || !file.xmpBox->value.basic) return std::string("none");
        const auto& basic = *file.xmpBox->value.basic;
        return std::to_string(basic.rating.value_or(0)) + " " + basic.label.value_or("");
    };
    const auto onDisk = [&] {
        return std::to_string(XMPRatingService::shared().rating(image)) + " " +
               XMPRatingService::shared().label(image).value_or("");
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string before, after;
    };
    // The cases build on each other: the file starts as "2 Green", the label case ends at "2 Red",
    // and the rating case begins there.
    const Case cases[] = {
        {"label", [&] { ASSERT_TRUE(setColorLabel(XMPColorLabel::red, {image})); }, "2 Green",
         "2 Red"},
        {"rating", [&] { ASSERT_TRUE(setRating(5, {image})); }, "2 Red", "5 Red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        settle();
        ASSERT_EQ(onDisk(), c.after);
        ASSERT_EQ(listed(), c.after);
        // Undo before redo, so that each case leaves its change applied, as the next one expects.
        for (const bool undoing : {true, false}) {
            SCOPED_TRACE(undoing ? "undo" : "redo");
            heard.clear();
            ASSERT_TRUE(undoing ? BrowserUndo::shared().undo() : BrowserUndo::shared().redo());
            const std::string& expected = undoing ? c.before : c.after;
            EXPECT_EQ(onDisk(), expected);
            // No queue has run since the undo, so the listing must have been corrected within the
            // call itself.
            EXPECT_EQ(listed(), expected) << "before the rescan";
            time.runUntilIdle();
            // Both values are expected although a case changes just one of them: a restored
            // sidecar announces its rating and its label. heard was cleared before, so neither can
            // be left over from an earlier step.
            EXPECT_EQ(heard["rating"] + " " + heard["label"], expected);
            settle();
            EXPECT_EQ(listed(), expected) << "after the rescan";
        }
    }
    // Takes back all that was set on shared objects, including the two sidecar hooks, so nothing
    // later calls into a fixture that no longer exists.
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setServices({});
    BrowserUndo::shared().setUndoManagerProvider({});
    SidecarUndoHook::setMakeTransaction({});
    SidecarUndoHook::setRecordOutsideTransaction({});
}

// A rating given while the background read of the folder's sidecars is
// under way: its batch, read before the rating, arrives after the listing
// took the new rating and leaves it alone.
TEST_F(FolderManagerTest, ABackgroundBatchReadBeforeARatingNeverBringsTheOldOneBack) {
    const URL dir = folder("late");
    touch(root / "late/a.jpg");
    touch(root / "late/b.jpg");
    touch(root / "late/a.xmp", ratingPacket(2));
    touch(root / "late/b.xmp", ratingPacket(3));
    FolderManager::ScanTally tally;
    // The steps of an opening are done by hand, because the test has to act between the reading of
    // the batch and its delivery, and settle() would run both.
    auto items = manager->listFolder(dir, tally);
    manager->currentItems.set(items);
    manager->startSidecarReading(items, dir);
    manager->xmpFillQueueRef().sync([] {});  // read; the batch waits for the main queue

    touch(root / "late/a.xmp", ratingPacket(5, "Red"));
    manager->rereadSidecars({URL::fileURL((root / "late/a.jpg").string())});
    time.runUntilIdle();
    std::map<std::string, int> ratings;
    for (const auto& item : manager->currentItems.get()) {
        const auto& image = *item.asImage();
        ASSERT_TRUE(image.xmpBox && image.xmpBox->value.basic) << image.url.path();
        ratings[image.url.lastPathComponent()] = image.xmpBox->value.basic->rating.value_or(0);
    }
    // The 3 of b.jpg can come from the batch alone, as b.jpg wasn't read again. It proves that the
    // batch did arrive, and that the 5 of a.jpg stood against it instead of merely not being
    // challenged.
    EXPECT_EQ(ratings, (std::map<std::string, int>{{"a.jpg", 5}, {"b.jpg", 3}}));
}

// Starting a reading makes the earlier ones outdated, even when the new one has nothing to read.
// The queue is held so that the first reading is still waiting when this happens, and it must then
// log nothing and fill in nothing.
TEST_F(FolderManagerTest, NewerSidecarReadingDropsTheOlderOnesBatches) {
    const URL dir = folder("x");
    touch(root / "x/a.jpg");
    touch(root / "x/a.xmp", ratingPacket(4));
    FolderManager::ScanTally tally;
    auto items = manager->listFolder(dir, tally);
    manager->currentItems.set(items);

    platform::Semaphore hold;
    manager->xmpFillQueueRef().async([&] { hold.wait(); });
    manager->startSidecarReading(items, dir);
    manager->startSidecarReading({}, dir);  // raises the generation, reads nothing
    hold.signal();
    time.runUntilIdle();
    EXPECT_EQ(countLines("📂 XMP x:"), 0u);
    EXPECT_FALSE(manager->currentItems.get()[0].asImage()->xmpBox);

    // The same items can be read again afterwards: the raised generation stops the older reading
    // and not the ones that follow.
    manager->startSidecarReading(items, dir);
    time.runUntilIdle();
    EXPECT_EQ(countLines("📂 XMP x: 1 file letti in sottofondo"), 1u);
    EXPECT_EQ(manager->currentItems.get()[0].asImage()->xmpBox->value.basic->rating, 4);
}

// A photo whose rating and label live only inside the file, without a
// sidecar: the search results show it as its folder does, whether they are
// shown over its folder or over another one.
TEST_F(FolderManagerTest, SearchResultsShowTheRatingAndLabelInsideAPhoto) {
    const URL dir = folder("inside");
    const fs::path photo = root / "inside/a.jpg";
    platform::testing::writeTinyJPEG(photo);
    // The packet goes into the JPEG itself and no .xmp file is made, so the rating can be found
    // only by reading the photo.
    platform::testing::embedXMPPacket(photo, ratingPacket(5, "Red"));
    platform::testing::writeTinyJPEG(root / "inside/b.jpg");
    const URL elsewhere = folder("elsewhere");
    touch(root / "elsewhere/c.jpg");
    using Shown = std::pair<int, std::string>;  // rating, label
    // An empty result means that the photo isn't in the grid, while 0 with no label means that it
    // is there without a rating. A failure thus shows which of the two happened.
    const auto shownOf = [&]() -> std::optional<Shown> {
        for (const auto& item : manager->gridList.get()->items)
            if (const auto* image = item.asImage(); image && image->url.path() == photo.string()) {
                if (!image->xmpBox || !image->xmpBox->value.basic) return Shown{0, ""};
                const auto& basic = *image->xmpBox->value.basic;
                return Shown{static_cast<int>(basic.rating.value_or(0)), basic.label.value_or("")};
            }
        return std::nullopt;
    };
    manager->navigateTo(dir);
    settle();
    EXPECT_EQ(shownOf(), Shown(5, "Red"));

    // Over its own folder the photo is also in the listing. Over the other folder it isn't, so the
    // rating has to be read for the search result itself.
    for (const URL& over : {dir, elsewhere}) {
        SCOPED_TRACE(over.path());
        manager->navigateTo(over);
        settle();
        SearchResultSet results;
        results.query.rawText = "5 stars";
        // Built from nothing but the path and a new ID, as a search hit is, so it brings no rating
        // along.
        results.images = {SearchEngine::imageFile(photo.string(), platform::UUID::random())};
        results.total = 1;
        manager->presentSearch(results, std::nullopt);
        settle();
        EXPECT_EQ(shownOf(), Shown(5, "Red"));
        // Closes the search so that the second round opens its folder without results over it.
        manager->clearSearch();
        settle();
    }
}

}  // namespace
}  // namespace quillmarsh
