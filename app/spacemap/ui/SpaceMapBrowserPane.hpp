// The Space Map pane wired to the browser: it follows the folder manager's
// current folder and favourites, selects through the selection manager and
// opens folders in the browser. Main thread only.
#pragma once

#include <QWidget>

#include "app/spacemap/SpaceMapPaneModel.hpp"

namespace quillmarsh {

class FolderManager;
class SelectionManager;

QWidget* makeBrowserSpaceMapPane(FolderManager& folders, SelectionManager& selection,
                                 SpaceMapByteText byteText, QWidget* parent);

}  // namespace quillmarsh
