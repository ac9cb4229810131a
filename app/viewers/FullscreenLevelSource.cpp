#include "app/viewers/FullscreenLevelSource.hpp"

#include <mutex>

#include "app/viewers/VectorDocumentRenderer.hpp"

namespace quillmarsh {

namespace {

std::mutex lookupLock;
FullscreenLevelSource::MemoryLookup memoryLookup;  // lookupLock

}  // namespace

void FullscreenLevelSource::setMemoryLookup(MemoryLookup lookup) {
    std::lock_guard guard(lookupLock);
    memoryLookup = std::move(lookup);
}

std::shared_ptr<FullscreenLevelSource> FullscreenLevelSource::make(
    std::shared_ptr<MultiResolutionCache> cache) {
    if (!cache) cache = MultiResolutionCache::sharedPointer();
    return std::shared_ptr<FullscreenLevelSource>(new FullscreenLevelSource(std::move(cache)));
}

std::optional<BitmapImage> FullscreenLevelSource::memoryTexture(const platform::URL& url,
                                                                CacheLevel level) {
    MemoryLookup lookup;
    {
        std::lock_guard guard(lookupLock);
        lookup = memoryLookup;
    }
    return lookup ? lookup(url, level) : std::nullopt;
}

bool FullscreenLevelSource::needsGeneration(const platform::URL& url, CacheLevel level) {
    return !cache_->canUseOriginalDirectly(url) &&
           !cache_->isCacheValid(url, level, cache_->xmpTransform(url));
}

void FullscreenLevelSource::requestLevel(const platform::URL& url, CacheLevel level,
                                         LevelCompletion done) {
    cache_->requestLevel(url, level, MultiResolutionCache::Lane::visible, 1000, false,
                         std::move(done));
}

void FullscreenLevelSource::requestLevels(const platform::URL& url, std::vector<CacheLevel> levels,
                                          std::function<void()> done) {
    cache_->requestLevels(url, std::move(levels), MultiResolutionCache::Lane::visible, 1000, true,
                          [done = std::move(done)](MultiResolutionCache::LevelURLs) { done(); });
}

bool FullscreenLevelSource::isCurrentLevelFile(const platform::URL& url, CacheLevel level,
                                               const std::string& fingerprint) {
    const auto files = cache_->cachedLevelURLs(url, {level});
    auto it = files.find(level);
    return it != files.end() &&
           MultiResolutionCache::levelFileFingerprint(it->second) == fingerprint;
}

void FullscreenLevelSource::setPriorityImage(const std::optional<platform::URL>& url) {
    cache_->setPriorityImage(url);
}

std::optional<BitmapImage> FullscreenLevelSource::pageImage(const platform::URL& url, int page,
                                                            CacheLevel level) {
    return VectorDocumentRenderer::renderPage(url, page, pixelSize(level));
}

}  // namespace quillmarsh
