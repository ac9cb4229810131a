#include "raw-editor/RawEditCropTool.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/RawEditDecodeStages.hpp"

namespace cameraraw {

namespace {

MGCropBox committed(const RawEditorModel& m) {
    return {m.cropL, m.cropT, m.cropR, m.cropB};
}

MGCropBox dragged(const RawEditorModel& m) {
    return {m.dragCropL, m.dragCropT, m.dragCropR, m.dragCropB};
}

void setDragged(RawEditorModel& m, const MGCropBox& c) {
    m.dragCropL = c.l;
    m.dragCropT = c.t;
    m.dragCropR = c.r;
    m.dragCropB = c.b;
}

bool movedFrom(const MGCropBox& a, const MGCropBox& b) {
    return std::fabs(a.l - b.l) >= 5e-4f || std::fabs(a.t - b.t) >= 5e-4f ||
           std::fabs(a.r - b.r) >= 5e-4f || std::fabs(a.b - b.b) >= 5e-4f;
}

}  // namespace

std::shared_ptr<RawEditCropTool> RawEditCropTool::make(RawEditorModel& model,
                                                       RawEditDecodeStages& stages,
                                                       std::shared_ptr<platform::UndoManager> undo,
                                                       Hooks hooks) {
    return std::shared_ptr<RawEditCropTool>(
        new RawEditCropTool(model, stages, std::move(undo), std::move(hooks)));
}

RawEditCropTool::RawEditCropTool(RawEditorModel& model, RawEditDecodeStages& stages,
                                 std::shared_ptr<platform::UndoManager> undo, Hooks hooks)
    : m_(model), stages_(stages), undo_(std::move(undo)), hooks_(std::move(hooks)) {}

void RawEditCropTool::setStraightenDeg(float degrees) {
    // Clamping keeps a NaN, which would be stored.
    if (std::isnan(degrees)) return;
    const float d = std::clamp(degrees, -45.0f, 45.0f);
    if (std::fabs(d - m_.straightenDeg) < 0.01f) return;
    m_.straightenDeg = d;
    stages_.rederiveWorkingImages();
    hooks_.needsRender();
}

void RawEditCropTool::registerStraightenUndoFrom(float oldDegrees) {
    if (!undo_) return;
    std::weak_ptr<RawEditCropTool> weak = weak_from_this();
    undo_->registerUndo([weak, oldDegrees] {
        auto v = weak.lock();
        if (!v) return;
        const float present = v->m_.straightenDeg;
        v->setStraightenDeg(oldDegrees);
        v->hooks_.adjustmentsChanged();
        v->registerStraightenUndoFrom(present);
    });
    undo_->setActionName("Straighten");
}

void RawEditCropTool::setCrop(float l, float t, float r, float b) {
    MGCropBox c{std::clamp(l, 0.0f, 1.0f), std::clamp(t, 0.0f, 1.0f), std::clamp(r, 0.0f, 1.0f),
                std::clamp(b, 0.0f, 1.0f)};
    if (!(c.r > c.l + 0.001f && c.b > c.t + 0.001f)) c = {};
    if (!movedFrom(c, committed(m_))) return;
    m_.cropL = c.l;
    m_.cropT = c.t;
    m_.cropR = c.r;
    m_.cropB = c.b;
    if (!m_.cropMode) setDragged(m_, c);
    stages_.rederiveWorkingImages();
    hooks_.needsRender();
}

void RawEditCropTool::registerCropUndoFrom(float l, float t, float r, float b) {
    if (!undo_) return;
    std::weak_ptr<RawEditCropTool> weak = weak_from_this();
    undo_->registerUndo([weak, l, t, r, b] {
        auto v = weak.lock();
        if (!v) return;
        const MGCropBox present = committed(v->m_);
        v->setCrop(l, t, r, b);
        v->hooks_.adjustmentsChanged();
        v->registerCropUndoFrom(present.l, present.t, present.r, present.b);
    });
    undo_->setActionName("Crop");
}

MGRect RawEditCropTool::frameRectForLayout(const MGRawLayout& L) const {
    const HalfImageRef shown = shownPreviewImage(m_);
    if (!shown) return {};
    return MGImageRectInPreview(L.imageRect, static_cast<float>(shown->width),
                                static_cast<float>(shown->height), m_.zoom, m_.panX, m_.panY);
}

MGRect RawEditCropTool::cropRectInViewForLayout(const MGRawLayout& L) const {
    const MGRect f = frameRectForLayout(L);
    if (f.empty()) return f;
    return {f.left + m_.dragCropL * f.width(), f.top + m_.dragCropT * f.height(),
            f.left + m_.dragCropR * f.width(), f.top + m_.dragCropB * f.height()};
}

bool RawEditCropTool::frameSize(float& w, float& h) const {
    w = static_cast<float>(m_.imageWidth);
    h = static_cast<float>(m_.imageHeight);
    return m_.imageWidth > 0 && m_.imageHeight > 0;
}

void RawEditCropTool::beginDrag(float x, float y, const MGRawLayout& L) {
    drag_.begin(cropHandleAtPoint(x, y, cropRectInViewForLayout(L)), x, y, dragged(m_));
    if (drag_.rotating()) beginRotation(x, y, L);
    hooks_.needsRender();
}

void RawEditCropTool::dragTo(float x, float y, const MGRawLayout& L) {
    if (drag_.rotating()) return updateRotation(x, y);
    const MGRect f = frameRectForLayout(L);
    if (f.width() < 1 || f.height() < 1) return;
    float W = 0, H = 0;
    frameSize(W, H);
    setDragged(m_, drag_.draggedTo(x, y, f, m_.cropAspect, W, H));
    hooks_.needsRender();
}

void RawEditCropTool::endDrag() {
    if (drag_.rotating()) {
        drag_.end();
        endRotation();
        return;
    }
    if (m_.dragCropR - m_.dragCropL < 0.05f || m_.dragCropB - m_.dragCropT < 0.05f)
        setDragged(m_, drag_.start());
    drag_.end();
    hooks_.needsRender();
}

void RawEditCropTool::beginRotation(float x, float y, const MGRawLayout& L) {
    const MGRect c = cropRectInViewForLayout(L);
    drag_.beginRotation({c.midX(), c.midY()}, x, y);
    m_.cropRotStartDeg = m_.straightenDeg;
    m_.cropRotDelta = 0;
    m_.cropRotHold = false;
    m_.cropRotating = true;
    hooks_.needsRender();
}

void RawEditCropTool::updateRotation(float x, float y) {
    if (!m_.cropRotating) return;
    const std::optional<double> turn = drag_.turnAt(x, y);
    if (!turn) return;
    const float start = m_.cropRotStartDeg;
    const float delta = std::clamp(start + static_cast<float>(*turn), -45.0f, 45.0f) - start;
    if (std::fabs(delta - m_.cropRotDelta) < 0.005f) return;
    m_.cropRotDelta = delta;
    hooks_.needsRender();
}

void RawEditCropTool::endRotation() {
    m_.cropRotating = false;
    const float start = m_.cropRotStartDeg, total = start + m_.cropRotDelta;
    if (std::fabs(total - start) < 0.01f) {
        m_.cropRotDelta = 0;
    } else {
        const float before = m_.straightenDeg;
        setStraightenDeg(total);
        if (std::fabs(m_.straightenDeg - before) >= 0.005f) {
            hooks_.adjustmentsChanged();
            registerStraightenUndoFrom(start);
            if (m_.fullOriginal)
                m_.cropRotHold = true;
            else
                m_.cropRotDelta = 0;
        } else if (!m_.cropRotHold) {
            m_.cropRotDelta = 0;
        }
    }
    hooks_.needsRender();
}

void RawEditCropTool::applyPreset(int index) {
    if (index < 0 || index > 8) return;
    if (!m_.cropMode) enterCropMode();
    float W = 0, H = 0;
    if (index == 2 || !frameSize(W, H)) {
        m_.cropPreset = index;
        m_.cropAspect = MGCropPresetFixedAspect(index);
        hooks_.needsRender();
        return;
    }
    const MGCropPresetResult result = MGCropApplyPreset(index, dragged(m_), m_.cameraAspect, W, H);
    m_.cropPreset = index;
    m_.cropAspect = result.aspect;
    setDragged(m_, result.crop);
    hooks_.needsRender();
}

void RawEditCropTool::swapAspect() {
    if (!m_.cropMode) enterCropMode();
    float W = 0, H = 0;
    if (!frameSize(W, H)) return;
    const auto result = MGCropSwapped(dragged(m_), m_.cropAspect, W, H);
    if (!result) return;
    m_.cropAspect = result->aspect;
    if (!result->crop) return;
    setDragged(m_, *result->crop);
    hooks_.needsRender();
}

void RawEditCropTool::resetFromPanel() {
    m_.cropPreset = 2;
    m_.cropAspect = 0;
    if (m_.cropMode) {
        setDragged(m_, {});
    } else {
        const MGCropBox old = committed(m_);
        setCrop(0, 0, 1, 1);
        if (movedFrom(old, committed(m_))) {
            hooks_.adjustmentsChanged();
            registerCropUndoFrom(old.l, old.t, old.r, old.b);
        }
    }
    hooks_.needsRender();
}

void RawEditCropTool::clearRotation() {
    drag_.end();
    m_.cropRotating = m_.cropRotHold = false;
    m_.cropRotDelta = 0;
}

void RawEditCropTool::enterCropMode() {
    m_.cropMode = true;
    clearRotation();
    m_.straightenMode = m_.lineActive = false;
    setDragged(m_, committed(m_));
    m_.panToolArmed = false;
    hooks_.revealSection();
    stages_.ensureUncroppedPreview();
    hooks_.needsRender();
    hooks_.toolChanged();
}

void RawEditCropTool::leaveCropMode() {
    m_.cropMode = false;
    clearRotation();
    m_.uncroppedDisplay = nullptr;
}

void RawEditCropTool::cancelCropMode() {
    if (!m_.cropMode) return;
    leaveCropMode();
    setDragged(m_, committed(m_));
    hooks_.needsRender();
    hooks_.toolChanged();
}

void RawEditCropTool::commitCrop() {
    if (!m_.cropMode) return;
    const MGCropBox old = committed(m_);
    leaveCropMode();
    const MGCropBox next = dragged(m_);
    setCrop(next.l, next.t, next.r, next.b);
    if (movedFrom(old, committed(m_))) {
        hooks_.adjustmentsChanged();
        registerCropUndoFrom(old.l, old.t, old.r, old.b);
    }
    hooks_.needsRender();
    hooks_.toolChanged();
}

bool RawEditCropTool::zoomToolOwnsPreview() const {
    if (m_.zoomKeyDown) return true;
    return !(m_.panToolArmed || m_.cropMode || m_.straightenMode);
}

void RawEditCropTool::armTool(RawEditTool tool) {
    if (tool == RawEditTool::crop) {
        m_.panToolArmed = m_.straightenMode = m_.lineActive = false;
        if (!m_.cropMode) enterCropMode();
    } else {
        cancelCropMode();
        m_.straightenMode = tool == RawEditTool::straighten;
        m_.lineActive = false;
        m_.panToolArmed = tool == RawEditTool::pan;
    }
    hooks_.needsRender();
    hooks_.toolChanged();
}

}  // namespace cameraraw
