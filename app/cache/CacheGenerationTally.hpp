// How fast the multi-level producer makes levels: each successful run adds
// its photo and its levels, and at most every 5 s the counts since the last
// report become one log line. Own lock; any thread. Times in seconds.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quillmarsh {

class CacheGenerationTally {
public:
    static constexpr double reportInterval = 5.0;

    // `startedAt`: when the counting began (the first report waits 5 s).
    explicit CacheGenerationTally(double startedAt) : lastReport_(startedAt) {}
    // The process's tally, started on first use at the shared clock's time.
    static CacheGenerationTally& shared();

    // One run that made `levels` levels at `now`; the report's line when one
    // is due ("🖼️ MINIATURE: …"), none otherwise.
    std::optional<std::string> record(int levels, double now);

private:
    std::mutex lock_;
    int levels_ = 0;     // lock_
    int photos_ = 0;     // lock_
    double lastReport_;  // lock_
};

}  // namespace quillmarsh
