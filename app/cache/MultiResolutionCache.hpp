// The image cache's face towards the folder manager: which folder's work goes
// first, dropping queued work when a folder is left, warming first levels and
// watching sidecars of listed images. One shared instance (replaceable in
// tests); every operation may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Posted with {"imageURL"} when an image's cached levels no longer show it.
inline constexpr std::string_view cacheInvalidatedNotification = "CacheInvalidated";

// The cache's levels, smallest first; pixels of the longer side.
enum class CacheLevel { tiny = 256, small = 512, medium = 1024, large = 2048 };

// The level the grid draws: the "thumbnailSize" default as the grid reads it
// (CacheDefaults::thumbnailSize) times the screen's backing scale (1 here),
// rounded.
CacheLevel gridThumbnailResolution();

class MultiResolutionCache {
public:
    using Resolution = CacheLevel;

    // The lane of a request: on screen now, or work ahead of need.
    enum class Lane { visible, prefetch };

    // One version of a source file.
    struct SourceIdentity {
        double modificationDate = 0;  // seconds since 1970
        std::int64_t byteSize = 0;
        bool operator==(const SourceIdentity&) const = default;
    };

    struct WorkQueueSummary {
        std::size_t queued = 0;      // single-level and multi-level requests
        std::size_t generating = 0;  // images whose levels are being made
        std::string currentItem;     // path of the item in flight; empty when none
    };

    using LevelURLs = std::map<Resolution, platform::URL>;
    using LevelsCompletion = std::function<void(LevelURLs)>;

    // Hooks installed once at launch, read from any thread.
    using SourceIdentityProvider =
        std::function<std::optional<SourceIdentity>(const platform::URL& sourceURL)>;
    using XMPTransformProvider =
        std::function<std::optional<XMPTransformState>(const platform::URL& sourceURL)>;
    using CacheSuffixOverrideProvider =
        std::function<std::optional<std::string>(const platform::URL& sourceURL)>;
    using RenderObserver = std::function<void(
        const platform::URL& sourceURL, const BitmapImage& image, const XMPTransformState& state)>;

    MultiResolutionCache() = default;
    virtual ~MultiResolutionCache() = default;
    MultiResolutionCache(const MultiResolutionCache&) = delete;
    MultiResolutionCache& operator=(const MultiResolutionCache&) = delete;

    static MultiResolutionCache& shared();
    static std::shared_ptr<MultiResolutionCache> sharedPointer();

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

    // Several levels of one image (empty `resolutions`: all four); the
    // completion gets the levels available, on a global utility queue. Until
    // levels are generated, that is the levels already cached.
    virtual void requestLevels(const platform::URL& imageURL, std::vector<Resolution> resolutions,
                               Lane lane, int priorityBoost, bool requireLevelFiles,
                               LevelsCompletion completion);
    // The valid cached level files of the image; levels without one are absent.
    virtual LevelURLs cachedLevelURLs(const platform::URL& sourceURL,
                                      const std::vector<Resolution>& resolutions) const;
    // Read under workQueueLock.
    virtual WorkQueueSummary workQueueSummary() const;

    void setSourceIdentityProvider(SourceIdentityProvider provider);
    SourceIdentityProvider sourceIdentityProvider() const;
    void setXMPTransformProvider(XMPTransformProvider provider);
    XMPTransformProvider xmpTransformProvider() const;
    void setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider);
    CacheSuffixOverrideProvider cacheSuffixOverrideProvider() const;
    void setRenderObserver(RenderObserver observer);
    RenderObserver renderObserver() const;

    std::optional<platform::URL> priorityFolder() const;
    std::set<std::string> monitoredImagePaths() const;

    // Read by background pacing under workQueueLock.
    mutable std::mutex workQueueLock;
    std::size_t workQueueCount = 0;              // workQueueLock
    std::size_t batchWorkQueueCount = 0;         // workQueueLock
    std::size_t inFlight = 0;                    // workQueueLock
    std::optional<platform::URL> priorityImage;  // workQueueLock
    std::string debugCurrentItem;                // workQueueLock: path of the item in flight

private:
    mutable std::mutex lock_;
    std::optional<platform::URL> priorityFolder_;  // lock_
    std::set<std::string> monitored_;              // lock_: image paths

    mutable std::mutex hooksLock_;
    SourceIdentityProvider sourceIdentityProvider_;            // hooksLock_
    XMPTransformProvider xmpTransformProvider_;                // hooksLock_
    CacheSuffixOverrideProvider cacheSuffixOverrideProvider_;  // hooksLock_
    RenderObserver renderObserver_;                            // hooksLock_
};

}  // namespace quillmarsh
