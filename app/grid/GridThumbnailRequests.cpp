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
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace {

bool isPlaceholderDocument(const platform::URL& url) {
    static constexpr std::array<std::string_view, 7> extensions{"svg", "pdf",  "ai", "eps",
                                                                "ps",  "idml", "x3f"};
    const std::string extension = platform::FileFacts::lowercasedExtension(url);
    return std::ranges::find(extensions, extension) != extensions.end();
}

// A request dropped before the cache worked on it: asked again when drawn.
ThumbnailStore::Delivery notAsked(const platform::URL& url, int px) {
    ThumbnailStore::Delivery dropped;
    dropped.url = url;
    dropped.pixelSize = px;
    dropped.answer = ThumbnailStore::Answer::notAsked;
    return dropped;
}

// A listed entry that is there but no file a picture is read from: a link to
// a pipe, a device or to nothing.
bool isUnreadableEntry(const platform::URL& url) {
    const std::string path = url.path();
    if (!platform::FileSystem::stat(path, false)) return false;  // gone: the listing drops it
    return !platform::FileSystem::checkRegularFile(path);
}

// The cache's answer for a cell: its level, current when the fingerprint is
// that of the valid level file; without a level, the file-type picture of
// documents nothing renders, and a definite failure for files known to fail
// (their cell says that they cannot be read).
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
    const bool undecodable = cache.isKnownUndecodable(url) || isUnreadableEntry(url);
    if (isPlaceholderDocument(url)) delivery.image = pictures.fileTypePlaceholder(url, px);
    if (delivery.image) return delivery;
    BufferedLogger::log(
        fmt::format("🖤 GRID: nil thumbnail for {} @{}px", url.lastPathComponent(), px));
    delivery.answer =
        undecodable ? ThumbnailStore::Answer::undecodable : ThumbnailStore::Answer::cancelled;
    if (undecodable) delivery.reason = cache.undecodableReason(url);
    return delivery;
}

}  // namespace

bool GridThumbnailRequests::WantedCells::wants(std::int64_t index, std::uint64_t of) {
    std::lock_guard guard(lock);
    return of == listing && index >= first && index <= last;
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

void GridThumbnailRequests::cellsWanted(std::int64_t first, std::int64_t last,
                                        std::uint64_t listing) {
    std::lock_guard guard(wanted_->lock);
    wanted_->first = first;
    wanted_->last = last;
    wanted_->listing = listing;
}

std::optional<int> GridThumbnailRequests::lastRequested(const platform::URL& url) const {
    const auto it = lastRequested_.find(url.path());
    if (it == lastRequested_.end()) return std::nullopt;
    return it->second;
}

void GridThumbnailRequests::requestPicture(const MGGridItem& item, std::int64_t index,
                                           std::uint64_t listing, int px,
                                           const ThumbnailStore::Sink& sink) {
    if (item.isFolder) {
        if (services_.folderPreview) services_.folderPreview(item.url, px);
        return;
    }
    // A sibling application's document without a picture of its own: its
    // file-type picture at once, never the cache.
    if (services_.showsFileTypeOnly && services_.showsFileTypeOnly(item))
        return sink(ThumbnailStore::Delivery::settled(item.url, px,
                                                      pictures_->fileTypePlaceholder(item.url, px)));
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
    requestLevel(item.url, index, listing, px, sink);
}

// The cache's look-ups, and the decoding of a stored level, run on the
// request queue: the frame that asked does not wait. A frame's requests leave
// the main thread together, in one block that hands each to the queue: a
// worker woken for every cell would take the processor from the frame. A cell
// scrolled past before its turn is not asked for.
void GridThumbnailRequests::requestLevel(const platform::URL& url, std::int64_t index,
                                         std::uint64_t listing, int px,
                                         const ThumbnailStore::Sink& sink) {
    const bool first = batch_.empty();
    batch_.push_back({url, index, listing, px, sink});
    if (!first) return;
    platform::DispatchQueue::main().async([alive = std::weak_ptr<int>(alive_), this] {
        if (!alive.expired()) sendRequests();
    });
}

void GridThumbnailRequests::sendRequests() {
    if (batch_.empty()) return;
    queue_.async([batch = std::exchange(batch_, {}), queue = queue_, wanted = wanted_,
                  pictures = pictures_, alive = std::weak_ptr<int>(alive_)] {
        for (const Request& request : batch)
            queue.async([request, wanted, pictures, alive] {
                if (!alive.expired()) askCache(request, wanted, pictures);
            });
    });
}

void GridThumbnailRequests::askCache(const Request& request,
                                     const std::shared_ptr<WantedCells>& wanted,
                                     const std::shared_ptr<Pictures>& pictures) {
    const platform::URL& url = request.url;
    const std::int64_t index = request.index;
    const std::uint64_t listing = request.listing;
    const int px = request.pixelSize;
    const ThumbnailStore::Sink& sink = request.sink;
    if (!wanted->wants(index, listing)) return sink(notAsked(url, px));
    auto finalDelivered = std::make_shared<std::atomic<bool>>(false);
    const CacheLevel chosen = cacheLevel(px);
    const double started = platform::Clock::shared().uptime();
    // Withdrawn, unanswered, if scrolled away before its turn.
    auto stillWanted = [wanted, index, listing] { return wanted->wants(index, listing); };
    MultiResolutionCache::shared().requestVisibleLevel(
        url, chosen, stillWanted,
        [sink, url, px, chosen, started, finalDelivered, stillWanted, pictures](
            std::optional<BitmapImage> level, std::optional<std::string> fingerprint) {
            finalDelivered->store(true);
            if (!level && !stillWanted()) return sink(notAsked(url, px));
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
    if (!preview || finalDelivered->load()) return;
    BufferedLogger::log(fmt::format(
        "⚡ PREVIEW embedded {} ms — {} @{}px",
        static_cast<long long>((platform::Clock::shared().uptime() - previewStarted) * 1000),
        url.lastPathComponent(), px));
    sink(pictureDelivery(url, px, std::move(*preview), false, false));
}

}  // namespace quillmarsh
