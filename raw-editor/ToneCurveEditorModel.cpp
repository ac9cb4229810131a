/*
 * Holds the control points of a tone curve in two parallel vectors and edits them from mouse
 * events. A press grabs a point or inserts one, dragPoint_ carries its index through the drag, and
 * the listener hears final=false along the way and final=true at the end. The edits rely on the
 * points being in ascending x, which callers of setCurvePoints must supply. View y runs down and
 * curve y runs up, hence the 1 - y in each conversion. ToneCurveState keeps its own points,
 * cleaned by the same helper, and builds a lookup table only for a curve off the diagonal.
 */
#include "raw-editor/ToneCurveEditorModel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "camera-raw/DevelopTextures.hpp"

namespace cameraraw {

namespace {

// Clamped copies of interleaved points, the end points spread to 0 and 1
// when they span less than 0.02; false without 2 points.
bool takePoints(const float* points, int count, int limit, std::vector<float>& xs,
                std::vector<float>& ys) {
    // On refusal the output vectors are left as they were, so the caller keeps its former curve.
    if (!points || count < 2) return false;
    // Points past the limit are dropped from the end, not resampled.
    const int n = std::min(count, limit);
    xs.resize(static_cast<std::size_t>(n));
    ys.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        xs[i] = std::clamp(points[2 * i], 0.0f, 1.0f);
        ys[i] = std::clamp(points[2 * i + 1], 0.0f, 1.0f);
    }
    // Only x is repaired: ends at 0.40 and 0.41 move to 0 and 1 and keep their y. A last point
    // left of the first is caught here too.
    if (xs.back() < xs.front() + 0.02f) {
        xs.front() = 0;
        xs.back() = 1;
    }
    return true;
}

int copyPoints(const std::vector<float>& xs, const std::vector<float>& ys, float* out,
               int capacity) {
    const int n = static_cast<int>(xs.size());
    // With a null `out` this is a size query. Capacity counts points, so `out` needs room for
    // twice as many floats, and the result is the full count even when fewer were copied.
    if (out) {
        for (int i = 0; i < std::min(capacity, n); ++i) {
            out[2 * i] = xs[i];
            out[2 * i + 1] = ys[i];
        }
    }
    return n;
}

bool offDiagonal(const std::vector<float>& xs, const std::vector<float>& ys) {
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (std::fabs(ys[i] - xs[i]) > 0.002f) return true;
    return false;
}

}  // namespace

ToneCurveEditorModel::ToneCurveEditorModel() {
    reset();
}

// Neither redraws nor reports; mouseDown does both after calling it.
void ToneCurveEditorModel::reset() {
    xs_ = {0.0f, 0.5f, 1.0f};
    ys_ = {0.0f, 0.5f, 1.0f};
}

void ToneCurveEditorModel::setCurvePoints(const float* points, int count) {
    // dragPoint_ is not touched, so a drag may go on over a shorter list; dragTo checks the index
    // for that reason.
    takePoints(points, count, maxPoints, xs_, ys_);
    requestDraw();
}

int ToneCurveEditorModel::getCurvePoints(float* out, int capacity) const {
    return copyPoints(xs_, ys_, out, capacity);
}

void ToneCurveEditorModel::updateHistograms(const float* before, const float* after) {
    // The old bins remain when null is passed, so the flags decide whether an array means
    // anything.
    haveBefore_ = before != nullptr;
    haveAfter_ = after != nullptr;
    if (before) std::copy_n(before, 64, histBefore_.begin());
    if (after) std::copy_n(after, 64, histAfter_.begin());
    requestDraw();
}

void ToneCurveEditorModel::mouseDown(double px, double py, double w, double h, int clickCount,
                                     bool optionKey) {
    if (w < 8 || h < 8) return;
    const int n = static_cast<int>(xs_.size());
    int nearest = -1;
    double nearestDistance = 0;
    for (int i = 0; i < n; ++i) {
        // Measured in view points rather than curve units, so the grab area is a circle whatever
        // the shape of the view.
        const double d = std::hypot(xs_[i] * w - px, (1 - ys_[i]) * h - py);
        if (nearest < 0 || d < nearestDistance) {
            nearest = i;
            nearestDistance = d;
        }
    }
    // A double click resets the curve with the option key, or else deletes the inner point under
    // it. End points cannot be deleted, which keeps at least two points. If nothing was edited,
    // the click goes on as an ordinary press.
    if (clickCount == 2) {
        bool edited = false;
        if (optionKey) {
            reset();
            edited = true;
        } else if (nearestDistance < grabRadius && nearest > 0 && nearest < n - 1) {
            xs_.erase(xs_.begin() + nearest);
            ys_.erase(ys_.begin() + nearest);
            edited = true;
        }
        if (edited) {
            // With no drag point the following mouseUp stays silent, so the final report goes out
            // once.
            dragPoint_ = -1;
            requestDraw();
            emitChanged(true);
            return;
        }
    }
    if (nearestDistance < grabRadius) return startDrag(nearest, px, py, w, h);
    // Second chance by horizontal distance alone: a press far above or below a point pulls that
    // point to the pressed height instead of adding another close beside it.
    int column = -1;
    double columnDistance = 0;
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(xs_[i] * w - px);
        if (column < 0 || d < columnDistance) {
            column = i;
            columnDistance = d;
        }
    }
    if (columnDistance < columnGrab) return startDrag(column, px, py, w, h);
    if (n >= maxPoints) return;
    const float x = static_cast<float>(px / w);
    int j = n;
    for (int i = 1; i < n; ++i) {
        if (xs_[i] >= x) {
            j = i;
            break;
        }
    }
    // The new point always lands between two existing ones, even for a press beyond either end.
    // With points at 0, 0.5 and 1, a press at 0.7 gives k = 2 and an allowed range of 0.51 to
    // 0.99.
    const int k = std::min(j, n - 1);
    const float low = xs_[k - 1] + 0.01f, high = xs_[k] - 0.01f;
    // A gap narrower than about 0.02 has no room, and std::clamp is undefined when low exceeds
    // high.
    if (low > high) return;
    xs_.insert(xs_.begin() + k, std::clamp(x, low, high));
    ys_.insert(ys_.begin() + k, std::clamp(static_cast<float>(1 - py / h), 0.0f, 1.0f));
    // The new point becomes the drag point, so moving on without releasing drags it; mouseUp then
    // sends the final report.
    dragPoint_ = k;
    dragAxis_ = 0;
    dragStart_ = {px, py};
    requestDraw();
    emitChanged(false);
}

void ToneCurveEditorModel::rightMouseDown(double px, double, double w, double h) {
    const int n = static_cast<int>(xs_.size());
    if (w < 8 || h < 8 || n < 3) return;
    int best = -1;
    // Starting at the grab distance means only points nearer than that qualify; the loop leaves
    // out both ends.
    double bestDistance = columnGrab;
    for (int i = 1; i < n - 1; ++i) {
        const double d = std::fabs(xs_[i] * w - px);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best >= 0) {
        xs_.erase(xs_.begin() + best);
        ys_.erase(ys_.begin() + best);
    }
    dragPoint_ = -1;
    requestDraw();
    emitChanged(true);
}

void ToneCurveEditorModel::mouseDragged(double px, double py, double w, double h) {
    if (dragPoint_ >= 0) dragTo(px, py, w, h);
}

void ToneCurveEditorModel::mouseUp() {
    // A release with no drag under way, as after a deletion, reports nothing.
    if (dragPoint_ < 0) return;
    dragPoint_ = -1;
    emitChanged(true);
}

void ToneCurveEditorModel::startDrag(int index, double px, double py, double w, double h) {
    dragPoint_ = index;
    dragAxis_ = 0;
    dragStart_ = {px, py};
    dragTo(px, py, w, h);
}

void ToneCurveEditorModel::dragTo(double px, double py, double w, double h) {
    const int n = static_cast<int>(xs_.size());
    int i = dragPoint_;
    if (h < 8 || i < 0 || i >= n) return;
    ys_[i] = std::clamp(static_cast<float>(1 - py / h), 0.0f, 1.0f);
    xs_[i] = std::clamp(static_cast<float>(px / w), 0.0f, 1.0f);
    // A point dragged past a neighbour trades places with it, and i follows. With x at 0, 0.3, 0.6
    // and 1, dragging index 1 to 0.7 makes it index 2. This keeps the vectors sorted.
    for (; i > 0 && xs_[i] < xs_[i - 1]; --i) {
        std::swap(xs_[i], xs_[i - 1]);
        std::swap(ys_[i], ys_[i - 1]);
    }
    for (; i < n - 1 && xs_[i] > xs_[i + 1]; ++i) {
        std::swap(xs_[i], xs_[i + 1]);
        std::swap(ys_[i], ys_[i + 1]);
    }
    // Keeps the point off its neighbour's x, where the curve would have two values: 0.501 beside a
    // left neighbour at 0.5 becomes 0.502.
    if (i > 0 && xs_[i] - xs_[i - 1] < minSpacing) xs_[i] = std::min(xs_[i - 1] + minSpacing, 1.0f);
    if (i < n - 1 && xs_[i + 1] - xs_[i] < minSpacing)
        xs_[i] = std::max(xs_[i + 1] - minSpacing, 0.0f);
    // The swaps may have changed the index, and the next drag event must move the same point.
    dragPoint_ = i;
    requestDraw();
    emitChanged(false);
}

void ToneCurveEditorModel::emitChanged(bool final) {
    if (!onChanged_) return;
    // The handler gets a span over this local copy, valid only during the call; it must copy what
    // it wants to keep.
    std::vector<float> points(xs_.size() * 2);
    copyPoints(xs_, ys_, points.data(), static_cast<int>(xs_.size()));
    onChanged_(points, static_cast<int>(xs_.size()), final);
}

void ToneCurveEditorModel::requestDraw() {
    if (onDraw_) onDraw_();
}

std::array<CurvePointF, ToneCurveEditorModel::curveSamples> ToneCurveEditorModel::curvePolyline(
    double w, double h) const {
    std::array<CurvePointF, curveSamples> out{};
    for (int i = 0; i < curveSamples; ++i) {
        // Dividing by curveSamples - 1 puts samples on both ends: index 0 is x = 0, 80 is 0.5 and
        // 160 is 1.
        const float x = static_cast<float>(i) / (curveSamples - 1);
        const float y = std::clamp(
            MGEvalToneCurve(xs_.data(), ys_.data(), static_cast<int>(xs_.size()), x), 0.0f, 1.0f);
        out[i] = {x * w, (1 - y) * h};
    }
    return out;
}

CurveRectF ToneCurveEditorModel::pointSquare(int index, double w, double h) const {
    // In a view 200 wide, a point at x = 1 would start at 195 and is held at 189, so its right
    // side is 199. The inner max keeps the upper bound from falling below 1 in tiny views. The
    // index is not checked.
    const double left = std::clamp(xs_[index] * w - 5, 1.0, std::max(1.0, w - 11));
    const double top = std::clamp((1 - ys_[index]) * h - 5, 1.0, std::max(1.0, h - 11));
    return {left, top, left + 10, top + 10};
}

std::vector<CurvePointF> ToneCurveEditorModel::histogramOutline(double w, double h) const {
    std::vector<CurvePointF> out;
    out.reserve(66);
    out.push_back({0, h});
    // Each bin is drawn at its centre: in a view 640 wide the first lies at x = 5. A value of 1
    // reaches the top edge.
    for (int i = 0; i < 64; ++i) out.push_back({(i + 0.5) * w / 64, (1 - histBefore_[i]) * h});
    out.push_back({w, h});
    return out;
}

bool ToneCurveState::setPoints(const float* points, int count) {
    if (!points || count < 2) return false;
    std::vector<float> x, y;
    bool active = false;
    for (int i = 0; i < count; ++i) {
        const float cx = std::clamp(points[2 * i], 0.0f, 1.0f);
        const float cy = std::clamp(points[2 * i + 1], 0.0f, 1.0f);
        // Judged before and after the end repair, since the repair can move points on or off the
        // diagonal. Points (0.5, 0.5) and (0.51, 0.51) lie on it but become (0, 0.5) and (1,
        // 0.51), so the curve is active.
        active = active || std::fabs(cy - cx) > 0.002f;
    }
    // Passing the count as its own limit means no cut to 16 here.
    takePoints(points, count, count, x, y);
    active = active || offDiagonal(x, y);
    xs = std::move(x);
    ys = std::move(y);
    on = active;
    // An inactive curve drops its table, so none is left over from earlier points.
    lut = on ? MGCurveLUTImage(xs.data(), ys.data(), static_cast<int>(xs.size())) : nullptr;
    return true;
}

ToneCurveState ToneCurveState::identity(int points) {
    ToneCurveState state;
    // At least two points, so the division by n - 1 below never divides by zero; three points give
    // 0, 0.5 and 1.
    const int n = std::max(points, 2);
    state.xs.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        state.xs[static_cast<std::size_t>(i)] = static_cast<float>(i) / static_cast<float>(n - 1);
    state.ys = state.xs;
    return state;
}

int ToneCurveState::getPoints(float* out, int capacity) const {
    return copyPoints(xs, ys, out, capacity);
}

}  // namespace cameraraw
