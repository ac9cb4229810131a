// The caches that warm up behind each listing the folder manager publishes:
// sidecar watches on its images, the first thumbnail levels and the thumbnail
// scheduler's view of the folder, the textures of the images shown. They
// follow the FolderListed event; the application shell subscribes them at
// launch, after the services above the folders. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/Subscription.hpp"

namespace quillmarsh {

class FolderManager;
class MultiResolutionCache;
class TexturePreloader;
class ThumbnailScheduler;

struct ListingCaches {
    std::shared_ptr<MultiResolutionCache> imageCache;
    std::shared_ptr<ThumbnailScheduler> thumbnails;
    std::shared_ptr<TexturePreloader> textures;
};

// The followers, in the order they run: sidecar watches, first levels and the
// scheduler, textures. `folders` must outlive them.
std::vector<platform::Subscription> warmCachesOnListing(FolderManager& folders,
                                                        ListingCaches caches);

}  // namespace quillmarsh
