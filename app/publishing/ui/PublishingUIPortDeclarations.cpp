/*
 * Registers five function members of PublishWindowEnvironment under their names, all tied to
 * `installed` as the accessor of the environment; its `view`, a struct of its own, is not
 * registered here.
 */
#include "app/publishing/ui/PublishingUIPortDeclarations.hpp"

#include "app/publishing/ui/PublishWindowController.hpp"

namespace quillmarsh {

void declarePublishingUIPorts(platform::PortRegistry& registry) {
    using Environment = PublishWindowEnvironment;
    const auto environment = registry.members("PublishWindowEnvironment", &Environment::installed);
    environment("service", &Environment::service);
    environment("modelPorts", &Environment::modelPorts);
    environment("defaults", &Environment::defaults);
    environment("beep", &Environment::beep);
    environment("log", &Environment::log);
}

}  // namespace quillmarsh
