/*
 * Finds photos whose picture lies on its side or upside down and turns them upright, working
 * through waiting photos one at a time in the background. Rendered thumbnails arrive through
 * thumbnailRendered, while rootsChanged and defaultsChanged start a catalogue scan, backfill, that
 * fills two slower queues. A chain of drain calls on the worker queue takes the next photo, has
 * process classify it, and leaves the turn to applyTurn on the main queue. The memo remembers what
 * was decided for a file's time and size, so unchanged files are passed over. The queues, counters
 * and flags are shared between threads and guarded by lock_, which is released before classifying,
 * scanning or logging.
 */
#include "app/filecommands/AutoRotateOnThumbnail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FileCommandsDefaults.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/SHA256.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

using platform::URL;

// Counts as the summaries write them: full stops between thousands (it_IT).
std::string count(long long value) {
    // The sign is taken off first, so that the loop counts digits alone and the minus goes back on
    // at the end.
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right, so earlier insertions do not shift later ones: 1234567 has 7 digits,
    // gets a stop at 4 and then at 1, and becomes 1.234.567. The test i > 0 keeps 123 from
    // becoming .123.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ".");
    return value < 0 ? "-" + digits : digits;
}

// Kinds that are not put before the model. The extension is lower-cased first, so PDF and pdf
// match alike.
bool isExcludedKind(const std::string& path) {
    std::string ext = URL::fileURL(path).pathExtension();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::string_view excluded[] = {"svg", "pdf", "ai", "eps", "ps", "idml", "x3f"};
    return std::ranges::find(excluded, ext) != std::end(excluded);
}

std::string standardizedPath(const URL& url) {
    return url.standardized().path();
}

// The cache's levels, as their files are named in a photo's cache folder.
bool folderHasLargeLevel(const std::string& folderName) {
    // A folder that cannot be listed counts as having no large level, which sends its photo to the
    // generating queue instead of dropping it.
    auto listed = platform::FileSystem::listDirectory(platform::Paths::caches() / folderName);
    if (!listed) return false;
    return std::ranges::any_of(*listed, [](const platform::DirectoryEntry& entry) {
        // Only the 512 and 1024 levels count; a folder holding just smaller ones gives false, as
        // do files with _p in their name.
        const std::string& n = entry.name;
        return (n.starts_with("1024") || n.starts_with("512")) && n.ends_with(".heic") &&
               n.find("_p") == std::string::npos;
    });
}

std::set<std::string> listCacheFolderNames() {
    std::set<std::string> names;
    auto listed = platform::FileSystem::listDirectory(platform::Paths::caches());
    if (!listed) return names;
    for (const auto& entry : *listed) {
        // A SHA-256 digest in hex has 64 characters, the form cacheFolderName produces, so other
        // entries of the cache directory are left out.
        if (entry.name.size() == 64) names.insert(entry.name);
    }
    return names;
}

// Turns the cache's asynchronous answer into a blocking call, so it holds up the calling queue for
// as long as generationTimeout. Time-out, an answer without the medium level and a failed decode
// all give nullopt, which process reports as noPicture.
std::optional<BitmapImage> generateMediumLevel(const URL& url) {
    // The cache answers with the level's file; the wait is on the shared
    // clock, so that it ends at the time-out.
    struct Box {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
        std::optional<URL> level;
    };
    // Shared with the callback, because the answer may come after the time-out, when this function
    // has already returned and its locals are gone.
    auto box = std::make_shared<Box>();
    using R = MultiResolutionCache::Resolution;
    MultiResolutionCache::shared().requestLevels(
        url, {R::medium}, MultiResolutionCache::Lane::prefetch, 0, true,
        [box](MultiResolutionCache::LevelURLs levels) {
            std::lock_guard guard(box->lock);
            // An answer without the medium level still sets done, so the waiter ends at once with
            // an empty level and does not sit out the time-out.
            if (auto it = levels.find(R::medium); it != levels.end()) box->level = it->second;
            box->done = true;
            box->cv.notify_all();
        });
    std::unique_lock guard(box->lock);
    auto& clock = platform::Clock::shared();
    const bool answered =
        clock.waitUntil(guard, box->cv, clock.uptime() + AutoRotateOnThumbnail::generationTimeout,
                        [&] { return box->done; });
    if (!answered) {
        BufferedLogger::log(fmt::format(
            "⚠️ AUTO-ROTATE: {} — miniatura non generata in {} s, la riprendo dopo",
            url.lastPathComponent(), static_cast<int>(AutoRotateOnThumbnail::generationTimeout)));
        return std::nullopt;
    }
    if (!box->level) return std::nullopt;
    auto decoded = platform::ImageSource::thumbnail(box->level->path(), 1024);
    if (!decoded) return std::nullopt;
    return BitmapImage{decoded->width, decoded->height,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))};
}

}  // namespace

AutoRotateOnThumbnail::AutoRotateOnThumbnail(Services services,
                                             std::shared_ptr<OrientationDetectionService> detection,
                                             std::shared_ptr<AutoRotateSeenStore> memo)
    : services_(std::move(services)), detection_(std::move(detection)), memo_(std::move(memo)) {}

AutoRotateOnThumbnail& AutoRotateOnThumbnail::shared() {
    return platform::SharedInstance<AutoRotateOnThumbnail>::get();
}

std::shared_ptr<AutoRotateOnThumbnail> AutoRotateOnThumbnail::sharedPointer() {
    return platform::SharedInstance<AutoRotateOnThumbnail>::pointer();
}

// Wires the services to the application's shared objects. They are plain functions, and the
// methods below test most of them for being set before calling, so an instance can also be built
// with some left out.
std::shared_ptr<AutoRotateOnThumbnail> AutoRotateOnThumbnail::makeSharedInstance() {
    Services services;
    services.foregroundIdle = [] {
        return foregroundIsIdle(ThumbnailScheduler::shared(), MultiResolutionCache::shared());
    };
    services.secondsSinceInput = [] { return BTBackgroundGovernor::shared().secondsSinceInput(); };
    services.hasSidecarOrientation = [](const URL& url) {
        return XMPOrientationService::shared().sidecarOrientation(url).has_value();
    };
    services.isReadOnly = [](const URL& url) { return XMPWriteGuard::isReadOnly(url); };
    services.generateThumbnail = generateMediumLevel;
    // The function returned keeps only a weak pointer to the cache, so this object does not
    // prolong the cache's life.
    services.applyOrientationTurn = turnThroughCache(MultiResolutionCache::sharedPointer());
    services.catalogue = [](const std::vector<std::string>& roots) {
        return CatalogStore::shared().subtreeListing(roots);
    };
    services.isKnownUndecodable = [](const URL& url) {
        return MultiResolutionCache::shared().isKnownUndecodable(url);
    };
    services.cacheFolderNames = listCacheFolderNames;
    services.hasLargeCachedLevel = folderHasLargeLevel;
    services.isMounted = [](const std::string& root) {
        return platform::Volumes::shared().isMounted(root);
    };
    return std::make_shared<AutoRotateOnThumbnail>(
        std::move(services), OrientationDetectionService::makeSharedInstance(),
        std::make_shared<AutoRotateSeenStore>());
}

bool AutoRotateOnThumbnail::foregroundIsIdle(const ThumbnailScheduler& scheduler,
                                             const MultiResolutionCache& cache) {
    // The scheduler counts an opening folder, its walk and its requests.
    return !scheduler.isOpeningFolder() && !cache.hasPendingPriorityWork();
}

AutoRotateOnThumbnail::OrientationTurn AutoRotateOnThumbnail::turnThroughCache(
    std::weak_ptr<MultiResolutionCache> cache) {
    return [cache](const URL& url, int quarterTurns,
                   std::shared_ptr<SidecarUndoTransaction> transaction,
                   std::function<void(std::optional<std::string>)> completion) {
        // The turn runs on the cache's own rotation queue. Completion gets nullopt for success and
        // otherwise the text of the error.
        MultiResolutionCache::rotationQueue().async([cache, url, quarterTurns,
                                                     transaction = std::move(transaction),
                                                     completion = std::move(completion)] {
            // Locked inside the queued block, not before it, so that a cache destroyed while the
            // block waited is noticed. The strong pointer then keeps it alive through the
            // turnImage call.
            const auto turning = cache.lock();
            if (!turning) {
                platform::DispatchQueue::main().async(
                    [completion] { completion("the image cache is gone"); });
                return;
            }
            turning->turnImage(
                url, transaction, quarterTurns,
                [completion](const XMPWriterResult<XMPOrientation>& turned) {
                    completion(turned ? std::nullopt : std::optional(turned.error().description()));
                });
        });
    };
}

bool AutoRotateOnThumbnail::isEnabled() {
    return platform::UserDefaults::standard().value(FileCommandsDefaults::autoRotateOnThumbnails);
}

double AutoRotateOnThumbnail::confidenceThreshold() {
    const auto& key = FileCommandsDefaults::autoRotateConfidenceThreshold;
    // A stored value of zero or less falls back to the default; otherwise a threshold of 0 would
    // let through every turn, however doubtful.
    const double stored = platform::UserDefaults::standard().doubleForKey(key.key());
    return stored > 0 ? stored : key.defaultValue;
}

std::string AutoRotateOnThumbnail::cacheFolderName(const std::string& path) {
    // backfill looks this name up among the cache's folders, so it has to be built from the same
    // key path as the cache uses, or every photo would seem to lack a picture.
    return platform::SHA256::hexDigest(platform::cacheFolderKeyPath(path));
}

std::optional<std::string> AutoRotateOnThumbnail::volumeMountPoint(const std::string& path) {
    return platform::Volumes::externalVolumeRoot(path);
}

// A second call does nothing, so the switch is observed once. The object must already be owned by
// a shared_ptr: weak_from_this gives an empty pointer in a constructor, and the observer would
// then do nothing.
void AutoRotateOnThumbnail::start() {
    std::lock_guard guard(lock_);
    if (started_) return;
    started_ = true;
    subscriptions_.push_back(platform::UserDefaults::standard().observe(
        FileCommandsDefaults::autoRotateOnThumbnails.key(),
        [weak = weak_from_this()](const std::optional<platform::Value>&) {
            if (auto self = weak.lock()) self->defaultsChanged();
        },
        platform::DispatchQueue::main()));
}

bool AutoRotateOnThumbnail::isStarted() const {
    std::lock_guard guard(lock_);
    return started_;
}

// The lookup is called later on the main queue, from applyTurn, and takes precedence over the one
// in the services.
void AutoRotateOnThumbnail::setImageShownInGrid(std::function<bool(const URL&)> lookup) {
    std::lock_guard guard(lock_);
    isShownInGrid_ = std::move(lookup);
}

bool AutoRotateOnThumbnail::hasImageShownInGrid() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(isShownInGrid_);
}

void AutoRotateOnThumbnail::keepSubscription(platform::Subscription subscription) {
    std::lock_guard guard(lock_);
    subscriptions_.push_back(std::move(subscription));
}

bool AutoRotateOnThumbnail::isDisabledForSession() const {
    std::lock_guard guard(lock_);
    return disabledForSession_;
}

bool AutoRotateOnThumbnail::isDraining() const {
    std::lock_guard guard(lock_);
    return draining_;
}

std::size_t AutoRotateOnThumbnail::queuedCount() const {
    std::lock_guard guard(lock_);
    return queued_.size();
}

// Each round holds the object weakly, so the chain of rounds ends by itself once the object is
// gone.
void AutoRotateOnThumbnail::scheduleDrain(double delay) {
    auto round = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->drain();
    };
    delay > 0 ? worker_.asyncAfter(delay, std::move(round)) : worker_.async(std::move(round));
}

// Queues a freshly rendered photo for analysis. These go ahead of the backfill, since drain
// empties pending_ first.
void AutoRotateOnThumbnail::thumbnailRendered(const URL& imageURL, const BitmapImage& image) {
    if (!isEnabled()) return;
    const std::string path = standardizedPath(imageURL);
    {
        std::lock_guard guard(lock_);
        // queued_ holds the paths waiting or being worked on, so a thumbnail rendered again in the
        // meantime is not queued twice.
        if (disabledForSession_ || !queued_.insert(path).second) return;
        Pending item{imageURL, path, std::nullopt, false, false, false};
        // Caps the memory held by waiting pictures. Beyond the cap the photo is still queued,
        // without its picture, and process asks the detection service for a cached one.
        if (heldImages_ < maximumHeldImages) {
            ++heldImages_;
            item.image = image;
        }
        pending_.push_back(std::move(item));
        // Whoever flips draining_ from false to true starts the chain; anyone else finds it
        // running and leaves the item to it. Two chains would otherwise work at once.
        if (std::exchange(draining_, true)) return;
    }
    scheduleDrain(0);
}

// Call with lock_ held. Forgets the waiting items and their paths, but not the path of the item
// being processed, which drain removes itself.
void AutoRotateOnThumbnail::resetQueues() {
    for (const Pending& item : pending_) queued_.erase(item.path);
    // Entries before head have already been popped, and their paths may still be in use, so the
    // walk starts at head.
    for (std::size_t i = backlog_.head; i < backlog_.storage.size(); ++i)
        queued_.erase(backlog_.storage[i].path);
    for (std::size_t i = generateBacklog_.head; i < generateBacklog_.storage.size(); ++i)
        queued_.erase(generateBacklog_.storage[i].path);
    pending_.clear();
    backlog_.clear();
    generateBacklog_.clear();
    heldImages_ = 0;
    backfillTotal_ = backfillDone_ = backfillAnalyzed_ = backfillRotated_ = backfillLeft_ =
        backfillReclassified_ = 0;
}

// Takes one photo and schedules the next round, so that idleness and the switch are looked at
// afresh between photos.
void AutoRotateOnThumbnail::drain() {
    // Tested before an item is taken, so while the foreground is busy the items stay in their
    // queues and can still be reordered or dropped.
    if (services_.foregroundIdle && !services_.foregroundIdle()) {
        scheduleDrain(foregroundPollInterval);
        return;
    }
    Pending item;
    {
        std::unique_lock guard(lock_);
        if (!isEnabled()) {
            // Dropped backfill work is remembered here, and defaultsChanged scans again when the
            // switch comes back on. Photos in pending_ do not set the flag.
            if (!backlog_.empty() || !generateBacklog_.empty()) needsRescanOnEnable_ = true;
            resetQueues();
        }
        // Order of service: rendered thumbnails, then photos with a cached picture, then those
        // whose picture must first be generated, the slowest kind.
        if (!pending_.empty()) {
            item = std::move(pending_.front());
            pending_.erase(pending_.begin());
        } else if (!backlog_.empty()) {
            item = backlog_.pop();
        } else if (!generateBacklog_.empty()) {
            item = generateBacklog_.pop();
        } else {
            // Cleared under the same lock that found the queues empty. A producer arriving later
            // sees false and starts a new chain, so no item is left without a worker.
            draining_ = false;
            const int analysed = std::exchange(analyzedSinceSummary_, 0);
            const int total = backfillTotal_;
            const int rotated = backfillRotated_, examined = backfillAnalyzed_,
                      left = backfillLeft_, reclassified = backfillReclassified_;
            backfillTotal_ = backfillDone_ = backfillAnalyzed_ = backfillRotated_ = backfillLeft_ =
                backfillReclassified_ = 0;
            // logDailySummary takes lock_ itself, so the lock must be released first. The totals
            // were copied above because the counters are already back to zero.
            guard.unlock();
            if (analysed > 0) logDailySummary();
            if (total >= 1) {
                BufferedLogger::log(
                    "🔄 AUTO-ROTATE: backfill finito — " + count(rotated) + " ruotate su " +
                    count(examined) + " analizzate, " + count(left) +
                    " lasciate senza memo (disco staccato o non generabili), " +
                    count(reclassified) + " avevano solo il 256 e sono state generate");
            }
            return;
        }
        // The slot is given back as the item leaves the queue, before process runs, so a reset to
        // zero inside process cannot be followed by a further decrement for this item.
        if (item.image) --heldImages_;
    }

    // Runs without the lock: it may wait for a thumbnail to be generated, and it takes lock_
    // itself when the model is missing.
    const Result result = process(item);
    item.image.reset();

    bool summary = false;
    bool pause = false;
    {
        std::lock_guard guard(lock_);
        const bool active = isEnabled() && !disabledForSession_;
        // A failed generation gets one more try at the back of the queue. The path stays in
        // queued_ meanwhile, so it cannot be added a second time. A second failure falls to the
        // last branch and counts as left.
        if (result == Result::noPicture && item.generate && !item.retried && active) {
            item.retried = true;
            generateBacklog_.push(std::move(item));
        } else if (result == Result::notCached && active) {
            // The scan saw a large level but no analysis image came of it, so the photo moves to
            // the generating queue. It is not counted as done yet, because it will come round
            // again.
            item.generate = true;
            generateBacklog_.push(std::move(item));
            ++backfillReclassified_;
        } else {
            queued_.erase(item.path);
            const bool analysed = result == Result::classified || result == Result::turned;
            if (item.isBackfill) {
                // Skipped photos advance the progress without counting as analysed. With 10 photos
                // of which 3 are skipped, 6 analysed and 1 without a picture, done is 9, analysed
                // 6 and left 1.
                if (result == Result::skipped) ++backfillDone_;
                if (analysed) {
                    ++backfillDone_;
                    ++backfillAnalyzed_;
                }
                if (result == Result::turned) ++backfillRotated_;
                if (!analysed && result != Result::skipped) ++backfillLeft_;
                pause = analysed || item.generate;
            }
            // Counts rendered and backfilled photos together and asks for a summary at every 25th.
            // A remainder below 25 is reported when the queues run empty.
            if (analysed && ++analyzedSinceSummary_ >= 25) {
                analyzedSinceSummary_ = 0;
                summary = true;
            }
        }
    }
    if (summary) logDailySummary();
    // Only backfill items that cost work set pause. If the last input was 12 seconds ago, the next
    // round waits 0.05 s; after 60 seconds without input it follows at once.
    const bool userActive =
        pause && services_.secondsSinceInput && services_.secondsSinceInput() < 60;
    scheduleDrain(userActive ? 0.05 : 0);
}

std::optional<AutoRotateOnThumbnail::FileStamp> AutoRotateOnThumbnail::fileStamp(const URL& url) {
    auto info = platform::FileSystem::stat(url.path());
    if (!info) return std::nullopt;
    // Seconds and nanoseconds become one number, the form in which the memo takes modification
    // times.
    const double mtime = static_cast<double>(info->modificationTime.tv_sec) +
                         static_cast<double>(info->modificationTime.tv_nsec) / 1e9;
    return FileStamp{mtime, static_cast<std::int64_t>(info->size)};
}

// Goes from cheap checks to costly ones. Skipped means settled without the model; notAnalysed
// means that nothing was recorded, so the photo can be taken up again on a later occasion.
AutoRotateOnThumbnail::Result AutoRotateOnThumbnail::process(Pending& item) {
    if (!isEnabled()) return Result::notAnalysed;
    const auto stamp = fileStamp(item.url);
    if (!stamp) return Result::notAnalysed;
    if (memo_->isUnchanged(item.path, stamp->mtime, stamp->bytes)) return Result::skipped;
    if (isExcludedKind(item.path) || (services_.isReadOnly && services_.isReadOnly(item.url))) {
        // Recorded so that later scans pass over the file until it changes.
        memo_->record(item.path, stamp->mtime, stamp->bytes, "skipped", 0, 0);
        return Result::skipped;
    }
    const auto hasSidecarOrientation = [&] {
        return services_.hasSidecarOrientation && services_.hasSidecarOrientation(item.url);
    };
    // An orientation already in the sidecar takes precedence over the model's opinion, so the
    // model is not even asked.
    if (hasSidecarOrientation()) {
        memo_->record(item.path, stamp->mtime, stamp->bytes, "sidecar", 0, 0);
        return Result::skipped;
    }
    auto model = detection_->loadedModel();
    if (!model) {
        {
            std::lock_guard guard(lock_);
            // Without a model each photo would fail alike, so the feature stops for the session.
            // With the flag set, drain neither requeues this item nor does thumbnailRendered
            // accept new ones.
            disabledForSession_ = true;
            resetQueues();
            queued_.clear();
        }
        BufferedLogger::log("❌ AUTO-ROTATE: modello non disponibile — spento per questa sessione");
        return Result::notAnalysed;
    }
    std::optional<BitmapImage> picture = std::move(item.image);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly.
    item.image.reset();
    if (!picture) picture = detection_->cachedAnalysisImage(item.url);
    if (!picture) {
        // Generation is reserved for items marked for it. A backfill item without a picture is
        // sent on to the generating queue by drain, while a rendered thumbnail is simply let go.
        if (!item.generate) return item.isBackfill ? Result::notCached : Result::notAnalysed;
        if (services_.generateThumbnail) picture = services_.generateThumbnail(item.url);
        if (!picture) return Result::noPicture;
    }
    const auto found = OrientationDetectionService::classify(*picture, *model);
    picture.reset();
    if (!found) return Result::notAnalysed;

    const std::string confidenceText = fmt::format("{:.2f}", found->confidence);
    // A photo the model has no opinion of (four equal logits) reads 0° at
    // 0.25 and is straight like any other found at 0°.
    std::string_view outcome = "straight";
    // The threshold matters only for a non-zero angle, and a confidence equal to it is enough:
    // with a threshold of 0.80, 90° at 0.79 is uncertain and 90° at 0.80 is rotated.
    if (found->degrees != 0)
        outcome = found->confidence < confidenceThreshold() ? "uncertain" : "rotated";
    // Uses the stamp taken at the start. If the file changed during the analysis, its new stamp
    // will not match and it will be analysed again.
    memo_->record(item.path, stamp->mtime, stamp->bytes, outcome, found->degrees,
                  found->confidence);
    if (outcome == "rotated") {
        // Asked a second time because generating and classifying take time, in which an
        // orientation may have been written. The photo then counts as analysed but not as turned.
        if (hasSidecarOrientation()) return Result::classified;
        applyTurn(found->degrees, item, confidenceText);
        return Result::turned;
    }
    if (outcome == "uncertain") {
        BufferedLogger::log(fmt::format("🔄 AUTO-ROTATE: {} {}° incerta ({}), non toccata",
                                        item.url.lastPathComponent(), found->degrees,
                                        confidenceText));
    }
    return Result::classified;
}

void AutoRotateOnThumbnail::applyTurn(int degrees, const Pending& item,
                                      const std::string& confidenceText) {
    // Whole quarter turns: 90 gives 1, 180 gives 2, 270 gives 3.
    const int quarterTurns = degrees / 90;
    platform::DispatchQueue::main().async(
        [weak = weak_from_this(), url = item.url, degrees, quarterTurns, confidenceText] {
            auto self = weak.lock();
            if (!self) return;
            BufferedLogger::log(fmt::format("🔄 AUTO-ROTATE: {} +{}° ({})", url.lastPathComponent(),
                                            degrees, confidenceText));
            std::function<bool(const URL&)> shown;
            {
                std::lock_guard guard(self->lock_);
                // Copied under the lock and called after it is released, so lock_ is not held
                // while outside code runs.
                shown = self->isShownInGrid_ ? self->isShownInGrid_ : self->services_.isShownInGrid;
            }
            const bool posted = shown && (shown(url) || shown(url.standardized()));
            auto& center = platform::NotificationCenter::defaultCenter();
            if (posted) {
                // A photo on show is turned in the grid before the file's turn is asked for, so
                // the user need not wait for the write.
                center.post(ImageRotationRequested{.imageURL = url, .quarterTurns = quarterTurns});
            }
            if (!self->services_.applyOrientationTurn) return;
            self->services_.applyOrientationTurn(
                url, quarterTurns, std::make_shared<SilentUndoTransaction>(),
                [url, quarterTurns, posted](std::optional<std::string> error) {
                    if (!error) return;
                    logLine("❌ AUTO-ROTATE: " + url.lastPathComponent() +
                            " — rotazione fallita: " + *error);
                    // Takes the grid's turn back, and only if one was posted: after +3 it posts
                    // -3, so the picture stands as before.
                    if (posted) {
                        platform::NotificationCenter::defaultCenter().post(
                            ImageRotationRequested{.imageURL = url, .quarterTurns = -quarterTurns});
                    }
                });
        });
}

// Takes lock_, so callers must have released it. The backfill part appears only while a backfill
// is counted, for example "backfill 300/2.000".
void AutoRotateOnThumbnail::logDailySummary() {
    const auto counts = memo_->todayCounts();
    if (!counts) return;
    int total = 0;
    int done = 0;
    {
        std::lock_guard guard(lock_);
        total = backfillTotal_;
        done = backfillDone_;
    }
    std::string line = "🔄 AUTO-ROTATE: " + count(counts->second) + " ruotate su " +
                       count(counts->first) + " analizzate oggi";
    if (total > 0) line += " · backfill " + count(done) + "/" + count(total);
    BufferedLogger::log(line);
}

// Call with lock_ held. Moves the photos below the focused folder to the front of each backlog,
// keeping the order within both groups. Without a focus the queues stay as they are.
void AutoRotateOnThumbnail::prioritiseFocus() {
    if (!focusPath_) return;
    // The closing slash keeps /foto/2024 from also matching /foto/2024b. The root is a case of its
    // own, since "//" would match no ordinary path.
    const std::string prefix = *focusPath_ == "/" ? "/" : *focusPath_ + "/";
    for (FIFO<Pending>* queue : {&backlog_, &generateBacklog_}) {
        std::vector<Pending> first;
        std::vector<Pending> rest;
        for (std::size_t i = queue->head; i < queue->storage.size(); ++i) {
            Pending& item = queue->storage[i];
            (item.path.starts_with(prefix) ? first : rest).push_back(std::move(item));
        }
        if (first.empty()) {
            // Nothing moved out of `rest` in a way that matters: put it back.
            queue->storage.erase(queue->storage.begin() + static_cast<std::ptrdiff_t>(queue->head),
                                 queue->storage.end());
            // The loop above has already moved the items out of their slots, so they must be put
            // back even though the order does not change.
            for (Pending& item : rest) queue->storage.push_back(std::move(item));
            continue;
        }
        queue->clear();
        for (Pending& item : first) queue->push(std::move(item));
        for (Pending& item : rest) queue->push(std::move(item));
    }
}

void AutoRotateOnThumbnail::focusChanged(const std::optional<std::string>& folderPath) {
    std::lock_guard guard(lock_);
    if (focusPath_ == folderPath) return;
    focusPath_ = folderPath;
    prioritiseFocus();
}

// The first call scans all roots after launchScanDelay; later calls scan at once, and only roots
// not seen before. With A scanned, a change to A and B scans B alone.
void AutoRotateOnThumbnail::rootsChanged(const std::vector<std::string>& roots) {
    bool wasDone = false;
    std::vector<std::string> fresh;
    {
        std::lock_guard guard(lock_);
        wasDone = launchScanDone_;
        for (const std::string& root : roots) {
            if (!scannedRoots_.contains(root)) fresh.push_back(root);
        }
        launchScanDone_ = true;
        scannedRoots_.insert(roots.begin(), roots.end());
    }
    if (!wasDone) {
        scheduleBackfill(roots, std::nullopt, launchScanDelay);
        return;
    }
    if (fresh.empty()) return;
    std::string names;
    for (const std::string& root : fresh) {
        names += (names.empty() ? "" : ", ") + URL::fileURL(root).lastPathComponent();
    }
    scheduleBackfill(std::move(fresh), "radice aggiunta: " + names, 0);
}

void AutoRotateOnThumbnail::defaultsChanged() {
    std::vector<std::string> roots;
    {
        std::lock_guard guard(lock_);
        // Scans only if switching off had cost some backfill work or a scan; merely toggling the
        // switch with nothing dropped does nothing.
        if (!needsRescanOnEnable_ || !isEnabled() || disabledForSession_) return;
        needsRescanOnEnable_ = false;
        roots.assign(scannedRoots_.begin(), scannedRoots_.end());
    }
    if (!roots.empty()) scheduleBackfill(std::move(roots), "interruttore riacceso", 0);
}

void AutoRotateOnThumbnail::scheduleBackfill(std::vector<std::string> roots,
                                             std::optional<std::string> reason, double delay) {
    auto pass = [weak = weak_from_this(), roots = std::move(roots), reason = std::move(reason)] {
        if (auto self = weak.lock()) self->backfill(roots, reason);
    };
    delay > 0 ? scanQueue_.asyncAfter(delay, std::move(pass)) : scanQueue_.async(std::move(pass));
}

// Sorts the catalogue's photos into those with a usable cached picture and those needing one. The
// scan itself runs without lock_, which is taken again only to queue the results.
void AutoRotateOnThumbnail::backfill(const std::vector<std::string>& roots,
                                     const std::optional<std::string>& reason) {
    if (services_.foregroundIdle && !services_.foregroundIdle()) {
        scheduleBackfill(roots, reason, foregroundPollInterval);
        return;
    }
    {
        std::lock_guard guard(lock_);
        // A scan that comes due while the switch is off is remembered, so defaultsChanged can make
        // up for it.
        if (!isEnabled()) needsRescanOnEnable_ = true;
        if (disabledForSession_ || !isEnabled()) return;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto entries =
        services_.catalogue ? services_.catalogue(roots) : std::vector<CatalogStore::Entry>{};
    // Memo and cache folder names are read once for the whole scan, so that each entry costs a
    // lookup in memory.
    const auto seen = memo_->allSeen();
    const auto cacheNames =
        services_.cacheFolderNames ? services_.cacheFolderNames() : std::set<std::string>{};
    std::map<std::string, bool> mounted;
    std::vector<Pending> withPicture;
    std::vector<Pending> toGenerate;
    std::size_t inMemo = 0;
    for (const CatalogStore::Entry& entry : entries) {
        if (URL::fileURL(entry.path).pathExtension().empty() || isExcludedKind(entry.path))
            continue;
        // Compares the modification time alone; process later checks time and size against the
        // file itself.
        if (auto it = seen.find(entry.path);
            it != seen.end() &&
            AutoRotateSeenStore::sameModificationTime(it->second, entry.mtime)) {
            ++inMemo;
            continue;
        }
        // Each volume is asked about once and the answer kept for the scan. Photos on an absent
        // volume are passed over without a memo entry, so a later scan can still take them.
        if (const auto mount = volumeMountPoint(entry.path)) {
            auto known = mounted.find(*mount);
            if (known == mounted.end())
                known = mounted.emplace(*mount, services_.isMounted && services_.isMounted(*mount))
                            .first;
            if (!known->second) continue;
        }
        const URL url = URL::fileURL(entry.path).standardized();
        Pending item{url, url.path(), std::nullopt, true, false, false};
        const std::string folder = cacheFolderName(entry.path);
        if (cacheNames.contains(folder) && services_.hasLargeCachedLevel &&
            services_.hasLargeCachedLevel(folder)) {
            withPicture.push_back(std::move(item));
            continue;
        }
        if (services_.isKnownUndecodable && services_.isKnownUndecodable(url)) continue;
        item.generate = true;
        toGenerate.push_back(std::move(item));
    }
    int a = 0;
    int b = 0;
    bool startWorker = false;
    {
        std::lock_guard guard(lock_);
        for (Pending& item : withPicture) {
            // Thumbnails rendered during the scan may have queued the same path already. Such
            // photos are left out and not counted, so the total matches what was added.
            if (!queued_.insert(item.path).second) continue;
            backlog_.push(std::move(item));
            ++a;
        }
        for (Pending& item : toGenerate) {
            if (!queued_.insert(item.path).second) continue;
            generateBacklog_.push(std::move(item));
            ++b;
        }
        // Added rather than assigned, because an earlier backfill may still be under way.
        backfillTotal_ += a + b;
        // New items were appended at the back, so the focused folder has to be brought forward
        // again.
        prioritiseFocus();
        if (a + b >= 1 && !draining_) startWorker = draining_ = true;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::string line = "🔄 AUTO-ROTATE: backfill — " + count(a) + " con miniatura da analizzare, " +
                       count(b) + " senza (le genero), " + count(static_cast<long long>(inMemo)) +
                       " già nel memo (" + count(static_cast<long long>(entries.size())) +
                       " nel catalogo, " + std::to_string(ms) + " ms)";
    if (reason) line += " — " + *reason;
    BufferedLogger::log(line);
    if (startWorker) scheduleDrain(0);
}

}  // namespace quillmarsh
