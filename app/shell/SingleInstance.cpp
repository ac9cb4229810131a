#include "app/shell/SingleInstance.hpp"

#include <poll.h>

#include "app/shell/OpenRequestChannel.hpp"
#include "app/shell/OpenRequestHandler.hpp"

namespace quillmarsh {

platform::FileResult<std::optional<platform::FolderLock>> SingleInstance::acquire(
    const std::filesystem::path& folder) {
    if (auto created = platform::FileSystem::createDirectories(folder); !created) {
        return std::unexpected(created.error());
    }
    return platform::FolderLock::tryAcquire(folder);
}

int SingleInstance::handOver(std::span<const std::string> arguments,
                             const std::filesystem::path& currentFolder,
                             const std::optional<std::filesystem::path>& socketPath, int attempts,
                             const std::function<void(const std::string&)>& say) {
    const OpenRequestHandover plan = planOpenRequestHandover(arguments, currentFolder);
    for (const std::string& line : plan.ignored) say("Quillmarsh: " + line);
    const std::string running = "Quillmarsh is already running";
    if (!socketPath) {
        say(running + ", and without $XDG_RUNTIME_DIR nothing can be handed to it.");
        return 1;
    }
    for (int attempt = 1;; ++attempt) {
        ChannelResult sent = sendOpenRequest(*socketPath, plan.items);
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
