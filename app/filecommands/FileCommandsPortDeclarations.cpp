#include "app/filecommands/FileCommandsPortDeclarations.hpp"

#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FolderCommandScope.hpp"

namespace quillmarsh {

void declareFileCommandsPorts(platform::PortRegistry& registry) {
    registry.declare("FolderCommandScope.browserStateProvider",
                     &FolderCommandScope::hasBrowserStateProvider);
    registry.declare("BrowserUndo.undoManagerProvider",
                     [] { return BrowserUndo::shared().hasUndoManagerProvider(); });
    const auto service =
        registry.members("BrowserUndo.services", [] { return BrowserUndo::shared().services(); });
    service("currentDirectory", &BrowserUndoServices::currentDirectory);
    service("refreshCurrentFolder", &BrowserUndoServices::refreshCurrentFolder);
    service("sidecarsRestored", &BrowserUndoServices::sidecarsRestored);
    service("invalidateCache", &BrowserUndoServices::invalidateCache);
    service("isMirroredURL", &BrowserUndoServices::isMirroredURL);
    service("mirroredSidecarDidChange", &BrowserUndoServices::mirroredSidecarDidChange);
    service("isSyncEnabled", &BrowserUndoServices::isSyncEnabled);
    service("noteDiskChange", &BrowserUndoServices::noteDiskChange);
    service("scheduleRepublish", &BrowserUndoServices::scheduleRepublish);
    registry.declare("AutoRotateOnThumbnail.imageShownInGrid",
                     [] { return AutoRotateOnThumbnail::shared().hasImageShownInGrid(); });
}

}  // namespace quillmarsh
