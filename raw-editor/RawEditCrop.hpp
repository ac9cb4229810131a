// The crop and straighten tool's geometry without the view: handles of the
// crop rectangle, what dragging one does (free or at a fixed aspect), the
// aspect presets and the orientation swap, and the level correction of a
// drawn line. Crops are normalised to the straightened image (0..1, y down);
// aspects are width over height in image pixels. Pure functions.
#pragma once

#include <optional>

#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {

struct MGCropBox {
    float l = 0, t = 0, r = 1, b = 1;
    bool operator==(const MGCropBox&) const = default;
};

// Handles: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right,
// 5 bottom, 6 bottom-left, 7 left (within 12 points); 8 inside; 9 outside.
int cropHandleAtPoint(float x, float y, const MGRect& crop);

// Left and top at most 5e-4, right and bottom at least 0.9995.
bool MGCropIsFullFrame(const MGCropBox& crop);

// The crop after dragging `handle` (0-8) from `start`: the pointer at
// (nx, ny) in the frame (0..1), moved by (dx, dy) frame widths and heights
// since the press. `aspect` > 0 with a known image size keeps the aspect.
MGCropBox MGCropDragged(int handle, const MGCropBox& start, float nx, float ny, float dx, float dy,
                        float aspect, float imageW, float imageH);

// The fixed aspect of preset 3-8 ("1:1" to "16:9"), long side over short; 0 otherwise.
float MGCropPresetFixedAspect(int preset);

// The largest box of `aspect` inside `crop`, on its centre, clamped to 0..1;
// `crop` itself when it is empty or the picture is under a pixel either way.
MGCropBox MGCropFitAspect(const MGCropBox& crop, float aspect, float imageW, float imageH);

// Preset 0, 1 or 3-8 applied to `crop`: the aspect it sets and the new box.
struct MGCropPresetResult {
    float aspect = 0;
    MGCropBox crop;
};
MGCropPresetResult MGCropApplyPreset(int preset, const MGCropBox& crop, float cameraAspect,
                                     float imageW, float imageH);

// The crop turned from landscape to portrait or back around its centre;
// `aspect` is inverted when set. None without the picture's size or for a
// crop under a pixel; no `crop` when the turned one would be under 0.05 (the
// inverted aspect still holds).
struct MGCropSwapResult {
    float aspect = 0;
    std::optional<MGCropBox> crop;
};
std::optional<MGCropSwapResult> MGCropSwapped(const MGCropBox& crop, float aspect, float imageW,
                                              float imageH);

// The live preview of a rotation drag: the turn of the picture about the
// centre of its `width` x `height` frame and the scale that keeps the turned
// picture covering the frame, already straightened by `startDeg`. None while
// nothing turns, below 0.01 degree or in a frame of a point or less.
struct MGRotationPreview {
    float degrees = 0;
    float scale = 1;
};
std::optional<MGRotationPreview> MGCropRotationPreview(bool rotating, bool held, float deltaDeg,
                                                       float startDeg, float width, float height);

// The angle that makes a line from (x1, y1) to (x2, y2) level or plumb.
double MGStraightenCorrection(double x1, double y1, double x2, double y2);

}  // namespace cameraraw
