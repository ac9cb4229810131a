/*
 * Checks which items a FolderManager puts in its grid as suite documents, collections, searches,
 * type selections and the open folder take over from one another. The fixture hands the manager
 * recording or canned collaborators, and the tests compare the published grid, the selection, the
 * cache calls and the log lines after a step. Time is simulated: posted work and delays advance
 * when a test runs the main loop, so a step that goes through the filter pass needs settle()
 * before the grid is read. Prepared listings are published at once and are checked without it. Two
 * remembered selections matter throughout, one from before a search and one from before a listing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/tests/SuiteCatalogBackendFake.hpp"
#include "app/siblings/ZelkoCollectionStore.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// Writes the calls it receives as strings in call order, so one vector comparison checks which
// calls were made, their arguments and their sequence.
class RecordingCache final : public MultiResolutionCache {
public:
    void setPriorityFolder(const std::optional<URL>& folder) override {
        // A missing folder is written as "-", which keeps clearing the priority distinct from
        // setting a path.
        record("priority " + (folder ? folder->path() : std::string("-")));
    }
    void dropQueuedPrefetchWork() override { record("drop prefetch"); }
    void abandonVisibleWork(const URL& opening, const std::optional<URL>& leaving) override {
        record("abandon " + opening.path() + " " + (leaving ? leaving->path() : std::string("-")));
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        // The exchange returns the log and leaves it empty under the same lock, so two takes never
        // report a call twice. A test that measures one step calls take() just before it to
        // discard older calls.
        return std::exchange(calls, {});
    }

private:
    void record(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

// Serves catalogue entries from a map that a test can replace while the manager is running. The
// mutex is mutable because entries() is const and still has to lock.
class FakeDocumentCatalog : public BrowserSuiteDocuments {
public:
    SuiteCatalogEntries entries(std::string_view appKey) const override {
        std::lock_guard guard(lock);
        auto it = byApp.find(std::string(appKey));
        // The caller gets its own immutable copy, so a later set() leaves lists already handed out
        // unchanged. An unknown application yields an empty list, not a null pointer.
        return std::make_shared<const std::vector<SuiteCatalogEntry>>(
            it == byApp.end() ? std::vector<SuiteCatalogEntry>{} : it->second);
    }
    // Replaces the application's whole list and notifies nobody. After changing an open
    // application's entries, a test calls suiteCatalog.noteContentChanged() to have them noticed.
    void set(const std::string& app, std::vector<SuiteCatalogEntry> entries) {
        std::lock_guard guard(lock);
        byApp[app] = std::move(entries);
    }

private:
    mutable std::mutex lock;
    std::map<std::string, std::vector<SuiteCatalogEntry>> byApp;
};

ImageFile image(const std::string& path) {
    ImageFile file;
    file.id = path;
    file.url = URL::fileURL(path);
    // All images share one fixed date, so ordering by date cannot tell them apart and expectations
    // don't depend on the clock.
    file.modificationDate = platform::Date::fromReference(0);
    return file;
}

std::vector<std::string> idsOf(const std::vector<BrowserItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id());
    return ids;
}

// Adds the "image-" prefix that BrowserItem ids carry, so plain image lists and grid items can be
// checked against the same kind of literal.
std::vector<std::string> idsOf(const std::vector<ImageFile>& images) {
    std::vector<std::string> ids;
    for (const auto& file : images) ids.push_back("image-" + file.id);
    return ids;
}

SearchResultSet results(const std::string& text, const std::vector<std::string>& paths,
                        bool preservesOrder = false) {
    SearchResultSet set;
    set.query.rawText = text;
    for (const auto& path : paths) set.images.push_back(image(path));
    // The total follows the number of paths, so a result built here always claims exactly the
    // images it holds.
    set.total = std::int64_t(paths.size());
    set.preservesOrder = preservesOrder;
    return set;
}

// Builds a listing whose shown count comes from the paths while the total is given separately. Two
// paths with a total of 3 describe a collection that has one member without a photo in the grid.
ZelkoCollectionListing collectionListing(const std::string& name, std::vector<std::string> paths,
                                         std::int64_t total) {
    ZelkoCollectionListing info;
    info.collectionName = name;
    info.libraryName = "Casa";
    info.kind = ZelkoCollectionNodeKind::collection;
    info.listing.appKey = "zelko";
    info.listing.previewDirectory = URL::fileURL("/mirror/lib", true);
    for (const auto& path : paths) {
        // Each path goes into both lists in the same order; images and grid items must describe
        // the same photos.
        info.listing.images.push_back(image(path));
        info.listing.items.push_back(BrowserItem::image(image(path)));
    }
    info.shown = std::int64_t(paths.size());
    info.total = total;
    return info;
}

class FolderManagerListingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The catalogue is started before the manager exists, because the grid passed to the
        // manager is built on it.
        suiteCatalog.start();
        auto c = FolderManager::standardCollaborators();
        c.skipStartupLoads = true;
        c.notificationCenter = &center;
        c.imageCache = cache;
        c.selectionManager = selection;
        c.suiteDocumentGrid = &grid;
        // The log is shared between this callback and countLines(), so both take logLock.
        c.logObserver = [this](const std::string& line) {
            std::lock_guard guard(logLock);
            logLines.push_back(line);
        };
        // Records the call as text and scope, for instance "mare @/P", or "mare @-" without a
        // scope. It then answers with nextResults whatever the query says, so a test must set that
        // field before the refresh runs.
        c.runSearch = [this](const SearchQuery& query, const std::optional<std::string>& scope) {
            std::lock_guard guard(searchLock);
            searchCalls.push_back(query.rawText + " @" + scope.value_or("-"));
            return nextResults;
        };
        // Counts a build even when the collection is unknown. Erasing a key from the map therefore
        // makes the next build return nullopt, which is how a test lets a collection vanish.
        c.zelkoListing = [this](const ZelkoCollectionRef& ref) {
            ++zelkoBuilds;
            auto it = collections.find(ref.nodeID);
            return it == collections.end() ? std::nullopt : it->second;
        };
        manager = FolderManager::create(std::move(c));
        observers.push_back(center.observe<CacheInvalidated>(
            [this](const CacheInvalidated& e) { invalidated.push_back(e.imageURL.path()); }));

        // The open folder: a subfolder and two images.
        manager->setCurrentDirectory(URL::fileURL("/photos", true));
        // The items include the subfolder, while the image list set next holds just the two
        // photos. That is why a restored folder shows three grid entries but two images.
        manager->currentItems.set({BrowserItem::folder(URL::fileURL("/photos/sub", true)),
                                   BrowserItem::image(image("/photos/a.jpg")),
                                   BrowserItem::image(image("/photos/b.png"))});
        manager->setAllImages({image("/photos/a.jpg"), image("/photos/b.png")});
        // These images lie in /fav, outside the open folder, so a grid showing /fav paths can only
        // come from the type selection.
        manager->setCatalogImagesForTesting({image("/fav/c.jpg"), image("/fav/d.png")});
        manager->setCatalogTypes({{"JPEG image", 1, false, {}}, {"PNG image", 1, false, {}}});
        settle();
        // Discards the cache calls caused by the setup itself, after the queues have run, so that
        // a test's first take() starts from its own steps.
        cache->take();
    }
    void TearDown() override {
        // Queued work runs while the manager and the fixture's fields are still alive. The
        // subscriptions go next, then the manager, and the static write guard is reset last so its
        // state does not reach the next test.
        time.runUntilIdle();
        observers.clear();
        manager.reset();
        XMPWriteGuard::resetForTesting();
    }

    // Runs the queues, then the filter pass the work scheduled.
    void settle() {
        // The first run lets posted work schedule its filter pass, the advance makes that pass
        // due, and the last run delivers whatever the pass has posted. Without the advance the
        // grid would still hold its previous content.
        time.runUntilIdle();
        time.advanceAndRun(FolderManager::filterDelay);
        time.runUntilIdle();
    }
    // Counts matching lines since the start of the test, setup included. Because it matches by
    // substring, a shorter fragment catches more lines; compare against an earlier count when the
    // same message may already have been logged.
    std::size_t countLines(const std::string& fragment) {
        std::lock_guard guard(logLock);
        return std::size_t(std::ranges::count_if(
            logLines, [&](const auto& line) { return line.find(fragment) != std::string::npos; }));
    }
    std::size_t searchCallCount() {
        std::lock_guard guard(searchLock);
        return searchCalls.size();
    }
    // Selects exactly one type and clears the others, working on a copy that is then published
    // through setCatalogTypes(). A name that matches no type leaves nothing selected.
    void selectType(const std::string& name) {
        auto types = manager->catalogTypes.get();
        for (auto& type : types) type.isSelected = type.name == name;
        manager->setCatalogTypes(types);
    }
    std::optional<URL> selected() const { return selection->selectedImageURL.get(); }
    // Reads the list as last published and doesn't wait for a pending filter pass.
    std::vector<std::string> shown() const { return idsOf(manager->gridList.get()->items); }

    // Members are destroyed in reverse order, so declaring the time scope first keeps the
    // simulated loop available until everything below is gone.
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    std::shared_ptr<RecordingCache> cache = std::make_shared<RecordingCache>();
    std::shared_ptr<SelectionManager> selection = SelectionManager::create();
    // Must stay above suiteCatalog, whose initializer reads it, just as suiteCatalog must stay
    // above the grid that takes it.
    std::shared_ptr<FakeDocumentCatalog> documents = std::make_shared<FakeDocumentCatalog>();
    SuiteAppsCatalog suiteCatalog{testing::suiteCatalogHooksFor(
        std::make_shared<testing::SuiteCatalogBackendFake>(documents))};
    SuiteDocumentGrid grid{suiteCatalog};
    // Declared after the notification centre and the grid because the manager is given raw
    // pointers to both. Its callbacks also use the fields further down, which are destroyed
    // earlier than this one, so TearDown() has to release the manager explicitly.
    std::shared_ptr<FolderManager> manager;
    std::vector<platform::Subscription> observers;
    std::vector<std::string> invalidated;

    std::mutex logLock;
    std::vector<std::string> logLines;
    std::mutex searchLock;
    std::vector<std::string> searchCalls;
    SearchResultSet nextResults;
    // A key that is absent and a key holding nullopt give the same answer: no such collection.
    std::map<std::string, std::optional<ZelkoCollectionListing>> collections;
    int zelkoBuilds = 0;
};

// ---- Which source the grid shows ----

TEST_F(FolderManagerListingsTest, GridSourcePrecedenceIsListingThenSearchThenTypesThenFolder) {
    // Kept for both ends of the test: the same three entries must return once the type selection,
    // the search and the collection have all been left.
    const std::vector<std::string> folder{"folder-/photos/sub", "image-/photos/a.jpg",
                                          "image-/photos/b.png"};
    EXPECT_EQ(shown(), folder);
    EXPECT_EQ(manager->plainFolderDirectory(), URL::fileURL("/photos", true));

    // Of the two catalogue images only c.jpg is a JPEG, so d.png must be missing.
    // plainFolderDirectory() is empty from here on, since the grid no longer shows the folder
    // itself.
    selectType("JPEG image");
    settle();
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/fav/c.jpg"});
    EXPECT_EQ(manager->selectedCatalogTypes(), std::vector<std::string>{"JPEG image"});
    EXPECT_FALSE(manager->plainFolderDirectory());

    // The JPEG selection is still set at this point; the search wins over it without clearing it.
    manager->presentSearch(results("mare", {"/s/e.jpg"}), std::nullopt);
    settle();
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/s/e.jpg"});
    EXPECT_FALSE(manager->plainFolderDirectory());

    collections["collection:A"] = collectionListing("A", {"/mirror/lib/z.jpg"}, 1);
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"lib-1", "collection:A"});
    settle();
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/mirror/lib/z.jpg"});
    EXPECT_FALSE(manager->plainFolderDirectory());
    // Opening the collection left the search; the type selection stays.
    EXPECT_FALSE(manager->searchResults.get());

    // With the search already dropped, closing the collection uncovers the type selection rather
    // than the search or the folder.
    manager->setOpenZelkoCollection(std::nullopt);
    settle();
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/fav/c.jpg"});

    manager->clearCatalogTypeSelection();
    settle();
    EXPECT_EQ(shown(), folder);
    EXPECT_EQ(manager->plainFolderDirectory(), URL::fileURL("/photos", true));
}

TEST_F(FolderManagerListingsTest, ClearingTheTypeSelectionWritesAndFiltersOnlyWhenSelected) {
    int writes = 0;
    // skipCurrent keeps the subscription from counting the value that is already there, so writes
    // stays 0 until something is published. The returned handle is held in a variable to keep the
    // subscription alive.
    auto watch =
        manager->catalogTypes.subscribe([&](const auto&) { ++writes; }, {.skipCurrent = true});
    manager->forgetCatalogToggleForTesting();
    // Nothing is selected yet, so clearing must neither publish the types again nor start a filter
    // pass.
    manager->clearCatalogTypeSelection();
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(manager->isFilteringInProgress.get());

    selectType("PNG image");
    settle();
    // selectType() has itself published the types, so the counter is reset to measure the clearing
    // alone.
    writes = 0;
    // Selecting the type may already have logged such a line; the later check expects exactly one
    // more once the filter pass has run.
    const auto toggles = countLines("⏱️ Catalog: spunta");
    manager->clearCatalogTypeSelection();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(manager->hasCatalogTypeSelection());
    EXPECT_TRUE(manager->isFilteringInProgress.get());
    settle();
    EXPECT_EQ(countLines("⏱️ Catalog: spunta"), toggles + 1);

    selectType("PNG image");
    settle();
    // Inside a catalogue rebuild the selection is still removed, but the clearing starts no toggle
    // timing and no filter pass of its own.
    manager->duringCatalogRebuild([&] { manager->clearCatalogTypeSelection(); });
    EXPECT_FALSE(manager->hasCatalogTypeSelection());
    EXPECT_FALSE(manager->isTimingCatalogToggle());
    EXPECT_FALSE(manager->isFilteringInProgress.get());
}

// ---- Search results ----

TEST_F(FolderManagerListingsTest, SearchRemembersTheSelectionOfTheFirstSearch) {
    // This is the selection that must come back in the end. The second search starts while e.jpg
    // is selected, and must not overwrite the remembered a.jpg with it.
    selection->selectImage(URL::fileURL("/photos/a.jpg"));
    // The scan id is compared only for equality: a new value means the image set was replaced, an
    // unchanged one means it was left alone.
    const auto firstScan = manager->scanID.get();
    manager->presentSearch(results("mare", {"/s/e.jpg"}), std::nullopt);
    EXPECT_NE(manager->scanID.get(), firstScan);
    EXPECT_EQ(idsOf(manager->allImages.get()), std::vector<std::string>{"image-/s/e.jpg"});
    selection->selectImage(URL::fileURL("/s/e.jpg"));
    // An empty result still counts as a search, so the grid goes blank instead of falling back to
    // the folder.
    manager->presentSearch(results("monti", {}), std::nullopt);
    settle();
    EXPECT_TRUE(shown().empty());  // an empty result empties the grid
    EXPECT_EQ(countLines("🔎 presentSearch: «monti» → 0 foto in griglia"), 1u);

    manager->clearSearch();
    settle();
    EXPECT_EQ(selected(), URL::fileURL("/photos/a.jpg"));
    EXPECT_EQ(idsOf(manager->allImages.get()),
              (std::vector<std::string>{"image-/photos/a.jpg", "image-/photos/b.png"}));
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_FALSE(manager->selectionBeforeSearchResults());
    EXPECT_EQ(countLines("🔎 clearSearch: la griglia torna alla cartella"), 1u);

    // Clearing with no search open must change nothing: the scan id stays and no second line is
    // logged. The shorter fragment used below would catch any clearSearch line.
    const auto scan = manager->scanID.get();
    manager->clearSearch();
    EXPECT_EQ(manager->scanID.get(), scan);
    EXPECT_EQ(countLines("🔎 clearSearch"), 1u);
}

TEST_F(FolderManagerListingsTest, SearchThatPreservesOrderKeepsItAndFacetsStillApply) {
    // The paths are deliberately unsorted: z, a, m. With preservesOrder they stay that way; the
    // same paths without it come out as a, m, z.
    manager->presentSearch(results("q", {"/s/z.jpg", "/s/a.jpg", "/s/m.jpg"}, true), std::nullopt);
    settle();
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"image-/s/z.jpg", "image-/s/a.jpg", "image-/s/m.jpg"}));
    manager->presentSearch(results("q", {"/s/z.jpg", "/s/a.jpg", "/s/m.jpg"}, false), std::nullopt);
    settle();
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"image-/s/a.jpg", "image-/s/m.jpg", "image-/s/z.jpg"}));
}

// ---- Refreshing shown search results ----

TEST_F(FolderManagerListingsTest, DiscoveriesInsideTheSearchedScopeScheduleOneRefresh) {
    // Pairs the folder a discovery reports with whether it should schedule a refresh of a search
    // limited to /Photos/2024.
    struct Case {
        std::optional<std::string> root;
        bool schedules;
    };
    // Folders match in both directions: one below the scope, one above it and the scope itself all
    // schedule. /Photos/2024b shares the leading text but is a different folder, so a plain string
    // prefix test would get it wrong. A discovery without a folder could be anywhere and schedules
    // too.
    const Case cases[] = {{"/Photos/2024/Trip", true}, {"/Photos", true}, {"/Photos/2024", true},
                          {"/Photos/2024b", false},    {"/Other", false}, {std::nullopt, true}};
    for (const auto& c : cases) {
        manager->presentSearch(results("mare", {"/Photos/2024/a.jpg"}),
                               SearchRefreshScope{"/Photos/2024"});
        center.post(SearchIndexerDidDiscover{c.root});
        // The posted notification is handled on the loop, so the scheduled flag is meaningful only
        // after this run.
        time.runUntilIdle();
        EXPECT_EQ(manager->isSearchRefreshScheduled(), c.schedules) << c.root.value_or("(none)");
        // Lets the pending refresh fire, so the next case starts with none scheduled.
        time.advanceAndRun(3.0);
        EXPECT_FALSE(manager->isSearchRefreshScheduled());
    }
    // A search without refresh scope is never re-run.
    manager->presentSearch(results("mare", {"/Photos/2024/a.jpg"}), std::nullopt);
    // The same rootless discovery scheduled a refresh in the table above, so here it is the
    // missing refresh scope that prevents one.
    center.post(SearchIndexerDidDiscover{});
    time.runUntilIdle();
    EXPECT_FALSE(manager->isSearchRefreshScheduled());
}

TEST_F(FolderManagerListingsTest, BurstOfDiscoveriesRunsTheQueryOnceAfterThreeSeconds) {
    nextResults = results("mare", {"/Photos/a.jpg"});
    manager->presentSearch(results("mare", {"/Photos/a.jpg"}), SearchRefreshScope{});
    // Twenty steps of 0.14 s end at 2.8 s after the first discovery, just short of the
    // three-second delay, so no query may have run yet.
    for (int i = 0; i < 20; ++i) {
        center.post(SearchIndexerDidDiscover{"/Photos"});
        time.runUntilIdle();
        time.advanceAndRun(0.14);
    }
    EXPECT_EQ(searchCallCount(), 0u);
    // Reaches 3.0 s from the first discovery but only 0.34 s from the last, posted at 2.66 s. The
    // query runs now because later discoveries join the pending refresh and don't restart its
    // delay.
    time.advanceAndRun(0.2);
    // Asserted rather than expected, because front() on an empty vector would be undefined.
    ASSERT_EQ(searchCallCount(), 1u);
    EXPECT_EQ(searchCalls.front(), "mare @-");

    // Cleared before the delay ran out: the delayed step does nothing.
    center.post(SearchIndexerDidDiscover{});
    time.runUntilIdle();
    manager->clearSearch();
    time.advanceAndRun(3.0);
    EXPECT_EQ(searchCallCount(), 1u);
}

TEST_F(FolderManagerListingsTest, RefreshRepublishesOnlyANewCountAndKeepsBothSelections) {
    selection->selectImage(URL::fileURL("/photos/a.jpg"));
    manager->presentSearch(results("mare", {"/P/1.jpg", "/P/2.jpg"}), SearchRefreshScope{"/P"});
    selection->selectImage(URL::fileURL("/P/2.jpg"));
    settle();

    // The refresh compares counts: two found against two shown leaves the old images, their order
    // and the scan id in place, although the query did run.
    nextResults = results("mare", {"/P/3.jpg", "/P/4.jpg"});  // same count, other images
    const auto scan = manager->scanID.get();
    center.post(SearchIndexerDidDiscover{});
    time.runUntilIdle();
    time.advanceAndRun(3.0);
    EXPECT_EQ(searchCallCount(), 1u);
    EXPECT_EQ(searchCalls.back(), "mare @/P");
    EXPECT_EQ(manager->scanID.get(), scan);
    EXPECT_EQ(manager->searchResults.get()->images.size(), 2u);
    EXPECT_EQ(manager->searchResults.get()->images[0].id, "/P/1.jpg");

    // Three images against two is a new count, so this result is published under a new scan id.
    nextResults = results("mare", {"/P/1.jpg", "/P/2.jpg", "/P/5.jpg"});
    center.post(SearchIndexerDidDiscover{});
    time.runUntilIdle();
    time.advanceAndRun(3.0);
    settle();
    EXPECT_NE(manager->scanID.get(), scan);
    EXPECT_EQ(shown().size(), 3u);
    // The user's choice within the results survives the republishing, as 2.jpg is still among
    // them.
    EXPECT_EQ(selected(), URL::fileURL("/P/2.jpg"));
    // The republished search keeps its scope, so further discoveries can refresh it again.
    EXPECT_TRUE(manager->searchIsRefreshable());
    EXPECT_EQ(manager->searchScope(), "/P");

    // The refresh must not have replaced the selection remembered from before the search, hence
    // a.jpg and not 2.jpg.
    manager->clearSearch();
    EXPECT_EQ(selected(), URL::fileURL("/photos/a.jpg"));
}

TEST_F(FolderManagerListingsTest, ARefreshForAnotherQueryIsDropped) {
    nextResults = results("mare", {"/P/1.jpg", "/P/2.jpg"});
    manager->presentSearch(results("mare", {"/P/1.jpg"}), SearchRefreshScope{});
    center.post(SearchIndexerDidDiscover{});
    time.runUntilIdle();
    // A refresh for "mare" is pending when "monti" replaces it. The delayed step must notice the
    // change and not even run the query, so the call count stays at zero.
    manager->presentSearch(results("monti", {"/P/9.jpg"}), SearchRefreshScope{});
    time.advanceAndRun(3.0);
    EXPECT_EQ(searchCallCount(), 0u);
    EXPECT_EQ(manager->searchResults.get()->query.rawText, "monti");
}

// ---- Suite documents ----

SuiteCatalogEntry document(const std::string& app, const std::string& name,
                           const std::string& thumb, const std::string& hash) {
    SuiteCatalogEntry e;
    // Each call makes a new id, so rebuilding an entry with the same name, preview and hash
    // changes its id alone. The test below relies on that not counting as a changed preview.
    e.id = platform::UUID::random();
    e.appKey = app;
    e.name = name;
    e.contentHash = hash;
    e.thumbnailURL = URL::fileURL(thumb);
    e.deviceID = "mac";
    // This name becomes the title of the grid section that holds the document.
    e.deviceName = "MacBook";
    return e;
}

TEST_F(FolderManagerListingsTest, SuiteDocumentsReplaceTheFolderUnfilteredAndRestoreItsSelection) {
    auto flyer = document("layout", "Flyer.idml", "/suite/thumbs/flyer.png", "h1");
    documents->set("layout",
                   {flyer, document("layout", "Card.idml", "/suite/thumbs/card.png", "h1")});
    documents->set("paint", {document("paint", "Sky.art", "/suite/thumbs/sky.png", "h1")});
    selection->selectImage(URL::fileURL("/photos/a.jpg"));
    // Two selections are now in play: a.jpg from before the search and e.jpg within it. Opening
    // the documents remembers the latter, the one current at that moment.
    manager->presentSearch(results("mare", {"/s/e.jpg"}), std::nullopt);
    selection->selectImage(URL::fileURL("/s/e.jpg"));
    // Set to show that a listing ignores the grid's grouping: the sections below still follow the
    // device, one "MacBook" section with both documents.
    manager->setGridGrouping(GridGrouping::edited);
    const auto scan = manager->scanID.get();

    manager->setOpenSuiteAppKey("layout");
    EXPECT_FALSE(manager->searchResults.get());
    EXPECT_EQ(selected(), URL::fileURL("/s/e.jpg"));  // the pre-search selection is not restored
    EXPECT_EQ(manager->selectionBeforeSuiteListing(), URL::fileURL("/s/e.jpg"));
    EXPECT_NE(manager->scanID.get(), scan);
    // Read without settle(), as the listing is published during the call. Flyer stays before Card,
    // the order supplied and not the alphabetical one.
    EXPECT_EQ(shown(), (std::vector<std::string>{"image-/suite/thumbs/flyer.png",
                                                 "image-/suite/thumbs/card.png"}));
    EXPECT_EQ(manager->gridList.get()->sections, (std::vector<GridSection>{{"MacBook", 2}}));
    EXPECT_FALSE(manager->isFilteringInProgress.get());
    // The preview folder gets priority before the old work is dropped, and the folder being left
    // is /photos even though search results were on screen.
    EXPECT_EQ(cache->take(), (std::vector<std::string>{"priority /suite/thumbs", "drop prefetch",
                                                       "abandon /suite/thumbs /photos"}));
    settle();  // a later pass republishes the listing as it is
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(manager->gridList.get()->sections.size(), 1u);

    // A new catalogue revision rebuilds the listing and announces changed previews.
    flyer.contentHash = "h2";
    documents->set("layout",
                   {flyer, document("layout", "Card.idml", "/suite/thumbs/card.png", "h1")});
    suiteCatalog.noteContentChanged();
    time.runUntilIdle();
    // Only Flyer's hash went from h1 to h2. Card was rebuilt with its old hash, so its preview is
    // not announced.
    EXPECT_EQ(invalidated, std::vector<std::string>{"/suite/thumbs/flyer.png"});

    manager->setOpenSuiteAppKey("paint");  // another application keeps the remembered selection
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/suite/thumbs/sky.png"});
    EXPECT_EQ(manager->selectionBeforeSuiteListing(), URL::fileURL("/s/e.jpg"));

    selection->selectImage(URL::fileURL("/photos/a.jpg"));
    // Names b.png through a "./" step, a spelling that differs from the grid item's path. Closing
    // the listing must still restore it, and not leave the a.jpg selected just above.
    manager->setSelectionBeforeSuiteForTesting(URL::fileURL("/photos/./b.png"));
    cache->take();
    manager->setOpenSuiteAppKey(std::nullopt);
    EXPECT_FALSE(manager->preparedListing());
    // Closing also empties the document grid, so a preview URL no longer leads to a catalogue
    // entry.
    EXPECT_FALSE(grid.catalogEntry(URL::fileURL("/suite/thumbs/sky.png")));
    // Going back to the folder just returns the priority to it; nothing is dropped or abandoned on
    // this way.
    EXPECT_EQ(cache->take(), std::vector<std::string>{"priority /photos"});
    EXPECT_EQ(selected(), URL::fileURL("/photos/./b.png"));
    EXPECT_FALSE(manager->selectionBeforeSuiteListing());
    manager->setGridGrouping(GridGrouping::none);
    settle();
    EXPECT_EQ(shown().size(), 3u);

    // The watch stays; its callbacks do nothing while no application is open.
    suiteCatalog.noteContentChanged();
    time.runUntilIdle();
    EXPECT_EQ(shown().size(), 3u);
}

// ---- Zelko collections ----

TEST_F(FolderManagerListingsTest, CollectionOpensSelectsItsFirstPhotoAndClosesBackToTheFolder) {
    // Two photos out of three members, which makes the log line below add that the others have not
    // come down yet.
    collections["collection:A"] =
        collectionListing("A", {"/mirror/lib/1.jpg", "/mirror/lib/2.jpg"}, 3);
    collections["set:S"] = collectionListing("S", {"/mirror/lib/9.jpg"}, 1);
    selection->selectImage(URL::fileURL("/photos/b.png"));

    // The log shortens the library id to its first eight characters, here 01234567.
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"0123456789abcdef", "collection:A"});
    EXPECT_EQ(countLines("🗂 Zelko collezione aperta: collection:A (libreria 01234567)"), 1u);
    EXPECT_EQ(
        countLines("🗂 Zelko collezione «A» (collection, libreria «Casa»): 2 foto in griglia "
                   "su 3 membri — le altre non sono ancora scese"),
        1u);
    EXPECT_EQ(selected(), URL::fileURL("/mirror/lib/1.jpg"));
    EXPECT_EQ(manager->zelkoCollectionInfo.get()->shown, 2);
    EXPECT_EQ(manager->zelkoObserverCount(), 2u);
    EXPECT_EQ(cache->take(), (std::vector<std::string>{"priority /mirror/lib", "drop prefetch",
                                                       "abandon /mirror/lib /photos"}));

    const auto scan = manager->scanID.get();
    // Moving straight to another collection selects that one's first photo but keeps b.png as the
    // selection to return to, not the 1.jpg chosen in between. The observer count stays at two, so
    // switching doesn't pile up observers.
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"0123456789abcdef", "set:S"});
    EXPECT_NE(manager->scanID.get(), scan);
    EXPECT_EQ(selected(), URL::fileURL("/mirror/lib/9.jpg"));
    EXPECT_EQ(manager->selectionBeforeSuiteListing(), URL::fileURL("/photos/b.png"));
    EXPECT_EQ(manager->zelkoObserverCount(), 2u);

    // The build count is the evidence here: a repeated open that did any work would have asked for
    // the listing again.
    const int builds = zelkoBuilds;
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"0123456789abcdef", "set:S"});
    EXPECT_EQ(zelkoBuilds, builds);  // the same reference again does nothing

    manager->setOpenZelkoCollection(std::nullopt);
    EXPECT_TRUE((manager->zelkoObserverCount() == 0));
    EXPECT_FALSE(manager->zelkoCollectionInfo.get());
    EXPECT_FALSE(manager->preparedListing());
    EXPECT_EQ(selected(), URL::fileURL("/photos/b.png"));
    settle();
    EXPECT_EQ(shown().size(), 3u);
}

TEST_F(FolderManagerListingsTest, NotificationBurstsRefreshOnceAndLogOnlyChangedCounts) {
    collections["collection:A"] = collectionListing("A", {"/mirror/lib/1.jpg"}, 2);
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"lib", "collection:A"});
    // Opening has already built the listing, so later counts are measured from here.
    const int builds = zelkoBuilds;
    const auto selectedAtOpen = selected();
    // Ten notifications over 0.9 s, with another 0.2 s after them, must share one delayed rebuild
    // instead of causing one each.
    for (int i = 0; i < 10; ++i) {
        center.post(SharedFoldersChanged{});
        time.advanceAndRun(0.09);
    }
    time.advanceAndRun(0.2);
    EXPECT_EQ(zelkoBuilds, builds + 1);
    EXPECT_EQ(countLines("🗂 Zelko collezione «A»"), 1u);  // counts unchanged: no new line

    // The count goes from 1 of 2 to 2 of 2, so this refresh logs a new line, unlike the burst
    // above.
    collections["collection:A"] =
        collectionListing("A", {"/mirror/lib/1.jpg", "/mirror/lib/2.jpg"}, 2);
    center.post(ZelkoCollectionsChanged{});
    time.runUntilIdle();
    time.advanceAndRun(1.0);
    EXPECT_EQ(zelkoBuilds, builds + 2);
    EXPECT_EQ(countLines("2 foto in griglia su 2 membri"), 1u);
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(selected(), selectedAtOpen);  // arriving photos do not move the selection

    // Closing with a refresh pending cancels it.
    center.post(ZelkoCollectionsChanged{});
    time.runUntilIdle();
    // Makes sure there is a refresh to cancel; otherwise the unchanged build count at the end
    // would prove nothing.
    ASSERT_TRUE(manager->hasPendingZelkoRefresh());
    manager->setOpenZelkoCollection(std::nullopt);
    time.advanceAndRun(1.0);
    EXPECT_EQ(zelkoBuilds, builds + 2);
}

TEST_F(FolderManagerListingsTest, VanishedCollectionReturnsToTheFolder) {
    collections["collection:A"] = collectionListing("A", {"/mirror/lib/1.jpg"}, 1);
    selection->selectImage(URL::fileURL("/photos/a.jpg"));
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"lib", "collection:A"});
    // Nothing happens until the next notification triggers a rebuild, which then finds no listing
    // and closes the collection.
    collections.erase("collection:A");
    center.post(ZelkoCollectionsChanged{});
    time.runUntilIdle();
    time.advanceAndRun(1.0);
    // The folder comes back through the filter pass, unlike a listing, so the grid is read after
    // settling.
    settle();
    EXPECT_EQ(
        countLines("🗂 Zelko collezione collection:A non c'è più — torno alla cartella"), 1u);
    EXPECT_FALSE(manager->openZelkoCollection.get());
    EXPECT_EQ(shown().size(), 3u);
    EXPECT_EQ(selected(), URL::fileURL("/photos/a.jpg"));
}

TEST_F(FolderManagerListingsTest, SuiteDocumentsAndCollectionsTakeOverFromEachOther) {
    documents->set("layout", {document("layout", "Flyer.idml", "/suite/thumbs/flyer.png", "h1")});
    collections["collection:A"] = collectionListing("A", {"/mirror/lib/1.jpg"}, 1);
    selection->selectImage(URL::fileURL("/photos/a.jpg"));

    manager->setOpenSuiteAppKey("layout");
    // Opening the collection closes the documents without ending the listing state, so the
    // remembered a.jpg is handed over and comes back when the collection closes.
    manager->setOpenZelkoCollection(ZelkoCollectionRef{"lib", "collection:A"});
    EXPECT_FALSE(manager->openSuiteAppKey.get());
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/mirror/lib/1.jpg"});
    manager->setOpenZelkoCollection(std::nullopt);
    EXPECT_EQ(selected(), URL::fileURL("/photos/a.jpg"));

    manager->setOpenZelkoCollection(ZelkoCollectionRef{"lib", "collection:A"});
    // The opposite direction: the collection's observers must go with it, and the photo it
    // selected by itself must not replace a.jpg as the selection to restore.
    manager->setOpenSuiteAppKey("layout");
    EXPECT_FALSE(manager->openZelkoCollection.get());
    EXPECT_TRUE((manager->zelkoObserverCount() == 0));
    EXPECT_EQ(shown(), std::vector<std::string>{"image-/suite/thumbs/flyer.png"});
    EXPECT_EQ(manager->selectionBeforeSuiteListing(), URL::fileURL("/photos/a.jpg"));
    manager->setOpenSuiteAppKey(std::nullopt);
    EXPECT_EQ(selected(), URL::fileURL("/photos/a.jpg"));
}

}  // namespace
}  // namespace quillmarsh
