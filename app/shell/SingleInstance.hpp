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

    // The lock of the first start (`folder` is created when missing); none
    // while another start holds it.
    static platform::FileResult<std::optional<platform::FolderLock>> acquire(
        const std::filesystem::path& folder);

    // A second start's work: hands over what the arguments name, tries the
    // socket up to `attempts` times while the running program is still
    // starting, and answers the exit status. Every argument left out and any
    // failure is a line to `say`.
    static int handOver(std::span<const std::string> arguments,
                        const std::filesystem::path& currentFolder,
                        const std::optional<std::filesystem::path>& socketPath, int attempts,
                        const std::function<void(const std::string&)>& say);
};

}  // namespace quillmarsh
