// Automatic rotation: photos whose freshly rendered thumbnails (or, through the
// backfill passes, whose catalogued files) the orientation classifier finds
// lying on their side get the turn written as their sidecar orientation,
// silently (no undo step), once per version of the file (the memo). One
// shared instance, kept for the process. The image cache reports thumbnails
// from its own threads; one photo at a time is classified on the serial
// worker queue, passes run on the backfill queue, both yielding to foreground
// thumbnail work; the folder manager's observations arrive on the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/browser/CatalogStore.hpp"
#include "app/cache/BitmapImage.hpp"
#include "app/filecommands/AutoRotateSeenStore.hpp"
#include "app/filecommands/OrientationDetectionService.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class MultiResolutionCache;
class ThumbnailScheduler;

// Posted on the main queue before a turn is written, so that the grid turns
// the thumbnail at once; again with the opposite sign when the write failed.
struct ImageRotationRequested {
    static constexpr std::string_view name = "ImageRotationRequested";
    platform::URL imageURL;
    int quarterTurns = 0;  // clockwise positive
};

// A transaction that records nothing: writes made while it is current leave
// no undo step, neither in a gesture nor in "Change".
class SilentUndoTransaction final : public SidecarUndoTransaction {
public:
    void snapshotSidecar(const platform::URL&) override {}
    void commit() override {}
};

class AutoRotateOnThumbnail : public std::enable_shared_from_this<AutoRotateOnThumbnail> {
public:
    // Rendered images held by queued photos at most.
    static constexpr int maximumHeldImages = 48;
    static constexpr double foregroundPollInterval = 1.0;  // seconds
    static constexpr double launchScanDelay = 5.0;         // seconds
    static constexpr double generationTimeout = 300.0;     // seconds

    struct Pending {
        platform::URL url;
        std::string path;  // standardized; the key of `queued` and of the memo
        std::optional<BitmapImage> image;
        bool isBackfill = false;
        bool generate = false;
        bool retried = false;
    };

    // A queue consumed from a head index, compacted once more than 1024
    // elements were taken.
    template <class T>
    struct FIFO {
        std::vector<T> storage;
        std::size_t head = 0;

        void push(T value) { storage.push_back(std::move(value)); }
        bool empty() const { return head == storage.size(); }
        std::size_t size() const { return storage.size() - head; }
        T pop() {
            T value = std::move(storage[head]);
            const std::size_t old = head++;
            if (old >= 1024 && storage.size() < 2 * head) {
                storage.erase(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
            return value;
        }
        void clear() {
            storage.clear();
            head = 0;
        }
    };

    enum class Result {
        classified = 0,  // straight, uncertain, or a sidecar orientation appeared meanwhile
        turned = 1,      // the turn applied
        noPicture = 2,   // generating the thumbnail gave nothing
        notCached = 3,   // a backfill photo without a cached level, not yet to generate
        skipped = 4,     // unchanged, excluded kind, read-only share, or a sidecar orientation
        notAnalysed =
            5,  // switch off, file unreadable, no picture, model missing, classifier failed
    };

    // Writes the turn as the sidecar orientation with `transaction` current;
    // the completion runs on the main queue with the error's description.
    using OrientationTurn = std::function<void(
        const platform::URL&, int quarterTurns, std::shared_ptr<SidecarUndoTransaction> transaction,
        std::function<void(std::optional<std::string> error)> completion)>;
    // The image cache's turn on its rotation queue: the sidecar written, the
    // cached levels turned, "ImageRotationChanged" posted.
    static OrientationTurn turnThroughCache(std::weak_ptr<MultiResolutionCache> cache);

    // No folder is opening, the scheduler's walk and requests are done and
    // the image on screen has no queued work.
    static bool foregroundIsIdle(const ThumbnailScheduler& scheduler,
                                 const MultiResolutionCache& cache);

    // What it reads and asks of the layers around it; an empty one counts as
    // "no" (and the foreground as idle).
    struct Services {
        std::function<bool()> foregroundIdle;
        std::function<double()> secondsSinceInput;
        std::function<bool(const platform::URL&)> hasSidecarOrientation;
        std::function<bool(const platform::URL&)> isReadOnly;
        // The medium level, generated on demand; waits at most generationTimeout.
        std::function<std::optional<BitmapImage>(const platform::URL&)> generateThumbnail;
        OrientationTurn applyOrientationTurn;
        // Main thread: the photo is in the listing the grid shows.
        std::function<bool(const platform::URL&)> isShownInGrid;
        std::function<std::vector<CatalogStore::Entry>(const std::vector<std::string>& roots)>
            catalogue;
        std::function<bool(const platform::URL&)> isKnownUndecodable;
        // The names of the image cache's per-photo folders, and whether one of
        // them holds a 512- or 1024-pixel level.
        std::function<std::set<std::string>()> cacheFolderNames;
        std::function<bool(const std::string& folderName)> hasLargeCachedLevel;
        // Whether the external volume mounted at `root` is there.
        std::function<bool(const std::string& root)> isMounted;
    };

    AutoRotateOnThumbnail(Services services, std::shared_ptr<OrientationDetectionService> detection,
                          std::shared_ptr<AutoRotateSeenStore> memo);
    virtual ~AutoRotateOnThumbnail() = default;
    AutoRotateOnThumbnail(const AutoRotateOnThumbnail&) = delete;
    AutoRotateOnThumbnail& operator=(const AutoRotateOnThumbnail&) = delete;

    static AutoRotateOnThumbnail& shared();
    static std::shared_ptr<AutoRotateOnThumbnail> sharedPointer();
    static std::shared_ptr<AutoRotateOnThumbnail> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    static bool isEnabled();
    static double confidenceThreshold();
    // SHA-256 of the path as the cache keys its folders; 64 hex digits.
    static std::string cacheFolderName(const std::string& path);
    // The external volume a path lies on ("/media/ann/Card"); none on an internal disk.
    static std::optional<std::string> volumeMountPoint(const std::string& path);

    // Observes the switch; later calls do nothing.
    void start();
    bool isStarted() const;
    // The grid's listing, installed by the layer that owns it (main thread).
    void setImageShownInGrid(std::function<bool(const platform::URL&)> lookup);
    bool hasImageShownInGrid() const;
    // Keeps an observation (of the folder manager) made at launch.
    void keepSubscription(platform::Subscription subscription);

    // The image cache's render observer: a small or medium level was just made.
    void thumbnailRendered(const platform::URL& imageURL, const BitmapImage& image);
    // Main queue: the favourite folders' roots, the folder the grid shows, a
    // change of the defaults.
    void rootsChanged(const std::vector<std::string>& roots);
    void focusChanged(const std::optional<std::string>& folderPath);
    void defaultsChanged();

    // The worker loop's rounds and the backfill passes (their queues call them).
    void drain();
    Result process(Pending& item);
    void backfill(const std::vector<std::string>& roots, const std::optional<std::string>& reason);
    void scheduleBackfill(std::vector<std::string> roots, std::optional<std::string> reason,
                          double delay);

    bool isDisabledForSession() const;
    bool isDraining() const;
    std::size_t queuedCount() const;
    const platform::DispatchQueue& worker() const { return worker_; }
    const platform::DispatchQueue& scanQueue() const { return scanQueue_; }

private:
    struct FileStamp {
        double mtime = 0;
        std::int64_t bytes = 0;
    };
    static std::optional<FileStamp> fileStamp(const platform::URL& url);
    void applyTurn(int degrees, const Pending& item, const std::string& confidenceText);
    void logDailySummary();
    void prioritiseFocus();  // lock_ held
    void resetQueues();      // lock_ held
    void scheduleDrain(double delay);

    Services services_;
    std::shared_ptr<OrientationDetectionService> detection_;
    std::shared_ptr<AutoRotateSeenStore> memo_;

    mutable std::mutex lock_;
    std::vector<Pending> pending_;   // lock_: from the render observer, arrival order
    FIFO<Pending> backlog_;          // lock_: backfill photos with a cached level
    FIFO<Pending> generateBacklog_;  // lock_: backfill photos to generate, and retries
    std::set<std::string> queued_;   // lock_
    int heldImages_ = 0;             // lock_
    bool draining_ = false;          // lock_
    bool disabledForSession_ = false;
    int analyzedSinceSummary_ = 0;
    int backfillTotal_ = 0;
    int backfillDone_ = 0;
    int backfillAnalyzed_ = 0;
    int backfillRotated_ = 0;
    int backfillLeft_ = 0;
    int backfillReclassified_ = 0;
    std::optional<std::string> focusPath_;
    std::set<std::string> scannedRoots_;
    bool launchScanDone_ = false;
    bool needsRescanOnEnable_ = false;
    bool started_ = false;
    std::function<bool(const platform::URL&)> isShownInGrid_;  // lock_

    platform::DispatchQueue worker_{"com.mossgardener.autorotate", platform::QoS::utility};
    platform::DispatchQueue scanQueue_{"com.mossgardener.autorotate.backfill",
                                       platform::QoS::utility};
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
