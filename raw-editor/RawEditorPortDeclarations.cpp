#include "raw-editor/RawEditorPortDeclarations.hpp"

#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"
#include "raw-editor/RawEditOFXStep.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace cameraraw {

void declareRawEditorPorts(platform::PortRegistry& registry) {
    registry.declare("RawEditOFXStep.liveInstanceHost", &RawEditOFXStep::hasLiveInstanceHost);
    registry.declare("MGDaveRodEditView.cachedRenderResolver", &MGDaveRodEditView::hasCachedRenderResolver);
    // The editor's window environment; viewPorts and systemEngine fall back
    // to their defaults when unset.
    const auto editor =
        registry.members("RawEditWindowController.environment", &RawEditWindowController::environment);
    using Env = RawEditWindowEnvironment;
    editor("makeWindow", &Env::makeWindow);
    editor("filteredImages", &Env::filteredImages);
    editor("allImages", &Env::allImages);
    editor("selectInBrowser", &Env::selectInBrowser);
    editor("isOffline", &Env::isOffline);
    editor("neutralRender", &Env::neutralRender);
    editor("adoptOfflineRender", &Env::adoptOfflineRender);
    editor("refuseVectorDocument", &Env::refuseVectorDocument);
    editor("previewOnlyNotice", &Env::previewOnlyNotice);
    editor("warn", &Env::warn);
    editor("beep", &Env::beep);
    editor("snapshot", &Env::snapshot);
    editor("colorProfileChoices", &Env::colorProfileChoices);
    editor("ofxPlugins", &Env::ofxPlugins);
    editor("makeOFXPalette", &Env::makeOFXPalette);
    editor("ofxScanned", &Env::ofxScanned);
    editor("ofxPluginLabel", &Env::ofxPluginLabel);
    editor("palettes", &Env::palettes);
    registry.declare("PresetHoverPreviewCenter.renderer",
                     [] { return PresetHoverPreviewCenter::shared().hasRenderer(); });
}

}  // namespace cameraraw
