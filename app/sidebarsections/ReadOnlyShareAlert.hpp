// The alert that stops a gesture on photos of a folder shared with the user
// as read-only. The texts are pure; showing it goes through the presenter the
// window installs at launch, always on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct ReadOnlyShareAlert {
    std::string title;
    std::string body;  // names the first read-only photo's folder and the action
    std::string button;
};

// None when no URL lies in a read-only folder. `action` is shown as given
// ("rating", "color label", "rotation", "develop", "XMP reset").
std::optional<ReadOnlyShareAlert> readOnlyShareAlert(const std::vector<platform::URL>& urls,
                                                     std::string_view action);

// Shows the alert modally; main thread. Unset: nothing is shown.
using ReadOnlyShareAlertPresenter = std::function<void(const ReadOnlyShareAlert&)>;
void setReadOnlyShareAlertPresenter(ReadOnlyShareAlertPresenter presenter);

// True when a photo lies in a read-only folder (the alert is shown where a
// presenter is installed): the caller then writes nothing. Any thread; from another thread it waits
// until the alert is dismissed, so it must not be called while the main thread waits for the
// caller.
bool presentReadOnlyShareAlert(const std::vector<platform::URL>& urls, std::string_view action);

class SharedFolderParticipants;

// The alert that explains that a mirrored folder holds previews: its texts
// for the entry (`zelkoLibraryKeys` from the catalogue snapshot).
ReadOnlyShareAlert previewAlert(const SharedFolderEntry& entry,
                                const std::set<std::string>& zelkoLibraryKeys);

// Shows the preview alert the first time in this run that a file of a given
// mirrored folder is about to be edited. Any thread: the modal alert runs on
// the main thread, a caller on another thread waiting until it is dismissed
// (so it must not call while the main thread waits for it).
class PreviewAlertGate {
public:
    using Presenter = std::function<void(const ReadOnlyShareAlert&)>;
    PreviewAlertGate(std::shared_ptr<SharedFolderParticipants> participants, Presenter presenter);

    // True when the alert was shown for this file.
    bool presentIfNeeded(const platform::URL& file);

private:
    std::shared_ptr<SharedFolderParticipants> participants_;
    Presenter presenter_;
    std::mutex lock_;
    std::set<platform::UUID> shown_;  // lock_
};

}  // namespace quillmarsh
