// Texture passes over the open folder, the clock guards against invalidation
// and clearing races, and eviction by distance from the visible anchor.
#include "app/cache/TexturePreloader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "app/cache/CacheNotifications.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

double absoluteNow() {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

// The label is also the key of the eviction tally, so each level needs its own text.
std::string levelLabel(MultiResolutionCache::Resolution level) {
    return level == MultiResolutionCache::Resolution::tiny ? "256px" : "512px";
}

}  // namespace

// The progress of one pass over a list of URLs, held on the heap so that it survives a pause:
// runPass returns and a later block goes on from `next` with the same object.
struct TexturePreloader::Pass {
    std::vector<platform::URL> urls;
    Level level = Level::tiny;
    std::int64_t generation = 0;
    // Both passes of a preload carry the same start, so the time logged for the 512px pass
    // includes the 256px pass before it.
    double started = 0;
    std::size_t next = 0;
    std::size_t loaded = 0;
    std::size_t resident = 0;
    std::size_t missing = 0;
    std::size_t failed = 0;
    std::size_t pausedAt = 0;  // position whose pause was taken; 0: none yet
    // Called when the pass completes and also when it is dropped as stale, so the step itself has
    // to cope with an outdated generation.
    std::function<void(TexturePreloader&)> then;
};

TexturePreloader::TexturePreloader() : TexturePreloader(Collaborators{}) {}

TexturePreloader::TexturePreloader(Collaborators collaborators)
    : c_(std::move(collaborators)),
      cacheQueue_("com.mossgardener.texturepreloader", platform::QoS::userInitiated) {
    // Collaborators that were supplied are kept; only the empty ones get the shared cache, the
    // real texture maker and the logger.
    if (!c_.cachedImage)
        c_.cachedImage = [](const platform::URL& url, Level level) {
            return MultiResolutionCache::shared().cachedImage(url, level);
        };
    if (!c_.makeTexture)
        c_.makeTexture = [](const BitmapImage& image) {
            return platform::Texture::make(image.width, image.height, image.pixels);
        };
    if (!c_.log) c_.log = [](std::string line) { BufferedLogger::log(std::move(line)); };
    auto& center = platform::NotificationCenter::defaultCenter();
    invalidated_ = center.observe<CacheInvalidated>(
        [this](const CacheInvalidated& e) { dropTextures(e.imageURL); });
    // A rotation is handled like an invalidation, since the resident texture shows the picture in
    // its former orientation.
    rotated_ = center.observe<ImageRotationChanged>(
        [this](const ImageRotationChanged& e) { dropTextures(e.imageURL); });
}

TexturePreloader& TexturePreloader::shared() {
    return platform::SharedInstance<TexturePreloader>::get();
}

std::shared_ptr<TexturePreloader> TexturePreloader::sharedPointer() {
    return platform::SharedInstance<TexturePreloader>::pointer();
}

void TexturePreloader::log(std::string line) const {
    c_.log(std::move(line));
}

// The stores belong to cacheQueue_: call this, and use what it returns, only from a block on that
// queue.
TexturePreloader::Store& TexturePreloader::storeOf(Level level) {
    return level == Level::tiny ? state_.store256 : state_.store512;
}

const TexturePreloader::Store& TexturePreloader::storeOf(Level level) const {
    return level == Level::tiny ? state_.store256 : state_.store512;
}

// Allows three times the visible tiles within fixed bounds: 40 tiles ask for 120 textures, before
// the clamp to least512 and most512.
std::size_t TexturePreloader::ceiling512(std::size_t visibleTileCount) {
    return std::clamp(visibleTileCount * 3, least512, most512);
}

// Returns a half-open range of n positions around the anchor, shifted to stay full at the ends.
// For length 100 and n 20, anchor 50 gives 40 to 60, anchor 3 gives 0 to 20 and anchor 95 gives 80
// to 100. An anchor outside the list is first moved to its nearest position.
std::pair<std::size_t, std::size_t> TexturePreloader::window512(std::size_t length,
                                                                std::int64_t anchor,
                                                                std::size_t n) {
    if (length == 0) return {0, 0};
    if (n >= length) return {0, length};
    const auto a = static_cast<std::size_t>(
        std::clamp<std::int64_t>(anchor, 0, static_cast<std::int64_t>(length) - 1));
    std::size_t start = a > n / 2 ? a - n / 2 : 0;
    const std::size_t end = std::min(start + n, length);
    start = end > n ? end - n : 0;
    return {start, end};
}

void TexturePreloader::preload(const std::vector<ImageFile>& images, const platform::URL& folder) {
    std::vector<platform::URL> urls;
    urls.reserve(images.size());
    for (const auto& image : images) urls.push_back(image.url);
    preloadURLs(urls, folder);
}

void TexturePreloader::preloadURLs(const std::vector<platform::URL>& urls,
                                   const platform::URL& folder) {
    const double started = absoluteNow();
    std::int64_t generation = 0;
    bool sameFolder = false;
    {
        std::lock_guard guard(generationLock_);
        sameFolder = currentFolderURL_ == folder;
        if (shutDown_) return;
        // A rescan of the open folder leaves a running pass alone. Once that pass has ended, a
        // rescan starts a new one, which counts the textures still resident as skipped.
        if (sameFolder && preloadRunning_) {
            log("   [PRELOADER] rescan of " + logValue(folder.lastPathComponent()) +
                " — pass already running, not restarting");
            return;
        }
        // The new number makes any earlier pass stale; it notices at its next image.
        generation = ++generation_;
        preloadRunning_ = true;
    }
    // Textures are kept when the same folder is preloaded again and cleared only on a change of
    // folder. The lock is not held across clearCache, which waits for cacheQueue_.
    if (!sameFolder) {
        clearCache();
        std::lock_guard guard(generationLock_);
        currentFolderURL_ = folder;
    }
    cacheQueue_.async([this, weak = weak_from_this(), urls] {
        if (!weak.lock()) return;
        // Eviction measures distance with these positions, so they are replaced as a whole for
        // each new list. A URL listed twice keeps its last position.
        state_.folderIndex.clear();
        for (std::size_t i = 0; i < urls.size(); ++i) {
            state_.folderIndex[urls[i]] = static_cast<std::int64_t>(i);
        }
    });
    log("🚀 [PRELOADER] Warming RAM for folder: " + logValue(folder.lastPathComponent()));
    log(fmt::format("   Images: {} (cached levels only — generation is the scheduler's job)",
                    urls.size()));
    const int total =
        static_cast<int>(std::min<std::size_t>(urls.size(), std::numeric_limits<int>::max()));
    // Posted after the reset that clearCache posts to the main queue. In the other order the total
    // would end up at 0.
    platform::DispatchQueue::main().async([weak = weak_from_this(), total] {
        auto self = weak.lock();
        if (!self) return;
        self->totalToPreload.set(total);
        self->preloadedCount256.set(0);
        self->preloadedCount512.set(0);
        self->isPreloading.set(true);
    });

    auto pass = std::make_shared<Pass>();
    pass->urls = urls;
    pass->level = Level::tiny;
    pass->generation = generation;
    pass->started = started;
    // The 512px pass is chained to the end of the 256px one, so the whole folder has been tried at
    // the small size before any larger texture is loaded.
    pass->then = [generation, urls, started](TexturePreloader& self) {
        self.startPass512(generation, urls, started);
    };
    // The queued block holds only a weak reference, so a waiting pass does not keep the preloader
    // alive.
    auto weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::background).async([weak, pass] {
        if (auto self = weak.lock()) self->runPass(pass);
    });
}

void TexturePreloader::startPass512(std::int64_t generation, std::vector<platform::URL> urls,
                                    double started) {
    std::size_t ceiling = 0;
    std::int64_t anchor = 0;
    // Read when the 256px pass has ended, not when the preload began, so the window follows where
    // the user has scrolled by then.
    cacheQueue_.sync([&] {
        ceiling = ceiling512(state_.visibleTileCount);
        anchor = state_.visibleAnchor;
    });
    // Loading more than the ceiling would only evict textures this pass has just made, so the list
    // is cut to the window around the anchor.
    if (ceiling < urls.size()) {
        const auto [first, last] = window512(urls.size(), anchor, ceiling);
        urls = std::vector<platform::URL>(urls.begin() + static_cast<std::ptrdiff_t>(first),
                                          urls.begin() + static_cast<std::ptrdiff_t>(last));
    }
    auto pass = std::make_shared<Pass>();
    pass->urls = std::move(urls);
    pass->level = Level::small;
    pass->generation = generation;
    pass->started = started;
    pass->then = [generation](TexturePreloader& self) {
        {
            std::lock_guard guard(self.generationLock_);
            // A stale pass must not clear the flag, which by now may belong to a newer preload.
            if (self.generation_ != generation) return;
            self.preloadRunning_ = false;
        }
        platform::DispatchQueue::main().async([weak = self.weak_from_this()] {
            if (auto preloader = weak.lock()) preloader->isPreloading.set(false);
        });
    };
    // Runs inside the runPass call of the 256px pass, so runningPasses_ stays above zero across
    // the change of level and shutdown sees no gap between the two.
    runPass(std::move(pass));
}

bool TexturePreloader::isCurrent(std::int64_t generation) const {
    std::lock_guard guard(generationLock_);
    return generation_ == generation;
}

void TexturePreloader::bumpCount(Level level) const {
    platform::DispatchQueue::main().async([weak = weak_from_this(), level] {
        // The cast is needed because weak_from_this in a const method yields a pointer to const.
        // Counts change on the main queue alone. Images that are missing or failed are not
        // counted, so a finished pass can end below the total.
        auto self = std::const_pointer_cast<TexturePreloader>(weak.lock());
        if (!self) return;
        auto& count = level == Level::tiny ? self->preloadedCount256 : self->preloadedCount512;
        count.set(count.get() + 1);
    });
}

void TexturePreloader::runPass(std::shared_ptr<Pass> pass) {
    {
        // The shutdown test and the count share one lock: either shutdown sees this pass and waits
        // for it, or the pass sees the shutdown and does not start.
        std::lock_guard guard(generationLock_);
        if (shutDown_) return;
        ++runningPasses_;
    }
    // Takes the pass off the count on each way out, pauses included. A paused pass is therefore
    // not waited for at shutdown; its continuation finds shutDown_ set and returns.
    struct Running {
        TexturePreloader& self;
        ~Running() {
            {
                std::lock_guard guard(self.generationLock_);
                --self.runningPasses_;
            }
            self.passEnded_.notify_all();
        }
    } running{*this};
    const std::string label = levelLabel(pass->level);
    while (pass->next < pass->urls.size()) {
        const std::size_t i = pass->next;
        const platform::URL& url = pass->urls[i];
        if (!isCurrent(pass->generation)) {
            log(fmt::format("⚠️ [PRELOADER] {} pass dropped after {} textures", label,
                            pass->loaded));
            // A stale 256px pass still goes on to startPass512, whose pass is dropped at its first
            // image, and the closing step then leaves the newer preload's flag untouched.
            pass->then(*this);
            return;
        }
        bool cached = false;
        cacheQueue_.sync([&] { cached = storeOf(pass->level).textures.contains(url); });
        // Tested before the pause, so running over a folder that is already resident does not stop
        // at the pause positions.
        if (cached) {
            ++pass->resident;
            bumpCount(pass->level);
            ++pass->next;
            continue;
        }
        // Pauses by returning the thread and scheduling a continuation instead of sleeping. `next`
        // is not advanced, so the continuation meets the same position; pausedAt lets it through,
        // where otherwise it would pause there forever.
        if (i >= pauseEvery && i % pauseEvery == 0 && pass->pausedAt != i) {
            pass->pausedAt = i;
            auto weak = weak_from_this();
            platform::DispatchQueue::global(platform::QoS::background)
                .asyncAfter(pauseSeconds, [weak, pass] {
                    if (auto self = weak.lock()) self->runPass(pass);
                });
            return;
        }
        std::uint64_t clock = 0;
        // The clock must be read before the image is. If it reads 7 and the image is dropped
        // during the load, the drop is stamped 8 and setTexture refuses the outdated texture.
        cacheQueue_.sync([&] { clock = state_.dropClock; });
        auto [outcome, texture] = loadTexture(url, pass->level);
        // Advanced before the outcome is tested, so an image that is missing or fails is not tried
        // again in this pass.
        ++pass->next;
        if (outcome != Loaded::texture) {
            ++(outcome == Loaded::missing ? pass->missing : pass->failed);
            continue;
        }
        cacheQueue_.sync([&] { setTexture(std::move(texture), url, pass->level, clock); });
        ++pass->loaded;
        bumpCount(pass->level);
        if ((i + 1) % progressEvery == 0) {
            log(fmt::format("   {} Progress: {}/{}", label, i + 1, pass->urls.size()));
        }
    }
    log(fmt::format("✅ [PRELOADER] {} complete in {:.2f}s", label, absoluteNow() - pass->started));
    log(fmt::format("   Success: {}, Skipped: {}, Not yet cached: {}, Failed: {}", pass->loaded,
                    pass->resident, pass->missing, pass->failed));
    log(fmt::format("   {} cache: {} textures in RAM", label, residentCount(pass->level)));
    pass->then(*this);
}

std::pair<TexturePreloader::Loaded, platform::TextureRef> TexturePreloader::loadTexture(
    const platform::URL& url, Level level) const {
    if (c_.noDevice) return {Loaded::missing, nullptr};
    const auto image = c_.cachedImage(url, level);
    // An empty bitmap counts as not yet cached. Only a bitmap that could not be made into a
    // texture counts as failed.
    if (!image || image->isEmpty()) return {Loaded::missing, nullptr};
    auto texture = c_.makeTexture(*image);
    if (!texture) return {Loaded::failed, nullptr};
    return {Loaded::texture, std::move(texture)};
}

// Runs on cacheQueue_ with a texture that is not null. `clock` is the drop clock as it stood
// before the load began.
void TexturePreloader::setTexture(platform::TextureRef texture, const platform::URL& url,
                                  Level level, std::uint64_t clock) {
    if (const auto it = state_.dropStamp.find(url);
        it != state_.dropStamp.end() && it->second > clock)
        return;
    // Refuses loads begun before the last clear. If a load read 4 and the clear set the stamp to
    // 5, it is discarded; a load begun after the clear reads at least 5 and is kept.
    if (clock < state_.clearStamp) return;
    Store& store = storeOf(level);
    // Replacing a texture keeps its place in `order` and first takes the old size off the byte
    // total, so nothing is counted twice.
    auto [it, inserted] = store.textures.try_emplace(url, nullptr);
    if (inserted) {
        store.order.push_back(url);
    } else if (it->second) {
        store.bytes -= it->second->byteSize();
    }
    store.bytes += texture->byteSize();
    it->second = std::move(texture);
    if (level == Level::tiny) {
        // Eviction follows the insertion, so the texture just stored can itself be removed if it
        // lies farthest from the anchor.
        evictFarTextures(store, ceiling256, levelLabel(level));
    } else {
        evictFarTextures(store, ceiling512(state_.visibleTileCount), levelLabel(level));
    }
}

void TexturePreloader::evictFarTextures(Store& store, std::size_t ceiling,
                                        const std::string& label) {
    if (store.textures.size() <= ceiling) return;
    // Trims to a share of the ceiling rather than to the ceiling itself, so the next insertion
    // need not sort the store again. At least one texture remains.
    const auto targetCount = std::max<std::size_t>(
        1, static_cast<std::size_t>(trimShare * static_cast<double>(ceiling)));
    std::vector<std::pair<std::uint64_t, platform::URL>> byDistance;
    byDistance.reserve(store.textures.size());
    for (const auto& [url, texture] : store.textures) {
        const auto it = state_.folderIndex.find(url);
        // With the anchor at 10, position 25 is 15 away and goes before position 4, which is 6
        // away. A URL outside the current folder gets the greatest distance and goes first.
        const std::uint64_t distance =
            it == state_.folderIndex.end()
                ? std::numeric_limits<std::uint64_t>::max()
                : static_cast<std::uint64_t>(std::llabs(it->second - state_.visibleAnchor));
        byDistance.emplace_back(distance, url);
    }
    std::sort(byDistance.begin(), byDistance.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::size_t removed = 0;
    for (const auto& [distance, url] : byDistance) {
        if (store.textures.size() <= targetCount) break;
        const auto it = store.textures.find(url);
        store.bytes -= it->second ? it->second->byteSize() : 0;
        store.textures.erase(it);
        ++removed;
    }
    if (removed == 0) return;
    // `order` is pruned in one sweep after the loop, instead of being searched once for each
    // removed texture.
    std::erase_if(store.order,
                  [&](const platform::URL& url) { return !store.textures.contains(url); });
    state_.evictionTally[label] += removed;
    const double now = absoluteNow();
    // The time of the last line is shared by both levels, while the tallies are separate.
    // Evictions that go unlogged stay in the tally and are reported with that level's next line.
    if (now - state_.lastEvictionLog < evictionLogInterval) return;
    state_.lastEvictionLog = now;
    const std::size_t tally = std::exchange(state_.evictionTally[label], 0);
    log(fmt::format("🪟 [PRELOADER] {}: {} texture lontane sfrattate — {}/{} residenti", label,
                    tally, store.textures.size(), ceiling));
}

void TexturePreloader::clearCache() {
    std::size_t count256 = 0;
    std::size_t count512 = 0;
    // Synchronous, so the stores are empty when this returns and a new pass does not find textures
    // of the former folder.
    cacheQueue_.sync([&] {
        count256 = state_.store256.textures.size();
        count512 = state_.store512.textures.size();
        state_.store256 = {};
        state_.store512 = {};
        // This one stamp refuses each load begun before the clear, whatever its image, which is
        // why the stamps of single images can be discarded.
        state_.clearStamp = ++state_.dropClock;
        state_.dropStamp.clear();
    });
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->preloadedCount256.set(0);
        self->preloadedCount512.set(0);
        self->totalToPreload.set(0);
    });
    log(fmt::format("🗑️ [PRELOADER] Cache cleared ({} @ 256px + {} @ 512px)", count256,
                    count512));
}

void TexturePreloader::stopPreloading() {
    {
        // The generation moves on before the clear, so the running pass ends at its next image,
        // and the clear stamp refuses the load it may be in. Forgetting the folder makes a later
        // preload of it start as a new one.
        std::lock_guard guard(generationLock_);
        ++generation_;
        preloadRunning_ = false;
        currentFolderURL_.reset();
    }
    clearCache();
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->isPreloading.set(false);
    });
}

void TexturePreloader::shutdown() {
    std::unique_lock lock(generationLock_);
    shutDown_ = true;
    ++generation_;
    preloadRunning_ = false;
    const auto limit = std::chrono::duration<double>(shutdownWaitLimit);
    // The wait gives up the lock, which a finishing pass needs to lower the count. It is bounded,
    // so a slow load cannot hold up quitting beyond the limit.
    if (!passEnded_.wait_for(lock, limit, [this] { return runningPasses_ == 0; })) {
        lock.unlock();
        log("⚠️ [PRELOADER] a pass was still loading at quit");
    }
}

void TexturePreloader::noteVisibleRange(int visibleCount, int anchor) {
    cacheQueue_.async([weak = weak_from_this(), visibleCount, anchor] {
        auto self = weak.lock();
        if (!self) return;
        auto& state = self->state_;
        // The tile count only grows: after 30, a report of 12 leaves it at 30 and the 512px
        // ceiling does not shrink. A negative count is taken as 0. The anchor simply takes the
        // latest value.
        state.visibleTileCount =
            std::max(state.visibleTileCount, static_cast<std::size_t>(std::max(visibleCount, 0)));
        state.visibleAnchor = anchor;
    });
}

// Does no locking of its own, so the caller must already be on cacheQueue_, as residentLevel is
// when it calls this.
platform::TextureRef TexturePreloader::residentTexture(const platform::URL& imageURL,
                                                       Level level) const {
    const Store& store = storeOf(level);
    const auto it = store.textures.find(imageURL);
    return it == store.textures.end() ? nullptr : it->second;
}

std::optional<BitmapImage> TexturePreloader::residentLevel(const platform::URL& imageURL,
                                                           Level level) const {
    platform::TextureRef texture;
    // Only the lookup runs on the queue; the bitmap is put together afterwards, so passes and
    // drops are not held up by it.
    cacheQueue_.sync([&] { texture = residentTexture(imageURL, level); });
    if (!texture) return std::nullopt;
    return BitmapImage{texture->width(), texture->height(), texture->sharedRGBA()};
}

void TexturePreloader::dropTextures(const platform::URL& imageURL) {
    // Asynchronous, so whoever posts the notification does not wait for a queue that may be busy
    // evicting.
    cacheQueue_.async([weak = weak_from_this(), imageURL] {
        if (auto self = weak.lock()) self->dropTexturesOnQueue(imageURL);
    });
}

void TexturePreloader::dropTexturesOnQueue(const platform::URL& imageURL) {
    const std::uint64_t clock = ++state_.dropClock;
    // Stamped even when no texture is resident, because a load of the old picture may be under way
    // and must be refused when it arrives.
    state_.dropStamp[imageURL] = clock;
    if (state_.dropStamp.size() > dropStampLimit) {
        // Beyond the limit, old stamps are forgotten: one set at 100 goes once the clock reaches
        // 100 + dropStampKeep.
        std::erase_if(state_.dropStamp,
                      [clock](const auto& entry) { return entry.second + dropStampKeep <= clock; });
    }
    for (Store* store : {&state_.store256, &state_.store512}) {
        const auto it = store->textures.find(imageURL);
        if (it == store->textures.end()) continue;
        store->bytes -= it->second ? it->second->byteSize() : 0;
        store->textures.erase(it);
        std::erase(store->order, imageURL);
    }
}

std::int64_t TexturePreloader::generation() const {
    std::lock_guard guard(generationLock_);
    return generation_;
}

bool TexturePreloader::isRunning() const {
    std::lock_guard guard(generationLock_);
    return preloadRunning_;
}

std::size_t TexturePreloader::residentCount(Level level) const {
    std::size_t count = 0;
    cacheQueue_.sync([&] { count = storeOf(level).textures.size(); });
    return count;
}

std::size_t TexturePreloader::residentBytes(Level level) const {
    std::size_t bytes = 0;
    // A running total kept by setTexture, eviction, drops and clearing. Code that adds or removes
    // a texture has to adjust it too.
    cacheQueue_.sync([&] { bytes = storeOf(level).bytes; });
    return bytes;
}

}  // namespace quillmarsh
