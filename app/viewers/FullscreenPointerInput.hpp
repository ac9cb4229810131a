// The full-screen picture's pointer input: the left-button press that clicks
// (zoom ×2, Alt ÷2), scrubs (from 3 points of travel) or, as a double click,
// goes back to the fitted view; the wheel that pans (lines ×10) or, with a
// modifier, zooms; the pinch; the middle-button pan; and which zoom cursor
// shows. Plain state over the camera, fed by the canvas; main thread. Points
// are the camera's view points (origin bottom left, y up).
#pragma once

#include "app/viewers/FullscreenCamera.hpp"

namespace quillmarsh {

enum class ZoomCursor { zoomIn, zoomOut };

class FullscreenPointerInput {
public:
    static constexpr double scrubThreshold = 3;
    static constexpr double lineDeltaScale = 10;
    static constexpr double wheelZoomRate = 0.005;
    static constexpr double minimumPinchFactor = 0.05;

    // What the canvas does after an event.
    struct Effect {
        bool redraw = false;
        // The zoom bindings are written from the camera.
        bool publishZoom = false;
        bool operator==(const Effect&) const = default;
    };

    // A wheel event's deltas as Qt gives them: pixel deltas are precise, angle
    // deltas count eighths of a degree (120 a line).
    struct WheelDelta {
        ViewPoint delta;  // Qt's sign, y down
        bool precise = false;
    };
    static WheelDelta wheelDelta(ViewPoint pixelDelta, ViewPoint angleDelta);

    bool scrubActive() const { return scrubActive_; }
    bool middlePanning() const { return middlePanning_; }

    // Left button. `point` in view points; the press anchors the scrub.
    Effect press(FullscreenCamera& camera, ViewPoint point, ViewSize view);
    Effect drag(FullscreenCamera& camera, ViewPoint point, ViewSize view);
    // `clickCount` 2 or more resets the zoom; below, a click zooms by 2 (÷2 with Alt).
    Effect release(FullscreenCamera& camera, ViewPoint point, int clickCount, bool option,
                   ViewSize view);
    // Focus or the window lost, or zoom mode switched off: no click follows.
    void endScrub();

    // `zoomModifier`: Ctrl, Alt or Meta held; `option`: Alt held, whose
    // vertical wheel Qt reports on the horizontal axis.
    Effect scroll(FullscreenCamera& camera, WheelDelta wheel, bool zoomModifier, bool option,
                  ViewPoint at, ViewSize view);
    Effect pinch(FullscreenCamera& camera, double magnification, ViewPoint at, ViewSize view);

    void middlePress(ViewPoint point);
    Effect middleDrag(FullscreenCamera* camera, ViewPoint point, ViewSize view);
    void middleRelease();

    // The Alt state; true when the zoom cursor changes.
    bool setOptionDown(bool down);
    ZoomCursor zoomCursor() const { return optionDown_ ? ZoomCursor::zoomOut : ZoomCursor::zoomIn; }

private:
    bool scrubActive_ = false;
    bool scrubMoved_ = false;
    ViewPoint scrubAnchor_;
    bool middlePanning_ = false;
    ViewPoint middlePanLast_;
    bool optionDown_ = false;
};

}  // namespace quillmarsh
