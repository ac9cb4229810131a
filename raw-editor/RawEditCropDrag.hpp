// A drag in the crop overlay of the RAW editor view: the handle taken, the
// press point and the crop at the press, and for a rotation the pivot and
// the pointer's angle at the press. What the painters show of the drag (the
// dragged crop, the turn) stays in the editor's model. Owned by the view and
// used on the main thread; no lock.
#pragma once

#include <array>
#include <optional>

#include "raw-editor/RawEditCrop.hpp"

namespace cameraraw {

class RawEditCropDrag {
public:
    using Point = std::array<float, 2>;
    // The handle outside the crop, which turns the picture.
    static constexpr int rotationHandle = 9;

    // A press at (x, y) on `handle` (cropHandleAtPoint) with the crop at `start`.
    void begin(int handle, float x, float y, const MGCropBox& start);
    void end() { handle_ = -1; }
    bool active() const { return handle_ >= 0; }
    bool rotating() const { return handle_ == rotationHandle; }
    const MGCropBox& start() const { return start_; }

    // The crop with the pointer at (x, y) over `frame`, the whole picture in
    // the view; `aspect` > 0 keeps that aspect.
    MGCropBox draggedTo(float x, float y, const MGRect& frame, float aspect, float imageW,
                        float imageH) const;

    // A rotation about `pivot` from the pointer at (x, y).
    void beginRotation(Point pivot, float x, float y);
    // The turn in degrees, in (-180, 180], since the press; none within 12
    // points of the pivot.
    std::optional<double> turnAt(float x, float y) const;

private:
    int handle_ = -1;
    Point anchor_{0, 0};
    MGCropBox start_;
    Point pivot_{0, 0};
    double anchorDeg_ = 0;
};

}  // namespace cameraraw
