// Asks the desktop to blur what lies behind a palette window, the nearest a
// Linux desktop comes to a window material blended behind the window: Qt
// has no such request, but X11 compositors that blur (KWin, and others that
// read its window property) take a region to blur. Main thread.
#pragma once

#include <QWidget>
#include <vector>

#include "app/palettes/PaletteGeometry.hpp"

namespace quillmarsh {

// The region in the window's points. True when the window manager says it
// blurs so; false where it does not, where the platform takes no such
// request (Wayland, offscreen) or the window has no native window yet.
bool requestBlurBehind(QWidget& window, const std::vector<PaletteRect>& region);

}  // namespace quillmarsh
