#include "camera-raw/CameraRawPortDeclarations.hpp"

#include "camera-raw/MGFileOrientationHint.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"

namespace cameraraw {

void declareCameraRawPorts(platform::PortRegistry& registry) {
    registry.declare("MGOrientationHook", &MGHasOrientationHook);
    registry.declare("MGProxyExporter.heicWriter", &MGProxyExporter::hasHEICWriter);
    registry.declare("MGRawDevelopRenderer.ofxRenderer", &MGRawDevelopRenderer::hasOFXRenderer);
    registry.declare("RawEditorOpenFiles.refreshHandler", &RawEditorOpenFiles::hasRefreshHandler);
    registry.declare("RawEditHistory.assetIDProvider", &RawEditHistory::hasAssetIDProvider);
    registry.declare("RawEditHistory.onHistoryChanged", &RawEditHistory::hasOnHistoryChanged);
    registry.declare("RawEditHistory.thumbnailRenderer", &RawEditHistory::hasThumbnailRenderer);
}

}  // namespace cameraraw
