// The tiled viewer's two rotation commands: the document's file itself turned
// a quarter turn by the rotation service on a global user-initiated queue,
// the outcome printed, a failure told through `alert` on the main queue. The
// turned file comes back to the view through "CacheInvalidated". Call from
// the main thread; returns at once.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/filecommands/ImageRotationService.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct TiledRotationHooks {
    // Empty: ImageRotationService::shared().
    std::function<std::expected<void, ImageRotationService::RotationError>(const platform::URL&,
                                                                           bool counterclockwise)>
        rotate;
    // A warning with its message and informative text.
    std::function<void(const std::string& message, const std::string& text)> alert;
};

// The rotation service's error in words.
std::string rotationErrorDescription(ImageRotationService::RotationError error);

// Nothing happens when `owner` is gone by the time the work starts.
void rotateTiledDocument(const platform::URL& url, bool counterclockwise,
                         std::weak_ptr<const void> owner, TiledRotationHooks hooks);

}  // namespace quillmarsh
