// The Cache tab's state for the selected image: its four cached levels, the
// queue line, the item being made and the paths that come next (the cache's
// queued paths, then at most 200 of the folder walk's). Gathered on the global
// utility queue, kept on the main queue; every tick starts a refresh, and an
// answer for an image no longer selected is dropped. Main thread, except the
// gathering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct CacheStateSnapshot {
    std::vector<MultiResolutionCache::CacheEntryInfo> entries;  // tiny, small, medium, large
    std::size_t queued = 0;                                     // the cache's queued requests
    std::string summaryCurrent;   // the summary's item in progress; empty when none
    std::size_t walkBacklog = 0;  // walk images left plus deferred items
    std::string detailCurrent;    // the queue details' item in progress
    std::vector<std::string> queuedPaths;
    std::vector<std::string> upcomingPaths;  // the walk's next, at most 200
};

// "queue N" with N = queued + backlog, when N is not 0 or an item is in
// progress; else empty.
std::string cacheQueueLine(std::size_t queued, std::size_t walkBacklog,
                           const std::string& currentItem);

// The texts of one level's row.
struct CacheLevelRow {
    std::string pixels;  // "256 px"
    bool exists = false;
    std::string size;     // the byte count; empty when the level is missing
    std::string time;     // "HH:mm"; empty without a date or when missing
    std::string missing;  // "not generated" when missing

    bool operator==(const CacheLevelRow&) const = default;
};
CacheLevelRow cacheLevelRow(const MultiResolutionCache::CacheEntryInfo& entry,
                            const std::function<std::string(std::int64_t)>& byteCount,
                            platform::TimeZone zone = platform::TimeZone::local);

class CacheStateModel : public std::enable_shared_from_this<CacheStateModel> {
public:
    using Gather = std::function<CacheStateSnapshot(const platform::URL&)>;
    // From the shared cache and thumbnail scheduler.
    static CacheStateSnapshot gatherShared(const platform::URL& imageURL);

    static std::shared_ptr<CacheStateModel> make(Gather gather = gatherShared);

    // A new selection refreshes at once; none clears the rows and the queue
    // line (the paths are kept but not shown).
    void setURL(std::optional<platform::URL> url);
    // The 1-s timer.
    void tick();

    const std::optional<platform::URL>& url() const { return url_; }
    const std::vector<MultiResolutionCache::CacheEntryInfo>& entries() const { return entries_; }
    const std::string& queueLine() const { return queueLine_; }
    const std::string& currentPath() const { return currentPath_; }
    const std::vector<std::string>& queuedPaths() const { return queuedPaths_; }

    std::function<void()> onChange;

private:
    explicit CacheStateModel(Gather gather) : gather_(std::move(gather)) {}
    void refresh();
    void changed() const {
        if (onChange) onChange();
    }

    Gather gather_;
    std::optional<platform::URL> url_;
    std::vector<MultiResolutionCache::CacheEntryInfo> entries_;
    std::string queueLine_;
    std::string currentPath_;
    std::vector<std::string> queuedPaths_;
};

}  // namespace quillmarsh
