#include "app/cache/ImageCacheBusy.hpp"

#include <mutex>

#include "app/cache/MultiResolutionCache.hpp"

namespace quillmarsh {

bool imageCacheIsBusy() {
    auto& cache = MultiResolutionCache::shared();
    std::lock_guard guard(cache.workQueueLock);
    return cache.workQueueCount > 0 || cache.batchWorkQueueCount > 0 || cache.inFlight > 0;
}

}  // namespace quillmarsh
