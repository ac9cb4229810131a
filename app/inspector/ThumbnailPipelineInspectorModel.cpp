/*
 * Samples the thumbnail pipeline once per tick and publishes the result for an inspector pane. A
 * tick starts on the main thread, reads the sources on a utility queue, then returns to the main
 * thread to record the rate, build the snapshot and trigger the slower refreshes of thumbnail,
 * coverage and cache size. The flags and counters behind this are changed on the main thread only
 * and so need no lock. Background blocks hold the model weakly, so results that arrive after its
 * end are dropped.
 */
#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using Model = ThumbnailPipelineInspectorModel;

// Compares the extension without its dot and in lower case, so "A.PDF" matches "pdf". A name
// without an extension is not a page document.
bool pipelineIsPageDocument(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = platform::Text::lowercased(extension);
    for (const char* page : {"svg", "pdf", "ai", "eps", "ps", "idml"})
        if (extension == page) return true;
    return false;
}

std::string pipelineName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Fills only the sources left empty, so a caller can replace one service and keep the shared ones
// for the rest. The defaults look up the shared objects when called, not when installed here. The
// coverage services pass through unchanged.
Model::Sources pipelineSharedSources(Model::Sources sources) {
    if (!sources.progress)
        sources.progress = [](std::size_t limit) {
            return MultiResolutionCache::shared().progressSnapshot(limit);
        };
    if (!sources.running)
        sources.running = [] {
            return MultiResolutionCache::shared().workQueueSummary().generating;
        };
    if (!sources.walk)
        sources.walk = [] {
            auto& scheduler = ThumbnailScheduler::shared();
            // The lock is held until the pair is built, so the backlog and the level describe the
            // same moment. A walk with 40 images left and 3 deferred items gives 43; without a
            // walk only the deferred items count and there is no level.
            std::lock_guard guard(scheduler.stateLock);
            return std::pair<std::size_t, std::optional<CacheLevel>>(
                (scheduler.walk ? scheduler.walk->remaining : 0) + scheduler.deferred.size(),
                scheduler.walk ? std::optional<CacheLevel>(scheduler.walk->resolution)
                               : std::nullopt);
        };
    if (!sources.upcoming)
        sources.upcoming = [] { return ThumbnailScheduler::shared().upcomingPaths(); };
    if (!sources.secondsSinceInput)
        sources.secondsSinceInput = [] {
            return BTBackgroundGovernor::shared().secondsSinceInput();
        };
    if (!sources.cacheSize)
        sources.cacheSize = [] {
            auto& cache = MultiResolutionCache::shared();
            const auto images = static_cast<std::int64_t>(cache.cacheEntryCount());
            return Model::CacheSize{cache.cacheSizeOnDisk(), images};
        };
    if (!sources.thumbnail)
        sources.thumbnail = [](const std::string& path) -> std::optional<BitmapImage> {
            // The cache is asked first, at the tiny level, so an image that already has a
            // thumbnail needs no read of its file here.
            if (auto cached = MultiResolutionCache::shared().cachedImage(
                    platform::URL::fileURL(path), CacheLevel::tiny))
                return cached;
            // Else only a preview the file embeds, never a decode of the image.
            if (pipelineIsPageDocument(path)) return std::nullopt;
            auto embedded = platform::ImageSource::embeddedThumbnail(path, 96);
            if (!embedded) return std::nullopt;
            BitmapImage image;
            image.width = embedded->width;
            image.height = embedded->height;
            // The pixel buffer is moved into shared storage, so embedded->rgba must not be used
            // after this line.
            image.pixels =
                std::make_shared<const std::vector<std::uint8_t>>(std::move(embedded->rgba));
            return image;
        };
    if (!sources.favorites)
        sources.favorites = [] {
            std::vector<FavoriteCoverageWorker::Folder> folders;
            for (const MappedFolder& folder : FolderManager::shared().folders.get()) {
                // Coverage is about folders that can be listed now, so unavailable entries and
                // single photos are left out.
                if (!folder.isAvailable || folder.isPhoto) continue;
                folders.emplace_back(folder.url.standardized().path(),
                                     folder.url.lastPathComponent());
            }
            return folders;
        };
    if (!sources.gridLevel) sources.gridLevel = [] { return gridThumbnailResolution(); };
    return sources;
}

}  // namespace

ThumbnailPipelineInspectorModel::ThumbnailPipelineInspectorModel()
    : ThumbnailPipelineInspectorModel(Sources{}) {}

// The worker is built from sources_->coverage, so sources_ has to be initialised first; the
// members' declaration order ensures this and must be kept. The body calls gridLevel, which
// belongs to the main thread, so the model has to be constructed there too.
ThumbnailPipelineInspectorModel::ThumbnailPipelineInspectorModel(Sources sources)
    : sources_(std::make_shared<const Sources>(pipelineSharedSources(std::move(sources)))),
      coverageWorker_(std::make_unique<FavoriteCoverageWorker>(sources_->coverage)) {
    coverageLevel.set(sources_->gridLevel());
}

ThumbnailPipelineInspectorModel& ThumbnailPipelineInspectorModel::shared() {
    return platform::SharedInstance<ThumbnailPipelineInspectorModel>::get();
}

std::string ThumbnailPipelineInspectorModel::levelsText(const std::string& path,
                                                        const std::vector<CacheLevel>& levels) {
    if (pipelineIsPageDocument(path)) return platform::L10n::text("page sheet", "page sheet");
    if (levels.empty()) return "\u2014";
    // The set drops duplicates as well as sorting. Without that, a repeated level could bring the
    // count up to that of all levels, or print the same size twice.
    const std::set<CacheLevel> distinct(levels.begin(), levels.end());
    if (distinct.size() == std::size(allCacheLevels))
        return platform::L10n::text("all levels", "all levels");
    std::string text;
    for (CacheLevel level : distinct) {  // the enumeration orders by pixel size
        if (!text.empty()) text += "+";
        text += std::to_string(pixelSize(level));
    }
    return text;
}

std::string ThumbnailPipelineInspectorModel::laneText(CacheLane lane) {
    switch (lane) {
        case CacheLane::visible:
            return platform::L10n::text("visible", "visible");
        case CacheLane::prefetch:
            return platform::L10n::text("prefetch", "prefetch");
    }
    // Reached only for a value outside the two enumerators, which then shows as an empty text.
    return {};
}

// Builds the snapshot from the gathered values alone, without touching the model. Rows come first
// from the cache's queue and then from the upcoming batch paths, until the limit is reached. Each
// row's id is its position, so ids are unique within one snapshot but do not follow an item from
// one snapshot to the next.
Model::Snapshot ThumbnailPipelineInspectorModel::makeSnapshot(const Gathered& g,
                                                              std::size_t limit) {
    Snapshot s;
    if (g.detail.currentItem) {
        s.currentPath = g.detail.currentItem->path;
        s.currentLevels = levelsText(g.detail.currentItem->path, g.detail.currentItem->levels);
        s.currentLane = laneText(g.detail.currentItem->lane);
    }
    s.running = static_cast<std::int64_t>(g.running);
    s.visible = static_cast<std::int64_t>(g.detail.visibleCount);
    s.prefetch = static_cast<std::int64_t>(g.detail.prefetchCount);
    s.openFolder = static_cast<std::int64_t>(g.detail.prefetchInOpenFolderCount);
    s.batch = static_cast<std::int64_t>(g.walkBacklog);
    // The open folder's count is a part of prefetch and is left out of the sum, or those items
    // would count twice.
    s.queued = s.visible + s.prefetch + s.batch;
    // NaN is replaced first, because clamp would let it through and converting it to an integer is
    // undefined. It then reads as input just now, which keeps the governor active.
    const double idle = std::isnan(g.secondsSinceInput) ? 0 : g.secondsSinceInput;
    // The comparison uses the unclamped time and includes the limit: exactly 60.0 seconds is idle.
    // An infinite time is idle too and shows as maxIdleSeconds.
    s.governorIdle = idle >= 60.0;
    s.idleSeconds = static_cast<std::int64_t>(
        std::round(std::clamp(idle, 0.0, static_cast<double>(maxIdleSeconds))));
    for (const CacheProgressItem& item : g.detail.queuedItems) {
        if (s.rows.size() >= limit) break;
        s.rows.push_back({std::int64_t(s.rows.size()), pipelineName(item.path), item.path,
                          levelsText(item.path, item.levels), laneText(item.lane)});
    }
    // Upcoming paths carry no levels of their own, so all of them take the walk's level. Without a
    // walk the list is empty and levelsText gives a dash.
    const std::vector<CacheLevel> walkLevels =
        g.walkLevel ? std::vector<CacheLevel>{*g.walkLevel} : std::vector<CacheLevel>{};
    for (const std::string& path : g.upcoming) {
        if (s.rows.size() >= limit) break;
        s.rows.push_back({std::int64_t(s.rows.size()), pipelineName(path), path,
                          levelsText(path, walkLevels), platform::L10n::text("batch", "batch")});
    }
    // With 10 visible, 300 prefetch and 50 batch items, queued is 360; 200 rows leave 160 more.
    // The counts and the paths come from separate reads and may disagree, so the difference is
    // held at zero or above.
    s.more = std::max<std::int64_t>(0, s.queued - std::int64_t(s.rows.size()));
    return s;
}

// Only the step from zero to one viewer does anything. Resetting ticks_ makes the next tick number
// 1, which is one that refreshes coverage, and the cache size is measured now because its first
// periodic turn comes only at tick 75.
void ThumbnailPipelineInspectorModel::beginDemand() {
    if (++demand_ != 1) return;
    ticks_ = 0;
    startCollecting();
    refreshCacheSize();
}

void ThumbnailPipelineInspectorModel::endDemand() {
    // Held at zero so that an unmatched call cannot make the count negative, which would keep the
    // next beginDemand from reaching 1 and starting a pass.
    demand_ = std::max(0, demand_ - 1);
    if (demand_ <= 0) coverageWorker_->cancel();
}

void ThumbnailPipelineInspectorModel::startCollecting() {
    // Counted before the in-flight check, so ticks_ follows the ticks and not the passes; a slow
    // pass does not stretch the intervals derived from it.
    ++ticks_;
    if (collecting_) return;
    collecting_ = true;
    const bool detailed = demand_ > 0;
    collect(detailed ? rowLimit : 0, detailed);
}

// Runs one pass; the caller has already set collecting_, and the main-thread block clears it. The
// model must be owned by a shared_ptr: otherwise weak_from_this gives an empty pointer, the result
// is dropped and collecting_ stays set. The pass shares ownership of the sources, so they outlive
// the model if it goes away meanwhile.
void ThumbnailPipelineInspectorModel::collect(std::size_t limit, bool detailed) {
    std::weak_ptr<ThumbnailPipelineInspectorModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, limit, detailed, sources = sources_] {
            auto gathered = std::make_shared<Gathered>();
            // An idle tick asks for no entries; only its finished count is used.
            gathered->detail = sources->progress(limit);
            if (detailed) {
                gathered->running = sources->running();
                std::tie(gathered->walkBacklog, gathered->walkLevel) = sources->walk();
                // The batch paths are fetched only if the queue left room for rows, since
                // makeSnapshot would drop them anyway.
                if (gathered->detail.queuedItems.size() < limit)
                    gathered->upcoming = sources->upcoming();
                gathered->secondsSinceInput = sources->secondsSinceInput();
            }
            platform::DispatchQueue::main().async([weak, gathered, limit, detailed] {
                auto model = weak.lock();
                if (!model) return;
                // Recorded before the demand check, so the rate keeps its history while no view is
                // showing.
                model->recordSample(gathered->detail.completedCount);
                model->collecting_ = false;
                // Both tests are needed. A pass begun without a viewer holds no queue data even if
                // one has appeared since, and a detailed pass may outlast its last viewer.
                if (!detailed || model->demand_ <= 0) return;
                Snapshot snapshot = makeSnapshot(*gathered, limit);
                // Copied before the snapshot is moved away in the next statement.
                const auto current = snapshot.currentPath;
                model->snapshot.set(std::move(snapshot));
                model->updateCurrentThumbnail(current);
                // True at ticks 1, 7, 13 and so on, while the cache size follows at 75, 150 and so
                // on. A multiple that passes while a collection is still running can be missed.
                if (model->ticks_ % 6 == 1) model->refreshCoverage();
                if (model->ticks_ % 75 == 0) model->refreshCacheSize();
            });
        });
}

// Derives the rate from the oldest and newest samples in the window. With (100 s, 20 done) and
// (110 s, 45 done) the result is 25 / 10 = 2.5 per second. A span below rateMinimum gives no rate,
// since a few images in a moment would look like a huge speed. The counter is unsigned, so a drop
// is reported as 0.0 instead of being subtracted, which would wrap around.
void ThumbnailPipelineInspectorModel::recordSample(std::size_t done) {
    const double now = platform::Clock::shared().uptime();
    samples_.emplace_back(now, done);
    while (!samples_.empty() && now - samples_.front().first > rateWindow) samples_.pop_front();
    std::optional<double> value;
    if (!samples_.empty()) {
        const auto& [firstT, firstDone] = samples_.front();
        const auto& [lastT, lastDone] = samples_.back();
        if (lastT - firstT >= rateMinimum)
            value = lastDone > firstDone ? double(lastDone - firstDone) / (lastT - firstT) : 0.0;
    }
    // Published only on a change, so a steady value does not notify on every tick.
    if (rate.get() != value) rate.set(value);
}

// Reads the level and the favourites here, on the main thread as those sources require, and hands
// them to the worker. The level is published before the rows that are counted for it.
void ThumbnailPipelineInspectorModel::refreshCoverage() {
    const CacheLevel level = sources_->gridLevel();
    if (coverageLevel.get() != level) coverageLevel.set(level);
    std::weak_ptr<ThumbnailPipelineInspectorModel> weak = weak_from_this();
    coverageWorker_->refresh(sources_->favorites(), level, [weak](std::vector<CoverageRow> rows) {
        if (auto model = weak.lock()) model->coverage.set(std::move(rows));
    });
}

void ThumbnailPipelineInspectorModel::refreshCacheSize() {
    // A request made during a measurement is dropped, not queued. The flag is cleared on the main
    // thread after the new size is set.
    if (sizeBusy_) return;
    sizeBusy_ = true;
    std::weak_ptr<ThumbnailPipelineInspectorModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::background)
        .async([weak, measure = sources_->cacheSize] {
            const CacheSize size = measure();
            platform::DispatchQueue::main().async([weak, size] {
                auto model = weak.lock();
                if (!model) return;
                model->cacheSize.set(size);
                model->sizeBusy_ = false;
            });
        });
}

// thumbPath_ names the image that is wanted now. The same path returns at once, so a load that
// found nothing is not tried again until the current item changes. The old picture is cleared
// first and does not stay up beside the new path.
void ThumbnailPipelineInspectorModel::updateCurrentThumbnail(
    const std::optional<std::string>& path) {
    if (path == thumbPath_) return;
    thumbPath_ = path;
    currentThumb.set(std::nullopt);
    if (!path) return;
    std::weak_ptr<ThumbnailPipelineInspectorModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, path = *path, load = sources_->thumbnail] {
            auto image = std::make_shared<std::optional<BitmapImage>>(load(path));
            platform::DispatchQueue::main().async([weak, path, image] {
                auto model = weak.lock();
                // If the pipeline moves from A to B while A loads, A's picture arrives with a path
                // that no longer matches and is discarded.
                if (!model || model->thumbPath_ != path || !*image) return;
                model->currentThumb.set(std::move(*image));
            });
        });
}

}  // namespace quillmarsh
