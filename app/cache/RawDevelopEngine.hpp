// The RAW develop engine as the image cache calls it: an image developed once
// with the develop settings of its XMP, at the largest size asked for, and
// the smaller sizes reduced from that picture. Renders are serialised: one
// develop runs in the process at a time. Any thread; blocks for the render.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"

namespace quillmarsh {

// A valid level of the image at the given long edge and state, if the cache
// holds one.
using CachedLevelLookup = std::function<std::optional<BitmapImage>(
    const platform::URL& imageURL, int longEdge, const XMPTransformState& state)>;

// One develop on the process's engine, at the first (largest) of `edges`;
// the smaller edges are reduced from that picture.
struct EngineDevelop {
    platform::URL imageURL;
    cameraraw::RawDevelopInputs inputs;
    std::vector<std::int64_t> edges;  // descending, all at least 1
    bool foreground = false;          // takes the engine ahead of background develops
    bool pausesScheduler = true;      // holds background generation back for the render time
    // Asked after a wait of more than 0.05 s: a picture made meanwhile,
    // which then stands for the develop.
    std::function<std::optional<BitmapImage>()> alreadyCached;
};

// Renders `edges` (descending) of a file; one entry per edge.
using EngineRenderer = std::function<std::vector<std::optional<cameraraw::MGDevelopedImage>>(
    const std::string& path, std::span<const std::int64_t> edges,
    const cameraraw::RawDevelopInputs& inputs, std::int32_t orientation)>;

// The develop run while this request holds the engine (and the crash fence
// names the file): the levels by edge, empty when nothing was rendered. Logs
// the reuse, a wait over 2 s, the render or its failure; a quarantined file
// is not developed. `render` empty:
// MGRawDevelopRenderer; `pauseBackground` empty: the shared scheduler's
// interaction window.
std::map<int, BitmapImage> developOnEngine(const EngineDevelop& request,
                                           const EngineRenderer& render = {},
                                           const std::function<void(double)>& pauseBackground = {});

// The engine the shared cache is made with. A request that waited for the
// engine first asks `alreadyCached` for its largest size. Renders of images
// `isForeground` names take the engine lock ahead of the others. A file being
// developed is named in the develop crash fence, and a file that killed the
// process during its develop is quarantined and never developed again in
// this build (the cache then shows its embedded preview).
MultiResolutionCache::DevelopEngine rawDevelopEngine(
    CachedLevelLookup alreadyCached = {},
    std::function<bool(const platform::URL&)> isForeground = {});

// The fence of the cache's own develops; a fence left from the last session
// quarantines its file.
std::filesystem::path developCrashFencePath();
void quarantineCrashedDevelop();

// The smaller sizes reduced in turn from `largest` (each from the one before),
// with `largest` itself under the first of `edges` (descending).
std::map<int, BitmapImage> reducedLevels(BitmapImage largest,
                                         const std::vector<std::int64_t>& edges);

// The EXIF orientation the renderer applies for a user rotation: 1, 6, 3, 8
// for 0 to 3 clockwise quarter turns, 2, 7, 4, 5 when mirrored.
int developOrientation(XMPOrientation userRotation);

// A developed picture of 8 or 16 bits per component as the cache's bitmap
// (8 bits, and a 16-bit one keeps its deep pixels); empty when its buffer does
// not match its size.
BitmapImage bitmapOfDeveloped(const cameraraw::MGDevelopedImage& image);

}  // namespace quillmarsh
