// Hands files and web pages to other programs: the user's default application
// (through xdg-open), a chosen application, or the file manager (the desktop's
// org.freedesktop.FileManager1 service on the session bus, else xdg-open on
// the folder). Programs are started with an argument vector, never through a
// shell; the caller never waits for them. Any thread may call.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace platform {

struct WorkspaceError {
    int code = 0;            // errno of the failed start
    std::string executable;  // what could not be started
    // Why the file manager did not show the file, when it was asked first.
    std::string fileManagerReason = {};
    // Nonzero: it started and exited so (xdg-open without a program for the
    // file).
    int exitStatus = 0;

    // e.g. `cannot start "xdg-open": No such file or directory`, after
    // `no file manager answered (…) and ` when the file manager was asked.
    std::string description() const;
};

class Workspace {
public:
    // Starts `executable` (a name looked up in $PATH, or a path) with the
    // arguments, standard input from /dev/null, in a session of its own.
    using Launcher = std::function<std::expected<void, WorkspaceError>(
        const std::string& executable, const std::vector<std::string>& arguments)>;
    // Gets the answer on the main queue.
    using Completion = std::function<void(std::expected<void, WorkspaceError>)>;

    Workspace() = delete;

    // The calls below return at once: the work runs on Workspace's own serial
    // queue and the answer comes to `completion` (when given) on the main
    // queue. xdg-open's answer is its exit: 0 opened, anything else nothing
    // could open it; one that keeps running (a program it started in the
    // foreground) answers when it ends.

    // With `application`: one start of that executable with every URL as an
    // argument (paths for files, the text for web URLs), answered once it
    // started. Without: each URL handed to xdg-open of its own, all at once;
    // the first failure in the list's order is the answer once every one
    // answered. An empty list starts nothing.
    static void openURLs(const std::vector<URL>& urls,
                         const std::optional<URL>& application = std::nullopt,
                         Completion completion = {});
    // Shows the file selected in its folder: ShowItems of the session bus's
    // file manager; when the bus has none that answers within
    // `fileManagerTimeoutMs`, or it refuses, the folder through xdg-open.
    static void revealInFileManager(const URL& url, Completion completion = {});
    static constexpr int fileManagerTimeoutMs = 5000;

    // The launcher every start goes through (the real one unless replaced);
    // answers once the program started, without waiting for its exit.
    static std::expected<void, WorkspaceError> launch(const std::string& executable,
                                                      const std::vector<std::string>& arguments);
    // Replaces the launcher, whose answer is taken as xdg-open's exit too; an
    // empty function brings back the real one.
    static void setLauncherForTesting(Launcher launcher);
    // The session bus's address in place of the environment's, and how long
    // its file manager is waited for; an empty address brings back
    // $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
    static void setSessionBusForTesting(std::string address, int timeoutMs = fileManagerTimeoutMs);
};

}  // namespace platform
