/*
 * Gives the registry five named entries for the XMP sidecar redirect, the orientation service and
 * the undo hook, each with the address of a static "has" member of the class it names.
 */
#include "app/xmp/XMPPortDeclarations.hpp"

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"

namespace quillmarsh {

// Only addresses are passed, so nothing is asked of the three classes here.
void declareXMPPorts(platform::PortRegistry& registry) {
    registry.declare("XMPSidecarRedirect.resolve", &XMPSidecarRedirect::hasResolve);
    registry.declare("XMPSidecarRedirect.didWriteSidecar", &XMPSidecarRedirect::hasDidWriteSidecar);
    registry.declare("XMPOrientationService.embeddedOrientationResolver",
                     &XMPOrientationService::hasEmbeddedOrientationResolver);
    registry.declare("SidecarUndoHook.makeTransaction", &SidecarUndoHook::hasMakeTransaction);
    registry.declare("SidecarUndoHook.recordOutsideTransaction",
                     &SidecarUndoHook::hasRecordOutsideTransaction);
}

}  // namespace quillmarsh
