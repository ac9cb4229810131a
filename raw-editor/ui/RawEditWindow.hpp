// The RAW editor window on screen: a top-level QWidget holding the editing
// widget and the tone-curve widget over the develop panel, shown as a sheet
// on the main window or as a front window of its own. Its events go to the
// controller; it decides nothing. GUI thread.
#pragma once

#include <functional>
#include <memory>

class QWidget;

#include "raw-editor/RawEditWindowController.hpp"

namespace cameraraw {

// Makes the window of a controller (the environment's makeWindow).
std::unique_ptr<RawEditWindowPort> makeRawEditWindow(
    const RawEditWindowRequest& request, std::weak_ptr<RawEditWindowController> controller);

// Makes the floating button laid over an editor's content (its parent),
// kept 14 points from the left and 52 above the bottom.
using RawEditFloatingButton = std::function<QWidget*(QWidget* content)>;

// The environment with the Qt window, the beep, the warning alert and the
// history snapshot filled in, installed for every editor.
void installRawEditWindows(RawEditWindowEnvironment environment,
                           RawEditFloatingButton floatingButton = {});

// True for the window of an editor of either class (the main RAW editor's
// and the system-engine editor's).
bool isRawEditorWindow(const QWidget* window);

// Saves a PNG of the front editor window once it has drawn (for checks by eye).
bool saveFrontEditorWindow(const std::string& path);

}  // namespace cameraraw
