/*
 * Turns requests from assistive technology into editor actions, mostly through the hooks, with a
 * few direct writes to the shared model. Items are rebuilt on request, and their identifiers tie a
 * held item to its fresh copy and to change notices. The setters check the value, scroll the
 * control into view, apply the change and then notify; a completed press announces a changed
 * layout instead.
 */
#include "raw-editor/RawEditAXActions.hpp"

#include <algorithm>
#include <cmath>

namespace cameraraw {

RawEditAXActions::RawEditAXActions(RawEditorModel& model, Hooks hooks)
    : m_(model), hooks_(std::move(hooks)) {}

std::vector<MGRawAXItem> RawEditAXActions::items() {
    // The state comes first because the call refreshes the record that the layout is made for.
    const MGRawEditState& state = hooks_.state();
    const MGRawLayout L = hooks_.layout();
    return MGRawAXItems(state, L, hooks_.inputs(L));
}

bool RawEditAXActions::refreshItem(MGRawAXItem& item) {
    for (auto& fresh : items())
        if (fresh.identifier == item.identifier) {
            item = std::move(fresh);
            return true;
        }
    return false;
}

float RawEditAXActions::sliderValue(int slider) const {
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount)) return 0;
    return m_.adjust[static_cast<std::size_t>(slider)];
}

float RawEditAXActions::gradingLuma(int wheel) const {
    return wheel >= 0 && wheel < 4 ? m_.wheels.luma[static_cast<std::size_t>(wheel)] : 0;
}

void RawEditAXActions::revealRect(const MGRect& rect) {
    // A control that is not laid out (its section folded, or a slider the
    // panel never shows) has nothing to bring into sight.
    if (rect.empty()) return;
    const MGRect view = hooks_.layout().scrollRect;
    // With a view from 100 to 500, a rectangle from 480 to 520 gives 520 - 500 + 8 = 28; the 8
    // leaves a margin at the edge.
    float by = 0;
    if (rect.top < view.top)
        by = rect.top - view.top - 8;
    else if (rect.bottom > view.bottom)
        by = rect.bottom - view.bottom + 8;
    if (by == 0) return;
    hooks_.scrollPanelBy(by);
}

void RawEditAXActions::setSlider(int slider, float value) {
    // The finite test is needed because clamp would let a NaN through.
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount) || !std::isfinite(value))
        return;
    const auto s = static_cast<std::size_t>(slider);
    const float v = std::clamp(value, kMGAdjustSliders[s].minValue, kMGAdjustSliders[s].maxValue);
    if (v == m_.adjust[s]) return;
    revealRect(hooks_.layout().sliderRows[s]);
    m_.dragIndex = -1;
    hooks_.setSlider(slider, v);
    if (valueChanged_)
        valueChanged_("slider." + std::to_string(slider) + "." +
                      std::string(kMGAdjustSliders[s].name));
}

void RawEditAXActions::setGradingLuma(int wheel, float value) {
    if (wheel < 0 || wheel > 3 || !std::isfinite(value)) return;
    const auto w = static_cast<std::size_t>(wheel);
    const float v = std::round(std::clamp(value, -2.0f, 2.0f) * 100) / 100;
    // An unchanged value still goes on while the wheels are off, since setting it also switches
    // them on.
    if (v == m_.wheels.luma[w] && m_.wheelsEnabled) return;
    for (int slot = 0; slot < 3; ++slot)
        if (MGWheelOfSlot(slot) == wheel) {
            revealRect(hooks_.layout().wheelLumaTracks[static_cast<std::size_t>(slot)]);
        }
    // Undo is registered before the model is touched, while the old values are still there.
    hooks_.registerWheelsUndo();
    m_.wheelsEnabled = true;
    m_.wheels.luma[w] = v;
    hooks_.wheelsEdited();
    if (valueChanged_)
        valueChanged_("grading." + std::string(MGPanelWheelName(wheel)) + ".luminance");
}

void RawEditAXActions::performCode(int code) {
    hooks_.stopCamera();
    // Codes from 1000 up are rows of the profile list: 1003 chooses row 3.
    if (code >= 1000) {
        hooks_.closeProfileList();
        hooks_.chooseProfile(code - 1000);
        hooks_.needsRender();
        announceLayoutChanged();
        return;
    }
    MGRect r = hooks_.buttonRect(code, hooks_.layout());
    if (r.empty()) return;
    revealRect(r);
    // Scrolling moves the button, so its rectangle is read again; the old centre could miss it.
    r = hooks_.buttonRect(code, hooks_.layout());
    if (code != MGRawButton::profileList) hooks_.closeProfileList();
    m_.pressedButton = 0;
    m_.dragIndex = -1;
    hooks_.pressButton(code, r.midX(), r.midY());
    hooks_.needsRender();
    announceLayoutChanged();
}

}  // namespace cameraraw
