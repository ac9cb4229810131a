#include "raw-editor/RawEditPointerState.hpp"

#include <algorithm>
#include <cmath>

namespace cameraraw {

namespace {

constexpr float scrubThreshold = 3;

}  // namespace

void RawEditPointerState::endGestures() {
    RawEditPointerState fresh;
    fresh.hover_ = std::move(hover_);
    fresh.firstResponder_ = std::move(firstResponder_);
    *this = std::move(fresh);
}

void RawEditPointerState::resignFocus() {
    zoomOut_ = false;
    cancelScrub();
    spaceHeld_ = false;
    space_.active = false;
}

void RawEditPointerState::beginScrub(float x, float y, float zoom, Point origin, int clickCount) {
    scrub_.active = true;
    scrub_.moved = false;
    scrub_.anchor = {x, y};
    scrub_.zoom0 = std::isfinite(zoom) && zoom > 0 ? zoom : 1;
    scrub_.offX = (x - origin[0]) / scrub_.zoom0;
    scrub_.offY = (y - origin[1]) / scrub_.zoom0;
    scrub_.clickCount = clickCount;
}

bool RawEditPointerState::scrubMoves(float x, float y) {
    if (!scrub_.moved && std::hypot(x - scrub_.anchor[0], y - scrub_.anchor[1]) < scrubThreshold)
        return false;
    scrub_.moved = true;
    return true;
}

double RawEditPointerState::scrubZoomAt(float x) const {
    return scrub_.zoom0 * std::exp(0.01 * (x - scrub_.anchor[0]));
}

RawEditPointerState::Point RawEditPointerState::scrubPanAt(float z, Point centre) const {
    return {static_cast<float>(scrub_.anchor[0] - scrub_.offX * z - centre[0]),
            static_cast<float>(scrub_.anchor[1] - scrub_.offY * z - centre[1])};
}

RawEditPointerState::ScrubEnd RawEditPointerState::endScrub() {
    const ScrubEnd end{scrub_.moved, scrub_.clickCount};
    cancelScrub();
    return end;
}

void RawEditPointerState::pressSpace() {
    if (spaceHeld_) return;
    spaceHeld_ = true;
    spaceUsedForPan_ = false;
}

bool RawEditPointerState::releaseSpace() {
    spaceHeld_ = false;
    return !space_.active && !spaceUsedForPan_;
}

void RawEditPointerState::beginSpacePan(float x, float y) {
    space_.begin(x, y);
    spaceUsedForPan_ = true;
}

void RawEditPointerState::Pan::begin(float x, float y) {
    active = true;
    last = {x, y};
}

RawEditPointerState::Point RawEditPointerState::Pan::step(float x, float y) {
    const Point by{x - last[0], y - last[1]};
    last = {x, y};
    return by;
}

bool RawEditPointerState::moveSliderDrag(float value) {
    if (value == sliderValue_) return false;
    sliderValue_ = value;
    return true;
}

}  // namespace cameraraw
