#include "app/palettes/PalettesPortDeclarations.hpp"

#include "app/palettes/MGFilmEngineBridge.hpp"
#include "app/palettes/MGPaletteController.hpp"

namespace quillmarsh {

void declarePalettesPorts(platform::PortRegistry& registry) {
    const auto environment = registry.members("MGPaletteController.environment", &MGPaletteController::environment);
    environment("makePanel", &MGPaletteEnvironment::makePanel);
    environment("screens", &MGPaletteEnvironment::screens);
    registry.declare("MGFilmEngineBridge.backend", [] { return MGFilmEngineBridge::backend() != nullptr; });
}

}  // namespace quillmarsh
