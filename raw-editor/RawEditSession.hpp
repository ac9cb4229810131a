// One editor window's hold on a file, apart from its view: opening reads the
// sidecar's payload (the opening payload and the stored signature), every
// change goes through the sidecar writer, and leaving the file (close or
// navigation) makes a last write and records a history version when the
// payload differs from the opening one; releasing the file then updates the
// open-files registry. Main thread; writes leave it through their own queues.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "camera-raw/DevelopPayload.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"
#include "raw-editor/RawEditorSidecar.hpp"

namespace cameraraw {

// The RAW images among which an editor moves: the RAW entries of the
// browser's filtered list when they hold the file, else of its full list,
// else the RAW files of the file's folder (no hidden files, by name).
std::vector<platform::URL> navigationList(const platform::URL& file,
                                          const std::vector<platform::URL>& filtered,
                                          const std::vector<platform::URL>& all);
std::vector<platform::URL> folderRawFiles(const platform::URL& beside);
// The entry before (direction < 1) or after the file, wrapping; none for
// direction 0, a file not in the list, a list of one, or the file itself.
std::optional<platform::URL> navigationTarget(const std::vector<platform::URL>& list,
                                              const platform::URL& file, int direction);

class RawEditSession {
public:
    // Its writes go on the sidecar queue of the editor class.
    explicit RawEditSession(EditorVariant variant = EditorVariant::mainEditor)
        : sidecar_(variant) {}

    // A 320-pixel snapshot of the current develop as PNG bytes, handed to the
    // callback when it is ready (none when the view has none).
    using Snapshot = std::function<void(std::function<void(std::optional<platform::Data>)>)>;

    // Reads the file's payload from its sidecar and registers the file as open.
    DevelopPayload open(const platform::URL& file);
    const platform::URL& file() const { return file_; }
    const std::optional<DevelopPayload>& openingPayload() const { return opening_; }
    // The state the view shows once the opening payload went in: the stored
    // signature and the opening payload become that state's.
    void settle(const DevelopPayload& shown);

    // After every develop change. A file that is gone gets no sidecar (said
    // once in the log), unless it lies on an unplugged disk: its sidecar then
    // goes where the sidecar layer sends the sidecars of such files.
    void changed(const DevelopPayload& current);
    void setOfflineCheck(std::function<bool(const platform::URL&)> isOffline) {
        isOffline_ = std::move(isOffline);
    }
    // The view's developed render at a long edge in pixels, answered once on
    // any thread (none when the view has none).
    using Render = std::function<void(
        int longEdge, std::function<void(std::optional<MGDevelopedImage>)> completion)>;
    // After each write for a file on an unplugged disk, `render` at
    // RawEditorSidecar::offlineRenderEdge goes to `adopt` behind the write;
    // without `render` nothing goes.
    void setOfflineAdoption(Render render, RawEditorSidecar::OfflineAdoption adopt) {
        render_ = std::move(render);
        adopt_ = std::move(adopt);
    }
    // Leaves the file: last write, history version. The file still counts as
    // open until release().
    void close(const DevelopPayload& current, const Snapshot& snapshot);
    // The file no longer counts as open: the grid refreshes held back for it
    // are redeemed.
    void release() const;
    // Leaves and releases the file, then opens the other one; its payload.
    DevelopPayload moveTo(const platform::URL& target, const DevelopPayload& current,
                          const Snapshot& snapshot);
    // What Cancel puts back into the view: the opening payload.
    std::optional<DevelopPayload> cancelPayload() const { return opening_; }
    // Cancel: from now on nothing is written, and the close that follows puts
    // the sidecar back as the opening found it when a change was written.
    void cancel() { cancelled_ = true; }

private:
    void recordHistoryOnClose(const DevelopPayload& current, const Snapshot& snapshot);
    void adoptRenderOffline() const;

    platform::URL file_;
    RawEditorSidecar sidecar_;
    std::optional<DevelopPayload> opening_;
    SidecarFile found_;  // the sidecar at opening
    bool wrote_ = false;
    bool cancelled_ = false;
    std::function<bool(const platform::URL&)> isOffline_;
    Render render_;
    RawEditorSidecar::OfflineAdoption adopt_;
};

}  // namespace cameraraw
