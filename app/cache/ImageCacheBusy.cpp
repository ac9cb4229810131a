/*
 * Reports busy while the shared cache has work queued or running.
 */
#include "app/cache/ImageCacheBusy.hpp"

#include "app/cache/MultiResolutionCache.hpp"

namespace quillmarsh {

bool imageCacheIsBusy() {
    return MultiResolutionCache::shared().workQueueLoad().busy();
}

}  // namespace quillmarsh
