// The page sheet of a document in the full-screen viewer: its pixel size, the
// job a new image or page cancels, and the composition that shows the best
// stored first page at once and redraws as the missing pages arrive at the
// sheet's level (three rendered at a time on global queues; composition
// passes run one at a time on the sheet's serial queue and coalesce). Any
// thread; the delivery runs on the sheet queue. Sizes are pixels.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/viewers/ViewerGeometry.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FullscreenLevelSource;

inline constexpr int sheetMaximumPages = 20;
inline constexpr int sheetPageWorkers = 3;

struct SheetSize {
    int width = 0;
    int height = 0;
    bool operator==(const SheetSize&) const = default;
};

// A screen's frame in points and its backing scale.
struct ScreenGeometry {
    double width = 0;
    double height = 0;
    double scale = 1;
};

// The drawable's pixels, else (a side below 64 or none) the screen's frame
// times its scale, else 1920 x 1080 at 2; at most 4096 on the long side and
// at least 64 a side.
SheetSize sheetTargetSize(std::optional<ViewSize> drawable, std::optional<ScreenGeometry> screen);

// "sheet 3/9 · 1024px" while pages are missing, "sheet 9 pages · 1024px" when all are final.
std::string sheetLabel(int ready, int total, CacheLevel resolution);

// The level pages are rendered at for a slot of `slot` pixels.
CacheLevel sheetLevel(double slot);

class SheetJob {
public:
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

using SheetDelivery = std::function<void(BitmapImage sheet, std::string label)>;

// Off the main thread. False when page 1 can neither be found nor rendered,
// or when the job was cancelled before the layout was made; true otherwise,
// with the composition going on in the background until every page arrived
// or the job was cancelled (then one log line, unless cancelled).
bool composePageSheet(std::shared_ptr<FullscreenLevelSource> source, const platform::URL& url,
                      SheetSize size, std::shared_ptr<SheetJob> job, SheetDelivery deliver);

}  // namespace quillmarsh
