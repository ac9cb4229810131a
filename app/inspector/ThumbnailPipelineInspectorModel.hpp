// The Thumbnails tab's model: a picture of the thumbnail pipeline taken on
// each tick of the cache activity refresh. With no view showing it a tick
// takes the cache's progress with no entries and keeps only its completed
// counter (for the rate); with one, a
// pass on the global utility queue lists the current item, the queues, the
// folder walk and the governor. The rate reads the monotonic clock. State and
// published values on the main thread only; at most one pass and one size
// measurement in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheWorkQueue.hpp"
#include "app/inspector/FavoriteCoverageWorker.hpp"
#include "platform/Published.hpp"

namespace quillmarsh {

class ThumbnailPipelineInspectorModel
    : public std::enable_shared_from_this<ThumbnailPipelineInspectorModel> {
public:
    static constexpr std::size_t rowLimit = 200;
    static constexpr double rateWindow = 60.0;  // seconds of samples kept
    static constexpr double rateMinimum = 2.0;  // span before a rate is given
    static constexpr std::int64_t maxIdleSeconds = 359999;

    struct QueueRow {
        std::int64_t id = 0;
        std::string name;
        std::string path;
        std::string levels;
        std::string lane;
        bool operator==(const QueueRow&) const = default;
    };
    struct Snapshot {
        std::optional<std::string> currentPath;
        std::string currentLevels;
        std::string currentLane;
        std::int64_t queued = 0;
        std::int64_t running = 0;
        std::int64_t visible = 0;
        std::int64_t prefetch = 0;
        std::int64_t openFolder = 0;
        std::int64_t batch = 0;
        bool governorIdle = false;
        std::int64_t idleSeconds = 0;
        std::vector<QueueRow> rows;
        std::int64_t more = 0;
        bool operator==(const Snapshot&) const = default;
    };
    struct CacheSize {
        std::int64_t bytes = 0;
        std::int64_t images = 0;
        bool operator==(const CacheSize&) const = default;
    };

    // What a detailed pass reads; filled off the main thread.
    struct Gathered {
        CacheProgressSnapshot detail;
        std::size_t running = 0;
        std::size_t walkBacklog = 0;  // walk images left plus deferred items
        std::optional<CacheLevel> walkLevel;
        std::vector<std::string> upcoming;  // empty unless the detail had room
        double secondsSinceInput = 0;
    };

    // The pipeline's services; the shared cache, scheduler and governor when
    // left empty. Any thread.
    struct Sources {
        std::function<CacheProgressSnapshot(std::size_t limit)> progress;
        std::function<std::size_t()> running;
        std::function<std::pair<std::size_t, std::optional<CacheLevel>>()> walk;
        std::function<std::vector<std::string>()> upcoming;
        std::function<double()> secondsSinceInput;
        std::function<CacheSize()> cacheSize;
        std::function<std::optional<BitmapImage>(const std::string& path)> thumbnail;
        // Main thread: the available folder favourites, and the grid's level.
        std::function<std::vector<FavoriteCoverageWorker::Folder>()> favorites;
        std::function<CacheLevel()> gridLevel;
        FavoriteCoverageWorker::Services coverage;
    };

    ThumbnailPipelineInspectorModel();
    explicit ThumbnailPipelineInspectorModel(Sources sources);

    // Made on first use, never destroyed.
    static ThumbnailPipelineInspectorModel& shared();

    // One tick; starts a pass unless one is in flight.
    void startCollecting();
    void beginDemand();
    void endDemand();

    platform::Published<Snapshot> snapshot;
    platform::Published<std::optional<BitmapImage>> currentThumb;
    platform::Published<std::optional<double>> rate;
    platform::Published<std::optional<CacheSize>> cacheSize;
    platform::Published<std::vector<CoverageRow>> coverage;
    platform::Published<CacheLevel> coverageLevel;

    FavoriteCoverageWorker& coverageWorker() { return *coverageWorker_; }

    std::int64_t ticks() const { return ticks_; }
    bool collecting() const { return collecting_; }
    int demand() const { return demand_; }

    // "page sheet" for vector and page documents, "—" without levels, "all
    // levels", else the pixel sizes ascending joined by "+".
    static std::string levelsText(const std::string& path, const std::vector<CacheLevel>& levels);
    static std::string laneText(CacheLane lane);
    // The snapshot of a detailed pass, limited to `limit` rows.
    static Snapshot makeSnapshot(const Gathered& gathered, std::size_t limit);

private:
    void collect(std::size_t limit, bool detailed);
    void recordSample(std::size_t done);
    void refreshCacheSize();
    void updateCurrentThumbnail(const std::optional<std::string>& path);
    void refreshCoverage();

    std::shared_ptr<const Sources> sources_;  // shared with the passes in flight
    int demand_ = 0;
    bool collecting_ = false;
    std::int64_t ticks_ = 0;
    std::deque<std::pair<double, std::size_t>> samples_;  // uptime seconds, completed
    std::optional<std::string> thumbPath_;
    bool sizeBusy_ = false;
    std::unique_ptr<FavoriteCoverageWorker> coverageWorker_;
};

}  // namespace quillmarsh
