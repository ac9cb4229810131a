/*
 * Single-level and batch items wait in two lists, and a limited number run at once on a shared
 * concurrent queue. An item goes in by enqueue or enqueueBatch, is picked by dispatchNextWork,
 * runs through a hook and gives its place back in finishItem, which starts the next. The pick
 * favours the priority image, then images seen lately, then the rest, while heavy items are held
 * to a smaller number of places. All of this state sits under lock_, which is released before
 * completions and run hooks are called. Blocks sent to the processing queue hold a weak reference
 * to alive_ and do nothing once it has expired.
 */
#include "app/cache/CacheWorkQueue.hpp"

#include <algorithm>
#include <tuple>

#include "platform/Memory.hpp"
#include "platform/Processors.hpp"

namespace quillmarsh {

namespace {
constexpr std::size_t recentVisibleLimit = 300;
}

platform::DispatchQueue cacheProcessingQueue() {
    // The queue object is never deleted, so static destruction at exit does not take it away from
    // blocks still using it.
    static const auto* const queue =
        new platform::DispatchQueue(platform::DispatchQueue::concurrent(
            "com.mossgardener.cache.processing", platform::QoS::utility));
    return *queue;
}

platform::DispatchQueue cacheLevelDecodeQueue() {
    static const auto* const queue =
        new platform::DispatchQueue(platform::DispatchQueue::concurrent(
            "com.mossgardener.cache.level-decodes", platform::QoS::userInitiated,
            {.width = static_cast<int>(platform::usableProcessors()), .newestFirst = true}));
    return *queue;
}

// runSingle, runBatch, isHeavy, releaseJoined and log are called without a check and must be set;
// scheduleLogFlush may be empty. isHeavy is also called with lock_ held, so it must not call back
// into this object.
CacheWorkQueue::CacheWorkQueue(Limits limits, Hooks hooks)
    : concurrency_(limits.concurrency), hooks_(std::move(hooks)) {}

// --- Queuing and batches ---

bool CacheWorkQueue::joinBatch(const std::string& dedupeKey, CacheLevelsCompletion& completion) {
    std::lock_guard guard(lock_);
    // True means the completion was moved into the waiters and the caller must not queue a batch.
    // False leaves the completion with the caller, which now owns the key; the key stays taken
    // until resolveBatchWaiters or dropWork releases it. Test and insert share one hold, so two
    // equal requests cannot both become the first.
    if (batchKeys_.contains(dedupeKey)) {
        batchWaiters_[dedupeKey].push_back(std::move(completion));
        return true;
    }
    batchKeys_.insert(dedupeKey);
    return false;
}

void CacheWorkQueue::resolveBatchWaiters(const std::string& dedupeKey, const CacheLevelURLs& levels,
                                         const CacheLevelsCompletion& completion) {
    std::vector<CacheLevelsCompletion> waiters;
    {
        std::lock_guard guard(lock_);
        // The key and its waiters go in one hold: a request arriving later starts a new batch
        // instead of waiting for an answer already given. The completions run after the hold, so
        // they may queue more work.
        batchKeys_.erase(dedupeKey);
        if (auto it = batchWaiters_.find(dedupeKey); it != batchWaiters_.end()) {
            waiters = std::move(it->second);
            batchWaiters_.erase(it);
        }
    }
    if (completion) completion(levels);
    for (const auto& waiter : waiters) waiter(levels);
}

// --- Priorities ---

void CacheWorkQueue::setPriorityFolder(const std::optional<platform::URL>& folder) {
    std::lock_guard guard(lock_);
    // Clearing the folder leaves the recently seen images as they are; only a new folder prunes
    // them.
    if (!folder) {
        priorityDirectory_.reset();
        return;
    }
    priorityDirectory_ = folder->standardized();
    const std::string root = priorityDirectory_->path();
    const std::optional<std::string> keep =
        priorityImage_ ? std::optional(priorityImage_->path()) : std::nullopt;
    // Images outside the new folder lose their recency, except the priority image. For the folder
    // /a/b, /a/b/c/1.jpg stays and /a/bc/1.jpg goes. The list and the sequence map must lose the
    // same paths, since the dispatch reads the map and the limit is applied through the list.
    std::erase_if(recentVisible_, [&](const platform::URL& url) {
        const std::string path = url.path();
        if (path == keep || cachePathLiesIn(path, root)) return false;
        recentVisibleSeq_.erase(path);
        return true;
    });
}

void CacheWorkQueue::setPriorityImage(const std::optional<platform::URL>& image) {
    std::lock_guard guard(lock_);
    // Standardized because it is compared with the items' standardizedURL; another spelling of the
    // same path would never match.
    priorityImage_ = image ? std::optional(image->standardized()) : std::nullopt;
}

std::optional<platform::URL> CacheWorkQueue::currentPriorityImage() const {
    std::lock_guard guard(lock_);
    return priorityImage_;
}

void CacheWorkQueue::noteVisible(const platform::URL& imageURL) {
    const platform::URL url = imageURL.standardized();
    std::lock_guard guard(lock_);
    // Seeing an image again moves it to the front under a new, higher number, so the list has no
    // duplicates and its back is the image seen longest ago. One insert adds at most one entry, so
    // removing one is enough to return to the limit.
    std::erase(recentVisible_, url);
    recentVisible_.insert(recentVisible_.begin(), url);
    recentVisibleSeq_[url.path()] = ++recentVisibleCounter_;
    if (recentVisible_.size() > recentVisibleLimit) {
        recentVisibleSeq_.erase(recentVisible_.back().path());
        recentVisible_.pop_back();
    }
}

bool CacheWorkQueue::isPriorityImageQueued() const {
    std::lock_guard guard(lock_);
    if (!priorityImage_) return false;
    // Only waiting items are found here; a dispatched one has already left its list.
    return std::ranges::any_of(
               workQueue_,
               [&](const auto& item) { return item.standardizedURL == *priorityImage_; }) ||
           std::ranges::any_of(batchWorkQueue_, [&](const auto& item) {
               return item.standardizedURL == *priorityImage_;
           });
}

bool CacheWorkQueue::hasPriorityWorkQueued() const {
    std::lock_guard guard(lock_);
    // Prefetch items do not count, even when their image is in the priority folder or was seen
    // lately.
    const auto counts = [&](const auto& item) {
        return item.lane == CacheLane::visible &&
               (isInPriorityFolderLocked(item.parentDirectory) ||
                recentVisibleSeq_.contains(item.standardizedURL.path()));
    };
    return std::ranges::any_of(workQueue_, counts) || std::ranges::any_of(batchWorkQueue_, counts);
}

bool CacheWorkQueue::isForegroundImage(const platform::URL& imageURL) const {
    const platform::URL url = imageURL.standardized();
    std::lock_guard guard(lock_);
    return (priorityImage_ && *priorityImage_ == url) || recentVisibleSeq_.contains(url.path());
}

bool CacheWorkQueue::isInPriorityFolderLocked(const platform::URL& directory) const {
    // The caller holds lock_. With no priority folder set, no directory lies in it.
    return priorityDirectory_ && cachePathLiesIn(directory.path(), priorityDirectory_->path());
}

platform::QoS CacheWorkQueue::dispatchQoS(const platform::URL& imageURL, CacheLane lane) const {
    // isForegroundImage takes lock_ itself, so it is asked before the hold below. With the folder
    // /p, a prefetch of /p/x/1.jpg gets utility and one of /q/1.jpg gets background, but either
    // gets userInitiated once it is the priority image or was seen lately.
    if (lane == CacheLane::visible || isForegroundImage(imageURL))
        return platform::QoS::userInitiated;
    const platform::URL url = imageURL.standardized();
    std::lock_guard guard(lock_);
    return isInPriorityFolderLocked(url) ? platform::QoS::utility : platform::QoS::background;
}

std::optional<platform::URL> CacheWorkQueue::priorityFolder() const {
    std::lock_guard guard(lock_);
    return priorityDirectory_;
}

// --- Dropping ---

std::size_t CacheWorkQueue::dropWork(
    const std::function<bool(const platform::URL&, CacheLane)>& matches, const std::string& reason,
    bool logCancel) {
    // Matching items are moved out under lock_ and answered later on the processing queue; items
    // already running are not touched. matches runs with lock_ held, so it must not call back into
    // this object.
    std::vector<CacheWorkItem> singles;
    std::vector<BatchCacheWorkItem> batches;
    std::map<std::string, std::vector<CacheLevelsCompletion>> waiters;
    {
        std::lock_guard guard(lock_);
        std::erase_if(workQueue_, [&](CacheWorkItem& item) {
            if (!matches(item.standardizedURL, item.lane)) return false;
            singles.push_back(std::move(item));
            return true;
        });
        std::erase_if(batchWorkQueue_, [&](BatchCacheWorkItem& item) {
            if (!matches(item.standardizedURL, item.lane)) return false;
            // The key and the waiters leave with the batch, so a later request for the same key
            // starts afresh instead of joining a batch that will not run.
            batchKeys_.erase(item.dedupeKey);
            if (auto it = batchWaiters_.find(item.dedupeKey); it != batchWaiters_.end()) {
                waiters[item.dedupeKey] = std::move(it->second);
                batchWaiters_.erase(it);
            }
            batches.push_back(std::move(item));
            return true;
        });
        // load and summary read these counts rather than the lists, so each change of a list
        // updates them in the same hold.
        queuedCount_ = workQueue_.size();
        batchQueuedCount_ = batchWorkQueue_.size();
    }
    const std::size_t dropped = singles.size() + batches.size();
    if (dropped == 0) return 0;
    answerDroppedWork(std::move(singles), std::move(batches), std::move(waiters), reason,
                      logCancel);
    return dropped;
}

void CacheWorkQueue::answerDroppedWork(
    std::vector<CacheWorkItem> singles, std::vector<BatchCacheWorkItem> batches,
    std::map<std::string, std::vector<CacheLevelsCompletion>> waiters, const std::string& reason,
    bool logCancel) {
    const std::size_t dropped = singles.size() + batches.size();
    if (dropped == 0) return;
    std::weak_ptr<bool> alive = alive_;
    // The items sit behind a shared pointer because the block's own captures are const: through it
    // the block still reaches them as modifiable objects, and copies of the block share one set.
    auto shared =
        std::make_shared<std::tuple<std::vector<CacheWorkItem>, std::vector<BatchCacheWorkItem>,
                                    std::map<std::string, std::vector<CacheLevelsCompletion>>>>(
            std::move(singles), std::move(batches), std::move(waiters));
    cacheProcessingQueue().async(
        platform::QoS::utility, [this, alive, shared, reason, logCancel, dropped] {
            if (alive.expired()) return;
            auto& [singleItems, batchItems, batchWaiters] = *shared;
            const CacheFailure cancelled{CacheError::failedToLoadImage, reason};
            for (CacheWorkItem& item : singleItems) {
                const auto joined = hooks_.releaseJoined(item);
                if (item.completion) item.completion(std::unexpected(cancelled));
                for (const auto& waiter : joined) waiter(std::unexpected(cancelled));
            }
            for (BatchCacheWorkItem& item : batchItems) {
                // A levels completion can carry no error, so a dropped batch answers with the
                // levels it already had; the reason appears only in the log line. Indexing the map
                // gives an empty list for a batch that no one joined.
                if (item.completion) item.completion(item.existingCaches);
                for (const auto& waiter : batchWaiters[item.dedupeKey]) waiter(item.existingCaches);
            }
            if (logCancel)
                hooks_.log("🧹 CACHE: cancelled " + std::to_string(dropped) + " queued jobs (" +
                           reason + ")");
        });
}

void CacheWorkQueue::failQueuedSingles(const CacheFailure& failure) {
    // Unlike dropWork, this answers on the calling thread and leaves batches queued. The
    // completions run after the hold.
    std::vector<CacheWorkItem> dropped;
    {
        std::lock_guard guard(lock_);
        dropped = std::move(workQueue_);
        // A moved-from vector has no promised content, so it is emptied explicitly to agree with
        // the count of 0.
        workQueue_.clear();
        queuedCount_ = 0;
    }
    for (CacheWorkItem& item : dropped) {
        const auto joined = hooks_.releaseJoined(item);
        if (item.completion) item.completion(std::unexpected(failure));
        for (const auto& waiter : joined) waiter(std::unexpected(failure));
    }
}

// --- Dispatch and places ---

void CacheWorkQueue::enqueue(CacheWorkItem item) {
    {
        std::lock_guard guard(lock_);
        workQueue_.push_back(std::move(item));
        queuedCount_ = workQueue_.size();
    }
    if (hooks_.scheduleLogFlush) hooks_.scheduleLogFlush();
    // Called after the hold ends, since it takes lock_ itself.
    startWorkWhilePossible();
}

void CacheWorkQueue::enqueueBatch(BatchCacheWorkItem item) {
    {
        std::lock_guard guard(lock_);
        batchWorkQueue_.push_back(std::move(item));
        batchQueuedCount_ = batchWorkQueue_.size();
    }
    if (hooks_.scheduleLogFlush) hooks_.scheduleLogFlush();
    startWorkWhilePossible();
}

void CacheWorkQueue::startWorkWhilePossible() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            // Another thread may take the last place between this check and the dispatch, so
            // dispatchNextWork checks again in its own hold. It also returns false when only heavy
            // items wait and none may start; the loop then ends, and the next finishItem or
            // enqueue tries again.
            if (inFlight_ >= static_cast<std::size_t>(concurrency_) ||
                (workQueue_.empty() && batchWorkQueue_.empty()))
                return;
        }
        if (!dispatchNextWork()) return;
    }
}

bool CacheWorkQueue::dispatchNextWork() {
    std::optional<CacheWorkItem> single;
    std::optional<BatchCacheWorkItem> batch;
    {
        std::lock_guard guard(lock_);
        if (inFlight_ >= static_cast<std::size_t>(concurrency_)) return false;
        const std::size_t heavy = heavyInFlight_;
        // With a priority image set, a recently seen heavy item starts only when no heavy one
        // runs, which leaves the second heavy place to the priority image. Without one, two may
        // run: with heavy at 1, the test is 1 < 1 in the first case and 1 < 2 in the second.
        const bool recencyHeavyAllowed = heavy < (priorityImage_ ? 1u : 2u);
        auto isHeavy = [this](const auto& item) {
            return hooks_.isHeavy(item.imageURL, item.xmpTransform);
        };
        auto take = [](auto& queue, std::size_t index, auto& out) {
            out = std::move(queue[index]);
            // Erasing in place keeps the others in queuing order, which firstWhere relies on to
            // find the oldest match.
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(index));
        };
        auto firstWhere = [](const auto& queue, auto&& predicate) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < queue.size(); ++i)
                if (predicate(queue[i])) return i;
            return std::nullopt;
        };
        auto mostRecent = [&](const auto& queue) -> std::optional<std::size_t> {
            std::optional<std::size_t> best;
            std::uint64_t bestSeq = 0;
            for (std::size_t i = 0; i < queue.size(); ++i) {
                auto it = recentVisibleSeq_.find(queue[i].standardizedURL.path());
                // Only a strictly higher number replaces the best, so among several items of one
                // image the oldest wins: numbers 4, 9, 9 give index 1. The heavy test comes last,
                // so it is asked only for items that would win.
                if (it == recentVisibleSeq_.end() || it->second == 0 || it->second <= bestSeq)
                    continue;
                if (!recencyHeavyAllowed && isHeavy(queue[i])) continue;
                best = i;
                bestSeq = it->second;
            }
            return best;
        };
        auto lightOrAllowed = [&](bool allowed) {
            // allowed is captured by value because the returned predicate outlives the call whose
            // parameter it is.
            return [&, allowed](const auto& item) { return allowed || !isHeavy(item); };
        };
        auto inFolder = [&](const auto& item) {
            return isInPriorityFolderLocked(item.parentDirectory) && (heavy == 0 || !isHeavy(item));
        };
        std::optional<std::size_t> index;
        if (priorityImage_) {
            auto isPriority = [&](const auto& item) {
                return item.standardizedURL == *priorityImage_ && lightOrAllowed(heavy < 2)(item);
            };
            // The assignment is intended: the test asks whether an index was found, so index 0
            // counts as a match. The priority image may be heavy while fewer than two heavy items
            // run.
            if ((index = firstWhere(workQueue_, isPriority)))
                take(workQueue_, *index, single);
            else if ((index = firstWhere(batchWorkQueue_, isPriority)))
                take(batchWorkQueue_, *index, batch);
        }
        if (!single && !batch && !recentVisibleSeq_.empty()) {
            // Any recently seen single goes before any such batch, even when the batch's image was
            // seen later.
            if ((index = mostRecent(workQueue_)))
                take(workQueue_, *index, single);
            else if ((index = mostRecent(batchWorkQueue_)))
                take(batchWorkQueue_, *index, batch);
        }
        // Here batches go before singles: a batch from any folder precedes a single from the
        // priority folder. Within each list the priority folder comes first, and a heavy item
        // starts only when no other heavy one runs.
        if (!single && !batch) {
            if ((index = firstWhere(batchWorkQueue_, inFolder)))
                take(batchWorkQueue_, *index, batch);
            else if ((index = firstWhere(batchWorkQueue_, lightOrAllowed(heavy == 0))))
                take(batchWorkQueue_, *index, batch);
            else if ((index = firstWhere(workQueue_, inFolder)))
                take(workQueue_, *index, single);
            else if ((index = firstWhere(workQueue_, lightOrAllowed(heavy == 0))))
                take(workQueue_, *index, single);
        }
        if (!single && !batch) return false;
        queuedCount_ = workQueue_.size();
        batchQueuedCount_ = batchWorkQueue_.size();
        // Noted before the item is moved into its block. It names the item dispatched last, which
        // may end before others that are still running.
        debugCurrentItem_ = single ? single->imageURL.path() : batch->imageURL.path();
        debugCurrentResolutions_ =
            single ? std::vector<CacheLevel>{single->resolution} : batch->resolutions;
        debugCurrentLane_ = single ? single->lane : batch->lane;
        // The place is taken in the same hold that removed the item, so threads dispatching
        // together cannot exceed concurrency_. Each run must end in one finishItem call, or its
        // place stays taken.
        ++inFlight_;
        if (single ? isHeavy(*single) : isHeavy(*batch)) ++heavyInFlight_;
    }
    std::weak_ptr<bool> alive = alive_;
    if (single) {
        // dispatchQoS takes lock_ itself, so it is asked after the hold, and before the item is
        // moved away.
        const platform::QoS qos = dispatchQoS(single->imageURL, single->lane);
        cacheProcessingQueue().async(qos, [this, alive, item = std::move(*single)] {
            if (!alive.expired()) hooks_.runSingle(std::move(item));
        });
    } else {
        const platform::QoS qos = dispatchQoS(batch->imageURL, batch->lane);
        cacheProcessingQueue().async(qos, [this, alive, item = std::move(*batch)] {
            if (!alive.expired()) hooks_.runBatch(std::move(item));
        });
    }
    return true;
}

void CacheWorkQueue::finishItem(const platform::URL& imageURL, const XMPTransformState& state) {
    {
        std::lock_guard guard(lock_);
        // Counts items that ended, whatever their outcome.
        ++debugCompleted_;
    }
    // The answer must be the one isHeavy gave at dispatch, so the state passed in has to be the
    // item's own; otherwise heavyInFlight_ would drift from what is really running.
    const bool heavy = hooks_.isHeavy(imageURL, state);
    bool drained = false;
    {
        std::lock_guard guard(lock_);
        // The counts are unsigned: taking one from 0 would wrap to a huge number and block every
        // later dispatch.
        if (inFlight_ > 0) --inFlight_;
        if (heavy && heavyInFlight_ > 0) --heavyInFlight_;
        drained = inFlight_ == 0 && workQueue_.empty() && batchWorkQueue_.empty();
    }
    // The pixel buffers of a burst of work go back to the system with it.
    if (drained) platform::Memory::releaseFree();
    // Comes after the place is given back. Ending a heavy item can also let through heavy ones
    // that were held back while places were free.
    startWorkWhilePossible();
}

// --- Reads ---

CacheWorkQueueLoad CacheWorkQueue::load() const {
    std::lock_guard guard(lock_);
    return {queuedCount_, batchQueuedCount_, inFlight_};
}

CacheWorkQueueSummary CacheWorkQueue::summary() const {
    std::lock_guard guard(lock_);
    CacheWorkQueueSummary summary;
    summary.queued = queuedCount_ + batchQueuedCount_;
    // The noted item outlives its run, so it is reported only while something is in flight.
    if (inFlight_ > 0) summary.currentItem = debugCurrentItem_;
    return summary;
}

std::size_t CacheWorkQueue::queuedTotal() const {
    std::lock_guard guard(lock_);
    return workQueue_.size() + batchWorkQueue_.size();
}

std::size_t CacheWorkQueue::heavyInFlightCount() const {
    std::lock_guard guard(lock_);
    return heavyInFlight_;
}

std::size_t CacheWorkQueue::completedCount() const {
    std::lock_guard guard(lock_);
    return debugCompleted_;
}

std::pair<std::optional<std::string>, std::vector<std::string>> CacheWorkQueue::queueDetailItems()
    const {
    std::lock_guard guard(lock_);
    std::pair<std::optional<std::string>, std::vector<std::string>> detail;
    if (inFlight_ > 0 && !debugCurrentItem_.empty()) detail.first = debugCurrentItem_;
    // Batches are listed before singles, each in queuing order; this is not the order in which
    // they will start.
    for (const auto& item : batchWorkQueue_) detail.second.push_back(item.imageURL.path());
    for (const auto& item : workQueue_) detail.second.push_back(item.imageURL.path());
    return detail;
}

CacheProgressSnapshot CacheWorkQueue::progressSnapshot(std::size_t limit) const {
    std::lock_guard guard(lock_);
    CacheProgressSnapshot snapshot;
    if (inFlight_ > 0 && !debugCurrentItem_.empty())
        snapshot.currentItem =
            CacheProgressItem{debugCurrentItem_, debugCurrentResolutions_, debugCurrentLane_};
    // Queued items come in runs of one folder: its answer is kept while the
    // folder stays the same. Levels are copied only for the listed items.
    const platform::URL* lastParent = nullptr;
    bool lastInPriority = false;
    // Called for every queued item, so the counts cover all of them while the list stops at the
    // limit. With a limit of 2 and 5 queued, 2 of them visible, it lists 2 and counts 2 visible
    // and 3 prefetch.
    auto counted = [&](const platform::URL& parent, CacheLane lane) {
        if (lane == CacheLane::visible) {
            ++snapshot.visibleCount;
        } else {
            if (!lastParent || !(*lastParent == parent)) {
                lastParent = &parent;
                lastInPriority = isInPriorityFolderLocked(parent);
            }
            if (lastInPriority) ++snapshot.prefetchInOpenFolderCount;
        }
        return snapshot.queuedItems.size() < limit;
    };
    for (const auto& item : batchWorkQueue_)
        if (counted(item.parentDirectory, item.lane))
            snapshot.queuedItems.push_back({item.imageURL.path(), item.resolutions, item.lane});
    for (const auto& item : workQueue_)
        if (counted(item.parentDirectory, item.lane))
            snapshot.queuedItems.push_back({item.imageURL.path(), {item.resolution}, item.lane});
    // There are two lanes, so whatever is not visible is prefetch; visibleCount cannot exceed the
    // total.
    snapshot.prefetchCount = batchWorkQueue_.size() + workQueue_.size() - snapshot.visibleCount;
    snapshot.completedCount = debugCompleted_;
    return snapshot;
}

}  // namespace quillmarsh
