#include "app/sidebar/PreviewTiles.hpp"

#include <memory>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

void prewarmPreviewFolder(const platform::URL& folder, int count) {
    ThumbnailScheduler::shared().prewarm(folder, count);
}

bool isOnUnpluggedVolume(const std::string& path) {
    auto root = platform::Volumes::externalVolumeRoot(path);
    return root && !platform::Volumes::shared().isMounted(*root);
}

void loadPreviewTile(const platform::URL& source,
                     std::function<void(std::optional<BitmapImage>)> done) {
    auto& cache = MultiResolutionCache::shared();
    if (cache.isKnownUndecodable(source)) return done(std::nullopt);
    if (cache.canUseOriginalDirectly(source)) {
        auto thumbnail = platform::ImageSource::thumbnail(source.path(), previewTileSourceSize);
        if (!thumbnail) return done(std::nullopt);
        return done(bitmapFrom(std::move(*thumbnail)));
    }
    // A tile from the cache goes stale when the image or its sidecar changes.
    cache.ensureMonitored(source);
    const CacheLevel grid = gridThumbnailResolution();
    if (auto tiny = cache.cachedImage(source, CacheLevel::tiny)) {
        // The grid will want its own level when the folder is opened.
        if (grid != CacheLevel::tiny)
            cache.requestLevel(source, grid, MultiResolutionCache::Lane::prefetch, 0, false, {});
        return done(std::move(tiny));
    }
    std::vector<CacheLevel> levels{CacheLevel::tiny};
    if (grid != CacheLevel::tiny) levels.push_back(grid);
    cache.requestLevels(
        source, levels, MultiResolutionCache::Lane::prefetch, 0, false,
        [source, done = std::move(done)](const auto&...) {
            done(MultiResolutionCache::shared().cachedImage(source, CacheLevel::tiny));
        });
}

}  // namespace quillmarsh
