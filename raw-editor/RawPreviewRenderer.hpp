// The developed preview of the RAW editor: the visible part of the picture
// developed at device resolution through the develop kernel on the shared
// concurrent queue, one frame per burst of requests, each frame with the state
// as of its start. Requests and results on the main thread; the develop itself
// on the work queue. Device pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

// One frame: which part of which raster, at what size, with which values.
struct PreviewFrameRequest {
    HalfImageRef source;
    HalfImageRef mask;    // highlight mask over the whole source, or none
    bool develop = true;  // false: the source is shown as it is (sRGB-encoded)
    float srcLeft = 0, srcTop = 0, srcRight = 0, srcBottom = 0;  // source pixels
    int width = 0, height = 0;                                   // device pixels
    int deviceLeft = 0, deviceTop = 0;                           // where the frame lies in the view
    MGAdjustValues values;
    bool preserveHighlights = true;
    // Output pixels per full-resolution pixel (sharpening radius).
    float fullScale = 1;
    // Full-resolution pixels per source pixel: where the grain lies on the picture.
    float fullPerSource = 1;
    // The assigned ICC profile the developed values are read in, converted
    // into sRGB for the screen; none: they are sRGB already.
    std::shared_ptr<const std::vector<std::uint8_t>> profileICC;
};

// A developed frame: sRGB-encoded RGBA halves, rows top first.
struct PreviewFrame {
    DevelopedPixels pixels;
    int deviceLeft = 0, deviceTop = 0;
    std::uint64_t serial = 0;
};

// The part [srcLeft, srcRight) x [srcTop, srcBottom) of the image resampled
// to width x height (bilinear, 2 x 2 taps when reducing), in row bands.
HalfImageRef resampleRegion(const HalfImage& image, float srcLeft, float srcTop, float srcRight,
                            float srcBottom, int width, int height);

// The visible part of the last frame at device resolution: a slider change
// develops the same pixels again, so they are resampled only when the part,
// its size or its raster changed; likewise the assigned profile is prepared
// once for as long as the frames keep it. Any thread.
class PreviewSourceCache {
public:
    struct Visible {
        HalfImageRef image, mask;
    };
    Visible visible(const PreviewFrameRequest& request);
    // The prepared profile of these bytes; none for none.
    std::shared_ptr<const MGAssignedProfile> profile(
        const std::shared_ptr<const std::vector<std::uint8_t>>& icc);
    std::uint64_t profilesPrepared() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::vector<std::uint8_t>> profileICC_;
    std::shared_ptr<const MGAssignedProfile> profile_;
    std::uint64_t profilesPrepared_ = 0;
    HalfImageRef source_, sourceMask_;
    float left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    int width_ = 0, height_ = 0;
    bool withMask_ = false;
    Visible visible_;
};

// The frame's pixels as the renderer makes them, on the calling thread (the
// kernel spreads over the shared concurrent queue).
bool developPreviewFrame(const PreviewFrameRequest& request, DevelopedPixels& out,
                         PreviewSourceCache* cache = nullptr);

class RawPreviewRenderer {
public:
    using Post = std::function<void(std::function<void()>)>;
    // The state at the start of a frame (main thread); none draws nothing.
    using Snapshot = std::function<std::optional<PreviewFrameRequest>()>;

    RawPreviewRenderer(Post work, Post main);
    ~RawPreviewRenderer();

    void setSnapshot(Snapshot snapshot);
    // Called on the main thread when a frame arrived.
    void setFrameReady(std::function<void()> ready);

    // Asks for a frame; many calls before it starts give one frame, calls
    // while one runs give one more after it.
    void setNeedsRender();
    // The last frame, and whether the state moved on since it started.
    const std::optional<PreviewFrame>& frame() const;
    bool idle() const;
    std::uint64_t framesStarted() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace cameraraw
