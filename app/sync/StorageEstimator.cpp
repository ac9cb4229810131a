#include "app/sync/StorageEstimator.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ParallelBands.hpp"

namespace quillmarsh {

namespace {

constexpr std::size_t tierCount = std::size(StorageEstimator::tiers);

std::int64_t fileSize(const std::filesystem::path& path) {
    const auto info = platform::FileSystem::stat(path);
    if (!info || info->size == 0) return 0;
    return static_cast<std::int64_t>(info->size);
}

}  // namespace

StorageEstimator::Inputs StorageEstimator::standardInputs() {
    Inputs inputs;
    inputs.allFolders = [] { return SyncStore::shared().allFolders(); };
    inputs.assetsInFolder = [](const platform::UUID& folderID) {
        return SyncStore::shared().perform(
            [&](librarykit::BTSyncStoreLite& store) { return store.assets(folderID); });
    };
    inputs.syncFolderURL = [] { return SyncStore::syncFolderURL(); };
    inputs.cachedLevelURLs = [](const platform::URL& image, const std::vector<CacheLevel>& levels) {
        return MultiResolutionCache::shared().cachedLevelURLs(image, levels);
    };
    inputs.uploadsProxies = [] { return LibrarySyncCore::uploadsProxies(); };
    return inputs;
}

StorageEstimator::Estimate StorageEstimator::estimate(const Inputs& inputs) {
    static const std::vector<CacheLevel> levels = [] {
        std::vector<CacheLevel> all;
        for (const Tier& tier : tiers) all.push_back(tier.level);
        return all;
    }();

    Estimate estimate;
    const auto folders = inputs.allFolders();
    const std::vector<FolderRow> noFolders;
    const auto& folderRows = folders ? *folders : noFolders;
    estimate.folders = static_cast<int>(folderRows.size());
    // Every photo's level files, tier by tier ("" for one not made yet).
    std::vector<std::vector<AssetRow>> assetRows;
    std::vector<std::string> levelPaths;
    for (const FolderRow& folder : folderRows) {
        auto rows = inputs.assetsInFolder(folder.folderID);
        if (!rows) continue;
        for (const AssetRow& row : *rows) {
            const platform::URL image =
                platform::URL::fileURL(row.rootPath, true).appendingPathComponent(row.relativePath);
            const CacheLevelURLs cached = inputs.cachedLevelURLs(image, levels);
            for (const Tier& tier : tiers) {
                const auto found = cached.find(tier.level);
                levelPaths.push_back(found == cached.end() ? std::string() : found->second.path());
            }
        }
        assetRows.push_back(std::move(*rows));
    }
    // The stats are most of the estimate's time: four workers share them.
    std::vector<std::int64_t> levelBytes(levelPaths.size());
    platform::parallelRanges(levelPaths.size(), 1024, 4, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            if (!levelPaths[i].empty()) levelBytes[i] = fileSize(levelPaths[i]);
    });

    std::int64_t estimatedThumbBytes = 0;
    std::int64_t predictedThumbBytes = 0;
    std::int64_t allProxyBytes = 0, uploadedProxyBytes = 0;
    std::size_t level = 0;
    for (const auto& rows : assetRows) {
        estimate.assets += static_cast<int>(rows.size());
        for (const AssetRow& row : rows) {
            estimate.originalsBytes += row.byteSize;
            std::array<std::int64_t, tierCount> bytes{};
            for (std::size_t t = 0; t < tierCount; ++t, ++level) {
                const std::int64_t measured = levelBytes[level];
                bytes[t] = measured > 0 ? measured : tiers[t].defaultBytes;
                predictedThumbBytes += bytes[t];
            }

            const std::int64_t proxy = estimatedProxyBytes;
            allProxyBytes += proxy;
            if (row.proxyUploadedForMtime) {
                ++estimate.uploadedProxies;
                uploadedProxyBytes += proxy;
            }
            int uploaded = 0;
            if (row.thumbUploadedForMtime) {
                ++estimate.uploadedThumbs;
                uploaded = row.thumbTiersUploaded != 0
                               ? row.thumbTiersUploaded
                               : librarykit::BTSyncStoreLite::ThumbTier::tier512;
                for (std::size_t t = 0; t < tierCount; ++t) {
                    if ((uploaded & tiers[t].bit) == 0) continue;
                    ++estimate.uploadedTiers;
                    estimatedThumbBytes += bytes[t];
                }
            }
        }
    }
    estimate.estimatedCloudBytes = estimatedThumbBytes + uploadedProxyBytes;
    estimate.predictedCloudBytes =
        predictedThumbBytes + (inputs.uploadsProxies() ? allProxyBytes : uploadedProxyBytes);
    // The store writes ahead into its log, which holds what was written since
    // the last checkpoint: the database is both files.
    const auto store = std::filesystem::path(inputs.syncFolderURL().path()) / "library.sqlite";
    estimate.localStoreBytes = fileSize(store);
    if (estimate.localStoreBytes > 0)
        estimate.localStoreBytes += fileSize(std::filesystem::path(store) += "-wal");
    return estimate;
}

}  // namespace quillmarsh
