// The develop controls of the RAW editor view by their reset codes
// (MGRawButton::controlResets, 80 to 115): a control's value set without
// undo or notice, the undo step that restores it ("Reset"), and the reset of
// one control to its rest value. The values live in the editor's model,
// which the painters read and which outlives it. Made with make(), used on
// the main thread; no lock. Its undo steps hold it weakly.
#pragma once

#include <functional>
#include <memory>

#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace platform {
class UndoManager;
}  // namespace platform

namespace cameraraw {

class RawEditDevelopControls : public std::enable_shared_from_this<RawEditDevelopControls> {
public:
    struct Hooks {
        std::function<void()> needsRender;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
        // The painters' record as it is now.
        std::function<const MGRawEditState&()> state;
        // Sets the denoise flag; decoding restarts where the variant wants.
        std::function<void(bool on)> setDenoiseFlag;
        // The lens correction taken again and the working images derived again.
        std::function<void()> lensChanged;
        // Register the colour wheels and the HSL curves as they are now.
        std::function<void()> registerWheelsUndo;
        std::function<void()> registerHSLUndo;
        // The lens profile back to automatic, with its undo and notice.
        std::function<void()> resetLensProfile;
        // The crop and straighten back to the full frame, from the panel.
        std::function<void()> resetCrop;
        // The HSL curves emptied, without undo or notice.
        std::function<void()> clearHSL;
    };
    static std::shared_ptr<RawEditDevelopControls> make(RawEditorModel& model,
                                                        std::shared_ptr<platform::UndoManager> undo,
                                                        Hooks hooks);

    // Set without undo or notice; slider values are clamped, and unknown
    // codes and NaN slider values change nothing.
    void apply(int code, float value, bool flag);
    // An undo step "Reset" that gives `code` its value of now.
    void registerUndo(int code);
    // Back to the rest value, with one undo step, when the control differs.
    void reset(int code);

private:
    RawEditDevelopControls(RawEditorModel& model, std::shared_ptr<platform::UndoManager> undo,
                           Hooks hooks);

    RawEditorModel& m_;
    std::shared_ptr<platform::UndoManager> undo_;
    Hooks hooks_;
};

}  // namespace cameraraw
