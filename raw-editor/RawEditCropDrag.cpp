#include "raw-editor/RawEditCropDrag.hpp"

#include <algorithm>
#include <cmath>

namespace cameraraw {

namespace {

double angleDegrees(float x, float y, const std::array<float, 2>& centre) {
    return std::atan2(y - centre[1], x - centre[0]) * 180.0 / M_PI;
}

}  // namespace

void RawEditCropDrag::begin(int handle, float x, float y, const MGCropBox& start) {
    handle_ = handle;
    anchor_ = {x, y};
    start_ = start;
}

MGCropBox RawEditCropDrag::draggedTo(float x, float y, const MGRect& f, float aspect, float imageW,
                                     float imageH) const {
    const float nx = std::clamp((x - f.left) / f.width(), 0.0f, 1.0f);
    const float ny = std::clamp((y - f.top) / f.height(), 0.0f, 1.0f);
    return MGCropDragged(handle_, start_, nx, ny, (x - anchor_[0]) / f.width(),
                         (y - anchor_[1]) / f.height(), aspect, imageW, imageH);
}

void RawEditCropDrag::beginRotation(Point pivot, float x, float y) {
    pivot_ = pivot;
    anchorDeg_ = angleDegrees(x, y, pivot_);
}

std::optional<double> RawEditCropDrag::turnAt(float x, float y) const {
    if (std::hypot(x - pivot_[0], y - pivot_[1]) <= 12) return std::nullopt;
    double a = angleDegrees(x, y, pivot_) - anchorDeg_;
    while (a <= -180) a += 360;
    while (a > 180) a -= 360;
    return a;
}

}  // namespace cameraraw
