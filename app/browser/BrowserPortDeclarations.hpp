// The ports of the browser that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declareBrowserPorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
