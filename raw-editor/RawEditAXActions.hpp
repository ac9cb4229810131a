// The RAW editor view's side of assistive technology: the panel's items as
// they are now and the actions on them, which run through the same paths as
// the pointer, and the notifiers that tell the widget of changed values (by
// identifier) and of a changed layout. Reads the editor's model, which
// outlives it; everything else goes through its hooks. Owned by the view and
// used on the main thread inside the view's calls; no lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raw-editor/RawEditAccessibility.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditAXActions {
public:
    struct Hooks {
        // The painters' record refreshed, and the layout for it.
        std::function<const MGRawEditState&()> state;
        std::function<MGRawLayout()> layout;
        std::function<MGRawAXInputs(const MGRawLayout&)> inputs;
        // The rectangle a press of a panel button is tested against.
        std::function<MGRect(int code, const MGRawLayout&)> buttonRect;
        // Scrolls the panel by points (held in range) and redraws.
        std::function<void(float by)> scrollPanelBy;
        // A slider set as by its row's drag end: no undo, the window told.
        std::function<void(int slider, float value)> setSlider;
        std::function<void()> registerWheelsUndo;
        // A wheel's value changed in the model: redraw, tell the window.
        std::function<void()> wheelsEdited;
        // Before every action: a running camera move stops.
        std::function<void()> stopCamera;
        std::function<void()> closeProfileList;
        // A row of the colour-profile list chosen.
        std::function<void(int row)> chooseProfile;
        // A release of a panel button at a point, without modifiers.
        std::function<void(int code, float x, float y)> pressButton;
        std::function<void()> needsRender;
    };

    RawEditAXActions(RawEditorModel& model, Hooks hooks);

    std::vector<MGRawAXItem> items();
    // False when the item is gone.
    bool refreshItem(MGRawAXItem& item);
    float sliderValue(int slider) const;
    float gradingLuma(int wheel) const;
    void revealRect(const MGRect& rect);
    void setSlider(int slider, float value);
    void setGradingLuma(int wheel, float value);
    void performCode(int code);
    void setNotifiers(std::function<void(const std::string& identifier)> valueChanged,
                      std::function<void()> layoutChanged) {
        valueChanged_ = std::move(valueChanged);
        layoutChanged_ = std::move(layoutChanged);
    }
    // Tells the widget that the panel's items moved or changed.
    void announceLayoutChanged() const {
        if (layoutChanged_) layoutChanged_();
    }

private:
    RawEditorModel& m_;
    Hooks hooks_;
    std::function<void(const std::string&)> valueChanged_;
    std::function<void()> layoutChanged_;
};

}  // namespace cameraraw
