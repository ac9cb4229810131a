/*
 * Polls the cache and the scheduler through three replaceable callbacks and condenses the answers
 * into one line of text and one path. The constructor fills in missing callbacks, starts the timer
 * and refreshes; after that the timer drives refresh. isCurrentPath reads the published path, so
 * its answer is as old as the last refresh.
 */
#include "app/shell/CacheActivityMonitor.hpp"

#include <mutex>
#include <utility>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

CacheActivityMonitor::WorkSummary sharedCacheSummary() {
    return MultiResolutionCache::shared().workQueueSummary();
}

CacheActivityMonitor::SchedulerCounts sharedSchedulerCounts() {
    ThumbnailScheduler& scheduler = ThumbnailScheduler::shared();
    // Both counts are read under the scheduler's lock so that they describe the same moment;
    // without a walk the first is 0.
    std::lock_guard guard(scheduler.stateLock);
    return {scheduler.walk ? scheduler.walk->remaining : 0, scheduler.deferred.size()};
}

std::string lastComponent(const std::string& path) {
    return platform::URL::fileURL(path).lastPathComponent();
}

}  // namespace

CacheActivityMonitor::CacheActivityMonitor(Sources sources) : sources_(std::move(sources)) {
    // Each empty source is filled separately, so a caller can replace one and keep the others.
    // This must precede the first refresh, which calls the two reading sources without testing
    // them.
    if (!sources_.workQueueSummary) sources_.workQueueSummary = sharedCacheSummary;
    if (!sources_.schedulerCounts) sources_.schedulerCounts = sharedSchedulerCounts;
    if (!sources_.pipelineTick)
        sources_.pipelineTick = [] { ThumbnailPipelineInspectorModel::shared().startCollecting(); };
    // The timer dies with the monitor and, cancelled on the main queue, never
    // fires again, so the handler may use `this`.
    timer =
        std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [this] { refresh(); });
    timer->schedule(refreshInterval, refreshInterval);
    timer->resume();
    refresh();
}

CacheActivityMonitor& CacheActivityMonitor::shared() {
    return platform::SharedInstance<CacheActivityMonitor>::get();
}

// With total 12, generating 2 and item "/a/b.jpg" the result is "Cache: 12 in queue · 2 running ·
// b.jpg". With total 0 and generating 1 the line still begins with "Cache: 0 in queue", since one
// non-idle input is enough to show it.
std::string CacheActivityMonitor::stripLine(std::size_t total, std::size_t generating,
                                            const std::string& currentItem) {
    if (generating == 0 && total == 0 && currentItem.empty()) return {};
    std::string line = platform::L10n::format(
        platform::L10n::text("Cache: %lld in queue", "Cache: %lld in queue"), total);
    if (generating > 0) {
        line += " \u00b7 " + platform::L10n::format(
                                 platform::L10n::text("%lld running", "%lld running"), generating);
    }
    if (!currentItem.empty()) line += " \u00b7 " + lastComponent(currentItem);
    return line;
}

void CacheActivityMonitor::refresh() {
    if (sources_.pipelineTick) sources_.pipelineTick();
    const WorkSummary summary = sources_.workQueueSummary();
    const SchedulerCounts counts = sources_.schedulerCounts();
    // With 3 queued, 10 remaining and 2 deferred the strip says 15; the generating count is not
    // added, because stripLine shows it separately.
    const std::size_t total = summary.queued + counts.remaining + counts.deferred;

    const std::string line = stripLine(total, summary.generating, summary.currentItem);
    if (line != stripText.get()) stripText.set(line);
    std::optional<std::string> path;
    if (!summary.currentItem.empty()) path = summary.currentItem;
    if (path != currentPath.get()) currentPath.set(std::move(path));
}

bool CacheActivityMonitor::isCurrentPath(const platform::URL& folder) const {
    const std::optional<std::string> path = currentPath.get();
    // False while no image is being worked on. Only the folder is standardized here; the image's
    // path is compared as the work summary gave it.
    return path && isCachingInside(*path, folder.standardized().path());
}

std::optional<platform::URL> selectedPathBarURL(const SelectionManager& selection,
                                                std::optional<platform::URL> fallback) {
    if (const std::optional<ImageFile> image = selection.selectedImageFile()) return image->url;
    return fallback;
}

}  // namespace quillmarsh
