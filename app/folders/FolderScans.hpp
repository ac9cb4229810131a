// The scans of the open folder: the folders being listed, those to list again
// when their scan ends, the scan count and the navigation generation each scan
// is stamped with (a newer navigation makes its result stale). Any thread;
// everything under lock_.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "platform/URL.hpp"

namespace quillmarsh {

class FolderScans {
public:
    struct Ticket {
        std::int64_t scanNumber = 0;
        std::int64_t generation = 0;
    };

    // A scan of `folder` starts; none while one runs, which then runs again.
    std::optional<Ticket> begin(const platform::URL& folder);
    // The scan of `folder` ended; true when it must run again.
    bool finish(const platform::URL& folder);
    // The stale scan of `folder` ended and will not run again; whether
    // `current` is being scanned.
    bool drop(const platform::URL& folder, const std::optional<platform::URL>& current);
    bool isScanning(const platform::URL& folder) const;

    std::int64_t currentGeneration() const;
    std::int64_t beginGeneration();

private:
    mutable std::mutex lock_;
    std::set<platform::URL> inFlight_;
    std::set<platform::URL> pending_;
    std::int64_t count_ = 0;
    std::int64_t generation_ = 0;
};

}  // namespace quillmarsh
