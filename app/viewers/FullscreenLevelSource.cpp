/*
 * Forwards the viewer's requests for levels, pages and turns to the image cache, and adds the
 * choice of thread, the undo step and the answers given without a cache. Work queued here captures
 * the cache rather than this object, so a source may go away while its requests are pending. The
 * in-memory lookup is separate from the cache: one function shared by the whole process, guarded
 * by its own lock.
 */
#include "app/viewers/FullscreenLevelSource.hpp"

#include <algorithm>
#include <mutex>

#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

std::mutex lookupLock;
FullscreenLevelSource::MemoryLookup memoryLookup;  // lookupLock

}  // namespace

void FullscreenLevelSource::setMemoryLookup(MemoryLookup lookup) {
    std::lock_guard guard(lookupLock);
    memoryLookup = std::move(lookup);
}

bool FullscreenLevelSource::hasMemoryLookup() {
    std::lock_guard guard(lookupLock);
    return static_cast<bool>(memoryLookup);
}

std::shared_ptr<FullscreenLevelSource> FullscreenLevelSource::make(
    std::shared_ptr<MultiResolutionCache> cache) {
    // A null argument means the shared cache. A subclass can still hand the constructor a null
    // cache, which is why several methods below test cache_.
    if (!cache) cache = MultiResolutionCache::sharedPointer();
    // The constructor is protected, so std::make_shared could not reach it.
    return std::shared_ptr<FullscreenLevelSource>(new FullscreenLevelSource(std::move(cache)));
}

std::optional<BitmapImage> FullscreenLevelSource::memoryTexture(const platform::URL& url,
                                                                CacheLevel level) {
    // The function is copied under the lock and called after it is released. A slow lookup then
    // blocks no other caller, and one that calls setMemoryLookup or hasMemoryLookup cannot
    // deadlock. A call already under way finishes with the old function when a new one is
    // installed.
    MemoryLookup lookup;
    {
        std::lock_guard guard(lookupLock);
        lookup = memoryLookup;
    }
    return lookup ? lookup(url, level) : std::nullopt;
}

// The original is asked about first, so its xmp transform is not looked up when it can serve
// directly. Otherwise the stored level must be valid for the current transform, not merely
// present.
bool FullscreenLevelSource::needsGeneration(const platform::URL& url, CacheLevel level) {
    return !cache_->canUseOriginalDirectly(url) &&
           !cache_->isCacheValid(url, level, cache_->xmpTransform(url));
}

void FullscreenLevelSource::requestLevel(const platform::URL& url, CacheLevel level,
                                         LevelCompletion done) {
    // A stored level is looked up and decoded off the main thread.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([cache = cache_, url, level, done = std::move(done)]() mutable {
            // The lambda is mutable because the completion is moved out of its capture; in a const
            // one the move would turn into a copy.
            cache->requestLevel(url, level, MultiResolutionCache::Lane::visible, 1000, false,
                                std::move(done));
        });
}

void FullscreenLevelSource::requestLevels(const platform::URL& url, std::vector<CacheLevel> levels,
                                          std::function<void()> done) {
    // Unlike requestLevel, this calls the cache on the caller's thread. The delivered URLs are
    // dropped, so `done` tells that the request ended, not which levels exist.
    cache_->requestLevels(url, std::move(levels), MultiResolutionCache::Lane::visible, 1000, true,
                          [done = std::move(done)](MultiResolutionCache::LevelURLs) { done(); });
}

bool FullscreenLevelSource::isCurrentLevelFile(const platform::URL& url, CacheLevel level,
                                               const std::string& fingerprint) {
    // The file is looked up anew on each call, so a level replaced since its delivery no longer
    // matches. A level with no file is never current.
    const auto files = cache_->cachedLevelURLs(url, {level});
    auto it = files.find(level);
    return it != files.end() &&
           MultiResolutionCache::levelFileFingerprint(it->second) == fingerprint;
}

void FullscreenLevelSource::setPriorityImage(const std::optional<platform::URL>& url) {
    cache_->setPriorityImage(url);
}

std::string FullscreenLevelSource::undecodableReason(const platform::URL& url) {
    return cache_ ? cache_->undecodableReason(url) : std::string();
}

void FullscreenLevelSource::warmPageLevels(const platform::URL& url, std::vector<int> pages,
                                           CacheLevel level) {
    if (cache_) cache_->warmPageLevels(url, pages, level);
}

void FullscreenLevelSource::stopWarmingPages() {
    if (cache_) cache_->stopWarmingPages();
}

void FullscreenLevelSource::turnImage(const platform::URL& url, int quarterTurns,
                                      std::function<void(TurnResult)> done) {
    // The transaction is opened on the caller's thread, before the work is queued, and both paths
    // below commit it before they report through `done`.
    auto transaction = SidecarUndoHook::newTransaction(platform::L10n::text("Rotate", "Rotate"));
    // A weak reference keeps a waiting turn from prolonging the cache's life; once locked, the
    // strong one holds it through the call.
    std::weak_ptr<MultiResolutionCache> weak = cache_;
    MultiResolutionCache::rotationQueue().async([weak, url, quarterTurns, transaction, done] {
        auto cache = weak.lock();
        if (!cache) {
            // The turn still ends: the picture snaps back.
            if (transaction) transaction->commit();
            platform::DispatchQueue::main().async(
                [done] { done(std::unexpected(std::string("the image cache is gone"))); });
            return;
        }
        cache->turnImage(
            url, transaction, quarterTurns,
            [transaction, done](XMPWriterResult<XMPOrientation> turned) {
                // One undo step, also after a failure.
                if (transaction) transaction->commit();
                done(turned ? TurnResult(*turned) : std::unexpected(turned.error().description()));
            });
    });
}

int FullscreenLevelSource::pageCount(const platform::URL& url) {
    return cache_ ? cache_->pageCount(url) : VectorDocumentRenderer::pageCount(url);
}

std::optional<std::filesystem::path> FullscreenLevelSource::pageLevelPath(const platform::URL& url,
                                                                          int page,
                                                                          CacheLevel level) const {
    // An empty suffix means the page has no file of its own; a path built from it would be that of
    // the image's own level.
    if (!cache_ || page < 1 || MultiResolutionCache::pageFileSuffix(page, url).empty())
        return std::nullopt;
    return cache_->pageLevelPath(url, page, level);
}

std::optional<BitmapImage> FullscreenLevelSource::storedPageImage(const platform::URL& url,
                                                                  int page, CacheLevel level) {
    if (!cache_) return std::nullopt;
    return cache_->storedPageImage(url, page, level);
}

std::optional<BitmapImage> FullscreenLevelSource::pageImage(const platform::URL& url, int page,
                                                            CacheLevel level) {
    // Without a cache the page is drawn and not kept.
    if (!cache_)
        return VectorDocumentRenderer::isVectorDocument(url)
                   ? VectorDocumentRenderer::renderPage(url, std::max(page, 1), pixelSize(level))
                   : std::nullopt;
    // Here the page number goes through unchanged, while the drawing branch above raises 0 or less
    // to page 1.
    return cache_->cachedPageImage(url, page, level);
}

}  // namespace quillmarsh
