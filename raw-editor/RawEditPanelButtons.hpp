// The buttons of the RAW editor view's panel, header and footer: where each
// lies (the header's preset label measured in the preset font) and what the
// release of a pressed one does when it lies inside the button (grown by 3
// points for the section eyes and the resets), with the new frame after it
// as the editor's variant wants. Owns the label measurer; the values the
// buttons change live in the editor's model, which outlives it. Owned by the
// view and used on the main thread; no lock.
#pragma once

#include <functional>
#include <string>

#include "raw-editor/EditorVariant.hpp"
#include "raw-editor/RawEditInputEvents.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditCropTool;
class RawEditDevelopControls;
class RawEditHSLFields;
class RawEditHostLink;
class RawEditProfileList;

class RawEditPanelButtons {
public:
    struct Parts {
        RawEditorModel& model;
        RawEditHostLink& link;
        RawEditCropTool& crop;
        RawEditHSLFields& hsl;
        RawEditProfileList& profileList;
        RawEditDevelopControls& controls;
    };
    struct Hooks {
        std::function<MGRawLayout()> layout;
        std::function<void()> needsRender;
        // A new frame without a scope update.
        std::function<void()> redrawWithoutScope;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
        std::function<void(int section)> toggleSectionEye;
        std::function<void(int section)> toggleSection;
        std::function<void()> resetAll;
        // Starts a save: 0 "Save TIFF", 1 "Save TIFF sRGB", 2 "Save HDR".
        std::function<void(int mode)> save;
        // No LUT, no OpenFX plug-in; neither tells the window.
        std::function<void()> clearLUT;
        std::function<void()> clearOFX;
        std::function<void()> toggleOFXEnabled;
        std::function<void()> registerWheelsUndo;
        std::function<void(bool on)> setDenoise;
        // The lens correction taken again and the working images derived again.
        std::function<void()> lensChanged;
        // The lens profile back to automatic, with its undo and notice.
        std::function<void()> resetLensProfile;
    };
    RawEditPanelButtons(Parts parts, Hooks hooks, const EditorVariantTraits& traits);

    // The width of a label in the preset font; an estimate of 7.5 points a
    // character until one is set.
    void setLabelMeasurer(std::function<float(const std::string&)> measure) {
        labelMeasurer_ = std::move(measure);
    }
    MGRect headerPresetRect(const MGRawLayout& layout) const;
    // The rectangle a release of `code` is tested against (before growth).
    MGRect rectFor(int code, const MGRawLayout& layout) const;
    // The release of button `code` at a point.
    void fire(int code, float x, float y, const MGRawModifiers& mods);

private:
    void act(int code, float x, float y, const MGRawModifiers& mods);
    void flip(bool& flag);

    RawEditorModel& m_;
    RawEditHostLink& link_;
    RawEditCropTool& crop_;
    RawEditHSLFields& hsl_;
    RawEditProfileList& profileList_;
    RawEditDevelopControls& controls_;
    Hooks hooks_;
    const EditorVariantTraits& traits_;
    std::function<float(const std::string&)> labelMeasurer_;
};

}  // namespace cameraraw
