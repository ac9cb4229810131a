// The cache's vocabulary shared by the cache and the types it owns: levels,
// errors, lanes and the answers of requests.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "platform/FileFacts.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// The cache's levels, smallest first; pixels of the longer side.
enum class CacheLevel {
    tiny = platform::FileFacts::cacheLevelSizes[0],
    small = platform::FileFacts::cacheLevelSizes[1],
    medium = platform::FileFacts::cacheLevelSizes[2],
    large = platform::FileFacts::cacheLevelSizes[3]
};

inline constexpr CacheLevel allCacheLevels[] = {CacheLevel::tiny, CacheLevel::small,
                                                CacheLevel::medium, CacheLevel::large};

inline int pixelSize(CacheLevel level) {
    return static_cast<int>(level);
}
// The level whose size it is; none for any other value.
std::optional<CacheLevel> levelFromPixels(int pixels);
// The level that covers a cell of `pixels` device pixels: the smallest level at
// least that large, else the largest. The grid and the scheduler both use it.
CacheLevel levelCovering(double pixels);
// The level for a grid cell of `points` on a screen of backing `scale` (1 when
// not positive): its device pixels rounded to whole pixels (halves away from
// zero), then levelCovering. The grid draws and the scheduler prepares by it.
CacheLevel levelForCell(double points, double scale);

// The cache's errors; `failedToLoadImage` also answers refused or dropped requests.
enum class CacheError {
    failedToLoadImage,
    failedToResizeImage,
    failedToCreateDestination,
    failedToWriteCache,
    sourceStillArriving,
    other,  // a file-system or encoder error: its text is the accompanying one
    // A multi-level run that got no picture for a wanted size (the platform
    // error of domain "MultiResolutionCache", code 1): its text is the detail.
    thumbnailNotGenerated,
};

struct CacheFailure {
    CacheError error = CacheError::other;
    std::string detail;
    // For a source that gives no picture: why, in the user's words (its cell
    // and the viewer say it); empty when the decoder did not say.
    std::string reason = {};
    std::string description() const;
    bool operator==(const CacheFailure&) const = default;
};

// An image held by the cache: 8-bit sRGB RGBA, shared read-only.
using LevelImage = std::shared_ptr<const platform::ImageThumbnail>;

// One version of a source file.
struct CacheSourceIdentity {
    double modificationDate = 0;  // seconds since 1970
    std::int64_t byteSize = 0;
    bool operator==(const CacheSourceIdentity&) const = default;
};

// What the decoder reports of a source: stored size and EXIF orientation.
struct CacheSourceGeometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t orientation = 1;
    bool operator==(const CacheSourceGeometry&) const = default;
};

// The lane of a request: on screen now, or work ahead of need.
enum class CacheLane { visible, prefetch };

using CacheLevelURLs = std::map<CacheLevel, platform::URL>;
using CacheLevelsCompletion = std::function<void(CacheLevelURLs)>;
using CacheLevelFileResult = std::expected<platform::URL, CacheFailure>;
using CacheLevelFileCompletion = std::function<void(CacheLevelFileResult)>;

// The folder containment rule: equal, or below it ("/" itself for the root).
inline bool cachePathLiesIn(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.starts_with(prefix);
}

}  // namespace quillmarsh
