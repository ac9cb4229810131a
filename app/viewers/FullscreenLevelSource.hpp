// The image cache as the full-screen viewer sees it: the in-memory textures,
// single and batched level requests on the visible lane, whether a delivered
// level is the image's current state, and the priority image. The default
// one serves from the shared MultiResolutionCache; tests replace it. Any
// thread; completions arrive on queues of the cache.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FullscreenLevelSource {
public:
    using LevelCompletion =
        std::function<void(std::optional<BitmapImage>, std::optional<std::string> fingerprint)>;

    virtual ~FullscreenLevelSource() = default;

    // A level preloaded in memory; none when it is not.
    virtual std::optional<BitmapImage> memoryTexture(const platform::URL& url, CacheLevel level);
    // Whether the level would have to be made (not served by the original or a valid file).
    virtual bool needsGeneration(const platform::URL& url, CacheLevel level);
    virtual void requestLevel(const platform::URL& url, CacheLevel level, LevelCompletion done);
    virtual void requestLevels(const platform::URL& url, std::vector<CacheLevel> levels,
                               std::function<void()> done);
    // Whether the fingerprint is the one of the level file the cache holds now.
    virtual bool isCurrentLevelFile(const platform::URL& url, CacheLevel level,
                                    const std::string& fingerprint);
    virtual void setPriorityImage(const std::optional<platform::URL>& url);
    // A page of a document at a level's size; synchronous, off the main thread.
    virtual std::optional<BitmapImage> pageImage(const platform::URL& url, int page,
                                                 CacheLevel level);

    // Answers from `cache`; the shared cache when none is given.
    static std::shared_ptr<FullscreenLevelSource> make(
        std::shared_ptr<MultiResolutionCache> cache = nullptr);

    // The in-memory lookup the texture preloader installs at launch.
    using MemoryLookup =
        std::function<std::optional<BitmapImage>(const platform::URL&, CacheLevel)>;
    static void setMemoryLookup(MemoryLookup lookup);

protected:
    explicit FullscreenLevelSource(std::shared_ptr<MultiResolutionCache> cache)
        : cache_(std::move(cache)) {}
    std::shared_ptr<MultiResolutionCache> cache_;
};

}  // namespace quillmarsh
