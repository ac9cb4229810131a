// The RAW editor's place in the running program: its windows, the browser
// lists it moves through, the offline files it refuses, the shared palettes,
// and the opener that the grid, the viewer and Open With call.
#pragma once

#include <QString>

namespace quillmarsh {

// At launch, after the palettes' panels are installed.
void installRawEditor();
// Opens the editor on `rawFile` once the program runs and saves a PNG of its
// window when the picture is in, then quits (checks by eye).
void saveEditorWindowWhenDeveloped(const QString& rawFile, const QString& path);

}  // namespace quillmarsh
