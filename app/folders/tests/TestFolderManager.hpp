// A folder manager for tests of its neighbours: nothing loaded at creation,
// its own selection, the shared services otherwise.
#pragma once

#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"

namespace quillmarsh::testing {

inline std::shared_ptr<FolderManager> makeTestFolderManager(
    std::shared_ptr<SelectionManager> selection = SelectionManager::create()) {
    FolderManager::Collaborators c;
    c.skipStartupLoads = true;
    c.selectionManager = std::move(selection);
    return FolderManager::create(std::move(c));
}

}  // namespace quillmarsh::testing
