// The platform layer's ports that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace platform {

void declarePlatformPorts(PortRegistry& registry);

}  // namespace platform
