#include "platform/Workspace.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/SignalStack.hpp"

extern char** environ;

namespace platform {

namespace {

std::mutex launcherLock;
Workspace::Launcher& installedLauncher() {
    static Workspace::Launcher launcher;
    return launcher;
}

std::string argumentText(const URL& url) {
    return url.isFileURL() ? url.path() : url.absoluteString();
}

std::expected<void, WorkspaceError> spawnDetached(const std::string& executable,
                                                  const std::vector<std::string>& arguments) {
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    const bool searchPath = executable.find('/') == std::string::npos;
    const int err =
        searchPath
            ? posix_spawnp(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ)
            : posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(WorkspaceError{err, executable});
    // The child is not waited for by the caller; reaping it keeps no zombie.
    std::thread([pid] {
        useOwnSignalStack();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace

std::string WorkspaceError::description() const {
    return fmt::format("cannot start \"{}\": {}", executable, std::strerror(code));
}

std::expected<void, WorkspaceError> Workspace::launch(const std::string& executable,
                                                      const std::vector<std::string>& arguments) {
    Launcher launcher;
    {
        std::lock_guard lock(launcherLock);
        launcher = installedLauncher();
    }
    if (launcher) return launcher(executable, arguments);
    return spawnDetached(executable, arguments);
}

void Workspace::setLauncherForTesting(Launcher launcher) {
    std::lock_guard lock(launcherLock);
    installedLauncher() = std::move(launcher);
}

std::expected<void, WorkspaceError> Workspace::openURLs(const std::vector<URL>& urls,
                                                        const std::optional<URL>& application) {
    if (urls.empty()) return {};
    if (application) {
        std::vector<std::string> arguments;
        arguments.reserve(urls.size());
        for (const auto& url : urls) arguments.push_back(argumentText(url));
        return launch(application->path(), arguments);
    }
    std::expected<void, WorkspaceError> result;
    for (const auto& url : urls) {
        auto opened = launch("xdg-open", {argumentText(url)});
        if (!opened && result) result = opened;
    }
    return result;
}

std::expected<void, WorkspaceError> Workspace::revealInFileManager(const URL& url) {
    return launch("xdg-open", {url.deletingLastPathComponent().path()});
}

}  // namespace platform
