// The main window's window rules: fitting it to its screen's visible frame,
// taking its close button away and giving close buttons back, and which
// window a reopen brings back. Written against a small window interface so
// the rules run headless; main thread. Frames are points.
#pragma once

#include <optional>
#include <span>

#include "platform/Geometry.hpp"

namespace quillmarsh {

using ProbeRect = platform::Rect;

// What a window manager's frame adds on each side of a window's inside.
struct ProbeMargins {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ProbeMargins&) const = default;
};

// The inside of a window whose frame, `margins` around the inside, is `frame`.
ProbeRect insideOfFrame(const ProbeRect& frame, const ProbeMargins& margins);

// One top-level window as the rules see it.
class ProbeWindow {
public:
    virtual ~ProbeWindow() = default;
    virtual bool isFullScreen() const = 0;
    // The visible frame of the window's own screen; none when it has no screen.
    virtual std::optional<ProbeRect> screenVisibleFrame() const = 0;
    // The main screen's visible frame; none without any screen.
    virtual std::optional<ProbeRect> mainScreenVisibleFrame() const = 0;
    // The window with its frame.
    virtual ProbeRect frame() const = 0;
    // The frame's margins as known now (none before a window manager framed it).
    virtual ProbeMargins frameMargins() const { return {}; }
    // `display`: redraw at once.
    virtual void setFrame(const ProbeRect& frame, bool display) = 0;
    virtual bool isVisible() const = 0;
    // The closable style: whether the window has its close button.
    virtual bool isClosable() const = 0;
    virtual void setClosable(bool closable) = 0;
    // For the reopen choice.
    virtual bool isPanel() const { return false; }
    virtual bool canBecomeMain() const { return true; }
    virtual bool isMinimized() const { return false; }
};

// Unless full screen: sets the frame to the visible frame of the window's
// screen (else the main screen's) when it differs; redraws only a visible window.
void maximizeToVisibleFrame(ProbeWindow& window);
// After the window manager framed the window: when the frame's margins
// differ from `fittedWith`, those known when it was fitted, fits it again with
// them (maximizeToVisibleFrame) and answers true.
bool fitAgainForFrame(ProbeWindow& window, const ProbeMargins& fittedWith);
// Takes the closable style away when the window has it; nothing without a window.
void removeClosableStyle(ProbeWindow* window);
// Gives the closable style back to every window that lacks it.
void restoreCloseButtons(std::span<ProbeWindow* const> windows);
// Among the windows that are not panels and can become main: the first without
// the closable style, else the first minimised one; none otherwise.
ProbeWindow* reopenMainWindowChoice(std::span<ProbeWindow* const> windows);

}  // namespace quillmarsh
