// The lists the sidebar shows of the mirrored trees, worked out afresh from
// a snapshot of the catalogue on each call (one pass and a sort per list),
// and the opening of trees shown for the first time. Holds no state.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "app/sharedfolders/SharedFolderCatalog.hpp"
#include "app/sharedfolders/SharedFolderPlacement.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SharedFolderSidebarViews {
public:
    // What opening a surfaced tree reads and drives of the browser. Main thread.
    struct SurfacedTreeBrowser {
        std::function<std::optional<platform::URL>()> currentDirectory;
        std::function<void()> clearSearch;
        std::function<void()> clearCatalogTypeSelection;
        std::function<void(const platform::URL&)> navigateTo;
        // The shared folder manager.
        static SurfacedTreeBrowser folderManager();
    };

    // One visible folder per tree (its top wins, then the shortest display
    // path), devices' or shared ones, in the order of their display names.
    static std::vector<SharedFolderEntry> folders(const std::vector<SharedFolderEntry>& entries,
                                                  bool fromDevices);
    // Each Zelko library of the user's devices with its visible folders and
    // counts, in the order of their names.
    static std::vector<MirroredFolders::ZelkoLibrary> zelkoLibraries(
        const std::vector<SharedFolderEntry>& entries);
    // The visible favourite folders of devices without Zelko libraries.
    static std::vector<DeviceFavorites> deviceFavorites(
        const std::vector<SharedFolderEntry>& entries);
    // The folder holding a library's folders: the device directory, with the
    // folders' common first component when they all share one.
    static std::optional<platform::URL> zelkoLibraryDirectory(
        const std::vector<SharedFolderEntry>& folders);
    // Main thread: opens the first tree when no folder is open; every other
    // tree is only logged as ready.
    static void openSurfacedTrees(const std::vector<TreeToSurface>& trees,
                                  const SurfacedTreeBrowser& browser);
};

}  // namespace quillmarsh
