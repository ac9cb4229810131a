// The composite previews the grid draws for folder cells: up to four images
// of a folder (its own first, then those of its subfolders, two levels down)
// as rounded tiles on a 512-pixel square. At most 100 are kept in memory (a
// new one past that removes the first of the table, in path order) and each
// is written as a HEIF file under "FolderPreviews", valid while the folder is
// not newer and removed only when an image it shows changes. Two builds run
// at once, each first waiting for the thumbnail pipeline to be quiet: while
// it is busy the build waits 0.25 s and tests again, for at most 30 s. A
// folder without images, or given up after three failed builds, gets none
// for the rest of the process. A crawl of a folder's subfolders runs 5 s
// after it is scheduled unless a newer one replaced it. Any thread may call it;
// completions run on the main queue (or at once when answered from memory);
// delays are Clock::shared() seconds.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Posted when a folder's composite was drawn anew after one of its images changed.
struct FolderPreviewDidChange {
    static constexpr std::string_view name = "BTFolderPreviewDidChange";
    platform::URL folderURL;
};

class FolderPreviewCache : public SubfolderPreviews,
                           public std::enable_shared_from_this<FolderPreviewCache> {
public:
    static constexpr double crawlDelay = 5.0;
    static constexpr std::size_t maxCacheSize = 100;
    static constexpr int canvasSize = 512;
    static constexpr int tileSize = 237;
    static constexpr double tileRadius = 28.0;
    static constexpr int failuresBeforeGivingUp = 3;
    static constexpr int concurrentBuilds = 2;
    static constexpr double pipelinePollInterval = 0.25;
    static constexpr double pipelineWaitLimit = 30.0;
    static constexpr double crawlPause = 0.3;
    static constexpr double governorPollInterval = 1.0;

    using Completion = std::function<void(std::optional<BitmapImage>)>;
    using TileLoader = std::function<void(const platform::URL& source, Completion done)>;
    struct Collaborators {
        TileLoader loadTile;                 // default: the image cache
        std::function<bool()> pipelineBusy;  // default: the thumbnail scheduler and image cache
        // Seconds to wait before background work may go on; none: go.
        std::function<std::optional<double>()> backgroundDelay;  // default: the governor
        std::filesystem::path folder;                            // default: Caches/"FolderPreviews"
        platform::NotificationCenter* center = nullptr;
        // Asks for the grid levels of up to `count` of the folder's images;
        // default: the thumbnail scheduler.
        std::function<void(const platform::URL& folder, int count)> prewarmFolder;
    };
    static constexpr int prewarmCount = 24;

    FolderPreviewCache();
    explicit FolderPreviewCache(Collaborators collaborators);
    ~FolderPreviewCache() override = default;
    FolderPreviewCache(const FolderPreviewCache&) = delete;
    FolderPreviewCache& operator=(const FolderPreviewCache&) = delete;

    static FolderPreviewCache& shared();
    static std::shared_ptr<FolderPreviewCache> sharedPointer();

    // The folder's composite: from memory at once, else from its file or a
    // build; `completion` runs exactly once. With `prewarm` (a grid cell asks)
    // the disk step first prewarms prewarmCount of the folder's images.
    void requestPreview(const platform::URL& folder, bool prewarm, Completion completion);
    // The composite held in memory, without starting work.
    std::optional<BitmapImage> cachedPreview(const platform::URL& folder);
    bool isMarkedEmpty(const platform::URL& folder);

    void scheduleCrawl(const platform::URL& root, int depth, int folderLimit) override;
    void cancelCrawl() override;

    // The file of the folder's composite: SHA-256 of its path and "-v3.heic".
    std::filesystem::path diskURL(const platform::URL& folder) const;
    // Up to four images: the folder's own in name order, then breadth first
    // to two levels down; none when the folder cannot be listed.
    static std::optional<std::vector<platform::URL>> selectSources(const platform::URL& folder);
    // The 2 x 2 rounded tiles on a transparent 512-pixel square.
    static BitmapImage drawComposite(const std::vector<BitmapImage>& images);

    const platform::DispatchQueue& diskQueue() const { return diskQueue_; }
    // The build queues: each runs one build at a time.
    const std::vector<platform::DispatchQueue>& compositeQueues() const { return compositeQueues_; }
    const platform::DispatchQueue& invalidationQueue() const { return invalidationQueue_; }

    std::mutex crawlLock;
    std::int64_t crawlGeneration = 0;  // crawlLock
    // The root of the last crawl that ran to its start (tests read it).
    std::optional<platform::URL> lastCrawledRoot;  // crawlLock

private:
    void diskStep(const platform::URL& folder, bool prewarm);
    std::optional<BitmapImage> loadDiskPreview(const platform::URL& folder) const;
    void build(const platform::URL& folder);
    void finish(const platform::URL& folder, std::optional<BitmapImage> image,
                std::vector<platform::URL> sources, bool countsAsFailure);
    void store(const platform::URL& folder, const BitmapImage& image,
               std::vector<platform::URL> sources);
    void invalidatePreviews(const platform::URL& image);
    void crawl(const platform::URL& root, int depth, int folderLimit, std::int64_t generation);
    bool crawlIsCurrent(std::int64_t generation);
    // Queues the folder's build; a free build queue takes it.
    void enqueueBuild(const platform::URL& folder);
    // On build queue `slot`: the next waiting build, or the slot is freed.
    void runNextBuild(std::size_t slot);
    // On build queue `slot`, which stays taken while the build waits.
    void buildWhenQuiet(std::size_t slot, const platform::URL& folder, double waited);

    Collaborators collaborators_;
    platform::DispatchQueue diskQueue_;
    std::vector<platform::DispatchQueue> compositeQueues_;
    platform::DispatchQueue invalidationQueue_;

    std::mutex cacheLock_;
    std::map<std::string, BitmapImage> cache_;                 // cacheLock_
    std::map<std::string, std::vector<std::string>> sources_;  // cacheLock_: standardised paths
    std::mutex generatingLock_;
    std::map<std::string, std::vector<Completion>> pending_;  // generatingLock_
    std::mutex buildLock_;
    std::deque<platform::URL> waitingBuilds_;  // buildLock_
    std::vector<bool> slotBusy_;               // buildLock_, one per build queue
    std::mutex emptyLock_;
    std::set<std::string> empty_;          // emptyLock_
    std::map<std::string, int> failures_;  // emptyLock_
    platform::Subscription invalidationObserver_;
};

}  // namespace quillmarsh
