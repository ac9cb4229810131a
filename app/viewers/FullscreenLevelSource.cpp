#include "app/viewers/FullscreenLevelSource.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <tuple>

#include "app/log/BufferedLogger.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace {

std::mutex lookupLock;
FullscreenLevelSource::MemoryLookup memoryLookup;  // lookupLock

// Page counts by path, with the modification time and size they were counted at.
std::mutex pageCountLock;
std::map<std::string, std::tuple<std::filesystem::file_time_type, std::uintmax_t, int>>
    pageCounts;  // pageCountLock

// The document whose pages are being warmed; none stops the queued pages.
std::mutex pageWarmLock;
std::optional<std::string> pageWarmToken;  // pageWarmLock

bool isCurrentWarmToken(const std::string& path) {
    std::lock_guard guard(pageWarmLock);
    return pageWarmToken == path;
}

std::optional<std::filesystem::file_time_type> modificationTime(const std::filesystem::path& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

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

void FullscreenLevelSource::warmPageLevels(const platform::URL& url, std::vector<int> pages,
                                           CacheLevel level) {
    if (!VectorDocumentRenderer::isMultiPageDocument(url)) return;
    const std::string path = url.path();
    {
        std::lock_guard guard(pageWarmLock);
        pageWarmToken = path;
    }
    static const platform::DispatchQueue queue("mossgardener.viewer.page-warm",
                                               platform::QoS::utility);
    std::weak_ptr<FullscreenLevelSource> weak = weak_from_this();
    for (int page : pages) {
        if (page <= 1) continue;
        queue.async([weak, url, path, page, level] {
            auto self = weak.lock();
            if (self && isCurrentWarmToken(path)) self->pageImage(url, page, level);
        });
    }
}

void FullscreenLevelSource::stopWarmingPages() {
    std::lock_guard guard(pageWarmLock);
    pageWarmToken.reset();
}

void FullscreenLevelSource::turnImage(const platform::URL& url, int quarterTurns,
                                      std::function<void(TurnResult)> done) {
    auto transaction = SidecarUndoHook::newTransaction(platform::L10n::text("Rotate", "Rotate"));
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
    const std::filesystem::path path = url.path();
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    const auto size = error ? 0 : std::filesystem::file_size(path, error);
    if (!error) {
        std::lock_guard guard(pageCountLock);
        auto it = pageCounts.find(path.string());
        if (it != pageCounts.end() && std::get<0>(it->second) == time &&
            std::get<1>(it->second) == size)
            return std::get<2>(it->second);
    }
    const int count = VectorDocumentRenderer::pageCount(url);
    if (!error) {
        std::lock_guard guard(pageCountLock);
        pageCounts[path.string()] = {time, size, count};
    }
    return count;
}

std::optional<std::filesystem::path> FullscreenLevelSource::pageLevelPath(const platform::URL& url,
                                                                          int page,
                                                                          CacheLevel level) const {
    if (!cache_ || page < 1 || (page == 1 && !VectorDocumentRenderer::isExternallyRendered(url)))
        return std::nullopt;
    return cache_->cacheDirectory() / MultiResolutionCache::cacheDirectoryName(url) /
           fmt::format("{}_p{}.heic", pixelSize(level), page);
}

std::optional<BitmapImage> FullscreenLevelSource::storedPageImage(const platform::URL& url,
                                                                  int page, CacheLevel level) {
    if (!cache_ || !VectorDocumentRenderer::isVectorDocument(url)) return std::nullopt;
    const auto path = pageLevelPath(url, page, level);
    if (!path) return page == 1 ? cache_->cachedImage(url, level) : std::nullopt;
    // A page stored before the document last changed is stale.
    const auto stored = modificationTime(*path);
    const auto source = modificationTime(url.path());
    if (!stored || !source || *stored < *source) return std::nullopt;
    auto decoded = platform::ImageSource::decode(*path);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    return BitmapImage{decoded->width, decoded->height,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))};
}

std::optional<BitmapImage> FullscreenLevelSource::pageImage(const platform::URL& url, int page,
                                                            CacheLevel level) {
    if (auto stored = storedPageImage(url, page, level)) return stored;
    auto rendered = VectorDocumentRenderer::renderPage(url, page, pixelSize(level));
    const auto path = pageLevelPath(url, page, level);
    if (!rendered || rendered->isEmpty() || !path) return rendered;
    // Written under a temporary name and renamed, so a reader never sees half a file.
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    const auto staged =
        path->parent_path() / (".page-" + platform::UUID::random().string() + ".heic");
    const platform::ImageThumbnail pixels{rendered->width, rendered->height, *rendered->pixels};
    if (auto written = platform::ImageDestination::writeHEIF(pixels, staged, 0.9); !written) {
        std::filesystem::remove(staged, error);
        BufferedLogger::log(
            fmt::format("⚠️ Page {} of {} not stored", page, url.lastPathComponent()));
        return rendered;
    }
    std::filesystem::rename(staged, *path, error);
    if (error) std::filesystem::remove(staged, error);
    return rendered;
}

}  // namespace quillmarsh
