// The develop clipboard: one optional develop payload per process, filled from
// an image's sidecar, and the one path by which a payload is written into the
// sidecars of many images as a single undoable gesture. The payload is set on
// the main thread; applying runs on a global queue or the caller's thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {
class XMPSidecarManager;
}

namespace cameraraw {

class RawDevelopClipboard {
public:
    using Payload = DevelopPayload;

    // The operation of a paste, as the operations log shows it.
    static constexpr std::string_view pasteOperation = "PASTE_DEVELOP";

    RawDevelopClipboard() = delete;

    // The clipboard; none until something was copied.
    static std::optional<Payload> payload();
    static void setPayload(std::optional<Payload> payload);
    static void clear();

    // Reads the image's develop settings from its sidecar (the neutral payload
    // without one), stores them as the clipboard and logs the copy.
    static void copySettings(const platform::URL& imageURL);

    // Writes the payload into the sidecar of every URL, in order, as one
    // sidecar-undo transaction named after `operation`, and logs the count.
    // Nothing for an empty list. Inside a transaction already current on this
    // thread it runs here and joins it; otherwise it returns at once and the
    // work runs on the global user-initiated queue.
    static void applyAsUndoTransaction(Payload payload, std::vector<platform::URL> imageURLs,
                                       std::string operation, std::string note);
    // The same on the calling thread: joins the current transaction or runs
    // in a new one. Answers "file name: reason" for each file not written.
    static std::vector<std::string> applyInUndoTransaction(
        const Payload& payload, const std::vector<platform::URL>& imageURLs,
        std::string_view operation, std::string_view note);

    // "PASTE_DEVELOP" -> "Paste RAW Settings", "APPLY_PRESET" -> "Apply
    // Preset", any other -> "Apply Develop Settings".
    static std::string undoActionName(std::string_view operation);

    // The payload of the image's sidecar as it is now on disk.
    static Payload currentPayloadFromSidecar(const platform::URL& imageURL);

    // The image's settings after pasting: the develop fields from the payload,
    // everything else as `base` has it. `imageURL` feeds the lens default.
    static quillmarsh::CameraRawSettings mergedSettings(
        const quillmarsh::CameraRawSettings& base, const Payload& payload,
        const std::optional<platform::URL>& imageURL);

    // One image's sidecar with the payload merged in (mergedSettings), dates
    // set, written through the XMP writer; memos dropped on success. The
    // editor's writes and the pastes both come through here.
    static std::expected<void, std::string> writeMergedSidecar(
        quillmarsh::XMPSidecarManager& manager, const platform::URL& imageURL,
        const Payload& payload);

    // The per-file merge and write on the calling thread, in the current
    // transaction when there is one; failures are logged and skipped, and
    // answered as "file name: reason".
    static std::vector<std::string> applyToSidecars(const std::vector<platform::URL>& imageURLs,
                                                    const Payload& payload,
                                                    std::string_view operation,
                                                    std::string_view label);
};

}  // namespace cameraraw
