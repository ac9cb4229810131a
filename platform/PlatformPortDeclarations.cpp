#include "platform/PlatformPortDeclarations.hpp"

#include "platform/DispatchQueue.hpp"

namespace platform {

void declarePlatformPorts(PortRegistry& registry) {
    registry.declare("DispatchQueue.mainExecutor",
                     [] { return DispatchQueue::mainExecutor() != nullptr; });
}

}  // namespace platform
