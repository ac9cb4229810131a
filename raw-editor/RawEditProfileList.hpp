// The colour-profile list of the RAW editor's panel: opened on the chosen
// row (scrolled to show it), rows of 24 points under the pointer, a wheel
// scroll within it, and a press that picks a row and closes it; a press,
// a scroll or a key outside closes it. Its open state, hover and scroll
// live in the editor's model, which the painters read and which outlives
// it. Owned by the view and used on the main thread inside the view's
// calls; no lock.
#pragma once

#include <functional>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditProfileList {
public:
    struct Hooks {
        // The view's height in points.
        std::function<float()> viewHeight;
        // Chooses a row; true when it could be chosen.
        std::function<bool(int row)> select;
        std::function<void()> needsRender;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
    };
    RawEditProfileList(RawEditorModel& model, Hooks hooks);

    bool isOpen() const { return m_.profileOpen; }
    void toggle(const MGRawLayout& layout);
    // True when the list was open.
    bool close();
    // The open list's rectangle.
    MGRect rect(const MGRawLayout& layout) const;

    // A press while the list is open.
    void press(float x, float y, const MGRawLayout& layout);
    // A wheel's `d` points while it is open; false when the pointer is
    // outside the list, which then closes.
    bool scroll(float x, float y, float d, const MGRawLayout& layout);
    void hover(float x, float y, const MGRawLayout& layout);
    // The pointer left the view.
    void clearHover();

private:
    int rowAt(const MGRect& list, float x, float y) const;

    RawEditorModel& m_;
    Hooks hooks_;
};

}  // namespace cameraraw
