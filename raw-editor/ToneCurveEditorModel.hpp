// The tone-curve editor beside the develop panel, without its drawing: the
// control points (2 to 16, x and y in 0..1), the two 64-bin histograms the
// scopes deliver and the drag state; presses, drags and right presses in view
// points (y down) edit the points and report each change once. Also the
// editing view's own tone-curve state, which turns points into the develop's
// curve table. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "camera-raw/HalfImage.hpp"

namespace cameraraw {

struct CurvePointF {
    double x = 0, y = 0;
};

struct CurveRectF {
    double left = 0, top = 0, right = 0, bottom = 0;
};

class ToneCurveEditorModel {
public:
    static constexpr int maxPoints = 16;
    static constexpr double grabRadius = 12;     // points, straight-line
    static constexpr double columnGrab = 14;     // points, horizontal
    static constexpr float minSpacing = 0.002f;  // between a dragged point and its neighbours
    static constexpr int curveSamples = 161;

    // (interleaved x, y, count, final): final once an edit is complete.
    using ChangedHandler =
        std::function<void(std::span<const float> points, int count, bool final)>;

    ToneCurveEditorModel();

    void setOnChanged(ChangedHandler handler) { onChanged_ = std::move(handler); }
    // Asked whenever the picture changes.
    void setOnDrawRequested(std::function<void()> handler) { onDraw_ = std::move(handler); }

    // Interleaved x, y; ignored below 2 points or without points, cut to 16,
    // clamped, the end points spread to 0 and 1 when they span less than
    // 0.02. Never reports a change.
    void setCurvePoints(const float* points, int count);
    // The number of points; copies min(capacity, count) of them when `out`
    // is given.
    int getCurvePoints(float* out, int capacity) const;
    // 64 bins each, or null for none.
    void updateHistograms(const float* before, const float* after);

    // Events in view points over a view of `width` x `height` points.
    void mouseDown(double px, double py, double width, double height, int clickCount,
                   bool optionKey);
    void rightMouseDown(double px, double py, double width, double height);
    void mouseDragged(double px, double py, double width, double height);
    void mouseUp();

    const std::vector<float>& xs() const { return xs_; }
    const std::vector<float>& ys() const { return ys_; }
    int dragPoint() const { return dragPoint_; }
    bool haveBefore() const { return haveBefore_; }
    const std::array<float, 64>& histBefore() const { return histBefore_; }
    bool haveAfter() const { return haveAfter_; }
    const std::array<float, 64>& histAfter() const { return histAfter_; }

    // Drawing geometry in view points.
    std::array<CurvePointF, curveSamples> curvePolyline(double width, double height) const;
    // The 10 x 10 square of a point, kept inside the view.
    CurveRectF pointSquare(int index, double width, double height) const;
    // The closed histogram outline: (0, h), 64 bin tops, (w, h).
    std::vector<CurvePointF> histogramOutline(double width, double height) const;

private:
    void reset();
    void startDrag(int index, double px, double py, double width, double height);
    void dragTo(double px, double py, double width, double height);
    void emitChanged(bool final);
    void requestDraw();

    std::vector<float> xs_, ys_;
    std::array<float, 64> histBefore_{}, histAfter_{};
    bool haveBefore_ = false, haveAfter_ = false;
    int dragPoint_ = -1;
    int dragAxis_ = 0;
    CurvePointF dragStart_;
    ChangedHandler onChanged_;
    std::function<void()> onDraw_;
};

// The editing view's tone curve: any number of points, clamped and end-
// repaired as above; active when a point lies more than 0.002 off the
// diagonal, and then `lut` holds the develop's 1024 x 1 curve table.
struct ToneCurveState {
    std::vector<float> xs{0, 1}, ys{0, 1};
    HalfImageRef lut;
    bool on = false;

    // False, changing nothing, for fewer than 2 points or none; after a true
    // answer the view renders, touches the OpenFX step and updates scopes.
    bool setPoints(const float* points, int count);
    int getPoints(float* out, int capacity) const;
    // The identity of `points` points spread evenly from 0 to 1 (at least 2).
    static ToneCurveState identity(int points);
};

}  // namespace cameraraw
