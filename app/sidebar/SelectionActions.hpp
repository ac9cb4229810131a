// The files a command on the current browser selection acts on. Main thread:
// it reads the selection and the folder manager's published state.
#pragma once

#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class SelectionManager;
class FolderManager;

// The multi-selection in its order, else the single selected image; remote
// placeholders left out; empty while a suite application's documents fill the grid.
std::vector<platform::URL> selectionURLsForAction(const SelectionManager& selection,
                                                  FolderManager& folders);
// The same on the shared selection and folder manager.
std::vector<platform::URL> selectionURLsForAction();

}  // namespace quillmarsh
