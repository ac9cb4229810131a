// The grid's rename dialog: refuses a photo open in an editor, asks for the
// new base name (a sheet of the grid's window when it has one) and shows the
// service's refusal. Main thread only.
#pragma once

#include <memory>

#include "platform/URL.hpp"

class QWidget;

namespace quillmarsh {

class GridRename;

// Nothing happens after the dialog closes once `rename` is gone.
void presentGridRename(QWidget* grid, const std::shared_ptr<GridRename>& rename,
                       const platform::URL& photo);

}  // namespace quillmarsh
