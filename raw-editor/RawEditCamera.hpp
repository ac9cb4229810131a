// The camera of the RAW editor view's picture: zoom (held within 0.5 to 16)
// and pan, fitting, panning by points, zooming about a point, the pan held
// so that at least a quarter of the picture stays in view, and the animated
// move (RawEditCameraMove) that it owns. The zoom and pan live in the
// editor's model, which the painters read and which outlives it. Owned by
// the view and used on the main thread; no lock.
#pragma once

#include <functional>
#include <memory>

#include "raw-editor/RawEditCameraMove.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditCamera {
public:
    struct Hooks {
        std::function<MGRawLayout()> layout;
        std::function<void()> needsRender;
    };
    // `diagnostics`: the zoom calls write "[ZOOM]" lines to the log.
    RawEditCamera(RawEditorModel& model, Hooks hooks, bool diagnostics);

    static constexpr float minZoom = 0.5f, maxZoom = 16.0f;
    // The zoom held within the bounds; 1 for a value that is not positive.
    static float clampZoom(double zoom);
    // The fitted scale of the shown picture in the picture area; 0 without one.
    float fitScale(const MGRawLayout& layout) const;

    void fit();
    void panBy(double dx, double dy);
    void zoomBy(float factor, float anchorX, float anchorY);
    void setZoom(double zoom, float anchorX, float anchorY);
    // Zoom and pan as given; the zoom is clamped, non-finite values are refused.
    void setZoomAndPan(float zoom, float panX, float panY);
    // A zoom and pan that a scrub reached, pan held in bounds.
    void scrubTo(float zoom, float panX, float panY, const MGRawLayout& layout);
    void clampPan(const MGRawLayout& layout);

    // The move over 0.28 s; every press and scroll stops a running one.
    void animateTo(float zoom, float panX, float panY);
    // Runs `step`, which sets the camera, and animates to where it ended.
    void animateApplying(const std::function<void()>& step);
    void cancelAnimation() { move_->cancel(); }
    bool animating() const { return move_->running(); }

private:
    // setZoom without its log line.
    void applyZoom(double zoom, float anchorX, float anchorY);

    RawEditorModel& m_;
    Hooks hooks_;
    bool diagnostics_;
    std::shared_ptr<RawEditCameraMove> move_;
};

}  // namespace cameraraw
