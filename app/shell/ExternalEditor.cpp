/*
 * Keeps the choice of an application apart from its launch: externalEditorApplication decides from
 * plain values, while openInExternalEditor gathers those values, starts the result and falls back
 * to this program's editor.
 */
#include "app/shell/ExternalEditor.hpp"

#include <variant>

#include "platform/Workspace.hpp"

namespace quillmarsh {

std::optional<platform::URL> externalEditorApplication(
    const OpenWithChoice& imagesChoice, const std::optional<platform::URL>& chosen,
    const std::optional<platform::InstalledApplication>& desktopDefault) {
    if (std::holds_alternative<OpenWithQuillmarsh>(imagesChoice)) return std::nullopt;
    // An application that was chosen but not found leaves `chosen` empty, and the decision falls
    // through to the desktop default.
    if (std::holds_alternative<OpenWithApplication>(imagesChoice) && chosen) return chosen;
    if (desktopDefault && desktopDefault->identifier != OpenWithPreferences::ownApplicationID)
        return desktopDefault->entry;
    return std::nullopt;
}

void openInExternalEditor(const platform::URL& file,
                          const std::function<void(const std::string&)>& console) {
    const auto application = externalEditorApplication(
        OpenWithPreferences::choice(OpenWithFamily::images),
        OpenWithPreferences::resolvedApplicationURL(OpenWithFamily::images),
        platform::Applications::defaultApplicationForFile(file));
    if (!application) return OpenWithPreferences::edit(file);
    // Captures copies, not references, because openURLs reports through a callback that may run
    // after this function has returned.
    const auto editHere = [file, console, name = application->lastPathComponent()](
                              const platform::WorkspaceError& error) {
        if (console) {
            console("Error opening in " + name + ": " + error.description());
            console("Attempted to open: " + file.path());
        }
        OpenWithPreferences::edit(file);
    };
    if (application->path().ends_with(".desktop")) {
        if (auto opened = platform::Applications::open({file}, *application); !opened)
            editHere(opened.error());
        // Returns whether or not the start succeeded, so a desktop entry is never also passed to
        // openURLs as a program.
        return;
    }
    platform::Workspace::openURLs({file}, application, [editHere](auto opened) {
        if (!opened) editHere(opened.error());
    });
}

}  // namespace quillmarsh
