// The crop and straighten tool of the RAW editor view: the stored geometry
// with its undo (the decode stages re-derive the working images), the crop
// mode with its drags, presets and rotation, and the tools.
#include <algorithm>
#include <cmath>

#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditCropDrag.hpp"

namespace cameraraw {

namespace {

// Keeps two crop boxes as fractions of the frame: the committed one that shapes the picture, and
// the drag box that handles, presets and swaps work on. Entering crop mode copies the committed
// box to the drag box; commitCrop sends it back through setCrop, and cancelCropMode discards it. A
// rotation drag likewise builds up an angle difference that reaches straightenDeg only on release.
// Stored changes make stages_ derive the working images again. Callers register undo after a
// change, passing the old values.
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

// Edges count as moved from 0.0005 of the frame, which is 3 pixels on a width of 6000. This keeps
// rounding noise from causing new working images or undo steps.
bool movedFrom(const MGCropBox& a, const MGCropBox& b) {
    return std::fabs(a.l - b.l) >= 5e-4f || std::fabs(a.t - b.t) >= 5e-4f ||
           std::fabs(a.r - b.r) >= 5e-4f || std::fabs(a.b - b.b) >= 5e-4f;
}

}  // namespace

float MGDaveRodEditView::straightenDeg() const {
    return m_.straightenDeg;
}

// Limits the angle to 45 degrees either way and ignores changes under 0.01. Callers that need to
// know whether it took effect compare m_.straightenDeg before and after.
void MGDaveRodEditView::setStraightenDeg(float degrees) {
    if (!std::isfinite(degrees)) return;
    const float d = std::clamp(degrees, -45.0f, 45.0f);
    if (std::fabs(d - m_.straightenDeg) < 0.01f) return;
    m_.straightenDeg = d;
    stages_->rederiveWorkingImages();
    setNeedsRender();
}

// Takes the angle from before the change. After a turn from 0 to 5 the entry holds 0; running it
// reads 5, sets 0 and registers a new entry holding 5 for the way back.
void MGDaveRodEditView::registerStraightenUndoFrom(float oldDegrees) {
    if (!ports_.undo) return;
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    ports_.undo->registerUndo([weak, oldDegrees] {
        auto v = weak.lock();
        if (!v) return;
        const float present = v->m_.straightenDeg;
        v->setStraightenDeg(oldDegrees);
        v->notifyAdjustmentsChanged();
        v->registerStraightenUndoFrom(present);
    });
    ports_.undo->setActionName("Straighten");
}

void MGDaveRodEditView::setCrop(float l, float t, float r, float b) {
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return;
    MGCropBox c{std::clamp(l, 0.0f, 1.0f), std::clamp(t, 0.0f, 1.0f), std::clamp(r, 0.0f, 1.0f),
                std::clamp(b, 0.0f, 1.0f)};
    // A box no wider or higher than 0.001, such as one from 0.5 to 0.5005, or one with swapped
    // edges, is replaced by a default MGCropBox.
    if (!(c.r > c.l + 0.001f && c.b > c.t + 0.001f)) c = {};
    if (!movedFrom(c, committed(m_))) return;
    m_.cropL = c.l;
    m_.cropT = c.t;
    m_.cropR = c.r;
    m_.cropB = c.b;
    // In crop mode the drag box is the user's unfinished work, so a change to the stored crop,
    // from undo for example, leaves it alone.
    if (!m_.cropMode) setDragged(m_, c);
    stages_->rederiveWorkingImages();
    setNeedsRender();
}

void MGDaveRodEditView::registerCropUndoFrom(float l, float t, float r, float b) {
    if (!ports_.undo) return;
    std::weak_ptr<MGDaveRodEditView> weak = weak_from_this();
    ports_.undo->registerUndo([weak, l, t, r, b] {
        auto v = weak.lock();
        if (!v) return;
        // Read before setCrop replaces it, because the opposite step needs this box.
        const MGCropBox present = committed(v->m_);
        v->setCrop(l, t, r, b);
        v->notifyAdjustmentsChanged();
        v->registerCropUndoFrom(present.l, present.t, present.r, present.b);
    });
    ports_.undo->setActionName("Crop");
}

MGRect MGDaveRodEditView::cropFrameRectForLayout(const MGRawLayout& L) const {
    const HalfImageRef shown = shownPreviewImage(m_);
    if (!shown) return {};
    return MGImageRectInPreview(L.imageRect, static_cast<float>(shown->width),
                                static_cast<float>(shown->height), m_.zoom, m_.panX, m_.panY);
}

// Maps the drag box's fractions onto the frame as zoomed and panned. With a frame starting at 100
// and 800 wide, a left edge of 0.25 lies at 300.
MGRect MGDaveRodEditView::cropRectInViewForLayout(const MGRawLayout& L) const {
    const MGRect f = cropFrameRectForLayout(L);
    if (f.empty()) return f;
    return {f.left + m_.dragCropL * f.width(), f.top + m_.dragCropT * f.height(),
            f.left + m_.dragCropR * f.width(), f.top + m_.dragCropB * f.height()};
}

// Fills in both sizes even when it returns false, which means that one of them is not positive.
bool MGDaveRodEditView::cropFrameSize(float& w, float& h) const {
    w = static_cast<float>(m_.imageWidth);
    h = static_cast<float>(m_.imageHeight);
    return m_.imageWidth > 0 && m_.imageHeight > 0;
}

void MGDaveRodEditView::beginCropDrag(float x, float y, const MGRawLayout& L) {
    cropDrag_.begin(cropHandleAtPoint(x, y, cropRectInViewForLayout(L)), x, y, dragged(m_));
    if (cropDrag_.rotating()) beginCropRotation(x, y, L);
    setNeedsRender();
}

void MGDaveRodEditView::updateCropDrag(float x, float y, const MGRawLayout& L) {
    const MGRect f = cropFrameRectForLayout(L);
    if (f.width() < 1 || f.height() < 1) return;
    float W = 0, H = 0;
    cropFrameSize(W, H);
    setDragged(m_, cropDrag_.draggedTo(x, y, f, m_.cropAspect, W, H));
    setNeedsRender();
}

void MGDaveRodEditView::endCropDrag() {
    if (cropDrag_.rotating()) {
        cropDrag_.end();
        endCropRotation();
        return;
    }
    // A box narrower or lower than 5 percent of the frame, say from 0.40 to 0.44, is taken back to
    // where the drag began.
    if (m_.dragCropR - m_.dragCropL < 0.05f || m_.dragCropB - m_.dragCropT < 0.05f)
        setDragged(m_, cropDrag_.start());
    cropDrag_.end();
    setNeedsRender();
}

// The turn is measured around the centre of the crop box on screen. The stored angle stays put
// during the drag; only cropRotDelta moves.
void MGDaveRodEditView::beginCropRotation(float x, float y, const MGRawLayout& L) {
    const MGRect c = cropRectInViewForLayout(L);
    cropDrag_.beginRotation({c.midX(), c.midY()}, x, y);
    m_.cropRotStartDeg = m_.straightenDeg;
    m_.cropRotDelta = 0;
    m_.cropRotHold = false;
    m_.cropRotating = true;
    setNeedsRender();
}

void MGDaveRodEditView::updateCropRotation(float x, float y) {
    if (!m_.cropRotating) return;
    const std::optional<double> turn = cropDrag_.turnAt(x, y);
    if (!turn) return;
    const float start = m_.cropRotStartDeg;
    // Limits the final angle and not the turn itself: starting at 40, a turn of 10 gives a
    // difference of 5.
    const float delta = std::clamp(start + static_cast<float>(*turn), -45.0f, 45.0f) - start;
    if (std::fabs(delta - m_.cropRotDelta) < 0.005f) return;
    m_.cropRotDelta = delta;
    setNeedsRender();
}

void MGDaveRodEditView::endCropRotation() {
    m_.cropRotating = false;
    const float start = m_.cropRotStartDeg, total = start + m_.cropRotDelta;
    if (std::fabs(total - start) < 0.01f) {
        m_.cropRotDelta = 0;
    } else {
        const float before = m_.straightenDeg;
        setStraightenDeg(total);
        // setStraightenDeg may ignore a small change, so the notice and the undo step depend on
        // what was really stored.
        if (std::fabs(m_.straightenDeg - before) >= 0.005f) {
            notifyAdjustmentsChanged();
            registerStraightenUndoFrom(start);
            if (m_.fullOriginal)
                m_.cropRotHold = true;
            else
                m_.cropRotDelta = 0;
        } else if (!m_.cropRotHold) {
            m_.cropRotDelta = 0;
        }
    }
    setNeedsRender();
}

void MGDaveRodEditView::applyCropPreset(int index) {
    if (index < 0 || index > 8) return;
    // Crop mode must start first, because entering it copies the committed box over the drag box
    // and would wipe out the preset's result.
    if (!m_.cropMode) enterCropMode();
    float W = 0, H = 0;
    // Preset 2, the one a panel reset selects, leaves the box as it is. So does any preset while
    // the picture's size is unknown; just the choice and its aspect are stored.
    if (index == 2 || !cropFrameSize(W, H)) {
        m_.cropPreset = index;
        m_.cropAspect = MGCropPresetFixedAspect(index);
        setNeedsRender();
        return;
    }
    const MGCropPresetResult result = MGCropApplyPreset(index, dragged(m_), m_.cameraAspect, W, H);
    m_.cropPreset = index;
    m_.cropAspect = result.aspect;
    setDragged(m_, result.crop);
    setNeedsRender();
}

void MGDaveRodEditView::swapCropAspect() {
    if (!m_.cropMode) enterCropMode();
    float W = 0, H = 0;
    if (!cropFrameSize(W, H)) return;
    const auto result = MGCropSwapped(dragged(m_), m_.cropAspect, W, H);
    if (!result) return;
    m_.cropAspect = result->aspect;
    setDragged(m_, result->crop);
    setNeedsRender();
}

// In crop mode this resets just the drag box, which still has to be committed. Outside it the
// stored crop changes at once, with an undo step if it really moved.
void MGDaveRodEditView::resetCropFromPanel() {
    m_.cropPreset = 2;
    m_.cropAspect = 0;
    if (m_.cropMode) {
        setDragged(m_, {});
    } else {
        const MGCropBox old = committed(m_);
        setCrop(0, 0, 1, 1);
        if (movedFrom(old, committed(m_))) {
            notifyAdjustmentsChanged();
            registerCropUndoFrom(old.l, old.t, old.r, old.b);
        }
    }
    setNeedsRender();
}

void MGDaveRodEditView::revealCropSection() {
    if (panel_.expand(sectionCrop)) {
        clampPanelScroll();
        link_.mgHostCurveFrameChanged();
    }
    const MGRawLayout L = currentLayout();
    const MGRect header = L.sectionHeaders[sectionCrop];
    const MGRect body = L.sectionBodies[sectionCrop];
    const MGRect& view = L.scrollRect;
    if (header.empty() || view.height() < 1) return;
    const float targetBottom = body.empty() ? header.bottom : body.bottom;
    if (header.top > view.top && targetBottom < view.bottom) return;
    const float down = targetBottom - view.bottom, toTop = header.top - view.top;
    // Takes the shorter scroll that shows the section. With a view from 100 to 700 and a section
    // from 600 to 900, it moves by 200. If the section ended at 1400, showing its end would take
    // 700, so it moves by 500 and puts the header at the top. A header above the view scrolls back
    // to the top edge.
    panel_.scrollBy(header.top >= view.top && down < toTop ? down : toTop);
    clampPanelScroll();
    link_.mgHostCurveFrameChanged();
}

void MGDaveRodEditView::clearCropRotation() {
    cropDrag_.end();
    m_.cropRotating = m_.cropRotHold = false;
    m_.cropRotDelta = 0;
}

void MGDaveRodEditView::enterCropMode() {
    m_.cropMode = true;
    clearCropRotation();
    m_.straightenMode = m_.lineActive = false;
    setDragged(m_, committed(m_));
    m_.panToolArmed = false;
    revealCropSection();
    // The stored crop may hide parts of the frame, and the user needs to see them to widen the
    // box.
    stages_->ensureUncroppedPreview();
    setNeedsRender();
    notifyToolChanged();
}

// Leaves the drag box untouched, because commitCrop reads it after this call; cancelCropMode
// restores it itself.
void MGDaveRodEditView::leaveCropMode() {
    m_.cropMode = false;
    clearCropRotation();
    m_.uncroppedDisplay = nullptr;
}

void MGDaveRodEditView::cancelCropMode() {
    if (!m_.cropMode) return;
    leaveCropMode();
    setDragged(m_, committed(m_));
    setNeedsRender();
    notifyToolChanged();
}

void MGDaveRodEditView::commitCrop() {
    if (!m_.cropMode) return;
    const MGCropBox old = committed(m_);
    leaveCropMode();
    const MGCropBox next = dragged(m_);
    // Runs after crop mode has ended, so a box that setCrop has limited or replaced also reaches
    // the drag box.
    setCrop(next.l, next.t, next.r, next.b);
    if (movedFrom(old, committed(m_))) {
        notifyAdjustmentsChanged();
        registerCropUndoFrom(old.l, old.t, old.r, old.b);
    }
    setNeedsRender();
    notifyToolChanged();
}

// A held zoom key overrides the pan, crop and straighten tools.
bool MGDaveRodEditView::zoomToolOwnsPreview() const {
    if (m_.zoomKeyDown) return true;
    return !(m_.panToolArmed || m_.cropMode || m_.straightenMode);
}

void MGDaveRodEditView::armTool(RawEditTool tool) {
    if (tool == RawEditTool::crop) {
        m_.panToolArmed = m_.straightenMode = m_.lineActive = false;
        if (!m_.cropMode) enterCropMode();
    } else {
        // Choosing another tool discards a crop that was not committed. Arming crop while it is
        // already active keeps the drag box.
        cancelCropMode();
        m_.straightenMode = tool == RawEditTool::straighten;
        m_.lineActive = false;
        m_.panToolArmed = tool == RawEditTool::pan;
    }
    setNeedsRender();
    notifyToolChanged();
}

void MGDaveRodEditView::cancelCamAnimation() {
    camMove_->cancel();
}

void MGDaveRodEditView::animateCameraTo(float zoom, float panX, float panY) {
    camMove_->start(zoom, panX, panY);
}

// Lets a step that jumps the camera be shown as a movement: it runs the step, notes where the
// camera ends up, puts the old camera back and animates from there to the noted position.
void MGDaveRodEditView::animateCameraApplying(const std::function<void()>& step) {
    const float z = m_.zoom, px = m_.panX, py = m_.panY;
    step();
    const float z1 = m_.zoom, px1 = m_.panX, py1 = m_.panY;
    m_.zoom = z;
    m_.panX = px;
    m_.panY = py;
    animateCameraTo(z1, px1, py1);
}

void MGDaveRodEditView::disarmTools() {
    armTool(RawEditTool::zoom);
}

}  // namespace cameraraw
