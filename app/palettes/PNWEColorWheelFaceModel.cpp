#include "app/palettes/PNWEColorWheelFaceModel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmarsh {

namespace {

double roundTo(double v, double step) {
    return std::round(v / step) * step;
}

double clamped(double v, double low, double high) {
    return std::min(std::max(v, low), high);
}

constexpr int globalWheel = 3;

}  // namespace

namespace wheelface {

std::optional<std::pair<double, double>> tonalBand(int index, const PNWEColorWheelsVM& vm) {
    const double r0 = clamped(vm.range()[0], 0.05, 0.45);
    const double r2 = clamped(vm.range()[2], 0.05, 0.45);
    const double darkTop = std::min(2 * r0, 1.0);
    const double lightBottom = std::max(1 - 2 * r2, 0.0);
    switch (index) {
        case 0:
            return std::pair{0.0, darkTop};
        case 1:
            return std::pair{darkTop, lightBottom};
        case 2:
            return std::pair{lightBottom, 1.0};
        default:
            return std::nullopt;
    }
}

double tonalMarker(int index, const PNWEColorWheelsVM& vm) {
    if (index == globalWheel) return (vm.wheels()[globalWheel].luma + 2) / 4;
    const auto band = tonalBand(index, vm);
    if (!band) return 0.5;
    switch (index) {
        case 0:
            return band->second;
        case 2:
            return band->first;
        default:
            return (band->first + band->second) / 2;
    }
}

double leftBarValue(int index, const PNWEColorWheelsVM& vm) {
    if (index == globalWheel) return vm.wheels()[globalWheel].luma;
    return 4 * tonalMarker(index, vm) - 2;
}

double puckHue(double x, double y) {
    if (std::sqrt(x * x + y * y) <= 0.05) return 0;
    double theta = std::atan2(x, y) * 180 / std::numbers::pi;
    if (theta < 0) theta += 360;
    const double h = 1 - theta / 360;
    return h - std::floor(h);
}

double barY(double fraction) {
    return (1 - clamped(fraction, 0, 1)) * 124 + 8;
}

PalettePoint puckCentre(const PNWEColorWheelsVM::Wheel& wheel) {
    return {centre.x + wheel.x * puckRadius, centre.y - wheel.y * puckRadius};
}

}  // namespace wheelface

const PNWEColorWheelsVM::Wheel& PNWEColorWheelFaceModel::wheel() const {
    return vm_.wheels()[static_cast<std::size_t>(index_)];
}

void PNWEColorWheelFaceModel::setPuck(double x, double y) {
    const double distance = std::sqrt(x * x + y * y);
    if (distance > 1) {
        x /= distance;
        y /= distance;
    }
    PNWEColorWheelsVM::Wheel next = wheel();
    next.x = roundTo(x, 0.001);
    next.y = roundTo(y, 0.001);
    vm_.setWheel(index_, next);
    vm_.emitLiveChange();
}

void PNWEColorWheelFaceModel::puckDown(PalettePoint p) {
    puckGrab_ = PuckGrab{wheel().x, wheel().y, p};
}

void PNWEColorWheelFaceModel::puckDragged(PalettePoint q) {
    if (!puckGrab_) return;
    setPuck(puckGrab_->x + (q.x - puckGrab_->from.x) / wheelface::puckRadius,
            puckGrab_->y + (puckGrab_->from.y - q.y) / wheelface::puckRadius);
}

void PNWEColorWheelFaceModel::puckDoubleClick() {
    puckGrab_.reset();
    PNWEColorWheelsVM::Wheel next = wheel();
    next.x = 0;
    next.y = 0;
    vm_.setWheel(index_, next);
    vm_.emitLiveChange();
}

void PNWEColorWheelFaceModel::barDown(Bar bar, PalettePoint p) {
    const double start = bar == Bar::right ? wheel().sat : wheelface::leftBarValue(index_, vm_);
    arcGrab_ = ArcGrab{start, p.y};
}

void PNWEColorWheelFaceModel::setTonalRange(double barValue) {
    const double c = (barValue + 2) / 4;
    double value = 0;
    switch (index_) {
        case 0:
            value = c / 2;
            break;
        case 1:
            value = 0.05 + 0.4 * c;
            break;
        default:
            value = (1 - c) / 2;
            break;
    }
    vm_.setRange(index_, clamped(roundTo(value, 0.01), 0.05, 0.45));
}

void PNWEColorWheelFaceModel::barDragged(Bar bar, PalettePoint q) {
    if (!arcGrab_) return;
    const double v = arcGrab_->value + (arcGrab_->y - q.y) / wheelface::barTravel * 4;
    PNWEColorWheelsVM::Wheel next = wheel();
    if (bar == Bar::left) {
        const double luma = clamped(v, -2, 2);
        if (index_ == globalWheel) {
            next.luma = roundTo(luma, 0.01);
            vm_.setWheel(index_, next);
        } else {
            setTonalRange(luma);
        }
    } else {
        next.sat = v >= 4 ? 4 : roundTo(std::max(v, 0.0), 0.01);
        vm_.setWheel(index_, next);
    }
    vm_.emitLiveChange();
}

void PNWEColorWheelFaceModel::barDoubleClick(Bar bar) {
    arcGrab_.reset();
    PNWEColorWheelsVM::Wheel next = wheel();
    if (bar == Bar::right) {
        next.sat = 1;
        vm_.setWheel(index_, next);
    } else if (index_ == globalWheel) {
        next.luma = 0;
        vm_.setWheel(index_, next);
    } else {
        vm_.setRange(index_, PNWEColorWheelsVM::defaultRange[static_cast<std::size_t>(index_)]);
    }
    vm_.emitLiveChange();
}

void PNWEColorWheelFaceModel::nudgePuck(Arrow arrow, bool shift, bool enabled) {
    if (!enabled) return;
    const double step = shift ? 10 : 1;
    double dx = 0, dy = 0;
    switch (arrow) {
        case Arrow::left:
            dx = -step;
            break;
        case Arrow::right:
            dx = step;
            break;
        case Arrow::up:
            dy = step;
            break;
        case Arrow::down:
            dy = -step;
            break;
    }
    setPuck(wheel().x + dx / wheelface::puckRadius, wheel().y + dy / wheelface::puckRadius);
}

}  // namespace quillmarsh
