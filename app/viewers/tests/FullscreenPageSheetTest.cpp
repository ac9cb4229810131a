/*
 * Checks how the pages of a document are composed into one sheet picture, and how the viewer's
 * coordinator shows that sheet as page 0. A fake source answers from a map of stored pages or
 * renders flat grey ones, and counts the renders and how many overlap. The fixture starts a
 * composition, collects each delivered picture with its label, and captures standard output to
 * read the summary line. Deliveries and renders may come from worker threads, so tests wait for
 * the queues to be idle before they read the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/viewers/BookLayout.hpp"
#include "app/viewers/FullscreenPageSheet.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// An opaque page of one grey value, 3:4.
BitmapImage page(int longEdge, std::uint8_t grey) {
    // Integer arithmetic: a long edge of 1024 gives a width of 768.
    const int width = longEdge * 3 / 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * longEdge * 4, grey);
    // The fill above wrote the grey value into the alpha bytes as well; each fourth byte is set
    // back to opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return {width, longEdge, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

// The level a sheet of `pages` 3:4 pages renders at in `size`.
CacheLevel levelFor(int pages, SheetSize size) {
    // The aspect of 0.75 must match the 3:4 pages made above, or the slots would differ from those
    // of the real composition.
    const auto layout =
        VectorDocumentRenderer::BookLayout::make(pages, size.width, size.height, 0.75);
    // Rounded up, so a slot slightly over 512 pixels takes the next level and is not filled from a
    // picture that is too small.
    return sheetLevel(std::ceil(std::max(layout.slotWidth, layout.slotHeight)));
}

std::uint8_t greyAt(const BitmapImage& image, double x, double y) {
    // Coordinates are cut to whole pixels and not checked, so they must lie inside the image. The
    // first channel is enough because the pages are grey.
    const auto px = static_cast<std::size_t>(x), py = static_cast<std::size_t>(y);
    return (*image.pixels)[(py * image.width + px) * 4];
}

// Stored pages by (page, level); renders count and answer `rendered` grey,
// or nothing for the pages in `unrenderable`.
struct PagesSource : FullscreenLevelSource {
    PagesSource() : FullscreenLevelSource(nullptr) {}
    int pages = 5;
    // Has no lock, so fill or clear it only while no composition is running.
    std::map<std::pair<int, CacheLevel>, BitmapImage> stored;
    std::set<int> unrenderable;
    // Runs inside a render, on the rendering thread, which lets a test act while pages are still
    // being made.
    std::function<void(int)> onRender;
    void setPriorityImage(const std::optional<platform::URL>&) override {}
    std::optional<BitmapImage> memoryTexture(const platform::URL&, CacheLevel) override {
        return std::nullopt;
    }
    bool needsGeneration(const platform::URL&, CacheLevel) override { return false; }
    void requestLevel(const platform::URL&, CacheLevel, LevelCompletion done) override {
        done(std::nullopt, std::nullopt);
    }
    std::mutex lock;
    std::vector<int> renders;  // lock
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;

    int pageCount(const platform::URL&) override { return pages; }
    std::optional<BitmapImage> storedPageImage(const platform::URL&, int p,
                                               CacheLevel level) override {
        // Only an exact level matches. A page stored at another size is not offered in its place,
        // so the composition must ask for other levels itself.
        auto it = stored.find({p, level});
        return it == stored.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<BitmapImage> pageImage(const platform::URL&, int p, CacheLevel level) override {
        const int now = ++running;
        // Raises the peak to now unless it is already as high. A failed exchange reloads most: if
        // now is 3 and another thread has just stored 3, the loop ends without writing.
        for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
        }
        {
            std::lock_guard guard(lock);
            // Recorded before the result is known, so failed renders count too.
            renders.push_back(p);
        }
        // Called without the lock held and before running is lowered, so a slow callback still
        // counts as a running render.
        if (onRender) onRender(p);
        --running;
        if (unrenderable.contains(p)) return std::nullopt;
        return page(pixelSize(level), 200);
    }
};

const platform::URL doc = platform::URL::fileURL("/docs/book.idml");

struct Sheet {
    platform::testing::TestTimeScope time;
    std::shared_ptr<PagesSource> source = std::make_shared<PagesSource>();
    std::shared_ptr<SheetJob> job = std::make_shared<SheetJob>();
    std::mutex lock;
    std::vector<std::pair<BitmapImage, std::string>> delivered;  // lock

    // True while the capture is open. It can be closed only once, so the destructor leaves it
    // alone after logged has done so.
    bool capturing = true;

    // Standard output can have one capture at a time, so a test may hold only one Sheet.
    Sheet() { ::testing::internal::CaptureStdout(); }
    // Waits for the composition's queues; what was captured (failures too) is shown.
    ~Sheet() {
        // The delivery callback writes to this object, so the queues must be empty before its
        // members go away.
        time.runUntilIdle();
        if (capturing) std::cerr << ::testing::internal::GetCapturedStdout();
    }
    // False means that no composition was started; pictures of a started one arrive later in
    // delivered.
    bool compose(SheetSize size = {1600, 1000}) {
        return composePageSheet(source, doc, size, job,
                                [this](BitmapImage sheet, std::string label) {
                                    std::lock_guard guard(lock);
                                    delivered.emplace_back(std::move(sheet), std::move(label));
                                });
    }
    std::string logged() {
        // The order matters: the work must finish to write its log lines, and the logger must be
        // flushed before the capture is read. Call this once per Sheet.
        time.runUntilIdle();
        BufferedLogger::shared().flushSynchronously();
        capturing = false;
        std::string out = ::testing::internal::GetCapturedStdout();
        if (::testing::Test::HasFailure()) std::cerr << out;
        return out;
    }
};

TEST(FullscreenPageSheet, TargetSize) {
    struct Case {
        std::optional<ViewSize> drawable;
        std::optional<ScreenGeometry> screen;
        SheetSize expected;
    };
    // A drawable 50 wide is too narrow, so the screen is used: 2560 x 1440 at scale 2 is 5120 x
    // 2880, shrunk by 0.8 to a longer side of 4096. With neither, the size is 3840 x 2160. The
    // shape is kept until a side falls below 64: 8192 x 100 would become 4096 x 50 and is raised
    // to 64.
    const Case cases[] = {
        {ViewSize{1600, 1000}, std::nullopt, {1600, 1000}},
        {ViewSize{50, 900}, ScreenGeometry{2560, 1440, 2}, {4096, 2304}},
        {std::nullopt, std::nullopt, {3840, 2160}},
        {ViewSize{8000, 2000}, std::nullopt, {4096, 1024}},
        {ViewSize{8192, 100}, std::nullopt, {4096, 64}},
        {ViewSize{10, 10}, ScreenGeometry{20, 30, 1}, {64, 64}},
    };
    for (const auto& c : cases) EXPECT_EQ(sheetTargetSize(c.drawable, c.screen), c.expected);
}

TEST(FullscreenPageSheet, LabelsAndLevels) {
    // While pages are missing the label shows ready and total; once complete it gives the total
    // alone.
    EXPECT_EQ(sheetLabel(3, 9, CacheLevel::medium), "sheet 3/9 · 1024px");
    EXPECT_EQ(sheetLabel(9, 9, CacheLevel::small), "sheet 9 pages · 512px");
    EXPECT_EQ(sheetLevel(512), CacheLevel::small);
    EXPECT_EQ(sheetLevel(513), CacheLevel::medium);
    EXPECT_EQ(sheetLevel(1025), CacheLevel::large);
}

TEST(FullscreenPageSheet, ThirtyPagesShowTwentyRenderedThreeAtATime) {
    Sheet sheet;
    sheet.source->pages = 30;
    // Stored at another level than the sheet's 512 pixels, so it does not count as cached: page 1
    // is rendered too, and the summary reports 0 pages from the cache.
    sheet.source->stored[{1, CacheLevel::large}] = page(2048, 90);
    ASSERT_TRUE(sheet.compose());
    const std::string log = sheet.logged();

    std::set<int> rendered(sheet.source->renders.begin(), sheet.source->renders.end());
    EXPECT_EQ(rendered.size(), 20u);
    // Twenty different pages with 20 as the highest are pages 1 to 20, so the last ten are never
    // rendered.
    EXPECT_EQ(*rendered.rbegin(), 20);
    EXPECT_LE(sheet.source->mostAtOnce, sheetPageWorkers);
    ASSERT_FALSE(sheet.delivered.empty());
    // At most one first pass and one update for each of the 20 rendered pages.
    EXPECT_LE(sheet.delivered.size(), 21u);
    const auto& [last, label] = sheet.delivered.back();
    EXPECT_EQ(label, "sheet 20 pages · 512px");
    EXPECT_EQ((*last.pixels)[3], 255);
    EXPECT_NE(log.find("🖼️ FOGLIO: book.idml — 20 pagine su 30 @512px, 0 dalla cache, "
                       "20 rasterizzate, "),
              std::string::npos)
        << log;
}

TEST(FullscreenPageSheet, PagesStoredAtTheSheetLevelComposeOnceAndRenderNothing) {
    Sheet sheet;
    sheet.source->pages = 2;
    const SheetSize size{1600, 1000};
    const CacheLevel level = levelFor(2, size);
    // The pages below are made 1024 pixels high to suit this level; the check stops the test if
    // the layout ever chooses another.
    ASSERT_EQ(level, CacheLevel::medium);
    for (int p = 1; p <= 2; ++p) sheet.source->stored[{p, level}] = page(1024, 120);
    ASSERT_TRUE(sheet.compose(size));
    const std::string log = sheet.logged();
    EXPECT_TRUE(sheet.source->renders.empty());
    // The first pass is already complete, so no update follows it.
    ASSERT_EQ(sheet.delivered.size(), 1u);
    EXPECT_EQ(sheet.delivered[0].second, "sheet 2 pages · 1024px");
    EXPECT_NE(log.find("2 pagine su 2 @1024px, 2 dalla cache, 0 rasterizzate"), std::string::npos)
        << log;
}

TEST(FullscreenPageSheet, PlaceholdersShowButDoNotCountAsReady) {
    Sheet sheet;
    sheet.source->pages = 3;
    ASSERT_EQ(levelFor(3, {1000, 1000}), CacheLevel::small);
    sheet.source->stored[{1, CacheLevel::small}] = page(512, 120);
    sheet.source->stored[{2, CacheLevel::tiny}] = page(256, 60);
    // Page 2 keeps its small stored picture and page 3 has none. Since neither can be rendered,
    // the first pass is also the last and the count stays at 1 of 3.
    sheet.source->unrenderable = {2, 3};
    ASSERT_TRUE(sheet.compose({1000, 1000}));
    sheet.logged();
    ASSERT_EQ(sheet.delivered.size(), 1u);
    const auto& [picture, label] = sheet.delivered[0];
    EXPECT_EQ(label, "sheet 1/3 · 512px");
    const auto layout = VectorDocumentRenderer::BookLayout::make(3, 1000, 1000, 0.75);
    ASSERT_EQ(picture.width, layout.width);
    // Page 2 (left of the spread in the second row) shows its placeholder; page 3 is empty.
    const double spreadLeft = (layout.width - layout.rowWidth(layout.rows[1])) / 2;
    // Skips the first row and the gap, then goes halfway down the second row.
    const double middleY = layout.slotHeight + layout.gap + layout.slotHeight / 2;
    if (layout.rows.size() == 1) GTEST_SKIP() << "one row";
    EXPECT_EQ(greyAt(picture, spreadLeft + layout.slotWidth / 2, middleY), 60);
    // One and a half slots plus the spine lead to the middle of the right-hand page, where the
    // empty slot reads 0.
    EXPECT_EQ(greyAt(picture, spreadLeft + layout.slotWidth * 1.5 + layout.spine, middleY), 0);
}

TEST(FullscreenPageSheet, ACancelledSheetStopsRenderingDeliversNothingAndLogsNothing) {
    Sheet sheet;
    sheet.source->pages = 12;
    sheet.source->stored[{1, CacheLevel::small}] = page(512, 120);
    std::atomic<bool> cancelled = false;
    // The first render cancels the job while it is still running, so up to one page per worker may
    // already have begun.
    sheet.source->onRender = [&](int) {
        sheet.job->cancel();
        cancelled = true;
    };
    ASSERT_TRUE(sheet.compose());
    const std::string log = sheet.logged();
    // Shows that a render really took place; without one, the limits below would hold for no good
    // reason.
    EXPECT_TRUE(cancelled);
    EXPECT_LE(sheet.source->renders.size(), static_cast<std::size_t>(sheetPageWorkers));
    EXPECT_LE(sheet.delivered.size(), 1u) << "only the first pass may land";
    EXPECT_EQ(log.find("FOGLIO"), std::string::npos);
}

TEST(FullscreenPageSheet, PageOneNeitherStoredNorRenderableFails) {
    Sheet sheet;
    sheet.source->unrenderable = {1};
    EXPECT_FALSE(sheet.compose());
    // Page 1 becomes available again here, so only the cancelled job can explain the second
    // refusal.
    sheet.job->cancel();
    sheet.source->stored[{1, CacheLevel::tiny}] = page(256, 1);
    EXPECT_FALSE(sheet.compose()) << "cancelled before the layout";
    sheet.logged();
    EXPECT_TRUE(sheet.delivered.empty());
}

// The coordinator opens documents an external renderer draws on their sheet.
struct ExternalScope {
    // The renderer is set for the whole process. This scope must outlive the coordinators' work on
    // .idml files, and its end clears the renderer so that later tests start without one.
    ExternalScope() {
        VectorDocumentRenderer::ExternalPageRenderer renderer;
        renderer.handles = [](const platform::URL& url) { return url.path().ends_with(".idml"); };
        VectorDocumentRenderer::setExternalPageRenderer(renderer);
    }
    ~ExternalScope() { VectorDocumentRenderer::setExternalPageRenderer(std::nullopt); }
};

TEST(FullscreenPageSheet, TheCoordinatorShowsTheSheetAsPageZeroAndDropsItOnLeaving) {
    ExternalScope external;
    Sheet sheet;
    sheet.source->stored[{1, CacheLevel::large}] = page(2048, 90);
    std::vector<std::pair<std::string, LogType>> logged;
    FullscreenViewerCoordinator::Hooks hooks;
    hooks.drawableSize = [] { return std::optional(ViewSize{1200, 800}); };
    hooks.log = [&](const std::string& line, LogType type) { logged.emplace_back(line, type); };
    auto coordinator = FullscreenViewerCoordinator::create(sheet.source, hooks);

    coordinator->loadImage(doc);
    EXPECT_EQ(coordinator->currentPage(), 0);
    sheet.time.runUntilIdle();
    EXPECT_EQ(coordinator->currentResolution(), "sheet 5 pages · 512px");
    ASSERT_TRUE(coordinator->drawnTexture());
    EXPECT_EQ(coordinator->sheetTargetSize(), (SheetSize{1200, 800}));
    // The texture is as wide as the laid out rows, which need not fill the drawable.
    EXPECT_EQ(coordinator->drawnTexture()->width,
              VectorDocumentRenderer::BookLayout::make(5, 1200, 800, 0.75).width);

    coordinator->showPage(3);
    sheet.time.runUntilIdle();
    EXPECT_EQ(coordinator->currentResolution(), "2048px (page 3)");
    // A page below the range is brought to 0 for a document with a sheet.
    coordinator->showPage(-1);
    EXPECT_EQ(coordinator->currentPage(), 0);

    // Closing while pages render: nothing of the sheet reaches the screen.
    auto closing = FullscreenViewerCoordinator::create(sheet.source, hooks);
    closing->loadImage(doc);
    closing->close();
    sheet.time.runUntilIdle();
    EXPECT_FALSE(closing->drawnTexture());

    // Page 1 can now be neither found nor rendered, so no sheet can be laid out and the
    // coordinator reports an error through its log hook.
    sheet.source->stored.clear();
    sheet.source->unrenderable = {1};
    coordinator->loadImage(platform::URL::fileURL("/docs/broken.idml"));
    sheet.time.runUntilIdle();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().first, "⚠️ Sheet not renderable");
    EXPECT_EQ(logged.back().second, LogType::error);
    sheet.logged();
}

TEST(FullscreenPageSheet, OtherFilesHaveNoSheet) {
    ExternalScope external;
    Sheet sheet;
    auto coordinator = FullscreenViewerCoordinator::create(sheet.source, {});
    coordinator->loadImage(platform::URL::fileURL("/docs/a.pdf"));
    EXPECT_EQ(coordinator->currentPage(), 1);
    // Only .idml paths go to the external renderer here, so a PDF has no page 0 and the request
    // ends at page 1.
    coordinator->showPage(0);
    EXPECT_EQ(coordinator->currentPage(), 1);
    sheet.logged();
}

}  // namespace
}  // namespace quillmarsh
