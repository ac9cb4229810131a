// The photos a favourite's "Publish Folder Online…" opens the publish window
// with. Blocking (it lists a folder): off the main thread.
#pragma once

#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

// A photo favourite alone; for a folder, its own browsable images (hidden
// files skipped, subfolders not entered) in a file browser's name order. A
// folder that cannot be listed gives none.
std::vector<platform::URL> favoritePhotosToPublish(const platform::URL& favorite, bool isPhoto);

}  // namespace quillmarsh
