// The ports of the file commands that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declareFileCommandsPorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
