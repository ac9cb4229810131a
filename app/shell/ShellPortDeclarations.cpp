#include "app/shell/ShellPortDeclarations.hpp"

#include "app/shell/BTUpdater.hpp"
#include "app/shell/MenuCommands.hpp"

namespace quillmarsh {

void declareShellPorts(platform::PortRegistry& registry) {
    registry.declare("BTUpdater.presenter", [] { return BTUpdater::shared().hasPresenter(); });
    const auto hook = registry.members("MenuCommandHooks", &menuCommandHooks);
    using H = MenuCommandHooks;
    hook("preferencesHostShowing", &H::preferencesHostShowing);
    hook("showSettingsWindow", &H::showSettingsWindow);
    hook("checkForUpdates", &H::checkForUpdates);
    hook("startFolderShare", &H::startFolderShare);
    hook("feedbackPaletteVisible", &H::feedbackPaletteVisible);
    hook("showFeedbackPalette", &H::showFeedbackPalette);
    hook("hideFeedbackPalette", &H::hideFeedbackPalette);
    hook("currentDirectory", &H::currentDirectory);
    hook("canGoBack", &H::canGoBack);
    hook("canGoForward", &H::canGoForward);
    hook("goToParentFolder", &H::goToParentFolder);
    hook("goBack", &H::goBack);
    hook("goForward", &H::goForward);
    hook("undo", &H::undo);
    hook("redo", &H::redo);
    hook("editImageTarget", &H::editImageTarget);
}

}  // namespace quillmarsh
