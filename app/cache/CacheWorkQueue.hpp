// The cache's work queue and dispatcher. It owns the queued single-level and
// multi-level items, the joining of identical batches, the places in flight
// (and the heavy ones among them), the priorities that order the dispatch (the viewer's image,
// recently visible images, the shown folder) and the queues' snapshots. One lock, `lock_`, guards
// all of it; the hooks and completions never run under it. The items run through the owner's hooks
// on the cache's processing queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// The cache's concurrent processing queue "com.mossgardener.cache.processing"
// (utility): every work item runs on it at the class its dispatch chose, and so
// do the direct decodes of small originals, the file work of invalidations, the
// clearing and the answers of dropped work. One for the process, made on first use.
platform::DispatchQueue cacheProcessingQueue();

// Where a visible-lane request decodes its level file into pixels
// "com.mossgardener.cache.level-decodes" (user-initiated, one block on each
// processor the process may use), the newest request first: after a fast
// scroll the pictures on the screen are decoded before those passed on the
// way, which follow. The request's checks and its place among the recently
// visible images stay on the caller's thread, in the order it asked.
platform::DispatchQueue cacheLevelDecodeQueue();

// One level of one image to make.
struct CacheWorkItem {
    platform::URL imageURL;
    CacheLevel resolution = CacheLevel::tiny;
    XMPTransformState xmpTransform;
    int retryCount = 0;
    int priorityBoost = 0;
    CacheLane lane = CacheLane::prefetch;
    CacheLevelFileCompletion completion;
    platform::URL standardizedURL;
    platform::URL parentDirectory;
};

// Several levels of one image to make; identical batches join one.
struct BatchCacheWorkItem {
    platform::URL imageURL;
    std::vector<CacheLevel> resolutions;
    XMPTransformState xmpTransform;
    int priorityBoost = 0;
    CacheLevelURLs existingCaches;
    std::string dedupeKey;
    CacheLane lane = CacheLane::prefetch;
    CacheLevelsCompletion completion;
    platform::URL standardizedURL;
    platform::URL parentDirectory;
};

// The work the queue holds, read at one moment: background work waits while
// it is busy.
struct CacheWorkQueueLoad {
    std::size_t queued = 0;    // single-level items waiting
    std::size_t batches = 0;   // multi-level items waiting
    std::size_t inFlight = 0;  // items holding a place
    bool busy() const { return queued > 0 || batches > 0 || inFlight > 0; }
};

struct CacheWorkQueueSummary {
    std::size_t queued = 0;      // single-level and multi-level requests
    std::size_t generating = 0;  // single-level generations queued or running (their keys)
    std::string currentItem;     // path of the item in flight; empty when none
};

// The queues as the thumbnail-pipeline inspector shows them.
struct CacheProgressItem {
    std::string path;
    std::vector<CacheLevel> levels;
    CacheLane lane = CacheLane::prefetch;
    bool operator==(const CacheProgressItem&) const = default;
};
struct CacheProgressSnapshot {
    std::optional<CacheProgressItem> currentItem;  // the item started last, while one runs
    std::vector<CacheProgressItem> queuedItems;    // the first `limit`, batches first
    std::size_t visibleCount = 0;
    std::size_t prefetchCount = 0;
    std::size_t prefetchInOpenFolderCount = 0;
    std::size_t completedCount = 0;
};

class CacheWorkQueue {
public:
    struct Limits {
        int concurrency = 2;  // places in flight
    };
    struct Hooks {
        // Run an item that took a place (on the processing queue).
        std::function<void(CacheWorkItem)> runSingle;
        std::function<void(BatchCacheWorkItem)> runBatch;
        // The item takes the develop path (at most two at a time).
        std::function<bool(const platform::URL& imageURL, const XMPTransformState& state)> isHeavy;
        // A dropped single item's generation ends: the requests that joined it.
        std::function<std::vector<CacheLevelFileCompletion>(const CacheWorkItem&)> releaseJoined;
        std::function<void(std::string)> log;
        // After each enqueue: the status log publishes the new queue count.
        std::function<void()> scheduleLogFlush;
    };

    CacheWorkQueue(Limits limits, Hooks hooks);
    CacheWorkQueue(const CacheWorkQueue&) = delete;
    CacheWorkQueue& operator=(const CacheWorkQueue&) = delete;

    // --- Queuing and dispatch ---
    void enqueue(CacheWorkItem item);
    // True: an identical batch is queued or running and `completion` waits
    // for its answer; false: the key is now the caller's to enqueue.
    bool joinBatch(const std::string& dedupeKey, CacheLevelsCompletion& completion);
    void enqueueBatch(BatchCacheWorkItem item);
    // The batch's key is free again; its completion and the joined ones answered.
    void resolveBatchWaiters(const std::string& dedupeKey, const CacheLevelURLs& levels,
                             const CacheLevelsCompletion& completion);
    void startWorkWhilePossible();

    // --- Places ---
    // An item's end: its place goes back.
    void finishItem(const platform::URL& imageURL, const XMPTransformState& state);

    // --- Priorities ---
    void setPriorityFolder(const std::optional<platform::URL>& folder);
    std::optional<platform::URL> priorityFolder() const;
    void setPriorityImage(const std::optional<platform::URL>& image);
    std::optional<platform::URL> currentPriorityImage() const;
    void noteVisible(const platform::URL& imageURL);
    bool isPriorityImageQueued() const;
    // A visible item is queued in the priority folder (or below it) or for a
    // recently visible image.
    bool hasPriorityWorkQueued() const;
    bool isForegroundImage(const platform::URL& imageURL) const;
    platform::QoS dispatchQoS(const platform::URL& imageURL, CacheLane lane) const;

    // --- Dropping ---
    // Removes the matching queued items and answers them on the processing queue:
    // single items and their joined requests with `failedToLoadImage`, batches with
    // the levels they found. Returns how many were removed.
    std::size_t dropWork(
        const std::function<bool(const platform::URL& standardized, CacheLane)>& matches,
        const std::string& reason, bool logCancel);
    // Every queued single item and its joined requests answered with `failure` now.
    void failQueuedSingles(const CacheFailure& failure);

    // --- Reads ---
    CacheWorkQueueLoad load() const;
    // The queued count and the item in flight (`generating` is the owner's).
    CacheWorkQueueSummary summary() const;
    std::size_t queuedTotal() const;
    std::size_t heavyInFlightCount() const;
    std::size_t completedCount() const;
    // The item in progress and the paths of every queued item, batches first.
    std::pair<std::optional<std::string>, std::vector<std::string>> queueDetailItems() const;
    CacheProgressSnapshot progressSnapshot(std::size_t limit) const;

private:
    bool dispatchNextWork();
    void answerDroppedWork(std::vector<CacheWorkItem> singles,
                           std::vector<BatchCacheWorkItem> batches,
                           std::map<std::string, std::vector<CacheLevelsCompletion>> waiters,
                           const std::string& reason, bool logCancel);
    bool isInPriorityFolderLocked(const platform::URL& directory) const;

    mutable std::mutex lock_;
    // The counts follow the queues.
    std::size_t queuedCount_ = 0;                       // lock_
    std::size_t batchQueuedCount_ = 0;                  // lock_
    std::size_t inFlight_ = 0;                          // lock_
    std::optional<platform::URL> priorityImage_;        // lock_
    std::string debugCurrentItem_;                      // lock_: path of the item in flight
    std::vector<CacheLevel> debugCurrentResolutions_;   // lock_: its levels
    CacheLane debugCurrentLane_ = CacheLane::prefetch;  // lock_: its lane
    const int concurrency_;
    const Hooks hooks_;

    std::vector<CacheWorkItem> workQueue_;                                    // lock_
    std::vector<BatchCacheWorkItem> batchWorkQueue_;                          // lock_
    std::set<std::string> batchKeys_;                                         // lock_
    std::map<std::string, std::vector<CacheLevelsCompletion>> batchWaiters_;  // lock_
    std::size_t heavyInFlight_ = 0;                                           // lock_
    std::size_t debugCompleted_ = 0;                                          // lock_
    std::optional<platform::URL> priorityDirectory_;                          // lock_
    std::vector<platform::URL> recentVisible_;                                // lock_: newest first
    std::unordered_map<std::string, std::uint64_t> recentVisibleSeq_;         // lock_
    std::uint64_t recentVisibleCounter_ = 0;                                  // lock_
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
