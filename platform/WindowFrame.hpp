// A window's remembered frame: the defaults key it is kept under for a frame
// name, its stored text ("x y width height", whole pixels, top-left origin,
// y growing downwards) and where a stored frame goes on the present screens.
// Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Geometry.hpp"

namespace platform {

// "NSWindow Frame <name>".
std::string windowFrameKey(std::string_view name);

// The frame as stored text, each number rounded to a whole pixel.
std::string windowFrameText(const Rect& frame);

// The frame the text holds: exactly four finite numbers separated by blanks,
// width and height above zero; none otherwise.
std::optional<Rect> parseWindowFrameText(std::string_view text);

// `frame` shrunk to fit `area` and moved inside it.
Rect keepWindowOnScreen(const Rect& frame, const Rect& area);

// Where a saved frame goes on screens with these available areas: the screen
// that shows most of it (the earlier one on a tie) takes it, made no larger
// than that screen and pulled fully onto it. None when no screen shows any
// of it (its screen is gone) or there are no screens.
std::optional<Rect> restoredWindowFrame(const Rect& saved, std::span<const Rect> screens);

}  // namespace platform
