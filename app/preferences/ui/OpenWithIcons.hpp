// The icon of where an edit of a file goes, for the viewer's edit button and
// the menus: the chosen or default application's icon at 16 points. Main
// thread; needs a QApplication.
#pragma once

#include <optional>

#include <QPixmap>

#include "platform/URL.hpp"

namespace quillmarsh {

// None for an edit in this program or when the desktop names no application.
std::optional<QPixmap> editTargetIcon(const platform::URL& file);

}  // namespace quillmarsh
