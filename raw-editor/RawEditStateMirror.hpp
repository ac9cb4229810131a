// The edit-state mirror of the RAW editor view: the painters' record
// (`MGRawEditState`) refreshed from the editor's model and panel, and the
// copies of the view's own components (the OpenFX step, the tone curve, the colour-profile
// choice) into the model that the record and the frames read. Owns only the
// record; main thread, no lock.
#pragma once

#include "raw-editor/LUTProfileControls.hpp"
#include "raw-editor/RawEditOFXStep.hpp"
#include "raw-editor/RawEditPanelState.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditorModel.hpp"
#include "raw-editor/ToneCurveEditorModel.hpp"

namespace cameraraw {

class RawEditStateMirror {
public:
    // The record brought up to date; `backingScale` is the display's.
    const MGRawEditState& refresh(const RawEditorModel& m, const RawEditPanelState& panel,
                                  float backingScale);
    const MGRawEditState& state() const { return state_; }

    static void copyOFX(const RawEditOFXStep& ofx, RawEditorModel& m);
    static void copyToneCurve(const ToneCurveState& curve, RawEditorModel& m);
    // The profile list, its flags and the selected index.
    static void copyProfiles(const ColorProfileChoice& profiles, RawEditorModel& m);

private:
    MGRawEditState state_;
};

}  // namespace cameraraw
