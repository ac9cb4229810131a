// How an editor window keeps the image's sidecar in step with its develop
// state: a text signature of the state decides whether anything changed, and
// each changed state is written, in order, on the serial queue of its editor
// class ("mossgardener.rawedit.xmp" for the main editor,
// "mossgardener.rawedit.apple.xmp" for the system-engine one), shared by the
// windows of that class. The signature belongs to the main thread; writes
// carry copies of everything they need.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"
#include "raw-editor/EditorVariant.hpp"

namespace cameraraw {

// The view's develop state as one text (values at "%.4f", straighten "%.3f",
// the texts of the curves, wheels and OpenFX parameters ...): states that
// print alike count as unchanged.
std::string settingsSignature(const DevelopPayload& state);

// Whether the state changes nothing for this image: a neutral payload with the
// lens correction in the file's default state (on with the automatic profile
// exactly when the lens catalogue knows the file).
bool isNeutralEditorState(const DevelopPayload& state, const platform::URL& imageURL);

// An image's sidecar as it stood: its path and bytes; neither when there was
// none, the path alone when it could not be read.
struct SidecarFile {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> bytes;
};

class RawEditorSidecar {
public:
    // The sidecar queue of the editor class, made on first use.
    static platform::DispatchQueue queue(EditorVariant variant = EditorVariant::mainEditor);

    explicit RawEditorSidecar(EditorVariant variant = EditorVariant::mainEditor)
        : variant_(variant) {}
    EditorVariant variant() const { return variant_; }

    // The signature of the state read from the sidecar when a file opens.
    void setPersistedSignature(std::string signature) { *persisted_ = std::move(signature); }
    const std::string& persistedSignature() const { return *persisted_; }

    // Main thread: queues one write when the signature changed; answers
    // whether it did. When that write fails the stored signature is cleared
    // on the main queue (unless a newer one replaced it), so the next
    // persist writes again.
    bool persist(const platform::URL& imageURL, const DevelopPayload& state);

    // On the queue: merges the state into the image's sidecar and writes it;
    // a neutral state for an image without a sidecar writes nothing. Failures
    // are logged; after a write the image's cache refresh is posted. False
    // when the write failed.
    static bool writeSidecar(const platform::URL& imageURL, const DevelopPayload& state);

    // What makes the editor's render of an image on an unplugged disk the
    // image's cached picture, for the state its sidecar now holds. Runs on
    // the queue.
    using OfflineAdoption =
        std::function<void(const MGDevelopedImage& render, const platform::URL& imageURL)>;
    // The long edge of that render, in pixels.
    static constexpr int offlineRenderEdge = 2048;
    // On the queue, behind the write queued before it: hands an 8-bit render
    // to `adopt`; without one, says so in the log and leaves the cached
    // picture as it is.
    static void adoptOfflineSnapshot(const std::optional<MGDevelopedImage>& render,
                                     const platform::URL& imageURL, const OfflineAdoption& adopt);

    // The image's sidecar now.
    static SidecarFile fileOf(const platform::URL& imageURL);
    // On the queue: puts the image's sidecar back as `found` was, removing
    // one made since when there was none, and posts the image's cache
    // refresh. Failures are logged.
    static void restoreSidecar(const platform::URL& imageURL, const SidecarFile& found);

private:
    EditorVariant variant_;
    std::shared_ptr<std::string> persisted_ = std::make_shared<std::string>();
};

}  // namespace cameraraw
