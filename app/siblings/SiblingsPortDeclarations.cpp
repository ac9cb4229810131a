/*
 * Registers three named probes that ask the shared catalog or workspace when they are called.
 */
#include "app/siblings/SiblingsPortDeclarations.hpp"

#include "app/siblings/SuiteAppWorkspace.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"

namespace quillmarsh {

void declareSiblingsPorts(platform::PortRegistry& registry) {
    registry.declare("SuiteAppsCatalog.applicationActivity",
                     [] { return SuiteAppsCatalog::shared().hasApplicationActivity(); });
    registry.declare("SuiteAppsCatalog.openAppAccess",
                     [] { return SuiteAppsCatalog::shared().hasOpenAppAccess(); });
    registry.declare("SuiteAppWorkspace.runningApplications", [] {
        // True for a workspace of another type than the desktop one, so this reports which
        // implementation is in place, not whether applications are running.
        return dynamic_cast<DesktopSuiteAppWorkspace*>(&SuiteAppWorkspace::shared()) == nullptr;
    });
}

}  // namespace quillmarsh
