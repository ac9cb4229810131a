// One running program per user. The first start holds an advisory lock on the
// program's data folder for as long as it runs; a later start hands its
// arguments to it over the open-request socket and ends, with a message when
// it cannot. Called once at start on the main thread, before the session log
// opens, so that a second start never rotates the first one's log.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/FileSystem.hpp"

namespace quillmarsh {

class SingleInstance {
public:
    SingleInstance() = delete;

    // The note in the lock's folder of where the holder takes open requests.
    static constexpr const char* socketNoteName = "open-request-socket";

    // The lock of the first start (`folder` is created when missing); none
    // while another start holds it. The holder notes in the folder where it
    // takes requests (`socketPath`; an empty note when it takes none).
    static platform::FileResult<std::optional<platform::FolderLock>> acquire(
        const std::filesystem::path& folder,
        const std::optional<std::filesystem::path>& socketPath = defaultSocketPath());

    // A second start's work: hands over what the arguments name to where the
    // running program's note in `lockFolder` says it listens (else to
    // `socketPath`), tries the socket up to `attempts` times while it is still
    // starting, and answers the exit status. A program that takes no requests
    // is said at once. Every argument left out and any failure is a line to
    // `say`.
    static int handOver(std::span<const std::string> arguments,
                        const std::filesystem::path& currentFolder,
                        const std::optional<std::filesystem::path>& socketPath, int attempts,
                        const std::function<void(const std::string&)>& say,
                        const std::filesystem::path& lockFolder = defaultLockFolder());

    static std::optional<std::filesystem::path> defaultSocketPath();
    static std::filesystem::path defaultLockFolder();
};

}  // namespace quillmarsh
