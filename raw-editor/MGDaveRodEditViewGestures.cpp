// The panel's gestures of the RAW editor view besides buttons and sliders:
// the colour-wheel pucks and luminance bars, the colour-profile list, the pointer's motion and its cursor.
#include <algorithm>
#include <cmath>

#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

float MGDaveRodEditView::lumaBarValue(const MGRect& track, float x) {
    const float t = std::clamp((x - track.left) / std::max(track.width(), 1.0f), 0.0f, 1.0f);
    return std::round((t * 2 - 1) * 2 * 100) / 100;
}

void MGDaveRodEditView::beginWheelDrag(int wheel, float x, float y, float radius) {
    pointer_.beginWheelDrag(wheel, x, y, radius, m_.wheels.x[static_cast<std::size_t>(wheel)],
                            m_.wheels.y[static_cast<std::size_t>(wheel)]);
}

void MGDaveRodEditView::dragWheel(float x, float y) {
    if (pointer_.firstWheelMove()) registerColorWheelsUndo();
    const auto puck = pointer_.wheelPuckAt(x, y);
    m_.wheelsEnabled = true;
    const auto w = static_cast<std::size_t>(pointer_.wheelIndex());
    m_.wheels.x[w] = puck[0];
    m_.wheels.y[w] = puck[1];
    setNeedsRender();
    ofxTouchInteractive();
}

bool MGDaveRodEditView::wheelPress(float x, float y, int clickCount, const MGRawLayout& L) {
    int onTrack = 0;
    const int slot = MGWheelSlotAt(L, &onTrack, x, y);
    if (slot < 0) return false;
    const auto w = static_cast<std::size_t>(MGWheelOfSlot(slot));
    const auto k = static_cast<std::size_t>(slot);
    if (clickCount >= 2) {
        pointer_.cancelWheelDrags();
        registerColorWheelsUndo();
        if (onTrack)
            m_.wheels.luma[w] = 0;
        else
            m_.wheels.x[w] = m_.wheels.y[w] = 0;
        setNeedsRender();
        notifyAdjustmentsChanged();
    } else if (!onTrack) {
        beginWheelDrag(static_cast<int>(w), x, y,
                       std::max(L.wheelRects[k].width() * 0.5f * 0.8f, 1.0f));
    } else {
        registerColorWheelsUndo();
        m_.wheelsEnabled = true;
        pointer_.beginLumaDrag(slot);
        m_.wheels.luma[w] = lumaBarValue(L.wheelLumaTracks[k], x);
        setNeedsRender();
        ofxTouchInteractive();
    }
    return true;
}

int MGDaveRodEditView::profileRowAt(const MGRect& list, float x, float y) const {
    if (!list.contains(x, y)) return -1;
    const float offset = y - (list.top + 4) + m_.profileScroll;
    if (offset < 0) return -1;
    const auto row = static_cast<std::size_t>(offset / 24);
    return row < m_.profileNames.size() ? static_cast<int>(row) : -1;
}

void MGDaveRodEditView::mouseMoved(float x, float y) {
    pointer_.setHoverPoint(x, y);
    const MGRawLayout L = currentLayout();
    if (m_.profileOpen) {
        const int row = profileRowAt(
            MGProfileDropdownRect(L, static_cast<int>(m_.profileNames.size()), height_), x, y);
        if (row != m_.profileHover) {
            m_.profileHover = row;
            setNeedsRender();
        }
        return;
    }
    std::string text = probe_.textAt(x, y, L);
    if (text == m_.probePixel) return;
    m_.probePixel = std::move(text);
    setNeedsRender();
}

void MGDaveRodEditView::mouseExited() {
    pointer_.clearHoverPoint();
    if (m_.profileHover != -1) {
        m_.profileHover = -1;
        setNeedsRender();
    }
    if (!m_.probePixel.empty()) {
        m_.probePixel.clear();
        setNeedsRender();
    }
}

MGRawCursor MGDaveRodEditView::cursorAt(float x, float y) const {
    if (pointer_.spacePanning() || pointer_.middlePanning()) return MGRawCursor::closedHand;
    const MGRawLayout L = currentLayout();
    if (!L.imageRect.contains(x, y))
        return pointer_.spaceHeld() ? MGRawCursor::openHand : MGRawCursor::arrow;
    if (pointer_.spaceHeld()) return MGRawCursor::openHand;
    if (m_.cropMode) {
        if (m_.cropRotating ||
            (cropOverlayReady(m_) && cropHandleAtPoint(x, y, cropRectInViewForLayout(L)) ==
                                         RawEditCropDrag::rotationHandle))
            return MGRawCursor::rotate;
        return MGRawCursor::crosshair;
    }
    if (m_.straightenMode) return MGRawCursor::crosshair;
    const MGRawCursor zoom = pointer_.zoomOutHeld() ? MGRawCursor::zoomOut : MGRawCursor::zoomIn;
    if (m_.zoomKeyDown) return zoom;
    if (m_.panToolArmed) return MGRawCursor::openHand;
    if (m_.zoomModeArmed) return zoom;
    return MGRawCursor::arrow;
}

}  // namespace cameraraw
