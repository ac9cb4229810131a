/*
 * Keeps zoom, pan and rotation as plain numbers and turns them into corners to draw. Zooming and
 * panning write the pan first and then pass it through applyPanLimit, which needs a texture size
 * to do anything. A quarter turn is shown as an angle over the old texture; when the re-rendered
 * texture arrives, the same angle is subtracted again, so the picture does not jump. startTurn,
 * tick, prepareForImage and textureArrived share that bookkeeping, and prepareForImage must run
 * before textureArrived for a landing to happen.
 */
#include "app/viewers/FullscreenCamera.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillmarsh {

namespace {

bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

double clampZoom(double value) {
    return std::clamp(value, FullscreenCamera::minimumZoom, FullscreenCamera::maximumZoom);
}

// At the limit a quarter of the smaller of view and picture stays in view.
double limitAxis(double pan, double view, double displayed) {
    if (!std::isfinite(pan) || view <= 0 || displayed <= 0) return 0;
    // With a view of 1000 and a picture of 2000 the limit is 1500 - 250 = 1250: the picture then
    // starts 250 inside the view's edge, a quarter of the smaller size.
    const double limit = std::max(0.0, (view + displayed) / 2 - std::min(view, displayed) / 4);
    return std::clamp(pan, -limit, limit);
}

}  // namespace

std::optional<ViewSize> FullscreenCamera::displayedImageSize(ViewSize view) const {
    if (!textureSize_) return std::nullopt;
    const auto [w, h] = *textureSize_;
    if (view.width <= 0 || view.height <= 0 || w <= 0 || h <= 0) return std::nullopt;
    const double fit = std::min(view.width / w, view.height / h);
    if (!positiveFinite(fit)) return std::nullopt;
    return ViewSize{w * fit * zoom, h * fit * zoom};
}

std::optional<FullscreenCamera::Frame> FullscreenCamera::frame(ViewSize view) const {
    if (!textureSize_) return std::nullopt;
    const double w = textureSize_->width;
    const double h = textureSize_->height;
    const double s = std::sin(rotation);
    const double c = std::cos(rotation);
    // The fit uses the bounding box of the rotated picture, so the size changes smoothly during a
    // turn. A 4000 by 3000 texture in a 1200 by 900 view fits at 0.3 upright and at 0.225 after a
    // quarter turn.
    const double wr = w * std::abs(c) + h * std::abs(s);
    const double hr = w * std::abs(s) + h * std::abs(c);
    const double fit = (view.width > 0 && view.height > 0 && wr > 0 && hr > 0)
                           ? std::min(view.width / wr, view.height / hr)
                           : 0.0;
    Frame result;
    result.width = static_cast<float>(fit * w * zoom);
    result.height = static_cast<float>(fit * h * zoom);
    const double hw = result.width / 2.0;
    const double hh = result.height / 2.0;
    const ViewPoint corners[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = corners[i];
        result.corners[i] = {x * c + y * s + pan.x, -x * s + y * c + pan.y};
    }
    return result;
}

std::optional<ViewRect> FullscreenCamera::imageRect(ViewSize view) const {
    const auto drawn = frame(view);
    if (!drawn) return std::nullopt;
    // Pan has y up while this rectangle has y down, hence the minus sign on pan.y.
    return ViewRect{view.width / 2 + pan.x - drawn->width / 2.0,
                    view.height / 2 - pan.y - drawn->height / 2.0, drawn->width, drawn->height};
}

std::optional<ViewRect> FullscreenCamera::imageRectToPublish(ViewSize view) {
    if (!publishesImageRect) return std::nullopt;
    const auto rect = imageRect(view);
    if (!rect) return std::nullopt;
    // The comparison is with the last rectangle sent, not the last one drawn, so a slow drift
    // still gets published once it adds up to half a point.
    if (lastPublishedRect) {
        const auto& last = *lastPublishedRect;
        if (std::abs(rect->x - last.x) < 0.5 && std::abs(rect->y - last.y) < 0.5 &&
            std::abs(rect->width - last.width) < 0.5 && std::abs(rect->height - last.height) < 0.5)
            return std::nullopt;
    }
    lastPublishedRect = rect;
    return rect;
}

void FullscreenCamera::applyPanLimit(ViewSize view) {
    const auto displayed = displayedImageSize(view);
    if (!displayed) return;
    pan.x = limitAxis(pan.x, view.width, displayed->width);
    pan.y = limitAxis(pan.y, view.height, displayed->height);
}

bool FullscreenCamera::zoomBy(double factor, ViewPoint anchor, ViewSize view) {
    if (!positiveFinite(factor)) return false;
    double candidate = zoom * factor;
    // A product that overflows or underflows to zero falls back to 1; at a zoom limit the clamped
    // value equals the current zoom and the call reports no change.
    candidate = positiveFinite(candidate) ? clampZoom(candidate) : 1.0;
    if (zoom <= 0 || std::abs(candidate - zoom) < 1e-9) return false;
    const double r = candidate / zoom;
    const ViewPoint centre{view.width / 2, view.height / 2};
    // Scales the distance from anchor to picture centre so the point under the anchor stays put.
    // View width 1000, anchor x 700, pan 0, zoom 1 to 2: 700 + (500 - 700) * 2 - 500 = -200. The
    // pan limit may still move it afterwards.
    pan = {anchor.x + (centre.x + pan.x - anchor.x) * r - centre.x,
           anchor.y + (centre.y + pan.y - anchor.y) * r - centre.y};
    zoom = candidate;
    applyPanLimit(view);
    return true;
}

void FullscreenCamera::beginScrub(ViewPoint anchor, ViewSize view) {
    scrubAnchor_ = anchor;
    scrubZoom0_ = zoom;
    const double z = positiveFinite(zoom) ? zoom : 1.0;
    // Dividing by the zoom stores the anchor's offset from the picture centre as it would be at
    // zoom 1, so scrubZoom can multiply it by whatever zoom it reaches.
    scrubOff_ = {(anchor.x - (view.width / 2 + pan.x)) / z,
                 (anchor.y - (view.height / 2 + pan.y)) / z};
}

void FullscreenCamera::scrubZoom(double dragX, ViewSize view) {
    double z;
    if (!positiveFinite(scrubZoom0_)) {
        z = 1.0;
    } else if (!std::isfinite(dragX)) {
        z = clampZoom(scrubZoom0_);
    } else {
        // dragX is the whole drag since beginScrub, not a step: 100 points multiply the starting
        // zoom by about 2.72, and dragging back to 0 restores it.
        z = scrubZoom0_ * std::exp(0.01 * dragX);
        z = (std::isinf(z) || z == 0) ? 1.0 : clampZoom(z);
    }
    zoom = z;
    pan = {scrubAnchor_.x - scrubOff_.x * z - view.width / 2,
           scrubAnchor_.y - scrubOff_.y * z - view.height / 2};
    applyPanLimit(view);
}

void FullscreenCamera::panTo(ViewPoint translation, ViewSize view) {
    // The translation counts from panStartOffset, so repeated calls during one drag replace each
    // other instead of adding up.
    pan = {panStartOffset.x + translation.x, panStartOffset.y + translation.y};
    applyPanLimit(view);
}

void FullscreenCamera::panBy(ViewPoint delta, ViewSize view) {
    if (delta.x == 0 && delta.y == 0) return;
    pan = {pan.x + delta.x, pan.y + delta.y};
    applyPanLimit(view);
}

void FullscreenCamera::resetZoom() {
    zoom = 1.0;
    pan = {};
}

bool FullscreenCamera::startTurn(int count, double now, bool reduceMotion) {
    if (count == 0) return isAnimating();
    awaitingRotatedTexture_ = true;
    owedTurns_ += count;
    // Kept apart from queuedTurns_: that list holds turns still to be animated, this one holds
    // turns whose texture has yet to arrive.
    unlandedTurns_.push_back(count);
    if (reduceMotion) {
        turnStart_.reset();
        queuedTurns_.clear();
        rotation += quarterTurns(count);
        // Both ends follow the jump because textureArrived works out what to subtract from
        // turnTo_.
        turnFrom_ = turnTo_ = rotation;
        return false;
    }
    if (isAnimating()) {
        queuedTurns_.push_back(count);
        return true;
    }
    turnFrom_ = rotation;
    turnTo_ = rotation + quarterTurns(count);
    turnStart_ = now;
    return true;
}

bool FullscreenCamera::tick(double now) {
    if (!turnStart_) return false;
    const double elapsed = now - *turnStart_;
    const double p = elapsed / turnDuration;
    if (p < 1) {
        // Cubic ease-out: halfway through the time, 0.875 of the angle is covered.
        const double eased = 1 - std::pow(1 - p, 3);
        rotation = turnFrom_ + (turnTo_ - turnFrom_) * static_cast<float>(eased);
        return true;
    }
    rotation = turnTo_;
    // The final angle is held briefly before the next queued turn starts or the timer stops.
    if (elapsed < turnDurationWithHold) return true;
    if (!queuedTurns_.empty()) {
        const int next = queuedTurns_.front();
        queuedTurns_.erase(queuedTurns_.begin());
        turnFrom_ = rotation;
        turnTo_ = rotation + quarterTurns(next);
        turnStart_ = now;
        return true;
    }
    turnStart_.reset();
    // Zero owed turns means the texture already landed during the animation, so the angles can go.
    // Otherwise the angle stays on the old texture until textureArrived removes it.
    if (owedTurns_ == 0) {
        awaitingRotatedTexture_ = false;
        clearAngles();
    }
    return false;
}

// currentImageURL must still name the previous image here, or a change of image during a pending
// turn would pass for a reload.
void FullscreenCamera::prepareForImage(const std::optional<platform::URL>& url) {
    if (awaitingRotatedTexture_ && url == currentImageURL) {
        landingPending_ = true;
        return;
    }
    resetTurns();
}

void FullscreenCamera::textureArrived(bool isCurrentState) {
    if (!landingPending_) return;
    landingPending_ = false;
    const bool turning = isAnimating() || !queuedTurns_.empty();
    // An intermediate texture contains just the oldest unlanded turn. Taking its angle off
    // rotation and both ends of the animation keeps the picture where it is on screen while tick
    // carries on undisturbed.
    if (!isCurrentState && turning) {
        int landed = 1;
        if (!unlandedTurns_.empty()) {
            landed = unlandedTurns_.front();
            unlandedTurns_.erase(unlandedTurns_.begin());
        }
        const float angle = quarterTurns(landed);
        rotation -= angle;
        turnFrom_ -= angle;
        turnTo_ -= angle;
        owedTurns_ -= landed;
        return;
    }
    const int queued = std::accumulate(queuedTurns_.begin(), queuedTurns_.end(), 0);
    // The texture already contains the queued turns too. With one turn running and one queued,
    // total is pi and turnTo_ becomes -pi/2, so the queued turn ends at exactly the upright
    // texture.
    const float total = turnTo_ + quarterTurns(queued);
    unlandedTurns_.clear();
    owedTurns_ = 0;
    rotation -= total;
    turnFrom_ -= total;
    turnTo_ -= total;
    // While a turn still runs, the awaiting flag stays set and tick clears it at the end.
    if (!turning) {
        awaitingRotatedTexture_ = false;
        clearAngles();
    }
}

void FullscreenCamera::resetTurns() {
    turnStart_.reset();
    queuedTurns_.clear();
    unlandedTurns_.clear();
    owedTurns_ = 0;
    awaitingRotatedTexture_ = false;
    landingPending_ = false;
    clearAngles();
}

void FullscreenCamera::clearAngles() {
    rotation = turnFrom_ = turnTo_ = 0;
}

}  // namespace quillmarsh
