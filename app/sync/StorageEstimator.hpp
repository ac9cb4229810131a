// The storage estimate of the synced library, from the local upload state
// alone: previews by their cached level files' sizes or fixed per-tier
// defaults, a fixed size per neutral proxy, whatever the photo's own size.
// Stateless; any thread (the core runs it on its queue). Sizes in bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "app/cache/CacheTypes.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class StorageEstimator {
public:
    using Estimate = LibrarySyncManager::StorageEstimate;
    using FolderRow = librarykit::BTSyncStoreLite::FolderRow;
    using AssetRow = librarykit::BTSyncStoreLite::AssetRow;

    // A preview tier: its bit in thumbTiersUploaded, its cache level and the
    // size counted while that level is not cached.
    struct Tier {
        int bit;
        CacheLevel level;
        std::int64_t defaultBytes;
    };
    static constexpr Tier tiers[] = {
        {librarykit::BTSyncStoreLite::ThumbTier::tier256, CacheLevel::tiny, 25'000},
        {librarykit::BTSyncStoreLite::ThumbTier::tier512, CacheLevel::small, 140'000},
        {librarykit::BTSyncStoreLite::ThumbTier::tier1024, CacheLevel::medium, 450'000},
        {librarykit::BTSyncStoreLite::ThumbTier::tier2048, CacheLevel::large, 1'400'000},
    };
    static constexpr std::int64_t estimatedProxyBytes = 2'200'000;

    // What the estimate reads; a failed read counts as no rows.
    struct Inputs {
        std::function<std::expected<std::vector<FolderRow>, SyncStoreError>()> allFolders;
        std::function<std::expected<std::vector<AssetRow>, SyncStoreError>(const platform::UUID&)>
            assetsInFolder;
        std::function<platform::URL()> syncFolderURL;
        // The image's valid cached level files among `levels`.
        std::function<CacheLevelURLs(const platform::URL& image,
                                     const std::vector<CacheLevel>& levels)>
            cachedLevelURLs;
        std::function<bool()> uploadsProxies;
    };

    // The shared store, the shared image cache and the core's proxy setting.
    // The store lists no folders yet, so until it does every count is 0.
    static Inputs standardInputs();

    static Estimate estimate(const Inputs& inputs);
};

}  // namespace quillmarsh
