// The pointer of the RAW editor view: which region a press lands in (the
// profile list, the straighten line, the pans, the crop overlay, the zoom
// scrub, the panel's scroll bar, the header and footer buttons, the inline
// fields, the wheels, the sliders), what a drag there changes and what the
// release does, the wheel, the pinch, the middle button, the motion over the
// view with its pixel probe, and the cursor. The gestures in progress live
// in the view's pointer state and its parts, what the painters show in the
// editor's model; all outlive it. Owned by the view and used on the main
// thread; no lock.
#pragma once

#include <functional>

#include "raw-editor/EditorVariant.hpp"
#include "raw-editor/RawEditInputEvents.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditCamera;
class RawEditColorWheels;
class RawEditCropTool;
class RawEditHSLFields;
class RawEditHostLink;
class RawEditPanelState;
class RawEditPixelProbe;
class RawEditPointerState;
class RawEditProfileList;

class RawEditPointerInput {
public:
    struct Parts {
        RawEditorModel& model;
        RawEditPointerState& pointer;
        RawEditPanelState& panel;
        RawEditCamera& camera;
        RawEditCropTool& crop;
        RawEditHSLFields& hsl;
        RawEditColorWheels& wheels;
        RawEditProfileList& profileList;
        RawEditPixelProbe& probe;
        RawEditHostLink& link;
    };
    struct Hooks {
        std::function<MGRawLayout()> layout;
        std::function<void()> needsRender;
        // A slider drag ended: the scopes are brought up to date.
        std::function<void()> scopeUpdate;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
        // A slider moved during a drag.
        std::function<void()> edited;
        std::function<void(const std::string&)> status;
        std::function<MGRect(const MGRawLayout&)> headerPresetRect;
        std::function<void(int slider, float value, bool undoable, bool notify)> setSlider;
        // A press on a slider's row sets it: stored, its lens state, a frame
        // and the scopes asked for even when the value stays; told on `notify`.
        std::function<void(int slider, float value, bool notify)> pressSlider;
        // The release of a pressed panel button.
        std::function<void(int code, float x, float y, const MGRawModifiers&)> fireButton;
    };
    RawEditPointerInput(Parts parts, Hooks hooks, const EditorVariantTraits& traits);

    // In view points, one call per event.
    void mouseDown(float x, float y, int clickCount, const MGRawModifiers& mods);
    void mouseDragged(float x, float y);
    void mouseUp(float x, float y, const MGRawModifiers& mods);
    // dy > 0 scrolls the panel up; `precise` for pixel deltas (a touchpad).
    void scrollWheel(float x, float y, float dx, float dy, bool precise,
                     const MGRawModifiers& mods);
    void magnify(float x, float y, float magnification);
    void middleMouseDown(float x, float y);
    void middleMouseDragged(float x, float y);
    void middleMouseUp();
    void mouseMoved(float x, float y);
    void mouseExited();
    MGRawCursor cursorAt(float x, float y) const;

private:
    // The panel's scroll held within its content after a change.
    void clampPanelScroll();

    RawEditorModel& m_;
    RawEditPointerState& pointer_;
    RawEditPanelState& panel_;
    RawEditCamera& camera_;
    RawEditCropTool& crop_;
    RawEditHSLFields& hsl_;
    RawEditColorWheels& wheels_;
    RawEditProfileList& profileList_;
    RawEditPixelProbe& probe_;
    RawEditHostLink& link_;
    Hooks hooks_;
    const EditorVariantTraits& traits_;
};

}  // namespace cameraraw
