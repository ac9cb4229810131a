// The panel's gestures of the RAW editor view besides buttons and sliders:
// the colour-profile list, the pointer's motion and its cursor.
#include <algorithm>
#include <cmath>

#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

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
