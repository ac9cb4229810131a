// The crop and straighten tool of the RAW editor view: the committed crop
// and the straighten angle with their undo, the crop mode with its drags,
// presets and rotation, and the arming of the view's tools. Writes what the
// painters show into the editor's model, which outlives it, and re-derives
// the working images through the decode stages. Made with make(), used on
// the main thread; no lock. Its undo steps hold it weakly.
#pragma once

#include <functional>
#include <memory>

#include "raw-editor/RawEditCropDrag.hpp"
#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace platform {
class UndoManager;
}  // namespace platform

namespace cameraraw {

class RawEditDecodeStages;

class RawEditCropTool : public std::enable_shared_from_this<RawEditCropTool> {
public:
    struct Hooks {
        std::function<void()> needsRender;
        // A develop value changed: the window is told.
        std::function<void()> adjustmentsChanged;
        std::function<void()> toolChanged;
        // Opens the panel's crop section and scrolls it into view.
        std::function<void()> revealSection;
    };
    static std::shared_ptr<RawEditCropTool> make(RawEditorModel& model, RawEditDecodeStages& stages,
                                                 std::shared_ptr<platform::UndoManager> undo,
                                                 Hooks hooks);

    // The setters clamp, re-derive the working images and render; no undo,
    // no notice.
    void setStraightenDeg(float degrees);
    void registerStraightenUndoFrom(float oldDegrees);
    // Edges in the wrong order, closer than 0.001 or not numbers give the
    // full frame.
    void setCrop(float left, float top, float right, float bottom);
    void registerCropUndoFrom(float left, float top, float right, float bottom);

    MGRect frameRectForLayout(const MGRawLayout& layout) const;
    MGRect cropRectInViewForLayout(const MGRawLayout& layout) const;

    void enterCropMode();
    void cancelCropMode();
    void commitCrop();
    // Presets 0-8 ("Used by Camera" ... "16:9").
    void applyPreset(int index);
    void swapAspect();
    void resetFromPanel();
    void armTool(RawEditTool tool);
    bool zoomToolOwnsPreview() const;

    // A drag in the crop overlay: a handle or, outside the crop, a turn.
    void beginDrag(float x, float y, const MGRawLayout& layout);
    void dragTo(float x, float y, const MGRawLayout& layout);
    void endDrag();
    bool dragging() const { return drag_.active(); }
    // Forgets a drag in progress without ending it (a new file).
    void abandonDrag() { drag_.end(); }

private:
    RawEditCropTool(RawEditorModel& model, RawEditDecodeStages& stages,
                    std::shared_ptr<platform::UndoManager> undo, Hooks hooks);
    bool frameSize(float& w, float& h) const;
    void beginRotation(float x, float y, const MGRawLayout& layout);
    void updateRotation(float x, float y);
    void endRotation();
    void clearRotation();
    void leaveCropMode();

    RawEditorModel& m_;
    RawEditDecodeStages& stages_;
    std::shared_ptr<platform::UndoManager> undo_;
    Hooks hooks_;
    RawEditCropDrag drag_;
};

}  // namespace cameraraw
