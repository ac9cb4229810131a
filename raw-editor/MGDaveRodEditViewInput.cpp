// The pointer side of the RAW editor view: which region a click lands in,
// what a drag there changes, the pointer's motion and its cursor, and the
// camera (zoom and pan) of the picture.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/log/FileLogger.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

// Buttons hit by a press in the panel's scrolling part, in the order they are tried.
constexpr int fieldButtons[] = {7,  8,  9,  21, 23, 22, 24, 18, 10, 19, 14, 17, 16, 15, 11, 31, 44,
                                45, 56, 55, 46, 47, 48, 49, 50, 51, 52, 53, 54, 13, 12, 4,  1};
// Code 1 is in both lists. It is tried here when the layout has a footer, and otherwise only
// inside the scrolling part.
constexpr int footerButtons[] = {2, 29, 30, 6, 3, 1, kMGRawSaveTIFFsRGBCode};

}  // namespace

// Tries the regions in a fixed order, and the first match takes the press. It only records what
// was pressed or starts a gesture; mouseDragged and mouseUp find out from that state what to do.
// Moving a test changes which region wins where two overlap.
void MGDaveRodEditView::mouseDown(float x, float y, int clickCount, const MGRawModifiers& mods) {
    // Otherwise a running camera movement would go on shifting the picture beneath the new
    // gesture.
    cancelCamAnimation();
    const MGRawLayout L = currentLayout();
    pointer_.setLastPoint(x, y);
    if (profileList_.isOpen()) return profileList_.press(x, y, L);
    if (m_.straightenMode && L.imageRect.contains(x, y)) {
        m_.lineActive = true;
        // Both ends start at the same point, so a click without a drag has length 0 and is ignored
        // on release.
        m_.lineP1 = m_.lineP2 = {x, y};
        setNeedsRender();
        return;
    }
    if (traits_.pointerDiagnostics)
        quillmarsh::logLine(
            fmt::format("[ZOOM] mouseDown space={:d} panTool={:d} zKey={:d} crop={:d} "
                        "straighten={:d} inPanel={:d}",
                        pointer_.spaceHeld(), m_.panToolArmed, m_.zoomKeyDown, m_.cropMode,
                        m_.straightenMode, L.panelRect.contains(x, y)));
    // The held zoom key suspends the pan tool but not the space bar.
    if ((pointer_.spaceHeld() || (m_.panToolArmed && !m_.zoomKeyDown)) &&
        !L.panelRect.contains(x, y)) {
        pointer_.beginSpacePan(x, y);
        return;
    }
    if (m_.cropMode && cropOverlayReady(m_) && L.imageRect.contains(x, y)) {
        // The second click of a double click commits the crop instead of starting another drag.
        if (clickCount >= 2)
            commitCrop();
        else
            crop_->beginDrag(x, y, L);
        return;
    }
    if (m_.zoomModeArmed && !L.panelRect.contains(x, y)) {
        // Nothing zooms yet. The scrub keeps the starting zoom, the picture's centre on screen and
        // the click count, and the release decides whether it was a click or a drag.
        pointer_.beginScrub(x, y, m_.zoom,
                            {L.imageRect.midX() + m_.panX, L.imageRect.midY() + m_.panY},
                            clickCount);
        return;
    }
    if (L.scrollTrack.contains(x, y)) {
        const MGRect& thumb = L.scrollThumb;
        // The thumb can be caught 2 points above and below its edges.
        const bool onThumb =
            x >= thumb.left && x < thumb.right && y >= thumb.top - 2 && y < thumb.bottom + 2;
        if (!onThumb) {
            // A press beside the thumb brings its centre to the pointer, and the drag then goes on
            // from there. With y at 300, the centre at 200 and a ratio of 3, the panel scrolls by
            // 300.
            panel_.scrollBy((y - thumb.midY()) * RawEditPanelState::scrollRatio(L));
            clampPanelScroll();
            link_.mgHostCurveFrameChanged();
        }
        panel_.beginScrollDrag(y);
        // Marks the thumb as pressed while it is dragged. mouseUp clears this code without firing
        // a button.
        m_.pressedButton = 59;
        setNeedsRender();
        return;
    }
    if (L.sectionHeaders[sectionVectorscope].contains(x, y)) {
        // The result may be 0 when no inline button is hit. The press is used up all the same, and
        // the release then fires nothing.
        m_.pressedButton = MGRawPanelInlineButtonAt(L, x, y);
        setNeedsRender();
        return;
    }
    if (panel_.scopeSlotEnabled() && L.scopeRect.contains(x, y)) {
        wheels_.pressScope(x, y, clickCount, L.scopeRect);
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (headerToolRect(i, L).contains(x, y)) {
            // The three header tools have the codes 25, 26 and 27.
            m_.pressedButton = 25 + i;
            setNeedsRender();
            return;
        }
    if (headerPresetRectForLayout(L).contains(x, y)) {
        m_.pressedButton = 20;
        setNeedsRender();
        return;
    }
    for (int code : footerButtons)
        if (!L.footerRect.empty() && MGRawButtonRect(L, code).contains(x, y)) {
            m_.pressedButton = code;
            setNeedsRender();
            return;
        }
    // From here on the targets scroll with the panel. This test keeps rows that have scrolled out
    // of sight from being hit beneath other parts.
    if (!L.scrollRect.contains(x, y)) return;
    if (const int code = MGRawPanelInlineButtonAt(L, x, y)) {
        m_.pressedButton = code;
        setNeedsRender();
        return;
    }
    // Field 0 is a valid hit, so a miss is a negative number here, unlike the button codes, where
    // 0 means none.
    if (const int field = MGHSLPlotAt(L, x, y); field >= 0) {
        hsl_->begin(field, x, y, clickCount, mods.option, L);
        return;
    }
    if (wheels_.press(x, y, clickCount, L)) return;
    for (int code : fieldButtons)
        if (MGRawButtonRect(L, code).contains(x, y)) {
            m_.pressedButton = code;
            setNeedsRender();
            return;
        }
    for (int i = 0; i < static_cast<int>(kMGAdjustSliderCount); ++i) {
        if (!L.sliderRows[static_cast<std::size_t>(i)].contains(x, y)) continue;
        if (clickCount >= 2) {
            // A double click resets the slider and leaves no drag active, so moving before the
            // release does not change the value again.
            m_.dragIndex = -1;
            setSliderValue(i, kMGAdjustSliders[static_cast<std::size_t>(i)].defaultValue, false);
            return;
        }
        // The slider jumps to the pressed position at once. The index tells mouseDragged which
        // slider to move and mouseUp that adjustments must be reported.
        m_.dragIndex = i;
        pointer_.moveSliderDrag(valueForSlider(i, x, L));
        setSliderValue(i, pointer_.sliderDragValue(), false, false);
        return;
    }
}

// One running gesture takes the motion, and the last point is updated at the end so that the next
// event measures its step from here.
void MGDaveRodEditView::mouseDragged(float x, float y) {
    const MGRawLayout L = currentLayout();
    if (crop_->dragging()) {
        crop_->dragTo(x, y, L);
    } else if (m_.lineActive) {
        m_.lineP2 = {x, y};
        const double length = std::hypot(m_.lineP2[0] - m_.lineP1[0], m_.lineP2[1] - m_.lineP1[1]);
        // Lines under 8 points give no reliable angle. Steps of 3 and 4 make a length of 5 and
        // show nothing, while 6 and 8 make 10 and show the correction.
        if (length >= 8)
            setStatus(MGFormatStraightenStatus(
                MGStraightenCorrection(m_.lineP1[0], m_.lineP1[1], x, y), length));
        setNeedsRender();
    } else if (pointer_.spacePanning()) {
        const auto by = pointer_.spacePanStep(x, y);
        panCameraBy(by[0], by[1]);
    } else if (hsl_->active()) {
        hsl_->drag(x, y, L);
    } else if (wheels_.lumaDragging()) {
        wheels_.dragLuma(x, L);
    } else if (panel_.scrollDragging()) {
        panel_.dragScrollTo(y, L);
        clampPanelScroll();
        setNeedsRender();
        link_.mgHostCurveFrameChanged();
    } else if (wheels_.puckDragging()) {
        wheels_.dragPuck(x, y);
    } else if (pointer_.scrubbing()) {
        // Leaving here also skips setLastPoint, so when the scrub finally counts as moved, a pan
        // includes the distance covered so far.
        if (!pointer_.scrubMoves(x, y)) return;
        if (zoomToolOwnsPreview()) {
            // The zoom is limited before the pan is worked out, so that the pan fits the zoom
            // really used.
            const float z = RawEditCamera::clampZoom(pointer_.scrubZoomAt(x));
            const auto pan = pointer_.scrubPanAt(z, {L.imageRect.midX(), L.imageRect.midY()});
            camera_.scrubTo(z, pan[0], pan[1], L);
        } else {
            panCameraBy(x - pointer_.lastPoint()[0], y - pointer_.lastPoint()[1]);
        }
    } else if (m_.dragIndex >= 0) {
        const float v = valueForSlider(m_.dragIndex, x, L);
        if (pointer_.moveSliderDrag(v)) {
            setSliderValue(m_.dragIndex, v, false, false);
            ofxTouchInteractive();
        }
    }
    pointer_.setLastPoint(x, y);
}

// Ends the gesture that is running and returns. Only when there is none does the release count for
// a pressed button or a slider.
void MGDaveRodEditView::mouseUp(float x, float y, const MGRawModifiers& mods) {
    const MGRawLayout L = currentLayout();
    if (pointer_.spacePanning()) {
        pointer_.endSpacePan();
        return;
    }
    if (panel_.scrollDragging()) {
        panel_.endScrollDrag();
        m_.pressedButton = 0;
        setNeedsRender();
        return;
    }
    if (hsl_->active()) {
        hsl_->end();
        return;
    }
    if (wheels_.lumaDragging() || wheels_.puckDragging()) {
        wheels_.release();
        return;
    }
    if (crop_->dragging()) {
        crop_->endDrag();
        return;
    }
    if (m_.lineActive) {
        m_.lineActive = false;
        const auto& p1 = m_.lineP1;
        const auto& p2 = m_.lineP2;
        const double length = std::hypot(p2[0] - p1[0], p2[1] - p1[1]);
        const double c = MGStraightenCorrection(p1[0], p1[1], p2[0], p2[1]);
        // Applies the same length limit as the drag and also ignores corrections under 0.05
        // degrees.
        if (length >= 8 && std::fabs(c) >= 0.05) {
            const float old = m_.straightenDeg;
            // The correction adds to the present angle: 2 degrees and a line asking for 1.5 give
            // 3.5, within the limit of setStraightenDeg.
            setStraightenDeg(old + static_cast<float>(c));
            notifyAdjustmentsChanged();
            registerStraightenUndoFrom(old);
        }
        setNeedsRender();
        return;
    }
    if (pointer_.scrubbing()) {
        const auto scrub = pointer_.endScrub();
        // A scrub that moved has already zoomed or panned, so only a still click goes on to the
        // zoom steps below.
        if (scrub.moved) return;
        const HalfImageRef shown = shownPreviewImage(m_);
        const bool direct = zoomToolOwnsPreview();
        if (scrub.clickCount >= 2) {
            fitPreview();
        } else if (mods.option || m_.zoom > 1.001f) {
            if (direct)
                fitPreview();
            else
                animateCameraApplying([this] { fitPreview(); });
        } else if (shown && m_.imageWidth > 0) {
            // At fit a click shows one picture pixel per view point.
            const float factor =
                (static_cast<float>(m_.imageWidth) / static_cast<float>(shown->width)) /
                std::max(camera_.fitScale(L), 1e-6f) / std::max(m_.zoom, 1e-6f);
            // For a picture 6000 pixels wide, shown from a 3000-pixel preview at a fit scale of
            // 0.25 and zoom 1, the factor is 2 / 0.25 / 1 = 8. The zoom is immediate when the zoom
            // tool owns the preview and animated otherwise.
            if (direct)
                zoomBy(factor, x, y);
            else
                animateCameraApplying([&] { zoomBy(factor, x, y); });
        }
        return;
    }
    const int pressed = m_.pressedButton;
    const int dragged = m_.dragIndex;
    // Both are cleared before fireButton runs, so the action does not find a press still held.
    m_.pressedButton = 0;
    m_.dragIndex = -1;
    if (dragged < 0) {
        if (pressed) fireButton(pressed, x, y, mods);
        // With this trait set, asking for a new picture is left to fireButton.
        if (!traits_.renderInFireButton) setNeedsRender();
        return;
    }
    setNeedsRender();
    // Reports the slider's change once, after the whole drag.
    notifyAdjustmentsChanged();
}

void MGDaveRodEditView::scrollWheel(float x, float y, float dx, float dy, bool precise,
                                    const MGRawModifiers& mods) {
    if (traits_.pointerDiagnostics)
        quillmarsh::logLine(
            fmt::format("[ZOOM] scrollWheel dy={:.2f} mods=0x{:x}", dy, modifierFlags(mods)));
    cancelCamAnimation();
    // A wheel that is not precise has its steps scaled up for lists and the panel: 3 becomes 30.
    // The zoom below uses the unscaled dy.
    const float d = precise ? dy : dy * 10;
    const MGRawLayout L = currentLayout();
    // If the open list does not take the scroll, it goes on to the panel or the picture.
    if (profileList_.isOpen() && profileList_.scroll(x, y, d, L)) return;
    if (L.panelRect.contains(x, y)) {
        panel_.scrollBy(-d);
        clampPanelScroll();
        setNeedsRender();
        link_.mgHostCurveFrameChanged();
        return;
    }
    // Precise scrolling without these modifiers pans. With one of them, or from a stepped wheel,
    // it zooms.
    if (precise && !mods.command && !mods.control && !mods.option) {
        panCameraBy(std::isfinite(dx) ? dx : 0, std::isfinite(dy) ? dy : 0);
        return;
    }
    // The exponential makes opposite steps cancel out: 20 multiplies the zoom by about 1.105, and
    // -20 divides it by the same amount, unless a zoom limit steps in.
    if (dy != 0) zoomBy(std::isfinite(dy) ? std::exp(0.005f * dy) : 1.0f, x, y);
}

void MGDaveRodEditView::magnify(float x, float y, float magnification) {
    if (!currentLayout().imageRect.contains(x, y)) return;
    // The factor never falls below 0.05, so a pinch of -1.2 cannot produce a negative zoom.
    const float f = std::isfinite(magnification) ? std::max(1 + magnification, 0.05f) : 0.05f;
    zoomBy(f, x, y);
}

void MGDaveRodEditView::middleMouseDown(float x, float y) {
    // A second press, a slider drag or a scrub already under way keeps its hold on the pointer.
    if (pointer_.middlePanning() || m_.dragIndex >= 0 || pointer_.scrubbing()) return;
    if (!currentLayout().imageRect.contains(x, y)) return;
    pointer_.beginMiddlePan(x, y);
}

void MGDaveRodEditView::middleMouseDragged(float x, float y) {
    if (!pointer_.middlePanning()) return;
    const auto by = pointer_.middlePanStep(x, y);
    panCameraBy(by[0], by[1]);
}

void MGDaveRodEditView::middleMouseUp() {
    pointer_.endMiddlePan();
}

void MGDaveRodEditView::mouseMoved(float x, float y) {
    pointer_.setHoverPoint(x, y);
    const MGRawLayout L = currentLayout();
    if (profileList_.isOpen()) return profileList_.hover(x, y, L);
    std::string text = probe_.textAt(x, y, L);
    // Moving within an area that gives the same text causes no redraw.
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
    // A running pan shows the closed hand everywhere, even outside the image area, so this test
    // comes first.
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
    // The held key is tested before the pan tool and the armed mode after it, which matches how
    // mouseDown shares out the press.
    if (m_.zoomKeyDown) return zoom;
    if (m_.panToolArmed) return MGRawCursor::openHand;
    if (m_.zoomModeArmed) return zoom;
    return MGRawCursor::arrow;
}

}  // namespace cameraraw
