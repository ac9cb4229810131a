/*
 * Turns an image file on a background queue and reports how it went: a printed line for either
 * outcome, plus an alert on the main queue when the turn fails. The work carries its own copies of
 * the URL and hooks, so the caller need not wait for it.
 */
#include "app/viewers/TiledImageRotation.hpp"

#include <cstdio>

#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

std::string rotationErrorDescription(ImageRotationService::RotationError error) {
    using E = ImageRotationService::RotationError;
    switch (error) {
        case E::cannotReadImage:
            return "The image could not be read.";
        case E::cannotCreateImage:
            return "The turned image could not be made.";
        case E::cannotWriteImage:
            return "The turned image could not be written.";
        case E::unsupportedFormat:
            return "Images of this format cannot be turned.";
        case E::cannotReplaceOriginal:
            return "The original could not be replaced.";
    }
    // Reached for a value outside the listed ones; leaving out a default lets the compiler warn
    // when an enumerator is not handled.
    return "The image could not be turned.";
}

void rotateTiledDocument(const platform::URL& url, bool counterclockwise,
                         std::weak_ptr<const void> owner, TiledRotationHooks hooks) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([url, counterclockwise, owner = std::move(owner), hooks = std::move(hooks)] {
            // The lock is a temporary that ends with this statement. The owner is therefore
            // checked but not kept alive, and a turn that has started still finishes and reports
            // after the owner goes.
            if (!owner.lock()) return;
            const auto turned = hooks.rotate
                                    ? hooks.rotate(url, counterclockwise)
                                    : ImageRotationService::shared().rotate(url, counterclockwise);
            const std::string name = url.lastPathComponent();
            if (turned) {
                std::printf("%s%s\n",
                            counterclockwise ? "Image rotated counter-clockwise: "
                                             : "Image rotated clockwise: ",
                            name.c_str());
                // Flushed because stdout is buffered when it is not a terminal, which would hold
                // the line back.
                std::fflush(stdout);
                return;
            }
            const std::string reason = rotationErrorDescription(turned.error());
            std::printf("Error rotating image: %s\n", reason.c_str());
            std::fflush(stdout);
            if (!hooks.alert) return;
            // Copies the alert and the reason, since this block can run after the enclosing one
            // has ended.
            platform::DispatchQueue::main().async([alert = hooks.alert, reason] {
                alert(platform::L10n::text("Rotation Failed", "Rotation Failed"),
                      platform::L10n::text("Could not rotate image: ", "Could not rotate image: ") +
                          reason);
            });
        });
}

}  // namespace quillmarsh
