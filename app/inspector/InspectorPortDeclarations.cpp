/*
 * Declares two feed ports by name, handing the registry a function for each to call later instead
 * of an answer taken now.
 */
#include "app/inspector/InspectorPortDeclarations.hpp"

#include "app/inspector/PublishQueueRows.hpp"
#include "app/inspector/SyncActivityModel.hpp"

namespace quillmarsh {

void declareInspectorPorts(platform::PortRegistry& registry) {
    registry.declare("SyncActivityFeed.installed", &SyncActivityFeed::hasInstalledFeed);
    registry.declare("PublishQueueFeed.installed", &PublishQueueFeed::hasInstalledFeed);
}

}  // namespace quillmarsh
