// The pointer and key gestures of the RAW editor view in progress: the zoom
// scrub, the pans with the space bar and with the middle button, the slider
// drag's last value, the pointer's last point in a drag and over the view,
// the Option key while zooming and the focused widget's class for the key
// diagnostics. What the painters show of a gesture (the dragged slider, the
// pressed button, the HSL point) stays in the editor's model. Owned by the view and used on the
// main thread; no lock.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace cameraraw {

class RawEditPointerState {
public:
    using Point = std::array<float, 2>;

    // Every gesture ends; the hover point and the focused class stay.
    void endGestures();
    // Focus lost: the scrub, the space bar and the Option key end.
    void resignFocus();

    // The last point of a press or drag.
    const Point& lastPoint() const { return last_; }
    void setLastPoint(float x, float y) { last_ = {x, y}; }

    // The zoom scrub: a press at (x, y) with the picture's centre at
    // `origin` and the camera at `zoom`.
    void beginScrub(float x, float y, float zoom, Point origin, int clickCount);
    bool scrubbing() const { return scrub_.active; }
    // False until the pointer has gone 3 points from the press.
    bool scrubMoves(float x, float y);
    // The camera of a scrub to `x`: the zoom before clamping, and the pan
    // that keeps the pressed picture point under the press at zoom `z`.
    double scrubZoomAt(float x) const;
    Point scrubPanAt(float z, Point centre) const;
    struct ScrubEnd {
        bool moved = false;
        int clickCount = 0;
    };
    ScrubEnd endScrub();
    void cancelScrub() { scrub_.active = scrub_.moved = false; }

    // The space bar: held, and a pan while held.
    bool spaceHeld() const { return spaceHeld_; }
    void pressSpace();
    // True for a tap: no pan since the press.
    bool releaseSpace();
    void beginSpacePan(float x, float y);
    bool spacePanning() const { return space_.active; }
    // The move since the last point, which becomes (x, y).
    Point spacePanStep(float x, float y) { return space_.step(x, y); }
    void endSpacePan() { space_.active = false; }

    bool middlePanning() const { return middle_.active; }
    void beginMiddlePan(float x, float y) { middle_.begin(x, y); }
    Point middlePanStep(float x, float y) { return middle_.step(x, y); }
    void endMiddlePan() { middle_.active = false; }

    // The value of the dragged slider; true when `value` changes it.
    bool moveSliderDrag(float value);
    float sliderDragValue() const { return sliderValue_; }

    // Option held while zooming picks zooming out.
    bool zoomOutHeld() const { return zoomOut_; }
    void setZoomOutHeld(bool held) { zoomOut_ = held; }

    const std::optional<Point>& hoverPoint() const { return hover_; }
    void setHoverPoint(float x, float y) { hover_ = Point{x, y}; }
    void clearHoverPoint() { hover_.reset(); }

    const std::string& firstResponderClass() const { return firstResponder_; }
    void setFirstResponderClass(std::string name) { firstResponder_ = std::move(name); }

private:
    struct Pan {
        bool active = false;
        Point last{0, 0};
        void begin(float x, float y);
        Point step(float x, float y);
    };
    struct Scrub {
        bool active = false, moved = false;
        Point anchor{0, 0};
        double zoom0 = 1, offX = 0, offY = 0;
        int clickCount = 0;
    };

    Point last_{0, 0};
    Scrub scrub_;
    bool spaceHeld_ = false, spaceUsedForPan_ = false;
    Pan space_, middle_;
    float sliderValue_ = 0;
    bool zoomOut_ = false;
    std::optional<Point> hover_;
    std::string firstResponder_ = "none";
};

}  // namespace cameraraw
