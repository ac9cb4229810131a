/*
 * Registers one grid-grouper port by name, together with the function that probes it.
 */
#include "app/browser/BrowserPortDeclarations.hpp"

#include "app/browser/GridGrouper.hpp"

namespace quillmarsh {

void declareBrowserPorts(platform::PortRegistry& registry) {
    registry.declare("GridGrouper.editsMask", &GridGrouper::hasEditsMask);
}

}  // namespace quillmarsh
