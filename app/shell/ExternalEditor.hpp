// The external editor of an Alt-double-click in the grid: the application the
// user chose to open images with, else the desktop's default application for
// the file's type, else this program's own editor.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/preferences/OpenWithPreferences.hpp"
#include "platform/Applications.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// The application to hand the file to; none: this program's own editor.
// `chosen` is the images choice's application as found on disk, and a
// desktop default that is this program counts as none.
std::optional<platform::URL> externalEditorApplication(
    const OpenWithChoice& imagesChoice, const std::optional<platform::URL>& chosen,
    const std::optional<platform::InstalledApplication>& desktopDefault);

// Opens the file in the external editor (main thread): the application
// through its desktop entry (else as a program), this program's editor when
// there is none or the start failed. A failed start is said in two lines to
// `console` (standard output in the program).
void openInExternalEditor(const platform::URL& file,
                          const std::function<void(const std::string&)>& console);

}  // namespace quillmarsh
