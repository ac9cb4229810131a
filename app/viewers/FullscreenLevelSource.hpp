// The image cache as the full-screen viewer sees it: the in-memory textures,
// single and batched level requests on the visible lane, whether a delivered
// level is the image's current state, and the priority image. The default
// one serves from the shared MultiResolutionCache; tests replace it. Any
// thread; completions arrive on queues of the cache.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FullscreenLevelSource : public std::enable_shared_from_this<FullscreenLevelSource> {
public:
    using LevelCompletion =
        std::function<void(std::optional<BitmapImage>, std::optional<std::string> fingerprint)>;

    virtual ~FullscreenLevelSource() = default;

    // A level preloaded in memory; none when it is not.
    virtual std::optional<BitmapImage> memoryTexture(const platform::URL& url, CacheLevel level);
    // Whether the level would have to be made (not served by the original or
    // a valid file); reads the level's record, no picture.
    virtual bool needsGeneration(const platform::URL& url, CacheLevel level);
    virtual void requestLevel(const platform::URL& url, CacheLevel level, LevelCompletion done);
    virtual void requestLevels(const platform::URL& url, std::vector<CacheLevel> levels,
                               std::function<void()> done);
    // Whether the fingerprint is the one of the level file the cache holds now.
    virtual bool isCurrentLevelFile(const platform::URL& url, CacheLevel level,
                                    const std::string& fingerprint);
    virtual void setPriorityImage(const std::optional<platform::URL>& url);
    // Why a file whose levels all failed gives no picture, in the user's
    // words; empty when the cache does not know it undecodable or why.
    virtual std::string undecodableReason(const platform::URL& url);
    // Renders and stores the listed pages above 1 of a PDF, Illustrator or
    // IDML document one after the other on the page-warm queue; a later call
    // or stopWarmingPages() drops the pages not yet begun. Any thread.
    virtual void warmPageLevels(const platform::URL& url, std::vector<int> pages, CacheLevel level);
    virtual void stopWarmingPages();

    // Turns the image by quarter turns (clockwise positive) on the cache's
    // rotation queue inside one undo step named "Rotate": sidecar, cached
    // levels, then "ImageRotationChanged"; `done` runs on the main queue.
    // Main thread.
    using TurnResult = std::expected<XMPOrientation, std::string>;
    virtual void turnImage(const platform::URL& url, int quarterTurns,
                           std::function<void(TurnResult)> done);
    // Pages of a document, at least 1; memoised by the file's version.
    virtual int pageCount(const platform::URL& url);
    // The stored picture of a page at a level, without rendering; none when it
    // is absent, older than the document or not decodable, and for files that
    // are not vector documents. Page 1 of a document no external renderer
    // draws is the image's own cached level.
    virtual std::optional<BitmapImage> storedPageImage(const platform::URL& url, int page,
                                                       CacheLevel level);
    // A page of a document at a level's size, rendered and stored when it is
    // not stored yet; synchronous, off the main thread.
    virtual std::optional<BitmapImage> pageImage(const platform::URL& url, int page,
                                                 CacheLevel level);

    // Answers from `cache`; the shared cache when none is given.
    static std::shared_ptr<FullscreenLevelSource> make(
        std::shared_ptr<MultiResolutionCache> cache = nullptr);

    // The in-memory lookup the texture preloader installs at launch.
    using MemoryLookup =
        std::function<std::optional<BitmapImage>(const platform::URL&, CacheLevel)>;
    static void setMemoryLookup(MemoryLookup lookup);
    static bool hasMemoryLookup();

    // Where a page level is stored: "<size>_p<page>.heic" in the image's
    // cache folder ("<size>.heic" is the image's own level, never a page's);
    // none for page 1 of a document no external renderer draws.
    std::optional<std::filesystem::path> pageLevelPath(const platform::URL& url, int page,
                                                       CacheLevel level) const;

protected:
    explicit FullscreenLevelSource(std::shared_ptr<MultiResolutionCache> cache)
        : cache_(std::move(cache)) {}
    std::shared_ptr<MultiResolutionCache> cache_;
};

}  // namespace quillmarsh
