// The image cache's one-line status for the sidebar strip and the path of the
// image being worked on, refreshed every 0.8 s on the main queue from the
// cache's work summary and the thumbnail scheduler's counts; plus the rule of
// the path bar under the grid. Published values change on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SelectionManager;

class CacheActivityMonitor {
public:
    using WorkSummary = MultiResolutionCache::WorkQueueSummary;
    struct SchedulerCounts {
        std::size_t remaining = 0;  // of the current folder walk; 0 without one
        std::size_t deferred = 0;
    };
    // Where a refresh reads from; empty members read the shared cache and
    // scheduler and tell the pipeline inspector's shared model of the tick.
    struct Sources {
        std::function<WorkSummary()> workQueueSummary;
        std::function<SchedulerCounts()> schedulerCounts;
        std::function<void()> pipelineTick;
    };

    static constexpr double refreshInterval = 0.8;  // seconds

    // Main thread: schedules the repeating refresh and refreshes once.
    explicit CacheActivityMonitor(Sources sources = {});
    CacheActivityMonitor(const CacheActivityMonitor&) = delete;
    CacheActivityMonitor& operator=(const CacheActivityMonitor&) = delete;

    // Made on first use (main thread), never destroyed.
    static CacheActivityMonitor& shared();

    platform::Published<std::string> stripText;
    platform::Published<std::optional<std::string>> currentPath;

    // Main thread. Publishes only values that differ from the current ones.
    void refresh();
    // Whether the image in flight lies anywhere below `folder` (not the folder
    // itself, nor a sibling whose name merely starts the same way).
    bool isCurrentPath(const platform::URL& folder) const;

    // "Cache: N in queue[ · G running][ · name]"; empty when idle.
    static std::string stripLine(std::size_t total, std::size_t generating,
                                 const std::string& currentItem);

private:
    Sources sources_;
    std::unique_ptr<platform::Timer> timer;
};

// The path bar's URL: the selected image when it is listed, else `fallback`.
std::optional<platform::URL> selectedPathBarURL(const SelectionManager& selection,
                                                std::optional<platform::URL> fallback);

}  // namespace quillmarsh
