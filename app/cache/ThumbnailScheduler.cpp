// The folder walk, its pump, the courtesy queue and the background pauses.
#include "app/cache/ThumbnailScheduler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/CacheStatScope.hpp"
#include "app/cache/ImageCacheBusy.hpp"
#include "app/log/BufferedLogger.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

// Deadlines and durations below compare seconds from this one clock, so windows set in one method
// can be tested in another.
double absoluteNow() {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

// Listing indexes, work keys and folder scopes are built from this form; comparing a raw path with
// one of them could miss a match.
std::string standardizedPath(const platform::URL& url) {
    return url.standardized().path();
}

std::string lowered(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for a negative char, which a
    // UTF-8 byte can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

using platform::FileFacts::lowercasedExtension;

// A path inside a folder: equal to its root, or below it.
struct FolderScope {
    std::string root;
    std::string prefix;
    // "/Photos/" becomes root "/Photos" and prefix "/Photos/". The size test keeps "/" itself from
    // being trimmed to nothing.
    explicit FolderScope(std::string path) : root(std::move(path)) {
        if (root.size() >= 2 && root.back() == '/') root.pop_back();
        prefix = root == "/" ? "/" : root + "/";
    }
    // The prefix ends in a slash, so "/Photos2/a.jpg" is not taken for a file inside "/Photos".
    bool contains(const std::string& path) const {
        return path == root || path.starts_with(prefix);
    }
};

}  // namespace

// --- FolderWalk ---

ThumbnailScheduler::FolderWalk::FolderWalk(platform::URL folderURL, std::vector<platform::URL> list,
                                           Resolution level)
    : folder(std::move(folderURL)),
      resolution(level),
      handled(list.size(), false),
      remaining(list.size()) {
    // The listing sits behind a shared pointer, so copying a walk, as walkStep and upcomingPaths
    // do, shares the URLs and copies just the progress.
    auto made = std::make_shared<Listing>();
    // A path listed twice maps to its last position, while both positions stay in the walk.
    for (std::size_t i = 0; i < list.size(); ++i) made->indexByPath[standardizedPath(list[i])] = i;
    // Moved only now, because the sizes and the index above are still read from the list.
    made->urls = std::move(list);
    listing = std::move(made);
}

// Restarts the order around an index without touching `handled`, so files already taken are passed
// over and `remaining` stays right.
void ThumbnailScheduler::FolderWalk::moveTo(std::int64_t index) {
    anchor = hi = index;
    lo = index - 1;
    stride = 0;
}

// Walks outward from the anchor, several files forward for one backward. With forwardPerBackward
// at 3 and the anchor at 5, the order is 5, 6, 7, 4, 8, 9, 10, 3. A position already handled still
// uses up its turn.
std::optional<std::size_t> ThumbnailScheduler::FolderWalk::takeNext() {
    const auto count = static_cast<std::int64_t>(handled.size());
    for (;;) {
        std::int64_t index = 0;
        // Past the end the walk goes backward one by one; with both ends used up there is nothing
        // left. The opposite case, no files before the anchor, goes forward whatever the stride.
        if (hi >= count) {
            if (lo < 0) return std::nullopt;
            index = lo--;
            stride = 0;
        } else if (lo < 0 || stride < forwardPerBackward) {
            index = hi++;
            ++stride;
        } else {
            index = lo--;
            stride = 0;
        }
        const auto at = static_cast<std::size_t>(index);
        if (handled[at]) continue;
        handled[at] = true;
        // `remaining` must equal the number of false flags in `handled`; code that sets a flag
        // elsewhere has to lower it too.
        --remaining;
        return at;
    }
}

// --- Construction ---

ThumbnailScheduler::ThumbnailScheduler() : ThumbnailScheduler(Collaborators{}) {}

// Fills in just the hooks the caller left empty, so a test can replace one and keep the rest. The
// power and governor hooks may stay empty: their accessors fall back at each call.
ThumbnailScheduler::ThumbnailScheduler(Collaborators collaborators)
    : c_(std::move(collaborators)),
      queue_("com.mossgardener.thumbnail.scheduler", platform::QoS::utility),
      folderStarted_(absoluteNow()) {
    // Looks the shared cache up at each call instead of keeping a pointer, so building the
    // scheduler does not touch the cache.
    auto cache = [] { return &MultiResolutionCache::shared(); };
    if (!c_.isKnownUndecodable)
        c_.isKnownUndecodable = [cache](const platform::URL& url) {
            return cache()->isKnownUndecodable(url);
        };
    if (!c_.needsNoWork)
        c_.needsNoWork = [cache](const platform::URL& url, Resolution level) {
            return cache()->needsNoWork(url, level);
        };
    if (!c_.requestLevels)
        c_.requestLevels = [cache](const platform::URL& url, std::vector<Resolution> levels,
                                   MultiResolutionCache::LevelsCompletion completion) {
            cache()->requestLevels(url, std::move(levels), MultiResolutionCache::Lane::prefetch, 0,
                                   false, std::move(completion));
        };
    if (!c_.failedAttempts)
        c_.failedAttempts = [cache](const platform::URL& url) {
            return cache()->failedAttempts(url);
        };
    if (!c_.dropQueuedPrefetchWork)
        c_.dropQueuedPrefetchWork = [cache] { cache()->dropQueuedPrefetchWork(); };
    if (!c_.dropQueuedWork)
        c_.dropQueuedWork = [cache](const std::string& path) { cache()->dropQueuedWork(path); };
    if (!c_.cacheBusy) c_.cacheBusy = imageCacheIsBusy;
    if (!c_.isPriorityImageQueued)
        c_.isPriorityImageQueued = [cache] { return cache()->isPriorityImageQueued(); };
    if (!c_.isOpenInEditor)
        c_.isOpenInEditor = [](const std::string& path) {
            return cameraraw::RawEditorOpenFiles::isOpen(platform::URL::fileURL(path));
        };
    // A folder with no external volume root is never reported missing; one that has a root is
    // missing while that root is not mounted.
    if (!c_.isOnMissingVolume)
        c_.isOnMissingVolume = [](const platform::URL& folder) {
            const auto root = platform::Volumes::externalVolumeRoot(folder.path());
            return root && !platform::Volumes::shared().isMounted(*root);
        };
    if (!c_.listPrewarmFiles) c_.listPrewarmFiles = &ThumbnailScheduler::listPrewarmFiles;
    if (!c_.log) c_.log = [](std::string line) { BufferedLogger::log(std::move(line)); };
}

ThumbnailScheduler& ThumbnailScheduler::shared() {
    return platform::SharedInstance<ThumbnailScheduler>::get();
}

std::shared_ptr<ThumbnailScheduler> ThumbnailScheduler::sharedPointer() {
    return platform::SharedInstance<ThumbnailScheduler>::pointer();
}

void ThumbnailScheduler::log(std::string line) const {
    c_.log(std::move(line));
}

platform::PowerState& ThumbnailScheduler::power() const {
    return c_.power ? c_.power() : platform::PowerState::shared();
}

BTBackgroundGovernor& ThumbnailScheduler::governor() const {
    return c_.governor ? c_.governor() : BTBackgroundGovernor::shared();
}

bool ThumbnailScheduler::cacheBusy() const {
    return c_.cacheBusy();
}

bool ThumbnailScheduler::isPriorityImageQueued() const {
    return c_.isPriorityImageQueued();
}

bool ThumbnailScheduler::isOpenInEditor(const std::string& path) const {
    return c_.isOpenInEditor(path);
}

// One key per file and level, such as "/a/b.jpg#256" for a 256-pixel level, so the same file can
// be wanted at two levels at once.
std::string ThumbnailScheduler::workKey(const platform::URL& imageURL, Resolution level) {
    return standardizedPath(imageURL) + "#" + std::to_string(pixelSize(level));
}

// The queued block holds a weak pointer: it does not keep the scheduler alive and does nothing
// once the scheduler is gone. The scheduler must therefore be owned by a shared_ptr, or no block
// would run.
void ThumbnailScheduler::submit(std::function<void(ThumbnailScheduler&)> block, double delay) {
    auto weak = weak_from_this();
    auto run = [weak, block = std::move(block)] {
        if (auto self = weak.lock()) block(*self);
    };
    if (delay > 0) {
        queue_.asyncAfter(delay, std::move(run));
    } else {
        queue_.async(std::move(run));
    }
}

void ThumbnailScheduler::submitPumpStep(double delay) {
    {
        std::lock_guard guard(stateLock);
        // Immediate requests collapse into the step already queued. That holds for a delayed step
        // too, so a completion arriving during a pause does not cut the pause short.
        if (stepQueued_ && delay <= 0) return;
        stepQueued_ = true;
    }
    submit([](ThumbnailScheduler& self) { self.pumpStep(); }, delay);
}

// --- The open folder ---

void ThumbnailScheduler::folderOpening(const platform::URL& folder) {
    const double now = absoluteNow();
    {
        std::lock_guard guard(stateLock);
        // The opening expires by itself after openingWindow, so a listing that never arrives
        // cannot hold background work back for good.
        opening_ = Opening{standardizedPath(folder), now, now + openingWindow};
    }
    log("🧭 SCHEDULER: apro " + folder.lastPathComponent() + " — lo sfondo aspetta il cammino");
}

// Opening covers three stages in turn: waiting for the listing, files not yet taken from the walk,
// and files requested but not finished.
bool ThumbnailScheduler::isOpeningFolder() const {
    const double now = absoluteNow();
    std::lock_guard guard(stateLock);
    if (opening_ && now < opening_->until) return true;
    if (walk && walk->remaining >= 1) return true;
    return outstanding_ > 0;
}

void ThumbnailScheduler::folderListedEmpty(const platform::URL& folder) {
    const std::string path = standardizedPath(folder);
    std::lock_guard guard(stateLock);
    // The path must match, so a late report about an earlier folder leaves a newer opening alone.
    if (opening_ && opening_->folder == path) opening_.reset();
}

void ThumbnailScheduler::folderListed(const platform::URL& folder,
                                      const std::vector<platform::URL>& urls) {
    // Read before the hop to the queue, so the walk uses the level in force when the listing
    // arrived.
    const Resolution level = gridThumbnailResolution();
    submit(
        [folder, urls, level](ThumbnailScheduler& self) { self.setFolder(folder, urls, level); });
}

// Installs the walk for a listing. The new walk is built without the lock, then swapped in
// together with its counters, and the generation number cuts off whatever the previous walk still
// has in flight.
void ThumbnailScheduler::setFolder(const platform::URL& folderURL,
                                   const std::vector<platform::URL>& urls, Resolution level) {
    const platform::URL folder = folderURL.standardized();
    const std::string folderPath = folder.path();
    bool sameFolder = false;
    std::optional<std::string> oldName;
    std::size_t oldRemaining = 0;
    std::int64_t oldAnchor = 0;
    {
        std::unique_lock guard(stateLock);
        sameFolder = currentFolder_ == folder;
        // A repeated listing with the same folder, count and level keeps the walk and its
        // progress; it merely closes the opening and restarts an idle pump.
        if (sameFolder && walk && walk->urls().size() == urls.size() && walk->resolution == level) {
            if (opening_ && opening_->folder == folderPath) opening_.reset();
            const bool kick = walk->remaining >= 1 && !pumping_;
            // Released first because kickPump takes stateLock itself.
            guard.unlock();
            if (kick) kickPump();
            return;
        }
        if (walk) {
            oldName = walk->folder.lastPathComponent();
            oldRemaining = walk->remaining;
            oldAnchor = walk->anchor;
        }
    }

    // Standardizing the path of each file takes time in a large folder, so it happens before the
    // lock is taken again.
    FolderWalk next(folder, urls, level);
    std::size_t undecodable = 0;
    for (std::size_t i = 0; i < next.urls().size(); ++i) {
        if (MultiResolutionCache::isUndecodableExtension(lowercasedExtension(next.urls()[i]))) {
            // Marked as handled from the start, these files are never requested and count neither
            // in `remaining` nor in the folder's total.
            next.handled[i] = true;
            --next.remaining;
            ++undecodable;
        }
    }
    // A changed listing of the same folder keeps the position being looked at: an old anchor of 90
    // in a list now 50 long becomes 49. An empty list is left out because its upper bound would be
    // -1, below the lower one, which std::clamp does not allow.
    if (sameFolder && !next.urls().empty()) {
        next.moveTo(std::clamp<std::int64_t>(oldAnchor, 0,
                                             static_cast<std::int64_t>(next.urls().size()) - 1));
    }

    const double now = absoluteNow();
    std::optional<long long> readyMilliseconds;
    const std::size_t remaining = next.remaining;
    {
        std::lock_guard guard(stateLock);
        // The opening ends under the same lock that installs the walk, so isOpeningFolder sees no
        // gap between the two.
        if (opening_ && opening_->folder == folderPath) {
            readyMilliseconds = std::llround((now - opening_->started) * 1000);
            opening_.reset();
        }
        // Completions carry the generation they were requested under. Raising it makes the older
        // ones return before they touch the counters, which is why `outstanding_` can restart from
        // zero.
        next.generation = ++generation_;
        walk = std::move(next);
        outstanding_ = 0;
        currentFolder_ = folder;
        doneThisFolder_ = doneAtLastLog_ = 0;
        // Zero tells walkItemFinished that there is no earlier progress line to measure a rate
        // from.
        lastProgressLog_ = 0;
        totalThisFolder_ = remaining;
        folderStarted_ = now;
        // Claimed here, so a kickPump from another thread does not start a second pump before the
        // first step is queued.
        if (remaining > 0) pumping_ = true;
    }

    if (!sameFolder) {
        if (oldName && oldRemaining >= 1) {
            log(fmt::format(
                "🧹 SCHEDULER: {} — {} miniature abbandonate al cambio cartella → {}",
                *oldName, oldRemaining, folder.lastPathComponent()));
        }
        // Only a change of folder drops the queued prefetch work; a new listing of the same folder
        // leaves its requests queued.
        c_.dropQueuedPrefetchWork();
    }
    std::string line = fmt::format("🧊 PRECACHE: {} — {} da fare @{}px",
                                   folder.lastPathComponent(), remaining, pixelSize(level));
    if (readyMilliseconds)
        line += fmt::format(" (cammino pronto {}ms dopo l'apertura)", *readyMilliseconds);
    if (undecodable > 0) line += fmt::format(" ({} indecodificabili esclusi)", undecodable);
    log(std::move(line));
    if (remaining >= 1) {
        {
            std::lock_guard guard(stateLock);
            // Queued directly rather than through submitPumpStep, which would drop the request if
            // a delayed step were pending. The new folder's first step does not wait for an old
            // pause.
            stepQueued_ = true;
        }
        submit([](ThumbnailScheduler& self) { self.pumpStep(); });
    }
}

void ThumbnailScheduler::noteVisibleItem(const platform::URL& imageURL) {
    submit([path = standardizedPath(imageURL)](ThumbnailScheduler& self) { self.reanchor(path); });
}

void ThumbnailScheduler::reanchor(const std::string& path) {
    bool moved = false;
    bool idle = false;
    {
        std::lock_guard guard(stateLock);
        if (walk && !walk->urls().empty()) {
            // A path outside the listing, or already the anchor, moves nothing.
            if (auto it = walk->indexByPath().find(path);
                it != walk->indexByPath().end() &&
                static_cast<std::int64_t>(it->second) != walk->anchor) {
                walk->moveTo(
                    std::min<std::int64_t>(static_cast<std::int64_t>(it->second),
                                           static_cast<std::int64_t>(walk->urls().size()) - 1));
                moved = true;
            }
        }
        idle = !pumping_;
    }
    // Also wakes an idle pump when nothing moved; kickPump returns by itself if the pump is
    // running or no work is left.
    if (moved || idle) kickPump();
}

// Plays the walk forward on a copy, so asking for the next paths does not take them from the real
// walk.
std::vector<std::string> ThumbnailScheduler::upcomingPaths() const {
    std::optional<FolderWalk> copy;
    {
        std::lock_guard guard(stateLock);
        copy = walk;
    }
    std::vector<std::string> paths;
    if (!copy) return paths;
    while (paths.size() < upcomingLimit) {
        const auto index = copy->takeNext();
        if (!index) break;
        paths.push_back(copy->urls()[*index].path());
    }
    return paths;
}

// Files already requested are not counted: they have left both the walk and the courtesy queue.
std::size_t ThumbnailScheduler::pendingCount() const {
    std::lock_guard guard(stateLock);
    return (walk ? walk->remaining : 0) + deferred.size();
}

// --- Pump ---

void ThumbnailScheduler::kickPump() {
    {
        std::lock_guard guard(stateLock);
        // The test and the claim below share one lock, so two callers cannot both start the pump.
        if (pumping_ || !((walk && walk->remaining > 0) || !deferred.empty())) return;
        pumping_ = true;
    }
    submitPumpStep();
}

// One step of the pump. The open folder comes first; the courtesy queue is served only when the
// walk has no file left to take.
void ThumbnailScheduler::pumpStep() {
    std::int64_t generation = 0;
    bool walkHasFiles = false;
    std::size_t outstanding = 0;
    {
        std::lock_guard guard(stateLock);
        // Cleared before any work, so a request made while this step runs queues another one
        // instead of being lost.
        stepQueued_ = false;
        generation = generation_;
        walkHasFiles = walk && walk->remaining > 0;
        outstanding = outstanding_;
    }
    if (!walkHasFiles) {
        serveCourtesy();
        return;
    }
    // No new step is queued here: walkItemFinished queues it when enough requests have ended.
    if (outstanding >= maxInFlight) return;
    // The open folder waits for heat and the editor alone. User input and a busy cache hold back
    // just the courtesy queue, through backgroundPause.
    if (const auto pause = editorPause()) {
        submitPumpStep(*pause);
        return;
    }
    walkStep(generation);
}

// Takes the next files from a copy of the walk, checks them without the lock, then writes the copy
// back and requests what still needs work.
void ThumbnailScheduler::walkStep(std::int64_t generation) {
    std::optional<FolderWalk> copy;
    std::size_t budget = 0;
    {
        std::lock_guard guard(stateLock);
        if (!walk || walk->generation != generation) return;
        copy = walk;
        // The inner minimum keeps the unsigned subtraction from wrapping. With a limit of 8 and 6
        // outstanding, the step may request 2.
        budget = maxInFlight - std::min(outstanding_, maxInFlight);
    }
    const std::int64_t notedAnchor = copy->anchor;
    const Resolution level = copy->resolution;
    std::vector<platform::URL> batch;
    std::size_t examined = 0;
    std::size_t undecodable = 0;
    std::size_t served = 0;
    // One look at each file for all its checks, and one at their folder for
    // the whole step.
    std::optional<CacheStatScope> oneLook(std::in_place);
    // Two limits: the free request slots, and the number of files looked at, so a folder already
    // cached does not turn into one very long step.
    while (batch.size() < budget && examined < filesPerStep) {
        const auto index = copy->takeNext();
        if (!index) break;
        ++examined;
        const platform::URL& url = copy->urls()[*index];
        // The file has been taken from the walk, so this walk does not come back to it.
        if (isOpenInEditor(standardizedPath(url))) continue;
        if (c_.isKnownUndecodable(url)) {
            ++undecodable;
            continue;
        }
        if (c_.needsNoWork(url, level)) {
            ++served;
            continue;
        }
        batch.push_back(url);
    }
    // The look ends with the checks, before the lock is taken and the requests go out.
    oneLook.reset();

    std::size_t outstanding = 0;
    {
        std::lock_guard guard(stateLock);
        // The folder may have changed while the lock was free; the copy is then dropped and
        // nothing is requested.
        if (!walk || walk->generation != generation) return;
        // Taking files never changes the anchor, so a difference means reanchor moved the live
        // walk meanwhile. Without this the write-back below would undo that move.
        if (walk->anchor != notedAnchor && !copy->urls().empty()) {
            copy->moveTo(std::clamp<std::int64_t>(
                walk->anchor, 0, static_cast<std::int64_t>(copy->urls().size()) - 1));
        }
        walk = copy;
        // Counted before any request goes out, so a completion that comes at once finds its own
        // place in the count.
        outstanding_ += batch.size();
        doneThisFolder_ += served;
        // Files already served raise the done count, while undecodable ones lower the total: 100
        // files with 3 undecodable leave 97 to reach.
        totalThisFolder_ -= std::min(totalThisFolder_, undecodable);
        outstanding = outstanding_;
    }

    for (const auto& url : batch) {
        {
            std::lock_guard guard(stateLock);
            // Registered before the request because the completion erases it; in the other order a
            // quick completion could leave the key behind, and enqueueCourtesy would go on
            // skipping that file.
            inFlightKeys_.insert(workKey(url, level));
        }
        requestWalkItem(url, level, generation);
    }
    if (copy->remaining != 0) {
        // Free slots remain when the files looked at were mostly served already, so the walk goes
        // on at once. With the slots full, the completions queue the next step.
        if (outstanding < maxInFlight) submitPumpStep();
    } else if (outstanding == 0) {
        // The last files needed no request, so no completion will come to close the walk.
        finishWalkIfDone(generation);
    }
}

std::optional<double> ThumbnailScheduler::editorPause() const {
    if (platform::isHot(power().thermalState())) return hotPause;
    const double now = absoluteNow();
    std::lock_guard guard(gateLock_);
    // Waits for the rest of the window, 1.5 seconds if it ends at 100.0 and it is now 98.5, but
    // not less than leastPause, so a tiny remainder does not make the pump spin.
    if (now < editorBusyUntil_) return std::max(editorBusyUntil_ - now, leastPause);
    return std::nullopt;
}

void ThumbnailScheduler::requestWalkItem(const platform::URL& url, Resolution level,
                                         std::int64_t generation) {
    auto weak = weak_from_this();
    // The delivered URLs are ignored: a request that ended without a level counts as finished just
    // the same.
    c_.requestLevels(url, {level}, [weak, url, level, generation](MultiResolutionCache::LevelURLs) {
        if (auto self = weak.lock()) self->walkItemFinished(url, level, generation);
    });
}

void ThumbnailScheduler::walkItemFinished(const platform::URL& imageURL, Resolution level,
                                          std::int64_t generation) {
    const double now = absoluteNow();
    std::optional<std::string> progress;
    bool more = false;
    std::size_t outstanding = 0;
    {
        std::lock_guard guard(stateLock);
        // Erased before the generation test, since a request from an abandoned walk must still
        // free its key.
        inFlightKeys_.erase(workKey(imageURL, level));
        if (generation != generation_) return;
        outstanding_ -= std::min<std::size_t>(outstanding_, 1);
        ++doneThisFolder_;
        outstanding = outstanding_;
        more = walk && walk->remaining > 0;
        if (more && now - lastProgressLog_ >= progressInterval) {
            // Files per second since the last progress line: 30 done then and 90 now, 2 seconds
            // apart, give 30. The first line has no earlier time and assumes one second.
            const double span = lastProgressLog_ > 0 ? now - lastProgressLog_ : 1.0;
            const double rate = static_cast<double>(doneThisFolder_ - doneAtLastLog_) / span;
            lastProgressLog_ = now;
            doneAtLastLog_ = doneThisFolder_;
            progress = fmt::format("🖼️ CODA: {}/{} · {:.0f}/s · {} in volo", doneThisFolder_,
                                   totalThisFolder_, rate, outstanding);
        }
    }
    if (progress) log(std::move(*progress));
    if (more) {
        // Refilling waits until the requests in flight fall to refillAt, so slots are filled in
        // groups rather than one by one.
        if (outstanding <= refillAt) submitPumpStep();
    } else if (outstanding == 0) {
        // Moved to the scheduler's queue, so the closing step does not run inside the cache's
        // completion.
        submit([generation](ThumbnailScheduler& self) { self.finishWalkIfDone(generation); });
    }
}

// Closes a finished walk and hands the pump to the courtesy queue. If the walk is not finished but
// work is left and the pump is idle, it restarts the pump instead.
void ThumbnailScheduler::finishWalkIfDone(std::int64_t generation) {
    std::size_t total = 0;
    std::size_t done = 0;
    std::string name = "?";
    double seconds = 0;
    bool courtesyWaiting = false;
    {
        std::lock_guard guard(stateLock);
        const bool walkDone =
            generation == generation_ && (!walk || walk->remaining == 0) && outstanding_ == 0;
        if (!walkDone) {
            const bool nothingLeft = !(walk && walk->remaining > 0) && deferred.empty();
            if (pumping_ || nothingLeft) return;
            pumping_ = true;
        } else {
            total = totalThisFolder_;
            done = doneThisFolder_;
            if (currentFolder_) name = currentFolder_->lastPathComponent();
            seconds = absoluteNow() - folderStarted_;
            // Zeroed so that a second call for the same walk finds a total of 0 and does not log
            // the completion again.
            totalThisFolder_ = doneThisFolder_ = 0;
            courtesyWaiting = !deferred.empty();
            // With courtesy work waiting the pump stays claimed, because the step queued below
            // carries on with it.
            if (!courtesyWaiting) pumping_ = false;
        }
        if (!walkDone) courtesyWaiting = true;
    }
    if (total > 0) {
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        log(fmt::format("✅ PRECACHE: {} completa — {}/{} in {:.1f}s ({:.0f} foto/s)", name, done,
                        total, seconds, rate));
    }
    if (courtesyWaiting) submitPumpStep();
}

// --- Courtesy queue ---

void ThumbnailScheduler::prewarm(const platform::URL& folder, int most) {
    const std::string path = standardizedPath(folder);
    {
        std::lock_guard guard(stateLock);
        // A folder is prewarmed once; later calls return here until abandonFolder forgets it.
        if (!prewarmed_.insert(path).second) return;
    }
    const Resolution level = gridThumbnailResolution();
    auto weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::background)
        .async([weak, folder, path, most, level] {
            auto self = weak.lock();
            if (!self) return;
            if (self->c_.isOnMissingVolume(folder)) {
                std::lock_guard guard(self->stateLock);
                // Forgotten again, so the folder can be prewarmed later, once its volume is
                // mounted.
                self->prewarmed_.erase(path);
                return;
            }
            auto files = self->c_.listPrewarmFiles(folder, most);
            if (!files.empty()) self->enqueueCourtesy(files, level);
        });
}

// Lists the browsable images directly inside the folder, without descending into subfolders. A
// folder that cannot be opened gives an empty list.
std::vector<platform::URL> ThumbnailScheduler::listPrewarmFiles(const platform::URL& folder,
                                                                int most) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, platform::URL>> kept;
    std::error_code error;
    fs::directory_iterator it(folder.path(), fs::directory_options::skip_permission_denied, error);
    if (error) return {};
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (lowered(name).ends_with(".mask.png")) continue;
        std::error_code typeError;
        if (entry.is_directory(typeError)) continue;
        const auto url = platform::URL::fileURL(entry.path().string());
        if (MultiResolutionCache::isVectorExtension(lowercasedExtension(url))) continue;
        if (!isBrowsableImageFile(url)) continue;
        kept.emplace_back(name, url);
    }
    // Sorted before the cut below: directory order is unspecified, so stopping early would keep an
    // arbitrary set instead of the first names.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return platform::Text::localizedStandardCompare(a.first, b.first) < 0;
    });
    std::vector<platform::URL> files;
    for (auto& [name, url] : kept) {
        if (static_cast<int>(files.size()) >= most) break;
        files.push_back(std::move(url));
    }
    return files;
}

void ThumbnailScheduler::enqueueCourtesy(const std::vector<platform::URL>& urls, Resolution level) {
    // The failure memo stats the file: done before the state lock is taken.
    std::vector<Item> candidates;
    for (const auto& url : urls) {
        const std::string extension = lowercasedExtension(url);
        if (MultiResolutionCache::isUndecodableExtension(extension)) continue;
        // A file with exactly courtesyMaxFailures failures is still accepted; one more excludes
        // it.
        if (c_.failedAttempts(url) > courtesyMaxFailures) continue;
        candidates.push_back(
            Item{url, {level}, -1, MultiResolutionCache::isRawExtension(extension)});
    }
    std::size_t added = 0;
    std::size_t queued = 0;
    bool start = false;
    {
        std::lock_guard guard(stateLock);
        for (auto& item : candidates) {
            const std::string key = workKey(item.url, level);
            // Skips files already requested or already waiting at this level, including repeats
            // within the same list.
            if (inFlightKeys_.contains(key) || deferredKeys_.contains(key)) continue;
            deferredKeys_.insert(key);
            deferred.push_back(std::move(item));
            ++added;
        }
        // Over the cap the oldest entries go first. With a cap of 100, adding 10 to 95 drops the
        // first 5. Their keys go too, or those files could never be queued again.
        while (deferred.size() > courtesyCap) {
            deferredKeys_.erase(
                workKey(deferred.front().url, deferred.front().resolutions.front()));
            deferred.erase(deferred.begin());
        }
        queued = deferred.size();
        if (!deferred.empty() && !pumping_) {
            pumping_ = true;
            start = true;
        }
    }
    if (added > 0) {
        log(fmt::format("🌱 SCHEDULER: pre-scaldo +{} ({} in coda di cortesia) @{}px", added, queued,
                        pixelSize(level)));
    }
    if (start) submitPumpStep();
}

// Serves one small batch, then queues the next step itself. The batch leaves the queue before the
// checks, so they run without the lock.
void ThumbnailScheduler::serveCourtesy() {
    std::vector<Item> batch;
    {
        std::lock_guard guard(stateLock);
        if (deferred.empty()) {
            // The pump stops here; kickPump or enqueueCourtesy starts it again when there is work.
            pumping_ = false;
            return;
        }
        const bool raw = deferred.front().isRaw;
        const std::size_t size = raw ? 2 : 6;
        // A batch is one kind of file, up to 2 raw or 6 others, and keeps queue order: raw, raw,
        // raw, other is served as two raw, one raw, then the other.
        while (!deferred.empty() && batch.size() < size && deferred.front().isRaw == raw) {
            deferredKeys_.erase(
                workKey(deferred.front().url, deferred.front().resolutions.front()));
            batch.push_back(std::move(deferred.front()));
            deferred.erase(deferred.begin());
        }
    }
    const bool rawBatch = batch.front().isRaw;
    std::erase_if(batch, [&](const Item& item) {
        return c_.needsNoWork(item.url, item.resolutions.front());
    });
    // Nothing needed work, so the next step follows without a gap.
    if (batch.empty()) {
        submitPumpStep();
        return;
    }
    if (const auto pause = backgroundPause()) {
        {
            std::lock_guard guard(stateLock);
            for (const auto& item : batch) {
                deferredKeys_.insert(workKey(item.url, item.resolutions.front()));
            }
            // The batch goes back to the front in its old order, with its keys, so a pause costs
            // it neither its place nor its protection against duplicates.
            deferred.insert(deferred.begin(), batch.begin(), batch.end());
        }
        submitPumpStep(*pause);
        return;
    }

    // Seconds of rest after the batch. Low power makes them 3.75 for raw and 1.0 for others; a
    // fair thermal state makes them 2.625 and 0.7. The two factors are never combined, and low
    // power wins.
    double gap = rawBatch ? 1.5 : 0.4;
    auto& machine = power();
    if (machine.isLowPowerMode()) {
        gap *= 2.5;
    } else if (machine.thermalState() == platform::ThermalState::fair) {
        gap *= 1.75;
    }
    // The next step waits for every request of the batch, then for the gap.
    struct Group {
        std::mutex lock;
        std::size_t left = 0;
    };
    auto group = std::make_shared<Group>();
    auto weak = weak_from_this();
    auto leave = [weak, group, gap] {
        {
            std::lock_guard guard(group->lock);
            if (--group->left > 0) return;
        }
        if (auto self = weak.lock()) self->submitPumpStep(gap);
    };
    std::vector<Item> requested;
    for (auto& item : batch) {
        if (isOpenInEditor(standardizedPath(item.url))) continue;
        requested.push_back(std::move(item));
    }
    // The extra one belongs to this method, released by the last leave(). Early completions thus
    // cannot reach zero while requests are still going out, and an empty list still queues the
    // next step.
    group->left = requested.size() + 1;
    for (const auto& item : requested) {
        const std::string key = workKey(item.url, item.resolutions.front());
        {
            std::lock_guard guard(stateLock);
            inFlightKeys_.insert(key);
        }
        // Courtesy requests are not added to `outstanding_`, so they neither use the walk's slots
        // nor make isOpeningFolder true.
        c_.requestLevels(item.url, item.resolutions,
                         [weak, key, leave](MultiResolutionCache::LevelURLs) {
                             if (auto self = weak.lock()) {
                                 std::lock_guard guard(self->stateLock);
                                 self->inFlightKeys_.erase(key);
                             }
                             // Called after the guard above is gone, because the last leave()
                             // reaches submitPumpStep, which takes stateLock.
                             leave();
                         });
    }
    leave();
}

// Forgets a folder and everything below it: the open walk if it lies there, waiting courtesy files
// and the prewarm memory. Other folders' courtesy files stay queued.
void ThumbnailScheduler::abandonFolder(const std::string& folderPath) {
    const FolderScope scope(folderPath);
    std::size_t abandoned = 0;
    std::size_t removed = 0;
    {
        std::lock_guard guard(stateLock);
        if (walk && scope.contains(standardizedPath(walk->folder))) {
            abandoned = walk->remaining;
            // Requests still in flight now belong to an old generation, so their completions leave
            // the zeroed count alone.
            ++generation_;
            walk.reset();
            currentFolder_.reset();
            outstanding_ = 0;
        }
        std::erase_if(deferred, [&](const Item& item) {
            if (!scope.contains(standardizedPath(item.url))) return false;
            deferredKeys_.erase(workKey(item.url, item.resolutions.front()));
            ++removed;
            return true;
        });
        // Allows these folders to be prewarmed again if they come back.
        std::erase_if(prewarmed_, [&](const std::string& path) { return scope.contains(path); });
    }
    c_.dropQueuedWork(scope.root);
    if (abandoned + removed >= 1) {
        log(fmt::format(
            "🧹 SCHEDULER: {} fuori dalla libreria — {} miniature della cartella e {} "
            "di cortesia abbandonate",
            scope.root, abandoned, removed));
    }
}

// --- Pauses ---

void ThumbnailScheduler::noteInteraction() {
    governor().noteInput();
    const double now = absoluteNow();
    std::lock_guard guard(gateLock_);
    lastInteraction_ = now;
    // The maximum means a new input can lengthen the window but never shorten one already set.
    interactionUntil_ = std::max(interactionUntil_, now + interactionWindow);
}

void ThumbnailScheduler::extendInteractionWindow(double seconds) {
    // An infinite value would hold the window open forever, and NaN has no place in a clamp or a
    // maximum.
    if (!std::isfinite(seconds)) return;
    // A request for 10 seconds gives 3, and one for 0.1 gives 0.25.
    const double until = absoluteNow() + std::clamp(seconds, 0.25, 3.0);
    std::lock_guard guard(gateLock_);
    interactionUntil_ = std::max(interactionUntil_, until);
}

void ThumbnailScheduler::extendEditorBusyWindow(double seconds) {
    if (!std::isfinite(seconds)) return;
    // Unlike the interaction window this one has no upper bound; a short or negative value cannot
    // pull an existing deadline back.
    const double until = absoluteNow() + seconds;
    std::lock_guard guard(gateLock_);
    editorBusyUntil_ = std::max(editorBusyUntil_, until);
}

// Gives the first reason that applies, not the longest wait. serveCourtesy asks again after each
// pause, so an editor window that outlasts the interaction window gets its own wait then.
std::optional<double> ThumbnailScheduler::backgroundPause() const {
    if (platform::isHot(power().thermalState())) return hotPause;
    const double now = absoluteNow();
    double interactionUntil = 0;
    double editorBusyUntil = 0;
    {
        std::lock_guard guard(gateLock_);
        interactionUntil = interactionUntil_;
        editorBusyUntil = editorBusyUntil_;
    }
    if (now < interactionUntil) return std::max(interactionUntil - now, leastPause);
    if (now < editorBusyUntil) return std::max(editorBusyUntil - now, leastPause);
    // A busy cache has no known end, so it is simply asked again after the shortest pause.
    if (cacheBusy()) return leastPause;
    return std::nullopt;
}

// Text saying why background work must wait, or none when it may run. The open folder and the
// viewer come before the governor, and heat is checked here only when the governor asks for no
// delay.
std::optional<std::string> ThumbnailScheduler::backgroundHoldReason() const {
    if (isOpeningFolder()) return "miniature della cartella aperta";
    if (isPriorityImageQueued()) return "il visore aspetta un livello";
    auto& governor = this->governor();
    if (!governor.backgroundDelay()) {
        if (platform::isHot(power().thermalState())) return "temperatura";
        return std::nullopt;
    }
    return governor.holdReason().value_or("governatore ATTIVO");
}

}  // namespace quillmarsh
