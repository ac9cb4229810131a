// Points and rectangles of the palettes, and where a palette panel goes on
// screen. Screen coordinates in points with the origin at the top left and y
// growing downwards. Pure; any thread.
#pragma once

#include <optional>
#include <vector>

#include "platform/Geometry.hpp"

namespace quillmarsh {

using PalettePoint = platform::Point;
using PaletteRect = platform::Rect;

using platform::intersection;

enum class MGPaletteAnchor { topLeft, topRight, bottomCenter };

// The screens' visible areas in the system's order; the main screen first.
struct PaletteScreens {
    std::vector<PaletteRect> visibleFrames;
};

// The visible area of the screen that shows most of `rect` (the earlier one
// on a tie); none when it shows on no screen.
std::optional<PaletteRect> screenShowingMost(const PaletteRect& rect,
                                             const PaletteScreens& screens);

// The visible area of the screen that shows most of `rect`, else of the
// fallback window's screen, else of the main screen; none without screens.
std::optional<PaletteRect> paletteScreenFrame(const PaletteRect& rect,
                                              const PaletteScreens& screens,
                                              std::optional<PaletteRect> fallbackScreen = {});

// The origin of a panel of `size` placed first at `anchor` in `screenArea`
// (the owner's screen's visible area), narrowed to the owner's visible part
// when that is wider than 360 and higher than 280 points; 12 points in from
// the edges. Without a screen none: the caller centres the panel.
std::optional<PalettePoint> placePalette(const PaletteRect& panelFrame, MGPaletteAnchor anchor,
                                         std::optional<PaletteRect> ownerFrame,
                                         std::optional<PaletteRect> screenArea);

// The panel's origin pulled fully into `area` (left and top edges win when
// it does not fit); none when it moves by no more than half a point.
std::optional<PalettePoint> clampPaletteIntoArea(const PaletteRect& frame, const PaletteRect& area);

// After a drag: up to 16 points may hang off the left, right and bottom
// edges, the top edge never above the area; none when it moves by no more
// than half a point.
std::optional<PalettePoint> keepPaletteOnScreen(const PaletteRect& frame, const PaletteRect& area);

// A resize by the corner grip: the top and left edges stay where they were
// at the press; never below 120 points, nor closer than 8 points to the
// bottom and right of the visible area (4000 points without a screen).
struct PaletteResizeGrab {
    double fixedTop = 0;
    double grabOffsetToBottom = 0;
    double fixedLeft = 0;
    double grabOffsetToRight = 0;
};
PaletteResizeGrab beginPaletteResize(const PaletteRect& frame, PalettePoint mouse);
// The new frame; none when it moves by no more than half a point.
std::optional<PaletteRect> paletteResizeFrame(const PaletteResizeGrab& grab,
                                              const PaletteRect& current, PalettePoint mouse,
                                              bool resizeWidth, bool resizeHeight,
                                              double minimumWidth, double minimumHeight,
                                              std::optional<PaletteRect> visibleArea);

// The panel's rounded rectangle, `width` × `height` whole pixels with corners
// of `radius`, as disjoint full-pixel strips from the top down (rows of equal
// extent merged): the window's shape, and the region behind it that the
// desktop is asked to blur. Empty for an empty size.
std::vector<PaletteRect> roundedPanelStrips(int width, int height, double radius);

}  // namespace quillmarsh
