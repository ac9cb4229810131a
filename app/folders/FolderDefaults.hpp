// The folder manager's defaults keys: the favourites, the last folder and its
// scroll offset, and whether subfolders are listed. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct FolderDefaults {
    // A list of records {"path", "bookmark"} (older builds: a list of paths).
    static constexpr platform::DefaultsKey<platform::Value> favorites{
        "com.mossgardener.mappedFolders"};
    // A record {"path", "bookmark"} (older builds: the path).
    static constexpr platform::DefaultsKey<platform::Value> lastDirectory{
        "com.mossgardener.lastDirectory"};
    // Points from the top of the last folder's grid.
    static constexpr platform::DefaultsKey<double> lastScrollOffset{
        "com.mossgardener.lastScrollOffset", 0};
    static constexpr platform::DefaultsKey<bool> showSubfolders{"BTShowSubfolders", false};
};

}  // namespace quillmarsh
