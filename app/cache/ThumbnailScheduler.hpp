// Generates the missing grid levels of the open folder, walking outward from
// the first visible image (four forward for one back), prewarms a few images
// of other library folders in small paced batches, and answers how long the
// program's background work should wait. One shared instance (replaceable in
// tests). Folder changes, re-anchoring and pump steps run on the scheduler's
// serial queue; the other calls run on the caller's thread. Times are absolute
// seconds (Date seconds since 2001) of platform::Clock; durations seconds.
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
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/PowerState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class BTBackgroundGovernor;

class ThumbnailScheduler : public std::enable_shared_from_this<ThumbnailScheduler> {
public:
    using Resolution = MultiResolutionCache::Resolution;

    static constexpr double openingWindow = 30.0;  // background waits while a folder opens
    static constexpr int forwardPerBackward = 4;
    static constexpr std::size_t upcomingLimit = 200;
    static constexpr std::size_t maxInFlight = 128;
    static constexpr std::size_t refillAt = 48;
    static constexpr std::size_t filesPerStep = 2000;
    static constexpr double progressInterval = 1.0;
    static constexpr double hotPause = 5.0;
    static constexpr double leastPause = 0.75;
    static constexpr double interactionWindow = 2.0;
    static constexpr double editorBusyWindow = 4.0;
    static constexpr int prewarmFilesPerFolder = 24;
    static constexpr std::size_t courtesyCap = 96;
    static constexpr int courtesyMaxFailures = 2;

    // The walk of the open folder's images.
    struct FolderWalk {
        platform::URL folder;  // standardised
        std::int64_t generation = 0;
        Resolution resolution = Resolution::tiny;
        // The listing, shared by the copies the pump steps work on.
        struct Listing {
            std::vector<platform::URL> urls;
            std::unordered_map<std::string, std::size_t> indexByPath;  // standardised path
        };
        std::shared_ptr<const Listing> listing;
        std::vector<bool> handled;
        std::size_t remaining = 0;  // entries of `handled` still false
        std::int64_t anchor = 0;
        std::int64_t hi = 0;   // next index forward
        std::int64_t lo = -1;  // next index backward; below 0: none
        int stride = 0;        // forward takes since the last backward take

        FolderWalk() = default;
        FolderWalk(platform::URL folder, std::vector<platform::URL> urls, Resolution resolution);
        const std::vector<platform::URL>& urls() const { return listing->urls; }
        const std::unordered_map<std::string, std::size_t>& indexByPath() const {
            return listing->indexByPath;
        }
        void moveTo(std::int64_t anchor);
        // The next index in walk order, marked handled; none when exhausted.
        std::optional<std::size_t> takeNext();
    };
    // One entry of the courtesy queue.
    struct Item {
        platform::URL url;
        std::vector<MultiResolutionCache::Resolution> resolutions;
        int generation = -1;  // the walk it belongs to; courtesy items -1
        bool isRaw = false;
    };

    // What the scheduler asks of the cache and its neighbours. An absent entry
    // uses the shared cache, governor and power state, and the files open in
    // RAW editors (cameraraw::RawEditorOpenFiles).
    struct Collaborators {
        std::function<bool(const platform::URL&)> isKnownUndecodable;
        // Served without work: the original may be shown, or the level is valid.
        std::function<bool(const platform::URL&, Resolution)> needsNoWork;
        std::function<void(const platform::URL&, std::vector<Resolution>,
                           MultiResolutionCache::LevelsCompletion)>
            requestLevels;
        std::function<int(const platform::URL&)> failedAttempts;
        std::function<void()> dropQueuedPrefetchWork;
        std::function<void(const std::string& folderPath)> dropQueuedWork;
        // The cache's queues hold work or work runs.
        std::function<bool()> cacheBusy;
        std::function<bool()> isPriorityImageQueued;
        std::function<bool(const std::string& standardizedPath)> isOpenInEditor;
        // The folder lies on an external volume that is not mounted now.
        std::function<bool(const platform::URL& folder)> isOnMissingVolume;
        std::function<std::vector<platform::URL>(const platform::URL& folder, int most)>
            listPrewarmFiles;
        std::function<BTBackgroundGovernor&()> governor;
        std::function<platform::PowerState&()> power;
        std::function<void(std::string)> log;
    };

    ThumbnailScheduler();
    explicit ThumbnailScheduler(Collaborators collaborators);
    virtual ~ThumbnailScheduler() = default;
    ThumbnailScheduler(const ThumbnailScheduler&) = delete;
    ThumbnailScheduler& operator=(const ThumbnailScheduler&) = delete;

    static ThumbnailScheduler& shared();
    static std::shared_ptr<ThumbnailScheduler> sharedPointer();

    // --- The open folder ---
    // Starts the 30 s opening window.
    virtual void folderOpening(const platform::URL& folder);
    // The folder's image URLs in grid order; installs or keeps the walk at the
    // grid's level on the scheduler's queue.
    virtual void folderListed(const platform::URL& folder, const std::vector<platform::URL>& urls);
    // The folder has no image files: ends its opening window.
    virtual void folderListedEmpty(const platform::URL& folder);
    // On the scheduler's queue only.
    void setFolder(const platform::URL& folder, const std::vector<platform::URL>& urls,
                   Resolution level);
    // The first visible image; the walk re-centres there.
    void noteVisibleItem(const platform::URL& imageURL);
    void reanchor(const std::string& standardizedPath);
    // True while the opening window runs or the walk has files left or in flight.
    virtual bool isOpeningFolder() const;
    // The walk's next paths (at most 200) without changing it.
    std::vector<std::string> upcomingPaths() const;
    // Files of the walk left plus courtesy items.
    std::size_t pendingCount() const;

    // --- Pump (the scheduler's queue) ---
    void kickPump();
    void pumpStep();
    void walkStep(std::int64_t generation);
    // The walk's own pause: heat and a busy editor, never the user's input.
    std::optional<double> editorPause() const;
    // One answered walk request, with its level or without it.
    void walkItemFinished(const platform::URL& imageURL, Resolution level, std::int64_t generation);
    void finishWalkIfDone(std::int64_t generation);

    // --- Courtesy queue ---
    // Queues the first `most` images of another library folder, once per folder.
    void prewarm(const platform::URL& folder, int most = prewarmFilesPerFolder);
    void enqueueCourtesy(const std::vector<platform::URL>& urls, Resolution level);
    void serveCourtesy();
    // A folder left the library: drops its queued work and the walk inside it.
    virtual void abandonFolder(const std::string& folderPath);
    // The first `most` browsable non-vector files of the folder by name.
    static std::vector<platform::URL> listPrewarmFiles(const platform::URL& folder, int most);

    // --- Pauses ---
    // A grid scroll or zoom (main thread): background work waits 2 s.
    void noteInteraction();
    // Seconds background work waits now; none: go.
    virtual std::optional<double> backgroundPause() const;
    std::optional<std::string> backgroundHoldReason() const;
    // Windows other components push forward; never shortened.
    void extendInteractionWindow(double seconds);
    void extendEditorBusyWindow(double seconds = editorBusyWindow);

    static std::string workKey(const platform::URL& imageURL, Resolution level);

    // Guards the fields below and the scheduler's own state; readers take it.
    mutable std::mutex stateLock;
    std::optional<FolderWalk> walk;  // stateLock: none until a walk is installed
    std::vector<Item> deferred;      // stateLock: oldest first

private:
    struct Opening {
        std::string folder;  // standardised path
        double started = 0;
        double until = 0;
    };

    // Asks the cache for a walk file's level; whatever the answer, the file
    // counts as done.
    void requestWalkItem(const platform::URL& url, Resolution level, std::int64_t generation);
    void submitPumpStep(double delay = 0);
    void submit(std::function<void(ThumbnailScheduler&)> block, double delay = 0);
    void log(std::string line) const;
    platform::PowerState& power() const;
    BTBackgroundGovernor& governor() const;
    bool cacheBusy() const;
    bool isPriorityImageQueued() const;
    bool isOpenInEditor(const std::string& path) const;

    Collaborators c_;
    platform::DispatchQueue queue_;

    // stateLock
    std::size_t outstanding_ = 0;
    std::set<std::string> deferredKeys_;
    std::set<std::string> inFlightKeys_;
    std::int64_t generation_ = 0;
    bool pumping_ = false;
    bool stepQueued_ = false;  // a pump step waits on the queue: finishes coalesce
    std::optional<platform::URL> currentFolder_;
    std::optional<Opening> opening_;
    std::size_t doneThisFolder_ = 0;  // served without work or answered
    std::size_t totalThisFolder_ = 0;
    double folderStarted_ = 0;
    double lastProgressLog_ = 0;
    std::size_t doneAtLastLog_ = 0;
    std::set<std::string> prewarmed_;

    mutable std::mutex gateLock_;
    double interactionUntil_ = 0;  // gateLock_
    double editorBusyUntil_ = 0;   // gateLock_
    double lastInteraction_ = 0;   // gateLock_
};

}  // namespace quillmarsh
