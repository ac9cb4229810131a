/*
 * Composes a document's pages into one sheet picture and delivers it again as better pages arrive.
 * composePageSheet lays out the sheet from the first page's shape, fills it with whatever is
 * stored, then starts a first pass and the page workers. Each worker stores its page and queues
 * another pass, and each pass draws from a snapshot. The shared SheetJob is polled between steps,
 * so cancelling stops new work but does not interrupt a render or drawing already begun.
 */
#include "app/viewers/FullscreenPageSheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/viewers/BookLayout.hpp"
#include "app/viewers/FullscreenLevelSource.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

constexpr CacheLevel largestFirst[] = {CacheLevel::large, CacheLevel::medium, CacheLevel::small,
                                       CacheLevel::tiny};

// One composition: the pages drawn so far and the pages still to render.
class Composition : public std::enable_shared_from_this<Composition> {
public:
    // The members above the lock are set before the first block is queued and only read
    // afterwards, which is why the workers and passes read them without locking.
    std::shared_ptr<FullscreenLevelSource> source;
    platform::URL url;
    std::shared_ptr<SheetJob> job;
    SheetDelivery deliver;
    VectorDocumentRenderer::BookLayout layout;
    CacheLevel level = CacheLevel::small;
    int shown = 1;
    int pageCount = 1;
    double started = 0;
    std::size_t finalsAtStart = 0;
    std::size_t rendered = 0;
    platform::DispatchQueue sheetQueue{"com.mossgardener.fullscreen-sheet",
                                       platform::QoS::userInitiated};

    std::mutex lock;
    std::map<int, BitmapImage> images;  // lock
    std::set<int> finals;               // lock
    bool composeQueued = false;         // lock
    std::deque<int> missing;            // lock
    int running = 0;                    // lock

    // Requests made while a pass is waiting merge into it: if pages 4 and 5 arrive before it
    // starts, one pass draws both.
    void queuePass() {
        {
            std::lock_guard guard(lock);
            if (composeQueued) return;
            composeQueued = true;
        }
        sheetQueue.async([self = shared_from_this()] { self->pass(); });
    }

    void pass() {
        std::map<int, BitmapImage> snapshot;
        std::size_t ready = 0;
        {
            std::lock_guard guard(lock);
            // The flag is cleared under the same lock that takes the snapshot. A page stored later
            // therefore queues a new pass; clearing the flag after drawing would lose that page
            // until the next one arrived.
            composeQueued = false;
            snapshot = images;
            // Counted together with the snapshot, so the label matches the pages drawn.
            ready = finals.size();
        }
        if (job->isCancelled()) return;
        auto sheet = VectorDocumentRenderer::drawSheet(layout, snapshot, 0);
        // Asked again because the job may have been cancelled during the drawing.
        if (!sheet || job->isCancelled()) return;
        deliver(std::move(*sheet), sheetLabel(static_cast<int>(ready), shown, level));
    }

    // Starts workers up to the limit; the last one to end finishes the sheet.
    void startWorkers() {
        std::vector<int> starting;
        bool done = false;
        {
            std::lock_guard guard(lock);
            // With 8 pages missing and none running, the first call takes 3 and leaves 5; after
            // that each worker that ends makes room for the next page.
            while (running < sheetPageWorkers && !missing.empty() && !job->isCancelled()) {
                starting.push_back(missing.front());
                missing.pop_front();
                ++running;
            }
            // Dropping the waiting pages lets a cancelled composition run out as its current
            // workers end.
            if (job->isCancelled()) missing.clear();
            done = running == 0 && missing.empty();
        }
        for (int page : starting)
            platform::DispatchQueue::global(platform::QoS::userInitiated)
                .async([self = shared_from_this(), page] { self->work(page); });
        if (done) finish();
    }

    void work(int page) {
        if (!job->isCancelled()) {
            if (auto picture = source->pageImage(url, page, level);
                picture && !picture->isEmpty()) {
                {
                    std::lock_guard guard(lock);
                    images[page] = std::move(*picture);
                    finals.insert(page);
                }
                // Queued before the running count drops, so on the serial queue this page's pass
                // comes ahead of the block that finish adds.
                queuePass();
            }
        }
        {
            std::lock_guard guard(lock);
            --running;
        }
        startWorkers();
    }

    // After every queued pass, on the sheet queue.
    void finish() {
        sheetQueue.async([self = shared_from_this()] {
            if (self->job->isCancelled()) return;
            BufferedLogger::log(
                fmt::format("🖼️ FOGLIO: {} — {} pagine su {} @{}px, {} dalla cache, {} "
                            "rasterizzate, {:.2f} s",
                            self->url.lastPathComponent(), self->shown, self->pageCount,
                            pixelSize(self->level), self->finalsAtStart, self->rendered,
                            platform::Clock::shared().uptime() - self->started));
        });
    }
};

}  // namespace

SheetSize sheetTargetSize(std::optional<ViewSize> drawable, std::optional<ScreenGeometry> screen) {
    double width = 0, height = 0;
    if (drawable && drawable->width >= 64 && drawable->height >= 64) {
        width = drawable->width;
        height = drawable->height;
    } else if (screen && screen->width > 0 && screen->height > 0 && std::isfinite(screen->scale) &&
               screen->scale > 0) {
        width = screen->width * screen->scale;
        height = screen->height * screen->scale;
    } else {
        width = 1920 * 2;
        height = 1080 * 2;
    }
    // Scales down only: 5120 x 2880 gives 0.8 and so 4096 x 2304, while smaller sizes keep a scale
    // of 1. The floor of 64 works on each side alone and can change the proportions: 8192 x 100
    // becomes 4096 x 64.
    const double scale = std::min(4096 / std::max(width, height), 1.0);
    return {std::max(64, static_cast<int>(std::round(width * scale))),
            std::max(64, static_cast<int>(std::round(height * scale)))};
}

std::string sheetLabel(int ready, int total, CacheLevel resolution) {
    const int size = pixelSize(resolution);
    if (ready < total) {
        constexpr const char* partial = "sheet %lld/%lld · %lldpx";
        return platform::L10n::format(platform::L10n::text(partial, partial), ready, total, size);
    }
    constexpr const char* complete = "sheet %lld pages · %lldpx";
    return platform::L10n::format(platform::L10n::text(complete, complete), total, size);
}

CacheLevel sheetLevel(double slot) {
    if (slot <= 512) return CacheLevel::small;
    if (slot <= 1024) return CacheLevel::medium;
    return CacheLevel::large;
}

void SheetJob::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
}

bool SheetJob::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

bool composePageSheet(std::shared_ptr<FullscreenLevelSource> source, const platform::URL& url,
                      SheetSize size, std::shared_ptr<SheetJob> job, SheetDelivery deliver) {
    auto composition = std::make_shared<Composition>();
    composition->started = platform::Clock::shared().uptime();
    // A count below 1 still shows the first page.
    composition->pageCount = std::max(1, source->pageCount(url));
    // A document of 50 pages shows its first 20, and the label counts against 20.
    composition->shown = std::min(composition->pageCount, sheetMaximumPages);

    std::optional<BitmapImage> first;
    // The layout needs the page's proportions before the sheet's level can be known, so a stored
    // picture of any level will do. Only when none is usable is page 1 rendered, at the small
    // level.
    for (CacheLevel tier : largestFirst)
        if ((first = source->storedPageImage(url, 1, tier))) break;
    if (!first || first->isEmpty()) first = source->pageImage(url, 1, CacheLevel::small);
    if (!first || first->isEmpty() || job->isCancelled()) return false;

    const double aspect =
        static_cast<double>(first->width) / std::max(1, static_cast<int>(first->height));
    composition->layout = VectorDocumentRenderer::BookLayout::make(composition->shown, size.width,
                                                                   size.height, aspect);
    // The longer side of a slot decides, so a tall page in a narrow slot still gets enough pixels.
    composition->level = sheetLevel(
        std::ceil(std::max(composition->layout.slotWidth, composition->layout.slotHeight)));
    composition->source = source;
    composition->url = url;
    composition->job = job;
    composition->deliver = std::move(deliver);

    // The first picture counts as final only when it is stored at the sheet's level.
    composition->images[1] = *first;
    for (int page = 1; page <= composition->shown; ++page) {
        if (auto final = source->storedPageImage(url, page, composition->level)) {
            composition->images[page] = std::move(*final);
            composition->finals.insert(page);
            continue;
        }
        if (page < 2) continue;
        for (CacheLevel tier : largestFirst) {
            if (tier == composition->level) continue;
            if (auto stand = source->storedPageImage(url, page, tier)) {
                composition->images[page] = std::move(*stand);
                break;
            }
        }
    }
    for (int page = 1; page <= composition->shown; ++page)
        if (!composition->finals.contains(page)) composition->missing.push_back(page);
    composition->finalsAtStart = composition->finals.size();
    composition->rendered = composition->missing.size();
    composition->queuePass();
    composition->startWorkers();
    return true;
}

}  // namespace quillmarsh
