#include "camera-raw/CameraRawPortDeclarations.hpp"

#include "camera-raw/MGDaveRodEditView.hpp"
#include "camera-raw/MGFileOrientationHint.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/PresetHoverPreviewCenter.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditOFXStep.hpp"
#include "camera-raw/RawEditWindowController.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"

namespace cameraraw {

void declareCameraRawPorts(platform::PortRegistry& registry) {
    registry.declare("MGOrientationHook", &MGHasOrientationHook);
    registry.declare("MGProxyExporter.heicWriter", &MGProxyExporter::hasHEICWriter);
    registry.declare("MGRawDevelopRenderer.ofxRenderer", &MGRawDevelopRenderer::hasOFXRenderer);
    registry.declare("RawEditOFXStep.liveInstanceHost", &RawEditOFXStep::hasLiveInstanceHost);
    registry.declare("MGDaveRodEditView.cachedRenderResolver", &MGDaveRodEditView::hasCachedRenderResolver);
    registry.declare("RawEditorOpenFiles.refreshHandler", &RawEditorOpenFiles::hasRefreshHandler);
    registry.declare("RawEditHistory.assetIDProvider", &RawEditHistory::hasAssetIDProvider);
    registry.declare("RawEditHistory.onHistoryChanged", &RawEditHistory::hasOnHistoryChanged);
    registry.declare("RawEditHistory.thumbnailRenderer", &RawEditHistory::hasThumbnailRenderer);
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
