// The Space Map pane wired to the browser: it follows the folder manager's
// current folder and favourites, selects through the selection manager and
// opens folders in the browser. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/spacemap/SpaceMapPaneModel.hpp"

namespace quillmarsh {

class FolderManager;
class SelectionManager;

// A tile's picture from the shared image cache: the smallest cached level at
// hand; else the tiny level is asked for on the prefetch lane and its image
// read once it is made. Any thread.
void spaceMapCachedThumbnail(const std::string& path,
                             std::function<void(std::optional<QImage>)> deliver);

QWidget* makeBrowserSpaceMapPane(FolderManager& folders, SelectionManager& selection,
                                 SpaceMapByteText byteText, QWidget* parent);

}  // namespace quillmarsh
