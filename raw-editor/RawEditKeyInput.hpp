// The keyboard of the RAW editor view: what each key does (save, undo and
// redo, the zoom key, crop, straighten, reset, zoom steps, fit, the space
// bar's pan and tap, Escape, stepping to the neighbouring photo), the
// Option key while zooming and the loss of focus. The keys held and the
// gestures they start live in the view's pointer state, what the painters
// show in the editor's model; both outlive it. Owned by the view and used
// on the main thread; no lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "raw-editor/RawEditInputEvents.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace platform {
class UndoManager;
}  // namespace platform

namespace cameraraw {

class RawEditCamera;
class RawEditCropTool;
class RawEditHostLink;
class RawEditPointerState;
class RawEditProfileList;

class RawEditKeyInput {
public:
    struct Parts {
        RawEditorModel& model;
        RawEditPointerState& pointer;
        RawEditCamera& camera;
        RawEditCropTool& crop;
        RawEditProfileList& profileList;
        RawEditHostLink& link;
        std::shared_ptr<platform::UndoManager> undo;
    };
    struct Hooks {
        std::function<MGRawLayout()> layout;
        std::function<void()> needsRender;
        // The view wants painting without a new frame.
        std::function<void()> needsDisplay;
        std::function<void()> toolChanged;
        std::function<void(const std::string&)> status;
        std::function<void()> resetAll;
        // Starts a save in a mode of the save buttons (1: "Save TIFF sRGB").
        std::function<void(int mode)> save;
    };
    // `diagnostics`: the zoom key writes "[ZOOM]" lines to the log.
    RawEditKeyInput(Parts parts, Hooks hooks, bool diagnostics);

    // True when the view used the key.
    bool keyDown(MGRawKey key, const MGRawModifiers& mods, bool isRepeat);
    bool keyUp(MGRawKey key);
    void modifiersChanged(const MGRawModifiers& mods);
    void resignFocus();

private:
    Parts p_;
    Hooks hooks_;
    bool diagnostics_;
};

}  // namespace cameraraw
