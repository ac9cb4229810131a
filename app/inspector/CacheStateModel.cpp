/*
 * Gathers the cache state of one image off the main thread and publishes it on the main queue
 * through onChange. Both setURL and tick lead to refresh, which sends a job to the utility queue
 * and takes its snapshot back on the main queue, where the members are replaced together before
 * listeners hear of it. Two free functions turn the raw values into the texts of the queue line
 * and of a level's row.
 */
#include "app/inspector/CacheStateModel.hpp"

#include "app/cache/ThumbnailScheduler.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

std::string cacheQueueLine(std::size_t queued, std::size_t walkBacklog,
                           const std::string& currentItem) {
    // With 2 queued and 5 in the backlog the total is 7; with both 0 but an item in progress the
    // line still appears, ending in 0.
    const std::size_t total = queued + walkBacklog;
    if (total == 0 && currentItem.empty()) return {};
    return platform::L10n::text("cacheTab.queue", "queue ") + std::to_string(total);
}

CacheLevelRow cacheLevelRow(const MultiResolutionCache::CacheEntryInfo& entry,
                            const std::function<std::string(std::int64_t)>& byteCount,
                            platform::TimeZone zone) {
    CacheLevelRow row;
    row.pixels = platform::L10n::format(platform::L10n::text("cacheTab.pixels", "%lld px"),
                                        std::to_string(pixelSize(entry.resolution)));
    row.exists = entry.exists;
    if (entry.exists) {
        row.size = byteCount(entry.bytes);
        // An existing entry may lack a date, so the size can be set while the time stays empty.
        if (entry.modified) row.time = entry.modified->format("HH:mm", zone);
    } else {
        row.missing = platform::L10n::text("cacheTab.notGenerated", "not generated");
    }
    return row;
}

CacheStateSnapshot CacheStateModel::gatherShared(const platform::URL& imageURL) {
    auto& cache = MultiResolutionCache::shared();
    auto& scheduler = ThumbnailScheduler::shared();
    CacheStateSnapshot snapshot;
    snapshot.entries = cache.cacheEntryInfo(imageURL);
    const auto summary = cache.workQueueSummary();
    snapshot.queued = summary.queued;
    snapshot.summaryCurrent = summary.currentItem;
    snapshot.walkBacklog = scheduler.pendingCount();
    auto [current, paths] = cache.queueDetailItems();
    snapshot.detailCurrent = current.value_or(std::string());
    snapshot.queuedPaths = std::move(paths);
    snapshot.upcomingPaths = scheduler.upcomingPaths();
    return snapshot;
}

std::shared_ptr<CacheStateModel> CacheStateModel::make(Gather gather) {
    return std::shared_ptr<CacheStateModel>(new CacheStateModel(std::move(gather)));
}

void CacheStateModel::setURL(std::optional<platform::URL> url) {
    url_ = std::move(url);
    refresh();
    // Without a URL, refresh has already called changed(), so the test avoids a second notice.
    if (url_) changed();  // the new name at once, the rows when they arrive
}

void CacheStateModel::tick() {
    refresh();
}

void CacheStateModel::refresh() {
    if (!url_) {
        entries_.clear();
        queueLine_.clear();
        changed();
        return;
    }
    std::weak_ptr<CacheStateModel> weak = weak_from_this();
    // The job gets its own copies of the gather function and URL and only a weak pointer, so it
    // reads no member off the main queue and doesn't prolong the model's life.
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, gather = gather_, url = *url_] {
            auto snapshot = std::make_shared<CacheStateSnapshot>(gather(url));
            platform::DispatchQueue::main().async([weak, snapshot, url] {
                auto model = weak.lock();
                // An answer for an image no longer shown is dropped.
                if (!model || !model->url_ || model->url_->path() != url.path()) return;
                model->entries_ = std::move(snapshot->entries);
                model->queueLine_ = cacheQueueLine(snapshot->queued, snapshot->walkBacklog,
                                                   snapshot->summaryCurrent);
                model->currentPath_ = std::move(snapshot->detailCurrent);
                model->queuedPaths_ = std::move(snapshot->queuedPaths);
                // The cache's paths must be moved in first, as the walk's follow them: 3 queued
                // and 200 upcoming give 203 entries, and a path in both lists appears twice.
                model->queuedPaths_.insert(model->queuedPaths_.end(),
                                           snapshot->upcomingPaths.begin(),
                                           snapshot->upcomingPaths.end());
                model->changed();
            });
        });
}

}  // namespace quillmarsh
