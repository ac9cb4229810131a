#include "app/cache/MultiResolutionCache.hpp"

#include <cmath>

#include "app/cache/CacheDefaults.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

CacheLevel gridThumbnailResolution() {
    const double size = platform::UserDefaults::standard().value(CacheDefaults::thumbnailSize);
    const double pixels = std::round(size * 1.0);
    if (pixels <= 256) return CacheLevel::tiny;
    if (pixels <= 512) return CacheLevel::small;
    if (pixels <= 1024) return CacheLevel::medium;
    return CacheLevel::large;
}

MultiResolutionCache& MultiResolutionCache::shared() {
    return platform::SharedInstance<MultiResolutionCache>::get();
}

std::shared_ptr<MultiResolutionCache> MultiResolutionCache::sharedPointer() {
    return platform::SharedInstance<MultiResolutionCache>::pointer();
}

void MultiResolutionCache::setPriorityFolder(const std::optional<platform::URL>& folder) {
    std::lock_guard guard(lock_);
    priorityFolder_ = folder;
}

void MultiResolutionCache::dropQueuedPrefetchWork() {}

void MultiResolutionCache::abandonVisibleWork(const platform::URL&,
                                              const std::optional<platform::URL>&) {}

void MultiResolutionCache::warmFirstLevels(const std::vector<platform::URL>&, CacheLevel) {}

void MultiResolutionCache::startMonitoringXMPSidecar(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    monitored_.insert(imageURL.standardized().path());
}

void MultiResolutionCache::stopMonitoringFolder(const std::string& folderPath) {
    std::string root = folderPath;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string prefix = root == "/" ? root : root + "/";
    std::lock_guard guard(lock_);
    for (auto it = monitored_.begin(); it != monitored_.end();) {
        if (*it == root || it->starts_with(prefix)) {
            it = monitored_.erase(it);
        } else {
            ++it;
        }
    }
}

void MultiResolutionCache::revalidateIfSourceChanged(const platform::URL&) {}

bool MultiResolutionCache::hasPendingPriorityWork() const {
    std::lock_guard guard(workQueueLock);
    return priorityImage.has_value() && (workQueueCount > 0 || batchWorkQueueCount > 0);
}

std::optional<platform::URL> MultiResolutionCache::priorityFolder() const {
    std::lock_guard guard(lock_);
    return priorityFolder_;
}

std::set<std::string> MultiResolutionCache::monitoredImagePaths() const {
    std::lock_guard guard(lock_);
    return monitored_;
}

void MultiResolutionCache::requestLevels(const platform::URL& imageURL,
                                         std::vector<Resolution> resolutions, Lane, int, bool,
                                         LevelsCompletion completion) {
    if (resolutions.empty())
        resolutions = {Resolution::tiny, Resolution::small, Resolution::medium, Resolution::large};
    LevelURLs available = cachedLevelURLs(imageURL, resolutions);
    if (!completion) return;
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([completion = std::move(completion), available = std::move(available)]() mutable {
            completion(std::move(available));
        });
}

MultiResolutionCache::LevelURLs MultiResolutionCache::cachedLevelURLs(
    const platform::URL&, const std::vector<Resolution>&) const {
    // No level files are written yet, so none is valid.
    return {};
}

MultiResolutionCache::WorkQueueSummary MultiResolutionCache::workQueueSummary() const {
    std::lock_guard guard(workQueueLock);
    WorkQueueSummary summary;
    summary.queued = workQueueCount + batchWorkQueueCount;
    summary.generating = inFlight;
    if (inFlight > 0) summary.currentItem = debugCurrentItem;
    return summary;
}

void MultiResolutionCache::setSourceIdentityProvider(SourceIdentityProvider provider) {
    std::lock_guard guard(hooksLock_);
    sourceIdentityProvider_ = std::move(provider);
}

MultiResolutionCache::SourceIdentityProvider MultiResolutionCache::sourceIdentityProvider() const {
    std::lock_guard guard(hooksLock_);
    return sourceIdentityProvider_;
}

void MultiResolutionCache::setXMPTransformProvider(XMPTransformProvider provider) {
    std::lock_guard guard(hooksLock_);
    xmpTransformProvider_ = std::move(provider);
}

MultiResolutionCache::XMPTransformProvider MultiResolutionCache::xmpTransformProvider() const {
    std::lock_guard guard(hooksLock_);
    return xmpTransformProvider_;
}

void MultiResolutionCache::setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider) {
    std::lock_guard guard(hooksLock_);
    cacheSuffixOverrideProvider_ = std::move(provider);
}

MultiResolutionCache::CacheSuffixOverrideProvider
MultiResolutionCache::cacheSuffixOverrideProvider() const {
    std::lock_guard guard(hooksLock_);
    return cacheSuffixOverrideProvider_;
}

void MultiResolutionCache::setRenderObserver(RenderObserver observer) {
    std::lock_guard guard(hooksLock_);
    renderObserver_ = std::move(observer);
}

MultiResolutionCache::RenderObserver MultiResolutionCache::renderObserver() const {
    std::lock_guard guard(hooksLock_);
    return renderObserver_;
}

}  // namespace quillmarsh
