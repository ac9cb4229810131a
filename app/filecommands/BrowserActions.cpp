#include "app/filecommands/BrowserActions.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

platform::DispatchQueue browserSidecarWriteQueue() {
    static const auto* const queue = new platform::DispatchQueue("mossgardener.grid.sidecar-writes",
                                                                 platform::QoS::userInitiated);
    return *queue;
}

namespace {

using platform::URL;

BrowserActionResult failedUnlessEmpty(std::vector<std::string> failures) {
    if (failures.empty()) return {};
    return std::unexpected(
        BrowserActionError{BrowserActionError::Kind::writeFailed, std::move(failures)});
}

// Writes each image in order as one gesture named `actionName`; a failure is
// noted and the next image follows.
template <class Write>
BrowserActionResult writeEach(std::string_view actionName, const std::vector<URL>& images,
                              Write write) {
    if (images.empty()) return {};
    std::vector<std::string> failures;
    auto body = [&] {
        for (const URL& image : images)
            if (auto written = write(image); !written)
                failures.push_back(image.lastPathComponent() + ": " +
                                   written.error().description());
    };
    if (SidecarUndoHook::currentTransaction()) {
        body();
    } else {
        SidecarUndoHook::perform(platform::L10n::text(actionName, actionName), body);
    }
    return failedUnlessEmpty(std::move(failures));
}

}  // namespace

std::string BrowserActionError::description() const {
    switch (kind) {
        case Kind::invalidRating:
            return "a rating goes from 0 to 5 stars";
        case Kind::emptyClipboard:
            return "no develop settings were copied";
        case Kind::writeFailed:
            return fmt::format("{} file{} not written: {}", failures.size(),
                               failures.size() == 1 ? "" : "s", fmt::join(failures, "; "));
    }
    return {};
}

BrowserActionResult setRating(std::int64_t rating, const std::vector<URL>& images) {
    return setRating(rating, images, XMPRatingService::shared());
}

BrowserActionResult setRating(std::int64_t rating, const std::vector<URL>& images,
                              XMPRatingService& service) {
    if (rating < 0 || rating > 5)
        return std::unexpected(BrowserActionError{BrowserActionError::Kind::invalidRating, {}});
    return writeEach(setRatingActionName, images,
                     [&](const URL& image) { return service.setRating(rating, image); });
}

BrowserActionResult setColorLabel(std::optional<XMPColorLabel> label,
                                  const std::vector<URL>& images) {
    return setColorLabel(label, images, XMPRatingService::shared());
}

BrowserActionResult setColorLabel(std::optional<XMPColorLabel> label,
                                  const std::vector<URL>& images, XMPRatingService& service) {
    std::optional<std::string_view> text;
    if (label) text = label->rawValue();
    return writeEach(setColorLabelActionName, images,
                     [&](const URL& image) { return service.setLabel(text, image); });
}

std::optional<XMPColorLabel> toggledColorLabel(XMPColorLabel label, const std::vector<URL>& images,
                                               XMPRatingService& service) {
    const bool allHaveIt = std::ranges::all_of(images, [&](const URL& image) {
        return XMPColorLabel::fromLabelText(service.label(image)) == label;
    });
    if (allHaveIt && !images.empty()) return std::nullopt;
    return label;
}

BrowserActionResult rotate(RotationDirection direction, const std::vector<URL>& images) {
    return rotate(direction, images, XMPOrientationService::shared());
}

BrowserActionResult rotate(RotationDirection direction, const std::vector<URL>& images,
                           XMPOrientationService& service) {
    const int quarterTurns = direction == RotationDirection::clockwise ? 1 : -1;
    return writeEach(rotateActionName, images,
                     [&](const URL& image) { return service.rotate(image, quarterTurns); });
}

BrowserActionResult pasteDevelopSettings(
    const std::vector<URL>& images,
    std::optional<cameraraw::RawDevelopClipboard::Payload> payload) {
    if (!payload)
        return std::unexpected(BrowserActionError{BrowserActionError::Kind::emptyClipboard, {}});
    if (images.empty()) return {};
    return failedUnlessEmpty(cameraraw::RawDevelopClipboard::applyInUndoTransaction(
        *payload, images, cameraraw::RawDevelopClipboard::pasteOperation, ""));
}

}  // namespace quillmarsh
