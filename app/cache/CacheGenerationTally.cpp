/*
 * Counts photos and their levels and returns a summary line once at least reportInterval has
 * passed since the last one, restarting both counts.
 */
#include "app/cache/CacheGenerationTally.hpp"

#include <fmt/format.h>

#include "platform/Clock.hpp"

namespace quillmarsh {

CacheGenerationTally& CacheGenerationTally::shared() {
    // The first interval runs from the first use of the shared tally.
    static CacheGenerationTally tally(platform::Clock::shared().now().secondsSinceReferenceDate);
    return tally;
}

std::optional<std::string> CacheGenerationTally::record(int levels, double now) {
    int photos = 0;
    double elapsed = 0;
    {
        std::lock_guard guard(lock_);
        levels_ += levels;
        photos_ += 1;
        elapsed = now - lastReport_;
        if (elapsed < reportInterval) return std::nullopt;
        photos = photos_;
        // Reuses the parameter to carry the total out, so formatting runs without the lock.
        levels = levels_;
        photos_ = levels_ = 0;
        lastReport_ = now;
    }
    return fmt::format("🖼️ MINIATURE: {} foto, {} livelli in {:.1f} s ({:.1f} foto/s)", photos,
                       levels, elapsed, photos / elapsed);
}

}  // namespace quillmarsh
