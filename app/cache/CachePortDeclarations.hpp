// The ports of the image cache that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declareCachePorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
