// Remembers a top-level window's frame in the user defaults under a frame
// name (the key windowFrameKey(name)), as the platform's frame autosave does.
// Main thread; the defaults outlive the window.
#pragma once

#include <string_view>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/UserDefaults.hpp"

class QWidget;

namespace platform::qt {

// The screens' available areas in pixels, the primary screen first.
std::vector<Rect> screenAreas();

// Restores the frame saved under `name` onto the present screens (see
// restoredWindowFrame) and true; false, leaving the window as it is, when
// none is saved or it shows on no screen. From then on the window's frame is
// saved under the name after it moves or changes size while shown, at most
// once per event-loop turn, and at once when it hides. The helper is a child
// of the window and goes with it.
bool autosaveWindowFrame(QWidget& window, std::string_view name, UserDefaults& defaults);

}  // namespace platform::qt
