// The ports of the shell that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declareShellPorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
