// The image cache's face towards the folder manager: which folder's work goes
// first, dropping queued work when a folder is left, warming first levels and
// watching sidecars of listed images. One shared instance (replaceable in
// tests); every operation may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

// The cache's levels, smallest first; pixels of the longer side.
enum class CacheLevel { tiny = 256, small = 512, medium = 1024, large = 2048 };

// The level the grid draws: the "thumbnailSize" default (280 when absent)
// times the screen's backing scale (1 here), rounded.
CacheLevel gridThumbnailResolution();

class MultiResolutionCache {
public:
    MultiResolutionCache() = default;
    virtual ~MultiResolutionCache() = default;
    MultiResolutionCache(const MultiResolutionCache&) = delete;
    MultiResolutionCache& operator=(const MultiResolutionCache&) = delete;

    static MultiResolutionCache& shared();
    static std::shared_ptr<MultiResolutionCache> sharedPointer();
    // Tests: replace the shared instance (nullptr makes a new plain one).
    static void setShared(std::shared_ptr<MultiResolutionCache> cache);

    virtual void setPriorityFolder(const std::optional<platform::URL>& folder);
    virtual void dropQueuedPrefetchWork();
    virtual void abandonVisibleWork(const platform::URL& opening,
                                    const std::optional<platform::URL>& leaving);
    // At most four URLs; requests `level` of each on a global queue.
    virtual void warmFirstLevels(const std::vector<platform::URL>& urls, CacheLevel level);
    virtual void startMonitoringXMPSidecar(const platform::URL& imageURL);
    // Forgets monitored images at or below `folderPath` (a trailing "/" ignored).
    virtual void stopMonitoringFolder(const std::string& folderPath);
    // Invalidates the image's levels when its source changed; none without a record.
    virtual void revalidateIfSourceChanged(const platform::URL& imageURL);
    virtual bool hasPendingPriorityWork() const;

    std::optional<platform::URL> priorityFolder() const;
    std::set<std::string> monitoredImagePaths() const;

    // Read by background pacing under workQueueLock.
    mutable std::mutex workQueueLock;
    std::size_t workQueueCount = 0;              // workQueueLock
    std::size_t batchWorkQueueCount = 0;         // workQueueLock
    std::size_t inFlight = 0;                    // workQueueLock
    std::optional<platform::URL> priorityImage;  // workQueueLock

private:
    mutable std::mutex lock_;
    std::optional<platform::URL> priorityFolder_;  // lock_
    std::set<std::string> monitored_;              // lock_: image paths
};

}  // namespace quillmarsh
