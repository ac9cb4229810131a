// The applications installed on this computer, as freedesktop desktop
// entries: found by their identifier (the entry's file name without
// ".desktop") and started on files through their Exec line, with an
// argument vector, never a shell. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/URL.hpp"
#include "platform/Workspace.hpp"

namespace platform {

// One installed application entry: its identifier (the desktop file's
// name), the entry's file and the name it shows.
struct InstalledApplication {
    std::string identifier;
    URL entry;
    std::string name;
    bool operator==(const InstalledApplication&) const = default;
};

class Applications {
public:
    Applications() = delete;

    // Calls `changed` whenever applications are installed, changed or
    // removed, for the rest of the process. GIO's application monitor,
    // delivered by the main loop's GLib context (the Qt event loop); without
    // one it is never called.
    static void observeInstalledChanges(std::function<void()> changed);

    // The desktop's default application for the file's type (guessed from
    // its name and first bytes); none when the desktop names none.
    static std::optional<InstalledApplication> defaultApplicationForFile(const URL& file);
    // The icon an entry names: a theme icon name or an absolute file path;
    // none for anything that is not a readable application entry.
    static std::optional<std::string> iconName(const URL& desktopEntry);

    // The installed applications that say they open `mimeType`, in the
    // desktop's order; hidden entries and missing programs left out.
    static std::vector<InstalledApplication> applicationsForType(std::string_view mimeType);

    // The desktop entry of the installed application (not hidden, its
    // program present) with this identifier, from the user's data folder,
    // then each system data folder ($XDG_DATA_HOME and $XDG_DATA_DIRS,
    // "applications" in each; an entry "a-b.desktop" may also lie at
    // "a/b.desktop"). None when not installed.
    static std::optional<URL> urlForApplication(std::string_view identifier);
    // Every entry file with this identifier, in the same folder order, hidden
    // ones left out; entries that do not parse or lack their program are
    // listed, for the caller to judge.
    static std::vector<URL> urlsForApplication(std::string_view identifier);

    // What a desktop entry declares, read by us (no GIO cache involved).
    struct DesktopEntry {
        std::string name;
        std::string icon;
        std::vector<std::string> schemes;  // x-scheme-handler/<scheme> of MimeType, as written
        std::string programName;           // TryExec, else the first word of Exec
        std::optional<std::filesystem::path> program;  // that program found (PATH looked up)
        bool hidden = false;
    };
    // None when the file is unreadable or no "[Desktop Entry]" of type
    // Application with an Exec line.
    static std::optional<DesktopEntry> readEntry(const std::filesystem::path& file);

    // The entry that mimeapps.list names as the default for links of
    // `scheme` ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications
    // folders; the first listed identifier that is installed). None when no
    // list names one.
    static std::optional<URL> urlForScheme(std::string_view scheme);

    // Starts the application of `desktopEntry` on the files, the way its
    // Exec line asks: once with all of them (%F, %U), once per file (%f,
    // %u), or once without them (no field code). Starts go through
    // Workspace::launch.
    static std::expected<void, WorkspaceError> open(const std::vector<URL>& files,
                                                    const URL& desktopEntry);

    // The argument vectors the Exec line gives for the files; none when the
    // line is missing or cannot be parsed. Each vector starts with the program.
    static std::optional<std::vector<std::vector<std::string>>> commandLines(
        std::string_view exec, const std::vector<URL>& files, std::string_view name = {},
        std::string_view entryPath = {});
};

}  // namespace platform
