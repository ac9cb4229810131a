// Keeps the open folder's small cached levels in memory as textures: the
// 256-pixel level of every image and the 512-pixel level of a window around
// the visible position, each store capped in textures and trimmed
// farthest-from-the-anchor first. Only levels the cache already holds
// are loaded; nothing here makes the cache generate. One shared instance
// (replaceable in tests; it must be owned by a shared_ptr). The stores belong
// to the serial `cacheQueue`; passes run on a background global queue, one
// image at a time; the observable counts change on the main queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/BitmapImage.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/Texture.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class TexturePreloader : public std::enable_shared_from_this<TexturePreloader> {
public:
    using Level = MultiResolutionCache::Resolution;

    static constexpr std::size_t ceiling256 = 2000;
    static constexpr std::size_t least512 = 450;
    static constexpr std::size_t most512 = 800;
    static constexpr double trimShare = 0.9;
    static constexpr std::size_t pauseEvery = 8;
    static constexpr double pauseSeconds = 0.25;
    static constexpr std::size_t progressEvery = 20;
    static constexpr std::size_t dropStampLimit = 4096;
    static constexpr std::uint64_t dropStampKeep = 1024;
    static constexpr double evictionLogInterval = 1.0;
    // How long shutdown() waits for a pass stuck in one image's load.
    static constexpr double shutdownWaitLimit = 2.0;

    struct Collaborators {
        // A valid cached level decoded, without queuing work; default: the shared cache.
        std::function<std::optional<BitmapImage>(const platform::URL&, Level)> cachedImage;
        // Makes a texture of a decoded level; none when it cannot. Default: in
        // memory. Set `noDevice` when no texture can be made at all.
        std::function<platform::TextureRef(const BitmapImage&)> makeTexture;
        bool noDevice = false;
        std::function<void(std::string)> log;
    };

    TexturePreloader();
    explicit TexturePreloader(Collaborators collaborators);
    virtual ~TexturePreloader() = default;
    TexturePreloader(const TexturePreloader&) = delete;
    TexturePreloader& operator=(const TexturePreloader&) = delete;

    static TexturePreloader& shared();
    static std::shared_ptr<TexturePreloader> sharedPointer();

    // The folder's images in grid order (any thread but cacheQueue).
    virtual void preload(const std::vector<ImageFile>& images, const platform::URL& folder);
    void preloadURLs(const std::vector<platform::URL>& urls, const platform::URL& folder);
    // Supersedes the passes, forgets the folder and clears the stores.
    virtual void stopPreloading();
    // At quit: supersedes the passes and waits until none runs (each stops
    // between two images; at most shutdownWaitLimit seconds); later passes and
    // preloads do nothing. Never on a pass's thread.
    void shutdown();
    // The grid's visible cell count and anchor (first visible index + count / 2).
    void noteVisibleRange(int visibleCount, int anchor);
    // Only on cacheQueue(): the resident texture of the image at the level.
    platform::TextureRef residentTexture(const platform::URL& imageURL, Level level) const;
    // The resident texture's pixels as an image, sharing them (any thread but
    // cacheQueue); none when the level is not resident.
    std::optional<BitmapImage> residentLevel(const platform::URL& imageURL, Level level) const;
    const platform::DispatchQueue& cacheQueue() const { return cacheQueue_; }
    // Empties both stores; waits for cacheQueue, so never call it there.
    void clearCache();
    // Forgets the image's textures (its levels changed or it turned).
    void dropTextures(const platform::URL& imageURL);

    std::int64_t generation() const;
    bool isRunning() const;
    // Textures and bytes resident in the level's store (waits for cacheQueue).
    std::size_t residentCount(Level level) const;
    std::size_t residentBytes(Level level) const;

    // 3 × the largest visible count, within 450…800.
    static std::size_t ceiling512(std::size_t visibleTileCount);
    // The positions [first, last) of the n-image window around the anchor.
    static std::pair<std::size_t, std::size_t> window512(std::size_t length, std::int64_t anchor,
                                                         std::size_t n);

    platform::Published<int> preloadedCount256{0};
    platform::Published<int> preloadedCount512{0};
    platform::Published<int> totalToPreload{0};
    platform::Published<bool> isPreloading{false};

private:
    struct Store {
        std::map<platform::URL, platform::TextureRef> textures;
        std::vector<platform::URL> order;
        std::size_t bytes = 0;
    };
    // Owned by cacheQueue_.
    struct State {
        Store store256;
        Store store512;
        std::uint64_t dropClock = 0;
        std::map<platform::URL, std::uint64_t> dropStamp;
        std::uint64_t clearStamp = 0;
        std::size_t visibleTileCount = 0;
        std::int64_t visibleAnchor = 0;
        std::map<platform::URL, std::int64_t> folderIndex;
        std::map<std::string, std::size_t> evictionTally;
        double lastEvictionLog = 0;
    };
    struct Pass;
    enum class Loaded { texture, missing, failed };

    void runPass(std::shared_ptr<Pass> pass);
    void startPass512(std::int64_t generation, std::vector<platform::URL> urls, double started);
    std::pair<Loaded, platform::TextureRef> loadTexture(const platform::URL& url,
                                                        Level level) const;
    void setTexture(platform::TextureRef texture, const platform::URL& url, Level level,
                    std::uint64_t clock);
    void evictFarTextures(Store& store, std::size_t ceiling, const std::string& label);
    void dropTexturesOnQueue(const platform::URL& imageURL);
    bool isCurrent(std::int64_t generation) const;
    void bumpCount(Level level) const;
    void log(std::string line) const;
    Store& storeOf(Level level);
    const Store& storeOf(Level level) const;

    Collaborators c_;
    platform::DispatchQueue cacheQueue_;
    State state_;  // cacheQueue_

    mutable std::mutex generationLock_;
    std::int64_t generation_ = 0;                    // generationLock_
    bool preloadRunning_ = false;                    // generationLock_
    std::optional<platform::URL> currentFolderURL_;  // generationLock_
    bool shutDown_ = false;                          // generationLock_
    int runningPasses_ = 0;                          // generationLock_
    std::condition_variable passEnded_;

    platform::Subscription invalidated_;
    platform::Subscription rotated_;
};

}  // namespace quillmarsh
