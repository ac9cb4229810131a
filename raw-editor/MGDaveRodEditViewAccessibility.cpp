// The RAW editor view's side of assistive technology: the item list and the
// actions on it, which run through the same paths as the pointer.
#include <algorithm>
#include <cmath>

#include "camera-raw/DevelopPayloadSupport.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"

namespace cameraraw {

// Builds the list of accessible items from the refreshed edit state and the current layout, and
// carries out value changes and button actions for them. A setter drops bad indexes and non-finite
// numbers, limits the value and stops if nothing would change. Otherwise it scrolls the control
// into view, stores the value and reports a dotted key through axValueChanged_. Button codes end
// in fireButton, and codes from 1000 up choose a colour profile.
std::vector<MGRawAXItem> MGDaveRodEditView::axItems() {
    const MGRawEditState& state = refreshEditState();
    const MGRawLayout L = currentLayout();
    MGRawAXInputs in;
    in.headerPresetRect = headerPresetRectForLayout(L);
    in.profileListRect =
        MGProfileDropdownRect(L, static_cast<int>(m_.profileNames.size()), height_);
    return MGRawAXItems(state, L, in);
}

// Looks the item up by identifier in a newly built list. When the identifier is gone, the caller's
// item stays as it was and the result is false.
bool MGDaveRodEditView::axRefreshItem(MGRawAXItem& item) {
    for (auto& fresh : axItems())
        if (fresh.identifier == item.identifier) {
            item = std::move(fresh);
            return true;
        }
    return false;
}

float MGDaveRodEditView::axSliderValue(int slider) const {
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount)) return 0;
    return m_.adjust[static_cast<std::size_t>(slider)];
}

float MGDaveRodEditView::axGradingLuma(int wheel) const {
    return wheel >= 0 && wheel < 4 ? m_.wheels.luma[static_cast<std::size_t>(wheel)] : 0;
}

// Scrolls by the least amount that shows the rectangle with a margin of 8. With a view from 100 to
// 500 and a row from 520 to 544, it scrolls by 544 - 500 + 8 = 52.
void MGDaveRodEditView::axRevealRect(const MGRect& rect) {
    const MGRect view = currentLayout().scrollRect;
    float by = 0;
    if (rect.top < view.top)
        by = rect.top - view.top - 8;
    else if (rect.bottom > view.bottom)
        by = rect.bottom - view.bottom + 8;
    if (by == 0) return;
    panel_.scrollBy(by);
    clampPanelScroll();
    setNeedsRender();
    link_.mgHostCurveFrameChanged();
}

void MGDaveRodEditView::axSetSlider(int slider, float value) {
    // The finite test comes first because std::clamp passes NaN through unchanged.
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount) || !std::isfinite(value))
        return;
    const auto s = static_cast<std::size_t>(slider);
    const float v = std::clamp(value, kMGAdjustSliders[s].minValue, kMGAdjustSliders[s].maxValue);
    if (v == m_.adjust[s]) return;
    axRevealRect(currentLayout().sliderRows[s]);
    // Ends any slider drag, so that a later mouseDragged cannot overwrite this value.
    m_.dragIndex = -1;
    setSliderValue(slider, v, false, true);
    if (axValueChanged_)
        axValueChanged_("slider." + std::to_string(slider) + "." +
                        std::string(kMGAdjustSliders[s].name));
}

void MGDaveRodEditView::axSetGradingLuma(int wheel, float value) {
    if (wheel < 0 || wheel > 3 || !std::isfinite(value)) return;
    const auto w = static_cast<std::size_t>(wheel);
    const float v = std::round(std::clamp(value, -2.0f, 2.0f) * 100) / 100;
    // An unchanged value still goes on while the wheels are off, because setting it also turns
    // them on.
    if (v == m_.wheels.luma[w] && m_.wheelsEnabled) return;
    for (int slot = 0; slot < 3; ++slot)
        if (wheelOfSlot(slot) == wheel) {
            const MGRect track = currentLayout().wheelLumaTracks[static_cast<std::size_t>(slot)];
            if (!track.empty()) axRevealRect(track);
        }
    // The undo step records the present wheel values, so it must be registered before the new one
    // is stored.
    registerColorWheelsUndo();
    m_.wheelsEnabled = true;
    m_.wheels.luma[w] = v;
    pointer_.endLumaDrag();
    setNeedsRender();
    ofxTouchInteractive();
    notifyAdjustmentsChanged();
    if (axValueChanged_)
        axValueChanged_("grading." + std::string(colorWheelNames[w]) + ".luminance");
}

void MGDaveRodEditView::axPerformCode(int code) {
    cancelCamAnimation();
    // Code 1003 selects profile 3, for example.
    if (code >= 1000) {
        closeProfileDropdown();
        if (selectProfileIndex(code - 1000)) notifyAdjustmentsChanged();
        setNeedsRender();
        if (axLayoutChanged_) axLayoutChanged_();
        return;
    }
    MGRect r = rectForButton(code, currentLayout());
    if (r.empty()) return;
    axRevealRect(r);
    // Revealing may have scrolled the panel, so the rectangle is read again before its centre is
    // used.
    r = rectForButton(code, currentLayout());
    if (code != 4) closeProfileDropdown();
    m_.pressedButton = 0;
    m_.dragIndex = -1;
    fireButton(code, r.midX(), r.midY(), {});
    setNeedsRender();
    if (axLayoutChanged_) axLayoutChanged_();
}

}  // namespace cameraraw
