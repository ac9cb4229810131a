/*
 * Turns pointer, wheel and pinch input into camera zooms and pans, and tells the caller through an
 * Effect what changed. A scrub runs from press through drag to release, and release decides
 * whether it was a click. Middle-button panning keeps separate state, so neither gesture disturbs
 * the other. Zooms return both flags of the Effect set, pans only the first.
 */
#include "app/viewers/FullscreenPointerInput.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

FullscreenPointerInput::WheelDelta FullscreenPointerInput::wheelDelta(ViewPoint pixelDelta,
                                                                      ViewPoint angleDelta) {
    // Pixel deltas win whenever either axis has one. Otherwise the angle is divided by 120, so 240
    // becomes 2 steps, marked as not precise.
    if (pixelDelta.x != 0 || pixelDelta.y != 0) return {pixelDelta, true};
    return {{angleDelta.x / 120.0, angleDelta.y / 120.0}, false};
}

FullscreenPointerInput::Effect FullscreenPointerInput::press(FullscreenCamera& camera,
                                                             ViewPoint point, ViewSize view) {
    scrubActive_ = true;
    scrubMoved_ = false;
    scrubAnchor_ = point;
    camera.beginScrub(point, view);
    return {};
}

FullscreenPointerInput::Effect FullscreenPointerInput::drag(FullscreenCamera& camera,
                                                            ViewPoint point, ViewSize view) {
    if (!scrubActive_) return {};
    const double dx = point.x - scrubAnchor_.x;
    const double dy = point.y - scrubAnchor_.y;
    // Travel counts in both directions, 3 across and 4 down making 5, though only the horizontal
    // part zooms. The flag stays set when the pointer returns to its start, so such a drag does
    // not end as a click.
    if (std::hypot(dx, dy) >= scrubThreshold) scrubMoved_ = true;
    // The zoom follows the drag from the first point of travel.
    camera.scrubZoom(dx, view);
    return {true, true};
}

FullscreenPointerInput::Effect FullscreenPointerInput::release(FullscreenCamera& camera,
                                                               ViewPoint point, int clickCount,
                                                               bool option, ViewSize view) {
    if (!scrubActive_) return {};
    scrubActive_ = false;
    const bool moved = scrubMoved_;
    scrubMoved_ = false;
    if (moved) return {};
    // With click counts 1 and then 2, a double click first zooms by 2 and then resets.
    if (clickCount >= 2) {
        camera.resetZoom();
    } else {
        camera.zoomBy(option ? 0.5 : 2.0, point, view);
    }
    return {true, true};
}

// Ends the scrub without a click: a release that follows finds no active scrub and does nothing.
void FullscreenPointerInput::endScrub() {
    scrubActive_ = scrubMoved_ = false;
}

FullscreenPointerInput::Effect FullscreenPointerInput::scroll(FullscreenCamera& camera,
                                                              WheelDelta wheel, bool zoomModifier,
                                                              bool option, ViewPoint at,
                                                              ViewSize view) {
    if (zoomModifier) {
        double dy = wheel.delta.y;
        // With option held, a movement that arrives only on the x axis still zooms.
        if (dy == 0 && option) dy = wheel.delta.x;
        if (dy == 0) return {};
        // The exponential keeps the factor positive and makes equal steps up and down cancel out.
        // A non-finite delta gives 1, which is no zoom.
        const double factor = std::isfinite(dy) ? std::exp(wheelZoomRate * dy) : 1.0;
        camera.zoomBy(factor, at, view);
        return {true, true};
    }
    const double scale = wheel.precise ? 1.0 : lineDeltaScale;
    camera.panBy({finiteOrZero(wheel.delta.x) * scale, -finiteOrZero(wheel.delta.y) * scale}, view);
    return {true, false};
}

FullscreenPointerInput::Effect FullscreenPointerInput::pinch(FullscreenCamera& camera,
                                                             double magnification, ViewPoint at,
                                                             ViewSize view) {
    // A magnification of -1 or less would make the factor zero or negative, so it is held at the
    // minimum; NaN gets the same value.
    const double factor = std::isnan(magnification)
                              ? minimumPinchFactor
                              : std::max(minimumPinchFactor, 1 + magnification);
    camera.zoomBy(factor, at, view);
    return {true, true};
}

void FullscreenPointerInput::middlePress(ViewPoint point) {
    middlePanning_ = true;
    middlePanLast_ = point;
}

FullscreenPointerInput::Effect FullscreenPointerInput::middleDrag(FullscreenCamera* camera,
                                                                  ViewPoint point, ViewSize view) {
    if (!middlePanning_) return {};
    Effect effect;
    if (camera) {
        camera->panBy({point.x - middlePanLast_.x, point.y - middlePanLast_.y}, view);
        effect.redraw = true;
    }
    // Updated even without a camera, so one that appears in mid-drag does not jump by the distance
    // already covered.
    middlePanLast_ = point;
    return effect;
}

void FullscreenPointerInput::middleRelease() {
    middlePanning_ = false;
}

bool FullscreenPointerInput::setOptionDown(bool down) {
    if (down == optionDown_) return false;
    optionDown_ = down;
    return true;
}

}  // namespace quillmarsh
