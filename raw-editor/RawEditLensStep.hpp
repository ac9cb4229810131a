// The lens corrections of the RAW editor view: the switch, the profile
// (automatic or named) with its undo, and the correction taken again from
// the file, the profile and the lens sliders, after which the working images
// are derived again through the decode stages. Owns the lens controls; the
// values the painters and the develop read live in the editor's model,
// which outlives it. Made with make(), used on the main thread; no lock. Its
// undo steps hold it weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "raw-editor/DevelopOptionControls.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace platform {
class UndoManager;
}  // namespace platform

namespace cameraraw {

class RawEditDecodeStages;

class RawEditLensStep : public std::enable_shared_from_this<RawEditLensStep> {
public:
    struct Hooks {
        std::function<void()> needsRender;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
    };
    static std::shared_ptr<RawEditLensStep> make(RawEditorModel& model, RawEditDecodeStages& stages,
                                                 std::shared_ptr<platform::UndoManager> undo,
                                                 Hooks hooks);

    // Automatic, or the named profile; no undo, no notice.
    void setProfileName(const std::optional<std::string>& name, bool isAuto);
    void setEnabled(bool enabled);
    // The correction taken again; while the lens database loads, again once
    // it is there.
    void refresh();
    // refresh(), the working images derived again and a new frame.
    void changed();
    // An undo step "Lens Profile" that gives the profile back as it is now.
    void registerUndo();
    // Back to the automatic profile with an undo step; the window is told.
    void resetProfile();

private:
    RawEditLensStep(RawEditorModel& model, RawEditDecodeStages& stages,
                    std::shared_ptr<platform::UndoManager> undo, Hooks hooks);

    RawEditorModel& m_;
    RawEditDecodeStages& stages_;
    std::shared_ptr<platform::UndoManager> undo_;
    Hooks hooks_;
    LensControls lens_;
};

}  // namespace cameraraw
