// The user's actions on a set of images: rating, colour label, rotation and
// pasting develop settings. Each writes the images' sidecars through the XMP
// services as one undoable gesture (joining the calling thread's transaction
// when one is current) and reports the files it could not write. Every menu
// item, key, context menu and test calls these. Any thread; they write on
// the calling thread, so callers with more than a few images keep them off
// the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/xmp/XMPColorLabel.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class XMPRatingService;
class XMPOrientationService;

// Undo step names, also the localisation keys of the Edit menu's titles.
inline constexpr std::string_view setRatingActionName = "Set Rating";
inline constexpr std::string_view setColorLabelActionName = "Set Color Label";
inline constexpr std::string_view rotateActionName = "Rotate";

struct BrowserActionError {
    enum class Kind {
        invalidRating,   // outside 0 to 5; nothing written
        emptyClipboard,  // no develop settings to paste; nothing written
        writeFailed,     // some files were not written; the others were
    };
    Kind kind = Kind::writeFailed;
    // "file name: reason", one per file not written.
    std::vector<std::string> failures;

    std::string description() const;
};

using BrowserActionResult = std::expected<void, BrowserActionError>;

enum class RotationDirection { clockwise, counterClockwise };

// The one serial queue on which the grid's and the viewers' rating, label and
// file writes run, in the order the user gave them: two quick choices, in the
// grid or the viewer, never land the first one last.
platform::DispatchQueue browserSidecarWriteQueue();

// An empty list of images writes nothing and succeeds.
BrowserActionResult setRating(std::int64_t rating, const std::vector<platform::URL>& images);
BrowserActionResult setRating(std::int64_t rating, const std::vector<platform::URL>& images,
                              XMPRatingService& service);
// None removes the label.
BrowserActionResult setColorLabel(std::optional<XMPColorLabel> label,
                                  const std::vector<platform::URL>& images);
BrowserActionResult setColorLabel(std::optional<XMPColorLabel> label,
                                  const std::vector<platform::URL>& images,
                                  XMPRatingService& service);
// The label a label key or item sets: `label`, or none when every image
// already has it (the key takes it off again).
std::optional<XMPColorLabel> toggledColorLabel(XMPColorLabel label,
                                               const std::vector<platform::URL>& images,
                                               XMPRatingService& service);
// A quarter turn of each image.
BrowserActionResult rotate(RotationDirection direction, const std::vector<platform::URL>& images);
BrowserActionResult rotate(RotationDirection direction, const std::vector<platform::URL>& images,
                           XMPOrientationService& service);
// Writes the payload (by default the develop clipboard's) into every image's
// sidecar.
BrowserActionResult pasteDevelopSettings(const std::vector<platform::URL>& images,
                                         std::optional<cameraraw::RawDevelopClipboard::Payload>
                                             payload = cameraraw::RawDevelopClipboard::payload());

}  // namespace quillmarsh
