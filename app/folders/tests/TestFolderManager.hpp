// A folder manager for tests of its neighbours: nothing loaded at creation,
// its own selection, the shared services otherwise.
#pragma once

#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh::testing {

inline std::shared_ptr<FolderManager> makeTestFolderManager(
    std::shared_ptr<SelectionManager> selection = SelectionManager::create()) {
    auto c = FolderManager::standardCollaborators();
    c.skipStartupLoads = true;
    c.selectionManager = std::move(selection);
    return FolderManager::create(std::move(c));
}

// The same over its own settings and notification center (and a selection
// over those settings unless one is given).
inline std::shared_ptr<FolderManager> makeTestFolderManager(
    platform::UserDefaults& defaults, platform::NotificationCenter& center,
    std::shared_ptr<SelectionManager> selection = nullptr) {
    auto c = FolderManager::standardCollaborators();
    c.skipStartupLoads = true;
    c.defaults = &defaults;
    c.notificationCenter = &center;
    c.selectionManager = selection ? std::move(selection) : SelectionManager::create(defaults);
    return FolderManager::create(std::move(c));
}

}  // namespace quillmarsh::testing
