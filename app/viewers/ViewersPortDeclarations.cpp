#include "app/viewers/ViewersPortDeclarations.hpp"

#include "app/viewers/FullscreenLevelSource.hpp"

namespace quillmarsh {

void declareViewersPorts(platform::PortRegistry& registry) {
    registry.declare("FullscreenLevelSource.memoryLookup", &FullscreenLevelSource::hasMemoryLookup);
}

}  // namespace quillmarsh
