// The RAW editor's place in the running program: its windows, the browser
// lists it moves through, the offline files it refuses, the shared palettes,
// and the opener that the grid, the viewer and Open With call.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/sidebarsections/ReadOnlyShareAlert.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SharedFolderParticipants;

// At launch, after the palettes' panels are installed.
void installRawEditor();
// The editor's notice before it opens a file of a mirrored folder: the
// preview alert through `present`, once per folder and run. Main thread.
std::function<void(const platform::URL&)> previewOnlyNotice(
    std::shared_ptr<SharedFolderParticipants> participants, PreviewAlertGate::Presenter present);
// The edit history's version thumbnails (PNG), which the image cache develops
// without storing them.
void installDevelopedPreviews();
// Opens the editor on `rawFile` once the program runs and saves a PNG of its
// window when the picture is in, then quits (checks by eye).
void saveEditorWindowWhenDeveloped(const QString& rawFile, const QString& path);

}  // namespace quillmarsh
