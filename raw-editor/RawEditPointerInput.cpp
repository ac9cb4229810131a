#include "raw-editor/RawEditPointerInput.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/log/FileLogger.hpp"
#include "raw-editor/RawEditCamera.hpp"
#include "raw-editor/RawEditColorWheels.hpp"
#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/RawEditCropTool.hpp"
#include "raw-editor/RawEditHSLFields.hpp"
#include "raw-editor/RawEditHostLink.hpp"
#include "raw-editor/RawEditPanelState.hpp"
#include "raw-editor/RawEditPixelProbe.hpp"
#include "raw-editor/RawEditPointerState.hpp"
#include "raw-editor/RawEditProfileList.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

namespace B = MGRawButton;

// Buttons hit by a press in the panel's scrolling part, in the order they are tried.
constexpr int fieldButtons[] = {B::preserveHighlights,
                                B::preserveColors,
                                B::filmSimulation,
                                B::gradingOpen,
                                B::gradingPower,
                                B::hslOpen,
                                B::hslPower,
                                B::preset,
                                B::lut,
                                B::lutPower,
                                B::ofx,
                                B::ofxPower,
                                B::ofxGear,
                                B::ofxParams,
                                B::printSimulation,
                                B::denoise,
                                B::lensEnable,
                                B::lensProfile,
                                B::cropTool,
                                B::cropSwap,
                                B::cropPresets.code(0),
                                B::cropPresets.code(1),
                                B::cropPresets.code(2),
                                B::cropPresets.code(3),
                                B::cropPresets.code(4),
                                B::cropPresets.code(5),
                                B::cropPresets.code(6),
                                B::cropPresets.code(7),
                                B::cropPresets.code(8),
                                B::lutDomain,
                                B::separationDebug,
                                B::profileList,
                                B::resetAll};
constexpr int footerButtons[] = {B::saveTIFF, B::saveAlias, B::cancel,      B::saveHDR,
                                 B::save,     B::resetAll,  B::saveTIFFsRGB};

}  // namespace

RawEditPointerInput::RawEditPointerInput(Parts parts, Hooks hooks,
                                         const EditorVariantTraits& traits)
    : m_(parts.model),
      pointer_(parts.pointer),
      panel_(parts.panel),
      camera_(parts.camera),
      crop_(parts.crop),
      hsl_(parts.hsl),
      wheels_(parts.wheels),
      profileList_(parts.profileList),
      probe_(parts.probe),
      link_(parts.link),
      hooks_(std::move(hooks)),
      traits_(traits) {}

void RawEditPointerInput::clampPanelScroll() {
    panel_.clampScroll(hooks_.layout());
}

void RawEditPointerInput::mouseDown(float x, float y, int clickCount, const MGRawModifiers& mods) {
    camera_.cancelAnimation();
    const MGRawLayout L = hooks_.layout();
    pointer_.setLastPoint(x, y);
    if (profileList_.isOpen()) return profileList_.press(x, y, L);
    if (m_.straightenMode && L.imageRect.contains(x, y)) {
        m_.lineActive = true;
        m_.lineP1 = m_.lineP2 = {x, y};
        hooks_.needsRender();
        return;
    }
    if (traits_.pointerDiagnostics)
        quillmarsh::logLine(
            fmt::format("[ZOOM] mouseDown space={:d} panTool={:d} zKey={:d} crop={:d} "
                        "straighten={:d} inPanel={:d}",
                        pointer_.spaceHeld(), m_.panToolArmed, m_.zoomKeyDown, m_.cropMode,
                        m_.straightenMode, L.panelRect.contains(x, y)));
    if ((pointer_.spaceHeld() || (m_.panToolArmed && !m_.zoomKeyDown)) &&
        !L.panelRect.contains(x, y)) {
        pointer_.beginSpacePan(x, y);
        return;
    }
    if (m_.cropMode && cropOverlayReady(m_) && L.imageRect.contains(x, y)) {
        if (clickCount >= 2)
            crop_.commitCrop();
        else
            crop_.beginDrag(x, y, L);
        return;
    }
    if (m_.zoomModeArmed && !L.panelRect.contains(x, y)) {
        pointer_.beginScrub(x, y, m_.zoom,
                            {L.imageRect.midX() + m_.panX, L.imageRect.midY() + m_.panY},
                            clickCount);
        return;
    }
    if (L.scrollTrack.contains(x, y)) {
        const MGRect& thumb = L.scrollThumb;
        const bool onThumb =
            x >= thumb.left && x < thumb.right && y >= thumb.top - 2 && y < thumb.bottom + 2;
        if (!onThumb) {
            panel_.scrollBy((y - thumb.midY()) * RawEditPanelState::scrollRatio(L));
            clampPanelScroll();
            link_.mgHostCurveFrameChanged();
        }
        panel_.beginScrollDrag(y);
        m_.pressedButton = MGRawButton::scrollThumb;
        hooks_.needsRender();
        return;
    }
    if (L.sectionHeaders[sectionVectorscope].contains(x, y)) {
        m_.pressedButton = MGRawPanelInlineButtonAt(L, x, y);
        hooks_.needsRender();
        return;
    }
    if (panel_.scopeSlotEnabled() && L.scopeRect.contains(x, y)) {
        wheels_.pressScope(x, y, clickCount, L.scopeRect);
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (headerToolRect(i, L).contains(x, y)) {
            m_.pressedButton = MGRawButton::tools.code(i);
            hooks_.needsRender();
            return;
        }
    if (hooks_.headerPresetRect(L).contains(x, y)) {
        m_.pressedButton = MGRawButton::headerPreset;
        hooks_.needsRender();
        return;
    }
    for (int code : footerButtons)
        if (!L.footerRect.empty() && MGRawButtonRect(L, code).contains(x, y)) {
            m_.pressedButton = code;
            hooks_.needsRender();
            return;
        }
    if (!L.scrollRect.contains(x, y)) return;
    if (const int code = MGRawPanelInlineButtonAt(L, x, y)) {
        m_.pressedButton = code;
        hooks_.needsRender();
        return;
    }
    if (const int field = MGHSLPlotAt(L, x, y); field >= 0) {
        hsl_.begin(field, x, y, clickCount, mods.option, L);
        return;
    }
    if (wheels_.press(x, y, clickCount, L)) return;
    for (int code : fieldButtons)
        if (MGRawButtonRect(L, code).contains(x, y)) {
            m_.pressedButton = code;
            hooks_.needsRender();
            return;
        }
    for (int i = 0; i < static_cast<int>(kMGAdjustSliderCount); ++i) {
        if (!L.sliderRows[static_cast<std::size_t>(i)].contains(x, y)) continue;
        if (clickCount >= 2) {
            m_.dragIndex = -1;
            hooks_.pressSlider(i, kMGAdjustSliders[static_cast<std::size_t>(i)].defaultValue, true);
            return;
        }
        m_.dragIndex = i;
        pointer_.moveSliderDrag(valueForSlider(i, x, L));
        hooks_.pressSlider(i, pointer_.sliderDragValue(), false);
        return;
    }
}

void RawEditPointerInput::mouseDragged(float x, float y) {
    const MGRawLayout L = hooks_.layout();
    if (crop_.dragging()) {
        crop_.dragTo(x, y, L);
    } else if (m_.lineActive) {
        m_.lineP2 = {x, y};
        const double length = std::hypot(m_.lineP2[0] - m_.lineP1[0], m_.lineP2[1] - m_.lineP1[1]);
        if (length >= 8)
            hooks_.status(MGFormatStraightenStatus(
                MGStraightenCorrection(m_.lineP1[0], m_.lineP1[1], x, y), length));
        hooks_.needsRender();
    } else if (pointer_.spacePanning()) {
        const auto by = pointer_.spacePanStep(x, y);
        camera_.panBy(by[0], by[1]);
    } else if (hsl_.active()) {
        hsl_.drag(x, y, L);
    } else if (wheels_.lumaDragging()) {
        wheels_.dragLuma(x, L);
    } else if (panel_.scrollDragging()) {
        panel_.dragScrollTo(y, L);
        clampPanelScroll();
        hooks_.needsRender();
        link_.mgHostCurveFrameChanged();
    } else if (wheels_.puckDragging()) {
        wheels_.dragPuck(x, y);
    } else if (pointer_.scrubbing()) {
        if (!pointer_.scrubMoves(x, y)) return;
        if (crop_.zoomToolOwnsPreview()) {
            const float z = RawEditCamera::clampZoom(pointer_.scrubZoomAt(x));
            const auto pan = pointer_.scrubPanAt(z, {L.imageRect.midX(), L.imageRect.midY()});
            camera_.scrubTo(z, pan[0], pan[1], L);
        } else {
            camera_.panBy(x - pointer_.lastPoint()[0], y - pointer_.lastPoint()[1]);
        }
    } else if (m_.dragIndex >= 0) {
        const float v = valueForSlider(m_.dragIndex, x, L);
        if (pointer_.moveSliderDrag(v)) {
            hooks_.setSlider(m_.dragIndex, v, false, false);
            hooks_.edited();
        }
    }
    pointer_.setLastPoint(x, y);
}

void RawEditPointerInput::mouseUp(float x, float y, const MGRawModifiers& mods) {
    const MGRawLayout L = hooks_.layout();
    if (pointer_.spacePanning()) {
        pointer_.endSpacePan();
        return;
    }
    if (panel_.scrollDragging()) {
        panel_.endScrollDrag();
        m_.pressedButton = 0;
        hooks_.needsRender();
        return;
    }
    if (hsl_.active()) {
        hsl_.end();
        return;
    }
    if (wheels_.lumaDragging() || wheels_.puckDragging()) {
        wheels_.release();
        return;
    }
    if (crop_.dragging()) {
        crop_.endDrag();
        return;
    }
    if (m_.lineActive) {
        m_.lineActive = false;
        const auto& p1 = m_.lineP1;
        const auto& p2 = m_.lineP2;
        const double length = std::hypot(p2[0] - p1[0], p2[1] - p1[1]);
        const double c = MGStraightenCorrection(p1[0], p1[1], p2[0], p2[1]);
        if (length >= 8 && std::fabs(c) >= 0.05) {
            const float old = m_.straightenDeg;
            crop_.setStraightenDeg(old + static_cast<float>(c));
            hooks_.adjustmentsChanged();
            crop_.registerStraightenUndoFrom(old);
        }
        hooks_.needsRender();
        return;
    }
    if (pointer_.scrubbing()) {
        const auto scrub = pointer_.endScrub();
        if (scrub.moved) return;
        const HalfImageRef shown = shownPreviewImage(m_);
        const bool direct = crop_.zoomToolOwnsPreview();
        if (scrub.clickCount >= 2) {
            camera_.fit();
        } else if (mods.option || m_.zoom > 1.001f) {
            if (direct)
                camera_.fit();
            else
                camera_.animateApplying([this] { camera_.fit(); });
        } else if (shown && m_.imageWidth > 0) {
            // At fit a click shows one picture pixel per view point.
            const float factor =
                (static_cast<float>(m_.imageWidth) / static_cast<float>(shown->width)) /
                std::max(camera_.fitScale(L), 1e-6f) / std::max(m_.zoom, 1e-6f);
            if (direct)
                camera_.zoomBy(factor, x, y);
            else
                camera_.animateApplying([&] { camera_.zoomBy(factor, x, y); });
        }
        return;
    }
    const int pressed = m_.pressedButton;
    const int dragged = m_.dragIndex;
    m_.pressedButton = 0;
    m_.dragIndex = -1;
    if (dragged < 0) {
        hooks_.fireButton(pressed, x, y, mods);
        if (!traits_.renderInFireButton) hooks_.needsRender();
        return;
    }
    hooks_.needsRender();
    hooks_.scopeUpdate();
    hooks_.adjustmentsChanged();
}

void RawEditPointerInput::scrollWheel(float x, float y, float dx, float dy, bool precise,
                                      const MGRawModifiers& mods) {
    if (traits_.pointerDiagnostics)
        quillmarsh::logLine(
            fmt::format("[ZOOM] scrollWheel dy={:.2f} mods=0x{:x}", dy, modifierFlags(mods)));
    camera_.cancelAnimation();
    const float d = precise ? dy : dy * 10;
    const MGRawLayout L = hooks_.layout();
    if (profileList_.isOpen() && profileList_.scroll(x, y, d, L)) return;
    if (L.panelRect.contains(x, y)) {
        panel_.scrollBy(-d);
        clampPanelScroll();
        hooks_.needsRender();
        link_.mgHostCurveFrameChanged();
        return;
    }
    if (precise && !mods.command && !mods.control && !mods.option) {
        camera_.panBy(std::isfinite(dx) ? dx : 0, std::isfinite(dy) ? dy : 0);
        return;
    }
    if (dy != 0) camera_.zoomBy(std::isfinite(dy) ? std::exp(0.005f * dy) : 1.0f, x, y);
}

void RawEditPointerInput::magnify(float x, float y, float magnification) {
    if (!hooks_.layout().imageRect.contains(x, y)) return;
    const float f = std::isfinite(magnification) ? std::max(1 + magnification, 0.05f) : 0.05f;
    camera_.zoomBy(f, x, y);
}

void RawEditPointerInput::middleMouseDown(float x, float y) {
    if (pointer_.middlePanning() || m_.dragIndex >= 0 || pointer_.scrubbing()) return;
    if (!hooks_.layout().imageRect.contains(x, y)) return;
    pointer_.beginMiddlePan(x, y);
}

void RawEditPointerInput::middleMouseDragged(float x, float y) {
    if (!pointer_.middlePanning()) return;
    const auto by = pointer_.middlePanStep(x, y);
    camera_.panBy(by[0], by[1]);
}

void RawEditPointerInput::middleMouseUp() {
    pointer_.endMiddlePan();
}

void RawEditPointerInput::mouseMoved(float x, float y) {
    pointer_.setHoverPoint(x, y);
    const MGRawLayout L = hooks_.layout();
    if (profileList_.isOpen()) return profileList_.hover(x, y, L);
    std::string text = probe_.textAt(x, y, L);
    if (text == m_.probePixel) return;
    m_.probePixel = std::move(text);
    hooks_.needsRender();
}

void RawEditPointerInput::mouseExited() {
    pointer_.clearHoverPoint();
    profileList_.clearHover();
    if (!m_.probePixel.empty()) {
        m_.probePixel.clear();
        hooks_.needsRender();
    }
}

MGRawCursor RawEditPointerInput::cursorAt(float x, float y) const {
    if (pointer_.spacePanning() || pointer_.middlePanning()) return MGRawCursor::closedHand;
    const MGRawLayout L = hooks_.layout();
    if (!L.imageRect.contains(x, y))
        return pointer_.spaceHeld() ? MGRawCursor::openHand : MGRawCursor::arrow;
    if (pointer_.spaceHeld()) return MGRawCursor::openHand;
    if (m_.cropMode) {
        if (m_.cropRotating ||
            (cropOverlayReady(m_) && cropHandleAtPoint(x, y, crop_.cropRectInViewForLayout(L)) ==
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
