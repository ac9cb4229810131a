#include "app/grid/GridThumbnailRequests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <string_view>
#include <utility>

#include "app/cache/CacheTypes.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/Processors.hpp"

namespace quillmarsh {

namespace {

bool isPlaceholderDocument(const platform::URL& url) {
    static constexpr std::array<std::string_view, 7> extensions{"svg", "pdf",  "ai", "eps",
                                                                "ps",  "idml", "x3f"};
    const std::string extension = platform::FileFacts::lowercasedExtension(url);
    return std::ranges::find(extensions, extension) != extensions.end();
}

// The cache's answer for a cell: its level, current when the fingerprint is
// that of the valid level file; without a level, the file-type picture of
// documents nothing renders, else no picture (with why, for a file the cache
// knows it cannot decode).
ThumbnailStore::Delivery finalDelivery(const platform::URL& url, int px, CacheLevel chosen,
                                       double started, std::optional<BitmapImage> level,
                                       std::optional<std::string> fingerprint,
                                       GridThumbnailRequests::Pictures& pictures) {
    auto& cache = MultiResolutionCache::shared();
    const auto elapsed =
        static_cast<long long>((platform::Clock::shared().uptime() - started) * 1000);
    if (elapsed > 100)
        BufferedLogger::log(fmt::format("🐢 GRID: {} @{}px delivered in {} ms",
                                        url.lastPathComponent(), px, elapsed));
    ThumbnailStore::Delivery delivery;
    delivery.url = url;
    delivery.pixelSize = px;
    if (level && !level->isEmpty()) {
        delivery.image = std::move(level);
        if (fingerprint) {
            const auto valid = cache.cachedLevelURL(url, chosen);
            if (valid) {
                const std::string stem = std::filesystem::path(valid->path()).stem().string();
                const auto mark = stem.rfind("_x");
                delivery.isCurrentState =
                    (mark == std::string::npos ? std::string() : stem.substr(mark + 2)) ==
                    *fingerprint;
            }
            delivery.transform = std::move(fingerprint);
        }
        return delivery;
    }
    // A photo that does not decode gets no picture, at every size: its cell
    // says it can't be read, as the viewer does.
    if (isPlaceholderDocument(url)) delivery.image = pictures.fileTypePlaceholder(url, px);
    if (delivery.image) return delivery;
    BufferedLogger::log(
        fmt::format("🖤 GRID: nil thumbnail for {} @{}px", url.lastPathComponent(), px));
    if (cache.isKnownUndecodable(url)) delivery.reason = cache.undecodableReason(url);
    return delivery;
}

}  // namespace

platform::DispatchQueue GridThumbnailRequests::requestQueue() {
    // Its blocks read files: as many at once as processors the process may use.
    static const auto* const queue =
        new platform::DispatchQueue(platform::DispatchQueue::concurrent(
            "mossgardener.grid.thumbnail-requests", platform::QoS::utility,
            {.width = static_cast<int>(platform::usableProcessors())}));
    return *queue;
}

GridThumbnailRequests::GridThumbnailRequests(std::shared_ptr<Pictures> pictures, Services services)
    : pictures_(std::move(pictures)), services_(std::move(services)) {}

GridThumbnailRequests::~GridThumbnailRequests() = default;

ThumbnailStore::Delivery GridThumbnailRequests::pictureDelivery(const platform::URL& url, int px,
                                                                BitmapImage image, bool isFinal,
                                                                bool isCurrentState) {
    ThumbnailStore::Delivery delivery;
    delivery.url = url;
    delivery.pixelSize = px;
    delivery.image = std::move(image);
    delivery.isFinal = isFinal;
    delivery.isCurrentState = isCurrentState;
    return delivery;
}

CacheLevel GridThumbnailRequests::cacheLevel(int pixelSize) {
    return levelCovering(pixelSize);
}

std::optional<int> GridThumbnailRequests::lastRequested(const platform::URL& url) const {
    const auto it = lastRequested_.find(url.path());
    if (it == lastRequested_.end()) return std::nullopt;
    return it->second;
}

void GridThumbnailRequests::requestPicture(const MGGridItem& item, int px,
                                           const ThumbnailStore::Sink& sink) {
    if (item.isFolder) {
        if (services_.folderPreview) services_.folderPreview(item.url, px);
        return;
    }
    // A sibling application's document without a picture of its own: its
    // file-type picture at once, never the cache.
    if (services_.showsFileTypeOnly && services_.showsFileTypeOnly(item))
        return sink(ThumbnailStore::Delivery::settled(
            item.url, px, pictures_->fileTypePlaceholder(item.url, px)));
    GridLookups* lookups = services_.lookups ? &services_.lookups() : nullptr;
    // A file the shared folder announced that has not arrived: its
    // placeholder, until the arrival asks again.
    if (lookups && lookups->isMissingRemotePlaceholder(item)) {
        lookups->noteRemotePlaceholder(item.url.path());
        return sink(
            ThumbnailStore::Delivery::settled(item.url, px, pictures_->remotePlaceholder(px)));
    }
    lastRequested_[item.url.path()] = px;
    if (lookups) lookups->requestedThumbnail(item);
    // The cache's look-ups and the decoding of a stored level run on the
    // request queue: the frame that asked does not wait.
    queue_.async(
        [url = item.url, px, sink, pictures = pictures_, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) askCache(url, px, sink, pictures);
        });
}

void GridThumbnailRequests::askCache(const platform::URL& url, int px,
                                     const ThumbnailStore::Sink& sink,
                                     const std::shared_ptr<Pictures>& pictures) {
    auto finalDelivered = std::make_shared<std::atomic<bool>>(false);
    const CacheLevel chosen = cacheLevel(px);
    const double started = platform::Clock::shared().uptime();
    MultiResolutionCache::shared().requestLevel(
        url, chosen, MultiResolutionCache::Lane::visible, 0, false,
        [sink, url, px, chosen, started, finalDelivered, pictures](
            std::optional<BitmapImage> level, std::optional<std::string> fingerprint) {
            finalDelivered->store(true);
            sink(finalDelivery(url, px, chosen, started, std::move(level), std::move(fingerprint),
                               *pictures));
        });
    // A RAW file's embedded preview shows until the level arrives; the
    // store never lets it replace the final picture.
    if (!MultiResolutionCache::isRawExtension(platform::FileFacts::lowercasedExtension(url)) ||
        finalDelivered->load())
        return;
    const double previewStarted = platform::Clock::shared().uptime();
    std::optional<BitmapImage> preview = pictures->embeddedPreview(url, std::max(px, 64));
    if (!preview) return;
    BufferedLogger::log(fmt::format(
        "⚡ PREVIEW embedded {} ms — {} @{}px",
        static_cast<long long>((platform::Clock::shared().uptime() - previewStarted) * 1000),
        url.lastPathComponent(), px));
    if (!finalDelivered->load()) sink(pictureDelivery(url, px, std::move(*preview), false, false));
}

}  // namespace quillmarsh
