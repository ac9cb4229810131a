// Starting the program itself for a benchmark: headless, on a folder, with its
// own settings, data and cache folders under `home`, standard output dropped.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Makes `home`'s data, cache, config and runtime folders afresh; the cache
// an earlier run left is kept when `keepCache`.
inline void prepareHome(const std::filesystem::path& home, bool keepCache) {
    namespace fs = std::filesystem;
    for (const char* sub : {"data", "config", "runtime"}) fs::remove_all(home / sub);
    if (!keepCache) fs::remove_all(home / "cache");
    for (const char* sub : {"data", "cache", "config", "runtime"})
        fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all);
}

// Starts the program on `folder` (none when empty) with the folders of `home`
// (prepareHome); `extra` entries join the environment. With `output` its
// standard output goes to a pipe whose reading end is put there. The process
// id, or -1.
inline pid_t startProgram(const std::filesystem::path& program, const std::filesystem::path& home,
                          const std::filesystem::path& folder,
                          const std::vector<std::string>& extra = {}, int* output = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.starts_with("XDG_") || entry.starts_with("QT_QPA_PLATFORM=") ||
            entry.starts_with("QUILLMARSH_"))
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string path = program.string();
    std::string argument = folder.string();
    std::vector<char*> argv{path.data(), argument.data(), nullptr};
    if (argument.empty()) argv.erase(argv.begin() + 1);
    int ends[2] = {-1, -1};
    if (output && pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(ends[1]);
        if (rc == 0) {
            *output = ends[0];
        } else {
            close(ends[0]);
        }
    }
    return rc == 0 ? pid : -1;
}

}  // namespace bench
