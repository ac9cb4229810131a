/*
 * Serves reduced levels of images from files on disk and makes the missing ones. A request looks
 * for a valid file under the image's present transform, then joins running work of the same key or
 * queues an item; the queue hands items back to runWorkItem and runBatchWorkItem, which answer the
 * request with its joined waiters and return the place. Source identity, geometry and transform,
 * on which names and validity rest, are read here and lent to the parts as callbacks. Blocks that
 * outlive their call check a weak `alive_` before they touch the cache. Many other methods only
 * pass on to the part that owns the matter.
 */
#include "app/cache/MultiResolutionCache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/CacheStatScope.hpp"
#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/HEIFEncoderCores.hpp"
#include "platform/Memory.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Numbers.hpp"
#include "platform/Paths.hpp"
#include "platform/Processors.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view cacheMinBytesKey = CacheDefaults::cacheMinBytes.name;
constexpr std::int64_t defaultCacheMinBytes = CacheDefaults::cacheMinBytes.defaultValue;
constexpr int arrivalRetryLimit = CacheFailureMemo::arrivalRetryLimit;
constexpr int undecodableWeight = CacheFailureMemo::undecodableWeight;

// Only failures of the source count against it: a full or read-only cache
// folder must not mark good photos undecodable.
bool isDecodeFailure(CacheError error) {
    // The write and destination errors, `other` and `sourceStillArriving` all give false.
    return error == CacheError::failedToLoadImage || error == CacheError::failedToResizeImage ||
           error == CacheError::thumbnailNotGenerated;
}

using platform::FileFacts::lowercasedExtension;

}  // namespace

// The text that goes into the log lines and the memo's reasons. For `other` and
// `thumbnailNotGenerated` a detail stands alone; for the remaining errors it follows the general
// sentence.
std::string CacheFailure::description() const {
    // A platform error's text is its own.
    if ((error == CacheError::other || error == CacheError::thumbnailNotGenerated) &&
        !detail.empty())
        return detail;
    // Indexed by the enum's value, so the names must stand in the order of the enumerators, and a
    // new enumerator needs a name here.
    static constexpr std::array<std::string_view, 6> names = {
        "failedToLoadImage",  "failedToResizeImage", "failedToCreateDestination",
        "failedToWriteCache", "sourceStillArriving", "error"};
    std::string text = "The operation couldn't be completed. (CacheError." +
                       std::string(names[static_cast<std::size_t>(error)]) + ")";
    if (!detail.empty()) text += " " + detail;
    return text;
}

// Exact sizes only; a number between two levels gives none. levelCovering is the one that rounds
// up.
std::optional<CacheLevel> levelFromPixels(int pixels) {
    for (CacheLevel level : allCacheLevels)
        if (pixelSize(level) == pixels) return level;
    return std::nullopt;
}

// The first level at least as large as `pixels`, which relies on `allCacheLevels` running from the
// smallest up. More than the largest level gives `large`, and a value that is not finite gives
// `small`.
CacheLevel levelCovering(double pixels) {
    if (!std::isfinite(pixels)) return CacheLevel::small;
    for (CacheLevel level : allCacheLevels)
        if (pixels <= pixelSize(level)) return level;
    return CacheLevel::large;
}

// A cell of 150 points at scale 2 asks for 300 pixels; a scale of 0 or less counts as 1, giving
// 150. Rounding first keeps a result such as 300.0001 from moving up to the next level.
CacheLevel levelForCell(double points, double scale) {
    return levelCovering(std::round(points * (scale > 0 ? scale : 1.0)));
}

namespace {
// The scale assumed until the grid has pushed its screen's.
std::atomic<double> gridBackingScale = 2.0;
}  // namespace

// A scale that is not finite or not positive is ignored and the last good one stays.
void setGridBackingScale(double scale) {
    if (std::isfinite(scale) && scale > 0) gridBackingScale = scale;
}

// Cell size and scale are read at each call, so a changed setting counts from the next request on.
CacheLevel gridThumbnailResolution() {
    return levelForCell(gridThumbnailPoints(platform::UserDefaults::standard()),
                        gridBackingScale.load());
}

MultiResolutionCache::MultiResolutionCache() : MultiResolutionCache(Collaborators{}) {}

// The parts are tied together by callbacks on `this`. Those given to `work_` reach `generations_`
// and `statusLog_`, so no item may be queued before the constructor is through with all members. A
// concurrency of 0 or less takes maxConcurrentWork, and an empty directory takes the platform's
// caches folder.
MultiResolutionCache::MultiResolutionCache(Collaborators collaborators)
    : work_(
          CacheWorkQueue::Limits{
              collaborators.concurrency > 0 ? collaborators.concurrency : maxConcurrentWork()},
          CacheWorkQueue::Hooks{
              [this](CacheWorkItem item) { runWorkItem(std::move(item)); },
              [this](BatchCacheWorkItem item) { runBatchWorkItem(std::move(item)); },
              &CacheLevelGenerator::takesDevelopPath,
              [this](const CacheWorkItem& item) {
                  // The joined requests of a dropped item are found under the transform it was
                  // queued with, which is the key requestLevelFile registered them by.
                  return generations_.finish(
                      CacheGenerationJoins::key(item.imageURL, item.resolution, item.xmpTransform));
              },
              [this](std::string message) { log(std::move(message)); },
              [this] { statusLog_.scheduleFlush(); }}),
      statusLog_([this] { return work_.queuedTotal(); }),
      levels_(collaborators.cacheDirectory.empty() ? platform::Paths::caches()
                                                   : collaborators.cacheDirectory,
              CacheLevelStore::Hooks{
                  [this](const platform::URL& imageURL) -> std::optional<std::string> {
                      // The provider is fetched at every call, so one installed after construction
                      // counts as well.
                      const auto provider = cacheSuffixOverrideProvider();
                      return provider ? provider(imageURL) : std::nullopt;
                  },
                  [this](const platform::URL& imageURL) { return sourceIdentity(imageURL); }}),
      log_(std::move(collaborators.log)),
      failures_([this](const platform::URL& imageURL) { return sourceIdentity(imageURL); }),
      generator_(levels_, hooks_, std::move(collaborators.developEngine),
                 collaborators.pause ? std::move(collaborators.pause)
                                     : [](double seconds) {
                                           std::this_thread::sleep_for(
                                               std::chrono::duration<double>(seconds));
                                       },
                 facts()),
      renders_(levels_, std::move(collaborators.renderer),
               std::move(collaborators.pauseBackground), facts(),
               [this](const platform::URL& imageURL) { return isForegroundImage(imageURL); }),
      invalidation_(levels_, generations_, failures_, transforms_, hooks_,
                    std::move(collaborators.fileMonitor), facts(),
                    CacheInvalidation::Requests{
                        [this](const platform::URL& imageURL) {
                            // Makes the smallest level again without a completion; the news of it
                            // travels by the ThumbnailReady that runWorkItem posts for tiny
                            // levels.
                            requestLevelFile(imageURL, Resolution::tiny, 0, Lane::visible, 0,
                                             false, {});
                        },
                        [this](const platform::URL& imageURL) {
                            startMonitoringXMPSidecar(imageURL);
                        }},
                    alive_),
      rotation_(levels_, invalidation_.watch(), generator_, hooks_, facts(), alive_),
      pages_(levels_,
             CachePageStore::Hooks{
                 [this](const platform::URL& documentURL) { return sourceIdentity(documentURL); },
                 [this](const platform::URL& documentURL, Resolution level) {
                     return cachedImage(documentURL, level);
                 },
                 [this](std::string message) { log(std::move(message)); }}) {
    (void)platform::FileSystem::createDirectories(levels_.directory());
    markFolderNotIndexed(levels_.directory(), [this](std::string line) { log(std::move(line)); });
}

// The body runs before any member is destroyed, so that blocks still queued find the flag gone and
// leave the members alone.
MultiResolutionCache::~MultiResolutionCache() {
    alive_.reset();
}

// The callbacks capture `this`, so whoever receives the bundle must not call it after the cache is
// gone. The parts ask through it instead of reading on their own, so that installed providers
// count for them too.
CacheFacts MultiResolutionCache::facts() {
    return CacheFacts{
        [this](const platform::URL& imageURL) { return sourceIdentity(imageURL); },
        [this](const platform::URL& imageURL) { return sourceGeometry(imageURL); },
        [this](const platform::URL& imageURL) { return xmpTransform(imageURL); },
        [this](const platform::URL& imageURL, Resolution level, const XMPTransformState& written) {
            verifyWrittenEntry(imageURL, level, written);
        },
        [this](std::string message) { log(std::move(message)); }};
}

MultiResolutionCache& MultiResolutionCache::shared() {
    return platform::SharedInstance<MultiResolutionCache>::get();
}

std::shared_ptr<MultiResolutionCache> MultiResolutionCache::sharedPointer() {
    return platform::SharedInstance<MultiResolutionCache>::pointer();
}

// The engine's callbacks are needed to build the cache and the cache to answer them, so they share
// a weak pointer that is filled once the cache exists. Until then, and after the cache is gone,
// they find no level and call no image foreground.
std::shared_ptr<MultiResolutionCache> MultiResolutionCache::makeSharedInstance() {
    // The engine looks for levels of the cache it serves, which it must not keep alive.
    auto served = std::make_shared<std::weak_ptr<MultiResolutionCache>>();
    Collaborators collaborators;
    collaborators.fileMonitor = platform::SharedInstance<FileMonitor>::pointer();
    collaborators.developEngine = rawDevelopEngine(
        [served](const platform::URL& imageURL, int longEdge,
                 const XMPTransformState& state) -> std::optional<BitmapImage> {
            const auto cache = served->lock();
            if (!cache) return std::nullopt;
            return cache->cachedLevelImage(imageURL, longEdge, state);
        },
        [served](const platform::URL& imageURL) {
            const auto cache = served->lock();
            return cache && cache->isForegroundImage(imageURL);
        });
    auto cache = std::make_shared<MultiResolutionCache>(std::move(collaborators));
    *served = cache;
    // The encoders keep to the governor's share of the processors while the
    // user is at the machine, as the background work that calls them does;
    // the viewer's image waiting, or the user away, they take them all.
    platform::setHEIFEncoderCores([served] {
        // On 8 usable processors this gives 8 while the viewer's image is queued or the user is
        // idle, and 4 otherwise. A single processor gives max(1, 0) = 1, so the encoder always has
        // one.
        const int usable = static_cast<int>(platform::usableProcessors());
        const auto shared = served->lock();
        if ((shared && shared->hasPendingPriorityWork()) ||
            BTBackgroundGovernor::shared().secondsSinceInput() >= BTBackgroundGovernor::idleAfter)
            return usable;
        return std::max(1, usable / 2);
    });
    // Read by background acquirers of the develop engine at each poll; a cache that is gone has no
    // priority work.
    setPriorityWorkProbe([served] {
        const auto shared = served->lock();
        return shared && shared->hasPriorityWorkQueued();
    });
    quarantineCrashedDevelop();
    return cache;
}

void MultiResolutionCache::log(std::string message) const {
    if (log_)
        log_(std::move(message));
    else
        BufferedLogger::log(std::move(message));
}

// Callers pass these three checks an extension already in lower case.
bool MultiResolutionCache::isRawExtension(std::string_view extension) {
    return platform::FileFacts::cameraRawExtensions.contains(extension);
}
bool MultiResolutionCache::isUndecodableExtension(std::string_view extension) {
    return platform::FileTypes::x3fRawExtensions.contains(extension);
}
bool MultiResolutionCache::isVectorExtension(std::string_view extension) {
    return platform::FileTypes::vectorDocumentExtensions.contains(extension);
}

// One processor is left free, within 2 and 10: 1 processor gives 2 places, 8 give 7 and 16 give
// 10. Worked out once for the process.
int MultiResolutionCache::maxConcurrentWork() {
    static const int limit = [] {
        const int cores = static_cast<int>(platform::usableProcessors());
        return std::clamp(cores - 1, 2, 10);
    }();
    return limit;
}

// --- Names and keys ---

std::string MultiResolutionCache::cacheDirectoryName(const platform::URL& imageURL) {
    return CacheLevelStore::folderName(imageURL);
}

platform::URL MultiResolutionCache::levelURL(const platform::URL& imageURL, Resolution level,
                                             const XMPTransformState& state) const {
    return levels_.levelURL(imageURL, level, state);
}

fs::path MultiResolutionCache::recordPath(const platform::URL& imageURL,
                                          const XMPTransformState& state) const {
    return levels_.recordPath(imageURL, state);
}

std::string MultiResolutionCache::levelFileFingerprint(const platform::URL& fileURL) {
    return CacheLevelStore::levelFileFingerprint(fileURL);
}

// --- Source facts ---

std::optional<MultiResolutionCache::SourceIdentity> MultiResolutionCache::sourceIdentity(
    const platform::URL& imageURL) const {
    // An installed provider answers first; when it has no answer for this image, the file itself
    // is asked.
    if (auto provider = sourceIdentityProvider())
        if (auto identity = provider(imageURL)) return identity;
    // Goes through CacheStatScope, so that inside a caller's scope the checks of one request share
    // a look at the source.
    auto info = CacheStatScope::stat(imageURL.path());
    // A folder, or a path that cannot be read, has no identity.
    if (!info || info->type != platform::FileType::file) return std::nullopt;
    // Seconds with their fraction: 12 s and 500,000,000 ns become 12.5.
    const double mtime =
        double(info->modificationTime.tv_sec) + double(info->modificationTime.tv_nsec) / 1e9;
    return SourceIdentity{mtime, static_cast<std::int64_t>(info->size)};
}

// The memo's key contains the source's identity, so a file that changed on disk gets a new key and
// is measured again. A size that cannot be read is not remembered, and the next call tries again.
std::optional<MultiResolutionCache::SourceGeometry> MultiResolutionCache::sourceGeometry(
    const platform::URL& imageURL) {
    const std::string key = CacheGeometryMemo::key(imageURL, sourceIdentity(imageURL));
    if (auto known = geometries_.find(key)) return known;
    auto size = platform::ImageSource::pixelSize(imageURL.path());
    if (!size) return std::nullopt;
    // Orientation 1, upright, stands when the file cannot be opened for it or carries none.
    SourceGeometry geometry{size->width, size->height, 1};
    if (auto source = platform::ImageSource::open(imageURL.path()))
        geometry.orientation = source->orientation().value_or(1);
    geometries_.remember(key, geometry);
    return geometry;
}

namespace {

// The size limit as last read, for the whole process, until the defaults
// change it (observed on the changing thread) or are replaced.
struct CacheMinBytesMemo {
    std::mutex lock;
    // Compared by address alone, to notice that the standard defaults were replaced.
    const platform::UserDefaults* defaults = nullptr;  // lock
    std::optional<std::int64_t> limit;                 // lock
    // Raised together with each emptying of `limit`. A reader compares it before and after its own
    // read, and so knows whether its value is still current.
    std::uint64_t changes = 0;                         // lock
    platform::Subscription observer;                   // lock
};

CacheMinBytesMemo& cacheMinBytesMemo() {
    static auto* memo = new CacheMinBytesMemo;  // never destroyed: any thread may ask
    return *memo;
}

}  // namespace

// Asked for on nearly every request, so the usual path is one short lock. Otherwise the defaults
// are read with the lock open and the value is kept only if nothing changed meanwhile: a reader
// that left with `changes` at 3 and finds 4 returns its value to its caller but does not store it.
std::int64_t MultiResolutionCache::cacheMinBytes() const {
    auto& memo = cacheMinBytesMemo();
    auto& defaults = platform::UserDefaults::standard();
    std::uint64_t changes = 0;
    platform::Subscription replaced;  // ended outside the lock
    bool observe = false;
    {
        std::lock_guard guard(memo.lock);
        if (memo.defaults == &defaults && memo.limit) return *memo.limit;
        // The first call, and the first after the defaults were replaced, takes over here: the old
        // limit is dropped and this thread alone goes on to install the new observer.
        if (memo.defaults != &defaults) {
            memo.defaults = &defaults;
            memo.limit.reset();
            ++memo.changes;
            replaced = std::move(memo.observer);
            observe = true;
        }
        changes = memo.changes;
    }
    // Cancelled with the lock open, as the callback it ends takes that same lock.
    replaced.cancel();
    if (observe) {
        // Installed before the limit is read below, so a change that falls between the two raises
        // `changes` and keeps the older value out of the memo.
        auto observer = defaults.observe(std::string(cacheMinBytesKey),
                                         [](const std::optional<platform::Value>&) {
                                             auto& m = cacheMinBytesMemo();
                                             std::lock_guard guard(m.lock);
                                             m.limit.reset();
                                             ++m.changes;
                                         });
        std::lock_guard guard(memo.lock);
        // If another thread has moved on to other defaults meanwhile, this subscription is not
        // kept.
        if (memo.defaults == &defaults) memo.observer = std::move(observer);
    }
    // A negative setting counts as 0, which turns the use of originals off; an absent one takes
    // the default.
    const std::int64_t limit =
        defaults.object(std::string(cacheMinBytesKey))
            ? std::max<std::int64_t>(defaults.integerForKey(std::string(cacheMinBytesKey)), 0)
            : defaultCacheMinBytes;
    std::lock_guard guard(memo.lock);
    if (memo.defaults == &defaults && memo.changes == changes) memo.limit = limit;
    return limit;
}

// Whether the original is small and plain enough to be shown without level files. With a limit of
// 100,000 a file of 99,999 bytes qualifies, while one of 100,000 or an empty one does not. RAW,
// undecodable and vector formats are excluded whatever their size.
bool MultiResolutionCache::canUseOriginalDirectly(const platform::URL& imageURL,
                                                  std::optional<std::int64_t> fileSize) {
    const std::int64_t limit = cacheMinBytes();
    if (limit == 0) return false;
    const std::string extension = lowercasedExtension(imageURL);
    if (isRawExtension(extension) || isUndecodableExtension(extension) ||
        isVectorExtension(extension))
        return false;
    // A caller that already knows the size spares the look at the file.
    if (!fileSize) {
        auto info = CacheStatScope::stat(imageURL.path());
        if (!info || info->type != platform::FileType::file) return false;
        fileSize = static_cast<std::int64_t>(info->size);
    }
    if (*fileSize <= 0 || *fileSize >= limit) return false;
    // Comes last because it may read the sidecar. An image with any transform needs a level file,
    // since the original's pixels do not show the edit.
    return xmpTransform(imageURL) == XMPTransformState{};
}

XMPTransformState MultiResolutionCache::xmpTransform(const platform::URL& imageURL) const {
    // The provider's state is normalized so that equal edits give equal keys. When it has none for
    // this image, the sidecar decides.
    if (auto provider = xmpTransformProvider())
        if (auto state = provider(imageURL)) return state->normalized();
    if (!imageURL.isFileURL()) return {};
    // Read afresh at every call: the sidecar memo and the lens catalogue keep
    // what they read themselves.
    XMPSidecarManager manager;
    if (const auto metadata = manager.sharedMetadata(imageURL)) {
        std::optional<std::int64_t> orientation;
        // Set only when the sidecar names an orientation, so that an absent one stays distinct
        // from a given value.
        if (metadata->tiffOrientation) orientation = *metadata->tiffOrientation;
        return XMPTransformState::fromSettings(metadata->cameraRawSettings, orientation, imageURL);
    }
    return XMPTransformState::fromSettings(std::nullopt, std::nullopt, imageURL);
}

// Stamps are taken before the state is read. If a sidecar changes in between, old stamps stand
// beside the new state, and not new stamps beside an old state that would then pass for current.
XMPTransformState MultiResolutionCache::readTransformForMainThread(const platform::URL& imageURL) {
    XMPSidecarManager manager;
    std::vector<std::string> sidecars;
    for (const auto& sidecar : manager.allSidecarURLs(imageURL)) sidecars.push_back(sidecar.path());
    const auto stamps = CacheTransformMemo::stampsOf(imageURL, sidecars);
    XMPTransformState state = xmpTransform(imageURL);
    transforms_.remember(imageURL, std::move(sidecars), stamps, state);
    return state;
}

void MultiResolutionCache::forgetTransform(const platform::URL& imageURL) {
    transforms_.forget(imageURL);
}

// Answers without reading a sidecar on the calling thread. An unknown state gives nothing and
// starts one read in the background; `whenRead` then runs on the main queue, and only for the call
// that started the read.
std::optional<XMPTransformState> MultiResolutionCache::rememberedTransform(
    const platform::URL& imageURL, std::function<void()> whenRead) {
    if (auto provider = xmpTransformProvider())
        if (auto state = provider(imageURL)) return state->normalized();
    if (!imageURL.isFileURL()) return XMPTransformState{};
    if (auto known = transforms_.find(imageURL)) return known;
    // Redirected sidecars are never remembered: nothing to wait for.
    if (XMPSidecarRedirect::resolvedSidecarURL(imageURL) || !transforms_.claimReading(imageURL))
        return std::nullopt;
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([this, alive, imageURL, whenRead = std::move(whenRead)] {
            if (alive.expired()) return;
            (void)readTransformForMainThread(imageURL);
            // The claim ends after the memo is filled, so a call that comes next finds the state
            // instead of starting another read.
            transforms_.readingDone(imageURL);
            if (whenRead) platform::DispatchQueue::main().async(whenRead);
        });
    return std::nullopt;
}

// --- Validity ---

std::optional<CacheMetadata> MultiResolutionCache::readRecord(
    const platform::URL& imageURL, const XMPTransformState& state) const {
    return levels_.readRecord(imageURL, state);
}

std::optional<CacheMetadata> MultiResolutionCache::readRecordAt(const fs::path& path) const {
    return levels_.readRecordAt(path);
}

bool MultiResolutionCache::isCacheValid(const platform::URL& imageURL, Resolution level,
                                        const XMPTransformState& state) const {
    return levels_.isValid(imageURL, level, state);
}

// True when a request for this level would queue nothing, either because the original serves or
// because the file is there and valid.
bool MultiResolutionCache::needsNoWork(const platform::URL& imageURL, Resolution level) {
    return canUseOriginalDirectly(imageURL) ||
           isCacheValid(imageURL, level, xmpTransform(imageURL));
}

// Reads the transform afresh after a write and checks that the new entry is found under it. It
// only logs. The line tells two cases apart: equal states mean that freshness or version failed,
// differing ones that the entry was written under another key.
void MultiResolutionCache::verifyWrittenEntry(const platform::URL& imageURL, Resolution level,
                                              const XMPTransformState& written) const {
    const XMPTransformState current = xmpTransform(imageURL);
    if (isCacheValid(imageURL, level, current)) return;
    log("‼️ [REFRESH] entry appena scritta NON valida: " + imageURL.lastPathComponent() + " @" +
        std::to_string(pixelSize(level)) + "px — scritta con _x" + written.cacheFingerprint() +
        ", la verifica chiede _x" + current.cacheFingerprint() +
        (written == current ? " (stessa chiave: freschezza o versione)" : " (CHIAVI DIVERSE)"));
}

// --- Arrival and failure memos ---

bool MultiResolutionCache::isKnownUndecodable(const platform::URL& imageURL) const {
    return failures_.isKnownUndecodable(imageURL);
}

std::string MultiResolutionCache::undecodableReason(const platform::URL& imageURL) const {
    return failures_.undecodableReason(imageURL);
}

int MultiResolutionCache::failedAttempts(const platform::URL& imageURL) const {
    return failures_.failedAttempts(imageURL);
}

void MultiResolutionCache::markUndecodable(const platform::URL& imageURL, int weight,
                                           std::string reason, std::string userReason) {
    // A source that has vanished says nothing about whether it can be decoded, so it is not held
    // against it.
    if (!platform::FileSystem::exists(imageURL.path())) return;
    const std::string extension = lowercasedExtension(imageURL);
    // Asks the header only when the weight is small, as a heavier failure needs no further proof.
    // RAW, undecodable and vector formats are not judged by this header check.
    if (weight <= 2 && !isRawExtension(extension) && !isUndecodableExtension(extension) &&
        !isVectorExtension(extension)) {
        // A file the decoder cannot open at all is known from its first failure.
        if (auto header = platform::ImageSource::pixelSize(imageURL.path());
            !header && header.error().kind == platform::ImageSourceError::Kind::cannotOpen) {
            // Raises the failure to the full weight, the one runWorkItem gives when its retries
            // are used up.
            weight = CacheFailureMemo::undecodableWeight;
            reason =
                "ImageIO non apre questo file (formato o compressione non supportati) — " + reason;
            userReason = header.error().reason();
        }
    }
    // False ends it here, with no log line and no notice to the views.
    if (!failures_.addFailure(imageURL, weight, std::move(userReason))) return;
    log("⛔️ UNDECODABLE (memoized, skipped from now on): " + imageURL.lastPathComponent() +
        " — " + reason);
    // Answers given before this one said nothing of why: they are asked again.
    postOnMain(CacheInvalidated{imageURL});
}

// --- Generation ---

std::map<int, LevelImage> MultiResolutionCache::drawLevelImage(const LevelImage& image,
                                                               std::vector<int> sizes) {
    return CacheLevelGenerator::drawLevelImage(image, std::move(sizes));
}

std::expected<void, CacheFailure> MultiResolutionCache::writeLevelFile(
    const platform::ImageThumbnail& image, const fs::path& path, Resolution level) {
    return CacheLevelStore::writeLevelFile(image, path, level);
}

std::expected<void, CacheFailure> MultiResolutionCache::writeRecord(
    const platform::URL& imageURL, const XMPTransformState& state,
    std::optional<SourceGeometry> geometry, double createdAt, const std::set<Resolution>& written,
    std::optional<std::string> suffix) {
    return levels_.writeRecord(imageURL, state, geometry, createdAt, written, std::move(suffix));
}

std::expected<std::pair<platform::URL, bool>, CacheFailure> MultiResolutionCache::ensureLevel(
    const CacheWorkItem& item) {
    // The item may have waited while the sidecar changed, so the transform is read again and the
    // work is done for the present state. The joined waiters stay under the queued key;
    // runWorkItem sees to that.
    XMPTransformState state = xmpTransform(item.imageURL);
    if (state != item.xmpTransform)
        log("🔄 CODA: " + item.imageURL.lastPathComponent() + " " +
            std::to_string(pixelSize(item.resolution)) +
            "px — l'XMP è cambiato mentre era in coda (_x" + item.xmpTransform.cacheFingerprint() +
            " → _x" + state.cacheFingerprint() + "): si lavora sullo stato di adesso");
    // Another run may have made the level since the request was queued, and then nothing is
    // generated.
    if (isCacheValid(item.imageURL, item.resolution, state))
        return std::pair{levelURL(item.imageURL, item.resolution, state), true};
    return generateLevel(item.imageURL, item.resolution, state);
}

std::expected<std::pair<platform::URL, bool>, CacheFailure> MultiResolutionCache::generateLevel(
    const platform::URL& imageURL, Resolution level, const XMPTransformState& state) {
    return generator_.generateLevel(imageURL, level, state);
}

std::expected<std::map<MultiResolutionCache::Resolution, MultiResolutionCache::Produced>,
              CacheFailure>
MultiResolutionCache::levelsForBatch(const platform::URL& imageURL,
                                     const std::vector<Resolution>& levels,
                                     const XMPTransformState& state) {
    return generator_.levelsForBatch(imageURL, levels, state);
}

// --- Requests ---

void MultiResolutionCache::requestLevel(const platform::URL& imageURL, Resolution level, Lane lane,
                                        int priorityBoost, bool skipGeometryCheck,
                                        LevelCompletion completion) {
    // An empty completion becomes one that does nothing, so the paths below need no test before
    // they call it.
    if (!completion) completion = [](std::optional<BitmapImage>, std::optional<std::string>) {};
    // Answered on the caller's thread, before any file is touched or watched.
    if (isUndecodableExtension(lowercasedExtension(imageURL))) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    // Small plain originals are decoded straight to the level's size, with no level file, no place
    // in the work queue and no fingerprint in the answer.
    if (canUseOriginalDirectly(imageURL)) {
        std::weak_ptr<bool> alive = alive_;
        cacheProcessingQueue().async(
            lane == Lane::visible ? platform::QoS::userInitiated : platform::QoS::background,
            [this, alive, imageURL, level, completion = std::move(completion)] {
                std::optional<BitmapImage> image;
                // The completion runs even when the cache is gone, then without an image, so no
                // caller is left waiting.
                if (!alive.expired())
                    if (auto decoded =
                            platform::ImageSource::thumbnail(imageURL.path(), pixelSize(level))) {
                        auto pixels = std::make_shared<const std::vector<std::uint8_t>>(
                            std::move(decoded->rgba));
                        image = BitmapImage{decoded->width, decoded->height, pixels};
                    }
                completion(std::move(image), std::nullopt);
            });
        return;
    }
    ensureMonitored(imageURL);
    // Noted before the level is asked for, so that the dispatcher already counts the image as
    // recently visible when the item arrives.
    if (lane == Lane::visible) noteVisible(imageURL);
    std::weak_ptr<bool> alive = alive_;
    // Asks for the file first and decodes it when it is there, at once or after a generation. The
    // original's fitness is checked once more inside; if it has become usable directly since, this
    // answers with no image.
    requestLevelFile(
        imageURL, level, 0, lane, priorityBoost, false,
        [this, alive, imageURL, level, lane, priorityBoost, skipGeometryCheck,
         completion = std::move(completion)](LevelFileResult result) mutable {
            if (alive.expired() || !result) {
                completion(std::nullopt, std::nullopt);
                return;
            }
            // A level turned against its source is deleted and asked for again with
            // `skipGeometryCheck` set. That flag ends the cycle: the second file is handed over as
            // it is.
            auto decode = [this, alive, imageURL, level, lane, priorityBoost, skipGeometryCheck,
                           completion = std::move(completion), file = *result] {
                if (alive.expired()) return completion(std::nullopt, std::nullopt);
                auto decoded = platform::ImageSource::decode(file.path());
                if (!decoded) return completion(std::nullopt, std::nullopt);
                const int width = decoded->width;
                const int height = decoded->height;
                // A quarter-turned level of an oriented source is thrown away once.
                if (!skipGeometryCheck && checkLevelGeometry(width, height, imageURL, level))
                    return requestLevel(imageURL, level, lane, priorityBoost, true, completion);
                auto pixels =
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
                // The fingerprint identifies the file the pixels came from, so the caller can tell
                // later whether the level was replaced.
                completion(BitmapImage{width, height, pixels}, levelFileFingerprint(file));
            };
            // Visible requests go to the newest-first decode queue. The others decode on the
            // thread that brought the answer, which is the caller's own when the level was already
            // valid.
            if (lane == Lane::visible) {
                cacheLevelDecodeQueue().async(std::move(decode));
            } else {
                decode();
            }
        });
}

// The answer comes on the calling thread when it is known at once: original usable, level valid,
// or source undecodable. Otherwise it comes from the run that makes the level, from the run
// joined, or from the queue when the item is dropped.
void MultiResolutionCache::requestLevelFile(const platform::URL& imageURL, Resolution level,
                                            int retryCount, Lane lane, int priorityBoost,
                                            bool requireLevelFile, LevelFileCompletion completion) {
    if (!completion) completion = [](LevelFileResult) {};
    // The source is looked at once for the shortcut, the transform and the check.
    std::optional<CacheStatScope> oneLook(std::in_place);
    if (!requireLevelFile && canUseOriginalDirectly(imageURL)) {
        // The shared look ends before the completion runs, here and below, so that whatever the
        // callback does looks at the files afresh.
        oneLook.reset();
        // No level file exists by design here. A caller that needs a file even for a small
        // original passes `requireLevelFile`.
        completion(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    if (rotation_.anyRotating()) {
        std::weak_ptr<bool> alive = alive_;
        // Keeps the whole request with all its arguments. The transform is read only after the
        // turn, so the level is named for the turned state and not for the one about to go.
        auto resume = [this, alive, imageURL, level, retryCount, lane, priorityBoost,
                       requireLevelFile, completion] {
            if (alive.expired()) return;
            requestLevelFile(imageURL, level, retryCount, lane, priorityBoost, requireLevelFile,
                             completion);
        };
        if (deferWhileRotating(imageURL, std::move(resume))) return;
    }
    const XMPTransformState state = xmpTransform(imageURL);
    // Comes before the undecodable check below, so a valid level still serves an image whose
    // source has since been marked.
    if (auto valid = levels_.validLevels(imageURL, {level}, state); !valid.empty()) {
        oneLook.reset();
        completion(std::move(valid.begin()->second));
        return;
    }
    oneLook.reset();
    if (isKnownUndecodable(imageURL) || isUndecodableExtension(lowercasedExtension(imageURL))) {
        completion(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    // Image, level and transform together: requests join only when they want the very same file.
    const std::string key = CacheGenerationJoins::key(imageURL, level, state);
    // A generation that ended since the look above wrote the level: the
    // queued run finds it valid and answers with it.
    if (generations_.joinOrStart(key, completion)) return;
    const platform::URL standardized = imageURL.standardized();
    // The key is now registered as a running generation. It must end through `finish` in
    // runWorkItem or through the queue's hook for dropped items; otherwise later requests would
    // join a generation that never answers.
    work_.enqueue(CacheWorkItem{imageURL, level, state, retryCount, priorityBoost, lane,
                                std::move(completion), standardized,
                                standardized.deletingLastPathComponent()});
}

// The answer is a map of the levels there are, never an error: levels that could not be made are
// simply absent.
void MultiResolutionCache::requestLevels(const platform::URL& imageURL,
                                         std::vector<Resolution> resolutions, Lane lane,
                                         int priorityBoost, bool requireLevelFiles,
                                         LevelsCompletion completion) {
    if (!completion) completion = [](LevelURLs) {};
    // The source is looked at once for the shortcut, the transform and the check.
    std::optional<CacheStatScope> oneLook(std::in_place);
    if (!requireLevelFiles && canUseOriginalDirectly(imageURL)) {
        oneLook.reset();
        // An empty map stands for the original being usable as it is; `requireLevelFiles` asks for
        // files all the same.
        completion({});
        return;
    }
    // Comes before the rotation check, so a request put off by a turn already counts as visible.
    if (lane == Lane::visible) noteVisible(imageURL);
    if (rotation_.anyRotating()) {
        std::weak_ptr<bool> alive = alive_;
        auto resume = [this, alive, imageURL, resolutions, lane, priorityBoost, requireLevelFiles,
                       completion] {
            if (alive.expired()) return;
            requestLevels(imageURL, resolutions, lane, priorityBoost, requireLevelFiles,
                          completion);
        };
        if (deferWhileRotating(imageURL, std::move(resume))) return;
    }
    const XMPTransformState state = xmpTransform(imageURL);
    // An empty list asks for every level.
    if (resolutions.empty())
        resolutions.assign(std::begin(allCacheLevels), std::end(allCacheLevels));
    // The valid ones among the levels asked for are the existing ones.
    LevelURLs existing = levels_.validLevels(imageURL, resolutions, state);
    oneLook.reset();
    std::vector<Resolution> missing;
    for (Resolution level : resolutions)
        if (!existing.contains(level)) missing.push_back(level);
    // With a source known to be undecodable, the levels already on disk are all there is to give.
    if (missing.empty() || isKnownUndecodable(imageURL) ||
        isUndecodableExtension(lowercasedExtension(imageURL))) {
        completion(std::move(existing));
        return;
    }
    std::vector<std::string> sizes;
    for (Resolution level : missing) sizes.push_back(std::to_string(pixelSize(level)));
    // Sorted so that the order of asking does not matter. Sorted as text, which is enough for a
    // key: missing levels of 256 and 1024 pixels give "1024,256" whichever was named first.
    std::ranges::sort(sizes);
    std::string key = cacheDirectoryName(imageURL) + "-" + state.cacheFingerprint() + "-";
    for (std::size_t i = 0; i < sizes.size(); ++i) key += (i ? "," : "") + sizes[i];
    // False means that the key now belongs to this call, so the batch must be queued right after;
    // requests that join meanwhile wait for its answer.
    if (work_.joinBatch(key, completion)) return;
    const platform::URL standardized = imageURL.standardized();
    work_.enqueueBatch(BatchCacheWorkItem{imageURL, std::move(missing), state, priorityBoost,
                                          std::move(existing), key, lane, std::move(completion),
                                          standardized, standardized.deletingLastPathComponent()});
}

// Reads the transform on the calling thread, sidecar included. cachedImageFromMemo is the form
// that does not wait for that read.
std::optional<BitmapImage> MultiResolutionCache::cachedImage(const platform::URL& imageURL,
                                                             Resolution level) {
    return cachedImageOf(imageURL, level, [&] { return xmpTransform(imageURL); }, {});
}

std::optional<BitmapImage> MultiResolutionCache::cachedImageFromMemo(
    const platform::URL& imageURL, Resolution level, std::function<void()> whenRead) {
    // The source's header is not read here: only a geometry already known counts.
    return cachedImageOf(
        imageURL, level,
        [&] {
            // While the transform is still unknown, the state recorded for no develop settings is
            // tried, so a picture can be shown at once. `whenRead` lets the caller ask again with
            // the real state.
            if (auto known = rememberedTransform(imageURL, std::move(whenRead))) return *known;
            return neutralRecordedState(imageURL);
        },
        [this](const platform::URL& url) {
            return geometries_.find(CacheGeometryMemo::key(url, sourceIdentity(url)));
        });
}

// Never generates: it returns what is on disk now, or nothing. `stateOf` is called only when level
// files are needed, so small originals cost no second read of the transform.
std::optional<BitmapImage> MultiResolutionCache::cachedImageOf(
    const platform::URL& imageURL, Resolution level,
    const std::function<XMPTransformState()>& stateOf,
    const CacheRotation::SourceGeometryLook& sourceGeometryLook) {
    std::optional<platform::ImageThumbnail> decoded;
    if (canUseOriginalDirectly(imageURL)) {
        if (auto thumbnail = platform::ImageSource::thumbnail(imageURL.path(), pixelSize(level)))
            decoded = std::move(*thumbnail);
    } else {
        std::optional<CacheStatScope> oneLook(std::in_place);
        const XMPTransformState state = stateOf();
        if (!isCacheValid(imageURL, level, state)) return std::nullopt;
        // The shared look covers the transform and the validity check only, and ends before the
        // slower decode and the geometry check.
        oneLook.reset();
        auto image = platform::ImageSource::decode(levelURL(imageURL, level, state).path());
        // A level turned a quarter against the source is deleted; the next
        // request makes it again.
        if (!image || rotation_.checkLevelGeometry(image->width, image->height, imageURL, level,
                                                   state, sourceGeometryLook))
            return std::nullopt;
        decoded = std::move(*image);
    }
    if (!decoded) return std::nullopt;
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
    return BitmapImage{decoded->width, decoded->height, pixels};
}

// The scope lets the transform and the validity of all levels rest on one look at the source.
MultiResolutionCache::LevelURLs MultiResolutionCache::cachedLevelURLs(
    const platform::URL& sourceURL, const std::vector<Resolution>& resolutions) const {
    const CacheStatScope oneLook;
    return levels_.validLevels(sourceURL, resolutions, xmpTransform(sourceURL));
}

std::optional<platform::URL> MultiResolutionCache::cachedNeutralRenderURL(
    const platform::URL& sourceURL) const {
    const CacheStatScope oneLook;
    const LevelURLs levels = levels_.validLevels(
        sourceURL, {Resolution::tiny, Resolution::small, Resolution::medium, Resolution::large},
        neutralRecordedState(sourceURL));
    if (levels.empty()) return std::nullopt;
    // The map is ordered by level, so its last entry is the largest valid one.
    return levels.rbegin()->second;
}

XMPTransformState MultiResolutionCache::neutralRecordedState(const platform::URL& imageURL) const {
    // The levels named for no develop settings are under the state their
    // record holds (a sidecar's sliders at 0 are no develop settings).
    const auto record = levels_.readRecord(imageURL, XMPTransformState{});
    if (record && !record->xmpTransform.hasDevelopSettings()) return record->xmpTransform;
    return {};
}

// --- Priorities ---

void MultiResolutionCache::setPriorityFolder(const std::optional<platform::URL>& folder) {
    work_.setPriorityFolder(folder);
}

void MultiResolutionCache::setPriorityImage(const std::optional<platform::URL>& image) {
    work_.setPriorityImage(image);
}

void MultiResolutionCache::noteVisible(const platform::URL& imageURL) {
    work_.noteVisible(imageURL);
}

bool MultiResolutionCache::isPriorityImageQueued() const {
    return work_.isPriorityImageQueued();
}

bool MultiResolutionCache::hasPriorityWorkQueued() const {
    return work_.hasPriorityWorkQueued();
}

bool MultiResolutionCache::isForegroundImage(const platform::URL& imageURL) const {
    return work_.isForegroundImage(imageURL);
}

// Only the viewer's image counts here, while hasPriorityWorkQueued also covers the priority folder
// and the recently visible images. The encoders' share of processors follows this narrower
// question.
bool MultiResolutionCache::hasPendingPriorityWork() const {
    return isPriorityImageQueued();
}

// --- Folder changes and monitoring ---

void MultiResolutionCache::dropQueuedPrefetchWork() {
    work_.dropWork([](const platform::URL&, Lane lane) { return lane == Lane::prefetch; },
                   "folder changed", true);
}

// Drops queued visible items except the viewer's image and those inside the folder being opened.
// Items that already hold a place run on to their end.
void MultiResolutionCache::abandonVisibleWork(const platform::URL& opening,
                                              const std::optional<platform::URL>& leaving) {
    const std::string target = opening.standardized().path();
    // Read before dropWork: inside the predicate this call could meet the queue's own lock, which
    // is not recursive.
    const std::optional<platform::URL> keep = work_.currentPriorityImage();
    const std::size_t dropped = work_.dropWork(
        [&](const platform::URL& url, Lane lane) {
            return lane == Lane::visible && url != keep && !cachePathLiesIn(url.path(), target);
        },
        "folder changed", false);
    if (dropped > 0)
        log("🧹 CACHE: " + std::to_string(dropped) + " lavori visibili di " +
            (leaving ? leaving->lastPathComponent() : std::string("altre cartelle")) +
            " abbandonati al cambio cartella");
}

void MultiResolutionCache::dropQueuedWork(const std::string& folderPath) {
    std::string root = folderPath;
    // "/Photos/" becomes "/Photos", while "/" alone stays, as cutting it would leave an empty
    // root.
    if (root.size() >= 2 && root.back() == '/') root.pop_back();
    work_.dropWork(
        [&](const platform::URL& url, Lane) { return cachePathLiesIn(url.path(), root); },
        "fuori dalla libreria: " + root, true);
}

void MultiResolutionCache::stopMonitoringFolder(const std::string& folderPath) {
    std::string root = folderPath;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    invalidation_.watch().forgetUnder(root);
}

void MultiResolutionCache::clearCache(std::function<void()> done) {
    std::weak_ptr<bool> alive = alive_;
    // `done` is called even when the cache is gone and nothing was cleared, so a caller that waits
    // for it goes on.
    cacheProcessingQueue().async(platform::QoS::utility, [this, alive, done = std::move(done)] {
        if (!alive.expired()) clearNow();
        if (done) done();
    });
}

void MultiResolutionCache::clearNow() {
    // Queued single requests are answered before the files go, so they do not start to fill the
    // folder that is being emptied.
    work_.failQueuedSingles(CacheFailure{CacheError::failedToLoadImage, "cache cleared"});
    // Image folders are named by 64 hex digits; anything else is not ours to remove.
    if (auto entries = platform::FileSystem::listDirectory(levels_.directory())) {
        for (const auto& entry : *entries) {
            // The test goes by type, length and alphabet: a folder whose name has 63 characters or
            // holds an upper-case "A" stays.
            const bool imageFolder = entry.type == platform::FileType::directory &&
                                     entry.name.size() == 64 &&
                                     std::ranges::all_of(entry.name, [](char c) {
                                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                                     });
            if (imageFolder) (void)platform::FileSystem::removeTree(entry.path);
        }
    }
    // Sources remembered as undecodable get another chance after a clearing.
    failures_.clear();
    invalidation_.watch().stopAll();
    statusLog_.append(LogInfo{"Cache cleared"});
}

// --- Queues and dispatch ---
void MultiResolutionCache::postThumbnailReady(const platform::URL& imageURL) const {
    postOnMain(ThumbnailReady{imageURL});
}

// Runs one queued level to one of three ends: answered with the file, put off for a retry, or
// answered with the failure. Each end calls finishItem exactly once; a missed call would keep the
// place taken for good.
void MultiResolutionCache::runWorkItem(CacheWorkItem item) {
    // Built from the transform the item was queued with, even if ensureLevel works on a newer one,
    // because the waiters are registered under it.
    const std::string key =
        CacheGenerationJoins::key(item.imageURL, item.resolution, item.xmpTransform);
    const std::string name = item.imageURL.lastPathComponent();
    statusLog_.append(LogGenerating{name, item.resolution});
    const double started = platform::Clock::shared().uptime();
    auto produced = ensureLevel(item);
    if (produced) {
        statusLog_.append(LogCompleted{
            name, item.resolution, platform::Clock::shared().uptime() - started, produced->second});
        // The key is freed before anyone is answered, so a completion that asks for the same level
        // again starts a new request instead of joining one that has ended.
        auto waiters = generations_.finish(key);
        const LevelFileResult result(produced->first);
        if (item.completion) item.completion(result);
        for (const auto& waiter : waiters) waiter(result);
        // Only the smallest level is announced; the larger ones reach just those who asked.
        if (item.resolution == Resolution::tiny) postThumbnailReady(item.imageURL);
        // Given back with the queued transform, since whether the item counted as heavy was judged
        // by that state when it took its place.
        work_.finishItem(item.imageURL, item.xmpTransform);
        return;
    }
    const CacheFailure failure = produced.error();
    // Errors other than the two below keep a limit of 0 and are not retried.
    int limit = 0;
    double delay = 0;
    if (failure.error == CacheError::sourceStillArriving) {
        // A file still being copied is looked at again every 0.75 s, up to the limit for arrivals.
        limit = arrivalRetryLimit;
        delay = 0.75;
    } else if (failure.error == CacheError::failedToLoadImage) {
        // A failed load is tried three more times, each after a longer wait: 0.5 s, 1.0 s, then
        // 1.5 s for retry counts 0, 1 and 2.
        limit = 3;
        delay = (item.retryCount + 1) * 0.5;
    }
    if (item.retryCount < limit) {
        // Whole seconds get ".0" added, so delays of 1 and 0.5 read "1.0s" and "0.5s".
        std::string retryLine = "⚠️ Retry " + std::to_string(item.retryCount + 1) + "/" +
                                std::to_string(limit) + " for " + name + " after " +
                                platform::formatShortest(delay) +
                                (delay == std::trunc(delay) ? ".0" : "") + "s";
        statusLog_.append(LogInfo{std::move(retryLine)});
        // Paused and not finished: the waiters stay under the key until retryWorkItem answers them
        // or moves them on.
        generations_.pause(key);
        // Copied out because `item` is moved into the block below, while finishItem still needs
        // both values.
        const XMPTransformState state = item.xmpTransform;
        const platform::URL url = item.imageURL;
        std::weak_ptr<bool> alive = alive_;
        platform::DispatchQueue::global(platform::QoS::utility)
            .asyncAfter(delay, [this, alive, item = std::move(item), key]() mutable {
                if (!alive.expired()) retryWorkItem(std::move(item), key);
            });
        // The place goes back for the length of the delay, so other items can run meanwhile.
        work_.finishItem(url, state);
        return;
    }
    // Reached only with no retries left, so a decode failure weighs in full and the source is
    // skipped from then on. A single failed batch counts 1.
    if (failure.error != CacheError::sourceStillArriving && isDecodeFailure(failure.error))
        markUndecodable(item.imageURL, undecodableWeight, failure.description(), failure.reason);
    statusLog_.append(LogFailed{name, item.resolution, failure.description()});
    // As on success, the key is freed first, then the request is answered and after it those that
    // joined.
    auto waiters = generations_.finish(key);
    if (item.completion) item.completion(std::unexpected(failure));
    for (const auto& waiter : waiters) waiter(std::unexpected(failure));
    work_.finishItem(item.imageURL, item.xmpTransform);
}

// Asks every question of requestLevelFile again, since the file, its sidecar or the level may have
// changed during the delay. Whichever way it goes, the waiters under `oldKey` are answered, moved
// or kept for a later resume.
void MultiResolutionCache::retryWorkItem(CacheWorkItem item, const std::string& oldKey) {
    const int retry = item.retryCount + 1;
    // Waiters that joined the failed run's key are answered with the request,
    // or move to its new key, so a changed transform cannot strand them.
    auto answerAll = [&](const LevelFileResult& result) {
        const auto waiters = generations_.takeJoined(oldKey);
        if (item.completion) item.completion(result);
        for (const auto& waiter : waiters) waiter(result);
    };
    // The file may have become small and plain enough during the wait; it then gets the same
    // answer as in requestLevelFile.
    if (canUseOriginalDirectly(item.imageURL)) {
        answerAll(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    {
        std::weak_ptr<bool> alive = alive_;
        const platform::URL url = item.imageURL;
        // Resumes with the same item and old key, so the retry count does not grow and the waiters
        // stay findable while the turn goes on.
        auto resume = [this, alive, item, oldKey] {
            if (!alive.expired()) retryWorkItem(item, oldKey);
        };
        if (deferWhileRotating(url, std::move(resume))) return;
    }
    const XMPTransformState state = xmpTransform(item.imageURL);
    if (isCacheValid(item.imageURL, item.resolution, state)) {
        answerAll(levelURL(item.imageURL, item.resolution, state));
        return;
    }
    if (isKnownUndecodable(item.imageURL) ||
        isUndecodableExtension(lowercasedExtension(item.imageURL))) {
        answerAll(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    // Equals `oldKey` unless the transform changed during the delay.
    const std::string key = CacheGenerationJoins::key(item.imageURL, item.resolution, state);
    // True means that another generation of the new key is under way and has taken over this
    // request and its waiters, so nothing is queued.
    if (generations_.rejoin(oldKey, key, item.completion)) return;
    const platform::URL standardized = item.imageURL.standardized();
    // Carries the raised retry count, which bounds the attempts and lengthens the next delay. The
    // priority boost of the first request is not kept.
    work_.enqueue(CacheWorkItem{item.imageURL, item.resolution, state, retry, 0, item.lane,
                                std::move(item.completion), standardized,
                                standardized.deletingLastPathComponent()});
}

// Makes the missing levels of one image together. Every outcome answers the waiters under the
// dedupe key once and then gives the place back.
void MultiResolutionCache::runBatchWorkItem(BatchCacheWorkItem item) {
    const std::string name = item.imageURL.lastPathComponent();
    const double started = platform::Clock::shared().uptime();
    statusLog_.append(LogInfo{"🔄 BATCH: " + name + " - generating " +
                              std::to_string(item.resolutions.size()) + " resolutions"});
    const XMPTransformState current = xmpTransform(item.imageURL);
    XMPTransformState state = item.xmpTransform;
    std::vector<Resolution> wanted = item.resolutions;
    LevelURLs existing = item.existingCaches;
    // With a changed transform the files found at the request belong to the old state. They are
    // wanted again and none of them is handed back: a batch queued for tiny, with small already
    // there, now makes both tiny and small.
    if (current != item.xmpTransform) {
        log("🔄 CODA: " + item.imageURL.lastPathComponent() +
            " batch — l'XMP è cambiato mentre era in coda (_x" +
            item.xmpTransform.cacheFingerprint() + " → _x" + current.cacheFingerprint() +
            "): si lavora sullo stato di adesso");
        state = current;
        for (const auto& [level, url] : item.existingCaches)
            if (std::ranges::find(wanted, level) == wanted.end()) wanted.push_back(level);
        existing.clear();
    }
    auto produced = levelsForBatch(item.imageURL, wanted, state);
    if (!produced && produced.error().error == CacheError::sourceStillArriving) {
        statusLog_.append(LogInfo{"⏳ BATCH: " + name + " - in arrivo, riprovo"});
        // The waiters are not held for the file to arrive: they get what existed, and the retry
        // below is a new request with no completion.
        work_.resolveBatchWaiters(item.dedupeKey, existing, item.completion);
        // A batch item carries no retry count, and each retry is a fresh batch, so the attempts
        // are counted by image in the failure memo.
        if (failures_.shouldRetryArrival(item.imageURL)) {
            std::weak_ptr<bool> alive = alive_;
            platform::DispatchQueue::global(platform::QoS::utility)
                .asyncAfter(0.75, [this, alive, url = item.imageURL, levels = item.resolutions,
                                   lane = item.lane] {
                    if (!alive.expired()) requestLevels(url, levels, lane, 0, false, {});
                });
        } else {
            log("⏳ IN ARRIVO: " + name +
                " non si e' mai fermato — lascio il segnaposto, riprovera' la prossima scansione");
            // Cleared on giving up, so that the next request for this image starts with the full
            // number of attempts.
            failures_.forgetArrivalCount(item.imageURL);
        }
    } else if (!produced) {
        statusLog_.append(
            LogInfo{"❌ BATCH: " + name + " - failed: " + produced.error().description()});
        std::string sizes;
        for (Resolution level : item.resolutions)
            sizes += (sizes.empty() ? "" : "/") + std::to_string(pixelSize(level));
        log("❌ BATCH FALLITO: " + name + " → " + sizes + "px — " + produced.error().description());
        // Counts 1, less than the full weight, so one failed batch need not condemn the source.
        // Failures of writing or of the cache folder are not counted.
        if (isDecodeFailure(produced.error().error))
            markUndecodable(item.imageURL, 1, produced.error().description(),
                            produced.error().reason);
        work_.resolveBatchWaiters(item.dedupeKey, existing, item.completion);
    } else {
        statusLog_.append(
            LogInfo{fmt::format("✅ BATCH: {} - completed {} resolutions in {:.2f}s", name,
                                produced->size(), platform::Clock::shared().uptime() - started)});
        // Starts from the levels found at the request, so the answer holds these and the new ones;
        // on the same level the producer's file wins.
        LevelURLs handBack = existing;
        // Every level the producer handed back, also one it found made by
        // another run since the request: the entry says which.
        for (const auto& [level, entry] : *produced) {
            handBack[level] = entry.url;
            statusLog_.append(LogCompleted{name, level, 0, entry.madeNow});
            if (level == Resolution::tiny) postThumbnailReady(item.imageURL);
        }
        // The source could be read, so earlier waits for its arrival no longer count.
        failures_.forgetArrivalCount(item.imageURL);
        work_.resolveBatchWaiters(item.dedupeKey, handBack, item.completion);
    }
    // The queued transform again, not `state`: the place was taken under it.
    work_.finishItem(item.imageURL, item.xmpTransform);
}

// The queue knows its items but not the generations' keys, so that number is filled in here.
MultiResolutionCache::WorkQueueSummary MultiResolutionCache::workQueueSummary() const {
    WorkQueueSummary summary = work_.summary();
    summary.generating = generations_.runningCount();
    return summary;
}

MultiResolutionCache::WorkQueueLoad MultiResolutionCache::workQueueLoad() const {
    return work_.load();
}

std::size_t MultiResolutionCache::heavyInFlightCount() const {
    return work_.heavyInFlightCount();
}

std::size_t MultiResolutionCache::completedCount() const {
    return work_.completedCount();
}

// --- Invalidation, monitoring, re-keying ---

void MultiResolutionCache::invalidateCache(const platform::URL& imageURL, bool developChanged,
                                           bool fromMonitor, std::optional<std::string> reason) {
    invalidation_.invalidate(imageURL, developChanged, fromMonitor, std::move(reason));
}

void MultiResolutionCache::rekeyCache(const platform::URL& oldURL, const platform::URL& newURL) {
    invalidation_.rekey(oldURL, newURL);
}

void MultiResolutionCache::handleFileChange(const platform::URL& fileURL) {
    invalidation_.handleFileChange(fileURL);
}

std::optional<platform::URL> MultiResolutionCache::imageForSidecar(const platform::URL& folder,
                                                                   const std::string& baseName) {
    return CacheInvalidation::imageForSidecar(folder, baseName);
}

void MultiResolutionCache::ensureMonitored(const platform::URL& imageURL) {
    invalidation_.ensureMonitored(imageURL);
}

void MultiResolutionCache::startMonitoringXMPSidecar(const platform::URL& imageURL) {
    invalidation_.startMonitoringXMPSidecar(imageURL);
}

void MultiResolutionCache::revalidateIfSourceChanged(const platform::URL& imageURL) {
    invalidation_.revalidateIfSourceChanged(imageURL);
}

void MultiResolutionCache::setEditorRegistry(EditorRegistry registry) {
    hooks_.setEditorRegistry(std::move(registry));
}

bool MultiResolutionCache::hasEditorRegistry() const {
    return invalidation_.hasEditorRegistry();
}

// --- Rotation ---

platform::DispatchQueue MultiResolutionCache::rotationQueue() {
    return CacheRotation::queue();
}

// True means that `resume` is kept for after the turn and the caller must stop there; going on
// would work with a transform about to change.
bool MultiResolutionCache::deferWhileRotating(const platform::URL& imageURL,
                                              std::function<void()> resume) {
    return rotation_.deferWhileRotating(imageURL, std::move(resume));
}

void MultiResolutionCache::turnImage(const platform::URL& imageURL,
                                     std::shared_ptr<SidecarUndoTransaction> transaction,
                                     int quarterTurns, TurnCompletion completion) {
    rotation_.turnImage(imageURL, std::move(transaction), quarterTurns, std::move(completion));
}

std::optional<MultiResolutionCache::SourceGeometry> MultiResolutionCache::recordedSourceGeometry(
    const platform::URL& imageURL, const XMPTransformState& state) const {
    return rotation_.recordedSourceGeometry(imageURL, state);
}

std::vector<std::pair<std::string, XMPTransformState>> MultiResolutionCache::cacheMetadataSummary(
    const platform::URL& imageURL) const {
    return levels_.recordSummary(imageURL);
}

bool MultiResolutionCache::checkLevelGeometry(int width, int height, const platform::URL& imageURL,
                                              Resolution level) {
    return rotation_.checkLevelGeometry(width, height, imageURL, level);
}

bool MultiResolutionCache::isInternalInvalidation(const platform::URL& imageURL) const {
    return invalidation_.watch().isInternalInvalidation(imageURL);
}

void MultiResolutionCache::setRepublishHook(RepublishHook hook) {
    hooks_.setRepublishHook(std::move(hook));
}

MultiResolutionCache::RepublishHook MultiResolutionCache::republishHook() const {
    return hooks_.republishHook();
}

// Makes one level for the first four images at once, past the work queue and its places, for the
// pictures a folder shows first. The generation is still registered, so ordinary requests for the
// same level join it.
void MultiResolutionCache::warmFirstLevels(const std::vector<platform::URL>& urls,
                                           CacheLevel level) {
    const std::size_t count = std::min<std::size_t>(urls.size(), 4);
    std::weak_ptr<bool> alive = alive_;
    for (std::size_t i = 0; i < count; ++i) {
        platform::DispatchQueue::global(platform::QoS::userInitiated)
            .async([this, alive, imageURL = urls[i], level] {
                if (alive.expired()) return;
                const XMPTransformState state = xmpTransform(imageURL);
                // The check, the generation and the key all use the state read above, so they
                // speak of the same file.
                if (isCacheValid(imageURL, level, state) || isKnownUndecodable(imageURL)) return;
                const std::string key = CacheGenerationJoins::key(imageURL, level, state);
                // False means that a request or another warm-up already has this key; that run
                // makes the level and answers.
                if (!generations_.start(key)) return;
                LevelFileResult result = std::unexpected(CacheFailure{});
                if (auto made = generateLevel(imageURL, level, state)) {
                    result = made->first;
                } else {
                    markUndecodable(imageURL, 1, made.error().description(), made.error().reason);
                    result = std::unexpected(made.error());
                }
                // Once `start` has succeeded, both outcomes must reach this line, or the requests
                // that joined meanwhile would never be answered.
                for (const auto& waiter : generations_.finish(key)) waiter(result);
                if (result && level == Resolution::tiny) postThumbnailReady(imageURL);
            });
    }
}

// --- Neutral, adopted and developed renders ---

std::int64_t MultiResolutionCache::neutralRenderFormatVersion(const platform::URL& imageURL) {
    return CacheDevelopRenders::neutralRenderFormatVersion(imageURL);
}

std::optional<MultiResolutionCache::NeutralRender> MultiResolutionCache::neutralRenderInfo(
    const platform::URL& imageURL, std::int64_t requestedLongEdge) const {
    return renders_.neutralRenderInfo(imageURL, requestedLongEdge);
}

std::optional<platform::URL> MultiResolutionCache::neutralRenderStagingURL(
    const platform::URL& imageURL) const {
    return renders_.neutralRenderStagingURL(imageURL);
}

std::map<MultiResolutionCache::Resolution, platform::URL> MultiResolutionCache::adoptRenderedImage(
    const BitmapImage& image, const platform::URL& imageURL,
    const std::vector<Resolution>& resolutions, const XMPTransformState& state,
    bool ignoreSuffixOverride) {
    return renders_.adoptRenderedImage(image, imageURL, resolutions, state, ignoreSuffixOverride);
}

void MultiResolutionCache::adoptEditorRender(const BitmapImage& image,
                                             const platform::URL& imageURL,
                                             const XMPTransformState& state) {
    renders_.adoptEditorRender(image, imageURL, state);
}

std::optional<BitmapImage> MultiResolutionCache::cachedLevelImage(
    const platform::URL& imageURL, int minimumLongEdge, const XMPTransformState& state) const {
    return renders_.cachedLevelImage(imageURL, minimumLongEdge, state);
}

// Renders the settings given in `payload`, which need not be in the sidecar.
// renderDevelopedForExport takes its settings from the sidecar instead.
std::optional<BitmapImage> MultiResolutionCache::renderDevelopedPreview(
    const platform::URL& imageURL, const cameraraw::DevelopPayload& payload, int longEdge) const {
    return renders_.renderDeveloped(imageURL, payload.toCameraRawSettings(), longEdge, false);
}

std::optional<BitmapImage> MultiResolutionCache::renderDevelopedForExport(
    const platform::URL& imageURL, int longEdge) const {
    XMPSidecarManager sidecars;
    const auto metadata = sidecars.sharedMetadata(imageURL);
    // An image without a sidecar is rendered with no settings at all, which differs from settings
    // at their neutral values.
    return renders_.renderDeveloped(imageURL, metadata ? metadata->cameraRawSettings : std::nullopt,
                                    longEdge, true);
}

// The transform is read once and used for both the check and the name, so the URL returned is the
// file that was found valid.
std::optional<platform::URL> MultiResolutionCache::cachedLevelURL(const platform::URL& imageURL,
                                                                  Resolution level) const {
    const XMPTransformState state = xmpTransform(imageURL);
    if (!isCacheValid(imageURL, level, state)) return std::nullopt;
    return levelURL(imageURL, level, state);
}

// --- Inspector queries ---

std::vector<MultiResolutionCache::CacheEntryInfo> MultiResolutionCache::cacheEntryInfo(
    const platform::URL& imageURL) const {
    return levels_.entryInfo(imageURL, xmpTransform(imageURL));
}

bool MultiResolutionCache::levelFileExists(const platform::URL& imageURL, Resolution level) const {
    return levels_.anyLevelFile(imageURL, level);
}

std::size_t MultiResolutionCache::cacheEntryCount() const {
    return levels_.entryCount();
}

std::int64_t MultiResolutionCache::cacheSizeOnDisk() const {
    return levels_.sizeOnDisk();
}

std::pair<std::optional<std::string>, std::vector<std::string>>
MultiResolutionCache::queueDetailItems() const {
    return work_.queueDetailItems();
}

MultiResolutionCache::ProgressSnapshot MultiResolutionCache::progressSnapshot(
    std::size_t limit) const {
    return work_.progressSnapshot(limit);
}

// --- Multi-page documents ---

void MultiResolutionCache::setPageRenderer(PageRenderer renderer) {
    // Set on the page store's class and not on this cache's `pages_`, so it serves every cache in
    // the process.
    CachePageStore::setRenderer(std::move(renderer));
}

bool MultiResolutionCache::isMultiPageExtension(std::string_view extension) {
    return CachePageStore::isMultiPageExtension(extension);
}

std::string MultiResolutionCache::pageFileSuffix(int page, const platform::URL& documentURL) {
    return CachePageStore::fileSuffix(page, documentURL);
}

std::filesystem::path MultiResolutionCache::pageLevelPath(const platform::URL& documentURL,
                                                          int page, Resolution level) const {
    return pages_.levelPath(documentURL, page, level);
}

std::string MultiResolutionCache::pageCountKey(const platform::URL& documentURL,
                                               const std::optional<SourceIdentity>& identity) {
    return CachePageStore::countKey(documentURL, identity);
}

bool MultiResolutionCache::isPageCacheValid(const platform::URL& documentURL, int page,
                                            Resolution level) const {
    return pages_.isValid(documentURL, page, level);
}

int MultiResolutionCache::pageCount(const platform::URL& documentURL) {
    return pages_.pageCount(documentURL);
}

std::size_t MultiResolutionCache::pageCountMemoSizeForTesting() const {
    return pages_.countMemoSize();
}

std::optional<BitmapImage> MultiResolutionCache::storedPageImage(const platform::URL& documentURL,
                                                                 int page, Resolution level) {
    return pages_.storedImage(documentURL, page, level);
}

std::optional<BitmapImage> MultiResolutionCache::cachedPageImage(const platform::URL& documentURL,
                                                                 int page, Resolution level) {
    return pages_.cachedImage(documentURL, page, level);
}

void MultiResolutionCache::warmPageLevels(const platform::URL& documentURL,
                                          const std::vector<int>& pages, Resolution level) {
    pages_.warm(documentURL, pages, level);
}

void MultiResolutionCache::stopWarmingPages() {
    pages_.stopWarming();
}

// While set, its answer comes before the file's own time and size in sourceIdentity, and so also
// in the geometry and failure memos, which ask through it.
void MultiResolutionCache::setSourceIdentityProvider(SourceIdentityProvider provider) {
    hooks_.setSourceIdentityProvider(std::move(provider));
}

MultiResolutionCache::SourceIdentityProvider MultiResolutionCache::sourceIdentityProvider() const {
    return hooks_.sourceIdentityProvider();
}

// Asked first by xmpTransform and rememberedTransform. An image it has no state for falls back to
// the sidecar.
void MultiResolutionCache::setXMPTransformProvider(XMPTransformProvider provider) {
    hooks_.setXMPTransformProvider(std::move(provider));
}

MultiResolutionCache::XMPTransformProvider MultiResolutionCache::xmpTransformProvider() const {
    return hooks_.xmpTransformProvider();
}

// Consulted by the level store through the hook given at construction; without a provider no
// suffix is overridden.
void MultiResolutionCache::setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider) {
    hooks_.setCacheSuffixOverrideProvider(std::move(provider));
}

MultiResolutionCache::CacheSuffixOverrideProvider
MultiResolutionCache::cacheSuffixOverrideProvider() const {
    return hooks_.cacheSuffixOverrideProvider();
}

void MultiResolutionCache::setDevelopedSourceProvider(DevelopedSourceProvider provider) {
    hooks_.setDevelopedSourceProvider(std::move(provider));
}

MultiResolutionCache::DevelopedSourceProvider MultiResolutionCache::developedSourceProvider()
    const {
    return hooks_.developedSourceProvider();
}

void MultiResolutionCache::setRenderObserver(RenderObserver observer) {
    hooks_.setRenderObserver(std::move(observer));
}

MultiResolutionCache::RenderObserver MultiResolutionCache::renderObserver() const {
    return hooks_.renderObserver();
}

}  // namespace quillmarsh
