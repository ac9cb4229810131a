/*
 * Keeps the standardized paths of registered images beside the file monitor, and stamps the
 * program's own invalidations so that their echoes can be told apart. The lock is released before
 * each call to the monitor, so the path set and the monitor change in two separate steps. Without
 * a monitor only the path and time bookkeeping runs.
 */
#include "app/cache/CacheFileWatch.hpp"

#include "app/browser/FileMonitor.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

constexpr std::size_t monitoredLimit = 20000;
constexpr double internalInvalidationWindow = 3.0;
constexpr std::size_t internalInvalidationLimit = 512;

}  // namespace

CacheFileWatch::CacheFileWatch(std::shared_ptr<FileMonitor> monitor)
    : monitor_(std::move(monitor)) {}

void CacheFileWatch::onChange(std::function<void(const platform::URL& fileURL)> handler) {
    if (monitor_) monitor_->addChangeHandler("MultiResolutionCache", std::move(handler));
}

bool CacheFileWatch::noteMonitored(const platform::URL& imageURL) {
    const std::string key = imageURL.standardized().path();
    std::lock_guard guard(lock_);
    // Tested before the insert, so the set can hold 20001 paths before a call empties it. After
    // that an image noted earlier gives true again; the monitor is not touched.
    if (monitored_.size() > monitoredLimit) monitored_.clear();
    return monitored_.insert(key).second;
}

std::vector<platform::URL> CacheFileWatch::watch(const platform::URL& imageURL) {
    {
        std::lock_guard guard(lock_);
        monitored_.insert(imageURL.standardized().path());
    }
    std::vector<platform::URL> watched;
    if (!monitor_) return watched;
    monitor_->startMonitoring(imageURL);
    XMPSidecarManager sidecars;
    for (const auto& sidecar : sidecars.allSidecarURLs(imageURL)) {
        // Only sidecars the monitor newly accepts are returned; the image itself is never in the
        // list.
        if (monitor_->startMonitoring(sidecar)) watched.push_back(sidecar);
    }
    return watched;
}

// Drops the path alone, so the next noteMonitored gives true; the monitor is not told.
void CacheFileWatch::forget(const platform::URL& imageURL) {
    const std::string key = imageURL.standardized().path();
    std::lock_guard guard(lock_);
    monitored_.erase(key);
}

void CacheFileWatch::forgetUnder(const std::string& root) {
    {
        std::lock_guard guard(lock_);
        std::erase_if(monitored_,
                      [&](const std::string& path) { return cachePathLiesIn(path, root); });
    }
    if (monitor_) monitor_->pruneMonitors(root);
}

void CacheFileWatch::stopAll() {
    // The registered paths are kept.
    if (monitor_) monitor_->stopAll();
}

void CacheFileWatch::noteInternalInvalidation(const platform::URL& imageURL) {
    const double now = platform::Clock::shared().uptime();
    std::lock_guard guard(lock_);
    internalInvalidations_[imageURL.standardized().path()] = now;
    // Pruning starts past 512 entries and drops only those whose window has ended, so a burst
    // within 3 s can keep the map larger. The entry just written has age 0 and stays.
    if (internalInvalidations_.size() > internalInvalidationLimit) {
        std::erase_if(internalInvalidations_, [now](const auto& entry) {
            return now - entry.second >= internalInvalidationWindow;
        });
    }
}

std::size_t CacheFileWatch::internalInvalidationCount() const {
    std::lock_guard guard(lock_);
    return internalInvalidations_.size();
}

bool CacheFileWatch::isInternalInvalidation(const platform::URL& imageURL) const {
    const double now = platform::Clock::shared().uptime();
    std::lock_guard guard(lock_);
    const auto it = internalInvalidations_.find(imageURL.standardized().path());
    // Marked at uptime 10.0, a check at 12.9 gives true and one at 13.0 false. The mark is not
    // used up, so several events of one write all match.
    return it != internalInvalidations_.end() && now - it->second < internalInvalidationWindow;
}

}  // namespace quillmarsh
