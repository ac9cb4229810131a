#include "app/palettes/PNWEHSLCurvesVM.hpp"

#include <algorithm>
#include <cmath>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

double unit(double v) {
    if (std::isnan(v)) return 0;
    return std::min(std::max(v, 0.0), 1.0);
}

constexpr double neutralTolerance = 0.0005;

}  // namespace

std::optional<PNWEHSLCurveMode> hslCurveModeFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(hslCurveModes.size())) return std::nullopt;
    return static_cast<PNWEHSLCurveMode>(raw);
}

std::array<double, 256> monotoneCurveSamples(std::span<const PNWEHSLCurvePoint> p) {
    std::array<double, 256> out;
    const std::size_t n = p.size();
    if (n == 0) {
        out.fill(0.5);
        return out;
    }
    if (n == 1) {
        out.fill(unit(p[0].y));
        return out;
    }
    std::vector<double> h(n - 1), delta(n - 1), m(n);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = std::max(p[k + 1].x - p[k].x, 0.000001);
        delta[k] = (p[k + 1].y - p[k].y) / h[k];
    }
    m[0] = delta[0];
    m[n - 1] = delta[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k)
        m[k] = delta[k - 1] * delta[k] <= 0 ? 0 : (delta[k - 1] + delta[k]) / 2;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (std::fabs(delta[k]) < 1e-12) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / delta[k];
        const double b = m[k + 1] / delta[k];
        const double s = a * a + b * b;
        if (s > 9) {
            const double tau = 3 / std::sqrt(s);
            m[k] = tau * a * delta[k];
            m[k + 1] = tau * b * delta[k];
        }
    }
    std::size_t g = 0;
    for (std::size_t j = 0; j < 256; ++j) {
        const double t = static_cast<double>(j) / 255;
        double v;
        if (t <= p[0].x) {
            v = p[0].y;
        } else if (t >= p[n - 1].x) {
            v = p[n - 1].y;
        } else {
            while (g + 2 < n && t > p[g + 1].x) ++g;
            const double u = (t - p[g].x) / h[g];
            v = (1 - u) * (1 - u) * (1 + 2 * u) * p[g].y + h[g] * u * (1 - u) * (1 - u) * m[g] +
                u * u * (3 - 2 * u) * p[g + 1].y + h[g] * u * u * (u - 1) * m[g + 1];
        }
        out[j] = unit(v);
    }
    return out;
}

PNWEHSLCurvesVM& PNWEHSLCurvesVM::shared() {
    return platform::SharedInstance<PNWEHSLCurvesVM>::get();
}

const std::vector<PNWEHSLCurvePoint>& PNWEHSLCurvesVM::currentCurve() const {
    return curves_[static_cast<std::size_t>(mode_)];
}

std::vector<PNWEHSLCurvePoint>& PNWEHSLCurvesVM::current() {
    return curves_[static_cast<std::size_t>(mode_)];
}

void PNWEHSLCurvesVM::bind(std::function<void()> onBeginGesture,
                           std::function<void(std::vector<float>)> onLiveChange,
                           std::function<void()> onCommit) {
    finishGesture();
    gesture_.bind(std::move(onBeginGesture), std::move(onLiveChange), std::move(onCommit));
    const Target next = gesture_.bound() ? Target{TargetPixel{}} : Target{TargetNone{}};
    bool changed = false;
    if (target_ != next) {
        target_ = next;
        changed = true;
    }
    if (!targetLabel_.empty()) {
        targetLabel_.clear();
        changed = true;
    }
    if (changed) observers_.notify();
}

void PNWEHSLCurvesVM::load(std::span<const float> list) {
    if (gesture_.isOpen()) return;
    MGHSLCurves next = decodeHSLCurveValues(list);
    // The lists carry floats: the editor's echo of these curves is equal.
    if (next == decodeHSLCurveValues(liveValues())) return;
    curves_ = std::move(next);
    selected_.reset();
    observers_.notify();
}

std::vector<float> PNWEHSLCurvesVM::liveValues() const {
    return encodeHSLCurveValues(curves_);
}

void PNWEHSLCurvesVM::emitLiveChange() {
    if (gesture_.bound()) gesture_.change(liveValues());
}

void PNWEHSLCurvesVM::finishGesture() {
    gesture_.finish();
}

int PNWEHSLCurvesVM::addPoint(double x, double y) {
    current().push_back({unit(x), unit(y)});
    observers_.notify();
    emitLiveChange();
    return static_cast<int>(current().size()) - 1;
}

void PNWEHSLCurvesVM::movePoint(int index, double x, double y) {
    auto& curve = current();
    if (index < 0 || index >= static_cast<int>(curve.size())) return;
    curve[static_cast<std::size_t>(index)] = {unit(x), unit(y)};
    observers_.notify();
    emitLiveChange();
}

void PNWEHSLCurvesVM::deletePoint(int index) {
    auto& curve = current();
    if (index < 0 || index >= static_cast<int>(curve.size())) return;
    curve.erase(curve.begin() + index);
    if (selected_ == index)
        selected_.reset();
    else if (selected_ && *selected_ > index)
        --*selected_;
    observers_.notify();
    emitLiveChange();
}

void PNWEHSLCurvesVM::resetCurrentCurve() {
    current().clear();
    selected_.reset();
    observers_.notify();
    emitLiveChange();
    finishGesture();
}

void PNWEHSLCurvesVM::resetAllCurves() {
    curves_ = {};
    selected_.reset();
    observers_.notify();
    emitLiveChange();
    finishGesture();
}

bool PNWEHSLCurvesVM::isModified(PNWEHSLCurveMode mode) const {
    const auto index = static_cast<std::size_t>(mode);
    if (index >= curves_.size()) return false;
    return std::ranges::any_of(curves_[index], [](const PNWEHSLCurvePoint& p) {
        return std::fabs(p.y - 0.5) > neutralTolerance;
    });
}

bool PNWEHSLCurvesVM::isNeutral() const {
    for (const auto& curve : curves_)
        for (const auto& p : curve)
            if (!(std::fabs(p.y - 0.5) < neutralTolerance)) return false;
    return true;
}

std::array<double, 256> PNWEHSLCurvesVM::samples(PNWEHSLCurveMode mode) const {
    std::vector<PNWEHSLCurvePoint> sorted = curves_[static_cast<std::size_t>(mode)];
    std::ranges::stable_sort(sorted, {}, &PNWEHSLCurvePoint::x);
    if (sorted.empty()) return monotoneCurveSamples({});
    std::vector<PNWEHSLCurvePoint> kept;
    for (const auto& p : sorted)
        if (kept.empty() || p.x - kept.back().x > 1.0 / 512) kept.push_back(p);
    std::vector<PNWEHSLCurvePoint> extended;
    if (modeInfo(mode).isHueInput) {
        for (int shift : {-1, 0, 1})
            for (const auto& p : kept) extended.push_back({p.x + shift, p.y});
    } else {
        if (kept.front().x > 0) extended.push_back({0, kept.front().y});
        extended.insert(extended.end(), kept.begin(), kept.end());
        if (kept.back().x < 1) extended.push_back({1, kept.back().y});
    }
    return monotoneCurveSamples(extended);
}

void PNWEHSLCurvesVM::setMode(PNWEHSLCurveMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    selected_.reset();
    observers_.notify();
}

void PNWEHSLCurvesVM::setSelected(std::optional<int> index) {
    if (index == selected_) return;
    selected_ = index;
    observers_.notify();
}

}  // namespace quillmarsh
