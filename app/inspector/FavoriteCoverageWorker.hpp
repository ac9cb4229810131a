// Counts, per favourite folder, how many catalogued images already have the
// grid's cache level. One pass at a time on its own serial background queue;
// a folder's listing is reused for 120 s and only images still missing their
// level are tested again; after a pass the next waits three times its length,
// at least 5 s (monotonic clock). A generation cancels a pass. Rows reach the
// handler on the main queue. refresh() and cancel() from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/cache/CacheTypes.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

struct CoverageRow {
    std::string path;
    std::string name;
    std::optional<std::int64_t> total;  // none while the folder is not indexed
    std::int64_t done = 0;
    bool counting = false;
    bool operator==(const CoverageRow&) const = default;
};

class FavoriteCoverageWorker {
public:
    static constexpr double listingLifetime = 120.0;
    static constexpr std::size_t testsPerUpdate = 4000;
    static constexpr double minimumBackoff = 5.0;

    // The catalogue and the cache; the shared ones when left empty. Called on
    // the worker's queue.
    struct Services {
        std::function<std::vector<std::string>(const std::string& folder)> listing;
        std::function<bool(const std::string& path, CacheLevel level)> levelExists;
        std::function<bool(const std::string& path)> shownDirectly;
    };
    using Folder = std::pair<std::string, std::string>;  // standardised path, name
    using Handler = std::function<void(std::vector<CoverageRow>)>;

    explicit FavoriteCoverageWorker(Services services = {});
    ~FavoriteCoverageWorker();

    // Starts a pass unless one runs or the back-off has not passed.
    void refresh(std::vector<Folder> folders, CacheLevel level, Handler onUpdate);
    // Stops a running pass at its next check and lets the next start at once.
    void cancel();
    bool running() const;
    std::uint64_t generation() const;

private:
    struct State {
        std::vector<std::string> paths;
        double loadedAt = 0;
        std::set<std::string> done;
        std::vector<std::string> missing;  // paths not in `done`, in listing order
        bool indexed = false;
    };
    void countCoverage(const std::vector<Folder>& folders, CacheLevel level,
                       std::uint64_t generation, const Handler& onUpdate);
    std::vector<CoverageRow> makeRows(const std::vector<Folder>& folders,
                                      const std::string* counting) const;
    bool cancelled(std::uint64_t generation) const;

    Services services_;
    platform::DispatchQueue queue_;
    mutable std::mutex lock_;
    bool running_ = false;                 // lock_
    std::uint64_t generation_ = 0;         // lock_
    double nextAllowed_ = 0;               // lock_; uptime seconds
    std::map<std::string, State> states_;  // the queue only
    std::optional<CacheLevel> level_;      // the queue only
};

}  // namespace quillmarsh
