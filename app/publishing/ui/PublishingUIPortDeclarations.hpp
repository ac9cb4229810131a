// The ports of the publish windows that the launch installs, declared with
// their probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declarePublishingUIPorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
