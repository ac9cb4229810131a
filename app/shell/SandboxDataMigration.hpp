// Copies, once, the data folder of an unconfined install into the confined
// (sandboxed) data folder. Outside a sandbox both are the same folder and
// nothing happens. Runs on the main thread before any window exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace quillmarsh {

struct SandboxDataMigration {
    struct Folders {
        std::filesystem::path source;
        std::optional<std::filesystem::path> target;  // none: no data folder known
    };
    // The real home's data folder (the home of the user database's entry,
    // else the process's) and the data folder this process sees.
    static Folders defaultFolders();

    // Runs once: sets ShellDefaults::sandboxDataMigrated when done.
    static void run();
    static void run(bool sandboxed, platform::UserDefaults& defaults, const Folders& folders);

    // Copies `source` into `target` entry by entry: existing files are kept,
    // existing folders merged, "staging" never copied. Never modifies `source`.
    static void copyTree(const std::filesystem::path& source, const std::filesystem::path& target,
                         const std::string& relativePath, long& copied,
                         std::vector<std::string>& failures);
};

}  // namespace quillmarsh
