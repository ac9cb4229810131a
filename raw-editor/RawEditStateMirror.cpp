/*
 * Keeps the painters' record current and feeds the model from the view's components. The copy
 * functions write into the model, so they have to run before refresh for their values to reach the
 * record.
 */
#include "raw-editor/RawEditStateMirror.hpp"

namespace cameraraw {

// The returned reference is to the one record held here, so its contents change at the next
// refresh.
const MGRawEditState& RawEditStateMirror::refresh(const RawEditorModel& m,
                                                  const RawEditPanelState& panel,
                                                  float backingScale) {
    refreshEditState(state_, m, backingScale);
    state_.scopeEyeOpen = !panel.scopeHidden();
    return state_;
}

void RawEditStateMirror::copyOFX(const RawEditOFXStep& ofx, RawEditorModel& m) {
    m.ofxIdentifier = ofx.pluginIdentifier().value_or("");
    m.ofxLabel = ofx.label().value_or("");
    m.ofxEnabled = ofx.enabled();
    m.ofxBusy = ofx.busy();
    m.ofxImage = ofx.bakedImage();
    // Without a parameter list the count is 0.
    m.ofxParamCount = ofx.params() ? ofx.params()->size() : 0;
}

void RawEditStateMirror::copyToneCurve(const ToneCurveState& curve, RawEditorModel& m) {
    m.curveXs = curve.xs;
    m.curveYs = curve.ys;
    m.curveLUT = curve.lut;
    m.curveOn = curve.on;
}

void RawEditStateMirror::copyProfiles(const ColorProfileChoice& profiles, RawEditorModel& m) {
    const std::size_t n = profiles.count();
    // The three lists are sized together, so one index addresses the same profile in each.
    m.profileNames.resize(n);
    m.profilePaths.resize(n);
    m.profileBad.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int at = static_cast<int>(i);
        m.profileNames[i] = profiles.nameAt(at);
        m.profilePaths[i] = profiles.pathAt(at);
        m.profileBad[i] = profiles.isBad(at) ? 1 : 0;
    }
    m.profileIndex = profiles.index();
    // Depends on the profile data being present, not on the selected index.
    m.profileInForce = !profiles.profileICC().empty();
}

}  // namespace cameraraw
