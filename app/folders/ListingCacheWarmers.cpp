/*
 * Subscribes three followers to the folder-listed event, each warming a different cache. The first
 * two work from the items carried by the event, while the texture follower reads the manager's own
 * state at the time it runs. The callbacks share ownership of the caches but hold the manager by
 * reference.
 */
#include "app/folders/ListingCacheWarmers.hpp"

#include <algorithm>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

using platform::URL;

namespace {

std::vector<URL> imageURLsOf(const std::vector<BrowserItem>& items) {
    std::vector<URL> urls;
    urls.reserve(items.size());
    for (const auto& item : items)
        if (const auto* image = item.asImage()) urls.push_back(image->url);
    return urls;
}

}  // namespace

std::vector<platform::Subscription> warmCachesOnListing(FolderManager& folders,
                                                        ListingCaches caches) {
    std::vector<platform::Subscription> followers;
    followers.push_back(
        folders.onFolderListed([cache = caches.imageCache](const FolderListed& listed) {
            auto urls = imageURLsOf(listed.items);
            // Keeps the first images in listing order; those past the limit get no watch from
            // here.
            if (urls.size() > FolderManager::sidecarMonitorLimit)
                urls.resize(FolderManager::sidecarMonitorLimit);
            if (urls.empty()) return;
            platform::DispatchQueue::global(platform::QoS::utility)
                .async([cache, urls = std::move(urls)] {
                    for (const auto& url : urls) cache->startMonitoringXMPSidecar(url);
                });
        }));
    followers.push_back(folders.onFolderListed(
        [cache = caches.imageCache, scheduler = caches.thumbnails](const FolderListed& listed) {
            const auto urls = imageURLsOf(listed.items);
            // The scheduler is told of an empty folder too, so that it does not go on with the
            // view of the previous one.
            if (urls.empty()) {
                scheduler->folderListedEmpty(listed.folder);
                return;
            }
            // The smaller of the two counts keeps the end iterator in range: a folder with fewer
            // images than the limit gives them all.
            const std::vector<URL> first(
                urls.begin(),
                urls.begin() + std::min(urls.size(), FolderManager::firstLevelsCount));
            cache->warmFirstLevels(first, gridThumbnailResolution());
            scheduler->folderListed(listed.folder, urls);
        }));
    followers.push_back(
        folders.onFolderListed([&folders, textures = caches.textures](const FolderListed&) {
            const auto current = folders.currentDirectory.get();
            if (!current) return;
            std::vector<ImageFile> preload;
            folders.allImages.read([&](const std::vector<ImageFile>& all) {
                for (const auto& image : all) {
                    // Skipped before the count is checked, so placeholders do not use up the
                    // preload limit.
                    if (image.isRemotePlaceholder) continue;
                    preload.push_back(image);
                    if (preload.size() == FolderManager::preloadLimit) break;
                }
            });
            // Called once the read has returned, on copies of the images, and also when none
            // qualified.
            textures->preload(preload, *current);
        }));
    return followers;
}

}  // namespace quillmarsh
