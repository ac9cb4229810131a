// The inline HSL-curve fields of the RAW editor's panel: the flat curve list
// with its undo, and the gesture in a field. A press takes the point within
// 8 points or adds one, a double press removes it, Option clears the curve;
// a drag moves the point once past 4 points and pulling it 22 points out of
// the field removes it. A gesture registers one undo step at its first
// change and tells the window once, at its end. The curves and the gesture
// live in the editor's model, which the painters read and which outlives
// it. Made with make(), used on the main thread; no lock. Its undo steps
// hold it weakly.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace platform {
class UndoManager;
}  // namespace platform

namespace cameraraw {

class RawEditHSLFields : public std::enable_shared_from_this<RawEditHSLFields> {
public:
    struct Hooks {
        // The curves changed in the model: a new frame.
        std::function<void()> edited;
        std::function<void()> needsRender;
        std::function<void()> scopeUpdate;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
    };
    static std::shared_ptr<RawEditHSLFields> make(RawEditorModel& model,
                                                  std::shared_ptr<platform::UndoManager> undo,
                                                  Hooks hooks);

    // The flat list (per curve its count, then x, y pairs); no undo, no
    // notice.
    void setPoints(const std::vector<float>& points);
    // No curves: the points, the table and its switch go; no frame, no undo.
    void clear();
    // Registers the curves as they are now.
    void registerUndo();

    void begin(int field, float x, float y, int clickCount, bool option, const MGRawLayout& layout);
    void drag(float x, float y, const MGRawLayout& layout);
    void end();
    bool active() const { return m_.hslGesture.mode >= 0; }

private:
    RawEditHSLFields(RawEditorModel& model, std::shared_ptr<platform::UndoManager> undo,
                     Hooks hooks);
    void adopt(const std::vector<float>& points);

    RawEditorModel& m_;
    std::shared_ptr<platform::UndoManager> undo_;
    Hooks hooks_;
};

}  // namespace cameraraw
