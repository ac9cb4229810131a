// The ports of the grid that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declareGridPorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
