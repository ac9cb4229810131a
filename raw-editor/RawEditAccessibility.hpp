// The RAW editor's panel for assistive technology: one item per visible
// control of the picture, header, panel and footer, built afresh from the
// state mirror and the layout each time it is asked for. Every identifier is
// unique (the reset boxes of the two "Amount" sliders carry the slider's
// index as the slider items do). Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditState.hpp"

namespace cameraraw {

// What an item is to assistive technology.
enum class MGRawAXKind : int {
    picture = 0,  // the picture, or a colour wheel when `wheel` >= 0
    slider = 1,
    button = 2,
    checkBox = 3,
    powerSwitch = 4,
    tool = 5,
    popUp = 6,
    menuItem = 7,
    stepper = 8,
};

struct MGRawAXItem {
    MGRawAXKind kind = MGRawAXKind::button;
    int code = 0;     // the panel button code; 1000 + row for profile rows
    int slider = -1;  // develop slider index
    int wheel = -1;   // colour-wheel slot 0-2 of wheel and luminance items
    MGRect rect;
    MGRect visibleRect;  // rect within its clip; zero when they do not meet
    bool scrolls = false;
    std::string identifier, label, value;
    bool enabled = true;
    bool on = false;
};

// Everything the list reads besides the state and the layout.
struct MGRawAXInputs {
    MGRect headerPresetRect;
    MGRect profileListRect;  // the open profile list
};

std::vector<MGRawAXItem> MGRawAXItems(const MGRawEditState& state, const MGRawLayout& layout,
                                      const MGRawAXInputs& inputs);

// "neutral", or "hue 120 degrees, green, saturation 40%".
std::string MGRawWheelAXValue(float x, float y);
// "3 wheels" / "1 curve" style summaries, "Open…" for none.
std::string MGColorGradingSummary(const MGColorWheels& wheels);
std::string MGHSLCurvesSummary(const std::vector<float>& points, bool on);

}  // namespace cameraraw
