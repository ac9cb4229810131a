// The ports of the RAW editor that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace cameraraw {

void declareRawEditorPorts(platform::PortRegistry& registry);

}  // namespace cameraraw
