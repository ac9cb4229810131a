// The cache's defaults keys. "thumbnailSize" is the grid's cell size in
// points; the cache reads it to choose the level the grid draws, and as the
// lowest of its readers (cache, grid, shell) it keeps the key. The develop
// quarantine's keys belong to one build and are cleared when it changes.
// Constants; any thread.
#pragma once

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

}  // namespace quillmarsh
