// The ports of the search views that the launch installs, declared with
// their probes for the check of the program's composition.
#pragma once

#include "platform/PortRegistry.hpp"

namespace quillmarsh {

void declareSearchUIPorts(platform::PortRegistry& registry);

}  // namespace quillmarsh
