/*
 * Registers two ports by name; their probes run only when called, so declaring them says nothing
 * yet about installation.
 */
#include "platform/PlatformPortDeclarations.hpp"

#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"

namespace platform {

void declarePlatformPorts(PortRegistry& registry) {
    registry.declare("DispatchQueue.mainExecutor",
                     [] { return DispatchQueue::mainExecutor() != nullptr; });
    registry.declare("AlertSound.player", &hasAlertSoundPlayer);
}

}  // namespace platform
