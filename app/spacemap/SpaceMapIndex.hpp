// The index of folder sizes behind the space map and the favourites' size
// figures: owns the store (all SQL on dbQueue), the requested and throttled
// passes (scanQueue for the user's, backgroundScanQueue for the rest) and the
// size lookup. One shared instance, created on first use and kept for the
// process; `revision` changes on the main queue; requestIndex, photoTotals and
// rescan from any queue but dbQueue. Times: Clock seconds; sizes in bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/spacemap/SpaceMapStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// One folder being walked.
struct ScanFrame {
    std::string path;
    double mtime = 0;
    std::vector<std::pair<std::string, double>> todo;  // subfolders still to walk
    std::size_t next = 0;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t dirs = 0;
    std::vector<SpaceMapStoredChild> children;
    bool complete = true;
    std::int64_t photos = 0;
    std::int64_t photoBytes = 0;

    SpaceMapDirRecord record() const {
        return {mtime, bytes, files, dirs, complete, photos, photoBytes};
    }
};

class SpaceMapIndex : public std::enable_shared_from_this<SpaceMapIndex> {
public:
    // A folder's photos as the index stores them.
    struct PhotoTotals {
        std::int64_t photos = 0;
        std::int64_t photoBytes = 0;
        bool operator==(const PhotoTotals&) const = default;
    };

    // What the index needs of the program around it; tests fill in fakes.
    struct Ports {
        std::filesystem::path databasePath;  // empty: no database, nothing stored
        std::function<void(std::string)> log;
        // Background pacing: the governor's delay and slot, the thumbnail
        // scheduler's pause, and whether the image cache has queued work.
        std::function<std::optional<double>()> backgroundDelay;
        std::function<std::optional<double>()> thumbnailPause;
        std::function<bool()> cacheBusy;
        std::function<bool(std::string_view lane)> tryAcquireSlot;
        std::function<void()> releaseSlot;
        // A folder on an external volume that is not mounted now.
        std::function<bool(std::string_view path)> isOnUnmountedVolume;
        // Packages (measured as one file); none on this system by default.
        std::function<bool(std::string_view path)> isPackage;
        // Called after every step of a pass (tests step the clock here).
        std::function<void()> afterStep;

        // The program's: "spacemap.sqlite" in the data folder, the shared
        // governor, scheduler, cache and volumes.
        static Ports standard();
    };

    SpaceMapIndex();
    explicit SpaceMapIndex(Ports ports);
    virtual ~SpaceMapIndex();
    SpaceMapIndex(const SpaceMapIndex&) = delete;
    SpaceMapIndex& operator=(const SpaceMapIndex&) = delete;

    static SpaceMapIndex& shared();
    static std::shared_ptr<SpaceMapIndex> makeSharedInstance();

    // Queues a pass of the folder unless one of it or of an enclosing folder
    // is pending, or its last pass ended less than 60 s ago.
    void requestIndex(const platform::URL& folder, bool userInitiated);
    // The folder's stored photo totals; none when it was never measured, its
    // volume is not mounted, or its totals are partial while a pass is
    // pending. Stale totals ask for one background pass per 1800 s.
    virtual std::optional<PhotoTotals> photoTotals(const platform::URL& folder);
    // The same for many folders with one visit to the database queue.
    std::vector<std::optional<PhotoTotals>> photoTotals(const std::vector<platform::URL>& folders);
    // Forgets the folder's subtree and its ancestors' totals up to `root`,
    // clears their throttles and walks again from the root.
    void rescan(const platform::URL& folder, const std::optional<platform::URL>& root);

    // One pass on the calling thread (the scan queues run it).
    struct PassResult {
        int folders = 0;
        bool paused = false;
    };
    PassResult indexFolderTree(const std::string& path, bool background);

    // Runs `body` with the store on dbQueue and waits.
    template <class Body>
    auto withStore(Body&& body) {
        using Result = decltype(body(*store_));
        if constexpr (std::is_void_v<Result>) {
            dbQueue_.sync([&] { body(*store_); });
        } else {
            std::optional<Result> result;
            dbQueue_.sync([&] { result.emplace(body(*store_)); });
            return std::move(*result);
        }
    }

    // Runs `body` with the store on dbQueue later, while the index lives.
    void withStoreAsync(std::function<void(SpaceMapStore&)> body);

    const Ports& ports() const { return ports_; }
    bool isPending(std::string_view path) const;
    // Raises `revision` on the main queue.
    void bumpRevision();

    // Raised by one whenever the index changed.
    platform::Published<std::uint64_t> revision{0};

    static constexpr double requestThrottle = 60;
    static constexpr double totalsRequestThrottle = 1800;
    static constexpr double flushInterval = 0.5;
    static constexpr int slotSteps = 25;
    static constexpr double busyDeadline = 120;

private:
    struct PassState;
    ScanFrame makeScanFrame(const std::string& path, double mtime, PassState& pass);
    std::int64_t packageSize(const std::string& path);
    bool shouldPause(bool background, int& counter, bool& holdingSlot);
    bool verifyStoredSubtree(const std::string& root);
    bool isCoveredLocked(std::string_view path) const;
    static void sleepFor(double seconds);
    double now() const;

    Ports ports_;
    platform::DispatchQueue dbQueue_;
    platform::DispatchQueue scanQueue_;
    platform::DispatchQueue backgroundScanQueue_;
    std::unique_ptr<SpaceMapStore> store_;

    mutable std::mutex pendingLock_;
    std::set<std::string, std::less<>> pendingPaths_;
    std::map<std::string, double, std::less<>> lastAttempt_;
    std::map<std::string, double, std::less<>> lastTotalsRequest_;
};

// A photo for the space map: an image the browser shows that is no vector
// document.
bool isSpaceMapPhotoName(std::string_view fileName);

}  // namespace quillmarsh
