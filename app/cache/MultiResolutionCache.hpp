// The image cache: four downscaled levels of every image as HEIF files under
// the cache root, one folder per image and one JSON record per develop state,
// answered at once when valid or generated on the processing queue (a global
// concurrent queue). One shared instance; tests construct their own with a
// root and collaborators. Every operation may be called from any thread;
// completions never run under one of the cache's locks. Sizes are pixels of
// the long edge; dates seconds since 2001 unless named otherwise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheDevelopRenders.hpp"
#include "app/cache/CacheFailureMemo.hpp"
#include "app/cache/CacheGenerationJoins.hpp"
#include "app/cache/CacheGeometryMemo.hpp"
#include "app/cache/CacheInvalidation.hpp"
#include "app/cache/CacheLaunchHooks.hpp"
#include "app/cache/CacheLevelGenerator.hpp"
#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/CacheMetadata.hpp"
#include "app/cache/CacheNotifications.hpp"
#include "app/cache/CachePageStore.hpp"
#include "app/cache/CacheRotation.hpp"
#include "app/cache/CacheStatusLog.hpp"
#include "app/cache/CacheTransformMemo.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/cache/CacheWorkQueue.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FileMonitor;
class SidecarUndoTransaction;

// The level the grid draws: gridThumbnailPoints of the standard defaults
// times the screen's backing scale, which the grid pushes (2 until it
// does), through levelForCell as the grid itself.
CacheLevel gridThumbnailResolution();
void setGridBackingScale(double scale);

class MultiResolutionCache {
public:
    using Resolution = CacheLevel;

    // The lane of a request: on screen now, or work ahead of need.
    using Lane = CacheLane;

    using SourceIdentity = CacheSourceIdentity;
    using SourceGeometry = CacheSourceGeometry;

    using WorkQueueSummary = CacheWorkQueueSummary;
    using WorkQueueLoad = CacheWorkQueueLoad;

    using LevelURLs = CacheLevelURLs;
    using LevelsCompletion = CacheLevelsCompletion;
    using LevelFileResult = CacheLevelFileResult;
    using LevelFileCompletion = CacheLevelFileCompletion;
    // The decoded level (none on any failure) and the fingerprint text of the
    // level file it came from (none for an original or a failure).
    using LevelCompletion =
        std::function<void(std::optional<BitmapImage>, std::optional<std::string>)>;

    // Hooks installed once at launch, read from any thread.
    using SourceIdentityProvider = CacheLaunchHooks::SourceIdentityProvider;
    using XMPTransformProvider = CacheLaunchHooks::XMPTransformProvider;
    using CacheSuffixOverrideProvider = CacheLaunchHooks::CacheSuffixOverrideProvider;
    using DevelopedSource = CacheLaunchHooks::DevelopedSource;
    using DevelopedSourceProvider = CacheLaunchHooks::DevelopedSourceProvider;
    using RenderObserver = CacheLaunchHooks::RenderObserver;

    // The RAW develop engine (CacheLevelGenerator::DevelopEngine).
    using DevelopEngine = CacheLevelGenerator::DevelopEngine;
    using LogSink = std::function<void(std::string)>;

    struct Collaborators {
        std::filesystem::path cacheDirectory;  // empty: platform::Paths::caches()
        DevelopEngine developEngine;
        LogSink log;  // empty: BufferedLogger::log
        // Limits the work started at once; 0: maxConcurrentWork().
        int concurrency = 0;
        // Blocks the calling thread while a young file is watched for growth;
        // empty: sleeps.
        std::function<void(double seconds)> pause;
        // Watches sources and sidecars and reports their changes; none: no watching.
        std::shared_ptr<FileMonitor> fileMonitor;
        // What the develop engine renders with (CacheDevelopRenders::Renderer);
        // empty: MGRawDevelopRenderer.
        CacheDevelopRenders::Renderer renderer;
        // Holds background generation back for a develop's render time;
        // empty: the shared scheduler's interaction window.
        std::function<void(double seconds)> pauseBackground;
    };

    // The RAW editors' registry of open files (installed at launch).
    using EditorRegistry = CacheLaunchHooks::EditorRegistry;

    MultiResolutionCache();
    explicit MultiResolutionCache(Collaborators collaborators);
    virtual ~MultiResolutionCache();
    MultiResolutionCache(const MultiResolutionCache&) = delete;
    MultiResolutionCache& operator=(const MultiResolutionCache&) = delete;

    static MultiResolutionCache& shared();
    static std::shared_ptr<MultiResolutionCache> sharedPointer();
    // The shared cache: the standard cache folder and the RAW develop engine.
    static std::shared_ptr<MultiResolutionCache> makeSharedInstance();

    // Extension sets, lower case.
    static bool isRawExtension(std::string_view extension);
    static bool isUndecodableExtension(std::string_view extension);
    static bool isVectorExtension(std::string_view extension);
    // Cores - 1, within 2...10.
    static int maxConcurrentWork();

    // --- Names and keys ---
    const std::filesystem::path& cacheDirectory() const { return levels_.directory(); }
    // SHA-256 of the key path of the URL's path, 64 hex digits.
    static std::string cacheDirectoryName(const platform::URL& imageURL);
    platform::URL levelURL(const platform::URL& imageURL, Resolution level,
                           const XMPTransformState& state) const;
    std::filesystem::path recordPath(const platform::URL& imageURL,
                                     const XMPTransformState& state) const;
    // The file name's text after the last "_x", without the extension.
    static std::string levelFileFingerprint(const platform::URL& fileURL);

    // --- Source facts ---
    std::optional<SourceIdentity> sourceIdentity(const platform::URL& imageURL) const;
    bool canUseOriginalDirectly(const platform::URL& imageURL,
                                std::optional<std::int64_t> fileSize = std::nullopt);
    // Provider, else the sidecar through the transform builder, else neutral;
    // read afresh at every call.
    XMPTransformState xmpTransform(const platform::URL& imageURL) const;
    // Drops the image's remembered sidecar reading (rememberedTransform's).
    void forgetTransform(const platform::URL& imageURL);
    // The transform without opening a file (for the main thread): the
    // provider's, else the reading this queued before, while its stamps hold.
    // None when it is not known: the reading is then queued on a utility
    // queue and `whenRead`, if any, runs on the main queue once it is remembered.
    std::optional<XMPTransformState> rememberedTransform(const platform::URL& imageURL,
                                                         std::function<void()> whenRead = {});
    // A file's change stamp; `exists` false when it cannot be read.
    using FileStamp = CacheTransformMemo::FileStamp;

    // --- Validity and memos ---
    bool isCacheValid(const platform::URL& imageURL, Resolution level,
                      const XMPTransformState& state) const;
    // The walk's test: the original serves directly, or the level under the
    // file's current transform is valid.
    bool needsNoWork(const platform::URL& imageURL, Resolution level);
    // A level of `width` × `height` turned a quarter against the source's
    // orientation is deleted and logged: true then. The record's source
    // geometry decides; the source is read only when none was recorded.
    bool checkLevelGeometry(int width, int height, const platform::URL& imageURL, Resolution level);
    // Width, height and orientation (1 when absent) stored in the record.
    std::optional<SourceGeometry> recordedSourceGeometry(const platform::URL& imageURL,
                                                         const XMPTransformState& state) const;
    // The develop states cached for the image (page records included) as
    // (cache-name suffix, state), the most recently made first.
    std::vector<std::pair<std::string, XMPTransformState>> cacheMetadataSummary(
        const platform::URL& imageURL) const;
    bool isKnownUndecodable(const platform::URL& imageURL) const;
    // Why a file known undecodable gives no picture, in the user's words (its
    // cell and the viewer say it); empty when it is not known undecodable or
    // the decoder did not say. Any thread.
    std::string undecodableReason(const platform::URL& imageURL) const;
    // Failed attempts recorded for this version of the file (0 when none).
    int failedAttempts(const platform::URL& imageURL) const;

    // --- Requests ---
    // One level's pixels. A visible-lane request decodes its level file on
    // cacheLevelDecodeQueue() (newest first) and answers there.
    virtual void requestLevel(const platform::URL& imageURL, Resolution level, Lane lane,
                              int priorityBoost, bool skipGeometryCheck,
                              LevelCompletion completion);
    // Several levels of one image (empty `resolutions`: all four).
    virtual void requestLevels(const platform::URL& imageURL, std::vector<Resolution> resolutions,
                               Lane lane, int priorityBoost, bool requireLevelFiles,
                               LevelsCompletion completion);
    void requestLevelFile(const platform::URL& imageURL, Resolution level, int retryCount,
                          Lane lane, int priorityBoost, bool requireLevelFile,
                          LevelFileCompletion completion);
    // A valid level decoded, without queuing work; none otherwise.
    std::optional<BitmapImage> cachedImage(const platform::URL& imageURL, Resolution level);
    // cachedImage for the main thread: the state from rememberedTransform, or
    // that of the levels named for no develop settings until the queued
    // reading ends (`whenRead` then runs on the main queue); no sidecar or
    // source metadata is read here.
    std::optional<BitmapImage> cachedImageFromMemo(const platform::URL& imageURL, Resolution level,
                                                   std::function<void()> whenRead = {});
    // The valid cached level files of the image; levels without one are absent.
    virtual LevelURLs cachedLevelURLs(const platform::URL& sourceURL,
                                      const std::vector<Resolution>& resolutions) const;
    // The largest level file valid for the image's neutral state (no develop
    // settings): an undeveloped picture of it, kept when its settings change.
    // None when no such level is cached.
    std::optional<platform::URL> cachedNeutralRenderURL(const platform::URL& sourceURL) const;

    // --- Priorities ---
    virtual void setPriorityFolder(const std::optional<platform::URL>& folder);
    void setPriorityImage(const std::optional<platform::URL>& image);
    bool isPriorityImageQueued() const;
    virtual bool hasPendingPriorityWork() const;
    // Visible work of the priority folder or of a recently visible image is
    // queued: background develops wait for it.
    bool hasPriorityWorkQueued() const;

    // --- Invalidation, monitoring, re-keying ---
    // The one refresh entry for a changed image: skipped as the echo of the
    // program's own write, deferred while the image is open in an editor,
    // only announced when the cached develop is current, else its stale files
    // deleted, announced and its 256 level queued again.
    void invalidateCache(const platform::URL& imageURL, bool developChanged, bool fromMonitor,
                         std::optional<std::string> reason = std::nullopt);
    // Moves the image's cache folder to the key of its new path.
    void rekeyCache(const platform::URL& oldURL, const platform::URL& newURL);
    // What the file monitor reports: an image or a sidecar changed (main thread).
    void handleFileChange(const platform::URL& fileURL);
    // The image a sidecar of `baseName` (its name without ".xmp") belongs to:
    // RAW files first, then the other image kinds.
    static std::optional<platform::URL> imageForSidecar(const platform::URL& folder,
                                                        const std::string& baseName);
    void setEditorRegistry(EditorRegistry registry);
    bool hasEditorRegistry() const;

    // --- Folder changes ---
    // Queued work that lost its reason is removed and answered: single items
    // and their waiters with `failedToLoadImage`, batches with the levels they found.
    virtual void dropQueuedPrefetchWork();
    // Visible-lane work outside the folder being opened, except the viewer's image.
    virtual void abandonVisibleWork(const platform::URL& opening,
                                    const std::optional<platform::URL>& leaving);
    // Every queued item in or under the folder.
    void dropQueuedWork(const std::string& folderPath);
    // At most four URLs; requests `level` of each on a global queue.
    virtual void warmFirstLevels(const std::vector<platform::URL>& urls, CacheLevel level);
    virtual void startMonitoringXMPSidecar(const platform::URL& imageURL);
    // Registers the image and its sidecars with the file monitor once (on a
    // utility queue), so that a change of either invalidates its levels.
    void ensureMonitored(const platform::URL& imageURL);
    // Forgets monitored images at or below `folderPath` (a trailing "/" ignored).
    virtual void stopMonitoringFolder(const std::string& folderPath);
    // Invalidates the image's levels when its source changed; none without a record.
    virtual void revalidateIfSourceChanged(const platform::URL& imageURL);
    // Returns at once; on the processing queue it deletes every image folder
    // under the root (other folders, the sidebar's "FolderPreviews", stay),
    // answers queued single items with a failure and stops the file watches,
    // then calls `done` there.
    void clearCache(std::function<void()> done = {});

    // --- Rotation ---
    using TurnCompletion = CacheRotation::TurnCompletion;
    // The serial queue every turn runs on.
    static platform::DispatchQueue rotationQueue();
    // True when the image is being turned: `resume` is parked and runs (on a
    // global queue, in order) when the turn ends; false: nothing was kept.
    bool deferWhileRotating(const platform::URL& imageURL, std::function<void()> resume);
    // The whole turn, run on rotationQueue(): the sidecar orientation written
    // (inside `transaction` when given), the cached levels turned, then on the
    // main queue "ImageRotationChanged", the republish hook and `completion`.
    void turnImage(const platform::URL& imageURL,
                   std::shared_ptr<SidecarUndoTransaction> transaction, int quarterTurns,
                   TurnCompletion completion);
    // The image's file events are the program's own writes (3 s after one).
    bool isInternalInvalidation(const platform::URL& imageURL) const;
    // Republishes an image where it is published (installed at launch).
    using RepublishHook = CacheLaunchHooks::RepublishHook;
    void setRepublishHook(RepublishHook hook);
    RepublishHook republishHook() const;

    // --- Generation (processing queue) ---
    using Produced = CacheLevelGenerator::Produced;
    std::expected<std::map<Resolution, Produced>, CacheFailure> levelsForBatch(
        const platform::URL& imageURL, const std::vector<Resolution>& levels,
        const XMPTransformState& state);
    std::expected<std::pair<platform::URL, bool>, CacheFailure> generateLevel(
        const platform::URL& imageURL, Resolution level, const XMPTransformState& state);
    // CacheLevelGenerator::drawLevelImage.
    static std::map<int, LevelImage> drawLevelImage(const LevelImage& image,
                                                    std::vector<int> sizes);
    // Through a hidden temporary file renamed into place; deep medium and
    // large levels at 10 bits (CacheLevelStore::writeLevelFile).
    static std::expected<void, CacheFailure> writeLevelFile(const platform::ImageThumbnail& image,
                                                            const std::filesystem::path& path,
                                                            Resolution level);

    virtual WorkQueueSummary workQueueSummary() const;
    // The queued and running work at one moment; background pacing waits
    // while it is busy.
    virtual WorkQueueLoad workQueueLoad() const;

    // --- Neutral renders ---
    using NeutralRenderMetadata = CacheDevelopRenders::NeutralRenderMetadata;
    using NeutralRender = CacheDevelopRenders::NeutralRender;
    // 104004 for vector documents, else 100004.
    static std::int64_t neutralRenderFormatVersion(const platform::URL& imageURL);
    // The image's neutral render when its record matches this version of the
    // source (size, date within 1 ms), the format and the long edge asked.
    std::optional<NeutralRender> neutralRenderInfo(const platform::URL& imageURL,
                                                   std::int64_t requestedLongEdge) const;
    // A new hidden file name in the image's folder (made if missing) to write
    // a render into before it replaces "neutral.heic"; none (logged) when the
    // folder cannot be made.
    std::optional<platform::URL> neutralRenderStagingURL(const platform::URL& imageURL) const;

    // --- Adopted renders ---
    // Stores an 8-bit sRGB picture as the image's levels, each with its
    // record, as generation writes them; never enlarged. Answers the files
    // written. `ignoreSuffixOverride`: named by the state alone, not verified.
    std::map<Resolution, platform::URL> adoptRenderedImage(
        const BitmapImage& image, const platform::URL& imageURL,
        const std::vector<Resolution>& resolutions, const XMPTransformState& state,
        bool ignoreSuffixOverride);
    // An editor's render of an image whose file cannot be read: the developed
    // levels go, then the render becomes the levels of `state` (a neutral
    // state keeps an existing neutral 2048 level instead).
    void adoptEditorRender(const BitmapImage& image, const platform::URL& imageURL,
                           const XMPTransformState& state);

    // --- Developed renders and level lookups ---
    // The smallest valid level of at least `minimumLongEdge` that decodes.
    std::optional<BitmapImage> cachedLevelImage(const platform::URL& imageURL, int minimumLongEdge,
                                                const XMPTransformState& state) const;
    // The image as `payload` would develop it (not stored); no scheduler pause.
    std::optional<BitmapImage> renderDevelopedPreview(const platform::URL& imageURL,
                                                      const cameraraw::DevelopPayload& payload,
                                                      int longEdge) const;
    // The image with the settings of its XMP read afresh, for export.
    std::optional<BitmapImage> renderDevelopedForExport(const platform::URL& imageURL,
                                                        int longEdge) const;
    // The valid level file of the image's current state; none otherwise.
    std::optional<platform::URL> cachedLevelURL(const platform::URL& imageURL,
                                                Resolution level) const;

    // --- Multi-page documents ---
    // What draws document pages: the viewers' document renderer, installed
    // once at launch for the whole process. Without it every document has one
    // page and no page is rendered.
    using PageRenderer = CachePageStore::Renderer;
    static void setPageRenderer(PageRenderer renderer);
    static bool isMultiPageExtension(std::string_view extension);
    // "" for page 1 of a document the external renderer does not draw, else
    // "_p" and the page (at least 1).
    static std::string pageFileSuffix(int page, const platform::URL& documentURL);
    // "<size><suffix>.heic" and "metadata<suffix>.json" in the document's folder.
    std::filesystem::path pageLevelPath(const platform::URL& documentURL, int page,
                                        Resolution level) const;
    // "<path>|<modification seconds since 1970>|<bytes>"; 0.0 and 0 without identity.
    static std::string pageCountKey(const platform::URL& documentURL,
                                    const std::optional<SourceIdentity>& identity);
    bool isPageCacheValid(const platform::URL& documentURL, int page, Resolution level) const;
    // At least 1; memoised per document version for multi-page documents.
    int pageCount(const platform::URL& documentURL);
    // The stored page level, loaded, when valid; renders nothing. Page 1 of a
    // document the external renderer does not draw is the ordinary level.
    std::optional<BitmapImage> storedPageImage(const platform::URL& documentURL, int page,
                                               Resolution level);
    // The stored page, else rendered now and stored (page 1 of a document
    // the external renderer does not draw is returned unstored). Blocking;
    // off the main thread.
    std::optional<BitmapImage> cachedPageImage(const platform::URL& documentURL, int page,
                                               Resolution level);
    // Queues the listed pages above 1 on the page-warm queue; a later call or
    // stopWarmingPages() makes the items not yet begun end without work.
    void warmPageLevels(const platform::URL& documentURL, const std::vector<int>& pages,
                        Resolution level);
    void stopWarmingPages();
    std::size_t pageCountMemoSizeForTesting() const;
    const platform::DispatchQueue& pageWarmQueue() const { return pages_.warmQueue(); }

    // --- Status and log (published on the main thread, within 0.3 s of a change) ---
    using CacheStatus = CacheStatusLog::Status;
    using LogGenerating = CacheStatusLog::Generating;
    using LogCompleted = CacheStatusLog::Completed;
    using LogFailed = CacheStatusLog::Failed;
    using LogInfo = CacheStatusLog::Info;
    using CacheLogEntry = CacheStatusLog::Entry;
    static constexpr std::size_t cacheLogLimit = CacheStatusLog::limit;
    static constexpr double logFlushDelay = CacheStatusLog::flushDelay;

    // --- Inspector queries ---
    // Every level under the image's current state.
    using CacheEntryInfo = CacheLevelStore::EntryInfo;
    std::vector<CacheEntryInfo> cacheEntryInfo(const platform::URL& imageURL) const;
    // Any file of the level, of any develop state.
    bool levelFileExists(const platform::URL& imageURL, Resolution level) const;
    std::size_t cacheEntryCount() const;
    std::int64_t cacheSizeOnDisk() const;
    // The item in progress and the paths of every queued item, batches first.
    std::pair<std::optional<std::string>, std::vector<std::string>> queueDetailItems() const;
    // The queues as the thumbnail-pipeline inspector shows them.
    using ProgressItem = CacheProgressItem;
    using ProgressSnapshot = CacheProgressSnapshot;
    ProgressSnapshot progressSnapshot(std::size_t limit) const;

    void setSourceIdentityProvider(SourceIdentityProvider provider);
    SourceIdentityProvider sourceIdentityProvider() const;
    void setXMPTransformProvider(XMPTransformProvider provider);
    XMPTransformProvider xmpTransformProvider() const;
    void setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider);
    CacheSuffixOverrideProvider cacheSuffixOverrideProvider() const;
    // No part of the program offers developed sources yet.
    void setDevelopedSourceProvider(DevelopedSourceProvider provider);
    DevelopedSourceProvider developedSourceProvider() const;
    void setRenderObserver(RenderObserver observer);
    RenderObserver renderObserver() const;

private:
    // Half the cores less one, at least 1: background work leaves the other
    // half to the user while the user is at the machine.
    std::optional<SourceGeometry> sourceGeometry(const platform::URL& imageURL);
    // "BTCacheMinBytes": originals below it are shown directly; 0 turns that off.
    std::int64_t cacheMinBytes() const;
    // Logs a level just written that the image's current state does not find valid.
    void verifyWrittenEntry(const platform::URL& imageURL, Resolution level,
                            const XMPTransformState& written) const;
    void noteVisible(const platform::URL& imageURL);
    // The viewer's image or a recently visible one: its develops go first.
    bool isForegroundImage(const platform::URL& imageURL) const;
    // cachedImage with the state `stateOf` gives, the level's orientation
    // judged with the source geometry `sourceGeometryLook` finds (none: read).
    std::optional<BitmapImage> cachedImageOf(
        const platform::URL& imageURL, Resolution level,
        const std::function<XMPTransformState()>& stateOf,
        const CacheRotation::SourceGeometryLook& sourceGeometryLook);
    // Expires first, as the cache goes: work queued on other threads then
    // ends without touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Declared before the names below, which refer into them.
    CacheWorkQueue work_;
    CacheStatusLog statusLog_;

public:
    platform::Published<std::vector<CacheLogEntry>>& cacheLog = statusLog_.entries;
    platform::Published<CacheStatus>& status = statusLog_.status;

    // Test and inspector reads.
    std::size_t heavyInFlightCount() const;
    std::size_t completedCount() const;

private:
    // What the cache's parts ask of it.
    CacheFacts facts();
    // The clearing itself, on the calling thread.
    void clearNow();
    void log(std::string message) const;
    // Counts failed attempts against this version of the file; a file the
    // decoder cannot open at all counts as undecodable at once. `reason` goes
    // to the log, `userReason` (the decoder's words for the user) to the memo.
    // The first time a version is known undecodable "CacheInvalidated"
    // follows on the main queue.
    void markUndecodable(const platform::URL& imageURL, int weight, std::string reason,
                         std::string userReason = {});
    void runWorkItem(CacheWorkItem item);
    void retryWorkItem(CacheWorkItem item, const std::string& oldKey);
    void runBatchWorkItem(BatchCacheWorkItem item);
    std::expected<std::pair<platform::URL, bool>, CacheFailure> ensureLevel(
        const CacheWorkItem& item);
    std::expected<void, CacheFailure> writeRecord(const platform::URL& imageURL,
                                                  const XMPTransformState& state,
                                                  std::optional<SourceGeometry> geometry,
                                                  double createdAt,
                                                  const std::set<Resolution>& written,
                                                  std::optional<std::string> suffix = {});
    std::optional<CacheMetadata> readRecord(const platform::URL& imageURL,
                                            const XMPTransformState& state) const;
    std::optional<CacheMetadata> readRecordAt(const std::filesystem::path& path) const;
    void postThumbnailReady(const platform::URL& imageURL) const;
    // xmpTransform, remembered with its stamps for rememberedTransform.
    XMPTransformState readTransformForMainThread(const platform::URL& imageURL);
    // The state recorded with the levels named for no develop settings; the
    // empty state when there is no such record.
    XMPTransformState neutralRecordedState(const platform::URL& imageURL) const;

    CacheLevelStore levels_;
    LogSink log_;

    CacheGenerationJoins generations_;

    CacheFailureMemo failures_;

    // The main thread's sidecar readings: as many as the level store's memos hold.
    CacheTransformMemo transforms_{CacheLevelStore::memoLimit};
    CacheGeometryMemo geometries_;

    CacheLaunchHooks hooks_;

    CacheLevelGenerator generator_;
    CacheDevelopRenders renders_;
    CacheInvalidation invalidation_;
    CacheRotation rotation_;

    CachePageStore pages_;
};

}  // namespace quillmarsh
