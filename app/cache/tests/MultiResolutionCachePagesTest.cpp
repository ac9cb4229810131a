/*
 * Exercises how the cache counts, draws, stores and warms the pages of multi-page documents, with
 * a fake renderer in place of a real one. The renderer is installed for the whole class of caches,
 * not for one instance, so the fixture sets it before each test and clears it afterwards. Requests
 * pass from the cache to that renderer, and the pictures then land in the document's cache folder
 * beside a record which later lookups compare with the source file. Tests read the renderer's call
 * list to tell a stored answer from a fresh drawing. Warming runs on a queue, so those tests drain
 * it before they look.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "app/cache/tests/CacheFixture.hpp"
#include "platform/FileSystem.hpp"

namespace cachetest {
namespace {

// Documents with a renderer that counts its calls; IDML files are drawn by
// the external renderer.
class MultiResolutionCachePagesTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        MultiResolutionCache::PageRenderer renderer;
        renderer.pageCount = [this](const URL&) {
            ++counts;
            return pages.load();
        };
        renderer.renderPage = [this](const URL& url, int page, int size) {
            // Warmed pages are drawn from a queue, so the call list is shared between threads and
            // is touched only under this lock.
            std::lock_guard guard(renderedLock);
            rendered.push_back(url.lastPathComponent() + " p" + std::to_string(page) + "@" +
                               std::to_string(size));
            // The picture is smaller than the size asked for: 2048 gives 512 by 256. The floors
            // keep small sizes from reaching zero pixels. The fill is the page number times 20, so
            // page 3 is filled with 60.
            const int w = std::max(size / 4, 8), h = std::max(size / 8, 4);
            return std::optional<BitmapImage>(
                BitmapImage{w, h,
                            std::make_shared<const std::vector<std::uint8_t>>(
                                std::size_t(w) * h * 4, std::uint8_t(page * 20))});
        };
        renderer.externallyRendered = [](const URL& url) { return url.pathExtension() == "idml"; };
        MultiResolutionCache::setPageRenderer(std::move(renderer));
        cache = makeCache();
    }
    void TearDown() override {
        // The installed callbacks hold this fixture's pointer, so they have to go before the
        // fixture does.
        MultiResolutionCache::setPageRenderer({});
        CacheFixture::TearDown();
    }
    // The content is 3000 bytes of one letter, which no decoder can read as a document; every
    // picture must therefore come from the fake renderer. The fixed size and date give the source
    // a known identity.
    URL document(const std::string& name) {
        const fs::path path = photos / name;
        // The temporary stream closes at the end of this statement. The date has to be set after
        // that, since a later flush would move it again.
        std::ofstream(path) << std::string(3000, 'd');
        setModificationTime(path, pastUnixTime);
        return URL::fileURL(path.string());
    }
    std::vector<std::string> renders() {
        std::lock_guard guard(renderedLock);
        return rendered;
    }

    std::atomic<int> pages{5}, counts{0};
    std::mutex renderedLock;
    std::vector<std::string> rendered;
    std::unique_ptr<MultiResolutionCache> cache;
};

TEST_F(MultiResolutionCachePagesTest, PageCountsAreMemoisedPerDocumentVersionAndBounded) {
    // The key is path, date and size joined by bars. Without a source identity the last two fall
    // back to 0.0 and 0, so a missing file still has a usable key.
    EXPECT_EQ(MultiResolutionCache::pageCountKey(URL::fileURL("/Docs/a.pdf"), std::nullopt),
              "/Docs/a.pdf|0.0|0");
    EXPECT_EQ(MultiResolutionCache::pageCountKey(URL::fileURL("/Docs/a.pdf"),
                                                 MultiResolutionCache::SourceIdentity{12.5, 40}),
              "/Docs/a.pdf|12.5|40");
    // These kinds are answered with 1 before the renderer or the memo is reached, which the two
    // zero checks below confirm.
    for (const char* single : {"a.jpg", "b.svg", "c.eps"})
        EXPECT_EQ(cache->pageCount(document(single)), 1) << single;
    EXPECT_EQ(counts, 0);
    EXPECT_EQ(cache->pageCountMemoSizeForTesting(), 0u);

    const URL pdf = document("book.pdf");
    EXPECT_EQ(cache->pageCount(pdf), 5);
    // The renderer would now answer 9, so a 5 can only come from the memo.
    pages = 9;
    EXPECT_EQ(cache->pageCount(pdf), 5) << "memoised";
    EXPECT_EQ(counts, 1);
    // A new modification date makes a new key, so the old entry no longer matches and the renderer
    // is asked a second time.
    setModificationTime(pdf.path(), pastUnixTime + 60);
    EXPECT_EQ(cache->pageCount(pdf), 9) << "a new version is counted again";

    // A count of 0 is raised to 1 before it is remembered. The total of 3 is one call for 5, one
    // for 9 and one for 0; the repeated question adds none.
    pages = 0;
    const URL empty = document("empty.pdf");
    EXPECT_EQ(cache->pageCount(empty), 1);
    EXPECT_EQ(cache->pageCount(empty), 1);
    EXPECT_EQ(counts, 3) << "a count of 0 is memoised as 1";

    // The memo belongs to the instance, so a new cache starts the size check from nothing.
    cache = makeCache();
    // Each path gives its own key, so 257 entries build up. The next new key finds the memo over
    // its bound, which empties it, and only that last entry is left.
    for (int i = 0; i < 257; ++i)
        cache->pageCount(URL::fileURL("/none/" + std::to_string(i) + ".pdf"));
    EXPECT_EQ(cache->pageCountMemoSizeForTesting(), 257u);
    cache->pageCount(URL::fileURL("/none/last.pdf"));
    EXPECT_EQ(cache->pageCountMemoSizeForTesting(), 1u);
}

// Follows a page from its first request to disk and back, then checks which pages have a suffix:
// page 1 shares the ordinary level's name unless the external renderer draws the document.
TEST_F(MultiResolutionCachePagesTest, PagesAreStoredUnderTheirSuffixAndRenderedOnce) {
    const URL pdf = document("book.pdf");
    const fs::path folder = folderOf(pdf);
    ASSERT_TRUE(cache->cachedPageImage(pdf, 3, R::large));
    EXPECT_TRUE(fs::exists(folder / "2048_p3.heic"));
    // Each stored page has a record of its own, under the same suffix as its picture, so one page
    // can turn stale without touching the others.
    const auto text = platform::FileSystem::readUTF8(folder / "metadata_p3.json");
    ASSERT_TRUE(text);
    const auto record = CacheMetadata::decode(*text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->formatVersion, 4004);
    // The record holds a default transform: no develop settings are mixed into a stored page.
    EXPECT_EQ(record->xmpTransform, XMPTransformState{});
    EXPECT_EQ(record->sourceByteSize, 3000);
    EXPECT_TRUE(cache->isPageCacheValid(pdf, 3, R::large));
    EXPECT_TRUE(cache->storedPageImage(pdf, 3, R::large));
    EXPECT_TRUE(cache->cachedPageImage(pdf, 3, R::large));
    EXPECT_EQ(renders(), std::vector<std::string>{"book.pdf p3@2048"}) << "stored, not redrawn";

    // Page 1 of a PDF is the ordinary level: rendered, never stored as a page;
    // page 0 is page 1.
    EXPECT_TRUE(cache->cachedPageImage(pdf, 0, R::medium));
    EXPECT_FALSE(fs::exists(folder / "1024_p1.heic"));
    EXPECT_EQ(renders().back(), "book.pdf p1@1024");
    EXPECT_EQ(MultiResolutionCache::pageFileSuffix(1, pdf), "");
    // Page 1 of an externally drawn document is a page of its own.
    const URL idml = document("layout.idml");
    EXPECT_TRUE(cache->cachedPageImage(idml, 1, R::small));
    EXPECT_TRUE(fs::exists(folderOf(idml) / "512_p1.heic"));
    EXPECT_TRUE(fs::exists(folderOf(idml) / "metadata_p1.json"));
    // Numbers below 1 are raised to 1 before the suffix is made, so -2 gives the suffix of page 1.
    EXPECT_EQ(MultiResolutionCache::pageFileSuffix(-2, idml), "_p1");

    EXPECT_FALSE(cache->cachedPageImage(document("photo.jpg"), 2, R::small)) << "not a document";
}

// A page that cannot be stored is still shown; the line names the error.
TEST_F(MultiResolutionCachePagesTest, APageThatCannotBeStoredIsShownAndTheErrorLogged) {
    const URL pdf = document("blocked.pdf");
    const fs::path folder = folderOf(pdf);
    // A plain file at the folder's path makes every attempt to create the folder fail.
    std::ofstream(folder) << "a file where the document's cache folder belongs";
    EXPECT_TRUE(cache->cachedPageImage(pdf, 2, R::small));
    // The same failing call is repeated here to obtain the system's error text, so the expected
    // log line need not spell out a message that differs between platforms.
    const auto made = platform::FileSystem::createDirectories(folder);
    ASSERT_FALSE(made);
    EXPECT_TRUE(
        logged("🖼️ PAGINE: blocked.pdf p2@512 non salvata — " + made.error().description()));
    EXPECT_FALSE(cache->isPageCacheValid(pdf, 2, R::small));
}

// A document's levels come from the renderer's picture of it (a sheet of
// pages where the external renderer draws several), by either producer; a
// document nothing renders is said so and left to the image decoder. A
// render that lacks a wanted size is taken as it is, and the run fails for
// that size.
TEST_F(MultiResolutionCachePagesTest, DocumentLevelsComeFromTheRenderersPicture) {
    std::vector<std::string> asked;
    std::mutex askedLock;
    MultiResolutionCache::PageRenderer renderer;
    // Twelve pages are reported for every document, so the page number that reaches the level
    // callback shows whether the count was used.
    renderer.pageCount = [](const URL&) { return 12; };
    // Single pages yield nothing here, so a level that appears can only come from the callback
    // below.
    renderer.renderPage = [](const URL&, int, int) { return std::optional<BitmapImage>(); };
    renderer.externallyRendered = [](const URL& url) { return url.pathExtension() == "idml"; };
    renderer.documentLevels = [&](const URL& url, const std::vector<int>& sizes, int pages) {
        std::lock_guard guard(askedLock);
        asked.push_back(url.lastPathComponent() + " pages " + std::to_string(pages));
        std::map<int, BitmapImage> levels;
        // An empty map is how the renderer says that it cannot draw the document at all.
        if (url.lastPathComponent().starts_with("broken")) return levels;
        for (int size : sizes)
            if (size <= 512 || !url.lastPathComponent().starts_with("partial"))
                levels[size] =
                    BitmapImage{size, size / 2,
                                std::make_shared<const std::vector<std::uint8_t>>(
                                    std::size_t(size) * (size / 2) * 4, std::uint8_t(90))};
        return levels;
    };
    // The cache was built in SetUp with the other renderer in place, yet it uses this one, because
    // the renderer is looked up when it is needed.
    MultiResolutionCache::setPageRenderer(std::move(renderer));
    const XMPTransformState none;

    const URL pdf = document("poster.pdf");
    auto batch = cache->levelsForBatch(pdf, {R::small, R::large}, none);
    ASSERT_TRUE(batch) << batch.error().description();
    EXPECT_TRUE(cache->isCacheValid(pdf, R::large, none));
    auto large = platform::ImageSource::decode(cache->levelURL(pdf, R::large, none).path());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 2048);
    // HEIC is lossy, so the fill of 90 is compared with a small tolerance.
    EXPECT_NEAR(large->rgba[0], 90, 3);

    const URL idml = document("layout.idml");
    // The other producer makes one level at a time. The second half of its result tells a
    // thumbnail from a full render.
    auto single = cache->generateLevel(idml, R::tiny, none);
    ASSERT_TRUE(single) << single.error().description();
    EXPECT_FALSE(single->second) << "a document render, not a thumbnail";
    EXPECT_TRUE(cache->isCacheValid(idml, R::tiny, none));

    const URL broken = document("broken.pdf");
    EXPECT_FALSE(cache->levelsForBatch(broken, {R::small}, none));
    {
        std::lock_guard guard(askedLock);
        // Each request asks for the levels once. The PDF is asked for 1 page although 12 are
        // reported; only the externally drawn document gets the full count.
        EXPECT_EQ(asked, (std::vector<std::string>{"poster.pdf pages 1", "layout.idml pages 12",
                                                   "broken.pdf pages 1"}));
    }
    EXPECT_TRUE(
        logged("🖼️ VETTORIALE: broken.pdf non rasterizzabile (EPS PostScript o file "
               "danneggiato) — la griglia userà il segnaposto"));

    const URL partial = document("partial.pdf");
    auto cut = cache->levelsForBatch(partial, {R::small, R::large}, none);
    // The 512 picture arrived but the 2048 one did not, and the whole batch fails with the missing
    // size in its error. The document did draw, so the message for undrawable files must not
    // appear.
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().description(), "Failed to generate thumbnail for size 2048");
    EXPECT_FALSE(
        logged("🖼️ VETTORIALE: partial.pdf non rasterizzabile (EPS PostScript o file "
               "danneggiato) — la griglia userà il segnaposto"));
    EXPECT_TRUE(logged("❌ LIBVIPS ERROR: Failed to generate thumbnail for size 2048"));
}

// The picture file stays on disk throughout, so each refusal below is decided by the record or the
// source alone.
TEST_F(MultiResolutionCachePagesTest, AStoredPageIsValidOnlyWhileItsRecordMatchesTheSource) {
    const URL pdf = document("book.pdf");
    ASSERT_TRUE(cache->cachedPageImage(pdf, 2, R::small));
    const fs::path recordFile = folderOf(pdf) / "metadata_p2.json";
    // A record the cache wrote itself is the starting point, and each case spoils a single field,
    // so a refusal can be traced to that field.
    const CacheMetadata stored =
        *CacheMetadata::decode(*platform::FileSystem::readUTF8(recordFile));
    struct Case {
        const char* name;
        void (*change)(CacheMetadata&);
    };
    const Case cases[] = {
        {"format 4", [](CacheMetadata& r) { r.formatVersion = 4; }},
        {"no byte size", [](CacheMetadata& r) { r.sourceByteSize.reset(); }},
        {"other byte size", [](CacheMetadata& r) { r.sourceByteSize = 2999; }},
        {"made before the source changed", [](CacheMetadata& r) { r.cacheCreationDate = 0; }},
    };
    for (const auto& c : cases) {
        CacheMetadata changed = stored;
        c.change(changed);
        ASSERT_TRUE(platform::FileSystem::writeAtomically(recordFile, changed.encoded()));
        // Both ways in are checked, since a page that is refused as invalid must not be handed out
        // by the direct lookup either.
        EXPECT_FALSE(cache->isPageCacheValid(pdf, 2, R::small)) << c.name;
        EXPECT_FALSE(cache->storedPageImage(pdf, 2, R::small)) << c.name;
    }
    ASSERT_TRUE(platform::FileSystem::writeAtomically(recordFile, "garbage"));
    EXPECT_FALSE(cache->isPageCacheValid(pdf, 2, R::small));
    // Putting the first record back makes the page valid again, which shows that the refusals left
    // the picture in place.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(recordFile, stored.encoded()));
    EXPECT_TRUE(cache->isPageCacheValid(pdf, 2, R::small));
    fs::remove(pdf.path());
    EXPECT_FALSE(cache->isPageCacheValid(pdf, 2, R::small)) << "no source identity";
}

TEST_F(MultiResolutionCachePagesTest, WarmingRendersPagesAboveOneUntilTheTokenMoves) {
    const URL first = document("first.pdf"), second = document("second.pdf");
    // Page 1 is passed over because a PDF's first page is served by the ordinary level; pages 2
    // and 3 are drawn in the order given.
    cache->warmPageLevels(first, {1, 2, 3}, R::medium);
    time.runUntilIdle();
    EXPECT_EQ(renders(), (std::vector<std::string>{"first.pdf p2@1024", "first.pdf p3@1024"}));

    // The warming queue is held while the token moves, so no queued page
    // runs before it.
    auto hold = [this] {
        auto gate = std::make_shared<std::promise<void>>();
        // The block occupies the queue until the promise is kept. A shared future is used because
        // the closure may be copied. The gate must be opened before the queue is drained, or the
        // drain would wait on it for good.
        cache->pageWarmQueue().async([opened = gate->get_future().share()] { opened.wait(); });
        return gate;
    };
    auto gate = hold();
    cache->warmPageLevels(first, {2, 4, 5}, R::medium);
    // An empty list queues nothing but still moves the token, which is enough to cancel pages 4
    // and 5 of the first document.
    cache->warmPageLevels(second, {}, R::medium);
    gate->set_value();
    time.runUntilIdle();
    EXPECT_EQ(renders().size(), 2u) << "another document's token stops the queued pages";

    gate = hold();
    cache->warmPageLevels(second, {2}, R::medium);
    cache->stopWarmingPages();
    cache->warmPageLevels(document("single.eps"), {2}, R::medium);
    gate->set_value();
    time.runUntilIdle();
    EXPECT_EQ(renders().size(), 2u) << "stopped, and an EPS file is never warmed";

    // Stopping is not lasting: a new request warms again. Page 2 is on disk from the first run, so
    // only page 4 is drawn and the total goes from 2 to 3.
    cache->warmPageLevels(first, {2, 4}, R::medium);
    time.runUntilIdle();
    EXPECT_EQ(renders().back(), "first.pdf p4@1024") << "page 2 was stored already";
    EXPECT_EQ(renders().size(), 3u);
}

}  // namespace
}  // namespace cachetest
