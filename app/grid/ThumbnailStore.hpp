// The grid's pictures: one entry per "path#pixels" key, requested from the
// delegate when a drawn cell misses, converted to textures off the main thread
// (a bounded number at once), installed on the main thread in paced batches,
// drawn from the nearest other size while a better one is on its way, and
// bounded by count and by bytes. setThumbnail may be called from any thread;
// everything else on the main thread. Times are Clock::shared() seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/cache/BitmapImage.hpp"
#include "app/grid/GridTexture.hpp"
#include "app/grid/MGGridItem.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"

namespace quillmarsh {

inline constexpr const auto& gridPictureSizes = platform::FileFacts::cacheLevelSizes;

struct MGThumb {
    GridTextureRef image;
    bool failed = false;
    bool stale = false;
    std::uint64_t lastUse = 0;
    std::uint64_t stamp = 0;
    std::string xform;
    bool known = false;
    std::uint64_t sequence = 0;  // order of the delivery among those of its key
    bool isFinal = true;         // a quick preview is not
    std::string failureReason;   // a failed entry: why, in the user's words (may be empty)
};

class ThumbnailStore {
public:
    struct Limits {
        std::size_t maxEntries = 3000;
        std::size_t keptEntries = 2400;
        std::size_t maxBytes = std::size_t{512} << 20;
        int decodeSlots = 0;  // 0: 2 below 5 cores, else cores - 2
    };

    // What arrives for a request: a picture, or none (the cell draws none
    // and does not ask again until the file is invalidated).
    struct Delivery {
        platform::URL url;
        int pixelSize = 256;
        std::optional<BitmapImage> image;
        std::optional<std::string> transform;
        bool isCurrentState = false;
        bool isFinal = true;
        std::string reason;  // without a picture: why, in the user's words (may be empty)

        // The final answer with this picture (none when it is empty).
        static Delivery settled(const platform::URL& url, int pixelSize,
                                std::optional<BitmapImage> image);
    };

    struct Lookup {
        GridTextureRef image;
        std::uint64_t stamp = ~std::uint64_t{0};
        std::string xform;
        bool known = false;
        int pixelSize = 0;
    };

    using Requester = std::function<void(const MGGridItem& item, std::int64_t pixelSize)>;
    // After an install: the key and whether it reflects the current state.
    using InstallObserver = std::function<void(const std::string& key, bool current)>;

    ThumbnailStore(Requester requester, std::function<void()> needsRender);
    ThumbnailStore(Requester requester, std::function<void()> needsRender, Limits limits);
    ~ThumbnailStore();
    ThumbnailStore(const ThumbnailStore&) = delete;
    ThumbnailStore& operator=(const ThumbnailStore&) = delete;

    static std::string key(const platform::URL& url, int pixelSize);
    // The path a key belongs to: the key cut at its last "#" (paths may hold "#").
    static std::string_view keyPath(std::string_view key);
    // The picture size for cells of `points` at `scale`: the cache's level covering them.
    static int desiredPixelSize(double points, double scale);

    // Any thread.
    void setThumbnail(Delivery delivery);
    // setThumbnail for callers that may outlive the store: does nothing once it is gone.
    using Sink = std::function<void(Delivery)>;
    Sink sink() const;

    Lookup imageFor(const MGGridItem& item, int desired, bool requesting);
    bool shouldIssueRequest(const std::string& key);
    void invalidate(const platform::URL& url);
    void invalidateAll();
    void evictIfNeeded();

    bool userIsInteracting() const;
    void noteInteraction();
    void flushUploads();

    void setInstallObserver(InstallObserver observer) { installObserver_ = std::move(observer); }
    // Called with each picture on the thread that converted it, before it is
    // installed: the painter draws it ahead there. Main thread.
    using Preparer = std::function<void(const GridTextureRef& picture)>;
    void setPreparer(Preparer preparer);

    // --- Quarter turns shown before the turned picture arrives ---
    // The image at `url` was turned by `turns` quarters (clockwise positive).
    void noteRotation(const platform::URL& url, std::int64_t turns);
    // The angle, in quarter turns, by which to draw the picture `lookup` found for `item`.
    double pendingTurns(const MGGridItem& item, const Lookup& lookup) const;
    bool hasPendingRotation(const std::string& path) const {
        return pendingRotations_.contains(path);
    }
    void setReduceMotion(std::function<bool()> reduceMotion) {
        reduceMotion_ = std::move(reduceMotion);
    }
    // The size the grid's cells ask for now; a turn starts from the picture
    // of that size, or the nearest one. Without it, 256.
    void setDesiredPixelSize(std::function<int()> desired) { desired_ = std::move(desired); }

    // Reads for tests and the inspector.
    const MGThumb* entry(const std::string& key) const;
    std::size_t entryCount() const { return thumbs_.size(); }
    std::size_t byteCount() const { return bytes_; }
    std::size_t queuedUploads() const { return uploads_.size(); }

private:
    struct PendingUpload {
        std::string key;
        GridTextureRef raster;
        std::string xform;
        bool known = false;
        bool current = false;
        bool isFinal = true;
        bool empty = false;  // an undecodable answer: an entry without a picture
        std::string reason;  // the undecodable answer's
        std::uint64_t sequence = 0;
        std::uint64_t invalidation = 0;
    };
    struct Shared;
    struct PendingRotation {
        std::int64_t netTurns = 0;
        std::deque<std::int64_t> stepQueue;
        std::deque<std::int64_t> unresolvedSteps;
        double animFrom = 0;
        double animTo = 0;
        double animStart = 0;
        bool animating = false;  // a step runs
        std::uint64_t stamp = 0;
        std::string baseXform;
        bool hadResident = false;
    };
    // The animated angle, and whether no step runs or waits.
    static double animatedTurns(const PendingRotation& rotation, bool& settled);
    std::optional<std::string> residentTransform(const std::string& path) const;
    void clearPendingRotationIfSatisfied(const std::string& key, bool current);
    void tickRotations();
    void stopRotationTimer();

    static void deliver(const std::shared_ptr<Shared>& shared, Delivery delivery);
    void queueUpload(PendingUpload upload);
    void install(PendingUpload upload);
    void armUploadFlush();
    void armResume(double delay);
    void erase(std::unordered_map<std::string, MGThumb>::iterator it);

    Requester requester_;
    std::function<void()> needsRender_;
    Limits limits_;
    InstallObserver installObserver_;
    std::shared_ptr<Shared> shared_;
    std::unordered_map<std::string, MGThumb> thumbs_;
    std::unordered_map<std::string, double> pending_;
    std::deque<PendingUpload> uploads_;
    std::uint64_t useClock_ = 0;
    std::uint64_t rotClock_ = 0;
    std::size_t bytes_ = 0;
    double lastInteraction_ = -1e9;
    bool uploadFlushArmed_ = false;
    bool resumeArmed_ = false;
    std::unordered_map<std::string, PendingRotation> pendingRotations_;
    std::unique_ptr<platform::Timer> rotationTimer_;
    std::function<bool()> reduceMotion_;
    std::function<int()> desired_;
};

}  // namespace quillmarsh
