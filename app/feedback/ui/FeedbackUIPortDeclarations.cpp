/*
 * Registers one port whose function asks the shared palette controller when it is called, not when
 * it is declared.
 */
#include "app/feedback/ui/FeedbackUIPortDeclarations.hpp"

#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"

namespace quillmarsh {

void declareFeedbackUIPorts(platform::PortRegistry& registry) {
    registry.declare("PNWEFeedbackPaletteController.unhandledKeys",
                     [] { return PNWEFeedbackPaletteController::shared().hasUnhandledKeys(); });
}

}  // namespace quillmarsh
