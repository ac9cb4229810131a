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

// Whether a translucent window shows what lies behind it: on X11 only while a
// compositing manager runs (it owns the "_NET_WM_CM_S0" selection); always on
// the other platforms. Without one an X server has nothing to blend with, and
// Qt's backing stores stop reaching the screen for windows shown after a
// translucent one.
bool desktopComposites();

}  // namespace quillmarsh
