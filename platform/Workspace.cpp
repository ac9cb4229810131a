/*
 * Opens URLs and shows files by starting other programs or asking the desktop's file manager over
 * D-Bus. openURLs() and revealInFileManager() hand their work to workspaceQueue(), and answer()
 * brings the result to the main queue. Revealing tries the session bus first and falls back to
 * xdg-open on the folder. launch() runs on the caller's thread and, without a replaced launcher,
 * reports only the start. The launcher, bus address and timeout can be replaced; launcherLock
 * guards them.
 */
#include "platform/Workspace.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/DispatchQueue.hpp"

extern char** environ;

namespace platform {

namespace {

std::mutex launcherLock;
Workspace::Launcher& installedLauncher() {
    static Workspace::Launcher launcher;
    return launcher;
}

std::string& sessionBusOverride() {
    static std::string address;
    return address;
}

int& fileManagerTimeout() {
    static int timeoutMs = Workspace::fileManagerTimeoutMs;
    return timeoutMs;
}

// Where the calls run: a file manager may take its time to answer.
const DispatchQueue& workspaceQueue() {
    static const DispatchQueue queue("platform.workspace", QoS::userInitiated);
    return queue;
}

using Result = std::expected<void, WorkspaceError>;

void answer(const Workspace::Completion& completion, Result result) {
    if (!completion) return;
    DispatchQueue::main().async(
        [completion, result = std::move(result)] { completion(std::move(result)); });
}

// The session bus's address; none without one (never an X11 autolaunch).
std::optional<std::string> sessionBusAddress() {
    {
        std::lock_guard lock(launcherLock);
        if (!sessionBusOverride().empty()) return sessionBusOverride();
    }
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::string socket = std::string(runtime) + "/bus";
    struct stat facts {};
    // The variable can be set while no bus runs, so the socket itself must exist.
    if (stat(socket.c_str(), &facts) != 0 || !S_ISSOCK(facts.st_mode)) return std::nullopt;
    // Some characters, such as a comma, have a meaning in D-Bus addresses and must be escaped. A
    // runtime folder /run/user/1000 gives "unix:path=/run/user/1000/bus".
    const std::unique_ptr<gchar, decltype(&g_free)> escaped(
        g_dbus_address_escape_value(socket.c_str()), g_free);
    return "unix:path=" + std::string(escaped.get());
}

std::string errorText(GError* error) {
    // Removes the "GDBus.Error:" prefix that errors from the other side carry. `error` must not be
    // null and is freed here.
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// Asks the session bus's file manager to show the file selected; none when
// it did, else why not (no answer within the timeout among the reasons).
std::optional<std::string> showItemOnSessionBus(const URL& url) {
    int timeoutMs = 0;
    {
        // The lock ends with this block: sessionBusAddress() takes the same mutex, which is not
        // recursive, and the call below may last the whole timeout.
        std::lock_guard lock(launcherLock);
        timeoutMs = fileManagerTimeout();
    }
    const auto address = sessionBusAddress();
    if (!address) return "there is no session bus";
    GError* error = nullptr;
    // A connection of its own instead of the process's shared one, so that it uses the address
    // found above and can be closed below without disturbing other users.
    const std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> connection(
        g_dbus_connection_new_for_address_sync(
            address->c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error),
        g_object_unref);
    if (!connection) return errorText(error);
    const std::string uri = url.absoluteString();
    const gchar* uris[] = {uri.c_str(), nullptr};
    // "^as" takes the null-terminated array and "s" the empty string after it. The call consumes
    // the floating GVariant, so it is not released here.
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    std::optional<std::string> reason;
    if (reply) {
        g_variant_unref(reply);
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        g_error_free(error);
        reason = fmt::format("the file manager did not answer within {:g} s", timeoutMs / 1000.0);
    } else {
        reason = errorText(error);
    }
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return reason;
}

std::string argumentText(const URL& url) {
    return url.isFileURL() ? url.path() : url.absoluteString();
}

// Starts the child; `exited`, when given, gets its exit status (128 + the
// signal when killed) from the queue of its own that reaps it, so that no
// zombie is left.
Result spawnDetached(const std::string& executable, const std::vector<std::string>& arguments,
                     std::function<void(int status)> exited = {}) {
    // All strings are in place before their addresses are taken, since growing the vector could
    // move them. argv wants writable characters, hence the copies.
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(executable);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own keeps the child from getting the signals of this process's terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    // A name without a slash, such as "xdg-open", is looked up in PATH; anything else is run as
    // the path it is.
    const bool searchPath = executable.find('/') == std::string::npos;
    const int err =
        searchPath
            ? posix_spawnp(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ)
            : posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns the error instead of setting errno. `exited` is not called in this
    // case, so the caller must give the answer itself.
    if (err != 0) return std::unexpected(WorkspaceError{err, executable});
    DispatchQueue("platform.workspace.child", QoS::utility)
        .async([pid, exited = std::move(exited)] {
            int status = 0;
            // Blocks this queue until the child ends, which can be as long as the program stays
            // open; EINTR restarts the wait.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // A child killed by SIGKILL (9) reports 128 + 9 = 137.
            if (exited) exited(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        });
    return {};
}

Workspace::Launcher replacedLauncher() {
    // Returns a copy, so that the launcher runs without the lock held.
    std::lock_guard lock(launcherLock);
    return installedLauncher();
}

// Hands `argument` to xdg-open; `done` gets its exit as the answer, from
// whichever thread learns it.
void openWithXdgOpen(const std::string& argument, std::function<void(Result)> done) {
    if (auto launcher = replacedLauncher()) return done(launcher("xdg-open", {argument}));
    auto started = spawnDetached("xdg-open", {argument}, [done](int status) {
        if (status == 0) return done({});
        // `code` stays 0 and exitStatus is set, by which description() tells a failed open from a
        // failed start.
        done(std::unexpected(
            WorkspaceError{.code = 0, .executable = "xdg-open", .exitStatus = status}));
    });
    // The callback above runs only after a start that worked, so a failed start is answered here
    // and `done` is not called twice.
    if (!started) done(std::move(started));
}

}  // namespace

std::string WorkspaceError::description() const {
    const std::string start =
        exitStatus != 0 ? fmt::format("\"{}\" found nothing to open it with (exit status {})",
                                      executable, exitStatus)
                        : fmt::format("cannot start \"{}\": {}", executable, std::strerror(code));
    // revealInFileManager() sets the reason when both of its ways failed, so the text names both.
    if (fileManagerReason.empty()) return start;
    return fmt::format("no file manager answered ({}) and {}", fileManagerReason, start);
}

Result Workspace::launch(const std::string& executable, const std::vector<std::string>& arguments) {
    if (auto launcher = replacedLauncher()) return launcher(executable, arguments);
    return spawnDetached(executable, arguments);
}

void Workspace::setLauncherForTesting(Launcher launcher) {
    std::lock_guard lock(launcherLock);
    installedLauncher() = std::move(launcher);
}

void Workspace::setSessionBusForTesting(std::string address, int timeoutMs) {
    std::lock_guard lock(launcherLock);
    sessionBusOverride() = std::move(address);
    fileManagerTimeout() = timeoutMs;
}

void Workspace::openURLs(const std::vector<URL>& urls, const std::optional<URL>& application,
                         Completion completion) {
    if (urls.empty()) return answer(completion, {});
    workspaceQueue().async([urls, application, completion = std::move(completion)] {
        // One launch gets all URLs as arguments, and its result tells nothing of how the program
        // ends later.
        if (application) {
            std::vector<std::string> arguments;
            arguments.reserve(urls.size());
            for (const auto& url : urls) arguments.push_back(argumentText(url));
            return answer(completion, launch(application->path(), arguments));
        }
        // Every URL's xdg-open runs at once; the last to answer gives the result.
        struct Answers {
            std::mutex mutex;
            std::vector<Result> results;
            std::size_t missing;
        };
        // Shared because callbacks can run after this block has returned. The results and the
        // count are set up before the first start, since an answer may arrive while the loop is
        // still going.
        auto answers = std::make_shared<Answers>();
        answers->results.resize(urls.size());
        answers->missing = urls.size();
        for (std::size_t i = 0; i < urls.size(); ++i) {
            openWithXdgOpen(argumentText(urls[i]), [answers, i, completion](Result result) {
                std::lock_guard lock(answers->mutex);
                answers->results[i] = std::move(result);
                if (--answers->missing > 0) return;
                // Takes the first failure in the order of the URLs, not of the answers: when the
                // second and third of three fail, the second's error is reported.
                const auto failed = std::ranges::find_if(
                    answers->results, [](const Result& r) { return !r.has_value(); });
                answer(completion, failed == answers->results.end() ? Result{} : *failed);
            });
        }
    });
}

void Workspace::revealInFileManager(const URL& url, Completion completion) {
    workspaceQueue().async([url, completion = std::move(completion)] {
        const auto refused = showItemOnSessionBus(url);
        if (!refused) return answer(completion, {});
        // The folder is opened instead, without the file selected.
        openWithXdgOpen(url.deletingLastPathComponent().path(),
                        [refused = *refused, completion](Result opened) {
                            // Kept only when xdg-open fails too; an opened folder counts as
                            // success and the reason is dropped.
                            if (!opened) opened.error().fileManagerReason = refused;
                            answer(completion, std::move(opened));
                        });
    });
}

}  // namespace platform
