// The full-screen viewer's camera: the fitted picture's zoom about an anchor,
// pan with its limits, the scrub zoom, and the animated quarter turns with
// their landing on the re-rendered texture. Plain state driven by the view,
// the coordinator and the turn timer; main thread. Points are view points
// with the origin at the bottom left and y up; angles radians, clockwise;
// times are monotonic seconds handed in by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/viewers/ViewerGeometry.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FullscreenCamera {
public:
    static constexpr double minimumZoom = 0.5;
    static constexpr double maximumZoom = 16.0;
    static constexpr float pi = 3.1415925f;
    static constexpr double turnDuration = 0.28;
    static constexpr double turnDurationWithHold = 0.31333333333333335;
    static constexpr double turnTimerInterval = 1.0 / 120.0;
    static constexpr float maskOpacity = 0.55f;

    // One frame: the drawn size before rotation and the four corners, turned
    // and panned, in view points from the view centre (y up), in the order
    // bottom-left, bottom-right, top-left, top-right of the texture.
    struct Frame {
        float width = 0;
        float height = 0;
        ViewPoint corners[4];
    };

    double zoom = 1.0;
    ViewPoint pan;
    ViewPoint panStartOffset;
    float rotation = 0;
    std::optional<platform::URL> currentImageURL;
    // The image's own pixel size when known; drawing uses the texture's.
    std::optional<ViewSize> imagePixelSize;

    // The pixel size of the texture drawn (the hover preview's when one is set).
    void setTextureSize(std::optional<ViewSize> size) { textureSize_ = size; }
    std::optional<ViewSize> textureSize() const { return textureSize_; }

    // The texture fitted into the view ignoring rotation, times the zoom.
    std::optional<ViewSize> displayedImageSize(ViewSize view) const;
    // The rotated fitted quad; none without a texture.
    std::optional<Frame> frame(ViewSize view) const;
    // The unrotated drawn picture, origin at the top left.
    std::optional<ViewRect> imageRect(ViewSize view) const;

    // After a drawn frame: the picture's rectangle when it is published and
    // moved by half a point or more since it last was (or was never sent).
    bool publishesImageRect = false;
    std::optional<ViewRect> lastPublishedRect;  // none: the next frame publishes
    std::optional<ViewRect> imageRectToPublish(ViewSize view);

    // True when the zoom changed.
    bool zoomBy(double factor, ViewPoint anchor, ViewSize view);
    void beginScrub(ViewPoint anchor, ViewSize view);
    void scrubZoom(double dragX, ViewSize view);
    void panTo(ViewPoint translation, ViewSize view);
    void panBy(ViewPoint delta, ViewSize view);
    void resetZoom();

    // --- Turns ---
    // Starts (or queues) a turn of `quarterTurns` at time `now`. Returns
    // whether the turn timer must run.
    bool startTurn(int quarterTurns, double now, bool reduceMotion);
    // One timer tick; returns whether the timer must keep running.
    bool tick(double now);
    bool isAnimating() const { return turnStart_.has_value(); }
    // Before an image loads: a reload of the awaited image lands the next
    // texture; any other image drops the turns.
    void prepareForImage(const std::optional<platform::URL>& url);
    // A texture arrives; lands the pending turns when one is awaited.
    void textureArrived(bool isCurrentState);
    void resetTurns();

    int owedTurns() const { return owedTurns_; }
    bool awaitingRotatedTexture() const { return awaitingRotatedTexture_; }
    bool landingPending() const { return landingPending_; }
    const std::vector<int>& queuedTurns() const { return queuedTurns_; }
    float turnFrom() const { return turnFrom_; }
    float turnTo() const { return turnTo_; }

private:
    void applyPanLimit(ViewSize view);
    static float quarterTurns(int count) { return static_cast<float>(count) * pi * 0.5f; }
    void clearAngles();

    std::optional<ViewSize> textureSize_;
    ViewPoint scrubAnchor_;
    ViewPoint scrubOff_;
    double scrubZoom0_ = 1.0;

    float turnFrom_ = 0;
    float turnTo_ = 0;
    std::optional<double> turnStart_;  // none: no turn is animating
    std::vector<int> queuedTurns_;
    std::vector<int> unlandedTurns_;
    int owedTurns_ = 0;
    bool awaitingRotatedTexture_ = false;
    bool landingPending_ = false;
};

}  // namespace quillmarsh
