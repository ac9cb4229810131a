/*
 * Registers two named checks; each asks the shared OfflineDiskShadow only when it is called, so
 * the answer is the state at that moment.
 */
#include "app/originals/OriginalsPortDeclarations.hpp"

#include "app/originals/OfflineDiskShadow.hpp"

namespace quillmarsh {

void declareOriginalsPorts(platform::PortRegistry& registry) {
    registry.declare("OfflineDiskShadow.sidecarChangeNote",
                     [] { return OfflineDiskShadow::shared().hasSidecarChangeNote(); });
    registry.declare("OfflineDiskShadow.neutralRenderer",
                     [] { return OfflineDiskShadow::shared().hasNeutralRenderer(); });
}

}  // namespace quillmarsh
