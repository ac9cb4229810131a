/*
 * Applies window rules through the ProbeWindow interface alone, keeping no state of its own.
 * Fitting a window and refitting it share maximizeToVisibleFrame, while the close button functions
 * and the reopen choice are linked through the closable style that one removes and the other looks
 * for.
 */
#include "app/shell/MainWindowProbes.hpp"

namespace quillmarsh {

ProbeRect insideOfFrame(const ProbeRect& frame, const ProbeMargins& margins) {
    return {frame.x + margins.left, frame.y + margins.top,
            frame.width - margins.left - margins.right,
            frame.height - margins.top - margins.bottom};
}

void maximizeToVisibleFrame(ProbeWindow& window) {
    if (window.isFullScreen()) return;
    std::optional<ProbeRect> visible = window.screenVisibleFrame();
    if (!visible) visible = window.mainScreenVisibleFrame();
    if (!visible) return;
    // An equal frame is left alone, so repeated calls don't set it again.
    if (window.frame() == *visible) return;
    window.setFrame(*visible, window.isVisible());
}

bool fitAgainForFrame(ProbeWindow& window, const ProbeMargins& fittedWith) {
    if (window.frameMargins() == fittedWith) return false;
    maximizeToVisibleFrame(window);
    // True means the margins differed, even if the window was full screen and its frame stayed as
    // it was.
    return true;
}

void removeClosableStyle(ProbeWindow* window) {
    if (window && window->isClosable()) window->setClosable(false);
}

void restoreCloseButtons(std::span<ProbeWindow* const> windows) {
    for (ProbeWindow* window : windows)
        if (window && !window->isClosable()) window->setClosable(true);
}

ProbeWindow* reopenMainWindowChoice(std::span<ProbeWindow* const> windows) {
    const auto candidate = [](const ProbeWindow* w) {
        return w && !w->isPanel() && w->canBecomeMain();
    };
    // Two passes let a window without a close button win over a minimised one that stands earlier
    // in the list.
    for (ProbeWindow* window : windows)
        if (candidate(window) && !window->isClosable()) return window;
    for (ProbeWindow* window : windows)
        if (candidate(window) && window->isMinimized()) return window;
    return nullptr;
}

}  // namespace quillmarsh
