// The ports of the RAW develop engine that the launch installs, declared with their
// probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace cameraraw {

void declareCameraRawPorts(platform::PortRegistry& registry);

}  // namespace cameraraw
