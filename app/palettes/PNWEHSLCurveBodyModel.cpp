#include "app/palettes/PNWEHSLCurveBodyModel.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

double unit(double v) {
    return std::min(std::max(v, 0.0), 1.0);
}

double distance(PalettePoint a, PalettePoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

namespace hslarea {

std::optional<int> hitTest(const PNWEHSLCurvesVM& vm, PalettePoint p, double w, double h) {
    std::optional<int> hit;
    double best = hitRadius;
    const auto& curve = vm.currentCurve();
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const double d = distance(p, {curve[i].x * w, (1 - curve[i].y) * h});
        if (d < best) {
            best = d;
            hit = static_cast<int>(i);
        }
    }
    return hit;
}

}  // namespace hslarea

void PNWEHSLCurveBodyModel::setSize(double w, double h) {
    w_ = std::max(w, 1.0);
    h_ = std::max(h, 1.0);
}

void PNWEHSLCurveBodyModel::down(PalettePoint p) {
    const auto hit = hslarea::hitTest(vm_, p, w_, h_);
    const int index = hit ? *hit : vm_.addPoint(unit(p.x / w_), unit(1 - p.y / h_));
    const auto& point = vm_.currentCurve()[static_cast<std::size_t>(index)];
    dragging_ = Dragging{index, point.x, point.y, p, false};
    vm_.setSelected(index);
}

void PNWEHSLCurveBodyModel::dragged(PalettePoint p) {
    if (!dragging_) return;
    if (p.x < -hslarea::removeMargin || p.x > w_ + hslarea::removeMargin ||
        p.y < -hslarea::removeMargin || p.y > h_ + hslarea::removeMargin) {
        const int index = dragging_->i;
        dragging_.reset();
        vm_.deletePoint(index);
        return;
    }
    if (!dragging_->engaged) {
        if (distance(dragging_->from, p) <= hslarea::engageDistance) return;
        dragging_->engaged = true;
        dragging_->from = p;
    }
    vm_.movePoint(dragging_->i, unit(dragging_->sx + (p.x - dragging_->from.x) / w_),
                  unit(dragging_->sy + (dragging_->from.y - p.y) / h_));
}

void PNWEHSLCurveBodyModel::up() {
    dragging_.reset();
    vm_.finishGesture();
}

void PNWEHSLCurveBodyModel::doubleClick(PalettePoint p) {
    dragging_.reset();
    if (const auto hit = hslarea::hitTest(vm_, p, w_, h_)) vm_.deletePoint(*hit);
    vm_.finishGesture();
}

void PNWEHSLCurveBodyModel::rightClick(PalettePoint p) {
    const auto hit = hslarea::hitTest(vm_, p, w_, h_);
    if (!hit) return;
    dragging_.reset();
    vm_.setSelected(*hit);
    vm_.movePoint(*hit, vm_.currentCurve()[static_cast<std::size_t>(*hit)].x, 0.5);
    vm_.finishGesture();
}

}  // namespace quillmarsh
