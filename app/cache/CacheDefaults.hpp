// The cache's defaults keys. "thumbnailSize" is the grid's cell size in
// points; the cache reads it to choose the level the grid draws, and as the
// lowest of its readers (cache, grid, shell) it keeps the key. The develop
// quarantine's keys belong to one build and are cleared when it changes.
// Constants and one pure reading; any thread.
#pragma once

#include <cmath>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct CacheDefaults {
    static constexpr platform::DefaultsKey<double> thumbnailSize{
        "thumbnailSize", 280, platform::DefaultsRange<double>{50, 1024}};

    // Originals below this many bytes are shown directly; 0 turns that off.
    static constexpr platform::DefaultsKey<std::int64_t> cacheMinBytes{"BTCacheMinBytes", 204800};

    // The build the quarantine belongs to, the quarantined paths (a list) and
    // the failed renders counted by path (a record).
    static constexpr platform::DefaultsKey<std::string_view> proxyQuarantineBuild{
        "BTProxyQuarantineBuild", ""};
    static constexpr platform::DefaultsKey<platform::Value> proxyQuarantinedPaths{
        "BTProxyQuarantinedPaths"};
    static constexpr platform::DefaultsKey<platform::Value> proxyRenderFailures{
        "BTProxyRenderFailures"};
};

// The grid's cell size in points, as the grid lays its cells out and the
// cache chooses their level (gridThumbnailResolution): "thumbnailSize" read
// as a number (a numeric text as its number, a Boolean as 0 or 1), 280 when
// it is absent, not finite or not positive; never clamped (the range is the
// zoom control's).
inline double gridThumbnailPoints(const platform::UserDefaults& defaults) {
    const double stored = defaults.doubleForKey(CacheDefaults::thumbnailSize.key());
    return std::isfinite(stored) && stored > 0 ? stored : CacheDefaults::thumbnailSize.defaultValue;
}

}  // namespace quillmarsh
