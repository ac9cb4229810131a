#include "app/cache/MultiResolutionCache.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/Memory.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Numbers.hpp"
#include "platform/Paths.hpp"
#include "platform/SHA256.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view cacheMinBytesKey = CacheDefaults::cacheMinBytes.name;
constexpr std::int64_t defaultCacheMinBytes = CacheDefaults::cacheMinBytes.defaultValue;
constexpr std::size_t recentVisibleLimit = 300;
// The pictures of visible levels waiting outside the places for their encode.
constexpr std::size_t maxEncodingOutsideBytes = 96u << 20;
constexpr std::size_t geometryMemoLimit = 8192;
constexpr int arrivalRetryLimit = 40;
constexpr int undecodableWeight = 3;

// Only failures of the source count against it: a full or read-only cache
// folder must not mark good photos undecodable.
bool isDecodeFailure(CacheError error) {
    return error == CacheError::failedToLoadImage || error == CacheError::failedToResizeImage;
}

using platform::FileFacts::lowercasedExtension;

// The folder containment rule: equal, or below it ("/" itself for the root).
bool pathLiesIn(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.starts_with(prefix);
}

}  // namespace

std::string CacheFailure::description() const {
    static constexpr std::array<std::string_view, 7> names = {
        "failedToLoadImage",  "failedToResizeImage", "failedToCreateDestination",
        "failedToWriteCache", "sourceStillArriving", "error",
        "cancelled"};
    std::string text = "The operation couldn't be completed. (CacheError." +
                       std::string(names[static_cast<std::size_t>(error)]) + ")";
    if (!detail.empty()) text += " " + detail;
    return text;
}

std::optional<CacheLevel> levelFromPixels(int pixels) {
    for (CacheLevel level : allCacheLevels)
        if (pixelSize(level) == pixels) return level;
    return std::nullopt;
}

CacheLevel levelCovering(double pixels) {
    if (!std::isfinite(pixels)) return CacheLevel::small;
    for (CacheLevel level : allCacheLevels)
        if (pixels <= pixelSize(level)) return level;
    return CacheLevel::large;
}

namespace {
std::atomic<double> gridBackingScale = 1.0;
}

void setGridBackingScale(double scale) {
    if (std::isfinite(scale) && scale > 0) gridBackingScale = scale;
}

CacheLevel gridThumbnailResolution() {
    const double size = platform::UserDefaults::standard().value(CacheDefaults::thumbnailSize);
    return levelCovering(std::round(size * gridBackingScale.load()));
}

MultiResolutionCache::MultiResolutionCache() : MultiResolutionCache(Collaborators{}) {}

MultiResolutionCache::MultiResolutionCache(Collaborators collaborators)
    : cacheDirectory_(collaborators.cacheDirectory.empty() ? platform::Paths::caches()
                                                           : collaborators.cacheDirectory),
      developEngine_(std::move(collaborators.developEngine)),
      log_(std::move(collaborators.log)),
      concurrency_(collaborators.concurrency > 0 ? collaborators.concurrency : maxConcurrentWork()),
      backgroundConcurrency_(std::max(0, collaborators.backgroundConcurrency)),
      userIdle_(std::move(collaborators.userIdle)),
      pause_(std::move(collaborators.pause)),
      renderer_(std::move(collaborators.renderer)),
      pauseBackground_(std::move(collaborators.pauseBackground)),
      fileMonitor_(std::move(collaborators.fileMonitor)) {
    if (!pause_)
        pause_ = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    (void)platform::FileSystem::createDirectories(cacheDirectory_);
    const fs::path marker = cacheDirectory_ / ".metadata_never_index";
    if (!platform::FileSystem::exists(marker) &&
        !platform::FileSystem::writeAtomically(marker, std::string_view{}))
        log("⚠️ CACHE: marcatore Spotlight non scritto in " + cacheDirectory_.string());
    if (fileMonitor_) {
        std::weak_ptr<bool> alive = alive_;
        fileMonitor_->addChangeHandler("MultiResolutionCache",
                                       [this, alive](const platform::URL& fileURL) {
                                           if (!alive.expired()) handleFileChange(fileURL);
                                       });
    }
}

MultiResolutionCache& MultiResolutionCache::shared() {
    return platform::SharedInstance<MultiResolutionCache>::get();
}

std::shared_ptr<MultiResolutionCache> MultiResolutionCache::sharedPointer() {
    return platform::SharedInstance<MultiResolutionCache>::pointer();
}

std::shared_ptr<MultiResolutionCache> MultiResolutionCache::makeSharedInstance() {
    // The engine looks for levels of the cache it serves, which it must not keep alive.
    auto served = std::make_shared<std::weak_ptr<MultiResolutionCache>>();
    Collaborators collaborators;
    collaborators.fileMonitor = platform::SharedInstance<FileMonitor>::pointer();
    collaborators.backgroundConcurrency = maxBackgroundWork();
    collaborators.userIdle = [] {
        return BTBackgroundGovernor::shared().secondsSinceInput() >= BTBackgroundGovernor::idleAfter;
    };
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
    setPriorityWorkProbe([served] {
        const auto shared = served->lock();
        return shared && shared->hasPendingPriorityWork();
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

bool MultiResolutionCache::isRawExtension(std::string_view extension) {
    return platform::FileFacts::cameraRawExtensions.contains(extension);
}
bool MultiResolutionCache::isUndecodableExtension(std::string_view extension) {
    return platform::FileTypes::x3fRawExtensions.contains(extension);
}
bool MultiResolutionCache::isVectorExtension(std::string_view extension) {
    return platform::FileTypes::vectorDocumentExtensions.contains(extension);
}

int MultiResolutionCache::maxConcurrentWork() {
    static const int limit = [] {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        return std::clamp(cores - 1, 2, 10);
    }();
    return limit;
}

int MultiResolutionCache::maxBackgroundWork() {
    // One core of the half goes to the governor's lanes (indexing, the
    // catalogue walk), which run one job at a time.
    static const int limit =
        std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2 - 1);
    return limit;
}

// --- Names and keys ---

std::string MultiResolutionCache::cacheDirectoryName(const platform::URL& imageURL) {
    // The digest is the costly part of every look-up; names are kept by path.
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> names;
    const std::string path = imageURL.path();
    {
        std::lock_guard guard(lock);
        if (auto it = names.find(path); it != names.end()) return it->second;
    }
    std::string name =
        platform::SHA256::hexDigest(std::string_view(platform::cacheFolderKeyPath(path)));
    std::lock_guard guard(lock);
    if (names.size() > memoLimit) names.clear();
    names.emplace(path, name);
    return name;
}

std::string MultiResolutionCache::cacheSuffix(const platform::URL& imageURL,
                                              const XMPTransformState& state) const {
    if (auto provider = cacheSuffixOverrideProvider())
        if (auto suffix = provider(imageURL)) return *suffix;
    return state.hasDevelopSettings() ? "_x" + state.cacheFingerprint() : std::string();
}

platform::URL MultiResolutionCache::levelURL(const platform::URL& imageURL, Resolution level,
                                             const XMPTransformState& state) const {
    const fs::path path =
        cacheDirectory_ / cacheDirectoryName(imageURL) /
        (std::to_string(pixelSize(level)) + cacheSuffix(imageURL, state) + ".heic");
    return platform::URL::fileURL(path.string());
}

fs::path MultiResolutionCache::recordPath(const platform::URL& imageURL,
                                          const XMPTransformState& state) const {
    return cacheDirectory_ / cacheDirectoryName(imageURL) /
           ("metadata" + cacheSuffix(imageURL, state) + ".json");
}

std::string MultiResolutionCache::levelFileFingerprint(const platform::URL& fileURL) {
    const std::string name = fileURL.deletingPathExtension().lastPathComponent();
    const auto at = name.rfind("_x");
    return at == std::string::npos ? std::string() : name.substr(at + 2);
}

std::int64_t MultiResolutionCache::expectedFormatVersion(const platform::URL& imageURL) {
    return isVectorExtension(lowercasedExtension(imageURL)) ? 4004 : 4;
}

std::string MultiResolutionCache::singleKey(const platform::URL& imageURL, Resolution level,
                                            const XMPTransformState& state) const {
    return cacheDirectoryName(imageURL) + "-" + std::to_string(pixelSize(level)) + "-" +
           state.cacheFingerprint();
}

// --- Source facts ---

std::optional<MultiResolutionCache::SourceIdentity> MultiResolutionCache::sourceIdentity(
    const platform::URL& imageURL) const {
    if (auto provider = sourceIdentityProvider())
        if (auto identity = provider(imageURL)) return identity;
    auto info = platform::FileSystem::stat(imageURL.path());
    if (!info || info->type != platform::FileType::file) return std::nullopt;
    const double mtime =
        double(info->modificationTime.tv_sec) + double(info->modificationTime.tv_nsec) / 1e9;
    return SourceIdentity{mtime, static_cast<std::int64_t>(info->size)};
}

std::optional<MultiResolutionCache::SourceGeometry> MultiResolutionCache::sourceGeometry(
    const platform::URL& imageURL) {
    const auto identity = sourceIdentity(imageURL);
    const std::string key =
        imageURL.standardized().path() + "#" +
        platform::formatShortest(
            identity
                ? platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate
                : 0.0) +
        "#" + std::to_string(identity ? identity->byteSize : 0);
    {
        std::lock_guard guard(sourceGeometryLock_);
        if (auto it = sourceGeometryMemo_.find(key); it != sourceGeometryMemo_.end())
            return it->second;
    }
    auto size = platform::ImageSource::pixelSize(imageURL.path());
    if (!size) return std::nullopt;
    SourceGeometry geometry{size->width, size->height, 1};
    if (auto source = platform::ImageSource::open(imageURL.path()))
        geometry.orientation = source->orientation().value_or(1);
    std::lock_guard guard(sourceGeometryLock_);
    if (sourceGeometryMemo_.size() > geometryMemoLimit) sourceGeometryMemo_.clear();
    sourceGeometryMemo_[key] = geometry;
    return geometry;
}

std::int64_t MultiResolutionCache::cacheMinBytes() const {
    auto stored = platform::UserDefaults::standard().object(std::string(cacheMinBytesKey));
    if (!stored) return defaultCacheMinBytes;
    return std::max<std::int64_t>(
        platform::UserDefaults::standard().integerForKey(std::string(cacheMinBytesKey)), 0);
}

bool MultiResolutionCache::canUseOriginalDirectly(const platform::URL& imageURL,
                                                  std::optional<std::int64_t> fileSize) {
    const std::int64_t limit = cacheMinBytes();
    if (limit == 0) return false;
    const std::string extension = lowercasedExtension(imageURL);
    if (isRawExtension(extension) || isUndecodableExtension(extension) ||
        isVectorExtension(extension))
        return false;
    if (!fileSize) {
        auto info = platform::FileSystem::stat(imageURL.path());
        if (!info || info->type != platform::FileType::file) return false;
        fileSize = static_cast<std::int64_t>(info->size);
    }
    if (*fileSize <= 0 || *fileSize >= limit) return false;
    return xmpTransform(imageURL) == XMPTransformState{};
}

bool MultiResolutionCache::takesDevelopPath(const platform::URL& imageURL,
                                            const XMPTransformState& state) const {
    const std::string extension = lowercasedExtension(imageURL);
    if (isUndecodableExtension(extension)) return false;
    if (isRawExtension(extension)) return true;
    if (isVectorExtension(extension)) return false;
    return state.requiresDevelop();
}

namespace {

MultiResolutionCache::FileStamp stampOf(const fs::path& path) {
    auto info = platform::FileSystem::stat(path);
    if (!info) return {};
    return {true, info->modificationTime.tv_sec, info->modificationTime.tv_nsec, info->size,
            info->inode};
}

}  // namespace

MultiResolutionCache::TransformStamps MultiResolutionCache::transformStamps(
    const platform::URL& imageURL, const std::vector<std::string>& sidecars) const {
    const fs::path image = imageURL.path();
    TransformStamps stamps{stampOf(image), stampOf(image.parent_path()), {}};
    for (const auto& sidecar : sidecars) stamps.sidecars.push_back(stampOf(sidecar));
    return stamps;
}

XMPTransformState MultiResolutionCache::xmpTransform(const platform::URL& imageURL) const {
    if (auto provider = xmpTransformProvider())
        if (auto state = provider(imageURL)) return state->normalized();
    if (!imageURL.isFileURL()) return {};
    // The sidecar reading holds while the image, its folder (sidecars added or
    // removed) and its sidecars keep their stamps; redirected sidecars are read.
    const bool memoised = !XMPSidecarRedirect::resolvedSidecarURL(imageURL);
    const std::string path = imageURL.path();
    if (memoised) {
        std::optional<TransformMemo> known;
        {
            std::lock_guard guard(transformLock_);
            if (auto it = transformMemo_.find(path); it != transformMemo_.end()) known = it->second;
        }
        if (known && transformStamps(imageURL, known->sidecars) == known->stamps)
            return std::move(known->state);
    }
    XMPSidecarManager manager;
    std::vector<std::string> sidecars;
    for (const auto& sidecar : manager.allSidecarURLs(imageURL)) sidecars.push_back(sidecar.path());
    const TransformStamps stamps = transformStamps(imageURL, sidecars);
    XMPTransformState state;
    if (auto metadata = manager.metadata(imageURL)) {
        std::optional<std::int64_t> orientation;
        if (metadata->tiffOrientation) orientation = *metadata->tiffOrientation;
        state = XMPTransformState::fromSettings(metadata->cameraRawSettings, orientation, imageURL);
    } else {
        state = XMPTransformState::fromSettings(std::nullopt, std::nullopt, imageURL);
    }
    if (memoised && stamps.image.exists) {
        std::lock_guard guard(transformLock_);
        if (transformMemo_.size() > memoLimit) transformMemo_.clear();
        transformMemo_[path] = TransformMemo{std::move(sidecars), stamps, state};
    }
    return state;
}

void MultiResolutionCache::forgetTransform(const platform::URL& imageURL) {
    std::lock_guard guard(transformLock_);
    transformMemo_.erase(imageURL.path());
}

// --- Requests ---

void MultiResolutionCache::requestLevel(const platform::URL& imageURL, Resolution level, Lane lane,
                                        int priorityBoost, bool skipGeometryCheck,
                                        LevelCompletion completion) {
    requestLevelWhileWanted(imageURL, level, lane, priorityBoost, skipGeometryCheck,
                            std::move(completion), {});
}

void MultiResolutionCache::requestVisibleLevel(const platform::URL& imageURL, Resolution level,
                                               StillWanted stillWanted,
                                               LevelCompletion completion) {
    requestLevelWhileWanted(imageURL, level, Lane::visible, 0, false, std::move(completion),
                            std::move(stillWanted));
}

void MultiResolutionCache::requestLevelWhileWanted(const platform::URL& imageURL,
                                                   Resolution level, Lane lane,
                                                   int priorityBoost, bool skipGeometryCheck,
                                                   LevelCompletion completion,
                                                   StillWanted stillWanted) {
    if (!completion) completion = [](std::optional<BitmapImage>, std::optional<std::string>) {};
    if (isUndecodableExtension(lowercasedExtension(imageURL))) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    if (canUseOriginalDirectly(imageURL)) {
        std::weak_ptr<bool> alive = alive_;
        platform::DispatchQueue::global(lane == Lane::visible ? platform::QoS::userInitiated
                                                              : platform::QoS::background)
            .async([this, alive, imageURL, level, completion = std::move(completion),
                    stillWanted = std::move(stillWanted)] {
                std::optional<BitmapImage> image;
                if (stillWanted && !stillWanted()) return completion(std::nullopt, std::nullopt);
                if (!alive.expired()) {
                    if (auto decoded =
                            platform::ImageSource::thumbnail(imageURL.path(), pixelSize(level))) {
                        auto pixels = std::make_shared<const std::vector<std::uint8_t>>(
                            std::move(decoded->rgba));
                        image = BitmapImage{decoded->width, decoded->height, pixels};
                    } else {
                        // The file itself does not decode: known from now on,
                        // so that its cell and viewer say so.
                        markUndecodable(imageURL, undecodableWeight, "il file non si decodifica");
                    }
                }
                completion(std::move(image), std::nullopt);
            });
        return;
    }
    ensureMonitored(imageURL);
    if (lane == Lane::visible) noteVisible(imageURL);
    std::weak_ptr<bool> alive = alive_;
    // What the user waits for is answered with the drawn picture, before its
    // file is encoded and written; the file's answer then has nothing to do.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    DrawnHook drawn;
    if (lane == Lane::visible)
        drawn = [answered, completion](BitmapImage image, std::string fingerprint) {
            if (!answered->exchange(true)) completion(std::move(image), std::move(fingerprint));
        };
    requestLevelFile(
        imageURL, level, 0, lane, priorityBoost, false,
        [this, alive, imageURL, level, lane, priorityBoost, skipGeometryCheck, answered,
         completion = std::move(completion)](LevelFileResult result) {
            if (answered->exchange(true)) return;
            if (alive.expired() || !result) {
                completion(std::nullopt, std::nullopt);
                return;
            }
            auto decoded = platform::ImageSource::decode(result->path());
            if (!decoded) {
                // A damaged level file would otherwise hide the photo for good.
                if (!skipGeometryCheck) {
                    (void)platform::FileSystem::removeItem(result->path());
                    log("⚠️ CACHE: " + result->lastPathComponent() + " di " +
                        imageURL.lastPathComponent() + " illeggibile — buttato e rifatto");
                    requestLevel(imageURL, level, lane, priorityBoost, true, completion);
                    return;
                }
                completion(std::nullopt, std::nullopt);
                return;
            }
            const int width = decoded->width;
            const int height = decoded->height;
            if (!skipGeometryCheck) {
                // A quarter-turned level of an oriented source is thrown away once.
                const auto state = xmpTransform(imageURL);
                if (isQuarterTurnedLevel(imageURL, state, width, height)) {
                    (void)platform::FileSystem::removeItem(result->path());
                    log("🧭 GEOMETRIA: " + imageURL.lastPathComponent() + " @" +
                        std::to_string(pixelSize(level)) + "px (" + std::to_string(width) + "×" +
                        std::to_string(height) +
                        ") è girata di un quarto rispetto a tiff:Orientation " +
                        (state.orientation ? std::to_string(*state.orientation) : "—") +
                        " — livello buttato e rifatto");
                    requestLevel(imageURL, level, lane, priorityBoost, true, completion);
                    return;
                }
            }
            auto pixels =
                std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
            completion(BitmapImage{width, height, pixels}, levelFileFingerprint(*result));
        },
        std::move(drawn), std::move(stillWanted));
}

void MultiResolutionCache::requestLevelFile(const platform::URL& imageURL, Resolution level,
                                            int retryCount, Lane lane, int priorityBoost,
                                            bool requireLevelFile, LevelFileCompletion completion,
                                            DrawnHook drawn, StillWanted stillWanted) {
    if (!completion) completion = [](LevelFileResult) {};
    if (!requireLevelFile && canUseOriginalDirectly(imageURL)) {
        completion(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    {
        std::weak_ptr<bool> alive = alive_;
        auto resume = [this, alive, imageURL, level, retryCount, lane, priorityBoost,
                       requireLevelFile, completion, drawn, stillWanted] {
            if (alive.expired()) return;
            requestLevelFile(imageURL, level, retryCount, lane, priorityBoost, requireLevelFile,
                             completion, drawn, stillWanted);
        };
        if (deferWhileRotating(imageURL, std::move(resume))) return;
    }
    const XMPTransformState state = xmpTransform(imageURL);
    if (isCacheValid(imageURL, level, state)) {
        completion(levelURL(imageURL, level, state));
        return;
    }
    // A file that is not there has nothing to generate; retrying cannot help.
    if (!sourceIdentity(imageURL) || isKnownUndecodable(imageURL) ||
        isKnownStillArriving(imageURL) || isUndecodableExtension(lowercasedExtension(imageURL))) {
        completion(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    const std::string key = singleKey(imageURL, level, state);
    {
        std::lock_guard guard(generatingLock_);
        if (generatingCache_.contains(key)) {
            extraWaiters_[key].push_back(std::move(completion));
            return;
        }
        generatingCache_.insert(key);
    }
    const platform::URL standardized = imageURL.standardized();
    enqueueWork(CacheWorkItem{imageURL, level, state, retryCount, priorityBoost, lane,
                              std::move(completion), standardized,
                              standardized.deletingLastPathComponent(), false, std::move(drawn),
                              std::move(stillWanted)});
}

void MultiResolutionCache::requestLevels(const platform::URL& imageURL,
                                         std::vector<Resolution> resolutions, Lane lane,
                                         int priorityBoost, bool requireLevelFiles,
                                         LevelsCompletion completion) {
    if (!completion) completion = [](LevelURLs) {};
    if (!requireLevelFiles && canUseOriginalDirectly(imageURL)) {
        completion({});
        return;
    }
    if (lane == Lane::visible) noteVisible(imageURL);
    {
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
    if (resolutions.empty())
        resolutions.assign(std::begin(allCacheLevels), std::end(allCacheLevels));
    LevelURLs existing;
    std::vector<Resolution> missing;
    for (Resolution level : resolutions) {
        if (isCacheValid(imageURL, level, state))
            existing[level] = levelURL(imageURL, level, state);
        else
            missing.push_back(level);
    }
    if (missing.empty() || !sourceIdentity(imageURL) || isKnownUndecodable(imageURL) ||
        isKnownStillArriving(imageURL) || isUndecodableExtension(lowercasedExtension(imageURL))) {
        completion(std::move(existing));
        return;
    }
    std::vector<std::string> sizes;
    for (Resolution level : missing) sizes.push_back(std::to_string(pixelSize(level)));
    std::ranges::sort(sizes);
    std::string key = cacheDirectoryName(imageURL) + "-" + state.cacheFingerprint() + "-";
    for (std::size_t i = 0; i < sizes.size(); ++i) key += (i ? "," : "") + sizes[i];
    {
        std::lock_guard guard(workQueueLock);
        if (batchKeys_.contains(key)) {
            batchWaiters_[key].push_back(std::move(completion));
            return;
        }
        batchKeys_.insert(key);
    }
    const platform::URL standardized = imageURL.standardized();
    enqueueBatchWork(BatchCacheWorkItem{imageURL, std::move(missing), state, priorityBoost,
                                        std::move(existing), key, lane, std::move(completion),
                                        standardized, standardized.deletingLastPathComponent()});
}

void MultiResolutionCache::resolveBatchWaiters(const std::string& dedupeKey,
                                               const LevelURLs& levels,
                                               const LevelsCompletion& completion) {
    std::vector<LevelsCompletion> waiters;
    {
        std::lock_guard guard(workQueueLock);
        batchKeys_.erase(dedupeKey);
        if (auto it = batchWaiters_.find(dedupeKey); it != batchWaiters_.end()) {
            waiters = std::move(it->second);
            batchWaiters_.erase(it);
        }
    }
    if (completion) completion(levels);
    for (const auto& waiter : waiters) waiter(levels);
}

std::optional<BitmapImage> MultiResolutionCache::cachedImage(const platform::URL& imageURL,
                                                             Resolution level) {
    std::optional<platform::ImageThumbnail> decoded;
    if (canUseOriginalDirectly(imageURL)) {
        if (auto thumbnail = platform::ImageSource::thumbnail(imageURL.path(), pixelSize(level)))
            decoded = std::move(*thumbnail);
    } else {
        const XMPTransformState state = xmpTransform(imageURL);
        if (!isCacheValid(imageURL, level, state)) return std::nullopt;
        if (auto image = platform::ImageSource::decode(levelURL(imageURL, level, state).path()))
            decoded = std::move(*image);
    }
    if (!decoded) return std::nullopt;
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba));
    return BitmapImage{decoded->width, decoded->height, pixels};
}

MultiResolutionCache::LevelURLs MultiResolutionCache::cachedLevelURLs(
    const platform::URL& sourceURL, const std::vector<Resolution>& resolutions) const {
    const XMPTransformState state = xmpTransform(sourceURL);
    LevelURLs levels;
    for (Resolution level : resolutions)
        if (isCacheValid(sourceURL, level, state))
            levels[level] = levelURL(sourceURL, level, state);
    return levels;
}

// --- Priorities ---

void MultiResolutionCache::setPriorityFolder(const std::optional<platform::URL>& folder) {
    std::lock_guard guard(workQueueLock);
    if (!folder) {
        priorityDirectory_.reset();
        return;
    }
    priorityDirectory_ = folder->standardized();
    const std::string root = priorityDirectory_->path();
    const std::optional<std::string> keep =
        priorityImage ? std::optional(priorityImage->path()) : std::nullopt;
    std::erase_if(recentVisible_, [&](const platform::URL& url) {
        const std::string path = url.path();
        if (path == keep || pathLiesIn(path, root)) return false;
        recentVisibleSeq_.erase(path);
        return true;
    });
}

void MultiResolutionCache::setPriorityImage(const std::optional<platform::URL>& image) {
    std::lock_guard guard(workQueueLock);
    priorityImage = image ? std::optional(image->standardized()) : std::nullopt;
}

void MultiResolutionCache::noteVisible(const platform::URL& imageURL) {
    const platform::URL url = imageURL.standardized();
    std::lock_guard guard(workQueueLock);
    std::erase(recentVisible_, url);
    recentVisible_.insert(recentVisible_.begin(), url);
    recentVisibleSeq_[url.path()] = ++recentVisibleCounter_;
    if (recentVisible_.size() > recentVisibleLimit) {
        recentVisibleSeq_.erase(recentVisible_.back().path());
        recentVisible_.pop_back();
    }
}

bool MultiResolutionCache::isPriorityImageQueued() const {
    std::lock_guard guard(workQueueLock);
    if (!priorityImage) return false;
    return std::ranges::any_of(
               workQueue_,
               [&](const auto& item) { return item.standardizedURL == *priorityImage; }) ||
           std::ranges::any_of(batchWorkQueue_, [&](const auto& item) {
               return item.standardizedURL == *priorityImage;
           });
}

bool MultiResolutionCache::isForegroundImage(const platform::URL& imageURL) const {
    const platform::URL url = imageURL.standardized();
    std::lock_guard guard(workQueueLock);
    return (priorityImage && *priorityImage == url) || recentVisibleSeq_.contains(url.path());
}

bool MultiResolutionCache::hasPendingPriorityWork() const {
    return isPriorityImageQueued();
}

bool MultiResolutionCache::isInPriorityFolderLocked(const platform::URL& directory) const {
    return priorityDirectory_ && pathLiesIn(directory.path(), priorityDirectory_->path());
}

platform::QoS MultiResolutionCache::dispatchQoS(const platform::URL& imageURL, Lane lane) const {
    if (lane == Lane::visible || isForegroundImage(imageURL)) return platform::QoS::userInitiated;
    const platform::URL url = imageURL.standardized();
    std::lock_guard guard(workQueueLock);
    return isInPriorityFolderLocked(url) ? platform::QoS::utility : platform::QoS::background;
}

std::optional<platform::URL> MultiResolutionCache::priorityFolder() const {
    std::lock_guard guard(workQueueLock);
    return priorityDirectory_;
}

// --- Folder changes and monitoring ---

std::size_t MultiResolutionCache::dropWork(
    const std::function<bool(const platform::URL&, Lane)>& matches, const std::string& reason,
    bool logCancel) {
    std::vector<CacheWorkItem> singles;
    std::vector<BatchCacheWorkItem> batches;
    std::map<std::string, std::vector<LevelsCompletion>> waiters;
    {
        std::lock_guard guard(workQueueLock);
        std::erase_if(workQueue_, [&](CacheWorkItem& item) {
            if (!matches(item.standardizedURL, item.lane)) return false;
            singles.push_back(std::move(item));
            return true;
        });
        std::erase_if(batchWorkQueue_, [&](BatchCacheWorkItem& item) {
            if (!matches(item.standardizedURL, item.lane)) return false;
            batchKeys_.erase(item.dedupeKey);
            if (auto it = batchWaiters_.find(item.dedupeKey); it != batchWaiters_.end()) {
                waiters[item.dedupeKey] = std::move(it->second);
                batchWaiters_.erase(it);
            }
            batches.push_back(std::move(item));
            return true;
        });
        workQueueCount = workQueue_.size();
        batchWorkQueueCount = batchWorkQueue_.size();
    }
    const std::size_t dropped = singles.size() + batches.size();
    if (dropped == 0) return 0;
    answerDroppedWork(std::move(singles), std::move(batches), std::move(waiters), reason,
                      logCancel);
    return dropped;
}

void MultiResolutionCache::answerDroppedWork(
    std::vector<CacheWorkItem> singles, std::vector<BatchCacheWorkItem> batches,
    std::map<std::string, std::vector<LevelsCompletion>> waiters, const std::string& reason,
    bool logCancel) {
    const std::size_t dropped = singles.size() + batches.size();
    if (dropped == 0) return;
    std::weak_ptr<bool> alive = alive_;
    auto shared =
        std::make_shared<std::tuple<std::vector<CacheWorkItem>, std::vector<BatchCacheWorkItem>,
                                    std::map<std::string, std::vector<LevelsCompletion>>>>(
            std::move(singles), std::move(batches), std::move(waiters));
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([this, alive, shared, reason, logCancel, dropped] {
            if (alive.expired()) return;
            auto& [singleItems, batchItems, batchWaiters] = *shared;
            const CacheFailure cancelled{CacheError::cancelled, reason};
            for (CacheWorkItem& item : singleItems) {
                std::vector<LevelFileCompletion> joined;
                {
                    std::lock_guard guard(generatingLock_);
                    const std::string key =
                        singleKey(item.imageURL, item.resolution, item.xmpTransform);
                    generatingCache_.erase(key);
                    if (auto it = extraWaiters_.find(key); it != extraWaiters_.end()) {
                        joined = std::move(it->second);
                        extraWaiters_.erase(it);
                    }
                }
                if (item.completion) item.completion(std::unexpected(cancelled));
                for (const auto& waiter : joined) waiter(std::unexpected(cancelled));
            }
            for (BatchCacheWorkItem& item : batchItems) {
                if (item.completion) item.completion(item.existingCaches);
                for (const auto& waiter : batchWaiters[item.dedupeKey]) waiter(item.existingCaches);
            }
            if (logCancel)
                log("🧹 CACHE: cancelled " + std::to_string(dropped) + " queued jobs (" + reason +
                    ")");
        });
}

// Visible items whose cells were scrolled away before their turn.
void MultiResolutionCache::withdrawUnwantedWork() {
    std::vector<CacheWorkItem> unwanted;
    {
        std::lock_guard guard(workQueueLock);
        std::erase_if(workQueue_, [&](CacheWorkItem& item) {
            if (!item.stillWanted || item.stillWanted()) return false;
            unwanted.push_back(std::move(item));
            return true;
        });
        workQueueCount = workQueue_.size();
    }
    answerDroppedWork(std::move(unwanted), {}, {}, "scrolled away", false);
}

void MultiResolutionCache::dropQueuedPrefetchWork() {
    dropWork([](const platform::URL&, Lane lane) { return lane == Lane::prefetch; },
             "folder changed", true);
}

void MultiResolutionCache::abandonVisibleWork(const platform::URL& opening,
                                              const std::optional<platform::URL>& leaving) {
    const std::string target = opening.standardized().path();
    std::optional<platform::URL> keep;
    {
        std::lock_guard guard(workQueueLock);
        keep = priorityImage;
    }
    const std::size_t dropped = dropWork(
        [&](const platform::URL& url, Lane lane) {
            return lane == Lane::visible && url != keep && !pathLiesIn(url.path(), target);
        },
        "folder changed", false);
    if (dropped > 0)
        log("🧹 CACHE: " + std::to_string(dropped) + " lavori visibili di " +
            (leaving ? leaving->lastPathComponent() : std::string("altre cartelle")) +
            " abbandonati al cambio cartella");
}

void MultiResolutionCache::dropQueuedWork(const std::string& folderPath) {
    std::string root = folderPath;
    if (root.size() >= 2 && root.back() == '/') root.pop_back();
    dropWork([&](const platform::URL& url, Lane) { return pathLiesIn(url.path(), root); },
             "fuori dalla libreria: " + root, true);
}

void MultiResolutionCache::stopMonitoringFolder(const std::string& folderPath) {
    std::string root = folderPath;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    {
        std::lock_guard guard(lock_);
        std::erase_if(monitored_, [&](const std::string& path) { return pathLiesIn(path, root); });
    }
    if (fileMonitor_) fileMonitor_->pruneMonitors(root);
}

void MultiResolutionCache::clearCache() {
    std::vector<CacheWorkItem> dropped;
    {
        std::lock_guard guard(workQueueLock);
        dropped = std::move(workQueue_);
        workQueue_.clear();
        workQueueCount = 0;
    }
    for (CacheWorkItem& item : dropped) {
        std::vector<LevelFileCompletion> waiters;
        {
            std::lock_guard guard(generatingLock_);
            const std::string key = singleKey(item.imageURL, item.resolution, item.xmpTransform);
            generatingCache_.erase(key);
            if (auto it = extraWaiters_.find(key); it != extraWaiters_.end()) {
                waiters = std::move(it->second);
                extraWaiters_.erase(it);
            }
        }
        const CacheFailure failure{CacheError::failedToLoadImage, "cache cleared"};
        if (item.completion) item.completion(std::unexpected(failure));
        for (const auto& waiter : waiters) waiter(std::unexpected(failure));
    }
    // Image folders are named by 64 hex digits; anything else is not ours to remove.
    if (auto entries = platform::FileSystem::listDirectory(cacheDirectory_)) {
        for (const auto& entry : *entries) {
            const bool imageFolder = entry.type == platform::FileType::directory &&
                                     entry.name.size() == 64 &&
                                     std::ranges::all_of(entry.name, [](char c) {
                                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                                     });
            if (imageFolder) (void)platform::FileSystem::removeTree(entry.path);
        }
    }
    {
        std::lock_guard guard(failureLock_);
        failureAttempts_.clear();
        failureAnnounced_.clear();
    }
    {
        std::lock_guard guard(arrivalLock_);
        arrivalRetries_.clear();
        abandonedArrivals_.clear();
    }
    if (fileMonitor_) fileMonitor_->stopAll();
    appendLogEntry(LogInfo{"Cache cleared"});
}

// --- Queues and dispatch ---

void MultiResolutionCache::enqueueWork(CacheWorkItem item) {
    {
        std::lock_guard guard(workQueueLock);
        workQueue_.push_back(std::move(item));
        workQueueCount = workQueue_.size();
    }
    startWorkWhilePossible();
}

void MultiResolutionCache::enqueueBatchWork(BatchCacheWorkItem item) {
    {
        std::lock_guard guard(workQueueLock);
        batchWorkQueue_.push_back(std::move(item));
        batchWorkQueueCount = batchWorkQueue_.size();
    }
    startWorkWhilePossible();
}

void MultiResolutionCache::startWorkWhilePossible() {
    for (;;) {
        {
            std::lock_guard guard(workQueueLock);
            if (inFlight >= static_cast<std::size_t>(concurrency_) ||
                (workQueue_.empty() && batchWorkQueue_.empty()))
                return;
        }
        if (!dispatchNextWork()) return;
    }
}

bool MultiResolutionCache::dispatchNextWork() {
    withdrawUnwantedWork();
    std::optional<CacheWorkItem> single;
    std::optional<BatchCacheWorkItem> batch;
    // Read before the queue's lock: the governor takes its own.
    const bool userIdle = backgroundConcurrency_ > 0 && userIdle_ && userIdle_();
    {
        std::lock_guard guard(workQueueLock);
        if (inFlight >= static_cast<std::size_t>(concurrency_)) return false;
        // Background items wait for a free background place; what the user
        // sees may still start.
        const bool backgroundFull =
            backgroundConcurrency_ > 0 && !userIdle &&
            backgroundInFlight_ >= static_cast<std::size_t>(backgroundConcurrency_);
        auto isForeground = [this](const auto& item) {
            return item.lane == Lane::visible ||
                   (priorityImage && *priorityImage == item.standardizedURL) ||
                   recentVisibleSeq_.contains(item.standardizedURL.path());
        };
        const std::size_t heavy = heavyInFlight_;
        const bool recencyHeavyAllowed = heavy < (priorityImage ? 1u : 2u);
        auto isHeavy = [this](const auto& item) {
            return takesDevelopPath(item.imageURL, item.xmpTransform);
        };
        auto take = [](auto& queue, std::size_t index, auto& out) {
            out = std::move(queue[index]);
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
                if (it == recentVisibleSeq_.end() || it->second == 0 || it->second <= bestSeq)
                    continue;
                if (!recencyHeavyAllowed && isHeavy(queue[i])) continue;
                best = i;
                bestSeq = it->second;
            }
            return best;
        };
        auto lightOrAllowed = [&](bool allowed) {
            return [&, allowed](const auto& item) {
                return (allowed || !isHeavy(item)) && (!backgroundFull || isForeground(item));
            };
        };
        auto inFolder = [&](const auto& item) {
            return isInPriorityFolderLocked(item.parentDirectory) &&
                   (heavy == 0 || !isHeavy(item)) && (!backgroundFull || isForeground(item));
        };
        std::optional<std::size_t> index;
        if (priorityImage) {
            auto isPriority = [&](const auto& item) {
                return item.standardizedURL == *priorityImage && lightOrAllowed(heavy < 2)(item);
            };
            if ((index = firstWhere(workQueue_, isPriority)))
                take(workQueue_, *index, single);
            else if ((index = firstWhere(batchWorkQueue_, isPriority)))
                take(batchWorkQueue_, *index, batch);
        }
        if (!single && !batch && !recentVisibleSeq_.empty()) {
            if ((index = mostRecent(workQueue_)))
                take(workQueue_, *index, single);
            else if ((index = mostRecent(batchWorkQueue_)))
                take(batchWorkQueue_, *index, batch);
        }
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
        workQueueCount = workQueue_.size();
        batchWorkQueueCount = batchWorkQueue_.size();
        debugCurrentItem = single ? single->imageURL.path() : batch->imageURL.path();
        debugCurrentResolutions =
            single ? std::vector<Resolution>{single->resolution} : batch->resolutions;
        debugCurrentLane = single ? single->lane : batch->lane;
        ++inFlight;
        if (single ? isHeavy(*single) : isHeavy(*batch)) ++heavyInFlight_;
        const bool background = single ? !isForeground(*single) : !isForeground(*batch);
        (single ? single->background : batch->background) = background;
        if (background) ++backgroundInFlight_;
    }
    std::weak_ptr<bool> alive = alive_;
    if (single) {
        const platform::QoS qos = dispatchQoS(single->imageURL, single->lane);
        platform::DispatchQueue::global(qos).async([this, alive, item = std::move(*single)] {
            if (!alive.expired()) runWorkItem(std::move(item));
        });
    } else {
        const platform::QoS qos = dispatchQoS(batch->imageURL, batch->lane);
        platform::DispatchQueue::global(qos).async([this, alive, item = std::move(*batch)] {
            if (!alive.expired()) runBatchWorkItem(std::move(item));
        });
    }
    return true;
}

void MultiResolutionCache::releasePlaceLocked(bool heavy, bool background) {
    if (inFlight > 0) --inFlight;
    if (heavy && heavyInFlight_ > 0) --heavyInFlight_;
    if (background && backgroundInFlight_ > 0) --backgroundInFlight_;
}

void MultiResolutionCache::givePlaceBack(const platform::URL& imageURL,
                                         const XMPTransformState& state, bool background) {
    const bool heavy = takesDevelopPath(imageURL, state);
    {
        std::lock_guard guard(workQueueLock);
        releasePlaceLocked(heavy, background);
    }
    startWorkWhilePossible();
}

void MultiResolutionCache::finishItem(const platform::URL& imageURL,
                                      const XMPTransformState& state, bool background,
                                      bool placeGivenBack) {
    const bool heavy = takesDevelopPath(imageURL, state);
    bool drained = false;
    {
        std::lock_guard guard(workQueueLock);
        ++debugCompleted_;
        if (!placeGivenBack) releasePlaceLocked(heavy, background);
        drained = inFlight == 0 && encodingOutside_ == 0 && workQueue_.empty() &&
                  batchWorkQueue_.empty();
    }
    // The pixel buffers of a burst of work go back to the system with it.
    if (drained) platform::Memory::releaseFree();
    startWorkWhilePossible();
}

void MultiResolutionCache::postThumbnailReady(const platform::URL& imageURL) const {
    postOnMain(thumbnailReadyNotification, imageURL);
}

void MultiResolutionCache::runWorkItem(CacheWorkItem item) {
    const std::string key = singleKey(item.imageURL, item.resolution, item.xmpTransform);
    const std::string name = item.imageURL.lastPathComponent();
    appendLogEntry(LogGenerating{name, item.resolution});
    const double started = platform::Clock::shared().uptime();
    // Once the picture is drawn, the place goes to the next item: the
    // level's encoding, the longer part, runs outside the places.
    bool placeGivenBack = false;
    std::size_t outsideBytes = 0;
    DrawnHook drawn;
    if (item.drawn)
        drawn = [&](BitmapImage image, std::string fingerprint) {
            const std::size_t bytes = std::size_t(std::max(image.width, 0)) *
                                      std::size_t(std::max(image.height, 0)) * 4;
            {
                std::lock_guard guard(workQueueLock);
                if (encodingOutsideBytes_ + bytes <= maxEncodingOutsideBytes) {
                    ++encodingOutside_;
                    encodingOutsideBytes_ += bytes;
                    outsideBytes = bytes;
                    placeGivenBack = true;
                }
            }
            if (placeGivenBack) givePlaceBack(item.imageURL, item.xmpTransform, item.background);
            item.drawn(std::move(image), std::move(fingerprint));
            if (placeGivenBack) outsideEncodes_.wait();
        };
    auto produced = ensureLevel(item, drawn);
    if (placeGivenBack) {
        outsideEncodes_.signal();
        std::lock_guard guard(workQueueLock);
        --encodingOutside_;
        encodingOutsideBytes_ -= outsideBytes;
    }
    auto takeWaiters = [&] {
        std::lock_guard guard(generatingLock_);
        generatingCache_.erase(key);
        std::vector<LevelFileCompletion> waiters;
        if (auto it = extraWaiters_.find(key); it != extraWaiters_.end()) {
            waiters = std::move(it->second);
            extraWaiters_.erase(it);
        }
        return waiters;
    };
    if (produced) {
        appendLogEntry(LogCompleted{name, item.resolution,
                                    platform::Clock::shared().uptime() - started,
                                    !produced->second});
        auto waiters = takeWaiters();
        const LevelFileResult result(produced->first);
        if (item.completion) item.completion(result);
        for (const auto& waiter : waiters) waiter(result);
        if (item.resolution == Resolution::tiny) postThumbnailReady(item.imageURL);
        finishItem(item.imageURL, item.xmpTransform, item.background, placeGivenBack);
        return;
    }
    const CacheFailure failure = produced.error();
    int limit = 0;
    double delay = 0;
    if (failure.error == CacheError::sourceStillArriving) {
        limit = arrivalRetryLimit;
        delay = 0.75;
    } else if (failure.error == CacheError::failedToLoadImage) {
        limit = 3;
        delay = (item.retryCount + 1) * 0.5;
    }
    if (item.retryCount < limit) {
        log("⚠️ Retry " + std::to_string(item.retryCount + 1) + "/" + std::to_string(limit) +
            " for " + item.imageURL.lastPathComponent() + " after " +
            platform::formatShortest(delay) + (delay == std::trunc(delay) ? ".0" : "") + "s");
        {
            std::lock_guard guard(generatingLock_);
            generatingCache_.erase(key);
        }
        const XMPTransformState state = item.xmpTransform;
        const platform::URL url = item.imageURL;
        const bool background = item.background;
        std::weak_ptr<bool> alive = alive_;
        platform::DispatchQueue::global(platform::QoS::utility)
            .asyncAfter(delay, [this, alive, item = std::move(item), key]() mutable {
                if (!alive.expired()) retryWorkItem(std::move(item), key);
            });
        finishItem(url, state, background, placeGivenBack);
        return;
    }
    if (failure.error == CacheError::sourceStillArriving)
        noteArrivalAbandoned(item.imageURL);
    else if (isDecodeFailure(failure.error))
        markUndecodable(item.imageURL, undecodableWeight, failure.description());
    appendLogEntry(LogFailed{name, item.resolution, failure.description()});
    auto waiters = takeWaiters();
    if (item.completion) item.completion(std::unexpected(failure));
    for (const auto& waiter : waiters) waiter(std::unexpected(failure));
    finishItem(item.imageURL, item.xmpTransform, item.background, placeGivenBack);
}

void MultiResolutionCache::retryWorkItem(CacheWorkItem item, const std::string& oldKey) {
    const int retry = item.retryCount + 1;
    // Waiters that joined the failed run's key are answered with the request,
    // or move to its new key, so a changed transform cannot strand them.
    auto answerAll = [&](const LevelFileResult& result) {
        std::vector<LevelFileCompletion> waiters;
        {
            std::lock_guard guard(generatingLock_);
            if (auto it = extraWaiters_.find(oldKey); it != extraWaiters_.end()) {
                waiters = std::move(it->second);
                extraWaiters_.erase(it);
            }
        }
        if (item.completion) item.completion(result);
        for (const auto& waiter : waiters) waiter(result);
    };
    if (canUseOriginalDirectly(item.imageURL)) {
        answerAll(std::unexpected(CacheFailure{CacheError::failedToLoadImage, {}}));
        return;
    }
    {
        std::weak_ptr<bool> alive = alive_;
        const platform::URL url = item.imageURL;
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
    const std::string key = singleKey(item.imageURL, item.resolution, state);
    {
        std::lock_guard guard(generatingLock_);
        std::vector<LevelFileCompletion> moved;
        if (key != oldKey) {
            if (auto it = extraWaiters_.find(oldKey); it != extraWaiters_.end()) {
                moved = std::move(it->second);
                extraWaiters_.erase(it);
            }
        }
        auto& list = extraWaiters_[key];
        list.insert(list.end(), std::make_move_iterator(moved.begin()),
                    std::make_move_iterator(moved.end()));
        if (list.empty()) extraWaiters_.erase(key);
        if (generatingCache_.contains(key)) {
            extraWaiters_[key].push_back(std::move(item.completion));
            return;
        }
        generatingCache_.insert(key);
    }
    const platform::URL standardized = item.imageURL.standardized();
    enqueueWork(CacheWorkItem{item.imageURL, item.resolution, state, retry, 0, item.lane,
                              std::move(item.completion), standardized,
                              standardized.deletingLastPathComponent(), false,
                              std::move(item.drawn), std::move(item.stillWanted)});
}

void MultiResolutionCache::runBatchWorkItem(BatchCacheWorkItem item) {
    const XMPTransformState current = xmpTransform(item.imageURL);
    XMPTransformState state = item.xmpTransform;
    std::vector<Resolution> wanted = item.resolutions;
    LevelURLs existing = item.existingCaches;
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
    const std::string name = item.imageURL.lastPathComponent();
    if (!produced && produced.error().error == CacheError::sourceStillArriving) {
        resolveBatchWaiters(item.dedupeKey, existing, item.completion);
        if (shouldRetryArrival(item.imageURL)) {
            std::weak_ptr<bool> alive = alive_;
            platform::DispatchQueue::global(platform::QoS::utility)
                .asyncAfter(0.75, [this, alive, url = item.imageURL, levels = item.resolutions,
                                   lane = item.lane] {
                    if (!alive.expired()) requestLevels(url, levels, lane, 0, false, {});
                });
        } else {
            log("⏳ IN ARRIVO: " + name +
                " non si e' mai fermato — lascio il segnaposto, riprovera' la prossima scansione");
            forgetArrivalCount(item.imageURL);
            noteArrivalAbandoned(item.imageURL);
        }
    } else if (!produced) {
        std::string sizes;
        for (Resolution level : item.resolutions)
            sizes += (sizes.empty() ? "" : "/") + std::to_string(pixelSize(level));
        log("❌ BATCH FALLITO: " + name + " → " + sizes + "px — " + produced.error().description());
        if (isDecodeFailure(produced.error().error))
            markUndecodable(item.imageURL, 1, produced.error().description());
        resolveBatchWaiters(item.dedupeKey, existing, item.completion);
    } else {
        LevelURLs handBack = existing;
        for (const auto& [level, entry] : *produced) {
            handBack[level] = entry.url;
            if (entry.madeNow) appendLogEntry(LogCompleted{name, level, 0, true});
            if (level == Resolution::tiny) postThumbnailReady(item.imageURL);
        }
        forgetArrivalCount(item.imageURL);
        resolveBatchWaiters(item.dedupeKey, handBack, item.completion);
    }
    finishItem(item.imageURL, item.xmpTransform, item.background);
}

MultiResolutionCache::WorkQueueSummary MultiResolutionCache::workQueueSummary() const {
    std::lock_guard guard(workQueueLock);
    WorkQueueSummary summary;
    summary.queued = workQueueCount + batchWorkQueueCount;
    summary.generating = inFlight + encodingOutside_;
    if (inFlight > 0) summary.currentItem = debugCurrentItem;
    return summary;
}

std::size_t MultiResolutionCache::heavyInFlightCount() const {
    std::lock_guard guard(workQueueLock);
    return heavyInFlight_;
}

std::size_t MultiResolutionCache::completedCount() const {
    std::lock_guard guard(workQueueLock);
    return debugCompleted_;
}

std::set<std::string> MultiResolutionCache::monitoredImagePaths() const {
    std::lock_guard guard(lock_);
    return monitored_;
}

void MultiResolutionCache::setSourceIdentityProvider(SourceIdentityProvider provider) {
    std::lock_guard guard(hooksLock_);
    sourceIdentityProvider_ = std::move(provider);
}

MultiResolutionCache::SourceIdentityProvider MultiResolutionCache::sourceIdentityProvider() const {
    std::lock_guard guard(hooksLock_);
    return sourceIdentityProvider_;
}

void MultiResolutionCache::setXMPTransformProvider(XMPTransformProvider provider) {
    std::lock_guard guard(hooksLock_);
    xmpTransformProvider_ = std::move(provider);
}

MultiResolutionCache::XMPTransformProvider MultiResolutionCache::xmpTransformProvider() const {
    std::lock_guard guard(hooksLock_);
    return xmpTransformProvider_;
}

void MultiResolutionCache::setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider) {
    std::lock_guard guard(hooksLock_);
    cacheSuffixOverrideProvider_ = std::move(provider);
}

MultiResolutionCache::CacheSuffixOverrideProvider
MultiResolutionCache::cacheSuffixOverrideProvider() const {
    std::lock_guard guard(hooksLock_);
    return cacheSuffixOverrideProvider_;
}

void MultiResolutionCache::setRenderObserver(RenderObserver observer) {
    std::lock_guard guard(hooksLock_);
    renderObserver_ = std::move(observer);
}

MultiResolutionCache::RenderObserver MultiResolutionCache::renderObserver() const {
    std::lock_guard guard(hooksLock_);
    return renderObserver_;
}

}  // namespace quillmarsh
