// Preset thumbnails in the editor's and the menu bar's preset menus: each
// picture 28 points high beside its name, the menu's icon column as wide as
// the widest of them. Main thread.
#pragma once

#include <QIcon>
#include <string>

class QMenu;

namespace cameraraw {

inline constexpr int menuThumbnailHeight = 28;

// The picture at `path` scaled to 28 points high; a null icon when it does
// not load.
QIcon menuThumbnail(const std::string& path);
// Widens the menu's icons to its widest thumbnail (a menu's icons are square).
void fitMenuIconsToThumbnails(QMenu& menu);

}  // namespace cameraraw
