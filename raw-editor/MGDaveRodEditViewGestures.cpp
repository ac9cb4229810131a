// The panel's gestures of the RAW editor view besides buttons and sliders:
// the colour-profile list, the pointer's motion and its cursor.
#include <algorithm>
#include <cmath>

#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

// Follows the pointer while no button is held and chooses its cursor. An open profile list takes
// the motion for itself; otherwise the probe text under the pointer is stored and drawn again only
// if it differs. Leaving the view clears the hover state and the text. The cursor is worked out
// from the active tool and held keys without changing anything.
void MGDaveRodEditView::mouseMoved(float x, float y) {
    pointer_.setHoverPoint(x, y);
    const MGRawLayout L = currentLayout();
    if (profileList_.isOpen()) return profileList_.hover(x, y, L);
    std::string text = probe_.textAt(x, y, L);
    if (text == m_.probePixel) return;
    m_.probePixel = std::move(text);
    setNeedsRender();
}

void MGDaveRodEditView::mouseExited() {
    pointer_.clearHoverPoint();
    profileList_.clearHover();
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
        // A running rotation keeps its cursor even when the pointer has slipped off the rotation
        // handle, as long as it stays over the image area.
        if (m_.cropRotating ||
            (cropOverlayReady(m_) && cropHandleAtPoint(x, y, cropRectInViewForLayout(L)) ==
                                         RawEditCropDrag::rotationHandle))
            return MGRawCursor::rotate;
        return MGRawCursor::crosshair;
    }
    if (m_.straightenMode) return MGRawCursor::crosshair;
    // Prepared here because both the held zoom key and the armed zoom mode use it, on either side
    // of the pan tool.
    const MGRawCursor zoom = pointer_.zoomOutHeld() ? MGRawCursor::zoomOut : MGRawCursor::zoomIn;
    if (m_.zoomKeyDown) return zoom;
    if (m_.panToolArmed) return MGRawCursor::openHand;
    if (m_.zoomModeArmed) return zoom;
    return MGRawCursor::arrow;
}

}  // namespace cameraraw
