// The colour wheels in the RAW editor's panel and in the scope slot: a
// puck's drag (the drag's radius moves it across the wheel, held in the unit
// circle), a luminance bar's drag (-2 to 2 in steps of 0.01) and the double
// press that resets either. A drag registers one undo step (the puck's at
// its first move) and tells the window once, at its end. The wheels' values
// live in the editor's model, which the painters read and which outlives it;
// the drags in progress are its own. Owned by the view and used on the main
// thread; no lock.
#pragma once

#include <array>
#include <functional>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

class RawEditColorWheels {
public:
    struct Hooks {
        // Registers the wheels as they are now.
        std::function<void()> registerUndo;
        // A value changed during a drag: a new frame.
        std::function<void()> edited;
        std::function<void()> needsRender;
        // A drag ended: the scopes are brought up to date.
        std::function<void()> scopeUpdate;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
    };
    RawEditColorWheels(RawEditorModel& model, Hooks hooks);

    // A press on a panel wheel or luminance bar; false when it hits none.
    bool press(float x, float y, int clickCount, const MGRawLayout& layout);
    // A press on the global wheel in the scope slot `rect`.
    void pressScope(float x, float y, int clickCount, const MGRect& rect);

    bool lumaDragging() const { return lumaDragging_; }
    void dragLuma(float x, const MGRawLayout& layout);
    // Ends a luminance drag without telling the window.
    void endLumaDrag() { lumaDragging_ = false; }
    bool puckDragging() const { return puck_.active; }
    void dragPuck(float x, float y);
    // Ends either drag and tells the window of a change.
    void release();
    // Forgets the drags in progress (a new file).
    void cancel() { puck_.active = lumaDragging_ = false; }

private:
    using Point = std::array<float, 2>;
    struct PuckDrag {
        bool active = false, moved = false;
        Point from{0, 0};
        int index = 0;
        float radius = 1, x0 = 0, y0 = 0;
    };
    void beginPuckDrag(int wheel, float x, float y, float radius);

    RawEditorModel& m_;
    Hooks hooks_;
    PuckDrag puck_;
    bool lumaDragging_ = false;
    int lumaSlot_ = 0;
};

}  // namespace cameraraw
