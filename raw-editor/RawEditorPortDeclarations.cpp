#include "raw-editor/RawEditorPortDeclarations.hpp"

#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace cameraraw {

void declareRawEditorPorts(platform::PortRegistry& registry) {
    // The editor's window environment; viewPorts and systemEngine fall back
    // to their defaults when unset.
    const auto editor = registry.members("RawEditWindowController.environment",
                                         &RawEditWindowController::environment);
    using Env = RawEditWindowEnvironment;
    editor("makeWindow", &Env::makeWindow);
    editor("isOffline", &Env::isOffline);
    editor("neutralRender", &Env::neutralRender);
    editor("adoptOfflineRender", &Env::adoptOfflineRender);
    editor("refuseVectorDocument", &Env::refuseVectorDocument);
    editor("previewOnlyNotice", &Env::previewOnlyNotice);
    editor("warn", &Env::warn);
    editor("beep", &Env::beep);
    editor("makeOFXPalette", &Env::makeOFXPalette);
    editor("palettes", &Env::palettes);
    editor("filmEngineStatus", &Env::filmEngineStatus);
    registry.declare("MGDaveRodEditView.cachedRenderResolver",
                     [] { return static_cast<bool>(MGDaveRodEditView::cachedRenderResolver()); });
}

}  // namespace cameraraw
