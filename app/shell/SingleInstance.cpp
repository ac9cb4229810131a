#include "app/shell/SingleInstance.hpp"

#include <poll.h>

#include "app/shell/OpenRequestChannel.hpp"
#include "app/shell/OpenRequestHandler.hpp"
#include "platform/Paths.hpp"

namespace quillmarsh {

std::optional<std::filesystem::path> SingleInstance::defaultSocketPath() {
    return defaultOpenRequestSocketPath();
}

std::filesystem::path SingleInstance::defaultLockFolder() {
    return platform::Paths::applicationSupport();
}

platform::FileResult<std::optional<platform::FolderLock>> SingleInstance::acquire(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& socketPath) {
    if (auto created = platform::FileSystem::createDirectories(folder); !created) {
        return std::unexpected(created.error());
    }
    auto lock = platform::FolderLock::tryAcquire(folder);
    if (lock && *lock) {
        // A later start reads where this one listens, whatever its own
        // environment says; a failed note leaves it to its own socket path.
        platform::WriteOptions privately;
        privately.newFileMode = 0600;
        (void)platform::FileSystem::writeAtomically(
            folder / socketNoteName, socketPath ? socketPath->string() : "", privately);
    }
    return lock;
}

namespace {

// The running program's note: its socket, an empty path when it takes no
// requests, none without a note.
std::optional<std::filesystem::path> notedSocket(const std::filesystem::path& folder) {
    auto text = platform::FileSystem::readUTF8(folder / SingleInstance::socketNoteName,
                                               {.maximumSize = 4096, .followLinks = false});
    if (!text) return std::nullopt;
    return std::filesystem::path(*text);
}

}  // namespace

int SingleInstance::handOver(std::span<const std::string> arguments,
                             const std::filesystem::path& currentFolder,
                             const std::optional<std::filesystem::path>& socketPath, int attempts,
                             const std::function<void(const std::string&)>& say,
                             const std::filesystem::path& lockFolder) {
    const OpenRequestHandover plan = planOpenRequestHandover(arguments, currentFolder);
    for (const std::string& line : plan.ignored) say("Quillmarsh: " + line);
    const std::string running = "Quillmarsh is already running";
    std::optional<std::filesystem::path> target = socketPath;
    if (const auto noted = notedSocket(lockFolder)) {
        if (noted->empty()) {
            say(running + " without $XDG_RUNTIME_DIR, so it takes no requests: quit it and start "
                          "it again.");
            return 1;
        }
        target = *noted;
    }
    if (!target) {
        say(running + ", and without $XDG_RUNTIME_DIR nothing can be handed to it.");
        return 1;
    }
    for (int attempt = 1;; ++attempt) {
        ChannelResult sent = sendOpenRequest(*target, plan.items);
        if (sent) return 0;
        if (sent.error() != OpenRequestChannelError::noServer || attempt >= attempts) {
            say(running + ", and it did not take the request: " + description(sent.error()) + ".");
            return 1;
        }
        // The running program has the lock but does not listen yet.
        ::poll(nullptr, 0, 50);
    }
}

}  // namespace quillmarsh
