#include "raw-editor/RawEditHSLFields.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/DevelopTextures.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

using Curves = std::vector<std::vector<std::pair<float, float>>>;

}  // namespace

std::shared_ptr<RawEditHSLFields> RawEditHSLFields::make(
    RawEditorModel& model, std::shared_ptr<platform::UndoManager> undo, Hooks hooks) {
    return std::shared_ptr<RawEditHSLFields>(
        new RawEditHSLFields(model, std::move(undo), std::move(hooks)));
}

RawEditHSLFields::RawEditHSLFields(RawEditorModel& model,
                                   std::shared_ptr<platform::UndoManager> undo, Hooks hooks)
    : m_(model), undo_(std::move(undo)), hooks_(std::move(hooks)) {}

void RawEditHSLFields::setPoints(const std::vector<float>& points) {
    m_.hslPoints = points;
    HSLSamples samples;
    samples.fill(0.5f);
    const std::vector<double> list(points.begin(), points.end());
    const bool active = MGHSLCurvesSamples(list, &samples);
    m_.hslLUT = active ? MGHSLCurvesLUTImage(&samples) : nullptr;
    m_.hslOn = active && m_.hslLUT;
    hooks_.edited();
}

void RawEditHSLFields::clear() {
    m_.hslPoints.clear();
    m_.hslLUT = nullptr;
    m_.hslOn = false;
}

void RawEditHSLFields::registerUndo() {
    if (!undo_) return;
    const std::vector<float> points = m_.hslPoints;
    std::weak_ptr<RawEditHSLFields> weak = weak_from_this();
    undo_->registerUndo([weak, points] {
        auto v = weak.lock();
        if (!v) return;
        v->registerUndo();
        v->setPoints(points);
        v->hooks_.adjustmentsChanged();
    });
    undo_->setActionName("HSL Curves");
}

void RawEditHSLFields::adopt(const std::vector<float>& points) {
    if (points == m_.hslPoints) return;
    if (!m_.hslGesture.changed) {
        registerUndo();
        m_.hslGesture.changed = true;
    }
    m_.hslEnabled = true;
    setPoints(points);
}

void RawEditHSLFields::end() {
    const bool changed = m_.hslGesture.changed;
    m_.hslGesture = MGHSLInlineGesture{};
    hooks_.needsRender();
    if (!changed) return;
    hooks_.scopeUpdate();
    hooks_.adjustmentsChanged();
}

void RawEditHSLFields::begin(int field, float x, float y, int clickCount, bool option,
                             const MGRawLayout& L) {
    m_.hslGesture = MGHSLInlineGesture{};
    Curves curves = MGSplitHSLCurves(m_.hslPoints);
    auto& curve = curves[static_cast<std::size_t>(field)];
    const MGRect f = L.hslFields[static_cast<std::size_t>(field)];
    int hit = -1;
    float best = 8;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const float d = std::hypot(f.left + curve[i].first * f.width() - x,
                                   f.top + (1 - curve[i].second) * f.height() - y);
        if (d <= best) {
            best = d;
            hit = static_cast<int>(i);
        }
    }
    bool finished = true;
    if (option) {
        curve.clear();
    } else if (clickCount >= 2) {
        if (hit >= 0) curve.erase(curve.begin() + hit);
    } else {
        finished = false;
        MGHSLInlineGesture& g = m_.hslGesture;
        g.mode = field;
        g.fromX = x;
        g.fromY = y;
        if (hit < 0) {
            curve.emplace_back(
                std::clamp((x - f.left) / std::max(f.width(), 1.0f), 0.0f, 1.0f),
                std::clamp(1 - (y - f.top) / std::max(f.height(), 1.0f), 0.0f, 1.0f));
            hit = static_cast<int>(curve.size()) - 1;
            g.engaged = true;
        }
        g.index = hit;
        g.sx = curve[static_cast<std::size_t>(hit)].first;
        g.sy = curve[static_cast<std::size_t>(hit)].second;
    }
    adopt(MGFlattenHSLCurves(curves));
    if (finished)
        end();
    else
        hooks_.needsRender();
}

void RawEditHSLFields::drag(float x, float y, const MGRawLayout& L) {
    MGHSLInlineGesture& g = m_.hslGesture;
    if (g.mode < 0 || g.index < 0) return;
    Curves curves = MGSplitHSLCurves(m_.hslPoints);
    auto& curve = curves[static_cast<std::size_t>(g.mode)];
    if (static_cast<std::size_t>(g.index) >= curve.size()) return;
    const MGRect f = L.hslFields[static_cast<std::size_t>(g.mode)];
    // More than 22 points outside the field on any side drags the point off.
    if (x < f.left - 22 || x > f.right + 22 || y < f.top - 22 || y > f.bottom + 22) {
        curve.erase(curve.begin() + g.index);
        g.index = -1;
        adopt(MGFlattenHSLCurves(curves));
        return;
    }
    if (!g.engaged) {
        if (std::hypot(x - g.fromX, y - g.fromY) <= 4) return;
        g.engaged = true;
        g.fromX = x;
        g.fromY = y;
    }
    auto& point = curve[static_cast<std::size_t>(g.index)];
    const float nx = std::clamp(g.sx + (x - g.fromX) / std::max(f.width(), 1.0f), 0.0f, 1.0f);
    const float ny = std::clamp(g.sy + (g.fromY - y) / std::max(f.height(), 1.0f), 0.0f, 1.0f);
    if (nx == point.first && ny == point.second) return;
    point = {nx, ny};
    adopt(MGFlattenHSLCurves(curves));
}

}  // namespace cameraraw
