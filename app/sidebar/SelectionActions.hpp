// The files a command on the current browser selection acts on. Main thread:
// it reads the selection and the folder manager's published state.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class SelectionManager;
class FolderManager;

// The selected images of the grid on screen, in grid order; none while no
// grid is on screen. Installed at launch by whoever shows the grid.
using GridSelectionProvider = std::function<std::optional<std::vector<platform::URL>>()>;
void setGridSelectionProvider(GridSelectionProvider provider);

// Of the images the browser lists now: the live grid selection, else the
// stored multi-selection when it holds at least two of them and the focused
// image, else the focused image; with nothing listed, the focus as it is.
// Remote placeholders are left out; empty while a suite application's
// documents fill the grid.
std::vector<platform::URL> selectionURLsForAction(
    const SelectionManager& selection, FolderManager& folders,
    const std::optional<std::vector<platform::URL>>& gridSelection = std::nullopt);
// The same on the shared selection, folder manager and installed grid.
std::vector<platform::URL> selectionURLsForAction();

}  // namespace quillmarsh
